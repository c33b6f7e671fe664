/*
 * Keeps a Win32-style last-error code for each thread and gives English message texts for a fixed
 * set of codes. set_last_error stores the code that last_error later returns on the same thread,
 * and set_last_error_from_errno feeds its mapped errno through this pair. Each thread starts at
 * kErrorSuccess. system_message looks a code up in kSystemTexts and returns a pointer into that
 * static table, or null for any code it does not list.
 */
#include "platform/win32_error.h"

namespace plat {
namespace {

// Pairs a code with a string literal. The literals have static storage, so the pointers
// system_message hands out stay valid for the whole run and must not be freed.
struct SystemText {
  std::uint32_t code;
  const char *text;
};

// The system's texts of the codes this program meets, one line each.
constexpr SystemText kSystemTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {17, "The system cannot move the file to a different disk drive."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1009, "The configuration registry database is corrupt."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1355, "The specified domain either does not exist or could not be contacted."},
    {1460, "This operation returned because the timeout period expired."},
    {1603, "Fatal error during installation."},
    {1605, "This action is only valid for products that are currently installed."},
    {1610, "The configuration data for this product is corrupt.  Contact your support personnel."},
    {1641, "The requested operation completed successfully.  The system will be restarted so the changes can take effect."},
    {3010, "The requested operation is successful.  Changes will not be effective until the system is rebooted."},
};

// thread_local gives each thread its own code, so a set_last_error on one thread never changes
// what last_error returns on another.
thread_local std::uint32_t t_last_error = kErrorSuccess;

}  // namespace

std::uint32_t last_error() { return t_last_error; }

void set_last_error(std::uint32_t code) { t_last_error = code; }

// A linear scan over the table in which the first matching row wins. Texts come back verbatim, so
// the text for code 193 still carries its %1 insert.
const char *system_message(std::uint32_t code) {
  for (const SystemText &entry : kSystemTexts) {
    if (entry.code == code) return entry.text;
  }
  // Any code not listed, 7 for one, yields null, and callers must be ready for that instead of
  // printing the pointer.
  return nullptr;
}

}  // namespace plat
