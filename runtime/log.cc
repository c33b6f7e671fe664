// The process-wide text log.

#include "zorrel/runtime/log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/files.h"
#include "platform/kernel.h"
#include "zorrel/runtime/object_lock.h"

extern "C" {

// Heap copy owned by this file and freed by FreeLogParams; open_log refuses to open anything while
// it is null.
char *gv_logFileName = nullptr;
char *gv_logDirectory = nullptr;
int32_t gv_logSizeLimit = 10000;
void *gv_logOption = nullptr;
// A line of level L is written only when this is nonzero and at least L, so the default 3 passes
// info, error and debug lines but not trace lines, and 0 silences everything.
uint8_t gv_logLevel = 3;
char *gv_logFilePath = nullptr;
// Non-null means a log is open; open_log and SetLogFilePtr set it and CloseLogFile closes and
// clears it.
FILE *gv_logFilePtr = nullptr;
const char *gv_zorrelRoot = nullptr;
// A one-byte heap block whose address serves only as the LockObject key; while it is null,
// enabled() is false and nothing is written.
char *gv_logLockToken = nullptr;

}  // extern "C"

namespace {

constexpr int32_t kDefaultSizeLimit = 10000;
constexpr uint8_t kDefaultLevel = 3;

enum Level : uint8_t { kInfo = 1, kError = 2, kDebug = 3, kTrace = 4 };

// Replaces *slot by a copy of `text`. False when the copy fails (the old text stays).
bool replace_text(char **slot, const char *text) {
  // The copy is made before the old text is freed, so a failed copy keeps the old text and `text`
  // may even be *slot itself.
  char *copy = strdup(text);
  if (copy == nullptr) return false;
  free(*slot);
  *slot = copy;
  return true;
}

// The eight pieces of a line, then the flush. Called only for enabled levels.
int write_line(const char *tag, const char *format, va_list arguments) {
  FILE *file = gv_logFilePtr;
  char *token = gv_logLockToken;
  // The globals are read once, so the lock taken and the stream written stay the same object even
  // if they are replaced during the call.
  if (file == nullptr || token == nullptr) return 0;
  // Holding the token's lock across every piece keeps lines from different threads from
  // interleaving; each line comes out as "[ stamp ] [ thread ] TAG message".
  LockObject(token);
  char *stamp = GetTimeStamp();
  fprintf(file, "%s ", "[");
  fprintf(file, "%s ", stamp != nullptr ? stamp : "");
  fprintf(file, "%s ", "]");
  fprintf(file, "%s ", "[");
  fprintf(file, "%d ", plat::current_thread_id());
  fprintf(file, "%s ", "]");
  fprintf(file, "%s ", tag);
  const int written = vfprintf(file, format, arguments);
  free(stamp);
  fflush(file);
  UnlockObject(token);
  // The count covers only the caller's message, not the prefix, and a vfprintf error is reported
  // as 0.
  return written < 0 ? 0 : written;
}

bool enabled(Level level) {
  return gv_logFilePtr != nullptr && gv_logLevel != 0 && gv_logLevel >= level &&
         gv_logLockToken != nullptr;
}

// Builds the log's path, creating its folder, and opens it in `mode`.
ZStatus open_log(const char *mode) {
  // An open log is kept as it is and `mode` is ignored, so CreateLogFile after OpenLogFile does
  // not truncate.
  if (gv_logFilePtr != nullptr) {
    LogTrace("gv_logFilePtr already Set\n");
    return TRUE;
  }
  // SetDefaultLogParams or SetLogParams must have supplied a name first.
  if (gv_logFileName == nullptr) return FALSE;
  std::string path;
  try {
    // The folder is chosen in order: gv_logDirectory, then gv_zorrelRoot plus "/logs", then
    // "../logs" relative to the working directory. A folder-creation failure is not checked here;
    // it shows up when fopen fails.
    if (gv_logDirectory != nullptr) {
      CreateDirectoryTree(gv_logDirectory);
      path = std::string(gv_logDirectory) + "/" + gv_logFileName;
    } else if (gv_zorrelRoot != nullptr) {
      const std::string folder = std::string(gv_zorrelRoot) + "/logs";
      CreateDirectoryTree(folder.c_str());
      path = folder + "/" + gv_logFileName;
    } else {
      plat::make_folder_errno("../logs");
      path = std::string("../logs/") + gv_logFileName;
    }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  // The path is stored before fopen, so gv_logFilePath names the attempted file even when opening
  // fails.
  char *kept = strdup(path.c_str());
  if (kept == nullptr) return FALSE;
  free(gv_logFilePath);
  gv_logFilePath = kept;
  FILE *file = fopen(gv_logFilePath, mode);
  if (file == nullptr) return FALSE;
  gv_logFilePtr = file;
  char *stamp = GetTimeStamp();
  fprintf(file, "Log open time: %s\n", stamp != nullptr ? stamp : "");
  fflush(file);
  free(stamp);
  return TRUE;
}

}  // namespace

extern "C" {

// With a log already open, only the size limit, option and level are reset. With a name already
// set, nothing changes, so parameters from SetLogParams survive. Otherwise it installs
// "zorrel.log", a new lock token, and clears the directory and the stored path.
ZStatus SetDefaultLogParams(void) {
  if (gv_logFilePtr != nullptr) {
    gv_logSizeLimit = kDefaultSizeLimit;
    gv_logOption = nullptr;
    gv_logLevel = kDefaultLevel;
    return TRUE;
  }
  if (gv_logFileName != nullptr) return TRUE;
  if (!replace_text(&gv_logFileName, "zorrel.log")) return FALSE;
  char *token = static_cast<char *>(malloc(1));
  if (token == nullptr) return FALSE;
  free(gv_logLockToken);
  gv_logLockToken = token;
  free(gv_logDirectory);
  gv_logDirectory = nullptr;
  gv_logSizeLimit = kDefaultSizeLimit;
  gv_logOption = nullptr;
  gv_logLevel = kDefaultLevel;
  free(gv_logFilePath);
  gv_logFilePath = nullptr;
  return TRUE;
}

ZStatus SetLogParams(const char *fileName, const char *directory, int32_t sizeLimit, void *option,
                     uint8_t level) {
  // Every copy is made before any global changes, so a failure leaves the earlier parameters
  // untouched. An existing lock token is kept as it is.
  if (fileName == nullptr || directory == nullptr) return FALSE;
  char *name = strdup(fileName);
  char *folder = strdup(directory);
  // Lines are written only under the lock token; a caller that sets the
  // parameters before the defaults would otherwise get an empty log.
  char *token = gv_logLockToken == nullptr ? static_cast<char *>(malloc(1)) : nullptr;
  if (name == nullptr || folder == nullptr || (gv_logLockToken == nullptr && token == nullptr)) {
    free(name);
    free(folder);
    free(token);
    return FALSE;
  }
  if (token != nullptr) gv_logLockToken = token;
  free(gv_logFileName);
  free(gv_logDirectory);
  gv_logFileName = name;
  gv_logDirectory = folder;
  gv_logSizeLimit = sizeLimit;
  gv_logOption = option;
  gv_logLevel = level;
  return TRUE;
}

ZStatus SetLogFileName(const char *fileName) {
  if (fileName == nullptr) return FALSE;
  return replace_text(&gv_logFileName, fileName) ? TRUE : FALSE;
}

ZStatus SetLogDirectory(const char *directory) {
  if (directory == nullptr) return FALSE;
  return replace_text(&gv_logDirectory, directory) ? TRUE : FALSE;
}

// The value is truncated to 8 bits, so 256 becomes 0 and disables every level.
void SetLogLevel(int level) { gv_logLevel = static_cast<uint8_t>(level); }

// "w" truncates any existing file; OpenLogFile's "a+" appends to it instead.
ZStatus CreateLogFile(void) { return open_log("w"); }

ZStatus OpenLogFile(void) { return open_log("a+"); }

// Expands to a function body that returns the count written. It needs the last named parameter to
// be called `format` and checks the level before va_start, so disabled levels cost only that
// check.
#define LOG_AT(level, tag)                                 \
  if (!enabled(level)) return 0;                           \
  va_list arguments;                                       \
  va_start(arguments, format);                             \
  const int written = write_line(tag, format, arguments);  \
  va_end(arguments);                                       \
  return written

int LogInfo(const char *format, ...) { LOG_AT(kInfo, "[INFO]"); }
int LogError(const char *format, ...) { LOG_AT(kError, "[ERROR]"); }
int LogDebug(const char *format, ...) { LOG_AT(kDebug, "[DEBUG]"); }
int LogTrace(const char *format, ...) { LOG_AT(kTrace, "[TRACE]"); }

#undef LOG_AT

// The parameters and lock token stay in place, so OpenLogFile can reopen the same path later.
void CloseLogFile(void) {
  FILE *file = gv_logFilePtr;
  if (file == nullptr) return;
  char *stamp = GetTimeStamp();
  fprintf(file, "Log close time: %s\n", stamp != nullptr ? stamp : "");
  fflush(file);
  free(stamp);
  fclose(file);
  gv_logFilePtr = nullptr;
}

// This does not close the stream; with the token now null, the Log functions write nothing until
// parameters are set again.
void FreeLogParams(void) {
  free(gv_logFileName);
  free(gv_logDirectory);
  free(gv_logFilePath);
  free(gv_logLockToken);
  gv_logFileName = nullptr;
  gv_logDirectory = nullptr;
  gv_logFilePath = nullptr;
  gv_logLockToken = nullptr;
}

// The stream is adopted as it is; a later CloseLogFile writes its close line to it and fcloses it.
ZStatus SetLogFilePtr(FILE *file) {
  if (file == nullptr) return FALSE;
  gv_logFilePtr = file;
  return TRUE;
}

// Returns a malloc'd string that the caller frees, or null; milliseconds follow the seconds after
// a colon.
char *GetTimeStamp(void) {
  const plat::LocalTime now = plat::local_time_now();
  // Room for any int fields; a four-digit year gives 23 characters.
  char *stamp = static_cast<char *>(malloc(64));
  if (stamp == nullptr) return nullptr;
  snprintf(stamp, 64, "%d-%02d-%02d %02d:%02d:%02d:%03d", now.year, now.month, now.day, now.hour,
           now.minute, now.second, now.millisecond);
  return stamp;
}

// Returns 0 when the folder was made, 1 when it already existed, or an errno value. Only ENOENT
// triggers building the parents: for "a/b/c" with only "a" present, the call recurses to "a/b",
// then "a" (1), makes "a/b" and finally "a/b/c".
int CreateDirectoryTree(const char *path) {
  if (path == nullptr || *path == '\0') return ENOENT;
  const int error = plat::make_folder_errno(path);
  if (error == 0) return 0;
  if (error == EEXIST) return 1;
  if (error != ENOENT) return error;
  std::string parent(path);
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const std::size_t cut = parent.rfind('/');
  // Nothing to cut at: no parent can be made, so the missing parent stands.
  if (cut == std::string::npos) return ENOENT;
  parent.resize(cut);
  // An empty parent means the path sits under the root ("/x"), so there is nothing to build.
  if (!parent.empty()) {
    const int made = CreateDirectoryTree(parent.c_str());
    if (made != 0 && made != 1) return made;
  }
  const int made = plat::make_folder_errno(path);
  // EEXIST here means another creator made the folder between the two attempts; it is reported as
  // 1, like an existing folder.
  return made == EEXIST ? 1 : made;
}

}  // extern "C"
