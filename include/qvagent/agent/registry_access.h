/* Registry access: the four primitives through which the agent reads and
 * writes the registry. Results are Win32 codes: 0 success, 2 when the key or
 * value does not exist, 1009 when the registry file is not well-formed, any
 * other code as the registry reports it. Every call opens the key, does its
 * work and closes it again. */
#ifndef QVAGENT_AGENT_REGISTRY_ACCESS_H
#define QVAGENT_AGENT_REGISTRY_ACCESS_H

#include "qvagent/platform/registry_types.h"
#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Reads any value as bytes. *data is set to null first; on success it
 * receives a new zero-filled buffer (value size + 5 bytes, freed by the
 * caller) holding the value: texts in the system code page, other types as
 * their raw bytes. A null value name reads the key's default value. */
uint32_t ReadRegSZ(HKEY rootKey, const char *subKey, const char *valueName, char **data);

/* Reads at most 4 bytes of a value into *data; *data changes only on success.
 * A value longer than 4 bytes gives 234 (more data). */
uint32_t ReadDwordRegistryData(HKEY rootKey, const char *subKey, const char *valueName,
                               uint32_t *data);

/* Writes a value given as UTF-8 text, creating the key (and its parents) when
 * needed. Value name "--" is the default value, data "--" the empty text. 13
 * when the name or the data is missing or empty; 87 for a type other than
 * REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD and REG_MULTI_SZ. */
uint32_t writeValue(HKEY rootKey, const char *subKey, const char *valueName,
                    const char *valueData, uint32_t valueType);

/* Creates the key (and its missing parents) or opens it when it exists. */
uint32_t addRegistryKey(HKEY rootKey, const char *subKey);

ZORREL_END_DECLS

#endif
