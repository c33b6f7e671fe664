/*
 * Turns stored column values into typed text Cells and writes whole rows in three formats.
 * make_cell reads one value by its column's data type. columns_of takes the dictionary's column
 * order, and every writer indexes a row's values and sizes arrays in that same order.
 * RowWriter::make picks the writer; row is then called once per row and finish once at the end.
 * The aligned table writer keeps every row until finish so it can size its columns. CSV and JSON
 * write as they go, putting the header or the opening bracket out in the constructor.
 */
#include "tools/zorrel/row_writer.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"

namespace zorrel_tool {
namespace {

struct Column {
  std::string name;
  unsigned char type;
};

// Name and type are copied in dictionary order; cell_of relies on the row's values and sizes
// arrays following that same index.
std::vector<Column> columns_of(const TableDefn &table) {
  std::vector<Column> columns;
  for (VectorNode *link = table.columns->head; link != nullptr; link = link->next) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    columns.push_back({column->name, column->dataType});
  }
  return columns;
}

template <typename Number>
std::string shortest(Number number) {
  char digits[64];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return std::string(digits, end);
}

// Each byte becomes two lowercase digits, high half first, so bytes 0x0A 0xFF give "0aff"; a size
// of zero or less gives an empty string.
std::string hex(const void *value, int32_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  const auto *bytes = static_cast<const unsigned char *>(value);
  for (int32_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// A floating value stored in `Number`'s bytes; false when it is too short.
template <typename Number>
bool real_cell(const void *value, int32_t size, Cell *cell) {
  // On false, make_cell falls through to its text path for this value.
  if (size < static_cast<int32_t>(sizeof(Number))) return false;
  Number number = 0;
  // Copying the leading bytes avoids reading the stored buffer through a pointer of another type
  // or alignment.
  std::memcpy(&number, value, sizeof number);
  cell->kind = Cell::Kind::kReal;
  cell->text = shortest(number);
  return true;
}

Cell cell_of(const RowObject &row, size_t index, const Column &column) {
  return make_cell(row.values[index], row.sizes[index], column.type);
}

// --- aligned columns, printed once every width is known ---
class TableWriter : public RowWriter {
 public:
  TableWriter(std::vector<Column> columns, FILE *out) : columns_(std::move(columns)), out_(out) {}

  void row(const RowObject &row) override {
    std::vector<Cell> cells;
    // Every converted row is held until finish, so memory grows with the row count.
    for (size_t i = 0; i < columns_.size(); ++i) cells.push_back(cell_of(row, i, columns_[i]));
    rows_.push_back(std::move(cells));
  }

  bool finish() override {
    std::vector<size_t> widths;
    // A width starts at the header's length and grows to the longest shown cell; header "QTY" over
    // values 5 and 1200 gives width 4.
    for (const Column &column : columns_) widths.push_back(column.name.size());
    for (const auto &cells : rows_) {
      for (size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], shown(cells[i]).size());
    }
    std::string rule;
    for (size_t i = 0; i < columns_.size(); ++i) {
      std::fprintf(out_, "%s%-*s", i == 0 ? "" : "  ", static_cast<int>(widths[i]), columns_[i].name.c_str());
      rule += (i == 0 ? "" : "  ") + std::string(widths[i], '-');
    }
    std::fprintf(out_, "\n%s\n", rule.c_str());
    for (const auto &cells : rows_) {
      for (size_t i = 0; i < cells.size(); ++i) {
        // Integers and reals are right-aligned; text, booleans and NULL are left-aligned.
        const bool right = cells[i].kind == Cell::Kind::kInteger || cells[i].kind == Cell::Kind::kReal;
        std::fprintf(out_, right ? "%s%*s" : "%s%-*s", i == 0 ? "" : "  ", static_cast<int>(widths[i]),
                     shown(cells[i]).c_str());
      }
      std::fputc('\n', out_);
    }
    // An empty result still prints the header, the rule and "(0 rows)".
    std::fprintf(out_, "(%zu row%s)\n", rows_.size(), rows_.size() == 1 ? "" : "s");
    // A failed write earlier in finish shows up here through ferror.
    return std::fflush(out_) == 0 && !std::ferror(out_);
  }

 private:
  static std::string shown(const Cell &cell) {
    // A NULL and a stored text "NULL" look the same in this format.
    if (cell.kind == Cell::Kind::kNull) return "NULL";
    // Line breaks and tabs would break the alignment.
    std::string text = cell.text;
    for (char &c : text) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
  }

  std::vector<Column> columns_;
  FILE *out_;
  std::vector<std::vector<Cell>> rows_;
};

// --- CSV: a header line, then one line per row; NULL is an empty field ---
class CsvWriter : public RowWriter {
 public:
  CsvWriter(std::vector<Column> columns, FILE *out) : columns_(std::move(columns)), out_(out) {
    std::string line;
    for (size_t i = 0; i < columns_.size(); ++i) line += (i == 0 ? "" : ",") + quoted(columns_[i].name);
    std::fprintf(out_, "%s\n", line.c_str());
  }

  void row(const RowObject &row) override {
    std::string line;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Cell cell = cell_of(row, i, columns_[i]);
      if (i > 0) line.push_back(',');
      // A NULL leaves the field empty, while an empty text is quoted as "", so the two stay apart.
      if (cell.kind != Cell::Kind::kNull) line += quoted(cell.text);
    }
    line.push_back('\n');
    // Write errors are not checked per row; they surface through ferror in finish.
    std::fwrite(line.data(), 1, line.size(), out_);
  }

  bool finish() override { return std::fflush(out_) == 0 && !std::ferror(out_); }

 private:
  // Quoted when it holds a separator, a quote, a line break or edge blanks,
  // or is empty (so an empty text differs from NULL); quotes doubled.
  static std::string quoted(const std::string &text) {
    // abc stays plain, while ' abc' and a,b get quoted; say "hi" becomes "say ""hi""".
    const bool plain = !text.empty() && text.find_first_of(",\"\r\n") == std::string::npos &&
                       text.front() != ' ' && text.back() != ' ';
    if (plain) return text;
    std::string out = "\"";
    for (char c : text) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    return out + "\"";
  }

  std::vector<Column> columns_;
  FILE *out_;
};

// --- JSON: an array of objects, one per row, streamed ---
class JsonWriter : public RowWriter {
 public:
  JsonWriter(std::vector<Column> columns, FILE *out) : columns_(std::move(columns)), out_(out) {
    std::fputc('[', out_);
  }

