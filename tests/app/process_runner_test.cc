/*
 * Tests execute, ExecuteProcess and ExtractFromArchive by starting the test child program through
 * child_command, or by replacing the process starter with a stub. Each test gets a fresh log file
 * in a temporary folder and checks three things: the result code, the remarks (the message of that
 * code, heap memory freed here) and lines in the log. TearDown resets the minute length and the
 * start hook that tests override, so these settings do not carry into later tests.
 * ExtractFromArchiveTest also points gv_agentInstallDir at a temporary folder that holds the
 * archiver, and restores the old pointer afterwards.
 */
#include "app/process_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/text_conversions.h"
#include "platform/process.h"
#include "zorrel/runtime/log.h"
#include "tests/app/test_system.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::child_command;

// A null message becomes an empty string, so it can be compared with remarks the same way.
std::string message_of(uint32_t code) {
  char *text = GetErrorMessage(code);
  std::string message = text != nullptr ? text : "";
  free(text);
  return message;
}

// Runs through `execute` and returns (result, remarks).
std::pair<uint32_t, std::string> run(const char *folder, const char *command, int minutes,
                                     bool map_success = false) {
  char *remarks = nullptr;
  const uint32_t result = map_success ? ExecuteProcess(folder, command, &remarks, minutes, 0)
                                      : execute(folder, command, &remarks, minutes, 0);
  std::string text = remarks != nullptr ? remarks : "<none>";
  free(remarks);
  return {result, text};
}

// String commands always go through execute, never ExecuteProcess.
std::pair<uint32_t, std::string> run(const char *folder, const std::string &command, int minutes) {
  return run(folder, command.c_str(), minutes);
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  // Any log left from an earlier test is closed and its settings freed before the log is pointed
  // at this test's folder. CreateLogFile must succeed, or the log checks would read nothing.
  void SetUp() override {
    CloseLogFile();
    FreeLogParams();
    SetDefaultLogParams();
    SetLogDirectory(log_folder_.str().c_str());
    ASSERT_EQ(CreateLogFile(), TRUE);
  }
  void TearDown() override {
    CloseLogFile();
    FreeLogParams();
    plat::set_minute_milliseconds_for_testing(60000);
    plat::set_start_process_for_testing(nullptr);
  }
  std::string log_text() {
    // Flushing makes everything written so far visible when the file is read back.
    fflush(gv_logFilePtr);
    return qvtest::read_text_file(log_folder_ / "zorrel.log");
  }
  qvtest::TempDir log_folder_;
};

TEST_F(ProcessRunnerTest, ExitCodeAndItsRemark) {
  for (uint32_t code : {0u, 5u, 300u}) {
    SCOPED_TRACE(code);
    // A POSIX exit status keeps only its low 8 bits, so there 300 would come back as 44. The
    // expectation therefore comes from exit_code_seen.
    const uint32_t seen = qvtest::exit_code_seen(code);  // 300 stays 300 on Windows
    auto [result, remarks] = run(nullptr, child_command("exit " + std::to_string(code)), 1);
    EXPECT_EQ(result, seen);
    EXPECT_EQ(remarks, message_of(seen));
    EXPECT_NE(log_text().find("execute : Exit code for the application : " + std::to_string(seen) + " \n"),
              std::string::npos);
  }
}

// This stub ignores the folder and reads the command line as a number, returning a process that
// has already ended with that exit code. std::stoul throws on text that is not a number.
uint32_t start_ended(const std::string &command_line, const char *, plat::Process *process) {
  *process = plat::Process::ended_for_testing(static_cast<uint32_t>(std::stoul(command_line)));
  return 0;
}

// Codes 1508, 1641 and 3010 become 0 only through ExecuteProcess. Codes 1603 and 17025 pass
// through both functions unchanged.
TEST_F(ProcessRunnerTest, InstallerSuccessCodesBecomeZero) {
  plat::set_start_process_for_testing(start_ended);
  struct Case {
    const char *exit_code;
    uint32_t execute_result;
    uint32_t execute_process_result;
  };
  const Case cases[] = {
      {"0", 0, 0}, {"1508", 1508, 0}, {"1641", 1641, 0}, {"3010", 3010, 0}, {"1603", 1603, 1603}, {"17025", 17025, 17025},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(nullptr, c.exit_code, 1).first, c.execute_result) << c.exit_code;
    EXPECT_EQ(run(nullptr, c.exit_code, 1, true).first, c.execute_process_result) << c.exit_code;
  }
  EXPECT_EQ(run(nullptr, "17025", 1).second, "OfficeUpdateError: Patch already installed.");
}

