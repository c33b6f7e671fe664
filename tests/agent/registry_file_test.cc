// The registry store's file: its format kept on rewrite, refused files, failed
// and concurrent saves, links and the parse cache.
#include "qvagent/agent/registry_access.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "tests/agent/log_capture.h"
#include "tests/agent/registry_file_test_support.h"

namespace {

using namespace std::string_literals;
using qvtest::kAgentFile;
using qvtest::kAgentKey;
using qvtest::kServerKey;
using qvtest::LogCapture;
using qvtest::ScratchRegistryFile;
using qvtest::utf16le;

// gtest builds a fresh fixture for each test, so each test gets its own scratch registry file and
// log capture.
class RegistryFileTest : public ::testing::Test {
 protected:
  ScratchRegistryFile file_;
  LogCapture log_;
};

// A write to a missing file creates it with the header and one section per key on the path,
// parents first, each section followed by a blank line.
TEST_F(RegistryFileTest, EachNewKeyGetsASectionAndAValueKeepsItsFirstSpelling) {
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kServerKey, "QVLastAccessName", "qvserver.example.test", REG_SZ),
            0u);
  EXPECT_EQ(file_.bytes(),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhalt]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhalt\\Quorvane]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhalt\\Quorvane\\QVAgent]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norhalt\\Quorvane\\QVAgent\\ServerInfo]\n"
            "\"QVLastAccessName\"=\"qvserver.example.test\"\n"
            "\n");
  // The second write differs only in case, so it replaces the value's line in place instead of
  // adding a second one.
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORHALT\\QUORVANE\\QVAGENT\\SERVERINFO",
                       "qvlastaccessname", "192.0.2.10", REG_SZ),
            0u);
  EXPECT_NE(file_.bytes().find("\n\"QVLastAccessName\"=\"192.0.2.10\"\n"), std::string::npos);
  EXPECT_EQ(file_.values(kServerKey).size(), 1u);
}

// An export of an agent's keys, once as UTF-16LE with a byte-order mark and
// once as UTF-8, each with every value kind, a default value and non-ASCII names.
class RegistryExportTest : public ::testing::TestWithParam<const char *> {
 protected:
  ScratchRegistryFile file_;
};

// Every key's values, by the key's path.
std::map<std::string, std::vector<plat::RegistryValue>> all_values(const plat::RegistryDocument &document) {
  // Map keys join the path's names, each followed by a backslash, hence the trailing backslash in
  // the lookup below. A key named by two sections maps once, to its merged values.
  std::map<std::string, std::vector<plat::RegistryValue>> values;
  for (const auto &section : document.sections) {
    std::string key;
    for (const std::string &name : section.path) key += name + "\\";
    values[key] = plat::registry_key_values(document, section.path);
  }
  return values;
}

// Splits on CRLF only. A last piece without a CRLF is kept as its own line, and a trailing CRLF
// adds no empty line. For example, "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

