// Builds registry files in the export format for tests: keys under
// HKEY_LOCAL_MACHINE, values given by their export-format right-hand side.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qvtest {

// A REG_SZ value's right-hand side, with the format's escapes.
inline std::string sz(const std::string &text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

inline std::string dword(unsigned value) {
  char text[20];
  snprintf(text, sizeof text, "dword:%08x", value);
  return text;
}

class RegistryFile {
 public:
  // Sets (or, with a null right-hand side, removes) a value of a key below HKEY_LOCAL_MACHINE.
  RegistryFile &set(const std::string &key, const std::string &name, const char *right_hand_side) {
    auto &values = keys_[key];
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it->first == name) {
        values.erase(it);
        break;
      }
    }
    if (right_hand_side != nullptr) values.emplace_back(name, right_hand_side);
    return *this;
  }
  RegistryFile &set(const std::string &key, const std::string &name, const std::string &rhs) {
    return set(key, name, rhs.c_str());
  }

  std::string text() const {
    std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto &[key, values] : keys_) {
      out += "[HKEY_LOCAL_MACHINE\\" + key + "]\r\n";
      for (const auto &[name, rhs] : values) out += sz(name) + "=" + rhs + "\r\n";
      out += "\r\n";
    }
    return out;
  }

  void write(const std::string &path) const { write_file(path, text()); }

 private:
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> keys_;
};

}  // namespace qvtest
