/* The agent's resource ID. */
#ifndef QVAGENT_AGENT_RESOURCE_ID_H
#define QVAGENT_AGENT_RESOURCE_ID_H

#include "runtime/status.h"

ZORREL_BEGIN_DECLS

/* Reads "QVAgentResourceID" of the system key into *resourceId (a new text
 * the caller frees; null when missing). 0 when the registry had it, else the
 * registry's code. */
uint32_t GetResourceID(char **resourceId);

ZORREL_END_DECLS

#endif