TEST_P(RegistryExportTest, LoadsAndRewritesWithEveryOtherValueUnchanged) {
  // GetParam names one of two fixture exports that hold the same content in different encodings.
  const std::string original = qvtest::read_file(qvtest::fixture_path(GetParam()));
  ASSERT_FALSE(original.empty());
  file_.write(original);

  struct Text {
    const char *key;
    const char *name;
    const char *text;
  };
  // The reads cover the default value, quotes and backslashes, non-ASCII names and data, and data
  // with a %variable% left unexpanded.
  const Text texts[] = {
      {kAgentKey, nullptr, "Quorvane Agent"},
      {kAgentKey, "QVAgentInstallDir", "C:\\Program Files (x86)\\Norhalt\\Quorvane\\QVAgent\\"},
      {kAgentKey, "CustomerName", "Bäckerei Müller & \"Söhne\""},
      {kAgentKey, "GRÖSSE", nullptr},  // no such name: folding keeps ß
      {kAgentKey, "größe", "groß"},
      {kAgentKey, "ключ", "значение"},
      {kAgentKey, "LogFolder", "%ProgramData%\\Quorvane\\logs"},
      {kServerKey, "QVServerName", "qvserver.example.test"},
  };
  for (const Text &t : texts) {
    SCOPED_TRACE(t.name != nullptr ? t.name : "(default)");
    char *data = nullptr;
    const uint32_t code = ReadRegSZ(HKEY_LOCAL_MACHINE, t.key, t.name, &data);
    // A null expected text marks a name that must not be found and must return 2.
    if (t.text == nullptr) {
      EXPECT_EQ(code, 2u);
      continue;
    }
    ASSERT_EQ(code, 0u);
    EXPECT_STREQ(data, t.text);
    free(data);
  }
  uint32_t number = 0;
  // DWORDs are found under a key and name spelled in other case; InstallTime fails with 234 and
  // leaves nothing to check.
  EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kAgentKey, "HTTPRequestTimeout", &number), 0u);
  EXPECT_EQ(number, 60000u);
  EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORHALT\\QUORVANE\\QVAGENT\\SYSTEMDETAILS",
                                  "GERÄT", &number),
            0u);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kAgentKey, "InstallTime", &number), 234u);

  // A snapshot of every key's values, so the write can be shown to change only QVLastAccessName.
  const auto before = all_values(file_.document());
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kServerKey, "QVLastAccessName", "192.0.2.10", REG_SZ), 0u);
  auto expected = before;
  for (plat::RegistryValue &value :
       expected["HKEY_LOCAL_MACHINE\\SOFTWARE\\Norhalt\\Quorvane\\QVAgent\\ServerInfo\\"]) {
    if (value.name == "QVLastAccessName") value.data = utf16le(u"192.0.2.10");
  }
  EXPECT_EQ(all_values(file_.document()), expected);

  // Rewritten as UTF-8; every line but the changed one stands as it was.
  std::string original_text = original;
  // A UTF-16LE file is turned into UTF-8 for comparison: the two-byte mark is skipped and each
  // byte pair is joined low byte first, so 41 00 becomes U+0041.
  if (original.rfind("\xFF\xFE", 0) == 0) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < original.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(original[i]) |
                                            (static_cast<unsigned char>(original[i + 1]) << 8)));
    }
    original_text = plat::utf16_to_utf8(units);
  }
  const std::vector<std::string> old_lines = lines_of(original_text);
  const std::vector<std::string> new_lines = lines_of(file_.bytes());
  // An equal line count shows that no line was added, dropped or rewrapped.
  ASSERT_EQ(new_lines.size(), old_lines.size());
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    if (old_lines[i].rfind("\"QVLastAccessName\"", 0) == 0) {
      EXPECT_EQ(new_lines[i], "\"QVLastAccessName\"=\"192.0.2.10\"");
    } else {
      EXPECT_EQ(new_lines[i], old_lines[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RegistryExportTest,
                         ::testing::Values("agent_export_utf16.reg", "agent_export_utf8.reg"));

TEST_F(RegistryFileTest, UnknownLinesAndCommentsSurviveARewrite) {
  file_.write(
      "Windows Registry Editor Version 5.00\n"
      "; written by hand\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
      "\"A\"=\"1\"\n"
      "a line this format does not know\n"
      "\"Removed\"=-\n"
      "; a comment\n"
      "\"B\"  =  dword:00000002\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Test\\Sub]\n"
      "\"C\"=\"3\"\n");
  // Comments, lines the parser does not know and the deletion line are kept verbatim. The new
  // value goes after the section's last line, before its blank line, and "a" updates "A" while
  // keeping that spelling.
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "New", "x", REG_SZ), 0u);
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "a", "one", REG_SZ), 0u);
  EXPECT_EQ(file_.bytes(),
            "Windows Registry Editor Version 5.00\n"
            "; written by hand\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
            "\"A\"=\"one\"\n"
            "a line this format does not know\n"
            "\"Removed\"=-\n"
            "; a comment\n"
            "\"B\"  =  dword:00000002\n"
            "\"New\"=\"x\"\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Test\\Sub]\n"
            "\"C\"=\"3\"\n");
}

