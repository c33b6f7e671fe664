/* The agent's resource ID: read from the registry, or else fetched from the
 * management server's resource document of this computer and stored in the
 * registry for the next run. */
#ifndef QVAGENT_AGENT_RESOURCE_ID_H
#define QVAGENT_AGENT_RESOURCE_ID_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Reads "QVAgentResourceID" of the system key into *resourceId (a new text
 * the caller frees; null when missing). 0 when the registry had it, else
 * GetResourceIDFromServer's result. */
uint32_t GetResourceID(char **resourceId);

/* Fetches "/<data path>/resources/<computer name>.xml" from the management
 * server, reads it into the table store and takes param_Value of the
 * Agentparams row whose PARAM_NAME is RESOURCE_ID into *resourceId (a new
 * text the caller frees), storing it in the registry. *resourceId stays
 * null when the document holds no such value. 0 when the document was
 * fetched and read (also without an ID), the router's result when the fetch
 * failed, the last error code (13 when there is none) when the document
 * could not be read into tables. */
uint32_t GetResourceIDFromServer(char **resourceId);

/* A new text (the caller frees it) of the input with every occurrence of
 * oldString, in any letter case, replaced by newString; the rest keeps its
 * case. A copy of the input when the input or oldString has at most one
 * character, newString is null, or both texts are equal ignoring case; null
 * for a null input or exhausted memory. Writes its notices to standard
 * output. */
char *FindAndReplaceWithNoCase(const char *input, const char *oldString, const char *newString);

ZORREL_END_DECLS

#endif
