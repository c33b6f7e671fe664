/*
 * Reads and writes registry values through plat::RegistryKey, behind a process-wide write hold.
 * While any qv::WriteHold lives, writeValue keeps values in an in-memory map instead of the
 * registry, and addRegistryKey creates nothing. ReadRegSZ and ReadDwordRegistryData look in that
 * map first and fall back to the registry. Entries are keyed by the root handle, the subkey and
 * the value name, with ASCII letters lowered. Holds nest through a depth counter under one mutex:
 * the map exists from the first construction to the last destruction, and its values are then
 * discarded unwritten.
 */
#include "qvagent/agent/registry_access.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "agent/write_hold.h"

#include "qvagent/agent/text_conversions.h"
#include "platform/code_page.h"
#include "platform/registry.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace {

// A null subkey or value name is treated as empty throughout.
const char *text_or_empty(const char *text) { return text != nullptr ? text : ""; }

// The decimal integer at the start of the text: leading blanks skipped, an
// optional sign, digits up to the first non-digit; 0 without digits. Values
// beyond the 32-bit range are clamped.
std::int32_t leading_integer(std::u16string_view text) {
  // Example: "  -12abc" gives -12. Digits are clamped at 2147483648 while reading, so
  // "-2147483648" still gives INT32_MIN, and "99999999999" gives 2147483647.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1) value = static_cast<std::int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<std::int32_t>(value);
}

