#include "agent/agent_settings.h"

extern "C" {

char *gv_computerName = nullptr;
char *gv_clientNamespace = nullptr;
int32_t gv_domainJoined = 1;
char *gv_logonServer = nullptr;
char *gv_ipAddresses = nullptr;
char *gv_macAddresses = nullptr;
char *gv_subnetMasks = nullptr;

}  // extern "C"
