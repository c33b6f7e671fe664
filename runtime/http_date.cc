/*
 * Parses date text in three fixed layouts into a heap-allocated struct tm, looks up month names,
 * and compares two broken-down times. ParseDateTime hands the text to parse_forms, which tries
 * each layout in turn through ScanFormatted, turns the month name into 0–11 with month_number and
 * builds the result with new_broken_down; the caller frees it with free. Both parsing entry points
 * turn a null argument or a std::bad_alloc into -1 or null.
 */
#include "zorrel/runtime/http_date.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "runtime/format_scan.h"
#include "runtime/trace_entry.h"

using zorrel::ScannedField;
using zorrel::TraceEntry;

namespace {

// Matches ASCII letters without regard to case and only names of exactly three characters, so
// "Nov" and "NOV" give 10, while "June" gives -1.
int month_number(const std::string &name) {
  static const char *const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  if (name.size() != 3) return -1;
  std::string lower = name;
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (int i = 0; i < 12; ++i) {
    if (lower == kMonths[i]) return i;
  }
  return -1;
}

// Wraps instead of overflowing for absurd years.
int years_since_1900(int year) { return static_cast<int>(static_cast<unsigned>(year) - 1900u); }

// calloc zero-fills the block, so tm_wday, tm_yday, tm_isdst and any other field not set here stay
// 0; null is returned when allocation fails.
struct tm *new_broken_down(int day, int month, int year, int hour, int minute, int second) {
  auto *result = static_cast<struct tm *>(std::calloc(1, sizeof(struct tm)));
  if (result == nullptr) return nullptr;
  result->tm_mday = day;
  result->tm_mon = month;
  result->tm_year = year;
  result->tm_hour = hour;
  result->tm_min = minute;
  result->tm_sec = second;
  return result;
}

struct tm *parse_forms(const char *text) {
  std::vector<ScannedField> f;
  // The fixed form: day name, day, month name, year, time, zone.
  if (zorrel::ScanFormatted(text, "%s %d %s %d %d:%d:%d %s", f) == 8) {
    const int month = month_number(f[2].text);
    // A bad month name ends the search here with null; the later layouts are not tried, even if
    // they might have matched.
    if (month < 0) return nullptr;
    return new_broken_down(f[1].number, month, years_since_1900(f[3].number), f[4].number, f[5].number, f[6].number);
  }
  // The obsolete form with a two-digit year.
  f.clear();
  if (zorrel::ScanFormatted(text, "%s %d-%3s-%d %d:%d:%d %s", f) == 8) {
    const int month = month_number(f[2].text);
    if (month < 0) return nullptr;
    // This layout stores its year in tm_year unchanged, so a year of 94 gives 94, the same value
    // 1994 yields through years_since_1900 in the other layouts.
    return new_broken_down(f[1].number, month, f[3].number, f[4].number, f[5].number, f[6].number);
  }
  // The C library's asctime form: day name, month name, day, time, year.
  f.clear();
  if (zorrel::ScanFormatted(text, "%s %s %d %d:%d:%d %d", f) == 7) {
    const int month = month_number(f[1].text);
    if (month < 0) return nullptr;
    return new_broken_down(f[2].number, month, years_since_1900(f[6].number), f[3].number, f[4].number, f[5].number);
  }
  return nullptr;
}

}  // namespace

int ParseMonth(const char *text) {
  TraceEntry("ParseMonth");
  if (text == nullptr) return -1;
  try {
    return month_number(text);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

struct tm *ParseDateTime(const char *text) {
  TraceEntry("ParseDateTime");
  if (text == nullptr) return nullptr;
  try {
    return parse_forms(text);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Returns 1 when first is later than or equal to second and 0 when it is earlier or either pointer
// is null. Year, month, day, hour and minute are compared in that order, and seconds only on a
// full tie, so two equal times give 1. The fields are compared as stored, without normalising
// them.
int CompareTime(const struct tm *first, const struct tm *second) {
  TraceEntry("CompareTime");
  if (first == nullptr || second == nullptr) return 0;
  const int a[5] = {first->tm_year, first->tm_mon, first->tm_mday, first->tm_hour, first->tm_min};
  const int b[5] = {second->tm_year, second->tm_mon, second->tm_mday, second->tm_hour, second->tm_min};
  for (int i = 0; i < 5; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : 0;
  }
  return first->tm_sec < second->tm_sec ? 0 : 1;
}
