// The library's text toolkit: bounded copies, comparisons, digit conversions,
// searching, splitting and trimming of zero-terminated byte texts.

#include "zorrel/runtime/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zorrel/runtime/log.h"

namespace {

// These tests are ASCII-only and ignore the C locale, so bytes above 127 are never letters or
// digits.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alphanumeric(unsigned char c) { return is_letter(c) || is_digit(c); }
// Only A to Z are folded, by adding 32, the ASCII distance between the cases; every other byte
// comes back unchanged.
unsigned char to_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

const unsigned char *bytes_of(const void *p) { return static_cast<const unsigned char *>(p); }

// New heap text of `length` bytes from `source` plus a terminator; null when
// memory runs out.
char *new_text(const char *source, size_t length) {
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  // With length 0 the source is never read, so an empty piece may start exactly at a text's
  // terminator.
  if (length > 0) std::memcpy(copy, source, length);
  copy[length] = '\0';
  return copy;
}

// New text of the characters of `text` for which `keep` holds.
template <typename Predicate>
char *filter_text(const char *text, Predicate keep) {
  if (text == nullptr) return nullptr;
  // The block is sized for the whole input, the most any filter can keep; bytes that are dropped
  // leave that room unused.
  auto *result = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  if (result == nullptr) return nullptr;
  char *out = result;
  for (const char *p = text; *p != '\0'; ++p) {
    if (keep(static_cast<unsigned char>(*p))) *out++ = *p;
  }
  *out = '\0';
  return result;
}

// The shared forward scan of the substring helpers. A pointer into the
// pattern advances while characters match and returns to the pattern's start
// on a mismatch; the text always moves on by one character, so a failing
// character is never retried as the start of a new match. Calls
// `on_match(start)` with the start offset of each completed occurrence; stops
// early when it returns false. An empty pattern has no occurrences.
template <typename OnMatch>
void scan_occurrences(const char *text, const char *pattern, OnMatch on_match) {
  const size_t pattern_length = std::strlen(pattern);
  if (pattern_length == 0) return;
  size_t matched = 0;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] == pattern[matched]) {
      if (++matched == pattern_length) {
        matched = 0;
        // The start is i+1 minus the pattern length. For "abcab" and "ab" the second match
        // completes at i=4, giving 3. Resetting matched to 0 first keeps occurrences from
        // overlapping: "aaa" holds one "aa", at 0.
        if (!on_match(i + 1 - pattern_length)) return;
      }
    } else {
      matched = 0;
    }
  }
}

// Start of the first occurrence found by the scan, or -1.
int64_t first_occurrence(const char *text, const char *pattern) {
  int64_t found = -1;
  scan_occurrences(text, pattern, [&](size_t start) {
    found = static_cast<int64_t>(start);
    // Returning false ends the scan at the first hit.
    return false;
  });
  return found;
}

// Start of the last occurrence found by the scan, or -1.
int64_t last_occurrence(const char *text, const char *pattern) {
  int64_t found = -1;
  scan_occurrences(text, pattern, [&](size_t start) {
    found = static_cast<int64_t>(start);
    // Returning true lets the scan reach the end, so the last reported start is the one kept.
    return true;
  });
  return found;
}

// New text of `text` without the `length` bytes at `start`.
char *text_without(const char *text, size_t start, size_t length) {
  const size_t total = std::strlen(text);
  // Callers pass an occurrence found in this text, so start+length never exceeds total.
  auto *result = static_cast<char *>(std::malloc(total - length + 1));
  if (result == nullptr) return nullptr;
  std::memcpy(result, text, start);
  // The +1 carries the terminator along with the tail.
  std::memcpy(result + start, text + start + length, total - start - length + 1);
  return result;
}

// Value of a run of decimal digits.
double digits_value(std::string_view digits) {
  double value = 0.0;
  // There is no overflow check: a very long run grows toward infinity. Callers pass only digit
  // characters.
  for (const char c : digits) value = value * 10.0 + (c - '0');
  return value;
}

// An empty view counts as all digits, so the missing integer part of ".5" is read as 0.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t StringLength(const char *text) {
  // A null text has length 0, and the size_t length is narrowed to 32 bits.
  return text == nullptr ? 0 : static_cast<int32_t>(std::strlen(text));
}

