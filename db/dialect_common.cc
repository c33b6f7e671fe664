// Select, update, insert and delete statements and result-row conversion,
// written once for the four dialects (see dialect_common.h).
#include "db/dialect_common.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"

namespace zorrel::dialect {
namespace {

constexpr const char *kAggregateNames[] = {"INVALID TYPE", "DISTINCT", "COUNT", "MIN", "MAX", "SUM", "AVG"};
constexpr const char *kOperatorNames[] = {"INVALID OPERATOR", "<", ">", "<=", ">=", "=", "!=",
                                          "AND", "OR", "LIKE", "BETWEEN"};

constexpr const char *kUnsupportedType = "Unsupported Datatype Used in Query generation.\n";

// The trace line every select-building operation starts with.
void select_trace(const DialectWords &dialect, const char *operation) {
  LogTrace("@@@@@@@@@@@ - INSIDE %s%s - @@@@@@@@@@@@@", dialect.prefix, operation);
}

// The header line of a statement or row operation, in the dialects that write one.
void statement_header(const DialectWords &dialect, const char *operation) {
  if (dialect.statementHeaders) LogTrace("@@@ Inside %s%s @@@\n", dialect.prefix, operation);
}

// A pool copy of a clause text, or null.
char *to_pool(const std::string &text, apr_pool_t *pool) {
  char *copy = nullptr;
  if (pool == nullptr || PoolCopyString(&copy, text.c_str(), pool) != TRUE) return nullptr;
  return copy;
}

bool has_elements(const Vector *list) { return list != nullptr && list->head != nullptr; }

template <typename T>
T *element_of(const VectorNode *link) {
  return static_cast<T *>(link->element);
}

std::string text_or_empty(const char *text) { return text != nullptr ? std::string(text) : std::string(); }

bool is_date_type(int type) { return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME; }

// Types whose values are written between apostrophes. Besides the character,
// date and BLOB types this takes in the large-object and long-text types and
// the decimal types, whose values are texts of the caller's and so are never
// written bare into a statement.
bool is_quoted_type(int type) {
  switch (type) {
    case NOR_SQL_DECIMAL:
    case NOR_SQL_NUMERIC:
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME:
    case NOR_SQL_BLOB:
    case NOR_SQL_CLOB:
    case NOR_SQL_TEXT:
      return true;
    default:
      return false;
  }
}

// "alias." or "table." of a column, or nothing.
std::string column_prefix(const SelectColumn *column) {
  if (column->tableAlias != nullptr) return std::string(column->tableAlias) + ".";
  if (column->tableName != nullptr) return std::string(column->tableName) + ".";
  return std::string();
}

// The prefix of a join column: its own alias or table, else the join's side.
std::string join_column_prefix(const SelectColumn *column, const char *sideAlias, const char *sideTable) {
  if (column->tableAlias != nullptr || column->tableName != nullptr) return column_prefix(column);
  if (sideAlias != nullptr) return std::string(sideAlias) + ".";
  if (sideTable != nullptr) return std::string(sideTable) + ".";
  return std::string();
}

std::string quoted(const DialectWords &dialect, const char *text, int type) {
  return QuoteText(text, dialect.backslashEscapes || (dialect.blobBackslashesDoubled && type == NOR_SQL_BLOB));
}

// A boolean in the dialect's form, from the text ValueToText gives ('t' or 'f').
std::string boolean_literal(const DialectWords &dialect, const char *text) {
  const bool truth = CompareStringsNoCase(text, "'t'") == 0;
  if (dialect.booleans == BooleanForm::kDigits) return truth ? "1" : "0";
  return truth ? "'t'" : "'f'";
}

// A value's text as it stands in a statement.
std::string literal(const DialectWords &dialect, const char *text, int type) {
  if (type == NOR_SQL_BOOLEAN) return boolean_literal(dialect, text);
  if (is_quoted_type(type)) return quoted(dialect, text, type);
  return text;
}

// A key column's value in a where clause.
std::string key_literal(const DialectWords &dialect, const char *text, int type) {
  if (type != NOR_SQL_BOOLEAN && dialect.keyQuoting == KeyQuoting::kAlways) return quoted(dialect, text, type);
  return literal(dialect, text, type);
}

bool is_floating_type(int type) { return type == NOR_SQL_FLOAT || type == NOR_SQL_DOUBLE || type == NOR_SQL_REAL; }

// Types whose values are texts that a statement holds between apostrophes.
bool is_text_type(int type) {
  switch (type) {
    case NOR_SQL_DECIMAL:
    case NOR_SQL_NUMERIC:
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_CLOB:
    case NOR_SQL_TEXT:
      return true;
    default:
      return false;
  }
}

// The number of bytes a value holds: its recorded size, or its text length
// when no size is recorded.
size_t value_length(const void *value, int32_t size) {
  return size > 0 ? static_cast<size_t>(size) : strlen(static_cast<const char *>(value));
}

// A floating value read at its stored width (8 bytes for a double or any
// value of 8 bytes, else 4); false when the value is too short to read.
bool read_floating(const void *value, int32_t size, int type, double *number) {
  int width = type == NOR_SQL_DOUBLE ? 8 : 4;
  if (size >= 8) {
    width = 8;
  } else if (size >= 4) {
    width = 4;
  } else if (size > 0) {
    return false;
  }
  if (width == 8) {
    memcpy(number, value, sizeof *number);
  } else {
    float narrow;
    memcpy(&narrow, value, sizeof narrow);
    *number = narrow;
  }
  return true;
}

// The shortest text that reads back as the same value at the stored width:
// a fixed number of decimals would lose small and long fractions.
char *floating_text(const void *value, int32_t size, int type) {
  double number = 0;
  if (!read_floating(value, size, type, &number)) return nullptr;
  const bool narrow = !(type == NOR_SQL_DOUBLE || size >= 8);
  char text[40];
  for (int digits = narrow ? 6 : 15; digits <= 17; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, number);
    const double back = strtod(text, nullptr);
    if (narrow ? static_cast<float>(back) == static_cast<float>(number) : back == number) break;
  }
  return strdup(text);
}

// Whether a value cannot be written whole: a text (or a BLOB written as
// text) with bytes after a zero byte would be cut at it, and a floating
// value that is not finite has no SQL form. The refusal is logged.
bool refused_value(const ColumnDefn *column, const void *value, int32_t size, bool blobBound) {
  if (value == nullptr) return false;
  const int type = column->dataType;
  if (is_text_type(type) || (type == NOR_SQL_BLOB && !blobBound)) {
    const auto *bytes = static_cast<const char *>(value);
    const size_t length = value_length(value, size);
    const void *zero = memchr(bytes, 0, length);
    if (zero == nullptr) return false;
    // Zero bytes that only pad the value's end cut nothing.
    for (const char *p = static_cast<const char *>(zero); p < bytes + length; ++p) {
      if (*p != '\0') {
        LogError("Value of column %s holds a zero byte and cannot be written\n", Shown(column->name));
        return true;
      }
    }
    return false;
  }
  double number = 0;
  if (is_floating_type(type) && read_floating(value, size, type, &number) && !std::isfinite(number)) {
    LogError("Value of column %s is not a finite number and cannot be written\n", Shown(column->name));
    return true;
  }
  return false;
}

// The text of a row value for a statement: "NULL" for an absent value, dates
// by the part their column's type names, floating values with every digit
// they need, others by ValueToText. Null when the type has no text.
char *row_value_text(const void *value, int32_t size, int type) {
  if (value != nullptr && is_date_type(type)) return DateValueText(value, size, type);
  if (value != nullptr && is_floating_type(type)) return floating_text(value, size, type);
  return ValueToText(value, size, type);
}

// A BLOB value bound as a parameter in place of its text, when the caller
// binds BLOBs; the marker is appended to `text`.
bool bound_blob(const ColumnDefn *column, const void *value, int32_t size, std::vector<BinaryParameter> *blobs,
                std::string &text) {
  if (blobs == nullptr || value == nullptr || column->dataType != NOR_SQL_BLOB) return false;
  blobs->push_back({value, static_cast<int32_t>(value_length(value, size))});
  text += "?";
  return true;
}

bool has_columns(const TableDefn *table) { return table != nullptr && has_elements(table->columns); }

void append_item(std::string &list, const char *separator, const std::string &item) {
  if (!list.empty()) list += separator;
  list += item;
}

void log_missing_keys(const char *statement, const char *tableName) {
  LogError("No primary key value for table %s: the %s query would change every row and is not generated\n",
           Shown(tableName), statement);
}

// Reads one operand of a range at p: a text between apostrophes (an
// apostrophe inside written twice) or a run of characters that holds no
// blank and no apostrophe. False when there is none.
bool read_operand(const char *&p, std::string &operand) {
  operand.clear();
  if (*p == '\'') {
    for (++p;; ++p) {
      if (*p == '\0') return false;
      if (*p == '\'') {
        if (p[1] != '\'') break;
        ++p;
      }
      operand += *p;
    }
    ++p;
    return true;
  }
  while (*p != '\0' && *p != '\'' && !isspace(static_cast<unsigned char>(*p))) operand += *p++;
  return !operand.empty();
}

bool skip_blanks(const char *&p) {
  const char *start = p;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  return p != start;
}

// An integer operand within the range of the column's integer type.
bool integer_operand(const std::string &operand, int type, std::string &written) {
  const char *digits = operand.c_str() + (operand[0] == '-' || operand[0] == '+' ? 1 : 0);
  if (digits[0] == '\0') return false;
  for (const char *c = digits; *c != '\0'; ++c) {
    if (!isdigit(static_cast<unsigned char>(*c))) return false;
  }
  errno = 0;
  if (IsSignedIntegerType(type) == TRUE) {
    const long long number = strtoll(operand.c_str(), nullptr, 10);
    const int bits = type == NOR_SQL_TINYINT ? 8 : type == NOR_SQL_SMALLINT ? 16 : type == NOR_SQL_INT ? 32 : 64;
    const long long highest = bits == 64 ? LLONG_MAX : (1LL << (bits - 1)) - 1;
    if (errno != 0 || number > highest || number < -highest - 1) return false;
    written = Format("%lld", number);
    return true;
  }
  if (operand[0] == '-') return false;
  const unsigned long long number = strtoull(operand.c_str(), nullptr, 10);
  const int bits = type == NOR_SQL_UNSIGNED_TINYINT    ? 8
                   : type == NOR_SQL_UNSIGNED_SMALLINT ? 16
                   : type == NOR_SQL_UNSIGNED_INT      ? 32
                                                       : 64;
  if (errno != 0 || (bits < 64 && number > (1ULL << bits) - 1)) return false;
  written = Format("%llu", number);
  return true;
}

// A floating operand: sign, digits with an optional fraction and exponent,
// finite. Written as given, with every digit.
bool floating_operand(const std::string &operand, std::string &written) {
  const char *p = operand.c_str();
  if (*p == '-' || *p == '+') ++p;
  size_t digits = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
  if (*p == '.') {
    for (++p; isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '-' || *p == '+') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    while (isdigit(static_cast<unsigned char>(*p))) ++p;
  }
  if (*p != '\0' || !std::isfinite(strtod(operand.c_str(), nullptr))) return false;
  written = operand;
  return true;
}

// One operand of a range as the column's other condition values are
// written: numbers bare and checked against the type, everything else
// between apostrophes. False for an operand the type cannot hold.
bool range_operand(const DialectWords &dialect, const std::string &operand, int type, std::string &written) {
  if (type >= NOR_SQL_TINYINT && type <= NOR_SQL_UNSIGNED_LONG_INT) return integer_operand(operand, type, written);
  if (type == NOR_SQL_FLOAT || type == NOR_SQL_DOUBLE || type == NOR_SQL_REAL) {
    return floating_operand(operand, written);
  }
  if (!is_quoted_type(type)) return false;
  written = quoted(dialect, operand.c_str(), type);
  return true;
}

// The range of a BETWEEN condition: the value's text must be two operands of
// the column's type joined by AND, each written as any condition value of
// that type is. Anything else is refused with an error line, so that no
// value can add to the statement.
bool between_range(const DialectWords &dialect, const ConditionNode *node, std::string &text) {
  const SelectColumn *column = node->column;
  const auto *given = static_cast<const char *>(node->value);
  const std::string range(given, node->valueLength > 0 ? strnlen(given, static_cast<size_t>(node->valueLength)) : 0);
  const char *p = range.c_str();
  std::string low, high, lowWritten, highWritten;
  skip_blanks(p);
  bool valid = read_operand(p, low) && skip_blanks(p) && strncasecmp(p, "AND", 3) == 0;
  if (valid) {
    p += 3;
    valid = skip_blanks(p) && read_operand(p, high);
  }
  if (valid) {
    skip_blanks(p);
    valid = *p == '\0' && range_operand(dialect, low, column->dataType, lowWritten) &&
            range_operand(dialect, high, column->dataType, highWritten);
  }
  if (!valid) {
    LogError("BETWEEN value of column %s is not two values of its type joined by AND: %s\n",
             Shown(column->columnName), range.c_str());
    return false;
  }
  text += " " + lowWritten + " AND " + highWritten + " ";
  return true;
}

// The text of a condition value of the column's type, as it follows the
// operator; false when the value has no text.
bool condition_value(const DialectWords &dialect, const ConditionNode *node, std::string &text, apr_pool_t *pool) {
  const SelectColumn *column = node->column;
  const int type = column->dataType;
  if (node->value == nullptr) return false;
  if (type == NOR_SQL_BOOLEAN) {
    const bool truth = *static_cast<const unsigned char *>(node->value) == 1;
    if (dialect.booleans == BooleanForm::kDigits) {
      text += Format(" %s ", truth ? "1" : "0");
    } else {
      text += Format(" %s ", truth ? " 't' " : " 'f' ");
    }
    return true;
  }
  if (node->operatorCode == QUERY_OPERATOR_BETWEEN) return between_range(dialect, node, text);
  if (column->columnName == nullptr) return true;
  if (is_date_type(type) || type == NOR_SQL_BLOB || type == NOR_SQL_CLOB || type == NOR_SQL_TEXT) {
    // These types have no pool text: a date or time record (sizes 4 and 3)
    // is written in its text form, any other value as the text it holds.
    const bool record =
        is_date_type(type) && (node->valueLength == NOR_DATE_SIZE || node->valueLength == NOR_TIME_SIZE);
    HeapText value(record ? DateValueText(node->value, node->valueLength, type)
                          : ValueToText(node->value, node->valueLength, NOR_SQL_CHAR));
    if (value == nullptr) return false;
    text += " " + quoted(dialect, value.get(), type) + " ";
    return true;
  }
  const char *value = ValueToPoolText(node->value, node->valueLength, type, pool);
  if (value == nullptr) {
    LogError("%s", kUnsupportedType);
    return false;
  }
  text += " " + (is_quoted_type(type) ? quoted(dialect, value, type) : std::string(value)) + " ";
  return true;
}

// The having value: bare when it reads as a number (aggregates compare with
// numbers whatever the column's type), quoted otherwise.
bool having_value(const DialectWords &dialect, const ConditionNode *node, std::string &text) {
  const int type = node->column->dataType;
  if (node->value == nullptr) return false;
  HeapText value(row_value_text(node->value, node->valueLength, type));
  if (value == nullptr) {
    LogError("%s", kUnsupportedType);
    return false;
  }
  std::string written;
  const char *digits = value.get() + (value.get()[0] == '-' || value.get()[0] == '+' ? 1 : 0);
  if (type == NOR_SQL_BOOLEAN) {
    written = boolean_literal(dialect, value.get());
  } else if (digits[0] != '\0' && IsDecimalText(digits, StringLength(digits)) == TRUE) {
    written = value.get();
  } else {
    written = quoted(dialect, value.get(), type);
  }
  text += " " + written + " ";
  return true;
}

// A copy of a date, time or date-time record of the given size; null when
// memory runs out.
void *copy_date_record(const void *data, int32_t size) {
  if (size == NOR_DATE_SIZE || size == NOR_TIME_SIZE) {
    auto *copy = static_cast<unsigned char *>(malloc(static_cast<size_t>(size) + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, data, static_cast<size_t>(size));
    copy[size] = 0;
    return copy;
  }
  const auto *source = static_cast<const NorDateTime *>(data);
  auto *copy = static_cast<NorDateTime *>(calloc(1, sizeof(NorDateTime)));
  if (copy == nullptr) return nullptr;
  if (source->date != nullptr) {
    copy->date = static_cast<NorDate *>(malloc(sizeof(NorDate)));
    if (copy->date == nullptr) {
      FreeNorDateTime(copy);
      return nullptr;
    }
    *copy->date = *source->date;
  }
  if (source->time != nullptr) {
    copy->time = static_cast<NorTime *>(malloc(sizeof(NorTime)));
    if (copy->time == nullptr) {
      FreeNorDateTime(copy);
      return nullptr;
    }
    *copy->time = *source->time;
  }
  return copy;
}

}  // namespace

void *ParseDateText(const char *text, int type, int32_t *size) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (type == NOR_SQL_DATE) {
    sscanf(text, "%d-%d-%d", &year, &month, &day);
    *size = NOR_DATE_SIZE;
    return CreateNorDate(year, month, day);
  }
  if (type == NOR_SQL_TIME) {
    sscanf(text, "%d:%d:%d", &hour, &minute, &second);
    *size = NOR_TIME_SIZE;
    return CreateNorTime(hour, minute, second);
  }
  sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  *size = NOR_DATE_TIME_SIZE;
  return CreateNorDateTime(year, month, day, hour, minute, second);
}

