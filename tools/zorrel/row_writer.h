// Rows of a table written for people (aligned columns), for spreadsheets
// (CSV) or for programs (JSON), one value at a time from the stored form.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/zorrel/commands.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/row_object.h"

namespace zorrel_tool {

// One value as text, and what it is.
struct Cell {
  enum class Kind { kNull, kInteger, kReal, kBoolean, kText };
  Kind kind = Kind::kNull;
  std::string text;  // the number's digits, "true"/"false", or the text itself
};

// The stored value of a column as a Cell: integers and reals as their
// shortest exact digits, booleans as true/false, dates and times as the
// library writes them, BLOBs as hexadecimal.
Cell make_cell(const void *value, int32_t size, unsigned char dataType);

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void row(const RowObject &row) = 0;
  // Ends the output (the table form prints everything here). False when
  // writing failed.
  virtual bool finish() = 0;

  // A writer of the format for the definition's columns, writing to out.
  static std::unique_ptr<RowWriter> make(RowFormat format, const TableDefn &table, FILE *out);
};

}  // namespace zorrel_tool
