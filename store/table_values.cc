// Column layouts of tables, views and results, and values copied and freed
// in their stored form.
#include <stdlib.h>
#include <string.h>

#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "store/table_internal.h"
#include "store/table_row_store.h"

namespace zorrel::tables {

namespace {

// These three types may hold a NorDateTime record instead of plain bytes.
bool is_date_type(unsigned char type) {
  return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME;
}

template <typename Part>
bool copy_part(const Part *source, Part **target) {
  // A missing part leaves the target as it was; copy_date_time relies on it being zeroed.
  if (source == nullptr) return true;
  *target = static_cast<Part *>(malloc(sizeof(Part)));
  if (*target == nullptr) return false;
  **target = *source;
  return true;
}

NorDateTime *copy_date_time(const NorDateTime *source) {
  // calloc keeps parts not yet copied null, so FreeNorDateTime on a half-built copy frees only
  // what was allocated.
  auto *copy = static_cast<NorDateTime *>(calloc(1, sizeof(NorDateTime)));
  if (copy == nullptr) return nullptr;
  if (!copy_part(source->date, &copy->date) || !copy_part(source->time, &copy->time)) {
    FreeNorDateTime(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

// A date or time column holds a NorDateTime record with separately
// allocated parts, except for the plain date (4) and time (3) records.
bool IsDateTimeRecord(int32_t size, unsigned char type) {
  return is_date_type(type) && size != NOR_DATE_SIZE && size != NOR_TIME_SIZE;
}

Layout Layout::of(const TableData *table) {
  Layout layout;
  if (table == nullptr) return layout;
  // A view's columns are view-column records that point to dictionary columns; a table's columns
  // are the dictionary columns themselves. A null table gives an empty layout.
  if (table->kind == TABLE_KIND_VIEW) {
    layout.is_view_ = true;
    layout.columns_ = table->viewDefn != nullptr ? table->viewDefn->columns : nullptr;
  } else {
    layout.columns_ = table->tableDefn != nullptr ? table->tableDefn->columns : nullptr;
  }
  return layout;
}

Layout Layout::of(const ResultData *result) {
  Layout layout;
  if (result == nullptr) return layout;
  // A result with both definitions is laid out as a table.
  if (result->tableDefn != nullptr) {
    layout.columns_ = result->tableDefn->columns;
  } else if (result->viewDefn != nullptr) {
    layout.is_view_ = true;
    layout.columns_ = result->viewDefn->columns;
  }
  return layout;
}

int32_t Layout::index_of(const char *name) const {
  if (name == nullptr || columns_ == nullptr) return -1;
  int32_t index = 0;
  // Positions count every link, including those without a name, so the index matches positions in
  // the row arrays. The result is -1 when no name matches.
  for (const VectorNode *link = columns_->head; link != nullptr; link = link->next, ++index) {
    const char *column = name_of(link);
    if (column != nullptr && CompareStringsNoCase(column, name) == 0) return index;
  }
  return -1;
}

const char *Layout::name_of(const VectorNode *link) const {
  if (link == nullptr || link->element == nullptr) return nullptr;
  if (is_view_) return static_cast<const ViewColumnDefn *>(link->element)->name;
  return static_cast<const ColumnDefn *>(link->element)->name;
}

const ColumnDefn *Layout::column_of(const VectorNode *link) const {
  if (link == nullptr || link->element == nullptr) return nullptr;
  if (is_view_) return static_cast<const ViewColumnDefn *>(link->element)->columnDefn;
  return static_cast<const ColumnDefn *>(link->element);
}

unsigned char Layout::type_of(const VectorNode *link) const {
  const ColumnDefn *column = column_of(link);
  return column != nullptr ? column->dataType : 0;
}

void *CopyValue(const void *value, int32_t size, unsigned char dataType) {
  if (value == nullptr || size < 0) return nullptr;
  if (IsDateTimeRecord(size, dataType)) {
    return copy_date_time(static_cast<const NorDateTime *>(value));
  }
  // One extra byte is reserved and set to zero, so text values are zero-terminated. Example: "abc"
  // with size 3 becomes four bytes ending in zero; size 0 gives a single zero byte.
  auto *copy = static_cast<unsigned char *>(malloc(static_cast<size_t>(size) + 1));
  if (copy == nullptr) return nullptr;
  if (size > 0) memcpy(copy, value, static_cast<size_t>(size));
  copy[size] = 0;
  return copy;
}

void FreeTableRow(RowObject *row, const TableData *table) {
  LogTrace("@@@ Inside FreeRowObject @@@\n");
  if (row == nullptr) return;
  if (row->values != nullptr && table != nullptr) {
    const Layout layout = Layout::of(table);
    // The link is walked in step with the column position. Past the layout's end, type_of receives
    // null and yields 0.
    const VectorNode *link = layout.columns() != nullptr ? layout.columns()->head : nullptr;
    for (int32_t i = 0; i < table->columnCount; ++i) {
      const int32_t size = row->sizes != nullptr ? row->sizes[i] : 0;
      if (!OwnsRowMemory(table, row->values[i])) FreeColumnValue(row->values[i], size, layout.type_of(link));
      if (link != nullptr) link = link->next;
    }
  }
  // A packed row's two arrays are one arena record.
  if (!OwnsRowMemory(table, row->values)) free(row->values);
  // The sizes array is checked on its own, as it may be a separate heap block.
  if (!OwnsRowMemory(table, row->sizes)) free(row->sizes);
  free(row);
}

}  // namespace zorrel::tables
