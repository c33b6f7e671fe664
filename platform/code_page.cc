/*
 * Converts between UTF-8 and UTF-16 and folds case, computed here without any system call. Each
 * public function walks its input one code point at a time: decode_utf8 or decode_utf16 reads one
 * sequence and returns its length, 0 when it is malformed, and append_utf8 or append_utf16 writes
 * the result. The callers differ only in what a 0 length does. utf8_to_utf16 and the lenient
 * UTF-16 conversion emit U+FFFD and step one unit, the strict one stops, is_valid_utf8 returns
 * false, and fold_case copies the byte. fold_case also passes each code point through upper_case
 * before encoding it again.
 */
#include "platform/code_page.h"

#include <cstddef>
#include <cstdint>

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[position]. Returns its length, or 0 when
// the bytes there are not a well-formed sequence.
std::size_t decode_utf8(std::string_view text, std::size_t position, char32_t *code_point) {
  // The caller must ensure position < text.size(); only the continuation bytes are checked against
  // the end, at the length test below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(position);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  // 0xC0 and 0xC1 fall to the final else, since they could only start overlong two-byte forms;
  // leads above 0xF4 could only give values above U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, as is any lead byte that is itself a
  // continuation byte (0x80 to 0xBF).
  if (text.size() - position < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char continuation = byte(position + i);
    if ((continuation & 0xC0) != 0x80) return 0;
    // Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC, which passes the checks below because
    // it is at least 0x800.
    value = (value << 6) | (continuation & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF that an F4
  // lead can still reach, and encoded surrogates.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// The caller must pass a code point no higher than 0x10FFFF; every caller passes a decoded value,
// U+FFFD or an upper_case result.
void append_utf8(std::string *out, char32_t code_point) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void append_utf16(std::u16string *out, char32_t code_point) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
  } else {
    // Example: U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    code_point -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  }
}

// Decodes one UTF-16 code point at text[position]; 0 for an unpaired surrogate.
std::size_t decode_utf16(std::u16string_view text, std::size_t position, char32_t *code_point) {
  const char16_t unit = text[position];
  if (unit < 0xD800 || unit > 0xDFFF) {
    *code_point = unit;
    return 1;
  }
  // A low surrogate first, or a high surrogate in the last unit, has no partner.
  if (unit >= 0xDC00 || position + 1 >= text.size()) return 0;
  const char16_t low = text[position + 1];
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  *code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
  return 2;
}

char32_t upper_case(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // Maps 0xE0 to 0xFE onto 0xC0 to 0xDE, skipping 0xF7, which is not a letter.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // Latin-1
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs of upper and lower
    // In these two runs the upper-case letter is odd and the lower-case one even, e.g. 0x13A
    // becomes 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return (c % 2 == 0) ? c - 1 : c;
    }
    // These code points have no partner in the block and are kept unchanged.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    // Elsewhere in the block the upper-case letter is even, e.g. 0x101 becomes 0x100.
    return (c % 2 == 1) ? c - 1 : c;
  }
  // 0x3C2 has no partner of its own and maps to 0x3A3, the same as 0x3C3.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;  // Greek
  if (c >= 0x3AC && c <= 0x3AF) {
    static constexpr char32_t kTonos[] = {0x386, 0x388, 0x389, 0x38A};
    return kTonos[c - 0x3AC];
  }
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;  // Cyrillic
  // This second Cyrillic run lies 0x50 above its upper case, e.g. 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // A valid sequence never yields more UTF-16 units than it has bytes, and a bad byte yields one
  // unit, so this reservation is enough.
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t code_point;
    const std::size_t length = decode_utf8(text, position, &code_point);
    if (length == 0) {
      out.push_back(static_cast<char16_t>(kReplacement));
      // Steps one byte only, so each bad byte gives its own U+FFFD: the truncated E2 82 gives two.
      ++position;
      continue;
    }
    append_utf16(&out, code_point);
    position += length;
  }
  return out;
}

namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, or with `strict`
// ends the conversion with false.
bool convert_utf16_to_utf8(std::u16string_view text, bool strict, std::string *out) {
  // After a strict failure, out holds what was converted before the unpaired surrogate.
  out->clear();
  out->reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t code_point;
    const std::size_t length = decode_utf16(text, position, &code_point);
    if (length == 0) {
      if (strict) return false;
      append_utf8(out, kReplacement);
      ++position;
      continue;
    }
    append_utf8(out, code_point);
    position += length;
  }
  return true;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  convert_utf16_to_utf8(text, false, &out);
  return out;
}

bool utf16_to_utf8_strict(std::u16string_view text, std::string *out) {
  return convert_utf16_to_utf8(text, true, out);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t code_point;
    const std::size_t length = decode_utf8(text, position, &code_point);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t code_point;
    const std::size_t length = decode_utf8(text, position, &code_point);
    if (length == 0) {
      // A raw copy keeps names that differ in invalid bytes distinct after folding.
      out.push_back(text[position]);
      ++position;
      continue;
    }
    append_utf8(&out, upper_case(code_point));
    position += length;
  }
  return out;
}

}  // namespace plat
