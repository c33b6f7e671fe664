/*
 * Tests the narrow registry calls ReadRegSZ, ReadDwordRegistryData, writeValue and addRegistryKey
 * against a scratch registry, checking return codes, output buffers, stored bytes and the exact
 * log lines each call emits. Every test gets a fresh fixture, so the scratch registry starts
 * untouched and the log capture starts empty; tests that need the agent's values call
 * load(kAgentFile) first. Reads hand back buffers that the caller releases with free(). Writes are
 * checked through registry_.values(), which gives a key's stored values with their types and raw
 * bytes. One test wraps writes in a qv::WriteHold to show that only this process's reads see them
 * while the hold lasts.
 */
#include "qvagent/agent/registry_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/write_hold.h"
#include "platform/code_page.h"
#include "tests/agent/log_capture.h"
#include "tests/agent/registry_test_support.h"
#include "tests/agent/test_system.h"

namespace {

using namespace std::string_literals;
using qvtest::kAgentFile;
using qvtest::kAgentKey;
using qvtest::kServerKey;
using qvtest::LogCapture;
using qvtest::ScratchRegistry;
using qvtest::system_error_text;
using qvtest::utf16le;

// gtest builds a new fixture for every TEST_F, so no registry content or captured log carries over
// from one test to the next.
class RegistryAccessTest : public ::testing::Test {
 protected:
  ScratchRegistry registry_;
  LogCapture log_;
};

TEST_F(RegistryAccessTest, ReadRegSZGivesTheValueBytesFollowedByFiveZeros) {
  struct Case {
    const char *name;
    std::string bytes;  // the value as the narrow interface returns it
  };
  // Names match without regard to case, and values that are not text come back as their raw bytes.
  // The same call therefore reads a REG_DWORD, a REG_EXPAND_SZ left unexpanded, a REG_MULTI_SZ
  // with its double terminator and an 8-byte blob.
  const Case cases[] = {
      {"QVAgentInstallDir", "C:\\Agent\\\0"s},
      {"qvagentinstalldir", "C:\\Agent\\\0"s},  // names compare without regard to case
      {"Empty", "\0"s},
      {"ImagedComputer", "\x00\x0c\x00\x00"s},  // a REG_DWORD comes back as its raw bytes
      {"Expand", "%A%\0"s},
      {"Multi", "a\0b\0\0"s},
      {"Big", "\x01\x02\x03\x04\x05\x06\x07\x08"s},
      {nullptr, "default text\0"s},  // no name: the key's default value
  };
  registry_.load(kAgentFile);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(default)");
    // Starting from a non-null dummy shows that the call sets the output pointer itself; the dummy
    // is never dereferenced.
    char *data = reinterpret_cast<char *>(0x1);
    ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kAgentKey, c.name, &data), 0u);
    ASSERT_NE(data, nullptr);
    // Five more zero bytes must follow the value's own bytes. For example, "C:\Agent\" is 9
    // characters plus its terminator, so 15 bytes are compared.
    EXPECT_EQ(std::string(data, c.bytes.size() + 5), c.bytes + std::string(5, '\0'));
    free(data);
  }
  // Apart from the byte checks, the Empty value must also read as a zero-length C string.
  char *empty = nullptr;
  ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kAgentKey, "Empty", &empty), 0u);
  EXPECT_EQ(strlen(empty), 0u);
  free(empty);
  // None of these successful reads may log anything.
  EXPECT_EQ(log_.messages(), "");
}

TEST_F(RegistryAccessTest, ReadRegSZOfAMissingValueIsSilentAndOfAMissingKeyLogs) {
  registry_.load(kAgentFile);
  char *data = reinterpret_cast<char *>(0x1);
  // A missing value in an existing key returns 2 and clears the output, without any log line.
  EXPECT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kAgentKey, "Missing", &data), 2u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(log_.messages(), "");

  data = reinterpret_cast<char *>(0x1);
  // A missing key returns the same 2 but, unlike a missing value, logs an error that names the
  // key.
  EXPECT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, "Software\\Nowhere", "Missing", &data), 2u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(log_.messages(),
            "[ERROR] ReadRegSZ: Error while opening registry key Software\\Nowhere ,and the error is  2 \n");
}

