// The registry store's file in a temporary folder for one test, and helpers
// to look at the bytes the store wrote. For the tests of the file itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry_document.h"
#include "platform/registry_store.h"
#include "tests/agent/registry_test_support.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class ScratchRegistryFile {
 public:
  // The file lies in a folder that does not exist yet.
  ScratchRegistryFile() : path_(folder_ / "state/registry.reg") {
    plat::set_registry_file_for_testing(path_.c_str());
  }
  ~ScratchRegistryFile() {
    plat::set_registry_file_for_testing(nullptr);
    plat::set_registry_io_for_testing(nullptr);
  }
  ScratchRegistryFile(const ScratchRegistryFile &) = delete;
  ScratchRegistryFile &operator=(const ScratchRegistryFile &) = delete;

  const std::string &path() const { return path_; }
  bool exists() const { return std::filesystem::exists(path_); }
  std::string bytes() const { return read_file(path_); }
  void write(const std::string &bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    write_file(path_, bytes);
  }
  // Names in the registry file's folder other than the file and its lock:
  // temporary files a save left behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    const auto folder = std::filesystem::path(path_).parent_path();
    if (!std::filesystem::exists(folder)) return names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name != "registry.reg" && name != "registry.reg.lock") names.push_back(name);
    }
    return names;
  }
  // The file parsed; fails the test when it does not parse.
  plat::RegistryDocument document() const {
    plat::RegistryDocument document;
    plat::RegistryParseError error;
    EXPECT_TRUE(plat::parse_registry_file(bytes(), &document, &error))
        << "line " << error.line << ": " << error.reason;
    return document;
  }
  // The values of HKEY_LOCAL_MACHINE\<sub_key> as the file holds them.
  std::vector<plat::RegistryValue> values(const std::string &sub_key) const {
    std::vector<std::string> path;
    EXPECT_TRUE(plat::split_key_path("HKEY_LOCAL_MACHINE\\" + sub_key, &path));
    return plat::registry_key_values(document(), path);
  }

 private:
  TempDir folder_;
  std::string path_;
};

}  // namespace qvtest
