// OIDs and IPv4 addresses as arrays of 32-bit sub-identifiers.
#include "zorrel/runtime/oid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"

namespace {

TEST(ConvertToOidOrIpFromString, ParsesPartsBetweenDots) {
  struct Case {
    const char *text;
    unsigned char is_address;
    int32_t expected;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {".1.3.6.1", 0, 4, {1, 3, 6, 1}},
      {"10.0.0.1", 1, 4, {10, 0, 0, 1}},
      {".4294967295", 0, 1, {4294967295u}},
      {".1.+2.-1", 0, 3, {1, 2, 4294967295u}},
      {"10..0.1", 1, -1, {}},
      {"10.0.0.", 1, -1, {}},
      {".1.3.", 0, -1, {}},
      {"1.3.6", 0, -1, {}},  // an OID text is read from its second character
      {".1.x", 0, -1, {}},
      {".1.-", 0, -1, {}},
      {".1.2a", 0, -1, {}},
      {".4294967296", 0, -1, {}},
      {"abc", 0, -1, {}},
      {"", 1, -1, {}},
  };
  for (const Case &c : cases) {
    uint32_t *ids = nullptr;
    EXPECT_EQ(ConvertToOidOrIpFromString(&ids, c.text, c.is_address), c.expected) << c.text;
    if (c.expected > 0) {
      ASSERT_NE(ids, nullptr) << c.text;
      EXPECT_EQ(std::vector<uint32_t>(ids, ids + c.expected), c.ids) << c.text;
    } else {
      EXPECT_EQ(ids, nullptr) << c.text;
    }
    std::free(ids);
  }
}

// A text without dots is logged as an error for each kind. LogCapture sets trace level, so the
// entry trace line also shows.
TEST(ConvertToOidOrIpFromString, LogsATextWithoutDots) {
  LogCapture log;
  uint32_t *ids = nullptr;
  ConvertToOidOrIpFromString(&ids, "1", 1);
  ConvertToOidOrIpFromString(&ids, "1", 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("[TRACE] \n\t@@@@@ Inside ConvertToOidOrIpFromString() @@@@@ \n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] Incorrect format of IpAddress\n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] Incorrect format of OID\n"), std::string::npos);
}

TEST(IsValidIPAddress, FourPartsOfZeroTo255) {
  struct Case {
    const char *text;
    ZStatus expected;
  };
  const Case cases[] = {
      {"192.168.0.1", TRUE},   {"0.0.0.0", TRUE},        {"255.255.255.255", TRUE},
      {"00.0.000.1", TRUE},    {"+1.2.3.4", TRUE},       {"192.168.0.256", FALSE},
      {"192.168.0.", FALSE},   {"1.2.3", FALSE},         {".1.2.3", FALSE},
      {"1..2.3", FALSE},       {"1.2.3.4.5", FALSE},     {"1.2.3.a", FALSE},
      {"-0.1.2.3", FALSE},     {"+0.1.2.3", FALSE},      {"-1.2.3.4", FALSE},
      {"1.2.3.99999999999999999999", FALSE},             {"", FALSE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsValidIPAddress(c.text, static_cast<int32_t>(std::string(c.text).size())), c.expected)
        << c.text;
  }
  // Only the first `length` characters count.
  EXPECT_EQ(IsValidIPAddress("1.2.3.4xyz", 7), TRUE);
  EXPECT_EQ(IsValidIPAddress("1.2.3.4", 5), FALSE);
  EXPECT_EQ(IsValidIPAddress(nullptr, 4), FALSE);
}

TEST(OidTexts, SubIdentifiersInDecimalAfterDots) {
  const uint32_t ids[] = {1, 3, 6, 4294967295u};
  // The size goes in as a byte count (16 for four ids) and comes back as the text length, 17.
  int32_t size = sizeof ids;
  char *text = ConvertToStringFromOID(ids, &size);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, ".1.3.6.4294967295");
  EXPECT_EQ(size, 17);
  std::free(text);

  char output[OID_TEXT_CAPACITY(4)];
  EXPECT_EQ(ConvertToStringFromOid(ids, 4, output), TRUE);
  EXPECT_STREQ(output, ".1.3.6.4294967295");

