// Typed column values: made from text by type code, and back to text.
#include "zorrel/store/column_value.h"

#include <apr_general.h>
#include <apr_pools.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zorrel/runtime/date_time.h"

namespace {

// Copies size bytes starting at value, so a stored value can be compared byte for byte with an
// expected layout.
std::vector<unsigned char> bytes_of(const void *value, int32_t size) {
  const auto *p = static_cast<const unsigned char *>(value);
  return std::vector<unsigned char>(p, p + size);
}

// Gives a number's bytes in the machine's own order; the hand-written byte lists in the tests are
// written low byte first, so 258 is 02 01.
template <typename T>
std::vector<unsigned char> bytes_of_number(T number) {
  return bytes_of(&number, sizeof number);
}

// The text of ValueToText, "(null)" when it gives none.
std::string text_of(const void *value, int32_t size, int type) {
  // The returned text is heap memory the caller frees; a null result becomes "(null)", which
  // differs from the "NULL" text ValueToText gives for a null value.
  char *text = ValueToText(value, size, type);
  std::string result = text != nullptr ? text : "(null)";
  std::free(text);
  return result;
}

// Converts the text and renders the value back.
std::string round_trip(const std::string &text, int type) {
  // size carries the text length in and the stored value's size out.
  int32_t size = static_cast<int32_t>(text.size());
  void *value = ConvertTextToValue(text.c_str(), &size, type);
  // Marks a failed conversion so the assertion prints it instead of a rendered value.
  if (value == nullptr) return "(no value)";
  std::string back = text_of(value, size, type);
  // Freed by size and type rather than std::free, since a date value holds its date and time parts
  // by pointer.
  FreeColumnValue(value, size, type);
  return back;
}

TEST(ConvertTextToValue, StoresEachTypeInItsLayout) {
  struct Case {
    std::string text;
    int32_t length;  // the given length; -1 for the text's own
    int type;
    std::vector<unsigned char> bytes;
  };
  // Integers wrap to their width: "300" as a tiny integer is 300 - 256 = 44, and "-129" is 127
  // (0x7F). Text that is not wholly a number, such as "12a", "1e3" or "", stores zero. DECIMAL
  // keeps only the given length, so "12.50" with length 3 keeps "12.".
  const Case cases[] = {
      {"300", -1, NOR_SQL_TINYINT, {44}},
      {"-129", -1, NOR_SQL_TINYINT, {0x7F}},
      {"255", -1, NOR_SQL_UNSIGNED_TINYINT, {0xFF}},
      {"-1", -1, NOR_SQL_UNSIGNED_SMALLINT, {0xFF, 0xFF}},
      {"258", -1, NOR_SQL_SMALLINT, {0x02, 0x01}},
      {"12a", -1, NOR_SQL_INT, {0, 0, 0, 0}},
      {"+7", -1, NOR_SQL_INT, {7, 0, 0, 0}},
      {"", -1, NOR_SQL_INT, {0, 0, 0, 0}},
      {"4294967295", -1, NOR_SQL_UNSIGNED_INT, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"-9223372036854775808", -1, NOR_SQL_LONG_INT, bytes_of_number(INT64_MIN)},
      {"18446744073709551615", -1, NOR_SQL_UNSIGNED_LONG_INT, bytes_of_number(UINT64_MAX)},
      {"1.5", -1, NOR_SQL_FLOAT, bytes_of_number(1.5f)},
      {"1e3", -1, NOR_SQL_REAL, bytes_of_number(0.0f)},
      {"-2.5", -1, NOR_SQL_DOUBLE, bytes_of_number(-2.5)},
      {"12.50", 3, NOR_SQL_DECIMAL, {'1', '2', '.'}},
      {std::string("a\0b", 3), 3, NOR_SQL_BLOB, {'a', 0, 'b'}},
      {"raw", 2, NOR_SQL_NOT_SUPPORTED_TYPE, {'r', 'a'}},
      {"O'Brien", 1, NOR_SQL_CHAR, {'O', '\'', 'B', 'r', 'i', 'e', 'n'}},  // the whole text
      {"true", -1, NOR_SQL_BOOLEAN, {1}},
      {"TRUE", -1, NOR_SQL_BOOLEAN, {1}},
      {"fAlSe", -1, NOR_SQL_BOOLEAN, {0}},
  };
  for (const Case &c : cases) {
    // A length of -1 in a case means the text's own length.
    int32_t size = c.length >= 0 ? c.length : static_cast<int32_t>(c.text.size());
    void *value = ConvertTextToValue(c.text.c_str(), &size, c.type);
    ASSERT_NE(value, nullptr) << c.text << " type " << c.type;
    EXPECT_EQ(size, static_cast<int32_t>(c.bytes.size())) << c.text << " type " << c.type;
    EXPECT_EQ(bytes_of(value, size), c.bytes) << c.text << " type " << c.type;
    // One byte past the value's size must be a zero terminator, so the buffer holds at least size
    // + 1 bytes.
    EXPECT_EQ(static_cast<unsigned char *>(value)[size], 0) << "terminating zero, " << c.text;
    std::free(value);
  }
}

// size starts at 0, yet "2021-03-04" is still read for each date code. Each code gives a date-time
// that holds both parts, even when the text has only a date.
TEST(ConvertTextToValue, DatesBecomeDateTimesWithBothParts) {
  for (int type : {NOR_SQL_DATE, NOR_SQL_TIME, NOR_SQL_DATETIME}) {
    int32_t size = 0;
    auto *value = static_cast<NorDateTime *>(ConvertTextToValue("2021-03-04", &size, type));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(size, NOR_DATE_TIME_SIZE);
    ASSERT_NE(value->date, nullptr);
    ASSERT_NE(value->time, nullptr);
    EXPECT_EQ(value->date->day, 4);
    FreeColumnValue(value, size, type);
  }
}

// Booleans accept only true or false in any letter case. A null text, a negative length and the
// codes 23, 255 and -1 give no value, as does a date text that does not parse.
TEST(ConvertTextToValue, TextsAndCodesThatGiveNoValue) {
  struct Case {
    const char *text;
    int type;
    int32_t length;
  };
  const Case cases[] = {
      {"yes", NOR_SQL_BOOLEAN, 3},    {"1", NOR_SQL_BOOLEAN, 1},   {"", NOR_SQL_BOOLEAN, 0},
      {nullptr, NOR_SQL_INT, 0},      {"1", 23, 1},                {"1", 255, 1},
      {"1", -1, 1},                   {"abc", NOR_SQL_BLOB, -1},   {"abc", NOR_SQL_DATETIME, 3},
  };
  for (const Case &c : cases) {
    int32_t size = c.length;
    EXPECT_EQ(ConvertTextToValue(c.text, &size, c.type), nullptr) << (c.text ? c.text : "null") << " " << c.type;
    // On failure, the size passed in is left as it was.
    EXPECT_EQ(size, c.length);
  }
  // Without a place to read and write the size, no value is made.
  EXPECT_EQ(ConvertTextToValue("1", nullptr, NOR_SQL_INT), nullptr);
}

// Signs are allowed, but spaces, a decimal point or any trailing character make the whole result
// zero. "2147483648" gives INT32_MIN because it is accumulated in 32 bits.
TEST(ParseNumbers, TheWholeTextMustBeANumber) {
  struct IntegerCase {
    const char *text;
    int32_t expected;
  };
  const IntegerCase integers[] = {
      {"0", 0},          {"-42", -42},       {"+42", 42},  {"2147483647", INT32_MAX},
      {"2147483648", INT32_MIN},  // accumulated in 32 bits
      {"12a", 0},        {" 1", 0},          {"1 ", 0},    {"", 0},
      {"+", 0},          {"-", 0},           {"--1", 0},   {"1.0", 0},
  };
  for (const IntegerCase &c : integers) EXPECT_EQ(ParseInteger(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseInteger(nullptr), 0);
  EXPECT_EQ(ParseInteger64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInteger64("9223372036854775807"), INT64_MAX);
  // The 64-bit parser also gives zero when a character follows the digits.
  EXPECT_EQ(ParseInteger64("12345678901x"), 0);

  struct DoubleCase {
    const char *text;
    double expected;
  };
  const DoubleCase doubles[] = {
      {"-2.5", -2.5}, {"2.5x", 0},  {".5", 0.5},  {"5.", 5},     {"+3.25", 3.25},
      {"007", 7},     {"1e5", 0},   {".", 0},     {"-", 0},      {"", 0},
      {"1.2.3", 0},   {" 1", 0},
  };
  // Either side of the point may be empty (".5", "5."), but a lone point, a second point or an
  // exponent gives zero.
  for (const DoubleCase &c : doubles) EXPECT_DOUBLE_EQ(ParseDouble(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseDouble(nullptr), 0);
}

// A null value renders "NULL" whatever the code. Otherwise the code decides the sign: the byte of
// -5 read unsigned is 256 - 5 = 251, and 65535 read signed is -1. Floating values get six
// decimals. A boolean is 't' only for the byte 1, so 2 renders 'f'. Text codes copy the text
// unchanged, apostrophe included, and the unsupported and unknown codes give no text.
TEST(ValueToText, RendersEachTypeCode) {
  const int8_t tiny = -5;
  const uint16_t small = 65535;
  const int64_t wide = INT64_MIN;
  const uint64_t wide_unsigned = UINT64_MAX;
  const float single = 1.5f;
  const double dual = -2.25;
  const unsigned char no = 0, yes = 1, two = 2;
  const char text[] = "O'Brien";
  struct Case {
    const void *value;
    int32_t size;
    int type;
    const char *expected;
  };
  const Case cases[] = {
      {nullptr, 0, NOR_SQL_INT, "NULL"},
      {nullptr, 0, NOR_SQL_NOT_SUPPORTED_TYPE, "NULL"},
      {nullptr, 0, 99, "NULL"},
      {&tiny, 1, NOR_SQL_TINYINT, "-5"},
      {&tiny, 1, NOR_SQL_UNSIGNED_TINYINT, "251"},
      {&small, 2, NOR_SQL_SMALLINT, "-1"},
      {&small, 2, NOR_SQL_UNSIGNED_SMALLINT, "65535"},
      {&wide, 8, NOR_SQL_LONG_INT, "-9223372036854775808"},
      {&wide_unsigned, 8, NOR_SQL_UNSIGNED_LONG_INT, "18446744073709551615"},
      {&single, 4, NOR_SQL_FLOAT, "1.500000"},
      {&single, 4, NOR_SQL_REAL, "1.500000"},
      {&dual, 8, NOR_SQL_DOUBLE, "-2.250000"},
      {&no, 1, NOR_SQL_BOOLEAN, "'f'"},
      {&yes, 1, NOR_SQL_BOOLEAN, "'t'"},
      {&two, 1, NOR_SQL_BOOLEAN, "'f'"},
      {text, 7, NOR_SQL_CHAR, "O'Brien"},
      {text, 7, NOR_SQL_TEXT, "O'Brien"},
      {text, 7, NOR_SQL_DECIMAL, "O'Brien"},
      {text, 7, NOR_SQL_BLOB, "O'Brien"},
      {text, 7, NOR_SQL_NOT_SUPPORTED_TYPE, "(null)"},
      {text, 7, 23, "(null)"},
      {text, 7, -1, "(null)"},
  };
  for (const Case &c : cases) EXPECT_EQ(text_of(c.value, c.size, c.type), c.expected) << "type " << c.type;
}

// Width comes from the size, not the code: four bytes of -3 under the unsigned 64-bit code read as
// 2^32 - 3 = 4294967293. Eight bytes under the float code read as a double. One byte under the
// double code gives no text.
TEST(ValueToText, TheSizeBesideTheValueBoundsWhatIsRead) {
  // Values of other readers: 4-byte integers for the 64-bit codes, 8-byte
  // floating values for code 9, texts without a zero within their size.
  const int32_t four = -3;
  EXPECT_EQ(text_of(&four, 4, NOR_SQL_LONG_INT), "-3");
  EXPECT_EQ(text_of(&four, 4, NOR_SQL_UNSIGNED_LONG_INT), "4294967293");
  const double dual = 0.125;
  EXPECT_EQ(text_of(&dual, 8, NOR_SQL_FLOAT), "0.125000");
  const float single = 0.5f;
  EXPECT_EQ(text_of(&single, 4, NOR_SQL_DOUBLE), "0.500000");
  const unsigned char short_value[] = {1, 0};
  EXPECT_EQ(text_of(short_value, 1, NOR_SQL_DOUBLE), "(null)");
  const char abc[] = {'a', 'b', 'c', 'd', 0};
  // Only the first three bytes are rendered, though the array holds a terminated "abcd".
  EXPECT_EQ(text_of(abc, 3, NOR_SQL_CHAR), "abc");
  // An integer stored wider than its code reads its low bytes.
  const int32_t wider = 0x1234;
  // 0x1234 read as a tiny integer keeps its low byte 0x34, which is 52.
  EXPECT_EQ(text_of(&wider, 4, NOR_SQL_TINYINT), "52");
}

// For the date codes, the size picks what the value is. NOR_DATE_SIZE is a date and NOR_TIME_SIZE
// is a time, while the date-time size, and also 0, read a date-time whatever the code. A date-time
// with no time part prints only its date.
TEST(ValueToText, DatesAreRenderedByTheKindTheSizeTells) {
  NorDate date{2021, 3, 4};
  NorTime time{5, 6, 7};
  NorDateTime both{&date, &time};
  NorDateTime date_only{&date, nullptr};
  EXPECT_EQ(text_of(&date, NOR_DATE_SIZE, NOR_SQL_DATE), "2021-03-04");
  EXPECT_EQ(text_of(&time, NOR_TIME_SIZE, NOR_SQL_TIME), "05:06:07");
  EXPECT_EQ(text_of(&both, NOR_DATE_TIME_SIZE, NOR_SQL_DATETIME), "2021-03-04 05:06:07");
  EXPECT_EQ(text_of(&both, NOR_DATE_TIME_SIZE, NOR_SQL_DATE), "2021-03-04 05:06:07");
  EXPECT_EQ(text_of(&both, 0, NOR_SQL_TIME), "2021-03-04 05:06:07");
  EXPECT_EQ(text_of(&date_only, NOR_DATE_TIME_SIZE, NOR_SQL_DATE), "2021-03-04");
}

class ValueToPoolText : public ::testing::Test {
 protected:
  void SetUp() override {
    // APR is initialised before the pool is made, and TearDown destroys the pool before
    // apr_terminate, in reverse order.
    ASSERT_EQ(apr_initialize(), APR_SUCCESS);
    ASSERT_EQ(apr_pool_create(&pool_, nullptr), APR_SUCCESS);
  }
  void TearDown() override {
    apr_pool_destroy(pool_);
    apr_terminate();
  }
  apr_pool_t *pool_ = nullptr;
};

// Pool text is given for integers, booleans and the char and numeric text codes. It is null for
// null values, dates, the large-object and TEXT codes, the unsupported code, and a null pool.
TEST_F(ValueToPoolText, NumbersAndTextsButNoDatesOrLargeObjects) {
  const int32_t number = -17;
  const unsigned char yes = 1;
  const char text[] = "abc";
  NorDate date{2021, 3, 4};
  NorTime time{5, 6, 7};
  NorDateTime both{&date, &time};
  struct Case {
    const void *value;
    int32_t size;
    int type;
    const char *expected;
  };
  const Case cases[] = {
      {&number, 4, NOR_SQL_INT, "-17"},
      {&yes, 1, NOR_SQL_BOOLEAN, "'t'"},
      {text, 3, NOR_SQL_CHAR, "abc"},
      {text, 3, NOR_SQL_STANDARD_CHAR, "abc"},
      {text, 3, NOR_SQL_NUMERIC, "abc"},
      {nullptr, 0, NOR_SQL_INT, nullptr},
      {&both, NOR_DATE_TIME_SIZE, NOR_SQL_DATETIME, nullptr},
      {&date, NOR_DATE_SIZE, NOR_SQL_DATE, nullptr},
      {&time, NOR_TIME_SIZE, NOR_SQL_TIME, nullptr},
      {text, 3, NOR_SQL_BLOB, nullptr},
      {text, 3, NOR_SQL_CLOB, nullptr},
      {text, 3, NOR_SQL_TEXT, nullptr},
      {text, 3, NOR_SQL_NOT_SUPPORTED_TYPE, nullptr},
  };
  for (const Case &c : cases) {
    // The global qualifier is needed because inside this fixture's tests the name ValueToPoolText
    // refers to the fixture class.
    const char *pooled = ::ValueToPoolText(c.value, c.size, c.type, pool_);
    if (c.expected == nullptr) {
      EXPECT_EQ(pooled, nullptr) << "type " << c.type;
    } else {
      ASSERT_NE(pooled, nullptr) << "type " << c.type;
      EXPECT_STREQ(pooled, c.expected) << "type " << c.type;
    }
  }
  // ValueToText still renders the date-time the pool text leaves out.
  EXPECT_EQ(text_of(&both, NOR_DATE_TIME_SIZE, NOR_SQL_DATE), "2021-03-04 05:06:07");
  EXPECT_EQ(::ValueToPoolText(&number, 4, NOR_SQL_INT, nullptr), nullptr);
}

// Canonical texts of generated values: every integer type's extremes and a
// spread of random values, and random date-times.
TEST(ColumnValueRoundTrip, IntegerTypesGiveBackTheirCanonicalText) {
  // A fixed seed gives the same values on every run, so a failure can be reproduced.
  std::mt19937_64 random(20240506);
  struct Range {
    int type;
    int64_t low;
    uint64_t high;  // as unsigned so that the full 64-bit range fits
    bool is_signed;
  };
  const Range ranges[] = {
      {NOR_SQL_TINYINT, INT8_MIN, INT8_MAX, true},
      {NOR_SQL_UNSIGNED_TINYINT, 0, UINT8_MAX, false},
      {NOR_SQL_SMALLINT, INT16_MIN, INT16_MAX, true},
      {NOR_SQL_UNSIGNED_SMALLINT, 0, UINT16_MAX, false},
      {NOR_SQL_INT, INT32_MIN, INT32_MAX, true},
      {NOR_SQL_UNSIGNED_INT, 0, UINT32_MAX, false},
      {NOR_SQL_LONG_INT, INT64_MIN, INT64_MAX, true},
      {NOR_SQL_UNSIGNED_LONG_INT, 0, UINT64_MAX, false},
  };
  for (const Range &r : ranges) {
    std::vector<std::string> texts;
    if (r.is_signed) {
      // For signed ranges high fits in int64_t, so the cast keeps its value, for example
      // INT64_MAX.
      const auto high = static_cast<int64_t>(r.high);
      // Each signed type checks both extremes and the values around zero before 500 random values.
      texts = {std::to_string(r.low), std::to_string(high), "0", "-1", "1"};
      std::uniform_int_distribution<int64_t> pick(r.low, high);
      for (int i = 0; i < 500; ++i) texts.push_back(std::to_string(pick(random)));
    } else {
      texts = {"0", std::to_string(r.high), "1"};
      std::uniform_int_distribution<uint64_t> pick(0, r.high);
      for (int i = 0; i < 500; ++i) texts.push_back(std::to_string(pick(random)));
    }
    for (const std::string &text : texts) EXPECT_EQ(round_trip(text, r.type), text) << "type " << r.type;
  }
  // Non-canonical spellings come back canonical.
  EXPECT_EQ(round_trip("+007", NOR_SQL_INT), "7");
  EXPECT_EQ(round_trip("-0", NOR_SQL_SMALLINT), "0");
}

TEST(ColumnValueRoundTrip, DateTypesGiveBackTheirCanonicalText) {
  std::mt19937 random(1739);
  for (int type : {NOR_SQL_DATE, NOR_SQL_TIME, NOR_SQL_DATETIME}) {
    for (int i = 0; i < 300; ++i) {
      char text[32];
      // Days run up to 31 whatever the month, so texts such as a 31st of February must also come
      // back unchanged.
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                    static_cast<int>(random() % 10000), static_cast<int>(random() % 12 + 1),
                    static_cast<int>(random() % 31 + 1), static_cast<int>(random() % 24),
                    static_cast<int>(random() % 60), static_cast<int>(random() % 60));
      EXPECT_EQ(round_trip(text, type), text) << "type " << type;
    }
    // A date or a time alone comes back with the other part zero.
    EXPECT_EQ(round_trip("2021-3-4", type), "2021-03-04 00:00:00");
    EXPECT_EQ(round_trip("5:6:7", type), "0000-00-00 05:06:07");
  }
}

TEST(ColumnValueRoundTrip, BooleansAndTexts) {
  // Booleans come back quoted, and 0.1 as a double renders with six decimals as "0.100000".
  EXPECT_EQ(round_trip("TRUE", NOR_SQL_BOOLEAN), "'t'");
  EXPECT_EQ(round_trip("false", NOR_SQL_BOOLEAN), "'f'");
  EXPECT_EQ(round_trip("it's", NOR_SQL_TEXT), "it's");
  EXPECT_EQ(round_trip("0.1", NOR_SQL_DOUBLE), "0.100000");
}

}  // namespace
