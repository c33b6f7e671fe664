/*
 * Exercises the POSIX side of the platform process layer: how split_command_line splits a line,
 * how start_process runs a child and reports its exit code, how wait times out and terminate ends
 * a child, which working folder and descriptors the child gets, and the get/set pair for the
 * current folder. Each run follows the order start_process, wait, then exit_code. Failures come
 * back as the Windows-style codes from win32_error.h, such as kErrorFileNotFound, even here.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "platform/win32_error.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
  struct Case {
    const char *line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"C:/Program Files/bin/7za\" x -y \"my file.exe\" A.msi B.cab",
       {"C:/Program Files/bin/7za", "x", "-y", "my file.exe", "A.msi", "B.cab"}},
      {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},        // backslashes not before a quote are literal
      {R"("a\"b")", {R"(a"b)"}},                     // odd count: literal quote
      {R"("a\\" b)", {R"(a\)", "b"}},                // even count: halved, quote toggles
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("a""b" c)", {R"(a"b)", "c"}},              // doubled quote inside quotes
      {R"(x"y z"w)", {"xy zw"}},
      {R"("")", {""}},
      {"\"unterminated arg", {"unterminated arg"}},
  };
  for (const Case &c : cases) EXPECT_EQ(plat::split_command_line(c.line), c.arguments) << c.line;
}

TEST(ProcessTest, RunsAndReportsItsExitCode) {
  plat::Process process;
  ASSERT_EQ(plat::start_process("sh -c \"exit 3\"", nullptr, &process), 0u);
  std::uint32_t error = 0;
  ASSERT_EQ(process.wait(10000, &error), plat::Process::Wait::kEnded);
  // The code starts at 99 so that an exit_code that never writes it cannot pass as 3.
  std::uint32_t code = 99;
  ASSERT_TRUE(process.exit_code(&code, &error));
  EXPECT_EQ(code, 3u);
}

TEST(ProcessTest, MissingProgramFailsToStart) {
  plat::Process process;
  EXPECT_EQ(plat::start_process("/no/such/program arg", nullptr, &process), plat::kErrorFileNotFound);
  // A line of blanks splits to no arguments, so there is no program to start, and it fails with
  // the same code as a missing file.
  EXPECT_EQ(plat::start_process("   ", nullptr, &process), plat::kErrorFileNotFound);
  EXPECT_FALSE(process.running());
}

TEST(ProcessTest, TimedOutProgramIsTerminated) {
  plat::Process process;
  ASSERT_EQ(plat::start_process("sleep 30", nullptr, &process), 0u);
  std::uint32_t error = 0;
  const auto start = std::chrono::steady_clock::now();
  // The child sleeps 30 s, so a 100 ms wait must report kTimedOut, and the check below shows it
  // did not return early; exit_code then refuses because the child still runs.
  EXPECT_EQ(process.wait(100, &error), plat::Process::Wait::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  std::uint32_t code = 0;
  EXPECT_FALSE(process.exit_code(&code, &error));
  EXPECT_EQ(process.terminate(), 0u);
  EXPECT_FALSE(process.running());
}

TEST(ProcessTest, RunsInTheWorkingFolderWithNoneOfTheStartersDescriptors) {
  qvtest::TempDir folder;
  // Descriptor 200 is opened without close-on-exec, so only the start routine can keep it out of
  // the child; dup2 puts it at a fixed number the script can test.
  const int stray = open("/dev/null", O_RDONLY);  // inheritable: no O_CLOEXEC
  ASSERT_GE(stray, 0);
  ASSERT_EQ(dup2(stray, 200), 200);
  plat::Process process;
  // The script writes its working folder to here.txt, exits 7 if fd 200 is visible, and exits 8
  // unless fds 0, 1 and 2 all resolve to /dev/null; exit code 0 means every check passed.
  ASSERT_EQ(plat::start_process("sh -c \"pwd > here.txt; [ -e /proc/self/fd/200 ] && exit 7; "
                                "for fd in 0 1 2; do [ $(readlink /proc/$$/fd/$fd) = /dev/null ] || exit 8; done\"",
                                folder.str().c_str(), &process),
            0u);
  std::uint32_t error = 0;
  ASSERT_EQ(process.wait(10000, &error), plat::Process::Wait::kEnded);
  std::uint32_t code = 99;
  ASSERT_TRUE(process.exit_code(&code, &error));
  EXPECT_NE(code, 7u) << "descriptor 200 leaked into the child";
  EXPECT_NE(code, 8u) << "the child's standard descriptors are not /dev/null";
  EXPECT_EQ(code, 0u);
  // pwd ends its output with a newline, hence the expected text.
  EXPECT_EQ(qvtest::read_file(folder / "here.txt"), folder.str() + "\n");
  close(200);
  close(stray);
}

TEST(ProcessTest, CurrentFolderRoundTrip) {
  qvtest::TempDir folder;
  std::string before;
  ASSERT_EQ(plat::get_current_folder(&before), 0u);
  ASSERT_EQ(plat::set_current_folder(folder.str().c_str()), 0u);
  std::string now;
  ASSERT_EQ(plat::get_current_folder(&now), 0u);
  EXPECT_EQ(now, folder.str());
  // A missing folder must be refused with kErrorFileNotFound, and the original folder is restored
  // last so later tests run where they started.
  EXPECT_EQ(plat::set_current_folder((folder / "missing").c_str()), plat::kErrorFileNotFound);
  ASSERT_EQ(plat::set_current_folder(before.c_str()), 0u);
}

}  // namespace