int CompareStrings(const char *a, const char *b) {
  // Null sorts before any text, and two nulls compare equal.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char *x = bytes_of(a);
  const unsigned char *y = bytes_of(b);
  while (*x != 0 && *x == *y) ++x, ++y;
  // The result is the difference of the first differing bytes as unsigned values, so "a" against
  // "ab" gives 0 - 'b' = -98.
  return static_cast<int>(*x) - static_cast<int>(*y);
}

int CompareStringsNoCase(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char *x = bytes_of(a);
  const unsigned char *y = bytes_of(b);
  while (*x != 0 && to_lower(*x) == to_lower(*y)) ++x, ++y;
  // Both bytes are folded before subtracting, so the sign reflects lower-case order.
  return static_cast<int>(to_lower(*x)) - static_cast<int>(to_lower(*y));
}

int CompareStringsN(const char *a, const char *b, int32_t n) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char *x = bytes_of(a);
  const unsigned char *y = bytes_of(b);
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    // Equal terminators end the comparison early; bytes past them are never read.
    if (x[i] == 0) break;
  }
  return 0;
}

int CompareStringsNoCaseN(const char *a, const char *b, int32_t n) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  if (n <= 0) return 0;
  const int64_t length_a = static_cast<int64_t>(std::strlen(a));
  const int64_t length_b = static_cast<int64_t>(std::strlen(b));
  const int64_t shorter = length_a < length_b ? length_a : length_b;
  const int64_t compared = n < shorter ? n : shorter;
  const unsigned char *x = bytes_of(a);
  const unsigned char *y = bytes_of(b);
  for (int64_t i = 0; i < compared; ++i) {
    const int difference = static_cast<int>(x[i]) - static_cast<int>(y[i]);
    if (difference != 0 && difference != 32 && difference != -32) return difference > 0 ? 1 : -1;
  }
  // Once the shorter text runs out inside n, the longer one sorts after it: "ab" against "abc"
  // with n=5 compares 2 bytes and then returns -1.
  if (n > compared && length_a != length_b) return length_a > length_b ? 1 : -1;
  return 0;
}

char *CopyString(char *destination, const char *source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  // memmove copies the terminator too and allows source and destination to overlap.
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

char *CopyStringN(char *destination, const char *source, int32_t n) {
  if (destination == nullptr || source == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // The terminator is copied and then the loop stops. A source of n or more characters leaves
    // the destination unterminated, and nothing is padded.
    destination[i] = source[i];
    if (source[i] == '\0') break;
  }
  return destination;
}

char *AppendString(char *destination, const char *source) {
  if (destination == nullptr || source == nullptr) return nullptr;
  // The destination must already hold a terminated text and have room for both texts.
  std::memmove(destination + std::strlen(destination), source, std::strlen(source) + 1);
  return destination;
}

int32_t CopyStringBounded(char *destination, const char *source, int32_t size) {
  if (destination == nullptr || source == nullptr || size <= 0) return 0;
  const size_t length = std::strlen(source);
  // At most size-1 bytes are copied, so the result is always terminated. The full source length is
  // returned, so a result of size or more means the copy was cut: size 4 and "hello" give "hel"
  // and return 5.
  const size_t copied = length < static_cast<size_t>(size) - 1 ? length : static_cast<size_t>(size) - 1;
  std::memmove(destination, source, copied);
  destination[copied] = '\0';
  return static_cast<int32_t>(length);
}

int32_t AppendStringBounded(char *destination, const char *source, int32_t size) {
  if (destination == nullptr || source == nullptr || size <= 0) return 0;
  const size_t existing = std::strlen(destination);
  const size_t length = std::strlen(source);
  // A destination that already fills size is left untouched, but the sum of both lengths is still
  // returned.
  if (existing + 1 < static_cast<size_t>(size)) {
    const size_t room = static_cast<size_t>(size) - existing - 1;
    const size_t copied = length < room ? length : room;
    std::memmove(destination + existing, source, copied);
    destination[existing + copied] = '\0';
  }
  return static_cast<int32_t>(existing + length);
}

void *CopyBytes(void *destination, const void *source, int32_t n) {
  // A null source is allowed only when nothing is to be copied.
  if (destination == nullptr || (source == nullptr && n > 0)) return nullptr;
  if (n > 0) std::memmove(destination, source, static_cast<size_t>(n));
  return destination;
}

void *FillBytes(void *destination, int byteValue, int32_t n) {
  if (destination == nullptr) return nullptr;
  if (n > 0) std::memset(destination, byteValue, static_cast<size_t>(n));
  return destination;
}

int CompareBytes(const void *a, const void *b, int32_t n) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char *x = bytes_of(a);
  const unsigned char *y = bytes_of(b);
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  }
  return 0;
}

