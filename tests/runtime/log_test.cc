/*
 * Tests the process-wide log, whose state lives in globals such as gv_logFilePtr, gv_logLevel,
 * gv_logSizeLimit, gv_logFileName, gv_logLockToken and gv_zorrelRoot. The order of calls matters:
 * set parameters, directory and level first. Then either CreateLogFile, which empties the file, or
 * OpenLogFile, which appends to it. Opening writes a "Log open time:" line, and CloseLogFile adds
 * a "Log close time:" line. Each entry reads "[ stamp ] [ thread id ] [TAG] message". Level n
 * turns on the first n of Info, Error, Debug and Trace. The fixture clears the globals around
 * every test, and the clock can be replaced through plat::set_clock_for_testing.
 */
#include "zorrel/runtime/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/kernel.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::read_text_file;
using qvtest::TempDir;

// Each test starts from a closed log with the defaults applied.
class LogTest : public ::testing::Test {
 protected:
  // The globals outlive each test, so an open file, parameters or a root left by an earlier test
  // would leak into this one. Closing, freeing and then reapplying the defaults gives every test
  // the same start.
  void SetUp() override {
    CloseLogFile();
    FreeLogParams();
    gv_zorrelRoot = nullptr;
    ASSERT_EQ(SetDefaultLogParams(), TRUE);
  }
  void TearDown() override {
    CloseLogFile();
    FreeLogParams();
    gv_zorrelRoot = nullptr;
    // Puts the real clock back so a fixed time does not carry into later tests.
    plat::set_clock_for_testing(nullptr);
  }

  // Opens the log in `folder` with `level`.
  std::string open_in(const TempDir &folder, int level) {
    EXPECT_EQ(SetLogDirectory(folder.str().c_str()), TRUE);
    SetLogLevel(level);
    EXPECT_EQ(CreateLogFile(), TRUE);
    // The file name comes from the defaults applied in SetUp.
    return folder / "zorrel.log";
  }
};

// The seven fields fill the stamp in order. The last one is milliseconds padded to three digits,
// so 10 is printed as 010.
plat::LocalTime fixed_clock() { return {2024, 5, 6, 7, 8, 9, 10}; }

TEST_F(LogTest, ClosedLogWritesNothingAndReturnsZero) {
  TempDir folder;
  ASSERT_EQ(SetLogDirectory(folder.str().c_str()), TRUE);
  // With no file open, every level writes nothing and returns 0, and no file is created.
  EXPECT_EQ(LogInfo("a %d\n", 1), 0);
  EXPECT_EQ(LogError("b\n"), 0);
  EXPECT_EQ(LogDebug("c\n"), 0);
  EXPECT_EQ(LogTrace("d\n"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "zorrel.log"));
}

TEST_F(LogTest, LineHasTheEightPiecesInOrder) {
  plat::set_clock_for_testing(fixed_clock);
  TempDir folder;
  const std::string path = open_in(folder, 3);
  LogInfo("hello %s\n", "world");
  // The open header and the entry share the one fixed stamp. The thread part is the writer's
  // plat::current_thread_id.
  const std::string expected = "Log open time: 2024-05-06 07:08:09:010\n[ 2024-05-06 07:08:09:010 ] [ " +
                               std::to_string(plat::current_thread_id()) +
                               " ] [INFO] hello world\n";
  EXPECT_EQ(read_text_file(path), expected);
}

TEST_F(LogTest, LevelDecidesWhichFunctionsWrite) {
  struct Case {
    int level;
    const char *written;  // tags that must appear, in call order
  };
  // The levels are cumulative: 1 writes Info only, and each further level adds Error, Debug and
  // Trace in that order.
  const Case cases[] = {
      {0, ""},
      {1, "I"},
      {2, "IE"},
      {3, "IED"},
      {4, "IEDT"},
  };
  for (const Case &c : cases) {
    TempDir folder;
    const std::string path = open_in(folder, c.level);
    LogInfo("I\n");
    LogError("E\n");
    LogDebug("D\n");
    LogTrace("T\n");
    // Closing flushes the file, and the next case opens a fresh one in a new folder.
    CloseLogFile();
    std::string seen;
    std::istringstream lines(read_text_file(path));
    for (std::string line; std::getline(lines, line);) {
      // Only entry lines begin with "[ ", so the open and close lines are skipped. Each message is
      // one letter, so the last character of the line is that letter.
      if (line.rfind("[ ", 0) == 0) seen += line.back();
    }
    EXPECT_EQ(seen, c.written) << "level " << c.level;
  }
}

