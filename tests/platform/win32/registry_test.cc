// The registry on Windows under a test key of HKEY_LOCAL_MACHINE: the
// platform's RegistryKey and the agent's four primitives on top of it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvagent/agent/registry_access.h"
#include "platform/registry.h"
#include "platform/win32_error.h"

namespace {

class Win32RegistryTest : public ::testing::Test {
 protected:
  // Deleting the whole test tree both before and after each test keeps values left by one test, or
  // by an earlier run that stopped midway, away from the next; the result is ignored because the
  // tree may be absent.
  void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestRoot); }
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kTestRoot); }

  // The bytes of a value as the narrow interface reads them.
  static std::vector<std::uint8_t> read(const plat::RegistryKey &key, const char *name, std::uint32_t *type) {
    // This is a two-call pattern: the first query has no buffer and reports the size in bytes, and
    // the second fills a buffer of that size, which resize then trims to the size that call
    // reports.
    std::uint32_t size = 0;
    EXPECT_EQ(key.query(name, type, nullptr, &size), 0u) << name;
    std::vector<std::uint8_t> bytes(size);
    EXPECT_EQ(key.query(name, type, bytes.data(), &size), 0u) << name;
    bytes.resize(size);
    return bytes;
  }

  static constexpr const char *kTestRoot = "Software\\QuorvanePlatformTest";
  // kKey lies under kTestRoot, so the SetUp and TearDown deletes also remove every key and value
  // the tests create, including Other\Deep.
  static constexpr const char *kKey = "Software\\QuorvanePlatformTest\\Agent\\ServerInfo";
};

std::vector<std::uint8_t> bytes_of(const char *text, std::size_t size) {
  return std::vector<std::uint8_t>(text, text + size);
}

std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  // The bytes are UTF-16 with the low byte first, two per unit, so the 22-unit host name with its
  // terminator becomes 44 bytes.
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

TEST_F(Win32RegistryTest, KeyIsCreatedOnceAndEveryTypeReadsBack) {
  plat::RegistryKey key;
  bool created = false;
  // created tells whether this call made the key; on the second call the key already exists, so it
  // still returns 0 but with created false.
  ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, kKey, &created), 0u);
  EXPECT_TRUE(created) << "the key and its parents are made";
  key.close();
  ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, kKey, &created), 0u);
  EXPECT_FALSE(created) << "an existing key is opened";

  struct Case {
    const char16_t *name;
    std::uint32_t type;
    std::vector<std::uint8_t> written;  // as RegSetValueExW takes them
    std::vector<std::uint8_t> read;     // as RegQueryValueExA gives them
  };
  // Sizes include the terminating nulls, so the narrow reads keep them: Text is written as 44
  // UTF-16 bytes and read as 22 bytes, and Multi keeps both inner nulls plus the final one. The
  // DWORD and binary bytes pass through unchanged, and the empty name stands for the key's default
  // value.
  const Case cases[] = {
      {u"Text", REG_SZ, utf16_bytes(std::u16string_view(u"qvserver.example.test", 22)),
       bytes_of("qvserver.example.test", 22)},
      {u"Empty", REG_SZ, utf16_bytes(std::u16string_view(u"", 1)), bytes_of("", 1)},
      {u"Expand", REG_EXPAND_SZ, utf16_bytes(std::u16string_view(u"%TEMP%\\patches\\", 16)),
       bytes_of("%TEMP%\\patches\\", 16)},
      {u"Multi", REG_MULTI_SZ, utf16_bytes(std::u16string_view(u"one\0two\0", 9)), bytes_of("one\0two\0", 9)},
      {u"Number", REG_DWORD, {0x00, 0x0C, 0x00, 0x00}, {0x00, 0x0C, 0x00, 0x00}},
      {u"Blob", REG_BINARY, {0xDE, 0xAD, 0x00, 0xBE, 0xEF}, {0xDE, 0xAD, 0x00, 0xBE, 0xEF}},
      {u"", REG_SZ, utf16_bytes(std::u16string_view(u"default", 8)), bytes_of("default", 8)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(key.set(c.name, c.type, c.written.data(), static_cast<std::uint32_t>(c.written.size())), 0u);
  }
  key.close();

  plat::RegistryKey reader;
  ASSERT_EQ(reader.open(HKEY_LOCAL_MACHINE, kKey, false), 0u);
  for (const Case &c : cases) {
    std::string name;
    // The case names are ASCII, so each UTF-16 unit narrows to one char, and the empty name stays
    // empty.
    for (const char16_t *unit = c.name; *unit != 0; ++unit) name.push_back(static_cast<char>(*unit));
    std::uint32_t type = 0;
    EXPECT_EQ(read(reader, name.c_str(), &type), c.read) << name;
    EXPECT_EQ(type, c.type) << name;
  }
}