void *FindByte(const void *bytes, int byteValue, int32_t n) {
  if (bytes == nullptr || n <= 0) return nullptr;
  // The const is removed so the caller gets a writable pointer into its own bytes.
  return const_cast<void *>(std::memchr(bytes, byteValue, static_cast<size_t>(n)));
}

char *FindChar(const char *text, int character) {
  if (text == nullptr) return nullptr;
  return const_cast<char *>(std::strchr(text, character));
}

char *FindAnyChar(const char *text, const char *set) {
  if (text == nullptr || set == nullptr) return nullptr;
  return const_cast<char *>(std::strpbrk(text, set));
}

int32_t SpanOfChars(const char *text, const char *set) {
  if (text == nullptr || set == nullptr) return 0;
  return static_cast<int32_t>(std::strspn(text, set));
}

ZStatus HasBytePrefix(const void *bytes, int32_t length, const void *prefix, int32_t prefixLength) {
  // A zero-length prefix matches any non-null bytes, and a prefix longer than the bytes never
  // matches.
  if (bytes == nullptr || prefix == nullptr || prefixLength < 0 || length < prefixLength) return FALSE;
  return std::memcmp(bytes, prefix, static_cast<size_t>(prefixLength)) == 0 ? TRUE : FALSE;
}

void ReverseString(char *text, int32_t n) {
  if (text == nullptr || n <= 1) return;
  // Never past the terminator: a text shorter than n is reversed whole.
  size_t last = strnlen(text, static_cast<size_t>(n));
  // The two ends walk inward, swapping, until they meet. For "abcd" this swaps a with d and then b
  // with c. A middle character of an odd length stays in place.
  for (size_t first = 0; last > first + 1; ++first) {
    --last;
    const char kept = text[first];
    text[first] = text[last];
    text[last] = kept;
  }
}

int64_t IntegerPower(int64_t base, int32_t exponent) {
  // Unsigned arithmetic: an overflowing power wraps instead of being undefined.
  uint64_t result = 1;
  // An exponent of zero or below gives 1, and the cost grows linearly with the exponent.
  for (int32_t i = 0; i < exponent; ++i) result *= static_cast<uint64_t>(base);
  return static_cast<int64_t>(result);
}

ZStatus IsIntegerText(const char *text, int32_t n) {
  // A zero length counts as an integer even when the text is null.
  if (n == 0) return TRUE;
  if (text == nullptr || n < 0) return FALSE;
  int32_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  for (; i < n; ++i) {
    if (!is_digit(static_cast<unsigned char>(text[i]))) return FALSE;
  }
  return TRUE;
}

ZStatus IsDecimalText(const char *text, int32_t n) {
  if (n == 0) return TRUE;
  if (text == nullptr || n < 0) return FALSE;
  bool seen_point = false;
  for (int32_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only the first point is accepted and no sign is allowed, so "1.2.3" and "-1" both fail.
    if (c == '.' && !seen_point) {
      seen_point = true;
    } else if (!is_digit(c)) {
      return FALSE;
    }
  }
  return TRUE;
}

int64_t StringToInteger(const char *text) {
  if (text == nullptr) return -1;
  const int32_t length = StringLength(text);
  // Text that is not an integer gives -1. The empty text passes the check with nothing to convert
  // and gives 0.
  if (IsIntegerText(text, length) != TRUE) return -1;
  int32_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  uint64_t value = 0;  // wraps on overflow rather than being undefined
  for (; i < length; ++i) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  // Negating in unsigned arithmetic and casting back gives the signed value: "-12" becomes
  // 2^64-12, which reads as -12.
  if (text[0] == '-') value = 0 - value;
  return static_cast<int64_t>(value);
}

double StringToDouble(const char *text) {
  if (text == nullptr) return 0.0;
  const std::string_view whole(text);
  const size_t point = whole.find('.');
  if (point == std::string_view::npos) {
    // Without a point the whole text must be digits, or the result is 0.0.
    return IsDecimalText(text, static_cast<int32_t>(whole.size())) == TRUE ? digits_value(whole) : 0.0;
  }
  const std::string_view integer_part = whole.substr(0, point);
  std::string_view fraction = whole.substr(point + 1);
  // Each side of the point is checked on its own. For "12.25" the integer part gives 12, and the
  // fraction 25 divided by a scale of 100 adds 0.25.
  double value = all_digits(integer_part) ? digits_value(integer_part) : 0.0;
  if (all_digits(fraction)) {
    // Digits beyond double precision change nothing; dropping them keeps the
    // power of ten finite.
    if (fraction.size() > 300) fraction = fraction.substr(0, 300);
    double scale = 1.0;
    for (size_t i = 0; i < fraction.size(); ++i) scale *= 10.0;
    value += digits_value(fraction) / scale;
  }
  return value;
}

