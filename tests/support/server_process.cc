/*
 * Starts child processes with posix_spawn, with standard input from /dev/null and standard output
 * and error appended to one file. A child is either awaited to its end (run_program) or held by a
 * ServerProcess, which polls loopback ports until the child accepts connections and ends it in
 * stop(). free_loopback_port lets the kernel pick a port, and find_program locates the executable,
 * because posix_spawn takes argv[0] as a path and does not search PATH. pid_ is -1 whenever no
 * child is held, so a repeated stop() does nothing.
 */
#include "tests/support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace qvtest {
namespace {

// argv must not be empty. The pointers refer to the caller's strings, which outlive the call. The
// addopen on descriptor 1 must come before the dup2 to 2 so that both streams land in the same
// file. O_APPEND lets several runs share one log. posix_spawn returns its error number instead of
// setting errno, so only -1 is passed on.
pid_t spawn(const std::vector<std::string> &argv, const std::string &output_file) {
  std::vector<char *> arguments;
  for (const std::string &argument : argv) arguments.push_back(const_cast<char *>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Makes one connection attempt and closes the probe either way; true only when something listens
// on the port.
bool accepts_connections(std::uint16_t port) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
  close(probe);
  return connected;
}

}  // namespace

// The fixed system folders come after PATH, so a copy found through PATH wins, and a folder listed
// twice is harmless. The loop runs while start <= size so that the last field is read; after it,
// start becomes size + 1.
std::string find_program(const std::string &name) {
  std::string folders = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  folders += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    // end > start skips empty fields, such as the one between "::" in "/a::/b", which would
    // otherwise test "/name" at the root.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error(name + " is not installed (scripts/setup-deps.sh installs it)");
}

// The zeroed address has port 0, so bind lets the kernel choose a port, and getsockname reads it
// back. Once the socket is closed the port is free to anyone, so callers retry when their server
// cannot bind it, as TinyproxyFixture does.
std::uint16_t free_loopback_port() {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throw std::runtime_error("free_loopback_port: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    close(probe);
    throw std::runtime_error("free_loopback_port: bind failed");
  }
  close(probe);
  return ntohs(address.sin_port);
}

int run_program(const std::vector<std::string> &argv, const std::string &output_file) {
  pid_t pid = spawn(argv, output_file);
  if (pid < 0) return -1;
  int status = 0;
  // Waits again after EINTR. Any other failure, like a failed spawn or a child ended by a signal,
  // gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerProcess::ServerProcess(const std::vector<std::string> &argv, const std::string &output_file) {
  pid_ = spawn(argv, output_file);
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

ServerProcess::~ServerProcess() { stop(); }

// Liveness is tested before each probe. A child that has exited is reaped and pid_ becomes -1, so
// a later stop() does nothing. The deadline is checked after probing, so even a zero limit probes
// once, and an empty port list returns true while the child lives.
bool ServerProcess::wait_for_ports(const std::vector<std::uint16_t> &ports, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (pid_ < 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    bool all = true;
    for (std::uint16_t port : ports) all = all && accepts_connections(port);
    if (all) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Polls every 10 ms for up to 5 s after SIGTERM, then sends SIGKILL and waits without a timeout.
// The loop also ends when waitpid reports an error.
void ServerProcess::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace qvtest