TEST_F(LogTest, TagsMatchTheirLevels) {
  TempDir folder;
  const std::string path = open_in(folder, 4);
  LogInfo("x\n");
  LogError("x\n");
  LogDebug("x\n");
  LogTrace("x\n");
  const std::string text = read_text_file(path);
  for (const char *tag : {"] [INFO] x\n", "] [ERROR] x\n", "] [DEBUG] x\n", "] [TRACE] x\n"}) {
    EXPECT_NE(text.find(tag), std::string::npos) << tag;
  }
}

TEST_F(LogTest, NoLockTokenMeansNoLine) {
  TempDir folder;
  const std::string path = open_in(folder, 3);
  char *token = gv_logLockToken;
  // Without the lock token, LogInfo writes nothing and returns 0. The token is put back so that
  // closing in TearDown still works.
  gv_logLockToken = nullptr;
  EXPECT_EQ(LogInfo("lost\n"), 0);
  gv_logLockToken = token;
  EXPECT_EQ(read_text_file(path).find("lost"), std::string::npos);
}

TEST_F(LogTest, ParametersSetBeforeTheDefaultsStillWrite) {
  // A caller that sets its own parameters first, as a program does before
  // starting the library: the defaults then change nothing.
  CloseLogFile();
  FreeLogParams();
  TempDir folder;
  ASSERT_EQ(SetLogParams("own.log", folder.str().c_str(), 10000, nullptr, 3), TRUE);
  // Parameters are already set, so the defaults keep the own name, folder and level.
  ASSERT_EQ(SetDefaultLogParams(), TRUE);
  ASSERT_EQ(OpenLogFile(), TRUE);
  LogError("cause\n");
  EXPECT_NE(read_text_file(folder / "own.log").find("] [ERROR] cause\n"), std::string::npos);

  char *token = gv_logLockToken;
  ASSERT_EQ(SetLogParams("own.log", folder.str().c_str(), 10000, nullptr, 3), TRUE);
  // A second SetLogParams reuses the token it finds rather than replacing it.
  EXPECT_EQ(gv_logLockToken, token) << "an existing token is kept";
}

TEST_F(LogTest, MessageWithoutLineBreakRunsIntoTheNextLine) {
  TempDir folder;
  const std::string path = open_in(folder, 3);
  LogInfo("first");
  LogInfo("second\n");
  // No line break is added, so "first" runs straight into the next entry's "[ " and stamp digits.
  EXPECT_TRUE(std::regex_search(read_text_file(path), std::regex(R"(\[INFO\] first\[ \d)")));
}

TEST_F(LogTest, OpenWithoutDirectoryOrRootUsesSiblingLogsFolder) {
  TempDir top;
  std::filesystem::create_directory(top.path() / "work");
  qvtest::ScopedWorkingDir inside(top.path() / "work");
  // With neither a directory nor a root set, the log goes to "logs" beside the working folder,
  // that is top/logs.
  ASSERT_EQ(OpenLogFile(), TRUE);
  EXPECT_TRUE(std::filesystem::exists(top.path() / "logs" / "zorrel.log"));
  FILE *open = gv_logFilePtr;
  EXPECT_EQ(OpenLogFile(), TRUE);  // already open: nothing changes
  EXPECT_EQ(gv_logFilePtr, open);
}

// A root makes the path <root>/logs/zorrel.log, and both missing folders are created.
TEST_F(LogTest, OpenUnderRootCreatesMissingFolders) {
  TempDir top;
  const std::string root = top / "r";
  gv_zorrelRoot = root.c_str();
  ASSERT_EQ(OpenLogFile(), TRUE);
  EXPECT_STREQ(gv_logFilePath, (root + "/logs/zorrel.log").c_str());
  EXPECT_TRUE(std::filesystem::exists(root + "/logs/zorrel.log"));
}

TEST_F(LogTest, AppendKeepsContentAndCreateEmpties) {
  TempDir folder;
  const std::string path = folder / "zorrel.log";
  qvtest::write_file(path, "earlier\n");
  ASSERT_EQ(SetLogDirectory(folder.str().c_str()), TRUE);
  // OpenLogFile appends, so the earlier text stays in front of the new open header.
  ASSERT_EQ(OpenLogFile(), TRUE);
  CloseLogFile();
  std::string text = read_text_file(path);
  EXPECT_EQ(text.rfind("earlier\nLog open time: ", 0), 0u) << text;
  EXPECT_NE(text.find("Log close time: "), std::string::npos);

  // CreateLogFile empties the file before writing its header.
  ASSERT_EQ(CreateLogFile(), TRUE);
  CloseLogFile();
  text = read_text_file(path);
  EXPECT_EQ(text.rfind("Log open time: ", 0), 0u) << text;
  EXPECT_EQ(text.find("earlier"), std::string::npos);
}

