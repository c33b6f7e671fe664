/*
 * Returns TRUE only when stat succeeds for the path and reports a directory; otherwise FALSE.
 */
#include "zorrel/runtime/directory.h"

#include <sys/stat.h>

#include "runtime/trace_entry.h"

ZStatus IsDirectory(const char *path) {
  zorrel::TraceEntry("IsDirectory");
  if (path == nullptr) return FALSE;
  struct stat status {};
  if (stat(path, &status) != 0) return FALSE;
  return S_ISDIR(status.st_mode) ? TRUE : FALSE;
}
