/*
 * Runs programs on POSIX with posix_spawnp and tracks them by pid. start_system_process fills a
 * Process with the new pid; wait polls waitpid until the program ends or time runs out, and
 * record_status turns the reaped status into a Windows-like exit code that exit_code then hands
 * out. terminate kills and reaps at once; close, the destructor and move assignment hand an
 * unreaped program to a detached thread so that it leaves no zombie. A pid of -1 means no program.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/kernel.h"
#include "platform/win32_error.h"

// Handed to posix_spawnp, so the program gets this process's environment.
extern char **environ;

namespace plat {
namespace {

// The pid of a test's ended program: never signalled, never waited for.
constexpr pid_t kTestPid = 0x7fffffff;

// Reaps a program nobody waits for, so that it leaves no zombie behind.
void reap_in_background(pid_t pid) {
  try {
    // Creating a thread may throw std::system_error, which the catch below absorbs.
    std::thread([pid] {
      int status = 0;
      // Retries only after a signal interrupts the wait.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error &) {
    // No thread to spare: the program stays a zombie until this process ends.
  }
}

}  // namespace

Process::~Process() { close(); }

bool Process::running() const { return pid_ > 0 && !ended_; }

// The source is left with pid -1, so its destructor neither reaps nor touches the moved program.
Process::Process(Process &&other) noexcept
    : pid_(other.pid_), ended_(other.ended_), exit_code_(other.exit_code_) {
  other.pid_ = -1;
}

// kTestPid is positive, so wait and exit_code accept it; with ended_ set, wait returns before
// calling waitpid and close never reaps it.
Process Process::ended_for_testing(std::uint32_t exit_code) {
  Process process;
  process.pid_ = kTestPid;
  process.ended_ = true;
  process.exit_code_ = exit_code;
  return process;
}

// Exit 3 gives 3; a program ended by SIGKILL (signal 9) gives 128 + 9 = 137; any other status
// gives 0.
void Process::record_status(int status) {
  ended_ = true;
  if (WIFEXITED(status)) {
    exit_code_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    exit_code_ = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  } else {
    exit_code_ = 0;
  }
}

Process &Process::operator=(Process &&other) noexcept {
  if (this != &other) {
    // Lets go of the program held so far; it is reaped in the background if it has not ended.
    close();
    pid_ = other.pid_;
    ended_ = other.ended_;
    exit_code_ = other.exit_code_;
    other.pid_ = -1;
  }
  return *this;
}

Process::Wait Process::wait(std::uint32_t milliseconds, std::uint32_t *error) {
  if (pid_ <= 0) {
    if (error != nullptr) *error = kErrorInvalidHandle;
    return Wait::kFailed;
  }
  // An ended program has been reaped already, so waitpid is not asked again.
  if (ended_) return Wait::kEnded;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Pauses grow 1, 2, 4, 8, 16, then stay at 20 ms. With milliseconds 0, waitpid is asked once and
  // the call then returns kTimedOut.
  std::uint32_t pause = 1;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      record_status(status);
      return Wait::kEnded;
    }
    // An interrupted waitpid is simply polled again.
    if (done < 0 && errno != EINTR) {
      if (error != nullptr) *error = win32_from_errno(errno);
      return Wait::kFailed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Wait::kTimedOut;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The pause is cut to the time left, so the wait does not overrun its deadline.
    sleep_milliseconds(static_cast<std::uint32_t>(std::min<long long>(pause, left)));
    pause = std::min<std::uint32_t>(pause * 2, 20);
  }
}

bool Process::exit_code(std::uint32_t *code, std::uint32_t *error) const {
  if (pid_ <= 0 || !ended_) {
    // ended_ is set only by wait or terminate, so a program that has ended but not yet been waited
    // for is still refused.
    if (error != nullptr) *error = pid_ <= 0 ? kErrorInvalidHandle : kErrorNoMoreItems;
    return false;
  }
  *code = exit_code_;
  return true;
}

std::uint32_t Process::terminate() {
  if (pid_ <= 0) return kErrorInvalidHandle;
  // An ended program is refused with the code Windows gives for it.
  if (ended_) return kErrorAccessDenied;  // already ended, as on Windows
  if (kill(pid_, SIGKILL) != 0) return win32_from_errno(errno);
  int status = 0;
  // Blocks until the killed program is reaped, so record_status usually sees SIGKILL and stores
  // 137.
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return win32_from_errno(errno);
  }
  record_status(status);
  return kErrorSuccess;
}

void Process::close() {
  // Only a live program is reaped in the background; an ended one, or a test's, is already done
  // with.
  if (pid_ > 0 && !ended_) reap_in_background(pid_);
  pid_ = -1;
  ended_ = false;
}

std::uint32_t start_system_process(const std::string &command_line, const char *working_folder,
                                   Process *process, bool /*show_window: no windows here*/) {
  if (process == nullptr) return kErrorInvalidParameter;
  std::vector<std::string> arguments = split_command_line(command_line);
  // An empty line or an empty program name cannot be started.
  if (arguments.empty() || arguments.front().empty()) return kErrorFileNotFound;
  std::vector<char *> argv;
  argv.reserve(arguments.size() + 1);
  // argv points into arguments, which must stay alive and unchanged until posix_spawnp returns.
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kErrorNotEnoughMemory;
  int failure = 0;
  if (working_folder != nullptr) failure = posix_spawn_file_actions_addchdir_np(&actions, working_folder);
  // A program started without a console window: its standard handles are not
  // the starter's, so nothing it prints reaches our console.
  if (failure == 0) failure = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (failure == 0) failure = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Standard error shares standard output's /dev/null.
  if (failure == 0) failure = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Closes every descriptor from 3 up in the child, so it inherits no handle beyond the three
  // standard ones.
  if (failure == 0) failure = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // posix_spawnp looks the name up on PATH when it has no '/', and returns an errno value rather
  // than setting errno.
  if (failure == 0) failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) return win32_from_errno(failure);
  // The previous program is let go only after a successful start, so a failed start leaves the
  // Process as it was.
  process->close();
  process->pid_ = pid;
  process->ended_ = false;
  process->exit_code_ = 0;
  return kErrorSuccess;
}

std::uint32_t get_current_folder(std::string *folder) {
  // Begins at 4096 bytes and doubles on ERANGE until the path fits.
  std::string buffer(4096, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Trims the string to the path, which ends at getcwd's terminator.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      *folder = std::move(buffer);
      return kErrorSuccess;
    }
    if (errno != ERANGE) return win32_from_errno(errno);
    buffer.resize(buffer.size() * 2);
  }
}

std::uint32_t set_current_folder(const char *folder) {
  if (folder == nullptr) return kErrorInvalidParameter;
  return chdir(folder) == 0 ? kErrorSuccess : win32_from_errno(errno);
}

}  // namespace plat