namespace {

bool is_integer_type(int type) { return type >= NOR_SQL_TINYINT && type <= NOR_SQL_UNSIGNED_LONG_INT; }

// The fetched bytes as a text, up to the first zero byte.
std::string text_of_value(const void *data, int32_t size) {
  const auto *text = static_cast<const char *>(data);
  return std::string(text, strnlen(text, static_cast<size_t>(size > 0 ? size : 0)));
}

// A fetched number read whole: integers of any width, 4- or 8-byte floating values.
double floating_of(const void *data, int32_t size, int setType) {
  if (is_integer_type(setType)) {
    const int64_t number = ReadNarrowInteger(data, size, IsSignedIntegerType(setType));
    return IsSignedIntegerType(setType) == TRUE ? static_cast<double>(number)
                                                : static_cast<double>(static_cast<uint64_t>(number));
  }
  if (size >= 8) {
    double number = 0;
    memcpy(&number, data, sizeof number);
    return number;
  }
  float number = 0;
  if (size >= 4) memcpy(&number, data, sizeof number);
  return number;
}

void *boolean_form(const void *data, int32_t size, int setType) {
  bool truth = false;
  if (is_integer_type(setType)) {
    truth = ReadNarrowInteger(data, size, IsSignedIntegerType(setType)) != 0;
  } else {
    std::string text = text_of_value(data, size);
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    for (const char *word : {"1", "t", "true", "y", "yes", "on"}) truth = truth || strcasecmp(text.c_str(), word) == 0;
  }
  auto *copy = static_cast<unsigned char *>(malloc(2));
  if (copy == nullptr) return nullptr;
  copy[0] = truth ? 1 : 0;
  copy[1] = 0;
  return copy;
}

void *floating_form(const void *data, int32_t size, int setType, int definedType, int32_t *newSize) {
  double number = 0;
  if (is_integer_type(setType) || is_floating_type(setType)) {
    number = floating_of(data, size, setType);
  } else {
    const std::string text = text_of_value(data, size);
    char *end = nullptr;
    number = strtod(text.c_str(), &end);
    if (end == text.c_str()) return nullptr;
  }
  unsigned char bytes[sizeof(double) + 1] = {};
  if (definedType == NOR_SQL_DOUBLE) {
    memcpy(bytes, &number, sizeof number);
    *newSize = sizeof number;
  } else {
    const auto narrow = static_cast<float>(number);
    memcpy(bytes, &narrow, sizeof narrow);
    *newSize = sizeof narrow;
  }
  auto *copy = static_cast<unsigned char *>(malloc(sizeof bytes));
  if (copy != nullptr) memcpy(copy, bytes, sizeof bytes);
  return copy;
}

void *integer_form(const void *data, int32_t size, int setType, int definedType, int32_t *newSize) {
  std::string text;
  if (is_integer_type(setType)) {
    const int64_t number = ReadNarrowInteger(data, size, IsSignedIntegerType(setType));
    text = IsSignedIntegerType(setType) == TRUE ? std::to_string(number)
                                                : std::to_string(static_cast<uint64_t>(number));
  } else if (is_floating_type(setType)) {
    text = Format("%.0f", floating_of(data, size, setType));
  } else {
    text = text_of_value(data, size);
    const size_t point = text.find('.');  // "1000.5000" from a decimal column
    if (point != std::string::npos) text.erase(point);
  }
  int32_t length = static_cast<int32_t>(text.size());
  void *value = ConvertTextToValue(text.c_str(), &length, definedType);
  *newSize = length;
  return value;
}

}  // namespace

