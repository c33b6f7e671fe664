// Date, time and date-time values: text forms, parsing, comparison,
// arithmetic and the current time.
#include "zorrel/runtime/date_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "log_capture.h"

namespace {

// Texts returned by the library are released with std::free.
struct FreeText {
  void operator()(char *text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

// Records are released with FreeNorDateTime. Tests below free a part themselves and set it to null
// first, so the record is then freed with that part missing.
struct FreeDateTime {
  void operator()(NorDateTime *value) const { FreeNorDateTime(value); }
};
using DateTime = std::unique_ptr<NorDateTime, FreeDateTime>;

// Renders a record and frees the text. A null result becomes "(null)".
std::string text_of(const NorDateTime *value) {
  Text text(NorDateTimeToString(value));
  return text ? text.get() : "(null)";
}

// Runs a test in a fixed time zone and restores the previous one.
class ZoneGuard {
 public:
  // TZ is copied into a string because setenv may invalidate the pointer getenv returned. tzset
  // makes the C time functions read the new zone.
  explicit ZoneGuard(const char *zone) {
    const char *old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Restores the saved zone, or removes TZ if none was set, and calls tzset so later tests see it.
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Keeps an unset TZ apart from one that held an empty value.
  bool had_ = false;
  std::string old_;
};

TEST(NorDateTimeText, RendersThePartsPresentWithLeadingZeros) {
  DateTime both(CreateNorDateTime(2021, 3, 4, 5, 6, 7));
  EXPECT_EQ(text_of(both.get()), "2021-03-04 05:06:07");

  DateTime time_only(CreateNorDateTime(2021, 3, 4, 5, 6, 7));
  // The date part is freed and cleared to give a time-only record; the same is done below with the
  // time part for a date-only record.
  std::free(time_only->date);
  time_only->date = nullptr;
  EXPECT_EQ(text_of(time_only.get()), "05:06:07");

  DateTime date_only(CreateNorDateTime(2021, 3, 4, 5, 6, 7));
  std::free(date_only->time);
  date_only->time = nullptr;
  EXPECT_EQ(text_of(date_only.get()), "2021-03-04");

  // A record with neither part, or a null pointer, renders as null.
  NorDateTime no_parts{nullptr, nullptr};
  EXPECT_EQ(NorDateTimeToString(&no_parts), nullptr);
  EXPECT_EQ(NorDateTimeToString(nullptr), nullptr);
  EXPECT_EQ(NorDateToString(nullptr), nullptr);
  EXPECT_EQ(NorTimeToString(nullptr), nullptr);
}

TEST(NorDateTimeText, FieldsAreTruncatedToTheirWidthNotValidated) {
  DateTime value(CreateNorDateTime(70000, 13, 300, 25, 61, 256));
  // The year keeps its low 16 bits: 70000 & 0xFFFF = 4464. Day 300 becomes 44 and second 256
  // becomes 0, their low 8 bits. Month 13, hour 25 and minute 61 are kept as given.
  EXPECT_EQ(value->date->year, 70000 & 0xFFFF);
  EXPECT_EQ(text_of(value.get()), "4464-13-44 25:61:00");
}

TEST(ConvertStringToNorDateTime, ReadsEachShapeWithScanfRules) {
  struct Case {
    const char *text;
    const char *expected;
  };
  // A time alone gives a zero date, and a date alone zero time. Single digits are padded on
  // output. Parsing stops at the first character that does not fit: ".5" and "T07..." are dropped,
  // and a space before '-' ends the date after the year.
  const Case cases[] = {
      {"2024-05-06 07:08:09", "2024-05-06 07:08:09"},
      {"12:30", "0000-00-00 12:30:00"},
      {"2021-3-4", "2021-03-04 00:00:00"},
      {"2024-05-06", "2024-05-06 00:00:00"},
      {"10:20:30", "0000-00-00 10:20:30"},
      {"10:20:30.5", "0000-00-00 10:20:30"},
      {"2024-05-06T07:08:09", "2024-05-06 00:00:00"},  // reading stops at the T
      {"  2024 - 5", "2024-00-00 00:00:00"},            // '-' must follow the number at once
      {"x-y:z", "0000-00-00 00:00:00"},
  };
  for (const Case &c : cases) {
    DateTime value(ConvertStringToNorDateTime(c.text));
    ASSERT_NE(value, nullptr) << c.text;
    EXPECT_EQ(text_of(value.get()), c.expected) << c.text;
  }
  // Text without either separator is refused, unlike "x-y:z", which gives a record of zeros.
  EXPECT_EQ(ConvertStringToNorDateTime("20240506"), nullptr);
  EXPECT_EQ(ConvertStringToNorDateTime(nullptr), nullptr);
}

TEST(ConvertStringToNorDateOrTime, ReturnsTheRecordTheShapeNames) {
  // The returned pointer's type follows the shape: both parts give a NorDateTime, a date gives a
  // NorDate and a time gives a NorTime. Each is cast and freed to match.
  DateTime both(static_cast<NorDateTime *>(ConvertStringToNorDateOrTime("2024-05-06 07:08:09")));
  EXPECT_EQ(text_of(both.get()), "2024-05-06 07:08:09");

  std::unique_ptr<NorDate, decltype(&std::free)> date(
      static_cast<NorDate *>(ConvertStringToNorDateOrTime("2024-5-6")), &std::free);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(Text(NorDateToString(date.get())).get(), std::string("2024-05-06"));

  std::unique_ptr<NorTime, decltype(&std::free)> time(
      static_cast<NorTime *>(ConvertStringToNorDateOrTime("7:8:9")), &std::free);
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(Text(NorTimeToString(time.get())).get(), std::string("07:08:09"));

  EXPECT_EQ(ConvertStringToNorDateOrTime("20240506"), nullptr);
  EXPECT_EQ(ConvertStringToNorDateOrTime(nullptr), nullptr);
}

// Unlike ConvertStringToNorDateTime, the missing part is left null instead of filled with zeros.
TEST(ConvertStringToNorGenDateTime, KeepsOnlyThePartsTheTextGives) {
  DateTime both(ConvertStringToNorGenDateTime("2024-05-06 07:08:09"));
  ASSERT_NE(both, nullptr);
  EXPECT_NE(both->date, nullptr);
  EXPECT_NE(both->time, nullptr);

  DateTime date(ConvertStringToNorGenDateTime("2024-05-06"));
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->time, nullptr);
  EXPECT_EQ(text_of(date.get()), "2024-05-06");

  DateTime time(ConvertStringToNorGenDateTime("07:08"));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->date, nullptr);
  // A time given as hours and minutes renders with seconds 00.
  EXPECT_EQ(text_of(time.get()), "07:08:00");
}

TEST(ConvertStringToNorGenDateTime, LogsWhyATextIsRefused) {
  LogCapture log;
  EXPECT_EQ(ConvertStringToNorGenDateTime("20240506"), nullptr);
  EXPECT_EQ(ConvertStringToNorGenDateTime(nullptr), nullptr);
  EXPECT_EQ(ConvertStringToNorDateTime(nullptr), nullptr);
  const std::string text = log.Text();
  EXPECT_NE(text.find("[TRACE] Inside ConvertStringToNorGenDateTime \n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] The String is not a datetimeStr \n"), std::string::npos);
  EXPECT_NE(text.find("[TRACE] Inside ConvertStringToNorDateTime \n"), std::string::npos);
  EXPECT_NE(text.find("[ERROR] datetimeStr NULL \n"), std::string::npos);
}

TEST(CompareNorDateTime, TrueOnlyWhenTheFirstIsStrictlyLater) {
  struct Case {
    const char *first;
    const char *second;
    ZStatus expected;
  };
  // TRUE only when the first is strictly later; equal values give FALSE. Fields are compared from
  // the year down, so 2022-01-01 beats 2021-12-31 23:59:59.
  const Case cases[] = {
      {"2021-01-01 00:00:00", "2021-01-01 00:00:00", FALSE},
      {"2021-01-01 00:00:01", "2021-01-01 00:00:00", TRUE},
      {"2021-01-01 00:00:00", "2021-01-01 00:00:01", FALSE},
      {"2022-01-01 00:00:00", "2021-12-31 23:59:59", TRUE},  // the year decides first
      {"2021-02-01 00:00:00", "2021-01-31 23:59:59", TRUE},
      {"2021-01-01 10:00:00", "2021-01-01 09:59:59", TRUE},
      {"2021-01-01 00:00:00", "2021-01-02 00:00:00", FALSE},
  };
  for (const Case &c : cases) {
    DateTime first(ConvertStringToNorDateTime(c.first));
    DateTime second(ConvertStringToNorDateTime(c.second));
    EXPECT_EQ(CompareNorDateTime(first.get(), second.get()), c.expected) << c.first << " vs " << c.second;
  }
  DateTime value(CreateNorDateTime(2021, 1, 1, 0, 0, 0));
  DateTime date_only(ConvertStringToNorGenDateTime("2022-01-01"));
  // A record without both parts compares FALSE even when its date is later, and so does a null on
  // either side.
  EXPECT_EQ(CompareNorDateTime(date_only.get(), value.get()), FALSE);
  EXPECT_EQ(CompareNorDateTime(nullptr, value.get()), FALSE);
  EXPECT_EQ(CompareNorDateTime(value.get(), nullptr), FALSE);
}

class NorDateTimeArithmetic : public ::testing::Test {
 protected:
  // Fixed to UTC so that results do not depend on the machine's daylight-saving rules.
  ZoneGuard zone_{"UTC0"};
};

TEST_F(NorDateTimeArithmetic, MovesByEachUnitAndNormalises) {
  struct Case {
    const char *start;
    uint32_t amount;
    int unit;
    bool add;
    const char *expected;
  };
  // Results are normalised like calendar arithmetic. 2021-01-31 plus one month is February 31,
  // which becomes March 3 (February has 28 days), and one month back from March 31 lands on March
  // 3 the same way. Sub-second units count only whole seconds: 1500 ms adds 1 and 999 ms adds
  // none. 2020 is a leap year, so 365 days end on December 31.
  const Case cases[] = {
      {"2021-01-31 10:00:00", 1, NOR_UNIT_MONTHS, true, "2021-03-03 10:00:00"},
      {"2021-01-31 10:00:00", 1500, NOR_UNIT_MILLISECONDS, true, "2021-01-31 10:00:01"},
      {"2021-01-31 10:00:00", 999, NOR_UNIT_MILLISECONDS, true, "2021-01-31 10:00:00"},
      {"2021-01-31 10:00:00", 2500000000u, NOR_UNIT_NANOSECONDS, true, "2021-01-31 10:00:02"},
      {"2021-01-31 10:00:00", 3000000, NOR_UNIT_MICROSECONDS, true, "2021-01-31 10:00:03"},
      {"2021-12-31 23:59:59", 1, NOR_UNIT_SECONDS, true, "2022-01-01 00:00:00"},
      {"2021-01-31 10:00:00", 90, NOR_UNIT_MINUTES, true, "2021-01-31 11:30:00"},
      {"2021-01-31 10:00:00", 25, NOR_UNIT_HOURS, true, "2021-02-01 11:00:00"},
      {"2020-01-01 00:00:00", 365, NOR_UNIT_DAYS, true, "2020-12-31 00:00:00"},
      {"2021-01-31 10:00:00", 2, NOR_UNIT_WEEKS, true, "2021-02-14 10:00:00"},
      {"2021-03-31 10:00:00", 1, NOR_UNIT_MONTHS, false, "2021-03-03 10:00:00"},
      {"2021-03-01 00:00:00", 1, NOR_UNIT_DAYS, false, "2021-02-28 00:00:00"},
      {"2021-01-01 00:00:00", 1, NOR_UNIT_SECONDS, false, "2020-12-31 23:59:59"},
      {"2021-01-31 10:00:00", 13, NOR_UNIT_MONTHS, false, "2019-12-31 10:00:00"},
      {"2021-01-31 10:00:00", 5, 10, true, "2021-01-31 10:00:00"},  // unknown unit
      {"2021-02-30 10:00:00", 5, 0, true, "2021-03-02 10:00:00"},   // only normalised
      // Amounts at the top of the range: split so that no field overflows.
      {"2000-01-01 00:00:00", 4294967295u, NOR_UNIT_SECONDS, true, "2136-02-07 06:28:15"},
      {"2021-01-31 10:00:00", 4294967295u, NOR_UNIT_DAYS, true, "30298-02-19 10:00:00"},
      {"2021-01-31 10:00:00", 4294967295u, NOR_UNIT_WEEKS, true, "3352-06-12 10:00:00"},
      {"2021-01-31 10:00:00", 4294967295u, NOR_UNIT_MONTHS, true, "23866-05-01 10:00:00"},
      {"2021-01-31 10:00:00", 4294967295u, NOR_UNIT_MONTHS, false, "45711-10-31 10:00:00"},
  };
  for (const Case &c : cases) {
    DateTime value(ConvertStringToNorDateTime(c.start));
    NorDateTime *result = c.add ? AddToNorDateTime(value.get(), c.amount, c.unit)
                                : SubtractFromNorDateTime(value.get(), c.amount, c.unit);
    // The value is changed in place, and the same pointer is returned.
    EXPECT_EQ(result, value.get());
    EXPECT_EQ(text_of(value.get()), c.expected)
        << c.start << (c.add ? " + " : " - ") << c.amount << " unit " << c.unit;
  }
}

TEST_F(NorDateTimeArithmetic, LeavesValuesWithoutBothPartsAlone) {
  DateTime date_only(ConvertStringToNorGenDateTime("2021-01-31"));
  // A date-only record is returned unchanged; a null record gives null.
  EXPECT_EQ(AddToNorDateTime(date_only.get(), 1, NOR_UNIT_DAYS), date_only.get());
  EXPECT_EQ(text_of(date_only.get()), "2021-01-31");
  EXPECT_EQ(AddToNorDateTime(nullptr, 1, NOR_UNIT_DAYS), nullptr);
  EXPECT_EQ(SubtractFromNorDateTime(nullptr, 1, NOR_UNIT_DAYS), nullptr);
}

TEST(NorDateTimeDaylightSaving, KeepsTheWallClockAcrossAChange) {
  // The zone changes to summer time on 2021-03-14 at 02:00.
  ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
  DateTime value(ConvertStringToNorDateTime("2021-03-13 10:00:00"));
  AddToNorDateTime(value.get(), 1, NOR_UNIT_DAYS);
  // Adding a day keeps 10:00 across the change instead of adding 86400 seconds. Going back 24
  // hours also lands on 10:00, so hours move the wall-clock field, not elapsed time.
  EXPECT_EQ(text_of(value.get()), "2021-03-14 10:00:00");
  SubtractFromNorDateTime(value.get(), 24, NOR_UNIT_HOURS);
  EXPECT_EQ(text_of(value.get()), "2021-03-13 10:00:00");
}

// The local time of `seconds` in the text form.
std::string local_text(time_t seconds) {
  struct tm local {};
  // localtime_r formats with the zone in effect, in the same shape NorDateTimeToString produces.
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Whole seconds of the precise clock (time() reads a coarser clock that can
// lag it by a tick).
time_t clock_seconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(CurrentTime, ReadsTheLocalClock) {
  // The library reads are bracketed by two clock readings. The second may tick in between, so each
  // result must match one of the two ends.
  const time_t before = clock_seconds();
  const int64_t seconds = GetCurrentTimeSeconds();
  DateTime now(GetCurrentNorDateTime());
  Text text(GetDateTimeText());
  const time_t after = clock_seconds();

  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  ASSERT_NE(now, nullptr);
  ASSERT_NE(now->date, nullptr);
  ASSERT_NE(now->time, nullptr);
  const std::string now_text = text_of(now.get());
  EXPECT_TRUE(now_text == local_text(before) || now_text == local_text(after)) << now_text;
  ASSERT_NE(text, nullptr);
  const std::string date_time_text = text.get();
  EXPECT_TRUE(date_time_text == local_text(before) || date_time_text == local_text(after))
      << date_time_text;
  // Checks the shape too: a four-digit year and two-digit fields.
  EXPECT_TRUE(std::regex_match(date_time_text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

}  // namespace
