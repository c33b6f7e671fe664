// Whether a text converts to a value of a column type. The library's own
// conversions never refuse a text (a bad number becomes 0, an unknown date
// field 0), so the check reads each text strictly instead.
#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tools/zorrel/check.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"

namespace zorrel_tool::check {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct IntegerRange {
  int type;
  long long lowest;
  unsigned long long highest;
};

constexpr IntegerRange kIntegerRanges[] = {
    {NOR_SQL_TINYINT, INT8_MIN, INT8_MAX},
    {NOR_SQL_UNSIGNED_TINYINT, 0, UINT8_MAX},
    {NOR_SQL_SMALLINT, INT16_MIN, INT16_MAX},
    {NOR_SQL_UNSIGNED_SMALLINT, 0, UINT16_MAX},
    {NOR_SQL_INT, INT32_MIN, INT32_MAX},
    {NOR_SQL_UNSIGNED_INT, 0, UINT32_MAX},
    {NOR_SQL_LONG_INT, INT64_MIN, INT64_MAX},
    {NOR_SQL_UNSIGNED_LONG_INT, 0, UINT64_MAX},
};

std::optional<std::string> integer_problem(const std::string &text, const IntegerRange &range) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  if (at == text.size()) return "is not an integer";
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; at < text.size(); ++at) {
    if (!is_digit(text[at])) return "is not an integer";
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) overflow = true;
    magnitude = magnitude * 10 + digit;
  }
  // The largest magnitude below zero, -(lowest), computed without overflow.
  const unsigned long long lowest_magnitude =
      range.lowest < 0 ? static_cast<unsigned long long>(-(range.lowest + 1)) + 1 : 0;
  if (overflow || (negative && magnitude > lowest_magnitude) || (!negative && magnitude > range.highest)) {
    return "is out of range (" + std::to_string(range.lowest) + " to " + std::to_string(range.highest) + ")";
  }
  return std::nullopt;
}

// The number form ParseDouble reads: a sign, digits, a '.' and digits, with
// at least one digit.
bool is_decimal(const std::string &text) {
  size_t at = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  bool digits = false;
  for (; at < text.size() && is_digit(text[at]); ++at) digits = true;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && is_digit(text[at]); ++at) digits = true;
  }
  return digits && at == text.size();
}

std::optional<std::string> floating_problem(const std::string &text, double largest) {
  if (!is_decimal(text)) return "is not a number";
  if (std::fabs(ParseDouble(text.c_str())) > largest) return "is out of range";
  return std::nullopt;
}

// Reads `count` numbers of 1 to `widest` digits separated by `separator`,
// starting at `at`; false unless they are all there.
bool read_fields(const std::string &text, size_t &at, char separator, int count, size_t widest, int *fields) {
  for (int field = 0; field < count; ++field) {
    if (field > 0) {
      if (at >= text.size() || text[at] != separator) return false;
      ++at;
    }
    const size_t start = at;
    int value = 0;
    for (; at < text.size() && is_digit(text[at]) && at - start < widest; ++at) value = value * 10 + (text[at] - '0');
    if (at == start) return false;
    fields[field] = value;
  }
  return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool valid_date(const int *ymd) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = ymd[0];
  const int month = ymd[1];
  const int day = ymd[2];
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

bool valid_time(const int *hms) { return hms[0] < 24 && hms[1] < 60 && hms[2] < 60; }

// "Y-M-D", "h:m:s" or "Y-M-D h:m:s" as the type asks; a date-time column
// also takes a date alone (its time is then midnight).
std::optional<std::string> date_time_problem(const std::string &text, int type) {
  int date[3] = {};
  int time[3] = {};
  size_t at = 0;
  bool fits = false;
  if (type == NOR_SQL_TIME) {
    fits = read_fields(text, at, ':', 3, 2, time) && at == text.size() && valid_time(time);
  } else if (read_fields(text, at, '-', 3, 4, date) && valid_date(date)) {
    if (at == text.size()) {
      fits = true;
    } else if (type == NOR_SQL_DATETIME && text[at] == ' ') {
      ++at;
      fits = read_fields(text, at, ':', 3, 2, time) && at == text.size() && valid_time(time);
    }
  }
  if (fits) return std::nullopt;
  if (type == NOR_SQL_DATE) return "is not a date (year-month-day)";
  if (type == NOR_SQL_TIME) return "is not a time (hour:minute:second)";
  return "is not a date-time (year-month-day hour:minute:second)";
}

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
size_t characters(const std::string &text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

std::optional<std::string> value_problem(const std::string &text, int type, int max_size) {
  for (const IntegerRange &range : kIntegerRanges) {
    if (range.type == type) return integer_problem(text, range);
  }
  switch (type) {
    case NOR_SQL_FLOAT:
    case NOR_SQL_REAL:
      return floating_problem(text, FLT_MAX);
    case NOR_SQL_DOUBLE:
      return floating_problem(text, DBL_MAX);
    case NOR_SQL_DECIMAL:
    case NOR_SQL_NUMERIC:
      if (!is_decimal(text)) return "is not a number";
      return std::nullopt;
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_TEXT:
      if (max_size > 0 && characters(text) > static_cast<size_t>(max_size)) {
        return "is longer than max-size " + std::to_string(max_size) + " (" + std::to_string(characters(text)) +
               " characters)";
      }
      return std::nullopt;
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME:
      return date_time_problem(text, type);
    case NOR_SQL_BOOLEAN:
      if (strcasecmp(text.c_str(), "true") != 0 && strcasecmp(text.c_str(), "false") != 0) {
        return "is not a boolean (true or false)";
      }
      return std::nullopt;
    default:  // large objects take any bytes; type 0 is reported on its own
      return std::nullopt;
  }
}

}  // namespace zorrel_tool::check