TEST_F(ProcessRunnerTest, ProgramOutlivingItsLimitIsKilled) {
  // With a 200 ms minute, the limit of 1 minute is 200 ms, and the child sleeps for 30 s. The
  // elapsed-time bounds show the child was killed near the limit, not waited out; 258 is the
  // result the runner gives for it.
  plat::set_minute_milliseconds_for_testing(200);
  const std::string command = child_command("sleep 30");
  const auto start = std::chrono::steady_clock::now();
  auto [result, remarks] = run(nullptr, command, 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, 258u);
  EXPECT_EQ(remarks, message_of(258));
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  const std::string log = log_text();
  EXPECT_NE(log.find("execute : Terminating the Process for application " + command +
                     " as time is exceeded 1 Minutes \n"),
            std::string::npos);
  EXPECT_NE(log.find("execute : The process has been successfully terminated ..! \n"), std::string::npos);
}

TEST_F(ProcessRunnerTest, ZeroLimitDoesNotWait) {
  const std::string command = child_command("sleep 2");
  const auto start = std::chrono::steady_clock::now();
  // A limit of 0 returns at once with 0 while the child is still sleeping for 2 s.
  auto [result, remarks] = run(nullptr, command, 0);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(remarks, message_of(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ProcessRunnerTest, WorkingFolderIsUsedAndRestored) {
  qvtest::TempDir folder;
  const auto before = std::filesystem::current_path();
  EXPECT_EQ(run(folder.str().c_str(), child_command("touch made.txt"), 1).first, 0u);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "made.txt"));
  EXPECT_EQ(std::filesystem::current_path(), before);

  // A missing working folder gives result 2 without starting anything, so the log holds only the
  // first run's start line. The current folder must be restored on this path too.
  auto [result, remarks] = run((folder / "missing").c_str(), child_command("exit 0"), 1);
  EXPECT_EQ(result, 2u);
  EXPECT_EQ(remarks, message_of(2));
  EXPECT_EQ(std::filesystem::current_path(), before);
  const std::string log = log_text();
  const auto first_start = log.find("Process successfully created");
  EXPECT_EQ(log.find("Process successfully created", first_start + 1), std::string::npos);  // no second start

  // Without a command line nothing starts: the result is the current folder's length.
  EXPECT_EQ(run(folder.str().c_str(), nullptr, 1).first, before.string().size());
}

TEST_F(ProcessRunnerTest, RelativeWorkingFolderIsEnteredOnce) {
  qvtest::TempDir base;
  std::filesystem::create_directories(base.path() / "work" / "inner");
  // The test runs from base, so "work" is relative. The child must report base/work, not
  // base/work/work, and the current folder must be back at base afterwards.
  qvtest::ScopedWorkingDir inside(base.path());
  EXPECT_EQ(run("work", child_command("folder where.txt"), 1).first, 0u);
  const std::string where = qvtest::read_file((base.path() / "work" / "where.txt").string());
  ASSERT_TRUE(where.ends_with("\n")) << where;
  EXPECT_TRUE(std::filesystem::equivalent(where.substr(0, where.size() - 1), base.path() / "work")) << where;
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), base.path()));
}

// The remarks pointer is an out parameter: whatever it held is the caller's.
TEST_F(ProcessRunnerTest, RemarksAreWrittenNeverFreed) {
  qvtest::TempDir folder;
  const std::string existing = folder.str();
  const std::string missing = folder / "missing";
  struct Case {
    const char *what;
    const char *folder;
    const char *command;
    uint32_t result;
  };
  const std::string exit_3 = child_command("exit 3");
  const std::string exit_0 = child_command("exit 0");
  const Case cases[] = {
      {"program ran", nullptr, exit_3.c_str(), 3},
      {"program ran in a folder", existing.c_str(), exit_0.c_str(), 0},
      {"program cannot start", nullptr, "/no/such/program", 2},
      {"working folder missing", missing.c_str(), exit_0.c_str(), 2},
      {"nothing to run", nullptr, nullptr, 87},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The remarks start out pointing at a stack array. execute must overwrite the pointer, not
    // free it.
    char not_from_malloc[] = "caller's";
    char *remarks = not_from_malloc;
    EXPECT_EQ(execute(c.folder, c.command, &remarks, 1, 0), c.result);
    // This is an ASSERT, so the stack array never reaches free if execute left the pointer
    // unchanged.
    ASSERT_NE(remarks, not_from_malloc);
    EXPECT_EQ(std::string(remarks != nullptr ? remarks : ""), message_of(c.result));
    free(remarks);
  }
}

