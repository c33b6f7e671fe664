/*
 * Converts object identifiers, held as arrays of 32-bit sub-identifiers, to and from dotted text.
 * It also validates OID and IPv4 text and compares, copies and logs sub-identifier arrays. OID
 * text starts with a dot (".1.3.6") while address text does not. ConvertToOidOrIpFromString parses
 * either form part by part with parse_part, and the writers emit one ".n" or "n" piece per
 * sub-identifier. Arrays and strings returned by these functions come from malloc or calloc and
 * belong to the caller, while output buffers passed in must already have room for the result.
 */
#include "zorrel/runtime/oid.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorrel/runtime/log.h"
#include "runtime/trace_entry.h"

using zorrel::TraceEntry;

namespace {

// Length of the text within its first `length` characters.
std::size_t bounded_length(const char *text, int32_t length) {
  // A null pointer or a non-positive length counts as empty text, which every caller then rejects
  // or counts as zero dots.
  if (text == nullptr || length <= 0) return 0;
  return strnlen(text, static_cast<std::size_t>(length));
}

std::size_t count_dots(const char *text, std::size_t n) {
  std::size_t dots = 0;
  for (std::size_t i = 0; i < n; ++i) dots += text[i] == '.';
  return dots;
}

// An optional sign and at least one digit, the signed value fitting 32 bits
// (a negative value is kept in its two's-complement form).
bool parse_part(const char *part, std::size_t n, uint32_t &value) {
  // Traced values: "-1" gives 0xFFFFFFFF, "4294967295" is accepted, "4294967296" fails,
  // "-2147483648" gives 0x80000000 and "-2147483649" fails. An empty part, or a sign with no
  // digits, fails.
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  if (i == n) return false;
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    if (part[i] < '0' || part[i] > '9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(part[i] - '0');
    // Checking after every digit keeps the 64-bit magnitude from ever overflowing.
    if (magnitude > UINT32_MAX) return false;
  }
  if (negative && magnitude > 0x80000000u) return false;
  value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<uint32_t>(magnitude);
  return true;
}

// Writes ".<id>" for each sub-identifier; returns the text length.
std::size_t write_oid_text(const uint32_t *subIds, int32_t count, char *output) {
  // Each piece is at most a dot, ten digits and a terminator, hence the bound of 12; `output`
  // needs room for count times 11 characters plus one.
  std::size_t at = 0;
  output[0] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    at += static_cast<std::size_t>(std::snprintf(output + at, 12, ".%" PRIu32, subIds[i]));
  }
  return at;
}

}  // namespace

// The new array holds one extra zeroed element after the copy. The old array is freed only once
// the new one exists, so an allocation failure returns ZORREL_NO_MEMORY (not FALSE) and leaves
// *oid and *outCount as they were.
ZStatus ReallocateAndSetOID(uint32_t **oid, int32_t *outCount, const uint32_t *source, int32_t count) {
  if (oid == nullptr || outCount == nullptr || count < 0 || (source == nullptr && count > 0)) return FALSE;
  auto *array = static_cast<uint32_t *>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(uint32_t)));
  if (array == nullptr) {
    LogError("Unable to allocate memory");
    return ZORREL_NO_MEMORY;
  }
  if (count > 0) std::memcpy(array, source, static_cast<std::size_t>(count) * sizeof(uint32_t));
  std::free(*oid);
  *oid = array;
  *outCount = count;
  return TRUE;
}

char *ConvertToStringFromOID(const uint32_t *subIds, int32_t *size) {
  TraceEntry("ConvertToStringFromOID");
  if (subIds == nullptr || size == nullptr) return nullptr;
  // On entry *size is a byte count, four per sub-identifier, so 12 gives three; on return it holds
  // the text length instead.
  const int32_t count = *size > 0 ? *size / 4 : 0;
  auto *text = static_cast<char *>(std::malloc(OID_TEXT_CAPACITY(count)));
  if (text == nullptr) {
    LogError("Unable to allocate buffer !!! \n");
    return nullptr;
  }
  std::size_t at = 0;
  text[0] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    LogTrace("The SubId IS %ld\n", static_cast<long>(subIds[i]));
    char piece[12];
    const int n = std::snprintf(piece, sizeof piece, "%" PRIu32, subIds[i]);
    LogTrace("The String rep as SubId is %s\n", piece);
    text[at++] = '.';
    // Copying the terminator with each piece keeps the text terminated after every step.
    std::memcpy(text + at, piece, static_cast<std::size_t>(n) + 1);
    at += static_cast<std::size_t>(n);
  }
  LogTrace("The String rep as OID is %s\n", text);
  *size = static_cast<int32_t>(at);
  return text;
}

