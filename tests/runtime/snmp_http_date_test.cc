// The SNMP DateAndTime octet string and the HTTP date forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log_capture.h"
#include "zorrel/runtime/http_date.h"
#include "zorrel/runtime/snmp_date_time.h"

namespace {

// Each text is a date and a time, with an optional third zone field. The zoned forms give eleven
// octets and the others give eight. A trailing comma with an empty zone gives the same eight
// octets as no zone at all, and the two 2024 cases differ only in their last three octets.
TEST(DateAndTime, TextToOctetsInBothForms) {
  struct Case {
    const char *text;
    std::vector<unsigned char> octets;
  };
  const Case cases[] = {
      {"2024-3-5,10:20:30.4,+5:30", {0x07, 0xE8, 0x03, 0x05, 0x0A, 0x14, 0x1E, 0x04, 0x2B, 0x05, 0x1E}},
      {"2024-3-5,10:20:30.4,-0:0", {0x07, 0xE8, 0x03, 0x05, 0x0A, 0x14, 0x1E, 0x04, 0x2D, 0x00, 0x00}},
      {"1999-12-31,23:59:59.9", {0x07, 0xCF, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x09}},
      {"1999-12-31,23:59:59.9,", {0x07, 0xCF, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x09}},
  };
  for (const Case &c : cases) {
    // Starts at -1 so the comparison below shows that the call stored the octet count.
    int32_t length = -1;
    unsigned char *octets = ConvertToDateTimeFromString(c.text, &length);
    ASSERT_NE(octets, nullptr) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(octets, octets + length), c.octets) << c.text;
    // The octets are heap memory that belongs to the caller.
    std::free(octets);
  }
}

// Only two or three comma-separated fields convert; a date alone, a time without tenths, a zone
// without minutes, empty text and other text all give null.
TEST(DateAndTime, OtherFieldCountsGiveNothing) {
  const char *texts[] = {"2024-3-5", "2024-3-5,10:20:30", "2024-3-5,10:20:30.4,+5", "", "garbage"};
  for (const char *text : texts) {
    // A marker value: on failure the length must be left as it was.
    int32_t length = 77;
    EXPECT_EQ(ConvertToDateTimeFromString(text, &length), nullptr) << text;
    EXPECT_EQ(length, 77) << text;
  }
}

TEST(DateAndTime, OctetsToTextAndBack) {
  const char *texts[] = {"2024-3-5,10:20:30.4,+5:30", "1999-12-31,23:59:59.9"};
  for (const char *text : texts) {
    int32_t length = 0;
    unsigned char *octets = ConvertToDateTimeFromString(text, &length);
    ASSERT_NE(octets, nullptr);
    char *back = ConvertToStringFromDateTime(octets, &length);
    ASSERT_NE(back, nullptr);
    // Converting back yields the same unpadded text, so "3-5" stays "3-5", and the length becomes
    // its character count without the terminator.
    EXPECT_STREQ(back, text);
    EXPECT_EQ(length, static_cast<int32_t>(std::string(text).size()));
    std::free(back);
    std::free(octets);
  }
  // The shown lengths 0, 7, 9 and 10 are all refused; only eight and eleven octets convert above.
  const unsigned char ten[10] = {};
  for (int32_t length : {0, 7, 9, 10}) {
    int32_t n = length;
    EXPECT_EQ(ConvertToStringFromDateTime(ten, &n), nullptr) << length;
  }
}

TEST(DateAndTime, TracesEachOctet) {
  LogCapture log;
  int32_t length = 0;
  std::free(ConvertToDateTimeFromString("2024-3-5,10:20:30.4", &length));
  const std::string text = log.Text();
  // Each octet is traced on its own line as two lowercase hex digits; the first two octets are
  // checked.
  EXPECT_NE(text.find("[TRACE] 07\n"), std::string::npos);
  EXPECT_NE(text.find("[TRACE] e8\n"), std::string::npos);
}

// Months are numbered from 0, a name must be exactly three letters in any case, and anything else,
// null included, gives -1.
TEST(ParseMonth, ThreeLetterNamesIgnoringCase) {
  struct Case {
    const char *text;
    int month;
  };
  const Case cases[] = {{"Jan", 0}, {"dec", 11}, {"DEC", 11}, {"Sep", 8},
                        {"Sept", -1}, {"De", -1}, {"Foo", -1}, {"", -1}};
  for (const Case &c : cases) EXPECT_EQ(ParseMonth(c.text), c.month) << c.text;
  EXPECT_EQ(ParseMonth(nullptr), -1);
}

TEST(ParseDateTime, ReadsTheThreeHttpForms) {
  struct Case {
    const char *text;
    int year, month, day, hour, minute, second;
  };
  // Years count from 1900 in all three forms, so the two-digit "94" and "1994" both give 94 and
  // 2026 gives 126.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 94, 10, 6, 8, 49, 37},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 94, 10, 6, 8, 49, 37},
      {"Sun Nov  6 08:49:37 1994", 94, 10, 6, 8, 49, 37},
      {"Thu, 01 Jan 2026 00:00:00 GMT", 126, 0, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    struct tm *parsed = ParseDateTime(c.text);
    ASSERT_NE(parsed, nullptr) << c.text;
    EXPECT_EQ(parsed->tm_year, c.year) << c.text;
    EXPECT_EQ(parsed->tm_mon, c.month) << c.text;
    EXPECT_EQ(parsed->tm_mday, c.day) << c.text;
    EXPECT_EQ(parsed->tm_hour, c.hour) << c.text;
    EXPECT_EQ(parsed->tm_min, c.minute) << c.text;
    EXPECT_EQ(parsed->tm_sec, c.second) << c.text;
    // Every case expects 0, the Thursday line included, so the weekday name does not reach
    // tm_wday.
    EXPECT_EQ(parsed->tm_wday, 0) << c.text;
    std::free(parsed);
  }
  // An unknown month, text that ends before the seconds, empty text and null all give null.
  EXPECT_EQ(ParseDateTime("Sun, 06 Foo 1994 08:49:37 GMT"), nullptr);
  EXPECT_EQ(ParseDateTime("Sun Nov  6 08:49"), nullptr);
  EXPECT_EQ(ParseDateTime(""), nullptr);
  EXPECT_EQ(ParseDateTime(nullptr), nullptr);
}

// CompareTime returns 1 when the first time equals or follows the second and 0 when it comes
// before it; a null first time gives 0.
TEST(CompareTime, LaterOrEqualIsOne) {
  auto at = [](int year, int month, int day, int hour, int minute, int second) {
    // Only the six fields below are set; the rest stay zero in both times being compared.
    struct tm t {};
    t.tm_year = year;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
  };
  const struct tm base = at(94, 10, 6, 8, 49, 37);
  struct Case {
    struct tm first;
    int expected;
  };
  // Year 95, January 1 is later than the base even though its month and day are smaller, because
  // the larger field decides first.
  const Case cases[] = {
      {base, 1},
      {at(94, 10, 6, 8, 49, 38), 1},
      {at(94, 10, 6, 8, 49, 36), 0},
      {at(95, 0, 1, 0, 0, 0), 1},
      {at(93, 11, 31, 23, 59, 59), 0},
      {at(94, 10, 6, 8, 50, 0), 1},  // the minute decides before the seconds
      {at(94, 10, 6, 8, 48, 59), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(CompareTime(&c.first, &base), c.expected);
  EXPECT_EQ(CompareTime(nullptr, &base), 0);
}

}  // namespace
