// The process-runner tests on Windows: the child beside the test program,
// the 7za.exe of the build (named by QV_TEST_7ZA) copied into the install
// folder.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/paths.h"
#include "tests/app/test_system.h"

namespace qvtest {
namespace {

// Made absolute at start-up, before any test changes the current folder:
// under Wine the build's paths are Unix paths, found on the current drive.
const std::string kArchiver = [] {
  const char *path = std::getenv("QV_TEST_7ZA");
  return path != nullptr && *path != '\0' ? std::filesystem::absolute(path).string() : std::string();
}();

}  // namespace

std::string child_command(const std::string &arguments) {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const auto folder = std::filesystem::path(path).parent_path();
  return "\"" + (folder / "app_test_child.exe").string() + "\" " + arguments;
}

std::uint32_t exit_code_seen(std::uint32_t code) { return code; }

const std::string &archiver_program() {
  if (kArchiver.empty()) throw std::runtime_error("QV_TEST_7ZA names no archiver");
  return kArchiver;
}

void install_archiver(const std::filesystem::path &install_folder) {
  const auto to = install_folder / plat::kArchiverInInstallFolder;
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(archiver_program(), to);
}

}  // namespace qvtest
