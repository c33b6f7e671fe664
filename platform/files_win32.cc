// Files and folders on the wide-character Win32 file functions. Narrow paths
// are in the system code page.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shlwapi.h>

#include <cerrno>

#include <string>

#include "platform/files.h"

namespace plat {
namespace {

// Measures first, then converts. A conversion failure gives an empty wide path, which the Win32
// call it is passed to then rejects.
std::wstring wide_path(const std::string &path) {
  if (path.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

HANDLE handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

std::uint32_t last_error() { return static_cast<std::uint32_t>(GetLastError()); }

// Reads the attributes, size and times without opening the file.
bool attributes(const std::string &path, WIN32_FILE_ATTRIBUTE_DATA *data) {
  return GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, data) != 0;
}

}  // namespace

std::uint32_t create_new_file(const std::string &path, bool private_file, FileHandle *file) {
  // A file of ours is not shared while it is written; "private" needs nothing
  // more here: the temporary folder is the user's own.
  (void)private_file;
  // Share mode 0 keeps every other open out while this handle lives; CREATE_NEW fails when the
  // path already exists.
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  *file = reinterpret_cast<FileHandle>(h);
  return 0;
}

std::uint32_t open_for_reading(const std::string &path, FileHandle *file) {
  // Sharing read and write lets other programs keep reading and writing the file while this handle
  // is open.
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  *file = reinterpret_cast<FileHandle>(h);
  return 0;
}

std::uint32_t write_file(FileHandle file, const void *bytes, std::size_t length) {
  const char *next = static_cast<const char *>(bytes);
  while (length > 0) {
    // Each WriteFile takes at most 1 GiB, since the count is a DWORD; the loop continues after
    // whatever count it reports written.
    const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(handle(file), next, chunk, &written, nullptr)) return last_error();
    next += written;
    length -= written;
  }
  return 0;
}

std::uint32_t read_file(FileHandle file, void *bytes, std::size_t length, std::size_t *got) {
  // A single ReadFile, capped the same way, so *got may be less than length.
  const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
  DWORD count = 0;
  if (!ReadFile(handle(file), bytes, chunk, &count, nullptr)) return last_error();
  *got = count;
  return 0;
}

std::uint32_t truncate_file(FileHandle file) {
  LARGE_INTEGER start{};
  // SetEndOfFile cuts the file at the current pointer, so the pointer must first move to the
  // start.
  if (!SetFilePointerEx(handle(file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle(file))) return last_error();
  return 0;
}

std::uint32_t flush_and_close_file(FileHandle file) {
  // As on POSIX, the flush error is kept in preference to the close error, and the handle is
  // closed either way.
  std::uint32_t code = FlushFileBuffers(handle(file)) ? 0 : last_error();
  if (!CloseHandle(handle(file)) && code == 0) code = last_error();
  return code;
}

void close_file(FileHandle file) { CloseHandle(handle(file)); }

std::uint32_t replace_file(const std::string &from, const std::string &to) {
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
  return MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : last_error();
}

std::uint32_t remove_file(const std::string &path) {
  return DeleteFileW(wide_path(path).c_str()) ? 0 : last_error();
}

// PathFileExistsA takes the narrow path as it is, read in the ANSI code page, instead of going
// through wide_path.
bool path_exists(const std::string &path) { return PathFileExistsA(path.c_str()) != FALSE; }

bool is_folder(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributes(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_nonempty_file(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return attributes(path, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

long long exclusive_file_size(const std::string &path) {
  // No sharing: the open fails while any other program holds the file.
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  const long long result = GetFileSizeEx(h, &size) ? static_cast<long long>(size.QuadPart) : -1;
  CloseHandle(h);
  return result;
}

std::uint32_t make_folder(const std::string &path) {
  return CreateDirectoryW(wide_path(path).c_str(), nullptr) ? 0 : last_error();
}

// _wmkdir sets errno on failure, which is returned as it is.
int make_folder_errno(const std::string &path) { return _wmkdir(wide_path(path).c_str()) == 0 ? 0 : errno; }

int open_descriptor_for_reading(const std::string &path) {
  // _O_BINARY turns off the C runtime's newline translation, and _O_NOINHERIT keeps the descriptor
  // from child processes.
  return _wopen(wide_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

bool is_abandoned_file(const std::string &path, const std::string &writer_thread, std::chrono::seconds age) {
  // Thread ids are reused quickly on Windows and a thread of another process
  // cannot be told from ours: only the age counts.
  (void)writer_thread;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Folders and reparse points (links among them) never count as abandoned files.
  if (!attributes(path, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // A FILETIME holds a 64-bit count of 100-nanosecond ticks split into two halves.
  const auto ticks = [](const FILETIME &time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const unsigned long long written = ticks(data.ftLastWriteTime), current = ticks(now);
  constexpr unsigned long long kTicksPerSecond = 10'000'000ull;
  // The current > written test keeps a write time in the future from wrapping the unsigned
  // difference. Example: 450,000,000 ticks is 45 seconds, abandoned for any age up to 45.
  return current > written && (current - written) / kTicksPerSecond >= static_cast<unsigned long long>(age.count());
}

std::string temporary_folder() {
  char folder[MAX_PATH + 1] = {};
  // GetTempPathA returns the length without the terminator, or the size it would need when the
  // buffer is too small; either failure takes the fixed folder.
  DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) return std::string("C:\\Windows\\Temp");
  while (length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/')) --length;
  return std::string(folder, length);
}

}  // namespace plat