// A non-positive count produces an empty string.
ZStatus ConvertToStringFromOid(const uint32_t *subIds, int32_t count, char *output) {
  TraceEntry("ConvertToStringFromOid");
  if (subIds == nullptr || output == nullptr) return FALSE;
  write_oid_text(subIds, count, output);
  return TRUE;
}

char *ConvertToIpAddressFromOid(char *output, const uint32_t *subIds, int32_t first, int32_t end) {
  TraceEntry("ConvertToIpAddressFromOid");
  if (output == nullptr || subIds == nullptr) return nullptr;
  std::size_t at = 0;
  output[0] = '\0';
  for (int32_t i = first; i < end; ++i) {
    at += static_cast<std::size_t>(
        std::snprintf(output + at, 12, i == first ? "%" PRIu32 : ".%" PRIu32, subIds[i]));
  }
  return output;
}

int32_t ConvertToOidOrIpFromString(uint32_t **out, const char *text, unsigned char isAddress) {
  TraceEntry("ConvertToOidOrIpFromString");
  if (out == nullptr || text == nullptr) return -1;
  const std::size_t length = std::strlen(text);
  const std::size_t dots = count_dots(text, length);
  if (dots == 0) {
    LogError(isAddress ? "Incorrect format of IpAddress\n" : "Incorrect format of OID\n");
    return -1;
  }
  const std::size_t expected = isAddress ? dots + 1 : dots;
  // Keeps the count, plus the extra zeroed element, within what the int32_t return can report.
  if (expected > INT32_MAX - 1) return -1;
  auto *array = static_cast<uint32_t *>(std::calloc(expected + 1, sizeof(uint32_t)));
  if (array == nullptr) {
    LogError("Unable to allocate buffer !!! \n");
    return -1;
  }
  // An OID text starts with its '.', so its parts begin at the second character.
  const char *part = isAddress ? text : text + 1;
  const char *const end = text + length;
  std::size_t read = 0;
  // `part <= end` lets a final empty part be parsed, so a trailing dot as in "10.0.0.1." fails in
  // parse_part with -1.
  while (part <= end && read < expected) {
    const char *dot = static_cast<const char *>(std::memchr(part, '.', static_cast<std::size_t>(end - part)));
    const char *part_end = dot != nullptr ? dot : end;
    if (!parse_part(part, static_cast<std::size_t>(part_end - part), array[read])) {
      std::free(array);
      return -1;
    }
    ++read;
    part = part_end + 1;
  }
  // Parts left over mean the count is not the expected one.
  if (read != expected || part <= end) {
    std::free(array);
    return 0;
  }
  *out = array;
  return static_cast<int32_t>(read);
}

// Counts the dots within the bounded text, which matches the sub-identifier count for dotted OID
// text: ".1.3.6" gives 3.
int32_t GetOidLength(const char *text, int32_t length) {
  TraceEntry("GetOidLength");
  return static_cast<int32_t>(count_dots(text, bounded_length(text, length)));
}

ZStatus IsValidOid(const char *text, int32_t length) {
  TraceEntry("IsValidOid");
  const std::size_t n = bounded_length(text, length);
  // Needs a leading dot and at least two dots, so ".1" fails and ".1.3" passes; the characters
  // between the dots are not examined.
  return n > 0 && text[0] == '.' && count_dots(text, n) > 1 ? TRUE : FALSE;
}

ZStatus IsValidIPAddress(const char *text, int32_t length) {
  TraceEntry("IsValidIPAddress");
  LogTrace("len is %d\n", length);
  const std::size_t n = bounded_length(text, length);
  if (n == 0 || text[0] == '.' || text[n - 1] == '.' || count_dots(text, n) != 3) return FALSE;
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    std::size_t stop = start;
    while (stop < n && text[stop] != '.') ++stop;
    if (stop == start) return FALSE;  // two dots in a row
    uint32_t value = 0;
    std::size_t i = start;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i == stop) return FALSE;
    bool only_zeros = true;
    for (; i < stop; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') return FALSE;
      only_zeros = only_zeros && c == '0';
      value = value * 10 + static_cast<uint32_t>(c - '0');
      // Rejecting at 256 after each digit also keeps `value` from overflowing on long digit runs.
      if (value > 255) return FALSE;
    }
    if (negative && value != 0) return FALSE;
    // A zero part must be written with '0' digits only ("-0" and "+0" are not).
    if (value == 0 && (!only_zeros || negative || text[start] == '+')) return FALSE;
    start = stop + 1;
  }
  return TRUE;
}