TEST_F(RegistryAccessTest, ReadDwordRegistryDataReadsAtMostFourBytes) {
  struct Case {
    const char *key;
    const char *name;
    uint32_t initial;
    uint32_t code;
    uint32_t result;
    const char *log;
  };
  // Each case starts from a known integer so the test can tell which bytes a read replaced. A
  // failed read must keep the initial 7. ImagedComputer's bytes 00 0c 00 00 read as 0x00000c00 =
  // 3072. The 8-byte Big is refused with 234 and leaves 7. In Short, the expected 0xAABB0201 shows
  // that a two-byte value 01 02 lands in the low-order bytes of the little-endian integer.
  const Case cases[] = {
      {kAgentKey, "ImagedComputer", 7, 0, 3072, ""},
      {kAgentKey, "Big", 7, 234, 7,
       "[ERROR] ReadDwordRegistryData: Error while reading DWORD value of Big : 234 \n"},
      {kAgentKey, "Missing", 7, 2, 7, "[DEBUG] ReadDwordRegistryData:  value  Missing Not found: 2 \n"},
      {"Software\\Nowhere", "Port", 7, 2, 7,
       "[DEBUG] ReadDwordRegistryData:  value  Port Not found: 2 \n"},
      // A shorter value replaces only its own bytes of the integer.
      {kAgentKey, "Short", 0xAABBCCDD, 0, 0xAABB0201, ""},
  };
  registry_.load(kAgentFile);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared for each case, so every expectation sees only that call's lines.
    log_.clear();
    uint32_t value = c.initial;
    EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, c.key, c.name, &value), c.code);
    EXPECT_EQ(value, c.result);
    EXPECT_EQ(log_.messages(), c.log);
  }
}

TEST_F(RegistryAccessTest, WriteValueCreatesTheKeyWithItsParentsAndLogsEachStep) {
  // The key and all of its parents must be absent at the start, so that the creation path is
  // taken.
  ASSERT_TRUE(registry_.untouched());
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kServerKey, "QVLastAccessName", "qvserver.example.test", REG_SZ),
            0u);
  // The whole log sequence is compared, including the closing message built from system error 0.
  EXPECT_EQ(log_.messages(),
            "[DEBUG] @@@@@@@@ Inside writeValue Method @@@@@@@@ \n"
            "[DEBUG] writeValue: Subkey : Software\\Norhalt\\Quorvane\\QVAgent\\ServerInfo \n"
            "[DEBUG] writeValue: Value Name: QVLastAccessName \n"
            "[DEBUG] writeValue: Value Data: qvserver.example.test \n"
            "[DEBUG] writeValue:  Data type is REG_SZ or REG_EXPAND_SZ or REG_BINARY: 44\n"
            "[DEBUG] addRegistryKey: Inside addRegistryKey method ...... \n"
            "[DEBUG] addRegistryKey:  Create registry key function successfull: 1 \n"
            "[DEBUG] writeValue:  Key found ...!: 0\n"
            "[DEBUG] writeValue:  After addRegistryKey method in writeValue method!!\n"
            "[INFO] Message : " + system_error_text(0) + " \n"
            "[DEBUG] @@@@@@@@ End Of writeValue Method @@@@@@@@ \n");
  // Only ServerInfo receives a value, stored as UTF-16LE text with one terminating zero unit.
  const std::vector<plat::RegistryValue> written = registry_.values(kServerKey);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], (plat::RegistryValue{"QVLastAccessName", REG_SZ, utf16le(u"qvserver.example.test")}));
  // The parents created along the way stay without values.
  for (const char *parent : {"Software\\Norhalt", "Software\\Norhalt\\Quorvane", kAgentKey}) {
    EXPECT_EQ(registry_.values(parent), std::vector<plat::RegistryValue>{}) << parent;
  }

  // The key exists now; names keep the case they were created with.
  log_.clear();
  // The key path and the value name differ only in case, so the existing key is opened and the
  // existing value replaced, keeping its first spelling.
  ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORHALT\\QUORVANE\\QVAGENT\\SERVERINFO",
                       "qvlastaccessname", "192.0.2.10", REG_SZ),
            0u);
  EXPECT_NE(log_.messages().find("[DEBUG] addRegistryKey:  Opened already existing key! \n"),
            std::string::npos);
  EXPECT_EQ(registry_.values(kServerKey),
            (std::vector<plat::RegistryValue>{{"QVLastAccessName", REG_SZ, utf16le(u"192.0.2.10")}}));
}