TEST_F(ProcessRunnerTest, NothingToRunWritesTheFailureLines) {
  // A null command gives 87 and the message of 87.
  EXPECT_EQ(run(nullptr, nullptr, 1), std::make_pair(87u, message_of(87)));
  const std::string log = log_text();
  EXPECT_NE(log.find("[INFO] execute : Failed to Create the Process for the application \n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[INFO] execute : Remarks from the CreateProcess is " + message_of(87) + " for the executable  \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("@@@@@@@@ End Of execute Method @@@@@@@@ \n"), std::string::npos);
}

TEST_F(ProcessRunnerTest, ProgramThatCannotStart) {
  auto [result, remarks] = run(nullptr, "/no/such/program", 1);
  EXPECT_EQ(result, 2u);
  EXPECT_NE(log_text().find("execute : Failed to Create the Process for the application \n"), std::string::npos);
}

class ExtractFromArchiveTest : public ProcessRunnerTest {
 protected:
  void SetUp() override {
    ProcessRunnerTest::SetUp();
    qvtest::install_archiver(install_.path());
    // The folder is given with a trailing slash. install_dir_ owns the characters that
    // gv_agentInstallDir points at while the test runs, and saved_ puts back the old pointer in
    // TearDown.
    install_dir_ = install_.str() + "/";
    saved_ = gv_agentInstallDir;
    gv_agentInstallDir = install_dir_.data();
  }
  void TearDown() override {
    gv_agentInstallDir = saved_;
    ProcessRunnerTest::TearDown();
  }
  qvtest::TempDir install_;
  std::string install_dir_;
  char *saved_ = nullptr;
};

TEST_F(ExtractFromArchiveTest, UnpacksTheNamedFiles) {
  qvtest::TempDir source;
  qvtest::write_file(source / "AcroRead.msi", "msi bytes");
  qvtest::write_file(source / "Data1.cab", "cab bytes");
  qvtest::write_file(source / "other.txt", "not wanted");
  qvtest::TempDir patches;
  const std::string archive = patches / "AdbeRdr11000_en_US.exe";
  plat::Process pack;
  // The archive is made from inside the source folder, so the stored names are bare file names.
  // The test waits up to 60 s for it and requires exit code 0.
  ASSERT_EQ(plat::start_process("\"" + qvtest::archiver_program() + "\" a -t7z \"" + archive +
                                    "\" AcroRead.msi Data1.cab other.txt",
                                source.str().c_str(), &pack),
            0u);
  uint32_t error = 0;
  ASSERT_EQ(pack.wait(60000, &error), plat::Process::Wait::kEnded) << error;
  uint32_t packed = 1;
  ASSERT_TRUE(pack.exit_code(&packed, &error)) << error;
  ASSERT_EQ(packed, 0u);

  // Only the two named files may be unpacked. other.txt, which is also in the archive, must not
  // appear.
  EXPECT_EQ(ExtractFromArchive("AdbeRdr11000_en_US.exe", patches.str().c_str(), "AcroRead.msi Data1.cab"), 0u);
  EXPECT_EQ(qvtest::read_file(patches / "AcroRead.msi"), "msi bytes");
  EXPECT_EQ(qvtest::read_file(patches / "Data1.cab"), "cab bytes");
  EXPECT_FALSE(std::filesystem::exists(patches.path() / "other.txt"));
  EXPECT_NE(log_text().find("Successfully extracted the file : AcroRead.msi Data1.cab from the zip AdbeRdr11000_en_US.exe\n"),
            std::string::npos);
}

// Nothing starts without a usable install folder: none known, or one whose
// double quote would end the quoted program name early.
TEST_F(ExtractFromArchiveTest, UnusableInstallFolderIsRefused) {
  // A Windows file name cannot hold a double quote: there the folder cannot
  // be made, elsewhere it is made with the archiver in it.
  const std::string quoted = install_.str() + "/a\"b/";
  std::error_code not_made;
  // The error_code form reports failure instead of throwing, so on Windows the test goes on
  // without the folder.
  std::filesystem::create_directories(quoted, not_made);
  if (!not_made) qvtest::install_archiver(quoted);
  const std::pair<const char *, std::string> cases[] = {
      {quoted.c_str(), "[ERROR] ExtractFromArchive : The agent install folder " + quoted + " cannot hold the archiver \n"},
      {nullptr, "[ERROR] ExtractFromArchive : The agent install folder is not known \n"},
  };
  qvtest::TempDir patches;
  qvtest::write_file(patches / "AdbeRdr11000_en_US.exe", "any");
  // The log builds up across both cases. Each case checks that its own line is present and that no
  // process start line appears anywhere.
  for (const auto &[folder, line] : cases) {
    SCOPED_TRACE(line);
    gv_agentInstallDir = const_cast<char *>(folder);
    EXPECT_EQ(ExtractFromArchive("AdbeRdr11000_en_US.exe", patches.str().c_str(), "AcroRead.msi"), 87u);
    const std::string log = log_text();
    EXPECT_EQ(log.find("Process successfully created"), std::string::npos);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("File : AdbeRdr11000_en_US.exe extraction failed with the error : 87 \n"), std::string::npos);
  }
}

TEST_F(ExtractFromArchiveTest, CorruptArchiveFails) {
  qvtest::TempDir patches;
  qvtest::write_file(patches / "AdbeRdr11000_en_US.exe", "this is not an archive");
  // Any nonzero result is accepted, but the log line must carry that same number.
  const uint32_t result = ExtractFromArchive("AdbeRdr11000_en_US.exe", patches.str().c_str(), "AcroRead.msi");
  EXPECT_NE(result, 0u);
  EXPECT_FALSE(std::filesystem::exists(patches.path() / "AcroRead.msi"));
  EXPECT_NE(log_text().find("File : AdbeRdr11000_en_US.exe extraction failed with the error : " + std::to_string(result)),
            std::string::npos);
}

}  // namespace
