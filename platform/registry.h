// A registry key: open, query, create, set and close, with the registry's
// Win32 result codes. On Windows the system's registry (RegOpenKeyExA,
// RegQueryValueExA, RegCreateKeyExA, RegSetValueExW, RegCloseKey); on POSIX the
// registry store of registry_store.h, a file that stands in for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvagent/platform/registry_types.h"
#ifndef _WIN32
#include "platform/registry_document.h"
#endif

namespace plat {

// An open key; closed when it goes. On POSIX it holds the key's values as
// they were when it was opened, and no file stays open.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { close(); }
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;

  // Opens an existing key below a predefined root key, for querying, or with
  // `for_writing` for all access. 0, 2 when the key does not exist, 6 for an
  // unknown root, 5 when access is denied, or another code of the registry
  // (on POSIX 161 for a malformed path, 1009 for a refused file, or the
  // file's read error).
  std::uint32_t open(HKEY root, std::string_view sub_key, bool for_writing);

  // Creates the key (and its missing parents) or opens it when it exists,
  // with all access; *created tells which. Codes as open(), or the write's.
  std::uint32_t create(HKEY root, std::string_view sub_key, bool *created);

  // Reads a value as the registry's narrow interface does: string types
  // (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come back in the system code page
  // with their terminators, other types as stored. With a null buffer only
  // *size (and *type when given) are set, possibly larger than the text
  // needs. A buffer smaller than the value gives 234 (more data) and *size
  // the needed size. A missing value gives 2.
  std::uint32_t query(std::string_view name, std::uint32_t *type, std::uint8_t *buffer,
                      std::uint32_t *size) const;

  // Sets a value (name as UTF-16; empty for the default value) with the given
  // type and bytes. 0 or the registry's code (on POSIX 87 for a name holding a
  // line break, which the file cannot carry).
  std::uint32_t set(std::u16string_view name, std::uint32_t type, const std::uint8_t *data,
                    std::uint32_t size);

  bool is_open() const;
  void close();

 private:
#ifdef _WIN32
  HKEY key_ = nullptr;
#else
  std::uint32_t load(HKEY root, std::string_view sub_key, bool create, bool *created);

  bool open_ = false;
  std::vector<std::string> path_;  // root name first
  std::vector<RegistryValue> values_;
#endif
};

}  // namespace plat
