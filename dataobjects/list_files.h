// The data folder's list files: opened at "../data/<name>" first, then
// under the library root as "<root>/data/<name>".
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace zorrel::lists {

struct FileCloser {
  void operator()(FILE *file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// An opened list file and the folder (with its trailing '/') it was found in.
struct OpenedList {
  File file;
  std::string folder;
};

// "<root>/data/<name>", or empty without a root.
std::string root_path(const char *name);

// Opens "../data/<name>" when relative is set, else (or when that fails) the
// root path, announced with "Opening %s\n". An empty result when neither
// opens.
OpenedList open_list(const char *name, bool relative);

// Reads one line of at most 254 characters; false at the end of the file.
bool read_line(FILE *file, std::string &line);

// The line without its trailing line feed (and a carriage return before it).
std::string without_line_end(const std::string &line);

}  // namespace zorrel::lists
