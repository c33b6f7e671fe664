// The program the process-runner tests start, in place of a shell. Its
// arguments say what to do:
//   exit <code>      end with the exit code
//   sleep <seconds>  sleep, then end with 0
//   touch <file>     make an empty file
//   folder <file>    write the working folder and a line end into the file
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char **argv) {
  if (argc < 3) return 100;
  const char *action = argv[1];
  const char *argument = argv[2];
  if (std::strcmp(action, "exit") == 0) return static_cast<int>(std::strtoul(argument, nullptr, 10));
  if (std::strcmp(action, "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(std::strtoul(argument, nullptr, 10)));
    return 0;
  }
  if (std::strcmp(action, "touch") == 0) {
    std::ofstream file(argument, std::ios::binary);
    return file ? 0 : 101;
  }
  if (std::strcmp(action, "folder") == 0) {
    std::ofstream file(argument, std::ios::binary);
    file << std::filesystem::current_path().string() << "\n";
    return file ? 0 : 101;
  }
  return 102;
}
