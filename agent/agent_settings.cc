// The process-wide agent settings with their initial values. Text fields
// start as heap copies so that the loader can replace any of them alike.

#include "qvagent/agent/agent_settings.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Each text default is a strdup copy, so every non-null text setting lives on the heap and can be
// released with free when a new value replaces it, as replace_text in the machine-identity code
// does.
char *initial(const char *text) { return strdup(text); }

}  // namespace

extern "C" {

// Null texts mean no value; the resource-ID lookup, for one, uses an empty text in place of a null
// server data path or computer name.
char *gv_serverName = nullptr;
char *gv_serverFlatName = nullptr;
char *gv_serverIPAddress = nullptr;
char *gv_serverSecIPAddress = nullptr;
char *gv_lastAccessName = nullptr;
int32_t gv_serverPort = 0;
int32_t gv_serverSecurePort = 0;
char *gv_serverProtocol = initial("http");
int32_t gv_serverEffectivePort = 0;

char *gv_dsEnabled = nullptr;
char *gv_dsName = nullptr;
char *gv_dsFlatName = nullptr;
char *gv_dsIPAddress = nullptr;
char *gv_dsSecIPAddress = nullptr;
char *gv_dsLastAccessName = nullptr;
int32_t gv_dsPort = 0;
int32_t gv_dsSecurePort = 0;
char *gv_dsProtocol = initial("http");
int32_t gv_dsEffectivePort = 0;
int32_t gv_dsRouteEnabled = 0;

// The proxy switch and the remote-office flag hold the text "NO" rather than a number, and the
// proxy credentials start as empty heap texts, not null.
char *gv_proxyEnabled = initial("NO");
char *gv_proxyServerName = nullptr;
char *gv_proxyUserName = initial("");
char *gv_proxyPassword = initial("");
char *gv_proxyBypass = initial("<local>");

char *gv_agentVersion = nullptr;
char *gv_mspName = nullptr;
char *gv_customerName = nullptr;
char *gv_customerId = nullptr;
char *gv_qvProductCode = initial("QVSA");
char *gv_agentInstallDir = nullptr;
char *gv_remoteOfficeName = nullptr;
char *gv_remoteOfficeId = nullptr;
char *gv_remoteOfficeMgmt = initial("NO");
int32_t gv_httpRequestTimeout = 60000;
int32_t gv_httpConnectionTimeout = 30000;
uint32_t gv_dataTransferRate = 1024;
int32_t gv_blockCrashedConfig = 0;
int32_t gv_shutdownBlocked = 0;
int32_t gv_checksumEnabled = 1;
char *gv_serverDataPath = nullptr;
char *gv_agentResourceId = nullptr;
char *gv_tempDirectory = nullptr;

char *gv_computerName = nullptr;
char *gv_clientNamespace = nullptr;
// Starts at 1 and keeps it until InitializeLocalMachineDetails gets join information, which writes
// 0 for every join status except a domain.
int32_t gv_domainJoined = 1;
char *gv_logonServer = nullptr;
char *gv_ipAddresses = nullptr;
char *gv_macAddresses = nullptr;
char *gv_subnetMasks = nullptr;

}  // extern "C"