TEST_F(RegistryFileTest, AFileThatIsNotWellFormedIsRefusedAndLeftAsItIs) {
  // The good file uses CRLF line ends and a wrapped hex(7) value, so truncations can cut inside a
  // quote, after a continuation backslash or inside a key line.
  const std::string good = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n"
                           "\"Name\"=\"value\"\r\n\"List\"=hex(7):61,00,00,00,\\\r\n  00,00\r\n";
  std::string utf16 = "\xFF\xFE";
  // Each byte gets a zero high byte, which yields UTF-16LE for the ASCII text of good.
  for (char c : good) utf16 += std::string{c, '\0'};
  struct Case {
    const char *what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"truncated inside a quoted value", good.substr(0, good.find("value") + 2)},
      {"truncated after a continuation", good.substr(0, good.find("  00,00"))},
      {"truncated UTF-16 (odd length)", utf16.substr(0, utf16.size() - 3)},
      {"truncated key line", good.substr(0, good.find("\\Test]"))},
      {"garbled dword", good + "\"Port\"=dword:0000zz00\r\n"},
      {"garbled hex", good + "\"Bin\"=hex:0g,01\r\n"},
      {"unknown escape", good + "\"Bad\"=\"a\\tb\"\r\n"},
      {"binary junk", "\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00"s},
      {"invalid UTF-8", good + "\"Caf\xC3\x28\"=\"x\"\r\n"},
      {"missing header", good.substr(good.find('['))},
      {"value before any key", "Windows Registry Editor Version 5.00\r\n\"A\"=\"1\"\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    file_.write(c.bytes);
    log_.clear();
    char *text = nullptr;
    uint32_t number = 5;
    // Every call on a refused file returns 1009. The outputs stay as on any failure: text null,
    // number still 5.
    EXPECT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", &text), 1009u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, "Software\\Test", "Port", &number), 1009u);
    EXPECT_EQ(number, 5u);
    EXPECT_EQ(addRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Other"), 1009u);
    EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", "new", REG_SZ), 1009u);
    // The file keeps its exact bytes and no temporary file is left next to it.
    EXPECT_EQ(file_.bytes(), c.bytes);
    EXPECT_EQ(file_.leftovers(), std::vector<std::string>{});
    const std::string messages = log_.messages();
    EXPECT_NE(messages.find("[ERROR] ReadRegSZ: Error while opening registry key Software\\Test ,and the error is  1009 \n"),
              std::string::npos);
    EXPECT_NE(messages.find("[ERROR] writeValue:  WriteValue failure during key creation! 1009 \n"),
              std::string::npos);
    EXPECT_NE(messages.find("Error Message : The configuration registry database is corrupt. \n"),
              std::string::npos);
  }
}

// Fault injection: the store's system calls fail half-way through a save.
struct Faults {
  // Counts write calls, so only the first one succeeds, and only half-way.
  static inline int writes = 0;
  // Writes half the buffer on the first call, then reports a full disk, so the save fails after
  // partial output.
  static long half_then_disk_full(int fd, const void *buffer, unsigned long size) {
    if (writes++ == 0) return ::write(fd, buffer, size / 2);
    errno = ENOSPC;
    return -1;
  }
  static int fsync_fails(int) {
    errno = EIO;
    return -1;
  }
  static int rename_fails(const char *, const char *) {
    errno = EACCES;
    return -1;
  }
  // Pass-through versions for the calls that a case does not break.
  static long real_write(int fd, const void *buffer, unsigned long size) { return ::write(fd, buffer, size); }
  static int real_fsync(int fd) { return ::fsync(fd); }
  static int real_rename(const char *from, const char *to) { return ::rename(from, to); }
};

TEST_F(RegistryFileTest, AFailedSaveLeavesTheOldFileAndReportsTheError) {
  struct Case {
    const char *what;
    plat::RegistryFileIo io;
    uint32_t code;
    const char *text;
  };
  // Each errno is reported as the code shown, with its message in the log: ENOSPC as 112, EIO as
  // 29 and EACCES as 5.
  const Case cases[] = {
      {"write fails half-way", {Faults::half_then_disk_full, Faults::real_fsync, Faults::real_rename}, 112,
       "There is not enough space on the disk."},
      {"fsync fails", {Faults::real_write, Faults::fsync_fails, Faults::real_rename}, 29,
       "The system cannot write to the specified device."},
      {"rename fails", {Faults::real_write, Faults::real_fsync, Faults::rename_fails}, 5, "Access is denied."},
  };
  // A successful first save produces the file that every failing case must leave unchanged.
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "Port", "80", REG_DWORD), 0u);
  const std::string saved = file_.bytes();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Faults::writes = 0;
    log_.clear();
    // The injected calls stay in force only for this writeValue and are removed before the checks,
    // so later saves use the real calls.
    plat::set_registry_io_for_testing(&c.io);
    EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "Port", "3072", REG_DWORD), c.code);
    plat::set_registry_io_for_testing(nullptr);
    EXPECT_EQ(file_.bytes(), saved);
    EXPECT_EQ(file_.leftovers(), std::vector<std::string>{});
    const std::string code = std::to_string(c.code);
    // The error lines carry the key, name and data of the failed write, and type 4 for REG_DWORD.
    EXPECT_NE(log_.messages().find("[ERROR] writeValue:  Function WriteValue failure!:" + code + "\n"
                                   "[ERROR] writeValue:    Subkey: Software\\Test \n"
                                   "[ERROR] writeValue:    Valuename: Port \n"
                                   "[ERROR] writeValue:    Valuedata: 3072 \n"
                                   "[ERROR] writeValue:    Datatype: 4 \n"
                                   "[ERROR] Error Code : " + code + " , Error Message : " + c.text + " \n"),
              std::string::npos)
        << log_.messages();
  }
  // A failed first save of a new registry leaves no file behind.
  ScratchRegistryFile fresh;
  // Resetting the counter lets the first write half-succeed again, this time for the new file.
  Faults::writes = 0;
  plat::set_registry_io_for_testing(&cases[0].io);
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "Port", "3072", REG_DWORD), 112u);
  plat::set_registry_io_for_testing(nullptr);
  // With no previous file, a failed save must leave neither a partial registry file nor its
  // temporary copy.
  EXPECT_FALSE(fresh.exists());
  EXPECT_EQ(fresh.leftovers(), std::vector<std::string>{});
  // The store is usable again once the fault is gone.
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\Test", "Port", "3072", REG_DWORD), 0u);
}

