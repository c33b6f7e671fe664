/*
 * Converts column values between text and the stored byte forms of each SQL type code, and back.
 * ConvertTextToValue parses text with ParseInteger, ParseInteger64, ParseDouble or a TRUE/FALSE
 * match and returns a malloc'd block with one extra zero byte: integers little-endian at their
 * code's width, floats as 4 or 8 raw bytes. ValueToText and ValueToPoolText run the other way
 * through render_plain, or the date helpers, into malloc memory or an APR pool. FreeColumnValue
 * releases a value by the same size and code, sending wider date forms to FreeNorDateTime.
 */
#include "zorrel/store/column_value.h"

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/mem_pool.h"

namespace {

// Sign and digits making up the whole text, accumulated with wrapping in the
// unsigned type of the result's width.
template <typename Unsigned>
Unsigned parse_wrapping(const char *text) {
  // A null text, an empty text, a lone sign and trailing characters all give 0: "12a" and "-" both
  // return 0, so a failure cannot be told apart from "0".
  if (text == nullptr) return 0;
  const char *p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  Unsigned value = 0;
  const char *digits = p;
  while (*p >= '0' && *p <= '9') value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(*p++ - '0'));
  if (p == digits || *p != '\0') return 0;
  // Negation is done unsigned, so "-5" becomes 2^32-5 at 32 bits, which the signed cast in
  // ParseInteger turns back into -5.
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

// A new value block: the n bytes and one zero byte.
void *make_value(const void *bytes, std::size_t n) {
  // The extra zero byte lets a copied text be read as a C string even when n counts only its
  // characters.
  auto *value = static_cast<unsigned char *>(std::malloc(n + 1));
  if (value == nullptr) return nullptr;
  if (n > 0) std::memcpy(value, bytes, n);
  value[n] = 0;
  return value;
}

float narrow_to_float(double d) {
  // Out-of-range narrowing is given its IEEE result explicitly.
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  // A NaN fails both tests and goes to the plain cast.
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

bool equals_ignoring_case(const char *text, const char *word) {
  // Only `text` is folded to upper case, so `word` must already be upper case; "True" matches
  // "TRUE", while "TRUE1" fails on the length check after the loop.
  for (; *text != '\0' && *word != '\0'; ++text, ++word) {
    char c = *text;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *word) return false;
  }
  return *text == '\0' && *word == '\0';
}

// Width in bytes an integer code is stored with by ConvertTextToValue.
int integer_width(int type) {
  switch (type) {
    case NOR_SQL_TINYINT:
    case NOR_SQL_UNSIGNED_TINYINT: return 1;
    case NOR_SQL_SMALLINT:
    case NOR_SQL_UNSIGNED_SMALLINT: return 2;
    case NOR_SQL_INT:
    case NOR_SQL_UNSIGNED_INT: return 4;
    case NOR_SQL_LONG_INT:
    case NOR_SQL_UNSIGNED_LONG_INT: return 8;
    // Codes that are not integers give 0, which readable_width then keeps unless the size is
    // smaller.
    default: return 0;
  }
}

bool is_signed_integer(int type) {
  return type == NOR_SQL_TINYINT || type == NOR_SQL_SMALLINT || type == NOR_SQL_INT ||
         type == NOR_SQL_LONG_INT;
}

// The bytes actually read for a value of `natural` width: fewer when the
// size beside the value says it is shorter (0 means the natural layout).
int readable_width(int natural, int32_t size) {
  // With natural 4: size 2 gives 2, size 6 gives 4, and size 0 or a negative size gives 4.
  return (size > 0 && size < natural) ? size : natural;
}

std::uint64_t read_little_endian(const void *value, int width) {
  const auto *bytes = static_cast<const unsigned char *>(value);
  std::uint64_t result = 0;
  // Bytes are read from the highest address down, so {0x34, 0x12} with width 2 gives 0x1234; width
  // 0 gives 0.
  for (int i = width - 1; i >= 0; --i) result = (result << 8) | bytes[i];
  return result;
}

std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string format_text(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first call only measures. The second call needs the copy made by va_copy, because `args`
  // is spent once it has been read.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative n (an encoding error) leaves the text empty.
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // Passing size()+1 lets vsnprintf write its closing zero into the string's own terminator slot.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// The text of a numeric, character or boolean value (not of dates); false
// when the code has no such text or the value is too short to read.
bool render_plain(const void *value, int32_t size, int type, std::string &out) {
  const auto *bytes = static_cast<const unsigned char *>(value);
  switch (type) {
    case NOR_SQL_TINYINT:
    case NOR_SQL_UNSIGNED_TINYINT:
    case NOR_SQL_SMALLINT:
    case NOR_SQL_UNSIGNED_SMALLINT:
    case NOR_SQL_INT:
    case NOR_SQL_UNSIGNED_INT:
    case NOR_SQL_LONG_INT:
    case NOR_SQL_UNSIGNED_LONG_INT: {
      const int width = readable_width(integer_width(type), size);
      std::uint64_t raw = read_little_endian(value, width);
      if (is_signed_integer(type)) {
        const int unused_bits = 64 - 8 * width;
        // Sign-extend from the stored width.
        const std::int64_t signed_value =
            static_cast<std::int64_t>(raw << unused_bits) >> unused_bits;
        out = format_text("%lld", static_cast<long long>(signed_value));
      } else {
        out = format_text("%llu", static_cast<unsigned long long>(raw));
      }
      return true;
    }
    case NOR_SQL_FLOAT:
    case NOR_SQL_DOUBLE:
    case NOR_SQL_REAL: {
      // The size decides between the 4- and 8-byte forms: other readers store
      // code 9 as 8 bytes.
      int width = type == NOR_SQL_DOUBLE ? 8 : 4;
      // A DOUBLE stored with size 4 is read as a float; size 0 keeps the code's own width; sizes 1
      // to 3 cannot be read.
      if (size >= 8) width = 8;
      else if (size >= 4) width = 4;
      else if (size > 0) return false;
      if (width == 8) {
        double d;
        std::memcpy(&d, value, sizeof d);
        out = format_text("%f", d);
      } else {
        float f;
        std::memcpy(&f, value, sizeof f);
        out = format_text("%f", static_cast<double>(f));
      }
      return true;
    }
    case NOR_SQL_DECIMAL:
    case NOR_SQL_NUMERIC:
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_BLOB:
    case NOR_SQL_CLOB:
    case NOR_SQL_TEXT: {
      const char *text = static_cast<const char *>(value);
      // strnlen stops at `size` so that text with no zero byte inside its size is not read past;
      // size 0 relies on the closing zero that make_value adds.
      out.assign(text, size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text));
      return true;
    }
    case NOR_SQL_BOOLEAN:
      // Only the byte 1 is true; every other byte renders as 'f'.
      out = bytes[0] == 1 ? "'t'" : "'f'";
      return true;
    default:
      return false;
  }
}

char *render_date(const void *value, int32_t size) {
  if (size == NOR_DATE_SIZE) return NorDateToString(static_cast<const NorDate *>(value));
  if (size == NOR_TIME_SIZE) return NorTimeToString(static_cast<const NorTime *>(value));
  // Any size other than the date or time size is read as a full date-time.
  return NorDateTimeToString(static_cast<const NorDateTime *>(value));
}

bool is_date_type(int type) {
  return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME;
}

}  // namespace

