// Child processes of the test fixtures: the real servers (nginx, tinyproxy)
// and the tools that prepare them (openssl), started on loopback ports and
// stopped with their fixture.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// The path of an installed program (PATH, then the system's sbin folders).
// Throws std::runtime_error naming the program when it is not installed.
std::string find_program(const std::string &name);

// A TCP port on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_loopback_port();

// Runs a program to its end with its output going to `output_file`; its exit
// status, or -1 when it could not be started.
int run_program(const std::vector<std::string> &argv, const std::string &output_file);

// A program running in the background until stop() or destruction.
class ServerProcess {
 public:
  // Starts argv[0] with its output going to `output_file`; throws on failure.
  ServerProcess(const std::vector<std::string> &argv, const std::string &output_file);
  ~ServerProcess();
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  // Waits until every port accepts connections; false when the process ends
  // first or the time runs out.
  bool wait_for_ports(const std::vector<std::uint16_t> &ports, std::chrono::milliseconds limit);

  // Ends the process (SIGTERM, SIGKILL after 5 s) and reaps it.
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace qvtest
