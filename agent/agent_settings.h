/* The process-wide agent settings: one gv_ variable per value. Texts are
 * owned by the settings for the life of the process ("none" is null). */
#ifndef QVAGENT_AGENT_AGENT_SETTINGS_H
#define QVAGENT_AGENT_AGENT_SETTINGS_H

#include "runtime/status.h"

ZORREL_BEGIN_DECLS

/* Machine identity, filled by InitializeLocalMachineDetails. */
extern char *gv_computerName;     /* host name (at most 63 characters) */
extern char *gv_clientNamespace;  /* domain or workgroup name, UTF-8, trimmed */
extern int32_t gv_domainJoined;   /* 1 when joined to a domain, else 0; initially 1 */
extern char *gv_logonServer;      /* domain controller name without its leading backslashes */
extern char *gv_ipAddresses;      /* comma-separated IPv4 addresses */
extern char *gv_macAddresses;     /* comma-separated MAC addresses, or "--" */
extern char *gv_subnetMasks;      /* comma-separated subnet masks, one per address */

ZORREL_END_DECLS

#endif
