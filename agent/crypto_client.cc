// The agent's key container: both RSA key pairs must be available; missing
// ones are made.

#include <string>

#include "agent/agent_settings.h"
#include "platform/key_container.h"

extern "C" ZStatus CheckCryptographicClient(void) {
  const std::string folder = plat::key_container_folder();
  if (plat::open_key_container(folder, false) != 0 && plat::open_key_container(folder, true) != 0) {
    return FALSE;
  }
  for (plat::KeyPair pair : {plat::KeyPair::kSignature, plat::KeyPair::kExchange}) {
    const uint32_t found = plat::get_key_pair(folder, pair);
    if (found == 0) continue;
    if (found != plat::kNoKey || plat::generate_key_pair(folder, pair) != 0) return FALSE;
  }
  return TRUE;
}