// Under a hold the writes reach only this process's reads, as a read of the
// written value would give them; the registry keeps what it had, and the
// hold's end forgets them.
TEST_F(RegistryAccessTest, WritesUnderAHoldAreReadBackAndLeaveTheRegistryAlone) {
  registry_.load(kAgentFile);
  const std::vector<plat::RegistryValue> before = registry_.values(kAgentKey);
  {
    // While the hold lives, writes and key creations stay inside this process; the scratch
    // registry keeps what load put there.
    qv::WriteHold hold;
    EXPECT_TRUE(qv::writes_held());
    ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "QVAgentInstallDir", "D:\\Other\\", REG_SZ), 0u);
    ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, "Software\\New\\Key", "Port", "8080", REG_DWORD), 0u);
    // An empty name is still refused with 13, so the hold does not skip writeValue's argument
    // checks.
    ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, "", "x", REG_SZ), 13u);  // refused as without a hold
    EXPECT_EQ(addRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Another"), 0u);
    { qv::WriteHold nested; }  // the outer hold keeps what was held

    char *text = nullptr;
    ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kAgentKey, "qvagentinstalldir", &text), 0u);
    // Held text reads back in the same layout as stored text: 9 characters, a terminator and five
    // extra zeros make 15 bytes.
    EXPECT_EQ(std::string(text, 15), "D:\\Other\\\0\0\0\0\0\0"s);
    free(text);
    uint32_t port = 0;
    // A held key is found by a path in other case, and the REG_DWORD text "8080" reads back as the
    // integer 8080.
    EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, "SOFTWARE\\NEW\\KEY", "Port", &port), 0u);
    EXPECT_EQ(port, 8080u);
    EXPECT_EQ(registry_.values(kAgentKey), before);
    EXPECT_EQ(registry_.values("Software\\New\\Key"), std::vector<plat::RegistryValue>{});
  }
  // Ending the outermost hold drops the held writes, so reads see the loaded text again and the
  // new key is missing once more.
  EXPECT_FALSE(qv::writes_held());
  char *text = nullptr;
  ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kAgentKey, "QVAgentInstallDir", &text), 0u);
  EXPECT_STREQ(text, "C:\\Agent\\");
  free(text);
  uint32_t port = 7;
  EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, "Software\\New\\Key", "Port", &port), 2u);
  EXPECT_EQ(port, 7u);
}

TEST_F(RegistryAccessTest, WriteValueStoresEachTypeAsTheRegistryKeepsIt) {
  struct Case {
    const char *name;
    const char *data;
    uint32_t type;
    std::string stored_name;
    std::vector<uint8_t> bytes;
  };
  // Text types are stored as UTF-16LE with terminators. REG_DWORD text is parsed as a signed
  // integer: "  -12abc" gives -12 (f4 ff ff ff), letters give 0, and 99999999999 is clamped to
  // 0x7fffffff. REG_BINARY text is also stored as UTF-16LE, with its terminator.
  const Case cases[] = {
      {"QVServerName", "qvserver", REG_SZ, "QVServerName", utf16le(u"qvserver")},
      {"--", "default", REG_SZ, "", utf16le(u"default")},  // "--" names the default value
      {"Cleared", "--", REG_SZ, "Cleared", utf16le(u"")},  // "--" data is the empty text
      {"Port", "3072", REG_DWORD, "Port", {0x00, 0x0c, 0x00, 0x00}},
      {"Zero", "--", REG_DWORD, "Zero", {0, 0, 0, 0}},
      {"Negative", "  -12abc", REG_DWORD, "Negative", {0xf4, 0xff, 0xff, 0xff}},
      {"Letters", "abc", REG_DWORD, "Letters", {0, 0, 0, 0}},
      {"Huge", "99999999999", REG_DWORD, "Huge", {0xff, 0xff, 0xff, 0x7f}},
      {"Source", "C:\\Agent\\patches\\", REG_EXPAND_SZ, "Source", utf16le(u"C:\\Agent\\patches\\")},
      {"History", "11.0", REG_MULTI_SZ, "History", utf16le(u"11.0", 2)},
      {"Blob", "ab", REG_BINARY, "Blob", {0x61, 0x00, 0x62, 0x00, 0x00, 0x00}},
      {"Größe", "groß €", REG_SZ, "Größe", utf16le(u"groß €")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, c.name, c.data, c.type), 0u);
  }
  // Each value by its name (the order of values is the registry's own).
  const std::vector<plat::RegistryValue> values = registry_.values(kAgentKey);
  // The count must match, so no two cases may have written to the same stored name.
  ASSERT_EQ(values.size(), std::size(cases));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = std::find_if(values.begin(), values.end(),
                                     [&](const plat::RegistryValue &value) { return value.name == c.stored_name; });
    ASSERT_NE(stored, values.end());
    EXPECT_EQ(stored->type, c.type);
    EXPECT_EQ(stored->data, c.bytes);
  }
  uint32_t port = 0;
  // The 3072 stored as 00 0c 00 00 reads back through the DWORD call.
  EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kAgentKey, "Port", &port), 0u);
  EXPECT_EQ(port, 3072u);
  // The narrow interface takes and gives texts in the system code page.
  std::string name;
  std::string expected;
  // The name and the expected text are converted to the system code page first, because ReadRegSZ
  // takes and returns narrow strings in it. The lowercase name also exercises case-insensitive
  // lookup of non-ASCII letters.
  ASSERT_EQ(plat::utf16_to_system(u"größe", &name), 0u);
  ASSERT_EQ(plat::utf16_to_system(u"groß €", &expected), 0u);
  char *text = nullptr;
  ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kAgentKey, name.c_str(), &text), 0u);
  EXPECT_STREQ(text, expected.c_str());
  free(text);
}

