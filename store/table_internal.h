// Helpers shared by the table model's files: column layouts and the copying
// and freeing of values in their stored form.
#pragma once

#include "zorrel/store/table_model.h"

namespace zorrel::tables {

// The columns rows are laid out by: a table definition's ColumnDefns, or a
// view's ViewColumnDefns.
class Layout {
 public:
  // The layout of a table (its definition's columns) or view.
  static Layout of(const TableData *table);
  // The layout of a result: its TableDefn's columns when it has one, else
  // its view's columns.
  static Layout of(const ResultData *result);

  bool empty() const { return columns_ == nullptr || columns_->count <= 0 || columns_->head == nullptr; }
  bool is_view() const { return is_view_; }
  Vector *columns() const { return columns_; }

  // Position of the column whose layout name equals name ignoring case, or -1.
  int32_t index_of(const char *name) const;

  // The layout name of an element (a view column's own name for views).
  const char *name_of(const VectorNode *link) const;
  // The dictionary column behind an element (null when there is none).
  const ColumnDefn *column_of(const VectorNode *link) const;
  // The data type code of an element's column, 0 when there is none.
  unsigned char type_of(const VectorNode *link) const;

 private:
  Vector *columns_ = nullptr;
  bool is_view_ = false;
};

// Whether a value of the type and size is a date-time record with
// separately allocated parts (dates and times of their own size are not).
bool IsDateTimeRecord(int32_t size, unsigned char type);

// A new copy of a value in its stored form: a date-time record of a date
// or time column with its parts, anything else as size bytes and a zero
// byte. Null for a null value, a negative size or exhausted memory.
void *CopyValue(const void *value, int32_t size, unsigned char dataType);

// Frees the row's values by the column types of the table's layout, both
// arrays and the row; what lies in the table's arena stays for the arena.
void FreeTableRow(RowObject *row, const TableData *table);

// DeleteRowObject on a row of the table whose predecessor is known (null for
// the first row), in constant time: a stored row is marked deleted; any other
// row is unlinked, announced and freed. Returns the row that now precedes the
// row after it.
RowObject *DeleteKnownRow(TableData *table, RowObject *previous, RowObject *row);

}  // namespace zorrel::tables
