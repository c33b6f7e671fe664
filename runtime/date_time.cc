/*
 * Turns text of the forms year-month-day, hour:minute:second, or both joined by a space into
 * malloc'd NorDate, NorTime and NorDateTime records. It also formats such records back into text,
 * compares two of them, moves one by a number of time units and reads the current local time.
 * Parsing runs shape_of to choose the form from the presence of '-' and ':', then read_fields to
 * pull the numbers through ScanFormatted, then one of the allocate_ helpers to build the record. A
 * NorDateTime owns its separate date and time blocks, either of which may be null, and
 * FreeNorDateTime releases all three. Returned strings are released with free.
 */
#include "zorrel/runtime/date_time.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "runtime/format_scan.h"
#include "zorrel/runtime/log.h"

// Compile-time checks that the structures carry no padding, so their sizes match the record
// constants.
static_assert(sizeof(NorDate) == NOR_DATE_SIZE, "NorDate is a 4-byte record");
static_assert(sizeof(NorTime) == NOR_TIME_SIZE, "NorTime is a 3-byte record");

namespace {

// Six fields in the order year, month, day, hour, minute, second.
struct DateTimeFields {
  // The zero defaults matter: fields a text leaves out come back as 0, so a date-only text given
  // to ConvertStringToNorDateTime yields a time of 00:00:00.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

enum class TextShape { kNone, kDate, kTime, kDateTime };

// Only the presence of the two characters is checked, anywhere in the text. "10:20" is a time, but
// "-1:00:00" counts as a date-time because of its sign.
TextShape shape_of(const char *text) {
  const bool has_dash = std::strchr(text, '-') != nullptr;
  const bool has_colon = std::strchr(text, ':') != nullptr;
  if (has_dash && has_colon) return TextShape::kDateTime;
  if (has_dash) return TextShape::kDate;
  if (has_colon) return TextShape::kTime;
  return TextShape::kNone;
}

// Reads the fields of the shape with scanf rules; fields not read stay 0.
bool read_fields(const char *text, TextShape shape, DateTimeFields &out) {
  std::vector<zorrel::ScannedField> fields;
  try {
    switch (shape) {
      case TextShape::kDateTime:
        zorrel::ScanFormatted(text, "%d-%d-%d %d:%d:%d", fields);
        break;
      case TextShape::kDate:
        zorrel::ScanFormatted(text, "%d-%d-%d", fields);
        break;
      case TextShape::kTime:
        zorrel::ScanFormatted(text, "%d:%d:%d", fields);
        break;
      case TextShape::kNone:
        // Only kNone, or a failed allocation inside the scan, makes this return false.
        return false;
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  // Converted numbers go to consecutive targets starting at first, so a partial match fills a
  // prefix: "10:20" sets hour 10 and minute 20 and leaves second 0. Text with no number at all
  // still returns true, with every field 0.
  int *targets[6] = {&out.year, &out.month, &out.day, &out.hour, &out.minute, &out.second};
  const std::size_t first = shape == TextShape::kTime ? 3 : 0;
  for (std::size_t i = 0; i < fields.size() && first + i < 6; ++i) *targets[first + i] = fields[i].number;
  return true;
}

// There is no range check; each value is narrowed by a cast, so month 300 is stored as 300 mod 256
// = 44.
NorDate *allocate_date(int year, int month, int day) {
  auto *date = static_cast<NorDate *>(std::calloc(1, sizeof(NorDate)));
  if (date == nullptr) return nullptr;
  date->year = static_cast<uint16_t>(year);
  date->month = static_cast<uint8_t>(month);
  date->day = static_cast<uint8_t>(day);
  return date;
}

NorTime *allocate_time(int hour, int minute, int second) {
  auto *time = static_cast<NorTime *>(std::calloc(1, sizeof(NorTime)));
  if (time == nullptr) return nullptr;
  time->hour = static_cast<uint8_t>(hour);
  time->minute = static_cast<uint8_t>(minute);
  time->second = static_cast<uint8_t>(second);
  return time;
}

// A record holding the parts asked for; null (nothing left allocated) when
// memory runs out.
NorDateTime *allocate_date_time(const DateTimeFields &f, bool with_date, bool with_time) {
  // calloc leaves the parts not asked for null, which FreeNorDateTime and the formatters accept.
  auto *value = static_cast<NorDateTime *>(std::calloc(1, sizeof(NorDateTime)));
  if (value == nullptr) return nullptr;
  if (with_date) value->date = allocate_date(f.year, f.month, f.day);
  if (with_time) value->time = allocate_time(f.hour, f.minute, f.second);
  // If either requested part failed, the whole record is released; free on the null part does
  // nothing.
  if ((with_date && value->date == nullptr) || (with_time && value->time == nullptr)) {
    FreeNorDateTime(value);
    return nullptr;
  }
  return value;
}

// The caller frees the copy with free; the result is null when allocation fails.
char *copy_text(const char *text) {
  const std::size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// The value moved by `amount` of `unit`, forward for direction 1 and back for
// -1. The arithmetic is done on the C library's broken-down local time and
// normalised by mktime; the amount is first split into parts that cannot
// overflow a field (days beyond a 400-year cycle of 146097 days become years).
NorDateTime *shift_date_time(NorDateTime *value, uint32_t amount, int unit, int direction) {
  // Null gives null, and a record missing its date or time is returned untouched.
  if (value == nullptr) return nullptr;
  if (value->date == nullptr || value->time == nullptr) return value;

  struct tm broken {};
  // tm counts years from 1900 and months from 0, so the record's values are rebased here and
  // rebased back after mktime.
  broken.tm_year = value->date->year - 1900;
  broken.tm_mon = value->date->month - 1;
  broken.tm_mday = value->date->day;
  broken.tm_hour = value->time->hour;
  broken.tm_min = value->time->minute;
  broken.tm_sec = value->time->second;
  // Daylight saving time: let the C library decide (-1) from the zone's rules
  // for the resulting date, so that wall-clock fields move as the units say.
  broken.tm_isdst = -1;

  std::uint64_t days = 0;
  std::uint64_t years = 0;
  std::uint64_t months = 0, hours = 0, minutes = 0, seconds = 0;
  // Sub-second units are truncated to whole seconds, so 1500 milliseconds moves by 1 second and
  // 999 by none. An unknown unit moves nothing, but the record still passes through mktime below.
  switch (unit) {
    case NOR_UNIT_NANOSECONDS: seconds = amount / 1000000000u; break;
    case NOR_UNIT_MICROSECONDS: seconds = amount / 1000000u; break;
    case NOR_UNIT_MILLISECONDS: seconds = amount / 1000u; break;
    case NOR_UNIT_SECONDS: seconds = amount; break;
    case NOR_UNIT_MINUTES: minutes = amount; break;
    case NOR_UNIT_HOURS: hours = amount; break;
    case NOR_UNIT_DAYS: days = amount; break;
    case NOR_UNIT_WEEKS: days = std::uint64_t{amount} * 7u; break;
    case NOR_UNIT_MONTHS: months = amount; break;
    default: break;
  }
  // Carries whole days out of the small units: 100000 seconds become 1 day and 13600 seconds, and
  // 50 hours become 2 days and 2 hours.
  days += seconds / 86400u + minutes / 1440u + hours / 24u;
  seconds %= 86400u;
  minutes %= 1440u;
  hours %= 24u;
  // 146097 days are exactly 400 Gregorian years, so this swap keeps the calendar date. For
  // example, 300000 days become 800 years and 7806 days, and 30 months become 2 years and 6
  // months.
  years = months / 12u + 400u * (days / 146097u);
  months %= 12u;
  days %= 146097u;

  // Every part now fits an int; only the year can grow large, and a year
  // beyond what mktime represents leaves the value as it is.
  const long long sign = direction;
  // direction is 1 or -1 from the two public callers. Signed 64-bit arithmetic keeps the product
  // exact until the bound is checked.
  const long long new_year = broken.tm_year + sign * static_cast<long long>(years);
  if (new_year > 1000000000LL || new_year < -1000000000LL) return value;
  broken.tm_year = static_cast<int>(new_year);
  broken.tm_mon += static_cast<int>(sign * static_cast<long long>(months));
  broken.tm_mday += static_cast<int>(sign * static_cast<long long>(days));
  broken.tm_hour += static_cast<int>(sign * static_cast<long long>(hours));
  broken.tm_min += static_cast<int>(sign * static_cast<long long>(minutes));
  broken.tm_sec += static_cast<int>(sign * static_cast<long long>(seconds));

  errno = 0;
  // -1 is also a real time, one second before the epoch, so only a -1 with errno set counts as
  // failure. errno is cleared first so that a stale value cannot decide it, and on failure the
  // record is left as it was.
  if (mktime(&broken) == static_cast<time_t>(-1) && errno != 0) return value;

  // mktime has normalised the fields, so overflowed values have carried over: 25 hours after 23:00
  // lands at 00:00 two days later. The record is updated in place and the same pointer is
  // returned.
  value->date->year = static_cast<uint16_t>(static_cast<unsigned>(broken.tm_year) + 1900u);
  value->date->month = static_cast<uint8_t>(broken.tm_mon + 1);
  value->date->day = static_cast<uint8_t>(broken.tm_mday);
  value->time->hour = static_cast<uint8_t>(broken.tm_hour);
  value->time->minute = static_cast<uint8_t>(broken.tm_min);
  value->time->second = static_cast<uint8_t>(broken.tm_sec);
  return value;
}

}  // namespace

// Same as allocate_date plus an error line on failure; the result is released with free.
NorDate *CreateNorDate(int year, int month, int day) {
  NorDate *date = allocate_date(year, month, day);
  if (date == nullptr) LogError("NorDate creation failed");
  return date;
}

NorTime *CreateNorTime(int hour, int minute, int second) {
  NorTime *time = allocate_time(hour, minute, second);
  if (time == nullptr) LogError("NorTime creation failed");
  return time;
}

NorDateTime *CreateNorDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The braced values follow the DateTimeFields order, year first.
  NorDateTime *value = allocate_date_time({year, month, day, hour, minute, second}, true, true);
  if (value == nullptr) LogError("NorDateTime creation failed");
  return value;
}

// Each part may be null, which free accepts, so partly built records can be released here too.
void FreeNorDateTime(NorDateTime *value) {
  if (value == nullptr) return;
  std::free(value->date);
  std::free(value->time);
  std::free(value);
}

char *NorDateToString(const NorDate *date) {
  if (date == nullptr) return nullptr;
  char text[16];
  // 16 bytes suffice: a year of at most 65535 (5 digits) and a month and day of at most 255 need
  // 13 characters plus the terminator.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
  return copy_text(text);
}

char *NorTimeToString(const NorTime *time) {
  if (time == nullptr) return nullptr;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time->hour, time->minute, time->second);
  return copy_text(text);
}

char *NorDateTimeToString(const NorDateTime *value) {
  if (value == nullptr) return nullptr;
  // A record with only one part prints just that part. With neither part, NorTimeToString gets
  // null and returns null.
  if (value->date == nullptr) return NorTimeToString(value->time);
  if (value->time == nullptr) return NorDateToString(value->date);
  // 32 bytes cover the widest case, 5 + 1 + 3 + 1 + 3 + 1 + 3 + 1 + 3 + 1 + 3 = 25 characters plus
  // the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", value->date->year,
                value->date->month, value->date->day, value->time->hour, value->time->minute,
                value->time->second);
  return copy_text(text);
}

NorDateTime *ConvertStringToNorDateTime(const char *text) {
  LogTrace("Inside ConvertStringToNorDateTime \n");
  if (text == nullptr) {
    LogError("datetimeStr NULL \n");
    return nullptr;
  }
  DateTimeFields fields;
  if (!read_fields(text, shape_of(text), fields)) return nullptr;
  // Both parts are always made, so a time-only text gets a date of 0000-00-00 and a date-only text
  // a time of 00:00:00. Text with neither '-' nor ':' gives null.
  return allocate_date_time(fields, true, true);
}

// The type behind the returned pointer follows the text's shape: NorDateTime when both separators
// are present, NorDate for '-' alone, NorTime for ':' alone. The caller must tell which from the
// text it passed, and must free a NorDateTime with FreeNorDateTime.
void *ConvertStringToNorDateOrTime(const char *text) {
  LogTrace("Inside ConvertStringToNorDateTime \n");
  if (text == nullptr) {
    LogError("datetimeStr NULL \n");
    return nullptr;
  }
  const TextShape shape = shape_of(text);
  DateTimeFields f;
  if (!read_fields(text, shape, f)) return nullptr;
  switch (shape) {
    case TextShape::kDateTime: return allocate_date_time(f, true, true);
    case TextShape::kDate: return allocate_date(f.year, f.month, f.day);
    case TextShape::kTime: return allocate_time(f.hour, f.minute, f.second);
    case TextShape::kNone: break;
  }
  return nullptr;
}

NorDateTime *ConvertStringToNorGenDateTime(const char *text) {
  LogTrace("Inside ConvertStringToNorGenDateTime \n");
  if (text == nullptr) {
    LogError("datetimeStr NULL \n");
    return nullptr;
  }
  const TextShape shape = shape_of(text);
  if (shape == TextShape::kNone) {
    LogError("The String is not a datetimeStr \n");
    return nullptr;
  }
  DateTimeFields f;
  if (!read_fields(text, shape, f)) return nullptr;
  // Only the parts the shape has are made: a date-only text leaves time null, and a time-only text
  // leaves date null.
  return allocate_date_time(f, shape != TextShape::kTime, shape != TextShape::kDate);
}

// Returns TRUE only when first is strictly later than second; equal, earlier, or either record
// missing a part all give FALSE. Fields are compared from year down to second, so the first
// difference decides.
ZStatus CompareNorDateTime(const NorDateTime *first, const NorDateTime *second) {
  if (first == nullptr || second == nullptr || first->date == nullptr || first->time == nullptr ||
      second->date == nullptr || second->time == nullptr) {
    return FALSE;
  }
  const unsigned a[6] = {first->date->year, first->date->month,  first->date->day,
                         first->time->hour, first->time->minute, first->time->second};
  const unsigned b[6] = {second->date->year, second->date->month,  second->date->day,
                         second->time->hour, second->time->minute, second->time->second};
  for (int i = 0; i < 6; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? TRUE : FALSE;
  }
  return FALSE;
}

NorDateTime *AddToNorDateTime(NorDateTime *value, uint32_t amount, int unit) {
  // Shifts in place and returns the same pointer, which is also what comes back when the shift
  // could not be done.
  return shift_date_time(value, amount, unit, 1);
}

NorDateTime *SubtractFromNorDateTime(NorDateTime *value, uint32_t amount, int unit) {
  return shift_date_time(value, amount, unit, -1);
}

NorDateTime *GetCurrentNorDateTime(void) {
  // Local time comes via localtime_r, so the result follows the process's time zone.
  const time_t now = static_cast<time_t>(GetCurrentTimeSeconds());
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return nullptr;
  auto *value = static_cast<NorDateTime *>(std::calloc(1, sizeof(NorDateTime)));
  if (value == nullptr) {
    LogError("MEMORY ALLOCATION FAILURE FOR dateTimePtr");
    return nullptr;
  }
  // CreateNorDate and CreateNorTime log their own error too, so a failure writes two lines, and
  // FreeNorDateTime releases the half-built record.
  value->date = CreateNorDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (value->date == nullptr) {
    LogError("CreateNorDate Failed");
    FreeNorDateTime(value);
    return nullptr;
  }
  value->time = CreateNorTime(local.tm_hour, local.tm_min, local.tm_sec);
  if (value->time == nullptr) {
    LogError("CreateNorTime Failed");
    FreeNorDateTime(value);
    return nullptr;
  }
  return value;
}

int64_t GetCurrentTimeSeconds(void) {
  struct timeval now {};
  // Only whole seconds are kept; tv_usec is dropped.
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec);
}

char *GetDateTimeText(void) {
  NorDateTime *now = GetCurrentNorDateTime();
  // The intermediate record is freed here, so the caller owns only the returned text, which it
  // frees with free.
  if (now == nullptr) return nullptr;
  char *text = NorDateTimeToString(now);
  FreeNorDateTime(now);
  return text;
}
