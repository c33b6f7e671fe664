// The download's file helpers: the destination's folder, the last component
// of a path, and loading the GET_DATA temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvagent/net/downloads.h"
#include "platform/kernel.h"
#include "tests/net/net_test_support.h"

namespace {

TEST(CreateFolderTest, MakesTheFolderThatHoldsTheFile) {
  qvtest::LogCapture log;
  qvtest::TempDir folder;
  qvtest::ScopedWorkingDir inside(folder.path());  // relative paths land in the test's folder
  qvtest::write_file(folder / "plain-file", "x");
  struct Case {
    std::string path;
    uint32_t result;
    std::string made;  // a folder that must exist afterwards, or ""
  };
  const Case cases[] = {
      {folder / "one/two/three/setup.exe", 0, folder / "one/two/three"},
      {folder / "one/two/three/other.exe", 0, folder / "one/two/three"},
      {folder / "data/data", 0, folder / "data"},
      // Only "/" is a root here: a short folder part is a folder like any other.
      {"/setup.exe", 183, ""},
      {"/", 183, ""},
      {"ab/f.bin", 0, folder / "ab"},
      {"C:\\setup.exe", 0, folder / "C:\\"},
      {"a.b", 0, ""},
      {"setup.exe", 0, ""},
      {folder / "plain-file/setup.exe", 3, ""},
  };
  for (const Case &c : cases) {
    const std::u16string path = qvtest::u16(c.path);
    EXPECT_EQ(CreateFolder(path.c_str(), 1), c.result) << c.path;
    if (!c.made.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(c.made)) << c.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists("setup.exe")) << "a bare file name makes no folder";
  EXPECT_FALSE(std::filesystem::exists(folder / "data/data"));
  EXPECT_EQ(CreateFolder(nullptr, 1), 13u);
  EXPECT_TRUE(log.contains("CreateFolder : The directory to create is NULL . \n"));
  EXPECT_TRUE(log.contains("CreateFolder : The Drive letter Given.hence it cannot be created \n"));
  EXPECT_TRUE(log.contains("CreateFolder function returns Error code 183 \n"));
}

TEST(GetLastFileNameTest, TakesThePartAfterTheLastSeparator) {
  const std::pair<const char *, const char *> cases[] = {
      {"/opt/agent/patches/AcroRead.msi", "AcroRead.msi"},
      {"C:\\agent\\patches\\AcroRead.msi", "AcroRead.msi"},
      {"mixed\\dir/name.txt", "name.txt"},
      {"name.txt", "name.txt"},
      {"folder/", ""},
  };
  for (const auto &[path, expected] : cases) {
    char *name = GetLastFileName(path);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, expected) << path;
    free(name);
  }
  EXPECT_EQ(GetLastFileName(nullptr), nullptr);
}

TEST(LoadDatafromFileTest, ReadsThisThreadsFileFromTheTemporaryFolder) {
  qvtest::SettingsGuard settings;
  qvtest::TempDir configured;
  qvtest::TempDir platform_folder;
  const char *previous = getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TMPDIR", platform_folder.str().c_str(), 1);
  const std::string name = "/qv" + std::to_string(plat::current_thread_id()) + ".tmp";

  // TEMP set: its folder; unset (empty): the platform's temporary folder.
  for (bool unset : {false, true}) {
    settings.set_temp_directory(unset ? "" : configured.str());
    const std::string path = (unset ? platform_folder.str() : configured.str()) + name;
    char *data = nullptr;
    EXPECT_EQ(LoadDatafromFile(&data), FALSE) << "no file yet";
    // Read as text: each CR LF pair becomes LF; a lone CR stays.
    qvtest::write_file(path, "line one\r\nline two\r\n\r\nend\r");
    ASSERT_EQ(LoadDatafromFile(&data), TRUE);
    EXPECT_STREQ(data, "line one\nline two\n\nend\r");
    free(data);
    std::filesystem::remove(path);
  }
  if (previous != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
