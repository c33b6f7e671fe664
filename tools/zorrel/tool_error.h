// The two ways a command of the zorrel tool fails: the work failed (exit 1)
// or the command line was wrong (exit 2). Both carry the whole message,
// naming the file and line, or the table and column, at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace zorrel_tool {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "path:line: message", the form every located complaint takes.
inline std::string located(const std::string &path, long line, const std::string &message) {
  return line > 0 ? path + ":" + std::to_string(line) + ": " + message : path + ": " + message;
}

}  // namespace zorrel_tool
