// The agent's resource ID: from the registry, or from the server's resource
// document of this computer read through the table store.
#include "qvagent/agent/resource_id.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "qvagent/net/request_routing.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/copy_helpers.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/table_model.h"
#include "zorrel/store/xml_table_reader.h"

namespace {

// Lowers letters by the C locale's tolower, byte by byte.
std::string lower_case(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The server data path with the registry's domain-name override applied.
std::string server_data_path() {
  std::string path = gv_serverDataPath != nullptr ? gv_serverDataPath : "";
  char *override_name = nullptr;
  // Without a LocalDomainName override, the path keeps its case. With one, each occurrence of
  // gv_clientNamespace is replaced in any letter case and the whole path is lowered; example:
  // "Data/CORP/x" with namespace "corp" and override "Ad" becomes "data/ad/x".
  if (ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SYSTEM_KEY, "LocalDomainName", &override_name) == 0) {
    char *replaced = FindAndReplaceWithNoCase(path.c_str(), gv_clientNamespace, override_name);
    if (replaced != nullptr) {
      path = lower_case(replaced);
      std::free(replaced);
    }
  }
  // Freed whether or not the read succeeded.
  std::free(override_name);
  return path;
}

// Copies param_Value of the first RESOURCE_ID row of Agentparams into
// *resourceId and stores it in the registry.
void take_resource_id(char **resourceId) {
  ResultData *result = SelectRows("Agentparams", "PARAM_NAME='RESOURCE_ID'");
  // Every failure below leaves *resourceId unchanged, yet GetResourceIDFromServer still returns 0,
  // so a 0 result does not by itself mean a resource ID was set.
  if (result == nullptr) {
    LogError("GetResourceIDFromServer :No rows found corresponding to the resource id in the resource id xml .\n");
    return;
  }
  if (GotoNextRowObject(result) == nullptr) {
    LogError("GetResourceIDFromServer : No row objects corresponding to the resource id is found \n");
    FreeResultData(result);
    return;
  }
  int32_t size = 0;
  // Only the first matching row is used.
  const void *value = GetColumnValueByName("param_Value", &size, result);
  void *copy = nullptr;
  // An empty or absent value is no resource ID: nothing is stored.
  if (value == nullptr || size <= 0 || static_cast<const char *>(value)[0] == '\0' ||
      AllocateAndCopyBytes(&copy, value, static_cast<size_t>(size)) != TRUE) {
    LogError("GetResourceIDFromServer : Error while allocating the value of resourceid \n");
    FreeResultData(result);
    return;
  }
  FreeResultData(result);
  *resourceId = static_cast<char *>(copy);
  LogInfo("GetResourceIDFromServer : The Resource ID from the server is given  by %s \n", *resourceId);
  // Stores the ID fetched from the server so it can be read from the registry later.
  SetAgentResourceID(*resourceId);
}

}  // namespace

extern "C" uint32_t GetResourceID(char **resourceId) {
  if (resourceId == nullptr) return QV_GENERAL_FAILURE;
  // The registry value comes first; the server is asked only when that read fails.
  if (ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SYSTEM_KEY, "QVAgentResourceID", resourceId) == 0) return 0;
  LogError("GetResourceID : Unable to get the QV Agent Resource ID from Registry , So trying to get the same from server .\n");
  return GetResourceIDFromServer(resourceId);
}

extern "C" uint32_t GetResourceIDFromServer(char **resourceId) {
  if (resourceId == nullptr) return QV_GENERAL_FAILURE;
  std::string path;
  try {
    const std::string computer = lower_case(gv_computerName != nullptr ? gv_computerName : "");
    // Example: computer "PC1" and data path "data/ad" give "/data/ad/resources/pc1.xml".
    path = "/" + server_data_path() + "/resources/" + computer + ".xml";
  } catch (const std::bad_alloc &) {
    return QV_GENERAL_FAILURE;
  }
  char *body = nullptr;
  const uint32_t fetched = AgentGetData(gv_lastAccessName, gv_serverEffectivePort, path.c_str(), &body, 1);
  if (fetched != 0) {
    LogError("GetResourceIDFromServer : Unable to get the reource id xml from %s path and the error code is %d \n",
             path.c_str(), static_cast<int>(fetched));
    std::free(body);
    // The body is freed even on failure, in case the fetch left one behind.
    return fetched;
  }
  // A null body is passed on with length 0; strnlen bounds the length to what int32_t can hold.
  const int32_t length = body != nullptr ? static_cast<int32_t>(strnlen(body, INT32_MAX)) : 0;
  if (ConstructTableDataFromXMLBuffer(body, length) != TRUE) {
    // A failed read leaves no system error of its own; 13 then still reports
    // the failure.
    uint32_t code = plat::last_error();
    if (code == 0) code = plat::kErrorInvalidData;
    LogError("GetResourceIDFromServer : Error occured (%d) while loading resource id buffer to the memory : \n %s \n",
             static_cast<int>(code), body != nullptr ? body : "");
    std::free(body);
    return code;
  }
  std::free(body);
  take_resource_id(resourceId);
  return 0;
}
