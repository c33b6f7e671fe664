// Opens the library log in a temporary folder for one test, at a chosen
// level, and reads back what was written.
#pragma once

#include <regex>
#include <string>

#include "zorrel/runtime/log.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class LogCapture {
 public:
  explicit LogCapture(int level = 4) : level_(level) {
    CloseLogFile();
    FreeLogParams();
    SetDefaultLogParams();
    SetLogDirectory(folder_.str().c_str());
    SetLogLevel(level);
    CreateLogFile();
  }
  ~LogCapture() {
    CloseLogFile();
    FreeLogParams();
  }
  // Points the log at the capture file again (appending), after a stop of
  // the library has closed it and freed its parameters.
  void reattach() {
    CloseLogFile();
    FreeLogParams();
    SetDefaultLogParams();
    SetLogDirectory(folder_.str().c_str());
    SetLogLevel(level_);
    OpenLogFile();
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::string text() const { return read_text_file(folder_ / "zorrel.log"); }

  // True when a message was written at `tag` ("ERROR", "DEBUG" ...).
  bool has(const std::string &tag, const std::string &message) const {
    return text().find("[" + tag + "] " + message) != std::string::npos;
  }

  // The messages alone, in order, without the open line and line prefixes.
  std::string messages() const {
    static const std::regex prefix(R"(\[ [^\]]* \] \[ [^\]]* \] \[[A-Z]+\] )");
    std::string all = text();
    const size_t first = all.find("[ ");
    if (first == std::string::npos) return std::string();
    return std::regex_replace(all.substr(first), prefix, "");
  }

 private:
  TempDir folder_;
  int level_;
};

// A fixture file of the source tree.
inline std::string fixture(const std::string &relative) {
  const char *root = std::getenv("QV_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/fixtures/" + relative;
}

}  // namespace qvtest
