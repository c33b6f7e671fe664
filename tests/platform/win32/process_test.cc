// Processes on Windows: exit codes, the time limit, the working folder and
// the command line as the child receives it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32_error.h"

namespace {

namespace fs = std::filesystem;

// The child program, built beside this test program.
std::string child_program() {
  // A null module handle makes GetModuleFileNameA give this test program's own path, and the child
  // is expected in the same folder.
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return (fs::path(path).parent_path() / "platform_win32_child.exe").string();
}

// The quotes keep a path with spaces together as the program name, so the child sees the action as
// argv[1].
std::string quoted_child() { return "\"" + child_program() + "\""; }

// A folder of its own for one test, removed afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string &leaf) {
    // The process id in the name keeps runs that happen at the same time apart; anything an
    // earlier run left there is removed before the folder is made again.
    path_ = fs::temp_directory_path() /
            ("qv win32 " + leaf + " " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> read_lines(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  // Lines split on '\n' only and the file is read in binary mode, so a '\r' would stay in the
  // line; the child writes plain '\n' endings.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the child to its end; its exit code.
std::uint32_t run_child(const std::string &command_line, const char *working_folder = nullptr) {
  plat::Process process;
  // All checks here are non-fatal, so a failed start still returns a code the caller's own
  // comparison can reject.
  EXPECT_EQ(plat::start_process(command_line, working_folder, &process), 0u) << command_line;
  std::uint32_t error = 0;
  EXPECT_EQ(process.wait(30000, &error), plat::Process::Wait::kEnded) << error;
  // 0xDEADBEEF marks an exit code that was never filled in.
  std::uint32_t code = 0xDEADBEEF;
  EXPECT_TRUE(process.exit_code(&code, &error)) << error;
  EXPECT_FALSE(process.running());
  return code;
}

TEST(Win32ProcessTest, KeepsExitCodesOfAllThirtyTwoBits) {
  // The list holds codes above 255, which would be lost if only one byte got through, and codes
  // with the top bit set such as 0xC0000005; the child hands its argument through strtoul to
  // ExitProcess unchanged.
  for (std::uint32_t code : {0u, 3u, 255u, 256u, 1603u, 3010u, 17025u, 2359302u, 0xC0000005u, 0xFFFFFFFFu}) {
    EXPECT_EQ(run_child(quoted_child() + " exit " + std::to_string(code)), code);
  }
}

TEST(Win32ProcessTest, ExitCodeOfARunningProgramIsRefused) {
  plat::Process process;
  ASSERT_EQ(plat::start_process(quoted_child() + " sleep 30000", nullptr, &process), 0u);
  std::uint32_t code = 0;
  std::uint32_t error = 0;
  EXPECT_FALSE(process.exit_code(&code, &error));
  EXPECT_EQ(error, plat::kErrorNoMoreItems);  // STILL_ACTIVE
  // The sleeping child is ended here so that it does not outlive the test.
  EXPECT_EQ(process.terminate(), 0u);
}

TEST(Win32ProcessTest, TimedOutProgramIsKilledWithExitCodeZero) {
  plat::Process process;
  ASSERT_EQ(plat::start_process(quoted_child() + " sleep 30000", nullptr, &process), 0u);
  std::uint32_t error = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(process.wait(300, &error), plat::Process::Wait::kTimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 50 ms of slack below the 300 ms asked for; the upper bound only checks
  // that wait did not run on to the end of the child's 30 s sleep.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_TRUE(process.running());
  // WaitForSingleObject's time-out is the code the runner reports.
  EXPECT_EQ(static_cast<std::uint32_t>(WAIT_TIMEOUT), plat::kErrorWaitTimeout);

  // terminate ends the child with exit code 0, which exit_code then reports; a second terminate,
  // on the ended process, fails with kErrorAccessDenied.
  EXPECT_EQ(process.terminate(), 0u);
  EXPECT_FALSE(process.running());
  std::uint32_t code = 99;
  ASSERT_TRUE(process.exit_code(&code, &error)) << error;
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(process.terminate(), plat::kErrorAccessDenied) << "an ended program cannot be killed";
}

TEST(Win32ProcessTest, MissingProgramFailsToStart) {
  plat::Process process;
  // The system's own code: file or path not found.
  const std::uint32_t in_missing_folder = plat::start_process("\"C:\\no\\such\\program.exe\" arg", nullptr, &process);
  // The whole folder is missing, so either code is accepted; the test does not fix which one the
  // system reports.
  EXPECT_TRUE(in_missing_folder == plat::kErrorFileNotFound || in_missing_folder == plat::kErrorPathNotFound)
      << in_missing_folder;
  EXPECT_EQ(plat::start_process("no-such-program-anywhere.exe", nullptr, &process), plat::kErrorFileNotFound);
  EXPECT_FALSE(process.running());
  std::uint32_t error = 0;
  // After a failed start the Process holds no handle, so even a zero-length wait reports kFailed
  // with kErrorInvalidHandle rather than a time-out.
  EXPECT_EQ(process.wait(0, &error), plat::Process::Wait::kFailed);
  EXPECT_EQ(error, plat::kErrorInvalidHandle);
}

TEST(Win32ProcessTest, ProgramStartsInTheGivenOrTheCurrentFolder) {
  ScratchFolder given("given");
  ScratchFolder current("current");
  const fs::path report = given.path() / "folder.txt";

  // A working folder given to the start.
  ASSERT_EQ(run_child(quoted_child() + " folder \"" + report.string() + "\"", given.path().string().c_str()), 0u);
  EXPECT_EQ(read_lines(report), std::vector<std::string>{given.path().string()});

  // The runner's way: change the current folder, start, change back.
  std::string saved;
  ASSERT_EQ(plat::get_current_folder(&saved), 0u);
  ASSERT_EQ(plat::set_current_folder(current.path().string().c_str()), 0u);
  std::string now;
  ASSERT_EQ(plat::get_current_folder(&now), 0u);
  EXPECT_EQ(fs::path(now), current.path());
  const std::uint32_t code = run_child(quoted_child() + " folder \"" + report.string() + "\"");
  // The saved folder is restored before the code is checked, so the failures the EXPECTs below may
  // report still leave the test program in its original folder.
  ASSERT_EQ(plat::set_current_folder(saved.c_str()), 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(read_lines(report), std::vector<std::string>{current.path().string()});

  // A folder that does not exist: refused, the current folder unchanged.
  const std::string missing = (given.path() / "missing").string();
  // A failed set must not move the current folder: it still reads back equal to saved.
  EXPECT_EQ(plat::set_current_folder(missing.c_str()), plat::kErrorFileNotFound);
  ASSERT_EQ(plat::get_current_folder(&now), 0u);
  EXPECT_EQ(now, saved);
  plat::Process process;
  // Only a nonzero code is required when the working folder does not exist.
  EXPECT_NE(plat::start_process(quoted_child() + " exit 0", missing.c_str(), &process), 0u);
}

TEST(Win32ProcessTest, CommandLineReachesTheProgramWhole) {
  ScratchFolder folder("arguments");
  const std::string report = (folder.path() / "arguments.txt").string();
  struct Case {
    const char *arguments;  // as written on the command line
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"plain words", {"plain", "words"}},
      {"\"with spaces\" \"A.msi Data1.cab\"", {"with spaces", "A.msi Data1.cab"}},
      {R"("say \"hi\"" x)", {R"(say "hi")", "x"}},
      {R"(C:\path\ "C:\Program Files\\")", {R"(C:\path\)", R"(C:\Program Files\)"}},
      {R"(a\\\"b "")", {R"(a\"b)", ""}},
  };
  for (const Case &c : cases) {
    // The child writes GetCommandLineA first, then argv[3] onward, so the report holds the whole
    // line followed by only the case's own arguments.
    const std::string line = quoted_child() + " arguments \"" + report + "\" " + c.arguments;
    ASSERT_EQ(run_child(line), 0u) << line;
    std::vector<std::string> lines = read_lines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), line) << "the command line is handed over unchanged";
    // With the whole line removed, what remains must match the arguments as the child's C runtime
    // split them.
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.received) << c.arguments;
  }
}

TEST(Win32ProcessTest, ProgramInAFolderWithSpacesAndANonAsciiName) {
  // Made with the ANSI functions: the name is in the system code page, as
  // the command line is (0xE9 is a letter in the usual ANSI code pages).
  ScratchFolder scratch("ansi");
  // The copy's path has spaces in both the folder and file names and one non-ASCII byte, so
  // start_process must carry the name through intact; exit 42 shows that the copied child ran.
  const std::string folder = scratch.path().string() + "\\caf\xe9 folder";
  const std::string copy = folder + "\\child program.exe";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
  ASSERT_TRUE(CopyFileA(child_program().c_str(), copy.c_str(), TRUE)) << GetLastError();
  EXPECT_EQ(run_child("\"" + copy + "\" exit 42"), 42u);
  // The copy and its folder are removed before ScratchFolder's destructor clears the rest; the
  // results are not checked.
  DeleteFileA(copy.c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