// Compares element by element; when one array is a prefix of the other, the shorter one is
// smaller, so {1,3} against {1,3,6} gives -1. A null array or a negative count counts as empty.
int CompareOid(const uint32_t *first, int32_t firstCount, const uint32_t *second, int32_t secondCount) {
  TraceEntry("CompareOid");
  if (first == nullptr || firstCount < 0) firstCount = 0;
  if (second == nullptr || secondCount < 0) secondCount = 0;
  const int32_t common = firstCount < secondCount ? firstCount : secondCount;
  for (int32_t i = 0; i < common; ++i) {
    if (first[i] != second[i]) return first[i] > second[i] ? 1 : -1;
  }
  if (firstCount == secondCount) return 0;
  return firstCount > secondCount ? 1 : -1;
}

void CopyOid(uint32_t *destination, const uint32_t *source, int32_t count) {
  TraceEntry("CopyOid");
  if (destination == nullptr || source == nullptr || count <= 0) return;
  // memmove lets the source and destination ranges overlap.
  std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(uint32_t));
}

// Copies the same index range, start through start+count-1, from source into destination, leaving
// the other elements alone.
void SetNOid(uint32_t *destination, const uint32_t *source, int32_t start, int32_t count) {
  TraceEntry("SetNOid");
  if (destination == nullptr || source == nullptr || start < 0 || count <= 0) return;
  std::memmove(destination + start, source + start, static_cast<std::size_t>(count) * sizeof(uint32_t));
}

// Returns the first element in array order that exceeds `value`, not the smallest one: {5,2,9}
// with value 3 gives 5. 0 means none was found, so a 0 result cannot be told apart from a found 0.
uint32_t GetNextSubId(uint32_t value, const uint32_t *subIds, int32_t count) {
  TraceEntry("GetNextSubId");
  if (subIds == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i) {
    if (subIds[i] > value) return subIds[i];
  }
  return 0;
}

void ConvertToCharArray(char *output, const uint32_t *subIds, int32_t start, int32_t n) {
  TraceEntry("ConvertToCharArray");
  if (output == nullptr || subIds == nullptr || start < 0) return;
  int32_t i = 0;
  // Each character is the sub-identifier modulo 255, so 255 becomes 0 and 300 becomes 45; `output`
  // needs n+1 bytes, and n <= 0 writes only the terminator.
  for (; i < n; ++i) output[i] = static_cast<char>(subIds[start + i] % 255u);
  output[i] = '\0';
}

void CopyStringToOid(uint32_t *destination, const char *text) {
  TraceEntry("CopyStringToOid");
  if (destination == nullptr || text == nullptr) return;
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    // Bytes are sign-extended, so byte 0xE9 becomes 0xFFFFFFE9; no terminating element is written.
    destination[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  }
}

void CopyStringToOID(uint32_t *destination, const unsigned char *bytes, int32_t n) {
  TraceEntry("CopyStringToOID");
  if (destination == nullptr || bytes == nullptr) return;
  // Bytes are zero-extended here, so 0xE9 becomes 233.
  for (int32_t i = 0; i < n; ++i) destination[i] = bytes[i];
}

void PrintOid(const uint32_t *subIds, int32_t count) {
  TraceEntry("PrintOid");
  if (subIds == nullptr) return;
  // Each LogDebug call writes its own stamped prefix, so the values are not gathered onto one
  // plain line.
  for (int32_t i = 0; i < count; ++i) LogDebug("%lu\t", static_cast<unsigned long>(subIds[i]));
  LogDebug("\n");
}

void PrintStream(const unsigned char *bytes, int32_t n, const char *format) {
  TraceEntry("PrintStream");
  if (bytes == nullptr || format == nullptr) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // `format` is applied to each byte separately and must consume exactly one int-promoted
  // argument.
  for (int32_t i = 0; i < n; ++i) LogDebug(format, bytes[i]);
#pragma GCC diagnostic pop
  LogDebug("\n");
}
