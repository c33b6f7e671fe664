/*
 * Runs programs on Windows through process handles. start_system_process converts the command line
 * and folder from the system code page to UTF-16, calls CreateProcessW and keeps only the process
 * handle in the Process. wait, exit_code and terminate all query that handle, and close releases
 * it without ending the program. A Process made by ended_for_testing has no handle, only a flag
 * and a stored exit code, which every method checks first.
 */
#include "platform/process.h"

#include <windows.h>

#include <utility>

#include "platform/code_page.h"
#include "platform/win32_error.h"

namespace plat {

Process::~Process() { close(); }

bool Process::running() const { return handle_ != nullptr && !ended_; }

// std::exchange leaves the source without a handle, so its destructor does not close the moved
// program's handle.
Process::Process(Process &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      for_testing_(std::exchange(other.for_testing_, false)),
      ended_(other.ended_),
      exit_code_(other.exit_code_) {}

Process &Process::operator=(Process &&other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    for_testing_ = std::exchange(other.for_testing_, false);
    ended_ = other.ended_;
    exit_code_ = other.exit_code_;
  }
  return *this;
}

// No handle is held; for_testing_ alone marks the process, and every method checks it first.
Process Process::ended_for_testing(std::uint32_t exit_code) {
  Process process;
  process.for_testing_ = true;
  process.ended_ = true;
  process.exit_code_ = exit_code;
  return process;
}

Process::Wait Process::wait(std::uint32_t milliseconds, std::uint32_t *error) {
  // A test's process counts as ended without touching any handle.
  if (for_testing_) return Wait::kEnded;
  if (handle_ == nullptr) {
    if (error != nullptr) *error = kErrorInvalidHandle;
    return Wait::kFailed;
  }
  switch (WaitForSingleObject(handle_, milliseconds)) {
    case WAIT_OBJECT_0:
      // ended_ matters only to running and terminate; the exit code is read from the handle.
      ended_ = true;
      return Wait::kEnded;
    case WAIT_TIMEOUT:
      return Wait::kTimedOut;
    default:
      // WAIT_FAILED lands here with the system's code.
      if (error != nullptr) *error = GetLastError();
      return Wait::kFailed;
  }
}

bool Process::exit_code(std::uint32_t *code, std::uint32_t *error) const {
  // Only a test's process uses exit_code_; a real program's code is read from its handle on every
  // call.
  if (for_testing_) {
    *code = exit_code_;
    return true;
  }
  if (handle_ == nullptr) {
    if (error != nullptr) *error = kErrorInvalidHandle;
    return false;
  }
  DWORD value = 0;
  if (!GetExitCodeProcess(handle_, &value)) {
    if (error != nullptr) *error = GetLastError();
    return false;
  }
  // STILL_ACTIVE is also a code a program may end with: only a program that
  // has not ended yet is refused.
  if (value == STILL_ACTIVE && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
    // Gives the "still running" code, as the POSIX side does.
    if (error != nullptr) *error = kErrorNoMoreItems;
    return false;
  }
  *code = value;
  return true;
}

std::uint32_t Process::terminate() {
  // A test's process counts as ended, so it is refused like one.
  if (for_testing_) return kErrorAccessDenied;
  if (handle_ == nullptr) return kErrorInvalidHandle;
  // Windows refuses to kill a program that has ended; not every
  // implementation of the interface does, so the refusal is made here.
  if (ended_ || WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0) return kErrorAccessDenied;
  // Exit code 0, as the header promises for a killed program.
  if (!TerminateProcess(handle_, 0)) return GetLastError();
  // The program ends asynchronously: wait until it has, as the caller expects.
  if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) return GetLastError();
  ended_ = true;
  return kErrorSuccess;
}

void Process::close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  for_testing_ = false;
  // Resetting ended_ makes running false for the emptied object.
  ended_ = false;
}

std::uint32_t start_system_process(const std::string &command_line, const char *working_folder,
                                   Process *process, bool show_window) {
  if (process == nullptr) return kErrorInvalidParameter;
  std::u16string wide_line;
  std::u16string wide_folder;
  // Both texts are converted before anything starts, and the first conversion failure is returned.
  std::uint32_t code = system_to_utf16(command_line, &wide_line);
  if (code == kErrorSuccess && working_folder != nullptr) code = system_to_utf16(working_folder, &wide_folder);
  if (code != kErrorSuccess) return code;
  STARTUPINFOW startup{};
  // cb must hold the structure's size for CreateProcessW to accept it.
  startup.cb = sizeof startup;
  if (show_window) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
  }
  // Receives the thread and process handles of the started program.
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line: it gets our own
  // terminated copy, never the caller's text.
  if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t *>(wide_line.data()), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE, nullptr,
                      working_folder != nullptr ? reinterpret_cast<const wchar_t *>(wide_folder.c_str()) : nullptr,
                      &startup, &started)) {
    return GetLastError();
  }
  // Only the process handle is needed; the thread handle is closed so it is not held.
  CloseHandle(started.hThread);
  // The previous handle is let go only after a successful start, so a failed start leaves the
  // Process as it was.
  process->close();
  process->handle_ = started.hProcess;
  process->ended_ = false;
  process->exit_code_ = 0;
  return kErrorSuccess;
}

std::uint32_t get_current_folder(std::string *folder) {
  // Starts at MAX_PATH characters; a longer path makes the call report the size it needs.
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return GetLastError();
    // A buffer too small gives the size needed, terminator included.
    if (length < buffer.size()) {
      buffer.resize(length);
      *folder = std::move(buffer);
      return kErrorSuccess;
    }
    // E.g. a 300-character path first returns 301; the retry with 301 bytes returns 300, less than
    // the size, and the buffer is trimmed to 300.
    buffer.resize(length);
  }
}

std::uint32_t set_current_folder(const char *folder) {
  if (folder == nullptr) return kErrorInvalidParameter;
  // The cast gives both branches of the conditional the same type.
  return SetCurrentDirectoryA(folder) ? static_cast<std::uint32_t>(kErrorSuccess) : GetLastError();
}

}  // namespace plat
