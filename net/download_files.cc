// The files of the downloads: temporary files, the destination's folder,
// loading a GET_DATA body and the last component of a path.
#include "net/download_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/text_conversions.h"
#include "qvagent/net/downloads.h"
#include "net/http_session_steps.h"
#include "qvagent/net/request_routing.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/kernel.h"
#include "platform/paths.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace qv::net {
namespace {

// A temporary file of ours this long unchanged was left by a download that
// was killed: a live one writes more often (its stalls end sooner).
constexpr std::chrono::seconds kStaleTemporaryAge{60};
// Used both to name temporary files and to recognise them again: Create strips the thread id and
// this suffix from path_ to get the prefix that RemoveStaleTemporaryFiles scans for.
constexpr std::string_view kTemporarySuffix = ".tmp";

// Offset just past the last '/' or '\\' of `path` (0 when it has none).
std::size_t LastComponentStart(const std::string &path) {
  // Example: "a/b\c.tmp" has its last separator at offset 3, so the result is 4; "c.tmp" gives 0.
  std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

// Creates `folder` and its missing parents. 0 when it exists afterwards.
std::uint32_t MakeFolderTree(const std::string &folder) {
  // A path that exists but is a file is reported as path-not-found rather than made.
  if (plat::path_exists(folder)) {
    return plat::is_folder(folder) ? 0 : static_cast<std::uint32_t>(plat::kErrorPathNotFound);
  }
  // The search starts at offset 1 so that the leading separator of an absolute path does not
  // produce an empty first part. Example: "/a/b" makes "/a", then "/a/b".
  for (std::size_t end = folder.find_first_of(plat::kPathSeparators, 1);;
       end = folder.find_first_of(plat::kPathSeparators, end + 1)) {
    const std::string part = folder.substr(0, end);
    // A drive ("C:") or a part ending in a separator needs nothing made.
    if (!part.empty() && !plat::is_root_folder(part + plat::kPathSeparator)) {
      const std::uint32_t code = plat::make_folder(part);
      if (code != 0) {
        // An already-existing part is accepted only when it is a folder; a file of that name stops
        // the walk.
        if (code != plat::kErrorAlreadyExists) return code;
        if (!plat::is_folder(part)) return plat::kErrorPathNotFound;
      }
    }
    // npos means the part just handled was the whole folder.
    if (end == std::string::npos) return 0;
  }
}

// Removes what killed downloads left beside a temporary file that is named
// `prefix`, a thread id and ".tmp": our own regular files of that shape
// that are older than kStaleTemporaryAge or whose writer is gone.
void RemoveStaleTemporaryFiles(const std::string &prefix) {
  const std::size_t start = LastComponentStart(prefix);
  // Example: prefix "/tmp/qv" scans folder "/tmp/" for names starting "qv"; a prefix without a
  // separator scans the working folder.
  const std::string folder = start == 0 ? std::string(".") : prefix.substr(0, start);
  const std::string base = prefix.substr(start);
  constexpr std::string_view kSuffix = kTemporarySuffix;
  std::error_code error;
  // Any error opening or advancing the listing ends the scan quietly; removal here is best effort.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The name must be strictly longer than base plus suffix, so the id between them is never
    // empty.
    if (name.size() <= base.size() + kSuffix.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
      continue;
    }
    const std::string id = name.substr(base.size(), name.size() - base.size() - kSuffix.size());
    // Only a decimal id of at most ten digits matches, which keeps unrelated files that merely
    // share the prefix and suffix.
    if (id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string path = entry->path().string();
    // The platform decides from the id and the age whether the writer is gone; only those files
    // are removed.
    if (!plat::is_abandoned_file(path, id, kStaleTemporaryAge)) continue;
    // A failed removal is logged and the scan goes on with the next entry.
    const std::uint32_t code = plat::remove_file(path);
    if (code == 0) {
      LogInfo("DownloadFile : Removed the temporary file %s left by an earlier download \n", path.c_str());
    } else {
      LogError("DownloadFile : Could not remove the temporary file %s left by an earlier download --> %d \n",
               path.c_str(), static_cast<int>(code));
    }
  }
}

}  // namespace

// gv_tempDirectory wins when set and non-empty. Example: folder "/tmp", thread 42 gives
// "/tmp/qv42.tmp". The name depends on the calling thread, so LoadDatafromFile finds the body only
// on the thread that downloaded it.
std::string GetDataTemporaryPath() {
  const std::string folder =
      (gv_tempDirectory != nullptr && gv_tempDirectory[0] != '\0') ? std::string(gv_tempDirectory)
                                                                    : plat::temporary_folder();
  return folder + plat::kPathSeparator + "qv" + std::to_string(plat::current_thread_id()) + std::string(kTemporarySuffix);
}

// Deletes the temporary file unless ReplaceDestination has already moved it into place.
DownloadFile::~DownloadFile() { Remove(); }

std::uint32_t DownloadFile::Create(std::uint32_t requestType, const char16_t *destination) {
  // A reused object first drops its earlier handle and file.
  Remove();
  bool private_file = true;
  const std::string id = std::to_string(plat::current_thread_id());
  if (requestType == GET_DATA) {
    path_ = GetDataTemporaryPath();
  } else {
    if (destination == nullptr) return plat::kErrorInvalidParameter;
    // Example: destination "C:\d\f.zip" on thread 42 gives "C:\d\f.zip42.tmp", beside the
    // destination so the final replace stays in one folder.
    path_ = LogText(destination) + id + std::string(kTemporarySuffix);
    private_file = false;
  }
  // Strips "42.tmp" back to "C:\d\f.zip" (or ".../qv") to find leftovers of other threads' killed
  // downloads.
  RemoveStaleTemporaryFiles(path_.substr(0, path_.size() - id.size() - kTemporarySuffix.size()));
  // A link there is removed itself, never its target; the GET_DATA file lies
  // in a shared folder and holds server data, so it stays private.
  std::uint32_t code = plat::remove_file(path_);
  // A missing file is the normal case; any other failure stops before a file is created.
  if (code != 0 && code != plat::kErrorFileNotFound) return code;
  code = plat::create_new_file(path_, private_file, &file_);
  if (code != 0) return code;
  // Set only after a successful create, so Remove deletes only a file this object made.
  exists_ = true;
  return 0;
}

std::uint32_t DownloadFile::Append(const void *bytes, std::size_t length) {
  if (file_ == plat::kNoFile) return plat::kErrorInvalidHandle;
  return plat::write_file(file_, bytes, length);
}

std::uint32_t DownloadFile::Restart() {
  if (file_ == plat::kNoFile) return plat::kErrorInvalidHandle;
  // Empties the open file so a retried transfer writes from the start.
  return plat::truncate_file(file_);
}

std::uint32_t DownloadFile::FlushAndClose() {
  // Already closed counts as success; the handle is cleared even when the flush fails, so Remove
  // never closes it twice.
  if (file_ == plat::kNoFile) return 0;
  const std::uint32_t code = plat::flush_and_close_file(file_);
  file_ = plat::kNoFile;
  return code;
}

std::uint32_t DownloadFile::ReplaceDestination(const char16_t *destination) {
  // On failure exists_ stays true and Remove deletes the temporary file; on success clearing it
  // keeps the moved file.
  if (destination == nullptr || !exists_) return plat::kErrorInvalidParameter;
  std::uint32_t code = FlushAndClose();
  if (code != 0) return code;
  code = plat::replace_file(path_, LogText(destination));
  if (code != 0) return code;
  exists_ = false;
  return 0;
}

// Closes without flushing: the data is being discarded.
void DownloadFile::Remove() {
  if (file_ != plat::kNoFile) {
    plat::close_file(file_);
    file_ = plat::kNoFile;
  }
  if (exists_) {
    plat::remove_file(path_);
    exists_ = false;
  }
}

std::uint32_t CreateDownloadFile(const DownloadNames &names, std::uint32_t requestType,
                                 const char16_t *destination, DownloadFile *file) {
  // A folder failure is only logged; Create then fails on its own if the folder is really missing.
  if (requestType == DOWNLOAD_FILE && CreateFolder(destination, 1) != 0) {
    LogError("%s : Failed to create the destination directory for the destination file %s \n", names.operation,
             LogText(destination).c_str());
  }
  std::uint32_t code = file->Create(requestType, destination);
  if (code != 0) {
    LogError("%sError occured while creating the file --> %d \n", names.createFileLead, static_cast<int>(code));
    HttpGetLastError(code);
  }
  return code;
}

TransferDeadline DownloadDeadline(std::uint32_t requestType) {
  // Only GET_DATA requests get a deadline; nullopt means the transfer is unbounded in time.
  if (requestType != GET_DATA) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(plat::http_limits().data_request_ms);
}

std::uint32_t RefuseOversizedBody(const char *operation, std::uint32_t requestType, std::uint64_t bytes,
                                  bool lengthKnown) {
  const plat::HttpLimits &limits = plat::http_limits();
  // Example: GET_DATA with no length header is bounded by the smaller of the two limits; other
  // requests with a known length use UINT64_MAX and are never refused.
  std::uint64_t bound = requestType == GET_DATA ? limits.data_body_bytes : UINT64_MAX;
  if (!lengthKnown) bound = std::min(bound, limits.unknown_length_body_bytes);
  if (bytes <= bound) return 0;
  LogError("%s : The body is larger than the %llu bytes allowed \n", operation,
           static_cast<unsigned long long>(bound));
  // An oversized body is reported as a connection error.
  HttpGetLastError(plat::kHttpErrorConnectionError);
  return plat::kHttpErrorConnectionError;
}

std::uint32_t LoadGetDataBody(const char *operation, char **outData) {
  // Reads the calling thread's GET_DATA temporary file.
  if (LoadDatafromFile(outData) != TRUE) {
    LogError("%s: could n't read the data from .tmp file \n", operation);
    return kBodyNotLoaded;
  }
  LogDebug("Data in memory : %s\n", *outData);
  return 0;
}

}  // namespace qv::net

