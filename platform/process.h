// Processes: start (CreateProcess), wait with a time limit
// (WaitForSingleObject), exit code (GetExitCodeProcess), kill
// (TerminateProcess), and the current folder. On POSIX posix_spawn, waitpid,
// kill, getcwd and chdir stand in for them. Results are Win32 codes (0 success).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Splits a command line by the Windows rules: blanks separate arguments
// outside double quotes; 2n backslashes before a quote give n backslashes and
// the quote toggles quoting; 2n+1 give n backslashes and a literal quote; ""
// inside quotes gives a literal quote; other backslashes are literal.
std::vector<std::string> split_command_line(std::string_view command_line);

// A started program. Closing (or destroying) it without waiting leaves the
// program running; it is reaped in the background when it ends.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process &&other) noexcept;
  Process &operator=(Process &&other) noexcept;
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // True from a successful start until a wait has seen the program end.
  bool running() const;

  // What a wait ended with.
  enum class Wait { kEnded, kTimedOut, kFailed };
  // Waits at most `milliseconds` for the program to end.
  Wait wait(std::uint32_t milliseconds, std::uint32_t *error);
  // The exit code of an ended program: all 32 bits on Windows; on POSIX 0 to
  // 255, or 128 + signal number when a signal ended it. False with *error set
  // (259 while it runs) when it has not ended.
  bool exit_code(std::uint32_t *code, std::uint32_t *error) const;
  // Kills the program (its exit code then is 0 on Windows, 137 on POSIX) and
  // waits until it has ended. 0 or a Win32 code; 5 when it had already ended.
  std::uint32_t terminate();
  // Lets go of the program without waiting.
  void close();

  // A program that has already ended with `exit_code`: what a test's
  // replacement of start_process hands out (POSIX programs cannot end with
  // the installers' codes above 255).
  static Process ended_for_testing(std::uint32_t exit_code);

 private:
  friend std::uint32_t start_system_process(const std::string &, const char *, Process *, bool);

#ifdef _WIN32
  void *handle_ = nullptr;  // the process's HANDLE; null when there is none
  bool for_testing_ = false;
#else
  void record_status(int status);
  int pid_ = -1;
#endif
  bool ended_ = false;
  std::uint32_t exit_code_ = 0;
};

// Starts the program named by the command line's first argument, in
// `working_folder` when given (else the current folder), as a program without
// a console window that inherits no handle. On Windows the command line (in
// the system code page) goes to CreateProcessW whole; on POSIX it is split as
// split_command_line does, the program is looked up on PATH when it holds no
// '/', and standard input, output and error are /dev/null. 0, or the Win32
// code of the failure. A test's replacement runs instead when one is set.
// With `show_window` Windows is asked to show the program's window normally
// (POSIX programs have none).
std::uint32_t start_process(const std::string &command_line, const char *working_folder,
                            Process *process, bool show_window = false);

// start_process without the test's replacement: the system's start.
std::uint32_t start_system_process(const std::string &command_line, const char *working_folder,
                                   Process *process, bool show_window = false);

// Replaces start_process (null restores it). For tests.
using StartProcessFunction = std::uint32_t (*)(const std::string &command_line,
                                               const char *working_folder, Process *process);
void set_start_process_for_testing(StartProcessFunction start);

// The current folder (GetCurrentDirectoryA / SetCurrentDirectoryA; texts in
// the system code page), or the Win32 code of the failure.
std::uint32_t get_current_folder(std::string *folder);
std::uint32_t set_current_folder(const char *folder);

// Milliseconds in a "minute" of the process runner's time limits (60000);
// tests shorten it.
std::uint32_t minute_milliseconds();
void set_minute_milliseconds_for_testing(std::uint32_t milliseconds);

}  // namespace plat
