// The registry one test works on, the same to the test on every system: on
// Windows the system's registry (each test program runs in a throwaway
// prefix), elsewhere the registry store's file in a temporary folder. The
// system's part is test_system_<system>.cc.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_document.h"

namespace qvtest {

class ScratchRegistry {
 public:
  // An empty registry: no key below HKEY_LOCAL_MACHINE\Software but those
  // the system itself keeps. Whatever the test added is gone afterwards.
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry &) = delete;
  ScratchRegistry &operator=(const ScratchRegistry &) = delete;

  // Replaces what the test added with the keys and values of an export
  // (keys below HKEY_LOCAL_MACHINE); fails the test when it does not parse.
  void load(const std::string &export_text) const;

  // True while nothing has been written to the registry.
  bool untouched() const;

  // The values of HKEY_LOCAL_MACHINE\<sub_key> as the registry holds them
  // (texts as UTF-16LE with their terminators); none for a missing key.
  std::vector<plat::RegistryValue> values(const std::string &sub_key) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The agent's keys, and an export of the agent's key with a value of each kind.
inline constexpr const char *kAgentKey = "Software\\Norhalt\\Quorvane\\QVAgent";
inline constexpr const char *kServerKey = "Software\\Norhalt\\Quorvane\\QVAgent\\ServerInfo";
inline const std::string kAgentFile = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Norhalt\Quorvane\QVAgent]
@="default text"
"QVAgentInstallDir"="C:\\Agent\\"
"Empty"=""
"ImagedComputer"=dword:00000c00
"Expand"=hex(2):25,00,41,00,25,00,00,00
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Big"=hex(b):01,02,03,04,05,06,07,08
"Short"=hex:01,02

)";

// The UTF-16LE bytes of an ASCII or UTF-8 text, with `terminators` zero units.
inline std::vector<std::uint8_t> utf16le(const std::u16string &text, int terminators = 1) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), 2 * terminators, 0);
  return bytes;
}

inline std::string fixture_path(const std::string &name) {
  const char *root = std::getenv("QV_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/fixtures/registry/" + name;
}

}  // namespace qvtest