  void row(const RowObject &row) override {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Cell cell = cell_of(row, i, columns_[i]);
      // ordered_json keeps the columns in dictionary order; two columns with the same name would
      // share one key, the later value winning.
      nlohmann::ordered_json &value = object[columns_[i].name];
      switch (cell.kind) {
        case Cell::Kind::kNull: value = nullptr; break;
        case Cell::Kind::kInteger:
          // Integer text from make_cell always has at least one digit. The sign picks strtoll or
          // strtoull, so unsigned values above the signed 64-bit range stay exact.
          if (cell.text.front() == '-') {
            value = std::strtoll(cell.text.c_str(), nullptr, 10);
          } else {
            value = std::strtoull(cell.text.c_str(), nullptr, 10);
          }
          break;
        // A float's shortest text such as "0.1" becomes the double 0.1, so the JSON shows those
        // digits rather than the float widened.
        case Cell::Kind::kReal: value = std::strtod(cell.text.c_str(), nullptr); break;
        case Cell::Kind::kBoolean: value = cell.text == "true"; break;
        case Cell::Kind::kText: value = cell.text; break;
      }
    }
    const std::string text =
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // A comma ends every object but the last, and each object sits on its own indented line: "[\n
    // {...},\n  {...}\n]".
    std::fprintf(out_, "%s\n  %s", first_ ? "" : ",", text.c_str());
    first_ = false;
  }

  bool finish() override {
    // No rows gives "[]".
    std::fputs(first_ ? "]\n" : "\n]\n", out_);
    return std::fflush(out_) == 0 && !std::ferror(out_);
  }

 private:
  std::vector<Column> columns_;
  FILE *out_;
  bool first_ = true;
};

}  // namespace

Cell make_cell(const void *value, int32_t size, unsigned char dataType) {
  Cell cell;
  // A null value pointer gives the default Cell, which is kNull with empty text.
  if (value == nullptr) return cell;
  switch (dataType) {
    case NOR_SQL_TINYINT: case NOR_SQL_UNSIGNED_TINYINT: case NOR_SQL_SMALLINT:
    case NOR_SQL_UNSIGNED_SMALLINT: case NOR_SQL_INT: case NOR_SQL_UNSIGNED_INT:
    case NOR_SQL_LONG_INT: case NOR_SQL_UNSIGNED_LONG_INT: {
      const bool is_signed = IsSignedIntegerType(dataType) != 0;
      // For unsigned types the int64 result is printed through uint64, so a value with the top bit
      // set prints as a large positive number.
      const int64_t number = ReadNarrowInteger(value, size, is_signed ? 1 : 0);
      cell.kind = Cell::Kind::kInteger;
      cell.text = is_signed ? shortest(number) : shortest(static_cast<uint64_t>(number));
      return cell;
    }
    case NOR_SQL_FLOAT: case NOR_SQL_REAL:
      if (real_cell<float>(value, size, &cell)) return cell;
      break;
    case NOR_SQL_DOUBLE:
      if (real_cell<double>(value, size, &cell)) return cell;
      break;
    case NOR_SQL_BOOLEAN:
      cell.kind = Cell::Kind::kBoolean;
      // Only the first byte is read, and any nonzero byte counts as true.
      cell.text = *static_cast<const unsigned char *>(value) != 0 ? "true" : "false";
      return cell;
    case NOR_SQL_BLOB:
      cell.kind = Cell::Kind::kText;
      cell.text = hex(value, size);
      return cell;
    case NOR_SQL_DATE: case NOR_SQL_TIME: case NOR_SQL_DATETIME: {
      // The returned buffer is released with free here; a null result falls through to the text
      // path.
      char *text = ValueToText(value, size, dataType);
      if (text == nullptr) break;
      cell.kind = Cell::Kind::kText;
      cell.text = text;
      free(text);
      return cell;
    }
    default: break;
  }
  // Character values and everything else: the bytes up to the first zero.
  const auto *bytes = static_cast<const char *>(value);
  cell.kind = Cell::Kind::kText;
  // The scan stops at size when no zero byte appears, and a negative size counts as 0, giving
  // empty text.
  cell.text.assign(bytes, strnlen(bytes, static_cast<size_t>(std::max<int32_t>(size, 0))));
  return cell;
}

std::unique_ptr<RowWriter> RowWriter::make(RowFormat format, const TableDefn &table, FILE *out) {
  switch (format) {
    case RowFormat::kCsv: return std::make_unique<CsvWriter>(columns_of(table), out);
    case RowFormat::kJson: return std::make_unique<JsonWriter>(columns_of(table), out);
    // kTable breaks to the fallback below, so any format other than csv or json gets the aligned
    // writer.
    case RowFormat::kTable: break;
  }
  return std::make_unique<TableWriter>(columns_of(table), out);
}

}  // namespace zorrel_tool
