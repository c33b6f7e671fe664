/*
 * Implements ScanFormatted by walking the format one character at a time. White space in the
 * format skips white space in the input, a plain character must match the next input character,
 * and a % conversion reads an optional width and then a %d, %c or %s field through the helpers,
 * appending each converted field. The first mismatch or failed conversion ends the walk, and the
 * count of fields converted so far is returned.
 */
#include "runtime/format_scan.h"

namespace zorrel {
namespace {

constexpr std::size_t kDefaultTextWidth = 255;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(const char *&in) {
  while (is_space(*in)) ++in;
}

// %d: optional white space, optional sign, at least one digit.
bool read_integer(const char *&in, std::int32_t &value) {
  skip_space(in);
  bool negative = false;
  if (*in == '+' || *in == '-') {
    negative = *in == '-';
    ++in;
  }
  if (!is_digit(*in)) return false;
  // Unsigned arithmetic wraps instead of overflowing.
  std::uint32_t accumulated = 0;
  while (is_digit(*in)) {
    accumulated = accumulated * 10u + static_cast<std::uint32_t>(*in - '0');
    ++in;
  }
  // Negation is also done in unsigned arithmetic: "-5" accumulates 5, 0u - 5 wraps to 4294967291,
  // and the cast back gives -5.
  if (negative) accumulated = 0u - accumulated;
  value = static_cast<std::int32_t>(accumulated);
  return true;
}

// %s: optional white space, then up to `width` non-space characters, at least one.
bool read_word(const char *&in, std::size_t width, std::string &text) {
  skip_space(in);
  // Fails only when nothing, or nothing but white space, is left.
  if (*in == '\0') return false;
  text.clear();
  while (*in != '\0' && !is_space(*in) && text.size() < width) text.push_back(*in++);
  return true;
}

}  // namespace

int ScanFormatted(const char *text, const char *format, std::vector<ScannedField> &fields) {
  if (text == nullptr || format == nullptr) return 0;
  const char *in = text;
  int converted = 0;
  for (const char *f = format; *f != '\0'; ++f) {
    if (is_space(*f)) {
      skip_space(in);
      continue;
    }
    if (*f != '%') {
      if (*in != *f) break;
      ++in;
      continue;
    }
    ++f;
    std::size_t width = 0;
    while (is_digit(*f)) width = width * 10 + static_cast<std::size_t>(*f++ - '0');
    ScannedField field;
    bool ok = false;
    switch (*f) {
      case 'd':
        ok = read_integer(in, field.number);
        break;
      case 'c':
        if (*in != '\0') {
          field.number = static_cast<unsigned char>(*in++);
          ok = true;
        }
        break;
      case 's':
        ok = read_word(in, width == 0 ? kDefaultTextWidth : width, field.text);
        break;
      default:
        // Also reached for a format that ends in a lone '%', whose conversion letter is then the
        // terminator, so the walk never steps past it.
        return converted;  // a conversion this reader does not know
    }
    if (!ok) break;
    fields.push_back(std::move(field));
    ++converted;
  }
  return converted;
}

}  // namespace zorrel
