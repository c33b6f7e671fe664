// The agent tests' system on Windows. The scratch registry is the system's
// registry: the keys below HKEY_LOCAL_MACHINE\Software that were there when
// the test began are the system's own; every other one is the test's,
// removed when it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/code_page.h"
#include "platform/registry.h"
#include "tests/agent/registry_test_support.h"
#include "tests/agent/test_system.h"

namespace qvtest {
namespace {

constexpr const wchar_t *kSoftware = L"Software";

std::wstring wide(const std::string &utf8) {
  const std::u16string units = plat::utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string utf8(const wchar_t *text, std::size_t length) {
  return plat::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), length));
}

// The names of the subkeys of HKEY_LOCAL_MACHINE\Software, folded to upper case.
std::set<std::wstring> software_keys() {
  std::set<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSoftware, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring folded(name, length);
    CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    names.insert(folded);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

struct ScratchRegistry::State {
  std::set<std::wstring> system_keys = software_keys();

  std::vector<std::wstring> added_keys() const {
    std::vector<std::wstring> added;
    for (const std::wstring &name : software_keys()) {
      if (system_keys.count(name) == 0) added.push_back(name);
    }
    return added;
  }

  void remove_added_keys() const {
    for (const std::wstring &name : added_keys()) {
      const std::wstring path = std::wstring(kSoftware) + L"\\" + name;
      const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
      if (status == ERROR_SUCCESS) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
      EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    }
  }
};

ScratchRegistry::ScratchRegistry() : state_(std::make_unique<State>()) {}

ScratchRegistry::~ScratchRegistry() { state_->remove_added_keys(); }

void ScratchRegistry::load(const std::string &export_text) const {
  plat::RegistryDocument document;
  plat::RegistryParseError error;
  ASSERT_TRUE(plat::parse_registry_file(export_text, &document, &error))
      << "line " << error.line << ": " << error.reason;
  state_->remove_added_keys();
  for (const plat::RegistryDocument::Section &section : document.sections) {
    ASSERT_GE(section.path.size(), 2u);
    ASSERT_EQ(section.path[0], "HKEY_LOCAL_MACHINE");
    std::string sub_key = section.path[1];
    for (std::size_t i = 2; i < section.path.size(); ++i) sub_key += "\\" + section.path[i];
    plat::RegistryKey key;
    bool created = false;
    ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, sub_key, &created), 0u) << sub_key;
    for (const plat::RegistryValue &value : plat::registry_key_values(document, section.path)) {
      ASSERT_EQ(key.set(plat::utf8_to_utf16(value.name), value.type, value.data.data(),
                        static_cast<std::uint32_t>(value.data.size())),
                0u)
          << sub_key << " " << value.name;
    }
  }
}

bool ScratchRegistry::untouched() const { return state_->added_keys().empty(); }

std::vector<plat::RegistryValue> ScratchRegistry::values(const std::string &sub_key) const {
  std::vector<plat::RegistryValue> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(sub_key).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return values;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD name_length = 16384;
    DWORD type = 0;
    DWORD size = 0;
    if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    plat::RegistryValue value;
    value.name = utf8(name, name_length);
    value.type = type;
    value.data.resize(size);
    name_length = 16384;
    EXPECT_EQ(RegEnumValueW(key, index, name, &name_length, nullptr, &type, value.data.data(), &size),
              ERROR_SUCCESS);
    value.data.resize(size);
    values.push_back(std::move(value));
  }
  RegCloseKey(key);
  return values;
}

void set_environment(const char *name, const char *value) {
  _putenv_s(name, value != nullptr ? value : "");
}

std::string system_error_text(std::uint32_t code) {
  char *buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char *>(&buffer), 0, nullptr);
  EXPECT_NE(length, 0u) << "no system text for code " << code;
  std::string text = length != 0 ? std::string(buffer, length) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::uint32_t system_code_page() { return GetACP(); }

}  // namespace qvtest
