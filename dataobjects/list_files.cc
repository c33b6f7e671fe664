/*
 * Finds and reads the list files of the data folder: "../data/" is tried before the folder under
 * gv_zorrelRoot, and the folder that opened is returned with the file so names listed inside it
 * can be resolved. The line helpers read bounded lines and strip LF or CRLF endings.
 */
#include "dataobjects/list_files.h"

#include "zorrel/runtime/log.h"

namespace zorrel::lists {

std::string root_path(const char *name) {
  if (gv_zorrelRoot == nullptr) return std::string();
  return std::string(gv_zorrelRoot) + "/data/" + name;
}

OpenedList open_list(const char *name, bool relative) {
  OpenedList opened;
  if (relative) {
    opened.file.reset(fopen((std::string("../data/") + name).c_str(), "r"));
    if (opened.file) {
      opened.folder = "../data/";
      return opened;
    }
  }
  const std::string path = root_path(name);
  if (path.empty()) return opened;
  LogDebug("Opening %s\n", path.c_str());
  opened.file.reset(fopen(path.c_str(), "r"));
  if (opened.file) opened.folder = std::string(gv_zorrelRoot) + "/data/";
  return opened;
}

bool read_line(FILE *file, std::string &line) {
  char buffer[255];
  // A line longer than 254 characters comes back in pieces over several calls, because fgets stops
  // when the buffer is full.
  if (fgets(buffer, sizeof buffer, file) == nullptr) return false;
  line = buffer;
  return true;
}

std::string without_line_end(const std::string &line) {
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace zorrel::lists