int32_t ConvertToInteger(const unsigned char *bytes, int32_t n) {
  LogTrace("\n\t@@@@@ Inside ConvertToInteger() @@@@@ \n");
  // More than four bytes cannot fit in 32 bits and give -1, and no bytes give 0.
  if (n > 4 || (bytes == nullptr && n > 0)) return -1;
  if (n <= 0) return 0;
  // Only the first byte is sign-extended, so the bytes are read as a big-endian two's-complement
  // number: {0xFF, 0x01} gives -1*256+1 = -255.
  int32_t value = static_cast<signed char>(bytes[0]);
  for (int32_t i = 1; i < n; ++i) value = value * 256 + bytes[i];
  return value;
}

uint32_t BytesToUnsigned(const unsigned char *bytes, int32_t n) {
  if (bytes == nullptr) return 0;
  uint32_t value = 0;
  // The bytes are read big-endian and unsigned; with more than four bytes, only the last four
  // remain.
  for (int32_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  return value;
}

char *SubString(const char *text, const char *pattern) {
  LogTrace("\n\t@@@@@ Inside SubString() @@@@@ \n");
  if (text == nullptr || pattern == nullptr) return nullptr;
  return const_cast<char *>(std::strstr(text, pattern));
}

ZStatus FindSubString(const char *text, const char *pattern) {
  LogTrace("\n\t@@@@@ Inside FindSubString() @@@@@ \n");
  if (text == nullptr || pattern == nullptr) return FALSE;
  return std::strstr(text, pattern) != nullptr ? TRUE : FALSE;
}

int32_t GetIndex(const char *bytes, int32_t n, int character) {
  LogTrace("\n\t@@@@@ Inside GetIndex() @@@@@ \n");
  const void *found = FindByte(bytes, character, n);
  // The index is the found byte's distance from the start, or -1 when the byte is absent or n is
  // not positive.
  return found == nullptr ? -1 : static_cast<int32_t>(static_cast<const char *>(found) - bytes);
}

int16_t CountChar(const char *bytes, int32_t n, int character) {
  if (bytes == nullptr) return 0;
  const char wanted = static_cast<char>(character);
  // The count is kept in 16 bits and wraps past 65535 before being cast to the signed result.
  uint16_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (bytes[i] == wanted) ++count;
  }
  return static_cast<int16_t>(count);
}

int32_t PositionAfterChar(const char *bytes, int32_t n, int character, unsigned char *found) {
  const void *at = FindByte(bytes, character, n);
  if (found != nullptr) *found = at != nullptr ? 1 : 0;
  // The position is one past the found byte, or n when there is none: for "ab,c" and ',' it is 3.
  return at == nullptr ? n : static_cast<int32_t>(static_cast<const char *>(at) - bytes) + 1;
}

char **SplitByChar(const char *bytes, int32_t n, int separator, int16_t *count, int32_t **lengths) {
  if (count != nullptr) *count = 0;
  if (lengths != nullptr) *lengths = nullptr;
  if (bytes == nullptr || n < 0 || count == nullptr) return nullptr;
  const char wanted = static_cast<char>(separator);
  // The pieces are one more than the separators, so an empty input gives one empty piece and
  // "a,,b" gives three.
  int64_t pieces = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (bytes[i] == wanted) ++pieces;
  }
  // The count travels as 16 bits; more pieces could not be freed by count.
  if (pieces > INT16_MAX) return nullptr;
  // The pointer array is zero-filled, so it never holds stray pointers even if filling stops
  // early.
  auto **array = static_cast<char **>(std::calloc(static_cast<size_t>(pieces), sizeof(char *)));
  auto *sizes = static_cast<int32_t *>(std::malloc(static_cast<size_t>(pieces) * sizeof(int32_t)));
  if (array == nullptr || sizes == nullptr) {
    std::free(array);
    std::free(sizes);
    return nullptr;
  }
  int32_t start = 0;
  int64_t piece = 0;
  // Running i up to n lets the end of the bytes close the last piece just as a separator closes
  // the others.
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && bytes[i] != wanted) continue;
    array[piece] = new_text(bytes + start, static_cast<size_t>(i - start));
    if (array[piece] == nullptr) {
      // Only the pieces made so far are freed, together with the array.
      FreeStringArray(array, static_cast<int16_t>(piece));
      std::free(sizes);
      return nullptr;
    }
    sizes[piece++] = i - start;
    start = i + 1;
  }
  *count = static_cast<int16_t>(pieces);
  if (lengths != nullptr) {
    *lengths = sizes;
  } else {
    std::free(sizes);
  }
  return array;
}

