/*
 * Implements RegistryKey on Windows by passing each call to the system registry. open and create
 * first close any earlier handle, copy the sub-key into a terminated string and keep the handle
 * the system returns in key_. is_open tests that handle and close releases it. query and set need
 * an open key and return the system's status code as it is.
 */
#include "platform/registry.h"

#include <new>

#include "platform/win32_error.h"

namespace plat {
namespace {

// The registry's functions want terminated names.
bool terminated(std::string_view text, std::string *out) {
  // Copying may throw bad_alloc; a false return lets callers answer kErrorNotEnoughMemory instead.
  try {
    out->assign(text);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

}  // namespace

std::uint32_t RegistryKey::open(HKEY root, std::string_view sub_key, bool for_writing) {
  close();
  std::string path;
  if (!terminated(sub_key, &path)) return kErrorNotEnoughMemory;
  HKEY key = nullptr;
  // key_ is set only on success, so after a failed open the key stays closed.
  const LSTATUS code = RegOpenKeyExA(root, path.c_str(), 0, for_writing ? KEY_ALL_ACCESS : KEY_QUERY_VALUE, &key);
  if (code == ERROR_SUCCESS) key_ = key;
  return code;
}

std::uint32_t RegistryKey::create(HKEY root, std::string_view sub_key, bool *created) {
  close();
  *created = false;
  std::string path;
  if (!terminated(sub_key, &path)) return kErrorNotEnoughMemory;
  DWORD disposition = 0;
  HKEY key = nullptr;
  const LSTATUS code = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                       nullptr, &key, &disposition);
  if (code != ERROR_SUCCESS) return code;
  // created is true only when the system reports REG_CREATED_NEW_KEY, not when the key already
  // existed.
  key_ = key;
  *created = disposition == REG_CREATED_NEW_KEY;
  return kErrorSuccess;
}

std::uint32_t RegistryKey::query(std::string_view name, std::uint32_t *type, std::uint8_t *buffer,
                                 std::uint32_t *size) const {
  if (key_ == nullptr) return kErrorInvalidHandle;
  std::string value_name;
  if (!terminated(name, &value_name)) return kErrorNotEnoughMemory;
  DWORD found_type = REG_NONE;
  // The caller's buffer size goes in; on ERROR_MORE_DATA the system writes back the size needed.
  DWORD found_size = size != nullptr ? *size : 0;
  const LSTATUS code = RegQueryValueExA(key_, value_name.c_str(), nullptr, &found_type, buffer,
                                        size != nullptr ? &found_size : nullptr);
  if (code == ERROR_SUCCESS || code == ERROR_MORE_DATA) {
    if (type != nullptr) *type = found_type;
    if (size != nullptr) *size = found_size;
  }
  return code;
}

std::uint32_t RegistryKey::set(std::u16string_view name, std::uint32_t type, const std::uint8_t *data,
                               std::uint32_t size) {
  if (key_ == nullptr) return kErrorInvalidHandle;
  std::u16string value_name;
  try {
    value_name.assign(name);
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  // The name is copied so that it ends in a terminator; the cast works because wchar_t is 16 bits
  // on Windows.
  return RegSetValueExW(key_, reinterpret_cast<const wchar_t *>(value_name.c_str()), 0, type, data, size);
}

bool RegistryKey::is_open() const { return key_ != nullptr; }

void RegistryKey::close() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
}

}  // namespace plat