TEST_F(RegistryAccessTest, WriteValueWithoutNameOrDataReturns13AndTouchesNothing) {
  struct Case {
    const char *name;
    const char *data;
    uint32_t type;
    uint32_t code;
    const char *log;
  };
  // A null or empty name or data returns 13. An unknown type number returns 87.
  const Case cases[] = {
      {"Name", nullptr, REG_SZ, 13, "[INFO] writeValue : Valuename or Valuedata is Empty \n"},
      {"Name", "", REG_SZ, 13, "[INFO] writeValue : Valuename or Valuedata is Empty \n"},
      {nullptr, "data", REG_SZ, 13, "[INFO] writeValue : Valuename or Valuedata is Empty \n"},
      {"", "data", REG_DWORD, 13, "[INFO] writeValue : Valuename or Valuedata is Empty \n"},
      // A type that has no way to carry the text is refused before anything is written.
      {"Name", "data", 11, 87, "[ERROR] writeValue:  Function WriteValue failure!:87\n"},
  };
  for (const Case &c : cases) {
    log_.clear();
    EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kAgentKey, c.name, c.data, c.type), c.code);
    EXPECT_NE(log_.messages().find(c.log), std::string::npos) << log_.messages();
    // Checked after every case: a refused call must leave no key or value behind.
    EXPECT_TRUE(registry_.untouched());
  }
}

TEST_F(RegistryAccessTest, AddRegistryKeyReportsWhetherTheKeyWasNew) {
  // The first call creates the key and logs 1. The repeat in other case opens the existing key
  // instead. Both return 0.
  EXPECT_EQ(addRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Norhalt"), 0u);
  EXPECT_EQ(log_.messages(),
            "[DEBUG] addRegistryKey: Inside addRegistryKey method ...... \n"
            "[DEBUG] addRegistryKey:  Create registry key function successfull: 1 \n");
  log_.clear();
  EXPECT_EQ(addRegistryKey(HKEY_LOCAL_MACHINE, "software\\norhalt"), 0u);
  EXPECT_EQ(log_.messages(),
            "[DEBUG] addRegistryKey: Inside addRegistryKey method ...... \n"
            "[DEBUG] addRegistryKey:  Opened already existing key! \n");

  // A path with an empty key name is refused with the registry's code.
  log_.clear();
  // A leading backslash makes the first key name empty, which fails with 161; the code is logged
  // together with its system message.
  EXPECT_EQ(addRegistryKey(HKEY_LOCAL_MACHINE, "\\Software"), 161u);
  EXPECT_EQ(log_.messages(),
            "[DEBUG] addRegistryKey: Inside addRegistryKey method ...... \n"
            "[ERROR] addRegistryKey:  Create registry key \"\\Software\" function failed: 161 \n"
            "[ERROR] Error Code : 161 , Error Message : " + system_error_text(161) + " \n");
}

}  // namespace
