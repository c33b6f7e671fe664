// The agent's key container: both RSA key pairs must be available; missing
// ones are made.

#include "qvagent/agent/agent_settings.h"
#include "agent/write_hold.h"
#include "platform/key_container.h"

extern "C" ZStatus CheckCryptographicClient(void) {
  // With writes held, a missing container or key pair is reported, not made.
  const bool may_create = !qv::writes_held();
  plat::KeyContainer container;
  if (container.open(false) != 0 && (!may_create || container.open(true) != 0)) return FALSE;
  for (plat::KeyPair pair : {plat::KeyPair::kSignature, plat::KeyPair::kExchange}) {
    const uint32_t found = container.get_key_pair(pair);
    if (found == 0) continue;
    if (found != plat::kNoKey || !may_create || container.generate_key_pair(pair) != 0) return FALSE;
  }
  return TRUE;
}
