// Files and folders on POSIX descriptors.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/win32_error.h"

namespace plat {
namespace {

// A file that becomes a destination gets the usual permissions; a private one
// holds server data in a shared folder.
constexpr mode_t kSharedFileMode = 0666;
// The requested mode is further reduced by the process umask.
constexpr mode_t kPrivateFileMode = 0600;

// Maps the current errno to the Win32 number this interface returns.
std::uint32_t errno_error() { return win32_from_errno(errno); }

int descriptor(FileHandle file) { return static_cast<int>(file); }

}  // namespace

std::uint32_t create_new_file(const std::string &path, bool private_file, FileHandle *file) {
  // O_EXCL with O_CREAT fails on any existing entry, a dangling link included; O_CLOEXEC keeps the
  // descriptor from child processes.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      private_file ? kPrivateFileMode : kSharedFileMode);
  if (fd < 0) return errno_error();
  *file = fd;
  return 0;
}

std::uint32_t open_for_reading(const std::string &path, FileHandle *file) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno_error();
  *file = fd;
  return 0;
}

std::uint32_t write_file(FileHandle file, const void *bytes, std::size_t length) {
  const char *next = static_cast<const char *>(bytes);
  while (length > 0) {
    // write may take fewer bytes than asked or be interrupted, so the loop resumes after the bytes
    // taken and retries on EINTR.
    const ssize_t written = write(descriptor(file), next, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::uint32_t read_file(FileHandle file, void *bytes, std::size_t length, std::size_t *got) {
  for (;;) {
    // Only an interrupted read is retried; one successful read may return fewer bytes than length.
    const ssize_t count = read(descriptor(file), bytes, length);
    if (count >= 0) {
      *got = static_cast<std::size_t>(count);
      return 0;
    }
    if (errno != EINTR) return errno_error();
  }
}

std::uint32_t truncate_file(FileHandle file) {
  // ftruncate leaves the offset where it was, so the lseek back to 0 makes the next write start at
  // the beginning.
  if (ftruncate(descriptor(file), 0) != 0 || lseek(descriptor(file), 0, SEEK_SET) != 0) return errno_error();
  return 0;
}

std::uint32_t flush_and_close_file(FileHandle file) {
  // The fsync error is kept in preference to one from close, but close always runs.
  std::uint32_t code = fsync(descriptor(file)) == 0 ? 0 : errno_error();
  if (close(descriptor(file)) != 0 && code == 0) code = errno_error();
  return code;
}

void close_file(FileHandle file) { close(descriptor(file)); }

std::uint32_t replace_file(const std::string &from, const std::string &to) {
  // rename replaces an existing destination in one step when both paths are on the same file
  // system.
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno_error();
}

std::uint32_t remove_file(const std::string &path) { return unlink(path.c_str()) == 0 ? 0 : errno_error(); }

bool path_exists(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool is_folder(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_nonempty_file(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

long long exclusive_file_size(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  long long size = -1;
  struct stat info {};
  // The size is given only when a non-blocking exclusive flock succeeds at once; close releases
  // the lock again.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0) size = static_cast<long long>(info.st_size);
  close(fd);
  return size;
}

std::uint32_t make_folder(const std::string &path) {
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno_error();
}

int make_folder_errno(const std::string &path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int open_descriptor_for_reading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

bool is_abandoned_file(const std::string &path, const std::string &writer_thread, std::chrono::seconds age) {
  struct stat info {};
  // lstat does not follow a link, so a link is never taken for the file; only regular files owned
  // by the effective user qualify.
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return false;
  const auto unchanged = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(info.st_mtime);
  if (unchanged >= age) return true;
  // Thread ids show under /proc like process ids; without /proc nothing is known.
  struct stat proc {};
  // Without /proc the check proves nothing, and the file counts as still in use.
  if (stat("/proc/self", &proc) != 0) return false;
  // Only ENOENT counts as a gone thread; any other stat failure is not proof.
  return stat(("/proc/" + writer_thread).c_str(), &proc) != 0 && errno == ENOENT;
}

std::string temporary_folder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // Falls back to /tmp when the library cannot name a folder.
  return error ? std::string("/tmp") : folder.string();
}

}  // namespace plat
