/* The process-wide agent settings, loaded once from the registry by
 * InitializeAgentParameters. Texts are owned by the settings (malloc'd). */
#ifndef QVAGENT_AGENT_AGENT_SETTINGS_H
#define QVAGENT_AGENT_AGENT_SETTINGS_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Registry keys under HKEY_LOCAL_MACHINE. */
#define QV_AGENT_KEY "Software\\Norhalt\\Quorvane\\QVAgent"
#define QV_SERVER_KEY "Software\\Norhalt\\Quorvane\\QVAgent\\ServerInfo"
#define QV_SYSTEM_KEY "Software\\Norhalt\\Quorvane\\QVAgent\\SystemDetails"

/* Result of a load that finished on a computer detected as imaged. */
#define QV_IMAGED_COMPUTER 10047
/* The general failure of the agent code. */
#define QV_GENERAL_FAILURE 13

/* Management server. */
extern char *gv_serverName;
extern char *gv_serverFlatName;
extern char *gv_serverIPAddress;
extern char *gv_serverSecIPAddress;   /* kept only when longer than 2 characters */
extern char *gv_lastAccessName;       /* the address that last answered */
extern int32_t gv_serverPort;
extern int32_t gv_serverSecurePort;
extern char *gv_serverProtocol;       /* "http" or "https" */
extern int32_t gv_serverEffectivePort;

/* Distribution server. */
extern char *gv_dsEnabled;            /* "yes" in any case enables */
extern char *gv_dsName;
extern char *gv_dsFlatName;
extern char *gv_dsIPAddress;
extern char *gv_dsSecIPAddress;       /* kept only when longer than 3 characters */
extern char *gv_dsLastAccessName;
extern int32_t gv_dsPort;
extern int32_t gv_dsSecurePort;
extern char *gv_dsProtocol;
extern int32_t gv_dsEffectivePort;
extern int32_t gv_dsRouteEnabled;

/* Proxy. */
extern char *gv_proxyEnabled;         /* "yes" in any case enables */
extern char *gv_proxyServerName;      /* "host:port" */
extern char *gv_proxyUserName;
extern char *gv_proxyPassword;        /* decoded */
extern char *gv_proxyBypass;

/* Agent. */
extern char *gv_agentVersion;
extern char *gv_mspName;
extern char *gv_customerName;
extern char *gv_customerId;
extern char *gv_qvProductCode;        /* edition code, "QVSA" by default */
extern char *gv_agentInstallDir;      /* ends with a folder separator */
extern char *gv_remoteOfficeName;
extern char *gv_remoteOfficeId;
extern char *gv_remoteOfficeMgmt;
extern int32_t gv_httpRequestTimeout;     /* milliseconds */
extern int32_t gv_httpConnectionTimeout;  /* milliseconds */
extern uint32_t gv_dataTransferRate;      /* KB per second; 0 = not throttled */
extern int32_t gv_blockCrashedConfig;
extern int32_t gv_shutdownBlocked;
extern int32_t gv_checksumEnabled;
extern char *gv_serverDataPath;       /* "client-data/<customer>/domains/<namespace>", lower case */
extern char *gv_agentResourceId;
extern char *gv_tempDirectory;        /* TEMP, 255-byte buffer, empty when unset */

/* Machine identity. */
extern char *gv_computerName;     /* host name (at most 63 characters) */
extern char *gv_clientNamespace;  /* domain or workgroup name, UTF-8, trimmed */
extern int32_t gv_domainJoined;   /* 1 when joined to a domain, else 0; initially 1 */
extern char *gv_logonServer;      /* domain controller name without its leading backslashes */
extern char *gv_ipAddresses;      /* comma-separated IPv4 addresses */
extern char *gv_macAddresses;     /* comma-separated MAC addresses, or "--" */
extern char *gv_subnetMasks;      /* comma-separated subnet masks, one per address */

/* Loads every setting. 0; QV_IMAGED_COMPUTER when the computer is an imaged
 * one; 13 when a required value is missing (later steps are skipped). */
uint32_t InitializeAgentParameters(void);

/* Management-server values. 0, or 13 without a server name or port. */
uint32_t InitializeServerDetailsFromRegistry(void);

/* Distribution-server values; writes the server's protocol as the
 * distribution server's. 0, or 13 without its name or port. */
uint32_t InitializeDSServerDetailsFromRegistry(void);

/* Proxy values, the password decoded from Base64. 0. */
uint32_t InitializeProxyDetails(void);

/* Agent values, transfer rate, route flag, data path, resource ID and
 * checksum flag. 0, or 13 when a required value is missing. */
uint32_t InitializeAgentDetails(void);

/* TRUE when the key container and both key pairs are available (made when missing). */
ZStatus CheckCryptographicClient(void);

/* New text of the Base64-decoded bytes, terminated; null for null input or
 * exhausted memory. Text that is not valid Base64 gives the empty text. */
char *DecodeBase64Text(const char *text);

/* Reads "CustomerId" into *customerId. 0 when present and non-empty, else 13. */
uint32_t GetCustomerId(char **customerId);

/* Reads "EnableDSRoute"; creates it as "no" when missing. 0 or the write's code. */
uint32_t GetEnableDSRoute(void);

/* Points every management-server request at the distribution server. */
void ApplyDistributionServerRoute(void);

/* Store the address that answered / the resource ID. writeValue's result. */
uint32_t SetLastAccessName(const char *name);
uint32_t SetDSLastAccessName(const char *name);
uint32_t SetAgentResourceID(const char *resourceId);

ZORREL_END_DECLS

#endif