void append_utf16_bytes(std::vector<std::uint8_t> *bytes, std::u16string_view text) {
  for (char16_t unit : text) {
    // Low byte first, as in little-endian UTF-16; example: u"A" gives 0x41, 0x00.
    bytes->push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes->push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

// The types writeValue knows how to fill with data.
bool is_written_type(std::uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_BINARY || type == REG_DWORD ||
         type == REG_MULTI_SZ;
}

// The values written while a WriteHold lives, by root, key and name
// (letter case ignored, as the registry does); null when no hold lives.
struct HeldValue {
  std::uint32_t type;
  // The value as a read would return it, not as it would be written.
  std::vector<std::uint8_t> bytes;
};
std::mutex g_held_lock;
std::map<std::string, HeldValue> *g_held = nullptr;
// Counts the live WriteHold objects; the map is created at 0 to 1 and deleted at 1 to 0.
int g_hold_depth = 0;

std::string held_value_name(HKEY root, const char *subKey, std::u16string_view name) {
  // The root handle enters as its number, so the same subkey under different roots gives different
  // entries; only ASCII letters are lowered, so non-ASCII case still matters.
  std::string id = std::to_string(reinterpret_cast<std::uintptr_t>(root)) + "\\" + text_or_empty(subKey) + "\\" +
                   plat::utf16_to_utf8(name);
  for (char &c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return id;
}

// The held value, or false when there is none (or no hold).
bool find_held(HKEY root, const char *subKey, const char *valueName, HeldValue *value) {
  std::lock_guard<std::mutex> guard(g_held_lock);
  if (g_held == nullptr) return false;
  const std::string text = text_or_empty(valueName);
  // The name goes through UTF-16 and back so the key is built the same way hold builds it.
  const auto found = g_held->find(held_value_name(root, subKey, plat::utf8_to_utf16(text)));
  if (found == g_held->end()) return false;
  *value = found->second;
  return true;
}

// Keeps a value in the hold; false when no hold lives.
bool hold(HKEY root, const char *subKey, std::u16string_view name, std::uint32_t type,
          std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(g_held_lock);
  if (g_held == nullptr) return false;
  (*g_held)[held_value_name(root, subKey, name)] = HeldValue{type, std::move(bytes)};
  return true;
}

bool holding_writes() {
  std::lock_guard<std::mutex> guard(g_held_lock);
  return g_held != nullptr;
}

// Frees a converted wide text when the holder goes.
struct WideText {
  char16_t *text = nullptr;
  ~WideText() { std::free(text); }
};

}  // namespace

namespace qv {

WriteHold::WriteHold() {
  std::lock_guard<std::mutex> guard(g_held_lock);
  // Each WriteHold must be destroyed exactly once to bring the depth back to 0.
  if (g_hold_depth++ == 0) g_held = new std::map<std::string, HeldValue>;
}

WriteHold::~WriteHold() {
  // Nested holds share the values; the outermost one's end forgets them.
  std::lock_guard<std::mutex> guard(g_held_lock);
  if (--g_hold_depth == 0) {
    delete g_held;
    g_held = nullptr;
  }
}

bool writes_held() { return holding_writes(); }

}  // namespace qv

extern "C" {

uint32_t ReadRegSZ(HKEY rootKey, const char *subKey, const char *valueName, char **data) {
  if (data == nullptr) return plat::kErrorInvalidParameter;
  *data = nullptr;
  HeldValue held;
  if (find_held(rootKey, subKey, valueName, &held)) {
    // The 5 zeroed spare bytes keep the text terminated even when the held bytes have no
    // terminator.
    char *buffer = static_cast<char *>(std::calloc(1, held.bytes.size() + 5));
    if (buffer == nullptr) return plat::kErrorNotEnoughMemory;
    if (!held.bytes.empty()) std::memcpy(buffer, held.bytes.data(), held.bytes.size());
    *data = buffer;
    return plat::kErrorSuccess;
  }
  plat::RegistryKey key;
  std::uint32_t code = key.open(rootKey, text_or_empty(subKey), false);
  if (code != plat::kErrorSuccess) {
    LogError("ReadRegSZ: Error while opening registry key %s ,and the error is  %d \n",
             text_or_empty(subKey), static_cast<int>(code));
    return code;
  }
  std::uint32_t size = 0;
  // The first query only learns the size; the second reads into a buffer with 5 zeroed spare
  // bytes.
  code = key.query(text_or_empty(valueName), nullptr, nullptr, &size);
  if (code != plat::kErrorSuccess) return code;

  char *buffer = static_cast<char *>(std::calloc(1, static_cast<std::size_t>(size) + 5));
  if (buffer == nullptr) return plat::kErrorNotEnoughMemory;
  *data = buffer;
  code = key.query(text_or_empty(valueName), nullptr, reinterpret_cast<std::uint8_t *>(buffer), &size);
  // After a failed read *data still points to the allocated, zeroed buffer.
  if (code != plat::kErrorSuccess) {
    LogError("ReadRegSZ: Error while reading DWORD value! %d \n", static_cast<int>(code));
  }
  return code;
}

uint32_t ReadDwordRegistryData(HKEY rootKey, const char *subKey, const char *valueName,
                               uint32_t *data) {
  HeldValue held;
  if (find_held(rootKey, subKey, valueName, &held)) {
    if (data == nullptr) return plat::kErrorInvalidParameter;
    // A held value longer than 4 bytes is refused; a shorter one replaces only the leading bytes
    // of *data.
    if (held.bytes.size() > sizeof *data) return plat::kErrorMoreData;
    std::memcpy(data, held.bytes.data(), held.bytes.size());
    return plat::kErrorSuccess;
  }
  plat::RegistryKey key;
  std::uint32_t code = key.open(rootKey, text_or_empty(subKey), false);
  // A missing key is logged only as debug and its code is returned unchanged.
  if (code == plat::kErrorFileNotFound) {
    LogDebug("ReadDwordRegistryData:  value  %s Not found: %d \n", text_or_empty(valueName),
             static_cast<int>(code));
    return code;
  }
  if (code != plat::kErrorSuccess) {
    LogError("ReadDwordRegistryData: Error while opening registry key %s,and the errorcode is : %d \n",
             text_or_empty(subKey), static_cast<int>(code));
    return code;
  }
  if (data == nullptr) return plat::kErrorInvalidParameter;
  // A value shorter than 4 bytes replaces only its own bytes, as the
  // registry does when it reads into the caller's integer.
  std::uint32_t value = *data;
  std::uint32_t size = sizeof value;
  code = key.query(text_or_empty(valueName), nullptr, reinterpret_cast<std::uint8_t *>(&value), &size);
  if (code == plat::kErrorSuccess) {
    *data = value;
  } else if (code == plat::kErrorFileNotFound) {
    LogDebug("ReadDwordRegistryData:  value  %s Not found: %d \n", text_or_empty(valueName),
             static_cast<int>(code));
  } else {
    LogError("ReadDwordRegistryData: Error while reading DWORD value of %s : %d \n",
             text_or_empty(valueName), static_cast<int>(code));
  }
  return code;
}

// While writes are held, this reports success without touching the registry.
uint32_t addRegistryKey(HKEY rootKey, const char *subKey) {
  LogDebug("addRegistryKey: Inside addRegistryKey method ...... \n");
  if (holding_writes()) return plat::kErrorSuccess;
  plat::RegistryKey key;
  bool created = false;
  const std::uint32_t code = key.create(rootKey, text_or_empty(subKey), &created);
  if (code != plat::kErrorSuccess) {
    LogError("addRegistryKey:  Create registry key \"%s\" function failed: %d \n", text_or_empty(subKey),
             static_cast<int>(code));
    LogErrorMessage(code);
    return code;
  }
  if (created) {
    LogDebug("addRegistryKey:  Create registry key function successfull: %d \n", 1);
  } else {
    LogDebug("addRegistryKey:  Opened already existing key! \n");
  }
  key.close();
  return plat::kErrorSuccess;
}

uint32_t writeValue(HKEY rootKey, const char *subKey, const char *valueName,
                    const char *valueData, uint32_t valueType) {
  LogDebug("@@@@@@@@ Inside writeValue Method @@@@@@@@ \n");
  // Empty or null names and data are refused before any conversion.
  if (valueName == nullptr || valueName[0] == '\0' || valueData == nullptr || valueData[0] == '\0') {
    LogInfo("writeValue : Valuename or Valuedata is Empty \n");
    return plat::kErrorInvalidData;
  }
  LogDebug("writeValue: Subkey : %s \n", text_or_empty(subKey));
  LogDebug("writeValue: Value Name: %s \n", valueName);
  LogDebug("writeValue: Value Data: %s \n", valueData);

  // WideText frees both conversions on every return path below.
  WideText wide_name;
  WideText wide_data;
  if (ChangeUtf8ToWideStr(valueName, &wide_name.text) != TRUE ||
      ChangeUtf8ToWideStr(valueData, &wide_data.text) != TRUE) {
    return plat::kErrorNotEnoughMemory;
  }
  std::u16string_view name(wide_name.text);
  std::u16string_view data(wide_data.text);
  // "--" stands for an empty name, which is the key's default value, and for empty data.
  if (name == u"--") {
    LogInfo("writeValue : going to add the (default) value .\n");
    name = u"";
  }
  if (data == u"--") {
    LogInfo("writeValue : going to add the value data as 0 value .\n");
    data = u"";
  }

  std::vector<std::uint8_t> bytes;
  try {
    switch (valueType) {
      // REG_BINARY is also encoded as UTF-16 text; example: data "12" becomes 4 bytes plus a
      // 2-byte terminator, 6 in all.
      case REG_SZ:
      case REG_EXPAND_SZ:
      case REG_BINARY:
        append_utf16_bytes(&bytes, data);
        bytes.insert(bytes.end(), 2, 0);
        LogDebug("writeValue:  Data type is REG_SZ or REG_EXPAND_SZ or REG_BINARY: %d\n",
                 static_cast<int>(bytes.size()));
        break;
      case REG_DWORD: {
        // Example: "300" (0x12C) becomes 2C 01 00 00.
        const std::uint32_t number = static_cast<std::uint32_t>(leading_integer(data));
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(number >> shift));
        LogDebug("writeValue:  REG_DWORD -- sizeOfInputData: %d\n", static_cast<int>(bytes.size()));
        break;
      }
      case REG_MULTI_SZ:
        append_utf16_bytes(&bytes, data);
        // Four zero bytes end both the last string and the list.
        bytes.insert(bytes.end(), 4, 0);
        LogDebug("writeValue:  Data type is REG_MULTI_SZ: %d\n", static_cast<int>(bytes.size()));
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc &) {
    return plat::kErrorNotEnoughMemory;
  }

  // The failure report: the code, what was to be written, the code's text.
  const auto report_failure = [&](std::uint32_t failure) {
    const std::string utf8_name = plat::utf16_to_utf8(name);
    const std::string utf8_data = plat::utf16_to_utf8(data);
    LogError("writeValue:  Function WriteValue failure!:%d\n", static_cast<int>(failure));
    LogError("writeValue:    Subkey: %s \n", text_or_empty(subKey));
    LogError("writeValue:    Valuename: %s \n", utf8_name.c_str());
    LogError("writeValue:    Valuedata: %s \n", utf8_data.c_str());
    LogError("writeValue:    Datatype: %d \n", static_cast<int>(valueType));
    LogErrorMessage(failure);
  };
  // A type this function does not know how to fill would be written without
  // its data; refuse it before anything is touched.
  if (!is_written_type(valueType)) {
    // Conversion errors in the report are swallowed so that the parameter error still returns.
    try {
      report_failure(plat::kErrorInvalidParameter);
    } catch (const std::bad_alloc &) {
    }
    return plat::kErrorInvalidParameter;
  }

  // If the last hold ends between this check and hold(), hold returns false and the value goes to
  // the registry instead.
  if (holding_writes()) {
    // Kept as a read gives it back: texts in the system code page.
    std::vector<std::uint8_t> as_read = bytes;
    if (valueType == REG_SZ || valueType == REG_EXPAND_SZ || valueType == REG_MULTI_SZ) {
      std::string text;
      const std::uint32_t failure = plat::utf16_to_system(data, &text);
      if (failure != plat::kErrorSuccess) return failure;
      // Texts are held in the system code page with one terminating zero, or two for REG_MULTI_SZ;
      // DWORD and binary bytes are kept as built.
      as_read.assign(text.begin(), text.end());
      as_read.insert(as_read.end(), valueType == REG_MULTI_SZ ? 2 : 1, 0);
    }
    if (hold(rootKey, subKey, name, valueType, std::move(as_read))) return plat::kErrorSuccess;
  }

  // Makes sure the key exists before it is opened for writing.
  std::uint32_t code = addRegistryKey(rootKey, subKey);
  if (code != plat::kErrorSuccess) {
    LogError("writeValue:  WriteValue failure during key creation! %d \n", static_cast<int>(code));
    return code;
  }
  plat::RegistryKey key;
  code = key.open(rootKey, text_or_empty(subKey), true);
  if (code != plat::kErrorSuccess) {
    LogError("writeValue:  Key open failure! %d \n", static_cast<int>(code));
    LogErrorMessage(code);
    return code;
  }
  LogDebug("writeValue:  Key found ...!: %d\n", 0);
  LogDebug("writeValue:  After addRegistryKey method in writeValue method!!\n");

  code = key.set(name, valueType, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (code == plat::kErrorSuccess) {
    LogErrorMessage(0);
    key.close();
    LogDebug("@@@@@@@@ End Of writeValue Method @@@@@@@@ \n");
    return plat::kErrorSuccess;
  }
  try {
    report_failure(code);
  } catch (const std::bad_alloc &) {
  }
  key.close();
  return code;
}

}  // extern "C"
