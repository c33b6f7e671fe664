#include "platform/process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel.h"
#include "platform/win32_error.h"

extern char **environ;

namespace plat {
namespace {

std::atomic<std::uint32_t> g_minute_milliseconds{60000};
std::atomic<StartProcessFunction> g_start_for_testing{nullptr};
// The pid of a test's ended program: never signalled, never waited for.
constexpr pid_t kTestPid = 0x7fffffff;

// Reaps a program nobody waits for, so that it leaves no zombie behind.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error &) {
    // No thread to spare: the program stays a zombie until this process ends.
  }
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          argument.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

Process::~Process() { close(); }

Process::Process(Process &&other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), exit_code_(other.exit_code_) {
  other.pid_ = -1;
}

Process Process::ended_for_testing(std::uint32_t exit_code) {
  Process process;
  process.pid_ = kTestPid;
  process.reaped_ = true;
  process.exit_code_ = exit_code;
  return process;
}

void Process::record_status(int status) {
  reaped_ = true;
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
    close();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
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
  if (reaped_) return Wait::kEnded;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::uint32_t pause = 1;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      record_status(status);
      return Wait::kEnded;
    }
    if (done < 0 && errno != EINTR) {
      if (error != nullptr) *error = win32_from_errno(errno);
      return Wait::kFailed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Wait::kTimedOut;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    sleep_milliseconds(static_cast<std::uint32_t>(std::min<long long>(pause, left)));
    pause = std::min<std::uint32_t>(pause * 2, 20);
  }
}

bool Process::exit_code(std::uint32_t *code, std::uint32_t *error) const {
  if (pid_ <= 0 || !reaped_) {
    if (error != nullptr) *error = pid_ <= 0 ? kErrorInvalidHandle : kErrorNoMoreItems;
    return false;
  }
  *code = exit_code_;
  return true;
}

std::uint32_t Process::terminate() {
  if (pid_ <= 0) return kErrorInvalidHandle;
  if (reaped_) return kErrorAccessDenied;  // already ended, as on Windows
  if (kill(pid_, SIGKILL) != 0) return win32_from_errno(errno);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return win32_from_errno(errno);
  }
  record_status(status);
  return kErrorSuccess;
}

void Process::close() {
  if (pid_ > 0 && !reaped_) reap_in_background(pid_);
  pid_ = -1;
  reaped_ = false;
}

std::uint32_t start_process(const std::string &command_line, const char *working_folder,
                            Process *process) {
  if (process == nullptr) return kErrorInvalidParameter;
  if (StartProcessFunction start = g_start_for_testing.load(); start != nullptr) {
    return start(command_line, working_folder, process);
  }
  std::vector<std::string> arguments = split_command_line(command_line);
  if (arguments.empty() || arguments.front().empty()) return kErrorFileNotFound;
  std::vector<char *> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kErrorNotEnoughMemory;
  int failure = 0;
  if (working_folder != nullptr) failure = posix_spawn_file_actions_addchdir_np(&actions, working_folder);
  if (failure == 0) failure = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (failure == 0) failure = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) return win32_from_errno(failure);
  process->close();
  process->pid_ = pid;
  process->reaped_ = false;
  process->exit_code_ = 0;
  return kErrorSuccess;
}

std::uint32_t get_current_folder(std::string *folder) {
  std::string buffer(4096, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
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

std::uint32_t minute_milliseconds() { return g_minute_milliseconds.load(); }

void set_start_process_for_testing(StartProcessFunction start) { g_start_for_testing.store(start); }

void set_minute_milliseconds_for_testing(std::uint32_t milliseconds) {
  g_minute_milliseconds.store(milliseconds);
}

}  // namespace plat
