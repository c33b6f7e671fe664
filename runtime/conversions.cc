/*
 * Converts between hex digits and byte values, integers and decimal text, 64-bit numbers and
 * Counter64 high and low halves, and between letter cases, and XORs a byte buffer with a mask
 * derived from an integer. Each text it returns is a fresh malloc block, made by new_text or
 * copy_mapping_letters, that the caller releases with free; a failed allocation yields null. Most
 * public functions first record a TraceEntry under their own name. The file-local hex_digit_value
 * is the one digit decoder behind GetHexValue, ConvertToDecimalFromHexa and ConvertToHexValue.
 */
#include "zorrel/runtime/conversions.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorrel/runtime/log.h"
#include "runtime/trace_entry.h"

using zorrel::TraceEntry;

namespace {

// Gives the value 0 to 15 of a hex digit in either case, or -1 for anything else; each caller
// picks its own fallback for -1.
int hex_digit_value(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// Copies the text with its terminator into a malloc block. On failure it logs an error line and
// returns null.
char *new_text(const char *text) {
  const std::size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(n));
  if (copy == nullptr) {
    LogError("Unable to allocate buffer !!! \n");
    return nullptr;
  }
  std::memcpy(copy, text, n);
  return copy;
}

// Copies text with its terminator (the loop runs up to i == n) and shifts only characters in
// [from_first, from_last] by shift. For example, with 'A'..'Z' and +32, 'Q' becomes 'q' and '7' is
// kept. Null text or a failed allocation gives null, with no log line.
char *copy_mapping_letters(const char *text, char from_first, char from_last, int shift) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text);
  auto *copy = static_cast<char *>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  for (std::size_t i = 0; i <= n; ++i) {
    const char c = text[i];
    copy[i] = (c >= from_first && c <= from_last) ? static_cast<char>(c + shift) : c;
  }
  return copy;
}

}  // namespace

int GetHexValue(char character) {
  TraceEntry("GetHexValue");
  const int value = hex_digit_value(character);
  // A non-hex character comes back as its own unsigned code, so 'G' gives 71; any result above 15
  // marks a non-digit.
  return value >= 0 ? value : static_cast<unsigned char>(character);
}

int ConvertToDecimalFromHexa(char character) {
  TraceEntry("ConvertToDecimalFromHexa");
  const int value = hex_digit_value(character);
  // Here a non-hex character counts as 0 instead.
  return value >= 0 ? value : 0;
}

char *ConvertToHexValue(char *text, int32_t length) {
  TraceEntry("ConvertToHexValue");
  if (text == nullptr) return nullptr;
  // At most 64 digits are read, giving up to 32 bytes. A zero or negative length reads none and
  // returns the text unchanged.
  const int32_t digits = length < 0 ? 0 : (length > 64 ? 64 : length);
  // Byte i is made from digits 2i and 2i + 1, never earlier than i, so the
  // bytes can be written over the digits already read.
  for (int32_t i = 0; 2 * i < digits; ++i) {
    const int high = hex_digit_value(text[2 * i]);
    // With an odd count the last byte gets a low nibble of 0, so digits "ABC" give 0xAB then 0xC0,
    // and invalid digits count as 0. Nothing is terminated, so the characters after the last
    // written byte keep the old digits.
    const int low = 2 * i + 1 < digits ? hex_digit_value(text[2 * i + 1]) : 0;
    text[i] = static_cast<char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
  }
  return text;
}

// Writes each byte as two output bytes holding its nibble values 0 to 15, high nibble first, so
// 0x4A gives 4 then 10. output needs room for 2n bytes. A zero or negative n writes nothing, and
// no terminator is added.
void ConvertToStringFromHex(unsigned char *output, const unsigned char *bytes, int32_t n) {
  TraceEntry("ConvertToStringFromHex");
  if (output == nullptr || bytes == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    output[2 * i] = static_cast<unsigned char>(bytes[i] >> 4);
    output[2 * i + 1] = static_cast<unsigned char>(bytes[i] & 0x0F);
  }
}