extern "C" {

char *GetLastFileName(const char *path) {
  LogDebug("GetLastFileName Function Called with %s...!\n", path != nullptr ? path : "");
  if (path == nullptr) return nullptr;
  // Example: "a/b\c" gives "c"; a path ending in a separator gives "". The copy is the caller's to
  // free.
  const char *last = path;
  for (const char *c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') last = c + 1;
  }
  return strdup(last);
}

uint32_t CreateFolder(const char16_t *path, int32_t flag) {
  (void)flag;
  try {
    const std::string text = qv::net::LogText(path);
    LogDebug("CreateFolder : CreateFolder function called with %s\n", text.c_str());
    std::uint32_t result = 0;
    if (path == nullptr) {
      LogError("CreateFolder : The directory to create is NULL . \n");
      result = plat::kErrorInvalidData;
    } else if (plat::is_root_folder(text)) {
      LogInfo("CreateFolder : The Drive letter Given.hence it cannot be created \n");
      result = plat::kErrorAlreadyExists;
    } else {
      char *last = GetLastFileName(text.c_str());
      free(last);
      // The folder is everything up to the last separator. A path without one
      // names a file in the working folder, which needs nothing made.
      const std::size_t start = qv::net::LastComponentStart(text);
      // Example: "C:\d\f.zip" gives "C:\d\"; "C:\f.zip" gives "C:\", which the next check treats
      // as a root.
      const std::string folder = text.substr(0, start);
      if (plat::is_root_folder(folder)) {
        LogInfo("CreateFolder : The Drive letter Given.hence it cannot be created \n");
        result = plat::kErrorAlreadyExists;
      } else if (!folder.empty()) {
        LogInfo("CreateFolder : The Directory to create is %s \n", folder.c_str());
        result = qv::net::MakeFolderTree(folder);
      }
    }
    LogDebug("CreateFolder function returns Error code %d \n", static_cast<int>(result));
    // Already-exists is non-zero too and is logged like any failure.
    if (result != 0) LogErrorMessage(result);
    return result;
  } catch (const std::bad_alloc &) {
    return plat::kErrorNotEnoughMemory;
  }
}

ZStatus LoadDatafromFile(char **outData) {
  try {
    const std::string path = qv::net::GetDataTemporaryPath();
    LogDebug("LoadDatafromFile: tmpDataFilePath, %s\n", path.c_str());
    if (outData == nullptr) return FALSE;
    plat::FileHandle file = plat::kNoFile;
    if (plat::open_for_reading(path, &file) != 0) return FALSE;
    // Read in growing steps: the file needs no seeking and may be any kind.
    std::size_t held = 0, room = 4096;
    char *text = static_cast<char *>(malloc(room + 1));
    bool failed = text == nullptr;
    while (!failed) {
      if (held == room) {
        // Capacity doubles (4096, 8192, ...) whenever the buffer is full.
        char *grown = static_cast<char *>(realloc(text, room * 2 + 1));
        if (grown == nullptr) {
          failed = true;
          break;
        }
        text = grown;
        room *= 2;
      }
      std::size_t got = 0;
      failed = plat::read_file(file, text + held, room - held, &got) != 0;
      // A read of zero bytes is end of file.
      if (failed || got == 0) break;
      held += got;
    }
    plat::close_file(file);
    if (failed) {
      free(text);
      return FALSE;
    }
    // The line ends are folded in place; the returned length places the terminator. The buffer
    // comes from malloc and the caller frees it.
    text[plat::fold_text_line_ends(text, held)] = '\0';
    *outData = text;
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

}  // extern "C"
