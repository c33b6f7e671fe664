// Win32 error numbering: the Win32 codes the system reacts to, errno mapped
// to them, the calling thread's "last error", and the system's texts of the
// codes. On Windows these are the system's own (GetLastError, FormatMessage);
// on POSIX a per-thread stand-in and the texts of the codes this program meets.
#pragma once

#include <cstdint>

#include "zorrel/runtime/status.h"

// Part of the data library's platform core, which the agent library calls
// too. A shared data library exports it, so that both use one copy (one last
// error per thread), though no installed header declares it.
namespace plat {
ZORREL_VISIBLE_BEGIN

// Win32 codes the system meets.
enum Win32Error : std::uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidData = 13,
  kErrorOutOfMemory = 14,
  kErrorNotReady = 21,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorBufferOverflow = 111,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorBadPathname = 161,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorMoreData = 234,
  kErrorWaitTimeout = 258,
  kErrorNoMoreItems = 259,  // also STILL_ACTIVE, the exit code of a running process
  kErrorDirectory = 267,
  kErrorBadDatabase = 1009,
  kErrorNoUnicodeTranslation = 1113,
  kErrorNoSuchDomain = 1355,
  kErrorBadConfiguration = 1610,
  kErrorInstallFailure = 1603,
  kErrorUnknownProduct = 1605,
  kErrorSuccessRebootInitiated = 1641,
  kErrorSuccessRebootRequired = 3010,
  kErrorTimeout = 1460,
};

// The Win32 code for a C library error number.
std::uint32_t win32_from_errno(int error_number);

// The calling thread's last error (GetLastError/SetLastError).
std::uint32_t last_error();
void set_last_error(std::uint32_t code);
// Sets the last error from errno and returns it.
std::uint32_t set_last_error_from_errno();

// The system's text for `code` on one line, in the system code page, without
// a trailing line break; null when the system has none (callers then use
// texts of their own). The text stays valid for the life of the process.
// The last error is left as it was.
const char *system_message(std::uint32_t code);

ZORREL_VISIBLE_END
}  // namespace plat