bool NeedsDictionaryForm(int setType, int definedType) {
  if (definedType == NOR_SQL_BOOLEAN) return setType != NOR_SQL_BOOLEAN;
  return (is_integer_type(definedType) || is_floating_type(definedType)) && setType != definedType;
}

void *ValueInDictionaryForm(const void *data, int32_t size, int setType, int definedType, int32_t *newSize) {
  if (definedType == NOR_SQL_BOOLEAN) {
    *newSize = 1;
    return boolean_form(data, size, setType);
  }
  if (is_floating_type(definedType)) return floating_form(data, size, setType, definedType, newSize);
  return integer_form(data, size, setType, definedType, newSize);
}

namespace {

// A copy of a plain value: its bytes and a zero byte.
void *copy_bytes(const void *data, int32_t size) {
  if (size < 0) return nullptr;
  auto *copy = static_cast<unsigned char *>(malloc(static_cast<size_t>(size) + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, data, static_cast<size_t>(size));
  copy[size] = 0;
  return copy;
}

}  // namespace

const char *aggregate_name(unsigned char code) {
  return code < sizeof kAggregateNames / sizeof kAggregateNames[0] ? kAggregateNames[code] : kAggregateNames[0];
}

const char *operator_name(unsigned char code) {
  return code < sizeof kOperatorNames / sizeof kOperatorNames[0] ? kOperatorNames[code] : kOperatorNames[0];
}

unsigned char aggregate_code(const char *name) {
  if (name == nullptr) return 0;
  for (unsigned char code = 0; code < sizeof kAggregateNames / sizeof kAggregateNames[0]; ++code) {
    if (strcmp(kAggregateNames[code], name) == 0) return code;
  }
  return 0;
}

unsigned char operator_code(const char *name) {
  if (name == nullptr) return 0;
  for (unsigned char code = 0; code < sizeof kOperatorNames / sizeof kOperatorNames[0]; ++code) {
    if (strcmp(kOperatorNames[code], name) == 0) return code;
  }
  return 0;
}

std::string Format(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

std::string QuoteText(const char *text, bool doubleBackslashes) {
  std::string result = "'";
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == '\'' || (doubleBackslashes && *p == '\\')) result += *p;
    result += *p;
  }
  result += "'";
  return result;
}

