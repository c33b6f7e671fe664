// Loads the agent settings from the registry, in the order the agent has
// always used, writing back the defaults it settles.

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/machine_identity.h"
#include "qvagent/agent/registry_access.h"
#include "qvagent/agent/resource_id.h"
#include "zorrel/runtime/log.h"

namespace {

constexpr std::size_t kTempDirectorySize = 255;
// Added to the plain port when the secure port cannot be read, so a plain port of 8080 gives a
// secure port of 8443.
constexpr int kSecurePortOffset = 363;
constexpr uint32_t kMaxTransferRate = 3072;
constexpr int32_t kDefaultRequestTimeout = 60000;
constexpr int32_t kDefaultConnectionTimeout = 30000;
constexpr const char *kBannerRule = "******************************************************************";  // 66
constexpr const char *kProxyRule = "***********************************************************";        // 59
// Passwords never reach the log in clear.
constexpr const char *kMaskedPassword = "********";

// Frees *field and reads a text value into it; the field is null when the
// value cannot be read. The registry's code.
uint32_t read_text(const char *key, const char *name, char **field) {
  // The previous value is freed first, so reloading the settings reuses the same globals without
  // keeping the old texts.
  free(*field);
  *field = nullptr;
  return ReadRegSZ(HKEY_LOCAL_MACHINE, key, name, field);
}

// Replaces *field by a copy of `text` (null stays null).
void set_text(char **field, const char *text) {
  // The copy is made before the free, so `text` may be the field's own current value.
  char *copy = text != nullptr ? strdup(text) : nullptr;
  free(*field);
  *field = copy;
}

bool is_yes(const char *text) { return text != nullptr && strcasecmp(text, "yes") == 0; }
bool is_http(const char *text) { return text != nullptr && strcasecmp(text, "http") == 0; }

// The value of the text's leading decimal digits; 0 when there are none.
// Saturates at the largest 32-bit value.
int32_t leading_decimal(const char *text) {
  int64_t value = 0;
  // A null text ends the loop at once. "12ab" gives 12, and "" or "abc" give 0.
  for (const char *c = text; c != nullptr && isdigit(static_cast<unsigned char>(*c)); ++c) {
    value = value * 10 + (*c - '0');
    // value is 64-bit and never exceeds INT32_MAX before the multiply, so value * 10 + 9 cannot
    // overflow before this check.
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

// Reads a text value of the server key as a port into *port; when it
// cannot be read, *port becomes `fallback` and the result is false.
bool read_port(const char *name, int32_t fallback, int32_t *port) {
  char *text = nullptr;
  // Success depends only on the registry read: a value with no digits still returns true, with
  // port 0.
  const bool read = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SERVER_KEY, name, &text) == 0;
  *port = read ? leading_decimal(text) : fallback;
  free(text);
  return read;
}

// Reads a protocol into *field: "http" when unreadable or shorter than 4 characters.
void read_protocol(const char *name, char **field) {
  // Values such as "" or "ftp" fall back to "http". Longer values are kept as they are and
  // compared case-insensitively later.
  if (read_text(QV_SERVER_KEY, name, field) != 0 || strlen(*field) < 4) set_text(field, "http");
}

std::string lower_case(const char *text) {
  // A null text gives an empty string, so it adds an empty segment to a path instead of failing.
  std::string lowered = text != nullptr ? text : "";
  for (char &c : lowered) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// Placeholder for null fields in the log lines, so %s never receives null.
const char *text_or_null(const char *text) { return text != nullptr ? text : "(null)"; }

void read_temp_directory() {
  free(gv_tempDirectory);
  // The block is zeroed, and strncpy copies at most size − 1 bytes, so the text always stays
  // terminated. A longer TEMP is cut to 254 characters, and an unset TEMP leaves an empty text.
  gv_tempDirectory = static_cast<char *>(calloc(kTempDirectorySize, 1));
  const char *temp = getenv("TEMP");
  if (gv_tempDirectory != nullptr && temp != nullptr) {
    strncpy(gv_tempDirectory, temp, kTempDirectorySize - 1);
  }
}

// "DataTransferRate_KBps": a rate above the maximum, an empty or a missing
// value all become 0 (not throttled), and "0" is written back.
void read_transfer_rate() {
  char *text = nullptr;
  const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "DataTransferRate_KBps", &text);
  bool write_zero = true;
  gv_dataTransferRate = 0;
  // A value with no leading digits, such as "abc", gives 0. That is within the maximum, so it is
  // kept as 0 and nothing is written back.
  if (result == 0 && text != nullptr && text[0] != '\0') {
    const auto rate = static_cast<uint32_t>(leading_decimal(text));
    // "2048" is kept as is, while "5000" or a saturated INT32_MAX become 0, and then "0" is
    // written back.
    if (rate <= kMaxTransferRate) {
      gv_dataTransferRate = rate;
      write_zero = false;
    }
  }
  free(text);
  if (write_zero) writeValue(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "DataTransferRate_KBps", "0", REG_SZ);
}

void log_banner() {
  // Reads the globals only, so it must run after every Initialize step has filled them. The port
  // shown is the effective one, chosen by protocol.
  LogInfo("%s \n", kBannerRule);
  LogInfo("Quorvane Server Name                -> %s \n", text_or_null(gv_serverName));
  LogInfo("Quorvane Server Flat Name           -> %s \n", text_or_null(gv_serverFlatName));
  LogInfo("Quorvane Server IPAddress           -> %s \n", text_or_null(gv_serverIPAddress));
  LogInfo("Quorvane Server Secondary IPAddress -> %s \n", text_or_null(gv_serverSecIPAddress));
  LogInfo("Quorvane Last Access Name           -> %s \n", text_or_null(gv_lastAccessName));
  LogInfo("Quorvane Server Port                -> %d \n", gv_serverEffectivePort);
  LogInfo("Quorvane Server Protocol            -> %s \n", text_or_null(gv_serverProtocol));
  LogInfo("Quorvane Agent Version              -> %s \n", text_or_null(gv_agentVersion));
  LogInfo("Quorvane Agent InstallDir           -> %s \n", text_or_null(gv_agentInstallDir));
  LogInfo("Quorvane Client Namespace           -> %s \n", text_or_null(gv_clientNamespace));
  LogInfo("Quorvane Server Data Path           -> %s \n", text_or_null(gv_serverDataPath));
  LogInfo("Quorvane MSP Name\t           -> %s \n", text_or_null(gv_mspName));
  LogInfo("Quorvane Customer Name\t           -> %s \n", text_or_null(gv_customerName));
  LogInfo("Quorvane Customer Id\t\t   -> %s \n", text_or_null(gv_customerId));
  LogInfo("Quorvane Product Code               -> %s \n", text_or_null(gv_qvProductCode));
  LogInfo("Local Computer Name                       -> %s \n", text_or_null(gv_computerName));
  LogInfo("Local Computer IP Address                 -> %s \n", text_or_null(gv_ipAddresses));
  LogInfo("Local Computer MAC Address                -> %s \n", text_or_null(gv_macAddresses));
  LogInfo("Local Computer Subnet Mask                -> %s \n", text_or_null(gv_subnetMasks));
  LogInfo("QV Distribution Server Enabled            -> %s \n", text_or_null(gv_dsEnabled));
  LogInfo("The remote office name is                 -> %s \n", text_or_null(gv_remoteOfficeName));
  LogInfo("Quorvane Agent HTTP Request Timeout -> %d \n", gv_httpRequestTimeout);
  LogInfo("Local Computer Domain controller          -> %s \n", text_or_null(gv_logonServer));
  LogInfo("The Agent Machine Resource Id is given by -> %s \n", text_or_null(gv_agentResourceId));
  LogInfo("Agent Checksum Enabled\t\t               -> %d \n", gv_checksumEnabled);
  LogInfo("Agent Data Transfer Rate in KBps\t\t   -> %d \n", static_cast<int>(gv_dataTransferRate));
  LogInfo("%s \n", kBannerRule);
}

void log_distribution_banner() {
  // Printed right after log_banner's closing rule, so it needs only its own closing rule.
  LogInfo("QV Distribution Server  Name      \t\t\t-> %s \n", text_or_null(gv_dsName));
  LogInfo("QV Distribution Server  IPAddress \t\t\t-> %s \n", text_or_null(gv_dsIPAddress));
  LogInfo("QV Distribution Server  Sec IPAddress         \t\t-> %s \n", text_or_null(gv_dsSecIPAddress));
  LogInfo("QV Distribution Server  Port      \t\t\t-> %d \n", gv_dsEffectivePort);
  LogInfo("QV Distribution Server  Last Access Name\t\t-> %s \n", text_or_null(gv_dsLastAccessName));
  LogInfo("QV Distribution Server  Protocol  \t\t\t-> %s \n", text_or_null(gv_dsProtocol));
  LogInfo("Remote Office ID                          -> %s \n", text_or_null(gv_remoteOfficeId));
  LogInfo("%s \n", kBannerRule);
}

}  // namespace

extern "C" {

uint32_t InitializeServerDetailsFromRegistry(void) {
  constexpr const char *kNameLine =
      "InitializeServerDetailsFromRegistry : Error while fetching server name from registry! \n";
  // Only a missing server name or port aborts. The other values are logged and left null.
  if (read_text(QV_SERVER_KEY, "QVServerName", &gv_serverName) != 0) {
    LogError("%s", kNameLine);
    return QV_GENERAL_FAILURE;
  }
  // Failures of the flat name and the last access name are logged with the server-name message.
  if (read_text(QV_SERVER_KEY, "QVServerFlatName", &gv_serverFlatName) != 0) LogError("%s", kNameLine);
  if (read_text(QV_SERVER_KEY, "QVServerIPAddress", &gv_serverIPAddress) != 0) {
    LogError("InitializeServerDetailsFromRegistry : Error while fetching server ipaddress from registry! \n");
  }
  if (read_text(QV_SERVER_KEY, "QVServerSecIPAddress", &gv_serverSecIPAddress) != 0) {
    LogError("InitializeServerDetailsFromRegistry : Error while fetching server Secondary ipaddress from registry! \n");
  } else if (strlen(gv_serverSecIPAddress) <= 2) {
    set_text(&gv_serverSecIPAddress, nullptr);
  }
  if (read_text(QV_SERVER_KEY, "QVLastAccessName", &gv_lastAccessName) != 0) LogError("%s", kNameLine);

  // The fallback is the port's current value, so on failure the global stays as it was, but the
  // load aborts.
  if (!read_port("QVServerPort", gv_serverPort, &gv_serverPort)) {
    LogError("InitializeServerDetailsFromRegistry : Error while fetching server port from registry! \n");
    return QV_GENERAL_FAILURE;
  }
  // The secure fallback is derived from the port just read, so this line must follow the plain
  // port's read.
  read_port("QVServerSecurePort", gv_serverPort + kSecurePortOffset, &gv_serverSecurePort);
  read_protocol("QVServerProtocol", &gv_serverProtocol);
  // Only "http", in any case, selects the plain port; any other protocol selects the secure one.
  gv_serverEffectivePort = is_http(gv_serverProtocol) ? gv_serverPort : gv_serverSecurePort;
  return 0;
}

uint32_t InitializeDSServerDetailsFromRegistry(void) {
  LogDebug("InitializeDSServerDetailsFromRegistry : Reading reporting server regsirty entries\n");
  if (read_text(QV_SERVER_KEY, "DistributionServerName", &gv_dsName) != 0) {
    LogError("InitializeDSServerDetailsFromRegistry : Error while fetching Reporting server name from registry! \n");
    return QV_GENERAL_FAILURE;
  }
  if (read_text(QV_SERVER_KEY, "DistributionServerFlatName", &gv_dsFlatName) != 0) {
    LogError("InitializeDSServerDetailsFromRegistry : Error while fetching Reporting server flat name from registry! \n");
  }
  if (read_text(QV_SERVER_KEY, "DistributionLastAccessName", &gv_dsLastAccessName) != 0) {
    LogError("InitializeDSServerDetailsFromRegistry : Error while fetching Reporting server last access name from registry! \n");
  }
  if (!read_port("DistributionServerPort", gv_dsPort, &gv_dsPort)) {
    LogError("InitializeDSServerDetailsFromRegistry : Error while fetching Reporting server port from registry! \n");
    return QV_GENERAL_FAILURE;
  }
  // The secure fallback uses the distribution port just read, as for the management server.
  read_port("DistributionServerSecurePort", gv_dsPort + kSecurePortOffset, &gv_dsSecurePort);
  if (read_text(QV_SERVER_KEY, "DistributionServerIPAddress", &gv_dsIPAddress) != 0) {
    LogError("InitializeDSServerDetailsFromRegistry : Error while fetching Reporting server ipaddress from registry! \n");
  }
  if (read_text(QV_SERVER_KEY, "DistributionServerSecIPAddress", &gv_dsSecIPAddress) != 0) {
    LogError("InitializeDSServerDetailsFromRegistry : Error while fetching Reporting secondary server ipaddress from registry! \n");
  } else if (strlen(gv_dsSecIPAddress) <= 3) {
    set_text(&gv_dsSecIPAddress, nullptr);
  }
  // The distribution server always speaks the management server's protocol.
  writeValue(HKEY_LOCAL_MACHINE, QV_SERVER_KEY, "DistributionServerProtocol", gv_serverProtocol, REG_SZ);
  // The value just written is read back, so the management server's protocol must already be
  // loaded. If the value cannot be read, or is shorter than four characters, the protocol becomes
  // "http".
  read_protocol("DistributionServerProtocol", &gv_dsProtocol);
  gv_dsEffectivePort = is_http(gv_dsProtocol) ? gv_dsPort : gv_dsSecurePort;
  return 0;
}

uint32_t InitializeProxyDetails(void) {
  LogDebug(CheckCryptographicClient() == TRUE ? "Cryptographic client Ok\r\n" : "Cryptographic client error\r\n");
  // Read failures of the proxy user name, server and bypass list are ignored, which leaves those
  // fields null.
  read_text(QV_AGENT_KEY, "ProxyUserName", &gv_proxyUserName);
  char *encoded = nullptr;
  const uint32_t password_read = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "ProxyPassword", &encoded);
  // These debug lines always print the mask, never the stored, encoded or decoded password.
  LogDebug("Password from registry: %s\n", kMaskedPassword);
  read_text(QV_AGENT_KEY, "ProxyServerName", &gv_proxyServerName);
  read_text(QV_AGENT_KEY, "ProxyByPass", &gv_proxyBypass);
  LogDebug("Encrypted password is: %s\n", kMaskedPassword);
  if (password_read == 0 && encoded != nullptr) {
    char *decoded = DecodeBase64Text(encoded);
    // A missing value or a failed decode keeps the previous password.
    if (decoded != nullptr) {
      free(gv_proxyPassword);
      gv_proxyPassword = decoded;
    }
  }
  free(encoded);
  LogDebug("Decrypted password is: %s\n", kMaskedPassword);
  // The caller only calls this when the proxy is enabled, so the check repeats that condition for
  // any other caller.
  if (is_yes(gv_proxyEnabled)) {
    LogInfo("%s \n", kProxyRule);
    LogInfo("Proxy Server Name -> %s \n", text_or_null(gv_proxyServerName));
    LogInfo("Proxy UserName    -> %s \n", text_or_null(gv_proxyUserName));
    LogInfo("Proxy ByPass List -> %s \n", text_or_null(gv_proxyBypass));
    LogInfo("%s \n", kProxyRule);
  }
  return 0;
}

uint32_t GetCustomerId(char **customerId) {
  if (customerId == nullptr) return QV_GENERAL_FAILURE;
  free(*customerId);
  *customerId = nullptr;
  // An empty id counts as a failure, just like a missing value.
  if (ReadRegSZ(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "CustomerId", customerId) != 0 || **customerId == '\0') {
    LogError("GetCustomerId: error while retrieving customerid\n");
    return QV_GENERAL_FAILURE;
  }
  return 0;
}

uint32_t GetEnableDSRoute(void) {
  char *text = nullptr;
  if (ReadRegSZ(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "EnableDSRoute", &text) != 0) {
    free(text);
    gv_dsRouteEnabled = 0;
    // A missing value disables the route, and "no" is written back. The result is the write's
    // code, not the read's.
    return writeValue(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "EnableDSRoute", "no", REG_SZ);
  }
  // An empty value leaves the previous setting unchanged. Any value other than "yes", in any case,
  // disables the route.
  if (text[0] != '\0') gv_dsRouteEnabled = is_yes(text) ? 1 : 0;
  free(text);
  return 0;
}

uint32_t InitializeAgentDetails(void) {
  struct Required {
    const char *name;
    char **field;
    const char *failure;
  };
  const Required first[] = {
      {"QVAgentVersion", &gv_agentVersion, "InitializeAgentDetails : Error while fetching server name from registry! \n"},
      {"MSPName", &gv_mspName, "InitializeAgentDetails : Error while fetching msp name from registry! \n"},
      {"CustomerName", &gv_customerName, "InitializeAgentDetails : Error while fetching customer name from registry! \n"},
  };
  // The version, MSP name and customer name are required, in this order, and the first failure
  // ends the load.
  for (const Required &value : first) {
    if (read_text(QV_AGENT_KEY, value.name, value.field) != 0) {
      LogError("%s", value.failure);
      return QV_GENERAL_FAILURE;
    }
  }
  if (GetCustomerId(&gv_customerId) != 0) {
    LogError("InitializeAgentDetails : Error while fetching customer Id from registry! \n");
    return QV_GENERAL_FAILURE;
  }
  const Required second[] = {
      {"QVProductCode", &gv_qvProductCode, "InitializeAgentDetails : Error while fetching product Code from registry! \n"},
      {"QVAgentInstallDir", &gv_agentInstallDir,
       "InitializeAgentDetails : Error occured while retrieving the local computer name !!! \n"},
  };
  // The product code and install directory are also required. The remote-office values below are
  // optional.
  for (const Required &value : second) {
    if (read_text(QV_AGENT_KEY, value.name, value.field) != 0) {
      LogError("%s", value.failure);
      return QV_GENERAL_FAILURE;
    }
  }
  if (read_text(QV_AGENT_KEY, "RemoteOfficeName", &gv_remoteOfficeName) != 0) {
    LogError("InitializeAgentDetails : Error while fetching branch office Name from registry! \n");
  }
  if (read_text(QV_AGENT_KEY, "RemoteOfficeID", &gv_remoteOfficeId) != 0) {
    LogError("InitializeAgentDetails : Error while fetching branch office ID from registry! \n");
  }
  if (read_text(QV_AGENT_KEY, "EnableRemoteOfficeMgmt", &gv_remoteOfficeMgmt) != 0) {
    // A missing management flag defaults to "NO", so later comparisons see a value.
    set_text(&gv_remoteOfficeMgmt, "NO");
  }
  auto read_number = [](const char *name, int32_t *field, int32_t fallback) {
    // The value starts as the fallback, and the field gets that fallback if the read leaves the
    // value unchanged. The read's result is not checked.
    uint32_t value = static_cast<uint32_t>(fallback);
    ReadDwordRegistryData(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, name, &value);
    *field = static_cast<int32_t>(value);
  };
  read_number("HTTPRequestTimeout", &gv_httpRequestTimeout, kDefaultRequestTimeout);
  read_number("HTTPConnectionTimeout", &gv_httpConnectionTimeout, kDefaultConnectionTimeout);
  read_transfer_rate();
  // A failure here is only logged; the route then stays disabled.
  if (GetEnableDSRoute() != 0) {
    LogError("InitializeAgentDetails : Error while fetching GetEnableDSRoute from registry! \n");
  }
  read_number("BlockCrashedConfig", &gv_blockCrashedConfig, 0);
  LogDebug("InitializeAgentDetails : Some configuration is crashed (if value is one) : %d \n", gv_blockCrashedConfig);
  read_number("ShutdownBlocked", &gv_shutdownBlocked, 0);
  LogInfo("InitializeAgentDetails : BlockedShutdown value : %d \n", gv_shutdownBlocked);

  // Both parts are lower-cased, so customer id "AB12" and namespace "Corp" give
  // "client-data/ab12/domains/corp". A null part gives an empty segment.
  const std::string data_path =
      "client-data/" + lower_case(gv_customerId) + "/domains/" + lower_case(gv_clientNamespace);
  set_text(&gv_serverDataPath, data_path.c_str());

  free(gv_agentResourceId);
  gv_agentResourceId = nullptr;
  // The resource id stays null when the value is missing, and the read's result is not checked.
  GetResourceID(&gv_agentResourceId);

  char *checksum = nullptr;
  const uint32_t checksum_read = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "EnableChecksum", &checksum);
  // A missing value enables checksums. A present value enables them only when it is "yes", in any
  // case.
  gv_checksumEnabled = checksum_read != 0 || is_yes(checksum) ? 1 : 0;
  free(checksum);
  return 0;
}