ZStatus IsStringMatched(const char *list, int32_t listLength, const char *candidate, int32_t candidateLength) {
  LogTrace("\n\t@@@@@ Inside IsStringMatched() @@@@@ \n");
  if (list == nullptr || candidate == nullptr || listLength < 0 || candidateLength < 0) return FALSE;
  // The comma-separated pieces are compared where they lie.
  int32_t start = 0;
  for (int32_t i = 0; i <= listLength; ++i) {
    if (i < listLength && list[i] != ',') continue;
    // A piece matches only with the same length and the same bytes. An empty candidate therefore
    // matches an empty piece, as in "a,,b" or a trailing comma.
    if (i - start == candidateLength &&
        std::memcmp(list + start, candidate, static_cast<size_t>(candidateLength)) == 0) {
      return TRUE;
    }
    start = i + 1;
  }
  return FALSE;
}

void FreeStringArray(char **array, int16_t count) {
  LogTrace("\n\t@@@@@ Inside FreeStringArray() @@@@@ \n");
  if (array == nullptr) return;
  // count must not exceed the number of entries in the array; null entries are passed to free,
  // which ignores them.
  for (int16_t i = 0; i < count; ++i) std::free(array[i]);
  std::free(array);
}

char *KeepLetters(const char *text) { return filter_text(text, is_letter); }

char *KeepAlphaNumerics(const char *text) { return filter_text(text, is_alphanumeric); }

char *StripAlphaNumerics(const char *text) {
  // Keeps punctuation, spaces and every byte above 127.
  return filter_text(text, [](unsigned char c) { return !is_alphanumeric(c); });
}

int32_t CountSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  int32_t count = 0;
  // Occurrences are counted as the non-overlapping scan finds them, and an empty pattern gives 0.
  scan_occurrences(text, pattern, [&](size_t) {
    ++count;
    return true;
  });
  return count;
}

int32_t IndexOfSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  const int64_t found = first_occurrence(text, pattern);
  return found < 0 ? 0 : static_cast<int32_t>(found);
}

int32_t LastIndexOfSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  // Gives -1 when the pattern is absent or empty.
  return static_cast<int32_t>(last_occurrence(text, pattern));
}

char *PrefixBeforeSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  const int64_t found = first_occurrence(text, pattern);
  // With no occurrence the prefix is empty, so the result is a new "" rather than null.
  return new_text(text, found < 0 ? 0 : static_cast<size_t>(found));
}

char *SuffixAfterSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  const int64_t found = first_occurrence(text, pattern);
  const size_t length = std::strlen(text);
  // Without an occurrence the skip starts at 0; it never passes the end.
  size_t from = (found < 0 ? 0 : static_cast<size_t>(found)) + std::strlen(pattern);
  if (from > length) from = length;
  // The result is always a new text, and it is empty when the skip reaches the end.
  return new_text(text + from, length - from);
}

char *SuffixAfterLastSubString(const char *text, const char *separator) {
  if (text == nullptr || separator == nullptr) return const_cast<char *>(text);
  // Cutting after each occurrence in turn ends after the last one: every cut
  // restarts the scan exactly where the full scan resumes.
  const int64_t found = last_occurrence(text, separator);
  // With no occurrence, or with a null argument, the given pointer itself comes back, not a copy.
  // Only a result that differs from text may be freed.
  if (found < 0) return const_cast<char *>(text);
  const char *rest = text + found + std::strlen(separator);
  return new_text(rest, std::strlen(rest));
}

