/* Machine identity: the computer's host name, the domain or workgroup it is
 * joined to, its domain controller and its IPv4 and MAC addresses. Every out
 * text is a new malloc block owned by the caller. */
#ifndef QVAGENT_AGENT_MACHINE_IDENTITY_H
#define QVAGENT_AGENT_MACHINE_IDENTITY_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Fills gv_ipAddresses, gv_macAddresses, gv_subnetMasks, gv_logonServer,
 * gv_computerName, gv_clientNamespace and gv_domainJoined (replacing and
 * freeing earlier values). 0, or 13 when the host name or the namespace
 * cannot be found; the other lookups only log their failures. */
uint32_t InitializeLocalMachineDetails(void);

/* Lists the IPv4 addresses, MAC addresses ("--" when none) and subnet masks
 * of the adapters, comma-separated, in three new 131068-byte buffers (set
 * even on failure, then empty). Prints one line per address to standard
 * output. 0 or the failing call's code. */
uint32_t GetMACandIPAddress(char **ipAddresses, char **macAddresses, char **subnetMasks);

/* The domain controller's name without its leading backslashes. 0, or the
 * lookup's code (1355 outside a domain) with *logonServer untouched. */
uint32_t GetComputerLogonServer(char **logonServer);

/* The host name. TRUE, or FALSE when it cannot be read. */
ZStatus GetLocalComputerName(char **computerName);

/* The name of the domain or workgroup (UTF-8) and 1 in *domainJoined when it
 * is a domain, else 0. TRUE, or FALSE when the join state cannot be read. */
ZStatus GetComputerNameSpace(char **nameSpace, int32_t *domainJoined);

ZORREL_END_DECLS

#endif
