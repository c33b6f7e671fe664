// Routes the process log into a temporary file at trace level for the life
// of the object, so a test can assert on the lines an operation wrote.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/log.h"

class LogCapture {
 public:
  LogCapture() {
    char name[] = "/tmp/log_capture_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    file_ = fdopen(fd, "w+");
    SetDefaultLogParams();
    SetLogFilePtr(file_);
    SetLogLevel(4);
  }
  ~LogCapture() {
    CloseLogFile();
    FreeLogParams();
    unlink(path_.c_str());
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Everything written to the log so far.
  std::string Text() const {
    std::fflush(file_);
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  FILE *file_ = nullptr;
};