  const uint32_t address[] = {99, 192, 168, 0, 1};
  // Starting at index 1 and stopping before 5 takes the four ids after the 99.
  EXPECT_STREQ(ConvertToIpAddressFromOid(output, address, 1, 5), "192.168.0.1");
}

TEST(OidTexts, DotCountsAndValidity) {
  EXPECT_EQ(GetOidLength(".1.3.6.1", 8), 4);
  // Only the first 4 characters, ".1.3", are counted, so the result is 2 dots.
  EXPECT_EQ(GetOidLength(".1.3.6.1", 4), 2);
  EXPECT_EQ(IsValidOid(".1.3", 4), TRUE);
  // One part is refused, while two are accepted.
  EXPECT_EQ(IsValidOid(".1", 2), FALSE);
  EXPECT_EQ(IsValidOid("1.3.6", 5), FALSE);
}

TEST(CompareOid, FirstDifferenceThenLength) {
  struct Case {
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    int expected;
  };
  const Case cases[] = {
      {{1, 3, 6}, {1, 3, 6, 1}, -1},
      {{1, 3, 6, 1}, {1, 3, 6}, 1},
      {{1, 3, 6, 1}, {1, 3, 6, 1}, 0},
      {{1, 4}, {1, 3, 6}, 1},
      {{0x80000000u}, {1}, 1},  // compared unsigned
      {{}, {}, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CompareOid(c.first.data(), static_cast<int32_t>(c.first.size()), c.second.data(),
                         static_cast<int32_t>(c.second.size())),
              c.expected);
  }
}

TEST(OidArrays, CopyingAndPicking) {
  const uint32_t source[] = {1, 3, 6, 1, 4};
  uint32_t target[5] = {0, 0, 0, 0, 0};
  // Copies the 2 ids starting at index 2 into the same positions of the target.
  SetNOid(target, source, 2, 2);
  EXPECT_EQ(std::vector<uint32_t>(target, target + 5), (std::vector<uint32_t>{0, 0, 6, 1, 0}));
  CopyOid(target, source, 5);
  EXPECT_EQ(std::vector<uint32_t>(target, target + 5), (std::vector<uint32_t>{1, 3, 6, 1, 4}));

  EXPECT_EQ(GetNextSubId(3, source, 5), 6u);
  // 6 reaches past the five ids, and 0 comes back.
  EXPECT_EQ(GetNextSubId(6, source, 5), 0u);

  const uint32_t codes[] = {0, 65, 320, 98};
  char characters[4];
  // Takes three codes starting at index 1, each reduced modulo 255, and writes a terminator after
  // them.
  ConvertToCharArray(characters, codes, 1, 3);
  EXPECT_STREQ(characters, "AAb");  // 320 % 255 = 65

  uint32_t from_text[2];
  CopyStringToOid(from_text, "a\xE9");
  EXPECT_EQ(from_text[0], 97u);
  EXPECT_EQ(from_text[1], 0xFFFFFFE9u);  // the signed character code
  const unsigned char bytes[] = {0xE9};
  // Unsigned bytes give their plain value, 233.
  CopyStringToOID(from_text, bytes, 1);
  EXPECT_EQ(from_text[0], 233u);

  uint32_t *copy = nullptr;
  int32_t count = 0;
  ASSERT_EQ(ReallocateAndSetOID(&copy, &count, source, 5), TRUE);
  ASSERT_EQ(ReallocateAndSetOID(&copy, &count, source + 1, 2), TRUE);
  EXPECT_EQ(count, 2);
  // The third entry reads 0, so a zero follows the copied ids after reallocation.
  EXPECT_EQ(std::vector<uint32_t>(copy, copy + 3), (std::vector<uint32_t>{3, 6, 0}));
  std::free(copy);
}

TEST(OidArrays, PrintedAtDebugLevel) {
  LogCapture log;
  const uint32_t ids[] = {1, 3};
  // Each id is logged at debug level followed by a tab, and each byte is written with the format
  // given.
  PrintOid(ids, 2);
  const unsigned char bytes[] = {0xAB};
  PrintStream(bytes, 1, "%02X:");
  const std::string text = log.Text();
  EXPECT_NE(text.find("[DEBUG] 1\t"), std::string::npos);
  EXPECT_NE(text.find("[DEBUG] 3\t"), std::string::npos);
  EXPECT_NE(text.find("[DEBUG] AB:"), std::string::npos);
}

}  // namespace