// The registry text of ReadRegSZ, or "<code>" when it fails.
std::string read_text(const char *key, const char *name) {
  char *text = nullptr;
  const uint32_t code = ReadRegSZ(HKEY_LOCAL_MACHINE, key, name, &text);
  // A failure or a null text becomes "<code>", for example "<1009>", so results compare as plain
  // strings.
  std::string result = code == 0 && text != nullptr ? std::string(text) : "<" + std::to_string(code) + ">";
  free(text);
  return result;
}

// Sets the file's modification time `seconds` into the past.
void age_file(const std::string &path, int seconds) {
  struct stat status;
  // lstat and AT_SYMLINK_NOFOLLOW age the named entry itself: a link rather than its target.
  ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
  // Access and modification time are both set to the old modification time minus seconds, with
  // nanoseconds cleared.
  const timespec times[2] = {{status.st_mtim.tv_sec - seconds, 0}, {status.st_mtim.tv_sec - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(RegistryFileTest, ALinkedRegistryFileIsWrittenThroughAndStaysALink) {
  namespace fs = std::filesystem;
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> target, in the state folder
    const char *real;                                          // the file the chain leads to
    bool real_exists;
  };
  // Links may be relative, absolute, chained through another link into a subfolder, or point to a
  // file not yet created.
  const Case cases[] = {
      {"relative link", {{"registry.reg", "real.reg"}}, "real.reg", true},
      {"absolute link", {{"registry.reg", "{folder}/real.reg"}}, "real.reg", true},
      {"chain into another folder", {{"registry.reg", "next.reg"}, {"next.reg", "sub/real.reg"}}, "sub/real.reg", true},
      {"link to a file not yet made", {{"registry.reg", "sub/real.reg"}}, "sub/real.reg", false},
  };
  const fs::path folder = fs::path(file_.path()).parent_path();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The registry file's folder is wiped for each case and rebuilt with a sub folder, so no link
    // from an earlier case remains.
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    const fs::path real = folder / c.real;
    if (c.real_exists) qvtest::write_file(real, kAgentFile);
    for (const auto &[name, target] : c.links) {
      std::string to = target;
      // Replaces the 8-character {folder} placeholder with the folder's absolute path.
      if (to.starts_with("{folder}")) to = folder.string() + to.substr(8);
      fs::create_symlink(to, folder / name);
    }
    ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "Port", "8080", REG_SZ), 0u);
    // The save writes through the chain to its final target, so the link remains and the lock file
    // sits beside the real file.
    EXPECT_TRUE(fs::is_symlink(file_.path()));
    EXPECT_TRUE(fs::exists(real.string() + ".lock"));
    EXPECT_EQ(read_text(kAgentKey, "Port"), "8080");
    // The value is in the real file, beside the others.
    const std::string bytes = qvtest::read_file(real);
    EXPECT_NE(bytes.find("\"Port\"=\"8080\""), std::string::npos) << bytes;
    if (c.real_exists) {
      // When the real file existed before, its other values survive the write.
      EXPECT_NE(bytes.find("\"Empty\"=\"\""), std::string::npos) << bytes;
    }
  }
}

