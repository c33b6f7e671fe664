/* The registry's handle type, predefined root keys and value types, for C and
 * C++. On Windows they are the system's own; elsewhere ours, with the same
 * values, for the registry store that stands in for the registry. */
#ifndef QVAGENT_PLATFORM_REGISTRY_TYPES_H
#define QVAGENT_PLATFORM_REGISTRY_TYPES_H

#ifdef _WIN32
#include <windows.h>
#else
#include <stdint.h>

/* A registry key handle; only the predefined root keys below are used. */
typedef struct QvRegistryKey *HKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)
#define HKEY_CURRENT_CONFIG ((HKEY)(uintptr_t)0x80000005u)

/* Value types. */
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#endif

#endif