int32_t ParseInteger(const char *text) {
  // The value wraps to 32 bits: "4294967295" returns -1.
  return static_cast<int32_t>(parse_wrapping<std::uint32_t>(text));
}

int64_t ParseInteger64(const char *text) {
  return static_cast<int64_t>(parse_wrapping<std::uint64_t>(text));
}

int64_t ReadNarrowInteger(const void *value, int32_t size, unsigned char isSigned) {
  // Only the first four bytes are ever read; a negative or zero size gives 0.
  const int32_t width = size < 0 ? 0 : (size > 4 ? 4 : size);
  if (value == nullptr || width == 0) return 0;
  const auto *bytes = static_cast<const unsigned char *>(value);
  uint32_t raw = 0;
  for (int32_t i = 0; i < width; ++i) raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (isSigned == 0) return raw;
  const int shift = 32 - 8 * width;
  // With size 2, bytes {0xFE, 0xFF} give -2 when signed and 65534 when not.
  return static_cast<int32_t>(raw << shift) >> shift;
}

unsigned char IsSignedIntegerType(int dataType) {
  return dataType == NOR_SQL_TINYINT || dataType == NOR_SQL_SMALLINT || dataType == NOR_SQL_INT ||
                 dataType == NOR_SQL_LONG_INT
             ? 1
             : 0;
}

// Takes an optional sign, then digits with an optional fraction and no exponent: ".5" gives 0.5,
// "1." gives 1, while "." and "1e3" give 0.
double ParseDouble(const char *text) {
  if (text == nullptr) return 0;
  const char *p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  bool any_digit = false;
  for (; *p >= '0' && *p <= '9'; ++p, any_digit = true) value = value * 10 + (*p - '0');
  if (*p == '.') {
    ++p;
    double scale = 1;
    for (; *p >= '0' && *p <= '9'; ++p, any_digit = true) {
      scale *= 10;
      // Each fraction digit is divided by a growing power of ten, so "0.25" adds 2/10 and then
      // 5/100.
      value += (*p - '0') / scale;
    }
  }
  if (!any_digit || *p != '\0') return 0;
  return negative ? -value : value;
}