TEST_F(LogTest, UnopenableFileLeavesTheLogClosed) {
  TempDir folder;
  const std::string blocker = folder / "file";
  qvtest::write_file(blocker, "");
  // The directory would sit under a regular file, so it cannot be created. The log stays closed
  // and the file pointer stays null.
  ASSERT_EQ(SetLogDirectory((blocker + "/sub").c_str()), TRUE);
  EXPECT_EQ(CreateLogFile(), FALSE);
  EXPECT_EQ(gv_logFilePtr, nullptr);
}

TEST_F(LogTest, DefaultsApplyOnlyToAFreshLog) {
  ASSERT_EQ(SetLogFileName("other.log"), TRUE);
  SetLogLevel(1);
  // The defaults do nothing here because a file name is already set.
  EXPECT_EQ(SetDefaultLogParams(), TRUE);  // a name is set: nothing changes
  EXPECT_STREQ(gv_logFileName, "other.log");
  EXPECT_EQ(gv_logLevel, 1);

  TempDir folder;
  open_in(folder, 4);
  gv_logSizeLimit = 5;
  // On an open log, the defaults reset the level to 3 and the size limit to 10000, but the name is
  // kept.
  EXPECT_EQ(SetDefaultLogParams(), TRUE);  // open: level and limit reset, name kept
  EXPECT_EQ(gv_logLevel, 3);
  EXPECT_EQ(gv_logSizeLimit, 10000);
  EXPECT_STREQ(gv_logFileName, "other.log");
}

TEST_F(LogTest, SettersRefuseNull) {
  EXPECT_EQ(SetLogFileName(nullptr), FALSE);
  EXPECT_EQ(SetLogDirectory(nullptr), FALSE);
  // A null directory is refused.
  EXPECT_EQ(SetLogParams("a.log", nullptr, 1, nullptr, 2), FALSE);
  EXPECT_EQ(SetLogFilePtr(nullptr), FALSE);
  EXPECT_EQ(SetLogParams("a.log", "/tmp", 7, nullptr, 2), TRUE);
  EXPECT_STREQ(gv_logFileName, "a.log");
  EXPECT_EQ(gv_logSizeLimit, 7);
  EXPECT_EQ(gv_logLevel, 2);
}

TEST_F(LogTest, TimeStampHasItsFixedLayout) {
  char *stamp = GetTimeStamp();
  ASSERT_NE(stamp, nullptr);
  // Milliseconds follow a colon, not a dot. The stamp is allocated, so the caller releases it with
  // free.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})"))) << stamp;
  free(stamp);
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
  TempDir folder;
  const std::string path = open_in(folder, 3);
  constexpr int kThreads = 8;
  constexpr int kLines = 10000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogInfo("writer %d line %d end\n", t, i);
    });
  }
  for (std::thread &writer : writers) writer.join();
  CloseLogFile();

  // Each line must match whole, so one writer's text cut into another's would fail the match.
  // Writer ids are single digits because there are 8 writers.
  const std::regex well_formed(
      R"(\[ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} \] \[ \d+ \] \[INFO\] writer (\d) line (\d+) end)");
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line.rfind("Log open time: ", 0), 0u);
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(in, line)) {
    // The close line can be among the lines read here, so it is skipped.
    if (line.rfind("Log close time: ", 0) == 0) continue;
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, well_formed)) << line;
    const int writer = std::stoi(parts[1]);
    // Each writer's line numbers must rise by exactly one, so no line is lost or reordered within
    // a writer.
    EXPECT_EQ(std::stoi(parts[2]), next[writer]++);  // each writer's lines in order
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(CreateDirectoryTreeTest, ResultsByCase) {
  TempDir top;
  const std::string nested = top / "a/b/c";
  // CreateDirectoryTree returns 0 when it creates the folders and 1 when they already exist.
  // Otherwise it returns the system's errno, and a nonzero value for null.
  EXPECT_EQ(CreateDirectoryTree(nested.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(CreateDirectoryTree(nested.c_str()), 1);
  EXPECT_EQ(CreateDirectoryTree((top / "x/y/").c_str()), 0);  // trailing slash
  const std::string file = top / "plain";
  qvtest::write_file(file, "");
  // A file in the way: the system's own errno for it (ENOTDIR on POSIX,
  // ENOENT on Windows).
  const std::string under_file = file + "/sub";
  const int expected = plat::make_folder_errno(under_file);
  EXPECT_NE(expected, 0);
  EXPECT_EQ(CreateDirectoryTree(under_file.c_str()), expected);
  EXPECT_NE(CreateDirectoryTree(nullptr), 0);
}

}  // namespace
