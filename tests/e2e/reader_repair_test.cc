// reader-repair run as a process against registry files of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "agent/agent_settings.h"
#include "tests/support/registry_file.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs reader-repair with the registry file; its exit code, -1 when it did not exit.
int run_reader_repair(const std::string &registry_path, const std::string &folder) {
  const std::string command = "cd '" + folder + "' && QV_REGISTRY_FILE='" + registry_path +
                              "' QV_KEY_CONTAINER_DIR='" + folder + "/keys' '" READER_REPAIR_PATH "' > '" +
                              folder + "/stdout.txt' 2>&1";
  const int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReaderRepairProcessTest, ExitsWithZeroWhenSettingsAreIncomplete) {
  qvtest::TempDir folder;
  const std::string registry_path = folder / "registry.reg";
  qvtest::RegistryFile registry;
  registry.set(QV_SERVER_KEY, "QVServerName", qvtest::sz("mgmt.example.test"));
  registry.write(registry_path);
  const std::string before = qvtest::read_file(registry_path);
  EXPECT_EQ(run_reader_repair(registry_path, folder.str()), 0);
  EXPECT_EQ(qvtest::read_file(registry_path), before);
}

TEST(ReaderRepairProcessTest, ExitsWithZeroWithoutARegistryFile) {
  qvtest::TempDir folder;
  EXPECT_EQ(run_reader_repair(folder / "missing.reg", folder.str()), 0);
}

}  // namespace
