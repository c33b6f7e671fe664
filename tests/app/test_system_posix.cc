// The process-runner tests on POSIX: the child beside the test program,
// p7zip's archiver linked into the install folder.
#include <filesystem>

#include "platform/paths.h"
#include "tests/app/test_system.h"

namespace qvtest {

std::string child_command(const std::string &arguments) {
  const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return "\"" + (folder / "app_test_child").string() + "\" " + arguments;
}

std::uint32_t exit_code_seen(std::uint32_t code) { return code & 0xFF; }

const std::string &archiver_program() {
  static const std::string path = "/usr/bin/7za";
  return path;
}

void install_archiver(const std::filesystem::path &install_folder) {
  const auto to = install_folder / plat::kArchiverInInstallFolder;
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::create_symlink(archiver_program(), to);
}

}  // namespace qvtest
