#include "agent/resource_id.h"

#include "agent/agent_settings.h"
#include "agent/registry_access.h"
#include "runtime/log.h"

extern "C" uint32_t GetResourceID(char **resourceId) {
  if (resourceId == nullptr) return QV_GENERAL_FAILURE;
  const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SYSTEM_KEY, "QVAgentResourceID", resourceId);
  if (result == 0) return 0;
  LogError("GetResourceID : Unable to get the QV Agent Resource ID from Registry , So trying to get the same from server .\n");
  return result;
}
