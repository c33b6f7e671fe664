// The registry store: our stand-in on POSIX for the machine's registry, kept
// in one text file in the registry-export format (see registry_document.h),
// behind the RegistryKey of registry.h. Here: the file's name and test hooks.
//
// The file is named by the environment variable QV_REGISTRY_FILE (default
// /var/lib/quorvane/registry.reg); tests may name another one. A missing file
// is an empty registry; the first write creates it and its folder.
//
// A name that is a symbolic link stands for the file the link leads to: that
// file is locked, read and replaced, and the link stays as it is.
//
// Every write re-reads the file under an exclusive flock() on "<file>.lock"
// beside it, applies the change and replaces the file atomically (temporary
// file "<file>.<pid>.XXXXXX" in the same folder, fsync, rename), so concurrent
// writers in several processes lose nothing. Readers take no lock: they see
// the old or the new file, never a half-written one. A save first removes the
// temporary files of earlier saves whose process died (gone, or older than a
// minute).
//
// The last parsed file (or the document this process last saved) is kept,
// with the file held open so that its inode number is not reused, and used
// again while the file's device, inode, size, modification and change times
// stay the same. A file read less than two seconds after it changed is not
// kept, since an edit in place within the timestamps' grain might not show.
//
// A file that is not well-formed, is not a regular file (a FIFO, a device, a
// folder) or is larger than 64 MiB is refused with kErrorBadDatabase (1009,
// ERROR_BADDB) by every operation and is never rewritten; the reason and the
// line are logged at error level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_document.h"

namespace plat {

// The predefined root keys, by their handle values.
enum RegistryRoot : std::uint32_t {
  kRootClassesRoot = 0x80000000u,
  kRootCurrentUser = 0x80000001u,
  kRootLocalMachine = 0x80000002u,
  kRootUsers = 0x80000003u,
  kRootCurrentConfig = 0x80000005u,
};

// The root key's name as files write it ("HKEY_LOCAL_MACHINE"), or null for a
// value that names no root key.
const char *registry_root_name(std::uint32_t root);

// The registry file in use: the one set for testing, else $QV_REGISTRY_FILE,
// else /var/lib/quorvane/registry.reg.
std::string registry_file_path();

// Names the registry file (null: back to the environment and the default).
// For tests.
void set_registry_file_for_testing(const char *path);

// The system calls through which the store writes its file. Tests replace
// them to fail a write half-way; every slot must be set.
struct RegistryFileIo {
  // write(2): bytes written, or -1 with errno set.
  long (*write)(int fd, const void *buffer, unsigned long size);
  // fsync(2) of the temporary file: 0, or -1 with errno set.
  int (*fsync)(int fd);
  // rename(2) of the temporary file over the registry file: 0 or -1 with errno.
  int (*rename)(const char *from, const char *to);
};

// Replaces the store's system calls (null restores the real ones). For tests.
void set_registry_io_for_testing(const RegistryFileIo *io);

// How many times this process has parsed a registry file. For tests.
std::uint64_t registry_file_parses();

}  // namespace plat
