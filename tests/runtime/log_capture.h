// Routes the process log into a temporary file at trace level for the life
// of the object, so a test can assert on the lines an operation wrote.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "zorrel/runtime/log.h"
#include "tests/support/temp_dir.h"

class LogCapture {
 public:
  LogCapture() : path_(folder_ / "capture.log") {
    file_ = std::fopen(path_.c_str(), "w+");
    SetDefaultLogParams();
    SetLogFilePtr(file_);
    SetLogLevel(4);
  }
  ~LogCapture() {
    CloseLogFile();
    FreeLogParams();
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Everything written to the log so far, read in text mode: one "\n" for
  // each line end whatever the system writes.
  std::string Text() const {
    std::fflush(file_);
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  qvtest::TempDir folder_;
  std::string path_;
  FILE *file_ = nullptr;
};
