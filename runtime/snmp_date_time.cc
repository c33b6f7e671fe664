/*
 * Converts a packed date-time to text and back. The packed form is a two-byte big-endian year
 * followed by one-byte fields: eight octets in all, or eleven when a zone sign and two zone
 * numbers follow. Each function returns a new malloc'd block that the caller frees, and reports
 * that block's size through *length. The text direction reads *length as the input size before
 * overwriting it.
 */
#include "zorrel/runtime/snmp_date_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/format_scan.h"
#include "zorrel/runtime/log.h"
#include "runtime/trace_entry.h"

using zorrel::TraceEntry;

char *ConvertToStringFromDateTime(const unsigned char *bytes, int32_t *length) {
  TraceEntry("ConvertToStringFromDateTime");
  if (bytes == nullptr || length == nullptr) return nullptr;
  // Only the two forms exist; reading the zone of a shorter string would run
  // past its end.
  if (*length < 8 || *length == 9 || *length == 10) return nullptr;
  // Big-endian year: bytes 0x01 0x2C give 1*256+44 = 300.
  const int year = (bytes[0] << 8) | bytes[1];
  char text[64];
  int n;
  if (*length == 8) {
    n = std::snprintf(text, sizeof text, "%d-%d-%d,%d:%d:%d.%d", year, bytes[2], bytes[3], bytes[4],
                      bytes[5], bytes[6], bytes[7]);
  } else {
    // Any length of eleven or more takes the zoned form, and bytes past the eleventh are ignored.
    // The zone sign byte is printed as a character, not a number.
    n = std::snprintf(text, sizeof text, "%d-%d-%d,%d:%d:%d.%d,%c%d:%d", year, bytes[2], bytes[3],
                      bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10]);
  }
  // n is the formatted length without its terminator, so the copy is exactly n+1 bytes.
  auto *copy = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (copy == nullptr) {
    LogError("Unable to allocate buffer !!! \n");
    return nullptr;
  }
  std::memcpy(copy, text, static_cast<std::size_t>(n) + 1);
  LogTrace("The retVal is %s\n", copy);
  *length = n;
  return copy;
}

unsigned char *ConvertToDateTimeFromString(const char *text, int32_t *length) {
  TraceEntry("ConvertToDateTimeFromString");
  if (text == nullptr || length == nullptr) return nullptr;
  std::vector<zorrel::ScannedField> fields;
  int count;
  try {
    count = zorrel::ScanFormatted(text, "%d-%d-%d,%d:%d:%d.%d,%c%d:%d", fields);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  // Seven fields is the form without a zone and ten is the zoned one; any other count is rejected.
  if (count != 7 && count != 10) return nullptr;
  // The year needs two octets, so there is one more octet than there are fields. For example,
  // "300-1-2,3:4:5.6" scans to 7 fields and gives 8 octets starting 0x01 0x2C.
  const std::size_t size = static_cast<std::size_t>(count) + 1;
  auto *octets = static_cast<unsigned char *>(std::malloc(size));
  if (octets == nullptr) {
    LogError("Unable to allocate buffer !!! \n");
    return nullptr;
  }
  const auto year = static_cast<unsigned>(fields[0].number);
  octets[0] = static_cast<unsigned char>(year >> 8);
  octets[1] = static_cast<unsigned char>(year);
  // Field k goes into octet k+1, cut to its low byte.
  for (std::size_t i = 2; i < size; ++i) octets[i] = static_cast<unsigned char>(fields[i - 1].number);
  for (std::size_t i = 0; i < size; ++i) LogTrace("%.02x\n", octets[i]);
  *length = static_cast<int32_t>(size);
  return octets;
}
