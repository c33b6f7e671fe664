// Files and folders as the library and the agent use them: new private files written in one
// pass, atomic replacement, exclusive opening and a few tests of a path.
// Paths are narrow texts in the system code page (UTF-8 on POSIX; on Windows
// they are widened and passed to the wide-character functions). Results are
// Win32 error numbers, 0 for success.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zorrel/runtime/status.h"

// Part of the data library's platform core, which the agent library calls
// too. A shared data library exports it, so that both use one copy (one last
// error per thread), though no installed header declares it.
namespace plat {
ZORREL_VISIBLE_BEGIN

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Creates `path`, which must not exist yet (a link there is not followed),
// for writing. A private file is readable by its owner only.
std::uint32_t create_new_file(const std::string &path, bool private_file, FileHandle *file);

// Opens an existing file for reading, following no link in its last part.
std::uint32_t open_for_reading(const std::string &path, FileHandle *file);

// Writes all `length` bytes, or returns the error that stopped it.
std::uint32_t write_file(FileHandle file, const void *bytes, std::size_t length);

// Reads up to `length` bytes; `*got` is 0 at the end of the file.
std::uint32_t read_file(FileHandle file, void *bytes, std::size_t length, std::size_t *got);

// Empties the file and moves to its start.
std::uint32_t truncate_file(FileHandle file);

// Writes the file's data through to the disk and closes it.
std::uint32_t flush_and_close_file(FileHandle file);

// Closes the file, ignoring errors (for paths that already failed).
void close_file(FileHandle file);

// Renames `from` to `to`, replacing `to` in one step.
std::uint32_t replace_file(const std::string &from, const std::string &to);

// Removes a file (a link itself, never its target). 2 when it is missing.
std::uint32_t remove_file(const std::string &path);

// True when `path` names an existing file or folder.
bool path_exists(const std::string &path);

// True when `path` names a folder.
bool is_folder(const std::string &path);

// True when `path` is a regular file holding at least one byte.
bool is_nonempty_file(const std::string &path);

// The size of the file when it can be opened for reading and writing while no
// other program holds it open; -1 otherwise (missing, read-only, in use).
long long exclusive_file_size(const std::string &path);

// Creates one folder (its parent must exist). 183 when something is there.
std::uint32_t make_folder(const std::string &path);

// The same, for callers that report the C library's errno values: 0, or
// the errno of the failure (EEXIST when something is there).
int make_folder_errno(const std::string &path);

// Opens an existing file for reading as a C runtime descriptor, for libraries
// that read from one; the descriptor is not inherited by child processes.
// -1 on failure, with errno set.
int open_descriptor_for_reading(const std::string &path);

// True when the regular file `path`, one of this user's, was left by a writer
// that is gone: unchanged for `age`, or (where the system shows its threads)
// no thread `writer_thread` runs any more.
bool is_abandoned_file(const std::string &path, const std::string &writer_thread, std::chrono::seconds age);

// The system's folder for temporary files, without a trailing separator.
std::string temporary_folder();

ZORREL_VISIBLE_END
}  // namespace plat