void *ConvertTextToValue(const char *text, int32_t *length, int dataType) {
  if (text == nullptr || length == nullptr) return nullptr;
  void *value = nullptr;
  int32_t size = 0;
  switch (dataType) {
    case NOR_SQL_NOT_SUPPORTED_TYPE:
    case NOR_SQL_DECIMAL:
    case NOR_SQL_NUMERIC:
    case NOR_SQL_BLOB:
    case NOR_SQL_CLOB:
      // These codes copy *length bytes of the text as given, not its strlen, so embedded zero
      // bytes are kept.
      if (*length < 0) return nullptr;
      size = *length;
      value = make_value(text, static_cast<std::size_t>(size));
      break;
    case NOR_SQL_TINYINT:
    case NOR_SQL_UNSIGNED_TINYINT:
    case NOR_SQL_SMALLINT:
    case NOR_SQL_UNSIGNED_SMALLINT:
    case NOR_SQL_INT:
    case NOR_SQL_UNSIGNED_INT: {
      // The text is parsed at 32 bits and only the code's width of low bytes is kept: TINYINT
      // "300" stores the byte 44.
      const auto number = static_cast<std::uint32_t>(ParseInteger(text));
      const unsigned char bytes[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                                      static_cast<unsigned char>(number >> 16),
                                      static_cast<unsigned char>(number >> 24)};
      size = integer_width(dataType);
      value = make_value(bytes, static_cast<std::size_t>(size));
      break;
    }
    case NOR_SQL_LONG_INT:
    case NOR_SQL_UNSIGNED_LONG_INT: {
      const auto number = static_cast<std::uint64_t>(ParseInteger64(text));
      unsigned char bytes[8];
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(number >> (8 * i));
      size = 8;
      value = make_value(bytes, sizeof bytes);
      break;
    }
    case NOR_SQL_FLOAT:
    case NOR_SQL_REAL: {
      // FLOAT and REAL keep 4 bytes, so a double parsed beyond the float range becomes an
      // infinity.
      const float number = narrow_to_float(ParseDouble(text));
      size = 4;
      value = make_value(&number, sizeof number);
      break;
    }
    case NOR_SQL_DOUBLE: {
      const double number = ParseDouble(text);
      size = 8;
      value = make_value(&number, sizeof number);
      break;
    }
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_TEXT: {
      const std::size_t n = std::strlen(text);
      // The size must fit in int32_t, the type of *length.
      if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
      size = static_cast<int32_t>(n);
      value = make_value(text, n);
      break;
    }
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME:
      size = NOR_DATE_TIME_SIZE;
      // This block comes from the date-time helper, not make_value, so it must be released by
      // FreeColumnValue with the same size and code.
      value = ConvertStringToNorDateTime(text);
      break;
    case NOR_SQL_BOOLEAN: {
      unsigned char flag;
      if (equals_ignoring_case(text, "TRUE")) flag = 1;
      else if (equals_ignoring_case(text, "FALSE")) flag = 0;
      else return nullptr;
      size = 1;
      value = make_value(&flag, 1);
      break;
    }
    default:
      return nullptr;
  }
  // On any failure, allocation included, *length keeps the caller's value.
  if (value != nullptr) *length = size;
  return value;
}

char *ValueToText(const void *value, int32_t size, int dataType) {
  if (value == nullptr) {
    // A null value becomes the text NULL in a new block that the caller frees like any other
    // result.
    char *text = static_cast<char *>(std::malloc(sizeof "NULL"));
    if (text != nullptr) std::memcpy(text, "NULL", sizeof "NULL");
    return text;
  }
  if (is_date_type(dataType)) return render_date(value, size);
  // std::string may throw bad_alloc; catching it turns an allocation failure into a null result
  // for the C caller.
  try {
    std::string text;
    if (!render_plain(value, size, dataType, text)) return nullptr;
    return static_cast<char *>(make_value(text.data(), text.size()));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *ValueToPoolText(const void *value, int32_t size, int dataType, apr_pool_t *pool) {
  if (value == nullptr || pool == nullptr) return nullptr;
  // Dates, and every code numbered from NOR_SQL_BLOB upward, have no pool text here.
  if (is_date_type(dataType) || dataType >= NOR_SQL_BLOB) return nullptr;
  try {
    std::string text;
    if (!render_plain(value, size, dataType, text)) return nullptr;
    char *copy = nullptr;
    // The copy belongs to the pool and is released with it, not with free.
    if (PoolCopyString(&copy, text.c_str(), pool) != TRUE) return nullptr;
    return copy;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void FreeColumnValue(void *value, int32_t size, int dataType) {
  if (value == nullptr) return;
  // Date-coded values of the date or time size go to std::free; every other date-coded value goes
  // to FreeNorDateTime.
  if (is_date_type(dataType) && size != NOR_DATE_SIZE && size != NOR_TIME_SIZE) {
    FreeNorDateTime(static_cast<NorDateTime *>(value));
    return;
  }
  std::free(value);
}
