// Base64 decoding of the stored proxy password.

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "qvagent/agent/agent_settings.h"
#include "zorrel/runtime/log.h"

namespace {

// The value of a Base64 character, or -1 outside the alphabet.
int sextet(unsigned char c) {
  // Standard alphabet order: A to Z give 0 to 25, a to z give 26 to 51, digits give 52 to 61; '='
  // and whitespace fall outside and give -1.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

extern "C" char *DecodeBase64Text(const char *text) {
  if (text == nullptr) return nullptr;
  const size_t length = strlen(text);
  // Every 4 characters yield at most 3 bytes; the zeroed extra bytes keep the result terminated,
  // and the caller releases it with free.
  char *decoded = static_cast<char *>(calloc(length / 4 * 3 + 2, 1));
  if (decoded == nullptr) return nullptr;
  const char *begin = text;
  const char *end = text + length;
  while (begin < end && isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && isspace(static_cast<unsigned char>(end[-1]))) --end;
  // Only leading and trailing whitespace is dropped, so inner whitespace makes a group invalid; a
  // length that is not a multiple of 4 returns the still-zeroed, empty buffer.
  if ((end - begin) % 4 != 0) {
    LogError("DecodeBase64Text : the text is not valid Base64 (length %d) \n", static_cast<int>(end - begin));
    return decoded;  // empty
  }
  size_t out = 0;
  for (const char *group = begin; group < end; group += 4) {
    const int a = sextet(group[0]);
    const int b = sextet(group[1]);
    // Example "TWE=": a=19, b=22, c=4 and d is padding, giving 'M' (76|1) and 'a' (96|1) before
    // the break.
    const bool pad3 = group[2] == '=';
    const bool pad4 = group[3] == '=';
    const int c = pad3 ? 0 : sextet(group[2]);
    const int d = pad4 ? 0 : sextet(group[3]);
    if (a < 0 || b < 0 || c < 0 || d < 0 || (pad3 && !pad4)) {
      LogError("DecodeBase64Text : the text is not valid Base64 \n");
      decoded[0] = '\0';
      return decoded;
    }
    decoded[out++] = static_cast<char>((a << 2) | (b >> 4));
    // A padded group ends decoding, so any groups after it are ignored.
    if (pad3) break;
    decoded[out++] = static_cast<char>(((b & 0xF) << 4) | (c >> 2));
    if (pad4) break;
    decoded[out++] = static_cast<char>(((c & 0x3) << 6) | d);
  }
  decoded[out] = '\0';
  return decoded;
}
