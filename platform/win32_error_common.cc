// The C library's error numbers in Win32 terms, the same on every system:
// file operations of the C library report errno on Windows too.
#include <cerrno>

#include "platform/win32_error.h"

namespace plat {
namespace {

// One row of the lookup: a C library error number and the Win32 code reported for it.
struct ErrnoMapping {
  int error_number;
  std::uint32_t code;
};

// Searched front to back, so where a C library gives two listed names the same number, the earlier
// row decides. The row for 0 makes a call made while errno is clear store success.
constexpr ErrnoMapping kErrnoMappings[] = {
    {0, kErrorSuccess},
    {EPERM, kErrorAccessDenied},
    {ENOENT, kErrorFileNotFound},
    {ESRCH, kErrorInvalidHandle},
    {EINTR, kErrorInvalidFunction},
    {EIO, kErrorWriteFault},
    {ENXIO, kErrorFileNotFound},
    {E2BIG, kErrorInvalidParameter},
    {ENOEXEC, 193 /* ERROR_BAD_EXE_FORMAT */},
    {EBADF, kErrorInvalidHandle},
    {ECHILD, kErrorInvalidHandle},
    {EAGAIN, kErrorBusy},
    {ENOMEM, kErrorNotEnoughMemory},
    {EACCES, kErrorAccessDenied},
    {EFAULT, kErrorInvalidParameter},
    {EBUSY, kErrorBusy},
    {EEXIST, kErrorAlreadyExists},
    {EXDEV, 17 /* ERROR_NOT_SAME_DEVICE */},
    {ENODEV, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EISDIR, kErrorAccessDenied},
    {EINVAL, kErrorInvalidParameter},
    {ENFILE, kErrorTooManyOpenFiles},
    {EMFILE, kErrorTooManyOpenFiles},
    {ETXTBSY, kErrorSharingViolation},
    {EFBIG, kErrorDiskFull},
    {ENOSPC, kErrorDiskFull},
    {ESPIPE, kErrorInvalidFunction},
    {EROFS, kErrorAccessDenied},
    {EMLINK, kErrorInvalidParameter},
    {EPIPE, kErrorBrokenPipe},
    {ERANGE, kErrorInsufficientBuffer},
    {EDEADLK, kErrorLockViolation},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {ENOLCK, kErrorLockViolation},
    {ENOSYS, kErrorInvalidFunction},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ELOOP, kErrorInvalidName},
    {EILSEQ, kErrorNoUnicodeTranslation},
    {ETIMEDOUT, kErrorTimeout},
    {EOPNOTSUPP, kErrorNotSupported},
#ifdef EDQUOT  // not in every C library
    {EDQUOT, kErrorDiskFull},
#endif
};

}  // namespace

// Linear scan of the table, in which the first row whose number matches supplies the code.
std::uint32_t win32_from_errno(int error_number) {
  for (const ErrnoMapping &mapping : kErrnoMappings) {
    if (mapping.error_number == error_number) return mapping.code;
  }
  // Numbers with no row, EDOM for one, all collapse to the invalid-function code.
  return kErrorInvalidFunction;
}

// errno is read first, before set_last_error runs. The same code is both stored as the thread's
// last error and returned.
std::uint32_t set_last_error_from_errno() {
  const std::uint32_t code = win32_from_errno(errno);
  set_last_error(code);
  return code;
}

}  // namespace plat
