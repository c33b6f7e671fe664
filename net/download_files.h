// The files of the downloads: the temporary file each download writes, its
// delivery over the destination, and the GET_DATA temporary file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_session_steps.h"
#include "platform/files.h"

namespace qv::net {

// The GET_DATA temporary file of the calling thread: "<temp>/qv<thread id>.tmp"
// in gv_tempDirectory, or in the platform's temporary folder when that is unset.
std::string GetDataTemporaryPath();

// The temporary file of one download. A GET_DATA body goes to the thread's
// GET_DATA file; every other body to "<destination><thread id>.tmp" beside
// the destination, so that the finished file can replace the destination by
// a rename. The file is deleted with the object unless it was delivered.
class DownloadFile {
 public:
  DownloadFile() = default;
  ~DownloadFile();
  DownloadFile(const DownloadFile &) = delete;
  DownloadFile &operator=(const DownloadFile &) = delete;

  // Creates the file for the request type. A stale file of ours under that
  // name is removed first, and the new one is created exclusively without
  // following a link, so a planted link or file is never written through.
  // 0 or the Win32 code.
  std::uint32_t Create(std::uint32_t requestType, const char16_t *destination);

  // Writes the bytes after those written so far. 0 or the Win32 code.
  std::uint32_t Append(const void *bytes, std::size_t length);

  // Empties the file for a body that starts again from its first byte.
  std::uint32_t Restart();

  // Flushes the file to the disk and closes it (no effect when closed).
  std::uint32_t FlushAndClose();

  // Moves the closed file over `destination` in one step: the destination is
  // either its old self or the whole new file. 0 or the Win32 code.
  std::uint32_t ReplaceDestination(const char16_t *destination);

  // Closes and deletes the file (no effect once delivered or deleted).
  void Remove();

  const std::string &path() const { return path_; }

 private:
  plat::FileHandle file_ = plat::kNoFile;
  std::string path_;
  bool exists_ = false;
};

// How a download names itself in the log lines of the shared steps.
struct DownloadNames {
  const char *operation;         // "InternetGetRequestEx"
  const char *createFileLead;    // the start of its "Error occured while creating the file" line
};

// Makes the destination's folder (DOWNLOAD_FILE; a failure is only logged)
// and creates the temporary file. 0 or the logged code.
std::uint32_t CreateDownloadFile(const DownloadNames &names, std::uint32_t requestType,
                                 const char16_t *destination, DownloadFile *file);

// The deadline of a whole download: a GET_DATA request must be over within
// its bound; other downloads have none.
TransferDeadline DownloadDeadline(std::uint32_t requestType);

// Whether a body of `bytes` may be taken: a GET_DATA body is held in memory
// whole and has a bound, and so has a body whose length the server did not
// give (`lengthKnown` false), so that an endless one cannot fill the disk.
// 0, or 12030 (logged with the operation's name) beyond the bound.
std::uint32_t RefuseOversizedBody(const char *operation, std::uint32_t requestType, std::uint64_t bytes,
                                  bool lengthKnown);

// The result of a GET_DATA download whose body could not be loaded.
inline constexpr std::uint32_t kBodyNotLoaded = 6;

// Loads the finished GET_DATA file into *outData. 0, or kBodyNotLoaded
// (logged) when it could not be read.
std::uint32_t LoadGetDataBody(const char *operation, char **outData);

}  // namespace qv::net