TEST_F(RegistryFileTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
  namespace fs = std::filesystem;
  struct Case {
    const char *what;
    void (*make)(const std::string &path);
  };
  const Case cases[] = {
      {"FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"folder", [](const std::string &path) { fs::create_directory(path); }},
      {"link to a device", [](const std::string &path) { fs::create_symlink("/dev/zero", path); }},
  };
  const fs::path folder = fs::path(file_.path()).parent_path();
  // Before the store refused them, each of these waited for ever.
  alarm(20);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    c.make(file_.path());
    log_.clear();
    // Reads and writes both refuse with 1009, and the entry keeps its type: a link stays a link, a
    // FIFO a FIFO, a folder a folder.
    EXPECT_EQ(read_text(kAgentKey, "QVAgentInstallDir"), "<1009>");
    EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "Port", "8080", REG_SZ), 1009u);
    EXPECT_EQ(fs::symlink_status(file_.path()).type(),
              std::string(c.what) == "link to a device" ? fs::file_type::symlink
              : std::string(c.what) == "FIFO"           ? fs::file_type::fifo
                                                        : fs::file_type::directory);
    EXPECT_NE(log_.messages().find(" is not a regular file; it is left as it is.\n"), std::string::npos);
  }
  // Cancels the pending alarm once every case has returned.
  alarm(0);
}

TEST_F(RegistryFileTest, AFileOverTheSizeLimitIsRefused) {
  // Well-formed, but too large: a comment line pads it past 64 MiB.
  std::string bytes = kAgentFile + ";" + std::string(64 * 1024 * 1024, 'x') + "\n";
  file_.write(bytes);
  EXPECT_EQ(read_text(kAgentKey, "QVAgentInstallDir"), "<1009>");
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "Port", "8080", REG_SZ), 1009u);
  // The unchanged size shows that the refused write did not rewrite the file.
  EXPECT_EQ(std::filesystem::file_size(file_.path()), bytes.size());
  EXPECT_NE(log_.messages().find(" is larger than 67108864 bytes; it is left as it is.\n"), std::string::npos);
}

TEST_F(RegistryFileTest, AnUnchangedFileIsParsedOnceAndEveryChangeIsSeen) {
  file_.write(kAgentFile);
  // A file changed in the last two seconds is always read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // From here on, twenty reads of the unchanged file must cost exactly one parse.
  const uint64_t before = plat::registry_file_parses();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(read_text(kAgentKey, "QVAgentInstallDir"), "C:\\Agent\\");
  EXPECT_EQ(plat::registry_file_parses() - before, 1u);

  // An edit in place that keeps the size and the modification time is seen.
  std::string edited = kAgentFile;
  // Replacing 9 characters with 9 keeps the size; the file text escapes each backslash, hence the
  // doubled ones.
  edited.replace(edited.find("C:\\\\Agent"), 9, "D:\\\\Agent");
  struct stat old_status;
  ASSERT_EQ(stat(file_.path().c_str(), &old_status), 0);
  {
    std::FILE *out = std::fopen(file_.path().c_str(), "r+");
    ASSERT_NE(out, nullptr);
    std::fwrite(edited.data(), 1, edited.size(), out);
    std::fclose(out);
  }
  // Restoring the old access and modification times leaves size and modification time as they
  // were, yet the next read must still see D:.
  const timespec times[2] = {old_status.st_atim, old_status.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file_.path().c_str(), times, 0), 0);
  EXPECT_EQ(read_text(kAgentKey, "QVAgentInstallDir"), "D:\\Agent\\");

  // Another process writes: this one reads its value and keeps it on its own write.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "FromChild", "child", REG_SZ) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent sees the child's value, and its own next write keeps it.
  EXPECT_EQ(read_text(kAgentKey, "FromChild"), "child");
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "FromParent", "parent", REG_SZ), 0u);
  // What this process saved needs no parse.
  const uint64_t after_save = plat::registry_file_parses();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(read_text(kAgentKey, "FromChild"), "child");
  EXPECT_EQ(read_text(kAgentKey, "FromParent"), "parent");
  EXPECT_EQ(plat::registry_file_parses(), after_save);
  // The file's own values plus FromChild and FromParent make ten.
  EXPECT_EQ(file_.values(kAgentKey).size(), 10u);
}