char *DateValueText(const void *value, int32_t size, int type) {
  if (value == nullptr) return nullptr;
  if (size == NOR_DATE_SIZE) return NorDateToString(static_cast<const NorDate *>(value));
  if (size == NOR_TIME_SIZE) return NorTimeToString(static_cast<const NorTime *>(value));
  const auto *dateTime = static_cast<const NorDateTime *>(value);
  // A date column takes only the date of a record holding both parts, a time
  // column only its time: the databases refuse the other part.
  if (type == NOR_SQL_DATE && dateTime->date != nullptr) return NorDateToString(dateTime->date);
  if (type == NOR_SQL_TIME && dateTime->time != nullptr) return NorTimeToString(dateTime->time);
  return NorDateTimeToString(dateTime);
}

bool IsPrimaryKeyColumn(const TableDefn *table, const char *columnName) {
  if (table == nullptr || table->constraints == nullptr || columnName == nullptr) return false;
  const ConstraintDefn *constraints = table->constraints;
  for (int32_t i = 0; i < constraints->primaryKeyCount; ++i) {
    if (CompareStringsNoCase(constraints->primaryKeyColumns[i], columnName) == 0) return true;
  }
  return false;
}

char *CopyToHeap(const std::string &text) {
  auto *copy = static_cast<char *>(malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

char *GenSelectQuery(const DialectWords &dialect, SelectQuery *query) {
  if (dialect.selectHeaderBeforeBuffer) select_trace(dialect, "GenSelectQuery");
  try {
    std::string text;
    text.reserve(512);
    if (!dialect.selectHeaderBeforeBuffer) select_trace(dialect, "GenSelectQuery");
    if (query == nullptr) return nullptr;
    std::string pagingPrefix;
    if (dialect.paging == Paging::kFirstSkipPrefix) {
      if (query->limit != 0) pagingPrefix += Format("first %d ", query->limit);
      if (query->offset != 0) pagingPrefix += Format("skip %d ", query->offset);
    }
    const SelectClauses &clauses = *dialect.clauses;
    if (!has_elements(query->columns)) {
      text += "select ";
      text += dialect.paging == Paging::kFirstSkipPrefix ? pagingPrefix + " * from " : std::string("* from ");
    } else {
      const char *columns = clauses.columns(query->columns, query->pool);
      if (columns == nullptr) return nullptr;
      text += "select " + pagingPrefix + columns + "from ";
    }
    const bool hasJoins = has_elements(query->joins);
    if (hasJoins) {
      // An unknown join type leaves the join list, and so the select, without text.
      const char *joins = clauses.joins(query->joins, query->pool);
      if (joins == nullptr) return nullptr;
      text += joins;
    }
    const bool hasTables = has_elements(query->tables);
    if (hasTables) {
      const char *tables = clauses.tableList(query->tables, query->pool);
      if (tables == nullptr) return nullptr;
      if (hasJoins) text += ",";
      text += tables;
    }
    if (!hasJoins && !hasTables) {
      LogError("\nNo Tables To Be Selected\n");
      return nullptr;
    }
    if (query->criteria != nullptr) {
      const char *criteria = clauses.criteria(query->criteria, query->pool);
      if (criteria == nullptr) return nullptr;
      text += criteria;
    }
    if (query->groupBy != nullptr) {
      const char *groupBy = clauses.groupBy(query->groupBy, query->pool);
      if (groupBy == nullptr) return nullptr;
      text += groupBy;
    }
    if (query->sort != nullptr) {
      const char *sort = clauses.sort(query->sort, query->pool);
      if (sort == nullptr) return nullptr;
      text += sort;
    }
    if (query->limit != 0) {
      if (dialect.paging == Paging::kLimitOffset) {
        text += Format("limit %d", query->limit);
        if (query->offset != 0) text += Format(" offset %d", query->offset);
      } else if (dialect.paging == Paging::kLimitCommaLimit) {
        text += "limit";
        if (query->offset != 0) text += Format(" %d ,", query->offset);
        text += Format(" %d", query->limit);
      }
    }
    LogTrace("\nSelect Query constructed is\n%s\n", text.c_str());
    char *copy = CopyToHeap(text);
    if (copy == nullptr) LogError("@@@ Query String Copy falied @@@\n");
    return copy;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenerateColumnsStr(const DialectWords &dialect, Vector *columns, apr_pool_t *pool) {
  select_trace(dialect, "GenerateColumnsStr");
  if (columns == nullptr) return nullptr;
  try {
    std::string text;
    for (const VectorNode *link = columns->head; link != nullptr; link = link->next) {
      const auto *column = element_of<SelectColumn>(link);
      const std::string prefix = column_prefix(column);
      if (column->aggregate == QUERY_AGGREGATE_NONE) {
        text += prefix + text_or_empty(column->columnName);
        if (column->columnAlias != nullptr) text += Format(" as %s ", column->columnAlias);
      } else if (column->columnName != nullptr) {
        text += Format(" %s(", aggregate_name(column->aggregate)) + prefix + column->columnName + ")";
      } else {
        text += Format(" %s(*)", aggregate_name(column->aggregate));
      }
      text += link->next != nullptr ? "," : " \n";
    }
    return to_pool(text, pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenerateJoinsStr(const DialectWords &dialect, Vector *joins, apr_pool_t *pool) {
  select_trace(dialect, "GenerateJoinsStr");
  if (joins == nullptr) return nullptr;
  try {
    std::string text;
    for (const VectorNode *link = joins->head; link != nullptr; link = link->next) {
      const auto *join = element_of<JoinSpec>(link);
      if (link == joins->head) {
        if (join->baseTable != nullptr || !dialect.joinBaseOnlyWhenPresent) {
          text += " " + text_or_empty(join->baseTable) + " ";
        }
        if (join->baseAlias != nullptr) text += dialect.joinAliasWord + std::string(join->baseAlias) + " ";
      }
      if (join->joinType == INNER_JOIN) {
        text += " inner join ";
      } else if (join->joinType == LEFT_JOIN) {
        text += " left join ";
      } else {
        LogError("Invalid Join Type\n");
        return nullptr;
      }
      text += " " + text_or_empty(join->joinedTable) + " ";
      if (join->joinedAlias != nullptr) text += dialect.joinAliasWord + std::string(join->joinedAlias) + " ";
      if (has_elements(join->baseColumns) && has_elements(join->joinedColumns)) {
        if (join->baseColumns->count != join->joinedColumns->count) {
          // Pairing columns by position needs two lists of one length.
          LogError("Join of %s and %s compares %d columns with %d\n", Shown(join->baseTable),
                   Shown(join->joinedTable), join->baseColumns->count, join->joinedColumns->count);
          return nullptr;
        }
        text += " on ";
        const VectorNode *joined = join->joinedColumns->head;
        for (const VectorNode *base = join->baseColumns->head; base != nullptr && joined != nullptr;
             base = base->next, joined = joined->next) {
          const auto *baseColumn = element_of<SelectColumn>(base);
          const auto *joinedColumn = element_of<SelectColumn>(joined);
          text += join_column_prefix(baseColumn, join->baseAlias, join->baseTable) +
                  text_or_empty(baseColumn->columnName) + " = " +
                  join_column_prefix(joinedColumn, join->joinedAlias, join->joinedTable) +
                  text_or_empty(joinedColumn->columnName);
          if (base->next != nullptr) text += " and ";
        }
        text += " ";
      }
    }
    return to_pool(text, pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenerateTableListStr(const DialectWords &dialect, Vector *tables, apr_pool_t *pool) {
  select_trace(dialect, "GenerateTableListStr");
  if (tables == nullptr) return nullptr;
  try {
    std::string text;
    for (const VectorNode *link = tables->head; link != nullptr; link = link->next) {
      const auto *entry = element_of<TableEntry>(link);
      text += text_or_empty(entry->tableName);
      if (entry->alias != nullptr) text += dialect.tableAliasWord + std::string(entry->alias) + " ";
      text += link->next != nullptr ? ", " : "\n";
    }
    return to_pool(text, pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenerateCriteriaStr(const DialectWords &dialect, ConditionNode *criteria, apr_pool_t *pool) {
  select_trace(dialect, "GenerateCriteriaStr");
  try {
    std::string text = "where ";
    if (!dialect.clauses->criteriaNode(criteria, text, pool)) return nullptr;
    return to_pool(text, pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

bool GenCriteriaString(const DialectWords &dialect, ConditionNode *node, std::string &text, apr_pool_t *pool) {
  select_trace(dialect, "GenCriteriaString");
  if (node == nullptr) return true;
  // An OR below an AND is put in parentheses: written bare, the AND would
  // bind its neighbour first and the statement would select other rows.
  const auto subtree = [&](ConditionNode *child) {
    const bool enclose = node->operatorCode == QUERY_OPERATOR_AND && child->operatorCode == QUERY_OPERATOR_OR;
    if (enclose) text += "(";
    if (!dialect.clauses->criteriaNode(child, text, pool)) return false;
    if (enclose) text += ")";
    return true;
  };
  if (node->left != nullptr && !subtree(node->left)) return false;
  if (node->operatorCode == QUERY_OPERATOR_AND || node->operatorCode == QUERY_OPERATOR_OR) {
    text += Format(" %s ", operator_name(node->operatorCode));
  } else {
    const SelectColumn *column = node->column;
    if (column == nullptr) return false;
    if (column->tableAlias != nullptr) {
      text += Format(" %s.", column->tableAlias);
    } else if (column->tableName != nullptr) {
      text += Format(" %s.", column->tableName);
    }
    text += text_or_empty(column->columnName);
    text += Format(" %s ", operator_name(node->operatorCode));
    if (!condition_value(dialect, node, text, pool)) return false;
  }
  return node->right == nullptr || subtree(node->right);
}

char *GenerateGroupByStr(const DialectWords &dialect, GroupBySpec *groupBy, apr_pool_t *pool) {
  select_trace(dialect, "GenerateGroupByStr");
  if (groupBy == nullptr) return nullptr;
  try {
    std::string text = "group by ";
    if (groupBy->columns != nullptr) {
      for (const VectorNode *link = groupBy->columns->head; link != nullptr; link = link->next) {
        const auto *column = element_of<SelectColumn>(link);
        // Without a column alias the column takes the prefix of every other
        // clause, its table's alias before its name: a statement that
        // aliases a table can no longer name it.
        if (column->columnAlias != nullptr) {
          text += column->columnAlias;
        } else {
          text += column_prefix(column) + text_or_empty(column->columnName);
        }
        text += link->next != nullptr ? "," : "\n";
      }
    }
    const ConditionNode *having = groupBy->having;
    if (having != nullptr) {
      const SelectColumn *column = having->column;
      if (column == nullptr) return nullptr;
      text += "having ";
      text += Format(" %s(", aggregate_name(column->aggregate)) + column_prefix(column) +
              (column->columnName != nullptr ? column->columnName : "*") + ") ";
      text += Format(" %s ", operator_name(having->operatorCode));
      if (!having_value(dialect, having, text)) return nullptr;
    }
    return to_pool(text, pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenerateSortColumnStr(const DialectWords &dialect, SortSpec *sort, apr_pool_t *pool) {
  select_trace(dialect, "GenerateSortColumnStr");
  if (sort == nullptr) return nullptr;
  try {
    std::string text = "order by ";
    if (sort->columns != nullptr) {
      for (const VectorNode *link = sort->columns->head; link != nullptr; link = link->next) {
        const auto *column = element_of<SelectColumn>(link);
        text += column_prefix(column) + text_or_empty(column->columnName);
        // The closing direction word binds to the last column only; a
        // descending sort names it after every column so that all of them
        // sort that way.
        if (link->next != nullptr && sort->ascending == 0) text += " desc";
        text += link->next != nullptr ? "," : " ";
      }
    }
    text += sort->ascending != 0 ? " asc " : " desc ";
    return to_pool(text, pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenUpdateQuery(const DialectWords &dialect, const char *tableName, RowObject *row,
                     std::vector<BinaryParameter> *blobs) {
  statement_header(dialect, "GenUpdateQuery");
  try {
    const TableDefn *table = GetTableDefn(tableName);
    if (!has_columns(table) || row == nullptr || row->values == nullptr || row->sizes == nullptr) return nullptr;
    std::string text = Format("update %s set ", tableName);
    std::string sets;
    std::string keys;
    int32_t i = 0;
    for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++i) {
      const auto *column = element_of<ColumnDefn>(link);
      const bool key = IsPrimaryKeyColumn(table, column->name);
      if (key) LogTrace("@@@ Update Query has Primary Key in Set clause @@@\n");
      if (refused_value(column, row->values[i], row->sizes[i], blobs != nullptr && !key)) return nullptr;
      std::string marker;
      if (!key && bound_blob(column, row->values[i], row->sizes[i], blobs, marker)) {
        append_item(sets, ",", std::string(column->name) + "=" + marker);
        continue;
      }
      HeapText value(row_value_text(row->values[i], row->sizes[i], column->dataType));
      if (value == nullptr) {
        LogError("%s", kUnsupportedType);
        return nullptr;
      }
      // A value whose text is NULL, absent or not, is the SQL NULL.
      if (strcmp(value.get(), "NULL") == 0) {
        if (!key) append_item(sets, ",", std::string(column->name) + "=NULL");
      } else if (!key) {
        append_item(sets, ",", std::string(column->name) + "=" + literal(dialect, value.get(), column->dataType));
      } else {
        append_item(keys, " and ",
                    std::string(column->name) + "=" + key_literal(dialect, value.get(), column->dataType));
      }
    }
    text += sets;
    // A statement that would change every row is never produced.
    if (keys.empty()) {
      log_missing_keys("update", tableName);
      return nullptr;
    }
    text += " where " + keys;
    LogTrace("Update query is @@@%s%s\n", dialect.updateTraceGap, text.c_str());
    return CopyToHeap(text);
  } catch (const std::bad_alloc &) {
    if (dialect.bufferFailureMessage) LogError("MEMORY_ALLOCATION_FAILURE - Cannot generate insert query.\n");
    return nullptr;
  }
}

char *GenInsertQuery(const DialectWords &dialect, const char *tableName, RowObject *row,
                     std::vector<BinaryParameter> *blobs) {
  statement_header(dialect, "GenInsertQuery");
  try {
    const TableDefn *table = GetTableDefn(tableName);
    if (!has_columns(table) || row == nullptr || row->values == nullptr || row->sizes == nullptr) return nullptr;
    std::string text = Format("insert into  %s values(", tableName);
    int32_t i = 0;
    for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++i) {
      const auto *column = element_of<ColumnDefn>(link);
      if (i > 0) text += ",";
      if (refused_value(column, row->values[i], row->sizes[i], blobs != nullptr)) return nullptr;
      if (bound_blob(column, row->values[i], row->sizes[i], blobs, text)) continue;
      HeapText value(row->values[i] != nullptr ? row_value_text(row->values[i], row->sizes[i], column->dataType)
                                               : nullptr);
      text += value == nullptr ? std::string("NULL") : literal(dialect, value.get(), column->dataType);
    }
    text += dialect.insertClosing;
    if (dialect.insertTrace) LogTrace("Insert query is @@@%s\n", text.c_str());
    return CopyToHeap(text);
  } catch (const std::bad_alloc &) {
    if (dialect.bufferFailureMessage) LogError("MEMORY_ALLOCATION_FAILURE - Cannot generate insert query.\n");
    return nullptr;
  }
}

char *GenDeleteQuery(const DialectWords &dialect, const char *tableName, RowObject *row) {
  statement_header(dialect, dialect.deleteOperationName);
  try {
    const TableDefn *table = GetTableDefn(tableName);
    if (!has_columns(table) || row == nullptr || row->values == nullptr || row->sizes == nullptr) return nullptr;
    std::string text = Format("delete from %s ", tableName);
    std::string keys;
    int32_t i = 0;
    for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++i) {
      const auto *column = element_of<ColumnDefn>(link);
      HeapText value(row_value_text(row->values[i], row->sizes[i], column->dataType));
      if (value == nullptr) return nullptr;
      if (!IsPrimaryKeyColumn(table, column->name)) continue;
      if (refused_value(column, row->values[i], row->sizes[i], false)) return nullptr;
      // An absent key value matches no row: it is the bare NULL, never a text.
      append_item(keys, " and ",
                  std::string(column->name) + "=" +
                      (row->values[i] == nullptr ? std::string("NULL")
                                                 : key_literal(dialect, value.get(), column->dataType)));
    }
    if (keys.empty()) {
      log_missing_keys("delete", tableName);
      return nullptr;
    }
    text += " where " + keys;
    LogTrace("Delete query is @@@%s\n", text.c_str());
    return CopyToHeap(text);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *GenKeySelectQuery(const DialectWords &dialect, const char *tableName, RowObject *row) {
  try {
    const TableDefn *table = GetTableDefn(tableName);
    if (!has_columns(table) || row == nullptr || row->values == nullptr || row->sizes == nullptr) return nullptr;
    const bool keyed = table->constraints != nullptr && table->constraints->primaryKeyCount > 0;
    std::string where;
    int32_t i = 0;
    for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++i) {
      const auto *column = element_of<ColumnDefn>(link);
      const int type = column->dataType;
      // Without a key the row is known by every value a condition can compare.
      const bool compared = keyed ? IsPrimaryKeyColumn(table, column->name)
                                  : type != NOR_SQL_BLOB && type != NOR_SQL_CLOB && type != NOR_SQL_TEXT;
      if (!compared) continue;
      if (row->values[i] == nullptr) {
        append_item(where, " and ", std::string(column->name) + " is NULL");
        continue;
      }
      if (refused_value(column, row->values[i], row->sizes[i], false)) return nullptr;
      HeapText value(row_value_text(row->values[i], row->sizes[i], type));
      if (value == nullptr) {
        LogError("%s", kUnsupportedType);
        return nullptr;
      }
      append_item(where, " and ", std::string(column->name) + "=" + key_literal(dialect, value.get(), type));
    }
    if (where.empty()) {
      LogError("Row of table %s has no value it can be looked up by\n", Shown(tableName));
      return nullptr;
    }
    return CopyToHeap(Format("select * from %s where ", tableName) + where);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

bool SameRowValue(const void *left, int32_t leftSize, const void *right, int32_t rightSize, int type) {
  if (left == nullptr || right == nullptr) return left == right;
  // A BLOB read back as text cannot be told from its bytes.
  if (type == NOR_SQL_BLOB) return false;
  HeapText leftText(row_value_text(left, leftSize, type));
  HeapText rightText(row_value_text(right, rightSize, type));
  return leftText != nullptr && rightText != nullptr && strcmp(leftText.get(), rightText.get()) == 0;
}

RowObject *ConvResultsetToRowobject(const DialectWords &dialect, ResultSet *set, const char *tableName) {
  statement_header(dialect, "ConvResultsetToRowobject");
  if (set == nullptr || set->cursor == nullptr) return nullptr;
  const TableDefn *table = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
  if (dialect.rowDatesFromText && !has_columns(table)) return nullptr;
  if (!has_columns(table)) table = nullptr;
  const int32_t count = set->columnCount > 0 ? set->columnCount : 0;
  auto *row = static_cast<RowObject *>(calloc(1, sizeof(RowObject)));
  if (row == nullptr) return nullptr;
  row->values = static_cast<void **>(calloc(count > 0 ? count : 1, sizeof(void *)));
  row->sizes = static_cast<int32_t *>(calloc(count > 0 ? count : 1, sizeof(int32_t)));
  // The type each copy is freed with should a later copy fail.
  std::vector<int> freeTypes;
  bool failed = row->values == nullptr || row->sizes == nullptr;
  try {
    freeTypes.assign(static_cast<size_t>(count), NOR_SQL_CHAR);
  } catch (const std::bad_alloc &) {
    failed = true;
  }
  const VectorNode *definition = table != nullptr ? table->columns->head : nullptr;
  int32_t i = 0;
  for (const ResultSetValue *value = set->cursor->values; !failed && value != nullptr && i < count;
       value = value->next, ++i) {
    if (table != nullptr) {
      // Values are paired with the definition's columns; the shorter ends the walk.
      if (definition == nullptr) break;
    }
    const int definedType = definition != nullptr ? element_of<ColumnDefn>(definition)->dataType : -1;
    if (definition != nullptr) definition = definition->next;
    if (value->data == nullptr) {
      row->sizes[i] = value->size;
      continue;
    }
    const int setType = set->columns != nullptr ? static_cast<int>(set->columns[i].dataType) : -1;
    int32_t size = value->size;
    void *copy = nullptr;
    if (is_date_type(setType)) {
      // Date values of a set are records; a byte copy would share (or cut)
      // their parts, so each record is copied whole.
      copy = copy_date_record(value->data, value->size);
      freeTypes[static_cast<size_t>(i)] = NOR_SQL_DATETIME;
    } else if (dialect.rowDatesFromText && is_date_type(definedType)) {
      copy = ParseDateText(static_cast<const char *>(value->data), definedType, &size);
      freeTypes[static_cast<size_t>(i)] = NOR_SQL_DATETIME;
    } else if (definedType >= 0 && NeedsDictionaryForm(setType, definedType)) {
      // Booleans and numbers may come back as a text or a number of another
      // width; the table holds them in its column's form.
      copy = ValueInDictionaryForm(value->data, value->size, setType, definedType, &size);
    } else {
      copy = copy_bytes(value->data, value->size);
    }
    if (copy == nullptr) {
      failed = true;
      break;
    }
    row->values[i] = copy;
    row->sizes[i] = size;
  }
  if (failed) {
    if (row->values != nullptr && row->sizes != nullptr) {
      for (int32_t j = 0; j < count && static_cast<size_t>(j) < freeTypes.size(); ++j) {
        FreeColumnValue(row->values[j], row->sizes[j], freeTypes[static_cast<size_t>(j)]);
      }
    }
    free(row->values);
    free(row->sizes);
    free(row);
    return nullptr;
  }
  row->state = ROW_STATE_STORED;
  row->next = nullptr;
  return row;
}

}  // namespace zorrel::dialect
