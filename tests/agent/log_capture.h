// Opens the process log in a temporary folder at the most detailed level and
// gives back the messages written, each with its level tag, without the
// timestamp and thread id that start every line.
#pragma once

#include <algorithm>
#include <regex>
#include <string>

#include "zorrel/runtime/log.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class LogCapture {
 public:
  LogCapture() {
    CloseLogFile();
    FreeLogParams();
    SetDefaultLogParams();
    SetLogDirectory(folder_.str().c_str());
    SetLogLevel(4);
    CreateLogFile();
    path_ = folder_ / "zorrel.log";
  }
  ~LogCapture() {
    CloseLogFile();
    FreeLogParams();
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // The messages since the log was opened (or last cleared), each as
  // "[LEVEL] message", in order.
  std::string messages() const {
    const std::string text = read_text_file(path_);
    static const std::regex kPrefix(R"(\[ \d+-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \] \[ \d+ \] )");
    std::string body = text.substr(std::min(text.size(), skip_));
    const std::size_t open_line = body.find("Log open time: ");
    if (open_line == 0) body.erase(0, body.find('\n') + 1);
    return std::regex_replace(body, kPrefix, "");
  }

  // Forgets what was written so far.
  void clear() { skip_ = read_text_file(path_).size(); }

 private:
  TempDir folder_;
  std::string path_;
  std::size_t skip_ = 0;
};

}  // namespace qvtest