// A writer blocked half-way through its temporary file, to be killed there.
long write_half_then_wait(int fd, const void *buffer, unsigned long size) {
  // Writes half the buffer, then waits in pause() until a signal kills the process; the return is
  // never reached.
  const long written = ::write(fd, buffer, size / 2);
  for (;;) pause();
  return written;
}

TEST_F(RegistryFileTest, ASaveRemovesTheTemporaryFilesOfDeadWriters) {
  namespace fs = std::filesystem;
  // A first save makes the registry file exist before the writer starts.
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "Port", "80", REG_SZ), 0u);
  const fs::path folder = fs::path(file_.path()).parent_path();

  // A writer killed with SIGKILL in the middle of its save.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The child installs the blocking write, so its save stops with a partial temporary file.
    static const plat::RegistryFileIo blocking = {write_half_then_wait, Faults::real_fsync, Faults::real_rename};
    plat::set_registry_io_for_testing(&blocking);
    writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "Port", "81", REG_SZ);
    _exit(1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to ten seconds for the writer's temporary file, then kills the writer so that
  // file is left behind.
  while (file_.leftovers().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_EQ(file_.leftovers().size(), 1u);

  // Others: a process that has ended, a live one (this test's parent) with
  // a fresh and an old file, and names that are not the store's.
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  // The child exits at once and is reaped, leaving a process ID that no longer runs.
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, &status, 0), ended);
  // The test process's parent stays alive for the whole test, which gives a live owner ID.
  const std::string live = std::to_string(getppid());
  struct Planted {
    std::string name;
    int age_seconds;
    bool removed;
  };
  // These names follow registry.reg.<pid>.<six characters>. Such a file is removed when its owner
  // has ended or it is old (120 seconds here). A fresh file of a live owner, a suffix of another
  // shape and another base name are kept.
  const Planted planted[] = {
      {"registry.reg." + std::to_string(ended) + ".a1B2c3", 0, true},
      {"registry.reg." + live + ".Fresh1", 0, false},
      {"registry.reg." + live + ".Old123", 120, true},
      {"registry.reg.backup", 3600, false},
      {"registry.reg.1.tooLong7", 3600, false},
      {"other.reg." + live + ".Old123", 3600, false},
  };
  for (const Planted &p : planted) {
    qvtest::write_file((folder / p.name).string(), "Windows Registry Editor Version 5.00\n");
    if (p.age_seconds > 0) age_file((folder / p.name).string(), p.age_seconds);
  }
  // This save must clear the killed writer's file and the planted files marked removed.
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "Port", "82", REG_SZ), 0u);
  std::vector<std::string> kept;
  for (const Planted &p : planted) {
    if (!p.removed) kept.push_back(p.name);
  }
  std::vector<std::string> left = file_.leftovers();
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  // Both lists are sorted, so the comparison ignores directory order.
  EXPECT_EQ(left, kept);
  EXPECT_EQ(read_text(kAgentKey, "Port"), "82");
}

// Two processes each write 500 distinct names to one key. All 1000 must be in the file afterwards,
// each with its own data, so neither process's save may drop the other's values.
TEST(RegistryConcurrencyTest, TwoProcessesWritingTheSameKeyLoseNothing) {
  ScratchRegistryFile file;
  constexpr int kWrites = 500;
  const auto write_all = [&](const char *prefix) {
    int failures = 0;
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      if (writeValue(HKEY_LOCAL_MACHINE, "Software\\Shared", name.c_str(), name.c_str(), REG_SZ) != 0) {
        ++failures;
      }
    }
    return failures;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit without returning into the test framework; its status tells
  // whether any write failed.
  if (child == 0) _exit(write_all("Child") == 0 ? 0 : 1);
  EXPECT_EQ(write_all("Parent"), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::vector<plat::RegistryValue> values = file.values("Software\\Shared");
  ASSERT_EQ(values.size(), 2u * kWrites);
  std::map<std::string, std::vector<uint8_t>> by_name;
  for (const plat::RegistryValue &value : values) by_name[value.name] = value.data;
  for (const char *prefix : {"Child", "Parent"}) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      ASSERT_EQ(by_name.count(name), 1u) << name;
      // The names are ASCII, so widening each char gives the UTF-16 text that was stored, with one
      // terminator.
      EXPECT_EQ(by_name[name], utf16le(std::u16string(name.begin(), name.end())));
    }
  }
}

}  // namespace