char *ToString(const void *value, int32_t /*length*/, int kind) {
  TraceEntry("ToString");
  switch (kind) {
    // kind 0 reads value as a pointer to int32_t. The length argument is not used for any kind.
    case 0: return ConvertToStringFromInteger(static_cast<const int32_t *>(value));
    case 1: return new_text(value != nullptr ? "TRUE" : "FALSE");
    // Any kind other than 0 or 1 yields null.
    default: return nullptr;
  }
}

char *ConvertToStringFromInteger(const int32_t *value) {
  TraceEntry("ConvertToStringFromInteger");
  if (value == nullptr) return nullptr;
  // 24 bytes hold the longest int32_t text, "-2147483648" at 11 characters, plus the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId32, *value);
  LogTrace("The string is %s\n", text);
  return new_text(text);
}

char *ConvertToStringFromUnsignedInteger(const uint32_t *value, int32_t *length) {
  TraceEntry("ConvertToStringFromUnsignedInteger");
  if (value == nullptr) return nullptr;
  LogTrace("The value is %d\n", static_cast<int>(*value));
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%" PRIu32, *value);
  LogTrace("The string is %s\n", text);
  char *copy = new_text(text);
  // *length receives the digit count without the terminator, for example 3 for 255, and only when
  // the copy succeeded.
  if (copy != nullptr && length != nullptr) *length = n;
  return copy;
}

char *ConvertToStringFromCounter64(Counter64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, ConvertToULongLongFromCounter64(value.high, value.low));
  LogDebug("The String is : %s\n", text);
  return new_text(text);
}

Counter64 ConvertToCounter64FromULongLong(uint64_t value) {
  TraceEntry("ConvertToCounter64FromULongLong");
  // The upper 32 bits go to high and the lower 32 to low, so 0x100000005 gives high 1 and low 5.
  return Counter64{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

uint64_t ConvertToULongLongFromCounter64(uint32_t high, uint32_t low) {
  TraceEntry("ConvertToULongLongFromCounter64");
  return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t ConvertToCounter64(Counter64 *counter, const unsigned char *bytes, int32_t n) {
  TraceEntry("ConvertToCounter64");
  if (counter == nullptr) return 0;
  // Null bytes or a negative count read as zero bytes, which leaves both halves 0.
  if (bytes == nullptr || n < 0) n = 0;
  // A 9-byte value is an unsigned encoding with a leading zero sign byte.
  if (n == 9) {
    ++bytes;
    n = 8;
  }
  // The last four bytes (or all of them, if fewer) form low, and the bytes before them form high.
  // For example, 01 02 03 04 05 gives high 0x01 and low 0x02030405.
  const int32_t low_count = n < 4 ? n : 4;
  const int32_t high_count = n - low_count;
  // Bytes beyond the 32 bits of a half are shifted out, as in a big-endian read.
  uint32_t high = 0;
  for (int32_t i = 0; i < high_count; ++i) high = (high << 8) | bytes[i];
  uint32_t low = 0;
  for (int32_t i = high_count; i < n; ++i) low = (low << 8) | bytes[i];
  counter->high = high;
  counter->low = low;
  // Only the low half is returned; the full value is in *counter.
  return low;
}

char *CopyToLower(const char *text) { return copy_mapping_letters(text, 'A', 'Z', 'a' - 'A'); }

char *CopyToUpper(const char *text) { return copy_mapping_letters(text, 'a', 'z', 'A' - 'a'); }

// XOR is its own inverse, so the same call with the same value both encrypts and decrypts. The
// mask is value + 9, reduced mod 255 when that is 256 or more, then its low byte: value 0 gives 9,
// and value 250 gives 259 % 255 = 4. Returns n unchanged, also when bytes is null.
int32_t EncryptDecryptKey(unsigned char *bytes, int32_t n, int32_t value) {
  LogTrace("\t\t@@@@@ Inside EncryptDecryptKey() @@@@@\n");
  // value + 9 in 32 bits, wrapping like the unsigned sum would.
  int32_t k = static_cast<int32_t>(static_cast<uint32_t>(value) + 9u);
  if (k >= 256) k %= 255;
  const auto mask = static_cast<unsigned char>(static_cast<uint32_t>(k) & 0xFFu);
  if (bytes != nullptr) {
    for (int32_t i = 0; i < n; ++i) bytes[i] ^= mask;
  }
  return n;
}