char **SplitString(const char *text, const char *separator) {
  if (text == nullptr) return nullptr;
  const int32_t separators = CountSubString(text, separator);
  const size_t entries = static_cast<size_t>(separators > 0 ? separators : 0) + 1;
  // The extra zeroed slot after the last piece ends the array, so callers can walk it until they
  // reach a null.
  auto **array = static_cast<char **>(std::calloc(entries + 1, sizeof(char *)));
  if (array == nullptr) return nullptr;
  if (separators <= 0) {
    // With no separator, or with a null or empty separator, slot 0 holds the caller's own text,
    // not a copy.
    array[0] = const_cast<char *>(text);
    return array;
  }
  const size_t separator_length = std::strlen(separator);
  size_t piece = 0;
  size_t start = 0;
  bool failed = false;
  scan_occurrences(text, separator, [&](size_t at) {
    // Each piece is the text between the previous separator's end and this one's start.
    array[piece] = new_text(text + start, at - start);
    if (array[piece] == nullptr) {
      failed = true;
      return false;
    }
    ++piece;
    start = at + separator_length;
    return true;
  });
  if (!failed) {
    // The tail after the last separator becomes the final piece, and it may be empty.
    array[piece] = new_text(text + start, std::strlen(text + start));
    failed = array[piece] == nullptr;
  }
  if (failed) {
    // Slots that were never filled are still null from calloc, so freeing every entry is harmless.
    for (size_t i = 0; i < entries; ++i) std::free(array[i]);
    std::free(array);
    return nullptr;
  }
  return array;
}

char *RemoveAllSubStrings(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  // Removing text can only shorten it, so the input length is always enough.
  auto *result = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  if (result == nullptr) return nullptr;
  const size_t pattern_length = std::strlen(pattern);
  size_t kept = 0;
  size_t start = 0;
  scan_occurrences(text, pattern, [&](size_t at) {
    std::memcpy(result + kept, text + start, at - start);
    kept += at - start;
    start = at + pattern_length;
    return true;
  });
  const size_t rest = std::strlen(text + start);
  // The +1 copies the terminator along with the tail.
  std::memcpy(result + kept, text + start, rest + 1);
  return result;
}

char *RemoveFirstSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  const int64_t found = first_occurrence(text, pattern);
  // An absent pattern gives null here, while PrefixBeforeSubString gives an empty text instead.
  if (found < 0) return nullptr;
  return text_without(text, static_cast<size_t>(found), std::strlen(pattern));
}

char *RemoveLastSubString(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  const int64_t found = last_occurrence(text, pattern);
  if (found < 0) return nullptr;
  return text_without(text, static_cast<size_t>(found), std::strlen(pattern));
}

char *TrimLeadingChar(const char *text, int character) {
  // An empty text gives null rather than an empty copy.
  if (text == nullptr || *text == '\0') return nullptr;
  const char trimmed = static_cast<char>(character);
  const char *start = text;
  while (*start != '\0' && *start == trimmed) ++start;
  return new_text(start, std::strlen(start));
}

char *TrimTrailingChar(const char *text, int character) {
  if (text == nullptr) return nullptr;
  size_t end = std::strlen(text);
  // Texts shorter than two characters give null.
  if (end < 2) return nullptr;
  const char trimmed = static_cast<char>(character);
  while (end > 0 && text[end - 1] == trimmed) --end;
  return new_text(text, end);
}

char *TrimChar(const char *text, int character) {
  // The null cases of both trims apply to the text given, not to what the
  // leading trim leaves: "xxa" trimmed of x is "a".
  if (text == nullptr || std::strlen(text) < 2) return nullptr;
  const char trimmed = static_cast<char>(character);
  const char *start = text;
  while (*start != '\0' && *start == trimmed) ++start;
  size_t end = std::strlen(start);
  while (end > 0 && start[end - 1] == trimmed) --end;
  return new_text(start, end);
}

char *TokenizeString(char *text, const char *delimiters, char **position) {
  if (position == nullptr || delimiters == nullptr) return nullptr;
  // Like strtok_r, a null text continues from where *position was left by the last call.
  char *cursor = text != nullptr ? text : *position;
  if (cursor == nullptr) return nullptr;
  cursor += std::strspn(cursor, delimiters);
  // Only delimiters remain, so there is no token and the state is cleared.
  if (*cursor == '\0') {
    *position = nullptr;
    return nullptr;
  }
  char *token = cursor;
  cursor += std::strcspn(cursor, delimiters);
  if (*cursor == '\0') {
    *position = nullptr;
  } else {
    *cursor = '\0';
    *position = cursor + 1;
  }
  return token;
}

}  // extern "C"