TEST_F(Win32RegistryTest, MissingKeysAndValuesAndSmallBuffersGiveTheRegistrysCodes) {
  plat::RegistryKey key;
  EXPECT_EQ(key.open(HKEY_LOCAL_MACHINE, "Software\\QuorvanePlatformTest\\Nowhere", false), plat::kErrorFileNotFound);
  // A failed open leaves the key closed, and a query on the closed key then fails with
  // kErrorInvalidHandle.
  EXPECT_FALSE(key.is_open());
  std::uint32_t size = 0;
  EXPECT_EQ(key.query("Anything", nullptr, nullptr, &size), plat::kErrorInvalidHandle);

  bool created = false;
  ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, kKey, &created), 0u);
  const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(key.set(u"Long", REG_BINARY, eight, sizeof eight), 0u);
  EXPECT_EQ(key.query("Missing", nullptr, nullptr, &size), plat::kErrorFileNotFound);
  std::uint8_t four[4] = {};
  // size carries the buffer capacity in and, when kErrorMoreData comes back, the 8 bytes the value
  // needs out.
  size = sizeof four;
  EXPECT_EQ(key.query("Long", nullptr, four, &size), plat::kErrorMoreData);
  EXPECT_EQ(size, 8u) << "the size needed";
  // Names compare without regard to case.
  size = sizeof eight;
  std::uint8_t back[8] = {};
  EXPECT_EQ(key.query("LONG", nullptr, back, &size), 0u);
  EXPECT_EQ(std::memcmp(back, eight, sizeof eight), 0);
}

TEST_F(Win32RegistryTest, AgentPrimitivesRoundTrip) {
  // writeValue takes its data as text and turns it into a number for REG_DWORD. The reads below
  // show that "--" as a name writes the default value and "--" as DWORD data writes 0; null data
  // is refused with kErrorInvalidData.
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kKey, "QVLastAccessName", "qvserver.example.test", REG_SZ), 0u);
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kKey, "HTTPRequestTimeout", "3072", REG_DWORD), 0u);
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kKey, "--", "default text", REG_SZ), 0u);
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kKey, "Zero", "--", REG_DWORD), 0u);
  EXPECT_EQ(writeValue(HKEY_LOCAL_MACHINE, kKey, "Missing", nullptr, REG_SZ), plat::kErrorInvalidData);

  char *text = nullptr;
  // ReadRegSZ allocates the text, which the caller frees with std::free; a null value name reads
  // the default value.
  ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kKey, "QVLastAccessName", &text), 0u);
  EXPECT_STREQ(text, "qvserver.example.test");
  std::free(text);
  ASSERT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kKey, nullptr, &text), 0u);
  EXPECT_STREQ(text, "default text");
  std::free(text);
  // text first gets a non-null marker, to show that a failed read stores null rather than leaving
  // the old pointer.
  text = reinterpret_cast<char *>(1);
  EXPECT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, kKey, "NoSuchValue", &text), plat::kErrorFileNotFound);
  EXPECT_EQ(text, nullptr);
  // A missing key gives the same kErrorFileNotFound as a missing value.
  EXPECT_EQ(ReadRegSZ(HKEY_LOCAL_MACHINE, "Software\\QuorvanePlatformTest\\Nowhere", "x", &text),
            plat::kErrorFileNotFound);

  uint32_t number = 7;
  ASSERT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kKey, "HTTPRequestTimeout", &number), 0u);
  EXPECT_EQ(number, 3072u);
  ASSERT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kKey, "Zero", &number), 0u);
  EXPECT_EQ(number, 0u);
  // On failure ReadDwordRegistryData leaves its output alone, so the 7 survives the missing value.
  number = 7;
  EXPECT_EQ(ReadDwordRegistryData(HKEY_LOCAL_MACHINE, kKey, "NoSuchValue", &number), plat::kErrorFileNotFound);
  EXPECT_EQ(number, 7u);
  // The parent key Other does not exist yet, and the call must still return 0.
  EXPECT_EQ(addRegistryKey(HKEY_LOCAL_MACHINE, "Software\\QuorvanePlatformTest\\Other\\Deep"), 0u);
}

}  // namespace