void ApplyDistributionServerRoute(void) {
  // The flat name also takes the distribution server's name. Ports and protocol are left
  // unchanged.
  set_text(&gv_serverName, gv_dsName);
  set_text(&gv_serverFlatName, gv_dsName);
  set_text(&gv_serverIPAddress, gv_dsIPAddress);
  set_text(&gv_serverSecIPAddress, gv_dsSecIPAddress);
  set_text(&gv_lastAccessName, gv_dsLastAccessName);
  // Traffic to the distribution server never goes through the proxy.
  set_text(&gv_proxyEnabled, "NO");
}

uint32_t InitializeAgentParameters(void) {
  LogDebug("@@@@@@@ Inside InitializeAgentParameters Method @@@@@@@@ \n");
  // Order matters: the server details feed the distribution settings, and every step must finish
  // before the banner.
  read_temp_directory();
  if (InitializeServerDetailsFromRegistry() != 0) {
    LogError("InitializeAgentParameters : Error while fetching Server details from registry! \n");
    return QV_GENERAL_FAILURE;
  }
  if (read_text(QV_AGENT_KEY, "EnableDistributionServer", &gv_dsEnabled) != 0) {
    LogError("InitializeAgentParameters : Error while fetching Master Agent entry from registry! \n");
    return QV_GENERAL_FAILURE;
  }
  if (is_yes(gv_dsEnabled)) {
    if (InitializeDSServerDetailsFromRegistry() != 0) {
      LogError("InitializeAgentParameters : Error while fetching DS Server details from registry! \n");
      return QV_GENERAL_FAILURE;
    }
  } else {
    // Without a distribution server, its protocol and port mirror the management server's.
    set_text(&gv_dsProtocol, gv_serverProtocol);
    gv_dsEffectivePort = gv_serverEffectivePort;
  }
  if (InitializeLocalMachineDetails() != 0) {
    LogError("InitializeAgentParameters : Error while the local machine details ! \n");
    return QV_GENERAL_FAILURE;
  }
  if (read_text(QV_AGENT_KEY, "ProxyEnabled", &gv_proxyEnabled) != 0) set_text(&gv_proxyEnabled, "NO");
  // The proxy step's result is ignored; it always returns 0.
  if (is_yes(gv_proxyEnabled)) InitializeProxyDetails();
  if (InitializeAgentDetails() != 0) {
    LogError("InitializeAgentParameters : Error while the Agent details ! \n");
    return QV_GENERAL_FAILURE;
  }
  // The banner is logged before the route is applied, so it shows the management server's details.
  log_banner();
  if (is_yes(gv_dsEnabled)) {
    log_distribution_banner();
    if (gv_dsRouteEnabled == 1) {
      ApplyDistributionServerRoute();
      LogInfo("Enable Distribution Server Route                       -> %d \n", gv_dsRouteEnabled);
      LogInfo("%s \n", kBannerRule);
    }
  }
  uint32_t imaged = 0;
  // The imaged check runs only after all settings are loaded. Only a readable value of exactly 1
  // returns the imaged code.
  if (ReadDwordRegistryData(HKEY_LOCAL_MACHINE, QV_AGENT_KEY, "ImagedComputer", &imaged) == 0 && imaged == 1) {
    LogInfo("InitializeAgentParameters : Computer is detected as imaged One .. \n");
    return QV_IMAGED_COMPUTER;
  }
  LogDebug("InitializeAgentParameters : Computer is not an imaged one .. \n");
  LogDebug("@@@@@@@@ End Of InitializeAgentParameters Method @@@@@@@@ \n");
  return 0;
}

uint32_t SetLastAccessName(const char *name) {
  // Only the registry value changes; the global last access name stays as loaded.
  return writeValue(HKEY_LOCAL_MACHINE, QV_SERVER_KEY, "QVLastAccessName", name, REG_SZ);
}

uint32_t SetDSLastAccessName(const char *name) {
  return writeValue(HKEY_LOCAL_MACHINE, QV_SERVER_KEY, "DistributionLastAccessName", name, REG_SZ);
}

uint32_t SetAgentResourceID(const char *resourceId) {
  // The value goes under the system key, the same value GetResourceID reads.
  return writeValue(HKEY_LOCAL_MACHINE, QV_SYSTEM_KEY, "QVAgentResourceID", resourceId, REG_SZ);
}

}  // extern "C"
