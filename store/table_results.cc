// Results: chains of references to a table's rows with a cursor, the
// column values and names they expose, and their ordering.
#include <stdlib.h>
#include <string.h>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "store/table_internal.h"

using zorrel::tables::Layout;

namespace {

const VectorNode *column_link(const Layout &layout, int32_t index) {
  if (layout.columns() == nullptr || index < 0) return nullptr;
  const VectorNode *link = layout.columns()->head;
  for (int32_t i = 0; link != nullptr && i < index; ++i) link = link->next;
  return link;
}

bool is_signed_integer(unsigned char type) {
  return type == NOR_SQL_TINYINT || type == NOR_SQL_SMALLINT || type == NOR_SQL_INT;
}

// The first four bytes of a value as a signed integer; a value stored in
// fewer bytes is widened (sign-extended for the signed integer types).
int32_t sort_key(const void *value, int32_t size, unsigned char type) {
  const int32_t width = size < 0 ? 0 : (size > 4 ? 4 : size);
  uint32_t raw = 0;
  const auto *bytes = static_cast<const unsigned char *>(value);
  for (int32_t i = 0; i < width; ++i) raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  if (width > 0 && width < 4 && is_signed_integer(type)) {
    const int shift = 32 - 8 * width;
    return static_cast<int32_t>(raw << shift) >> shift;
  }
  return static_cast<int32_t>(raw);
}

// The sort column of one result row: its key, or none for a NULL value.
struct SortValue {
  bool is_null;
  int32_t key;
};

SortValue sort_value(const ResultLink *link, int32_t index, unsigned char type) {
  const RowObject *row = link->row;
  if (row == nullptr || row->values == nullptr || row->values[index] == nullptr) return {true, 0};
  const int32_t size = row->sizes != nullptr ? row->sizes[index] : 4;
  return {false, sort_key(row->values[index], size, type)};
}

// Whether `current` must move after `next`. NULL values come first in
// either order.
bool out_of_order(const SortValue &current, const SortValue &next, bool ascending) {
  if (current.is_null) return false;
  if (next.is_null) return true;
  return ascending ? current.key > next.key : current.key < next.key;
}

}  // namespace

ResultData *CreateResultData(int32_t initialRowCount, int32_t columnCount, TableData *tableData) {
  LogTrace("@@@ Inside CreateResultData @@@\n");
  (void)initialRowCount;  // links are added one by one; nothing is reserved
  if (tableData == nullptr) return nullptr;
  auto *result = static_cast<ResultData *>(calloc(1, sizeof(ResultData)));
  if (result == nullptr) return nullptr;
  result->kind = tableData->kind;
  if (tableData->kind == TABLE_KIND_VIEW) {
    result->viewDefn = tableData->viewDefn;
  } else {
    result->tableDefn = tableData->tableDefn;
  }
  result->columnCount = columnCount;
  return result;
}

ZStatus AddRowToResultData(RowObject *row, ResultData *result) {
  LogTrace("@@@ Inside AddRowToResultData @@@\n");
  if (result == nullptr) return FALSE;
  auto *link = static_cast<ResultLink *>(malloc(sizeof(ResultLink)));
  if (link == nullptr) return FALSE;
  link->row = row;
  link->next = nullptr;
  // While a result is filled its cursor marks the last link; a result whose
  // cursor was moved or reset is followed to its end.
  ResultLink *last = result->cursor != nullptr ? result->cursor : result->firstLink;
  if (last == nullptr) {
    result->firstLink = link;
  } else {
    while (last->next != nullptr) last = last->next;
    last->next = link;
  }
  result->cursor = link;
  result->rowCount++;
  return TRUE;
}

void FreeResultData(ResultData *result) {
  LogTrace("@@@ Inside FreeResultData @@@\n");
  if (result == nullptr) return;
  ResultLink *link = result->firstLink;
  while (link != nullptr) {
    ResultLink *next = link->next;
    free(link);
    link = next;
  }
  free(result);
}

RowObject *GotoNextRowObject(ResultData *result) {
  LogTrace("@@@ Inside GotoNextRowObject @@@\n");
  if (result == nullptr) return nullptr;
  ResultLink *next = result->cursor != nullptr ? result->cursor->next : result->firstLink;
  if (next == nullptr) return nullptr;
  result->cursor = next;
  return next->row;
}

void ResetResultDataCursor(ResultData *result) {
  LogTrace("@@@ Inside ResetResultDataCursor @@@\n");
  if (result != nullptr) result->cursor = nullptr;
}

void *GetColumnValueByName(const char *columnName, int32_t *size, ResultData *result) {
  LogTrace("\t@@@@@ GetColumnValueByName() @@@@@\n");
  if (size != nullptr) *size = 0;
  if (result == nullptr || result->cursor == nullptr) return nullptr;
  const RowObject *row = result->cursor->row;
  if (row == nullptr || row->values == nullptr) return nullptr;
  const int32_t index = Layout::of(result).index_of(columnName);
  if (index < 0 || index >= result->columnCount) return nullptr;
  void *value = row->values[index];
  if (value != nullptr && size != nullptr && row->sizes != nullptr) *size = row->sizes[index];
  return value;
}

unsigned char GetColumnTypeByName(const char *columnName, ResultData *result) {
  LogTrace("@@@ Inside GetColumnTypeByName @@@\n");
  if (columnName == nullptr) return 0;
  const Layout layout = Layout::of(result);
  if (layout.columns() == nullptr) return 0;
  // A view column is known by its dictionary column's name and type.
  for (const VectorNode *link = layout.columns()->head; link != nullptr; link = link->next) {
    const ColumnDefn *column = layout.column_of(link);
    if (column != nullptr && CompareStringsNoCase(column->name, columnName) == 0) return column->dataType;
  }
  return 0;
}

const char *GetColumnNameByIndex(int32_t index, ResultData *result) {
  LogTrace("@@@ Inside GetColumnNameByIndex @@@\n");
  const Layout layout = Layout::of(result);
  return layout.name_of(column_link(layout, index));
}

const char *GetTableNameFromResultData(ResultData *result) {
  LogTrace("@@@ Inside GetTableNameFromResultData @@@\n");
  if (result == nullptr) return nullptr;
  if (result->kind == TABLE_KIND_TABLE) {
    return result->tableDefn != nullptr ? result->tableDefn->name : nullptr;
  }
  const CustomViewDefn *view = result->viewDefn;
  if (view == nullptr || view->tableCount == 0 || view->tableNames == nullptr) return nullptr;
  return view->tableNames[0];
}

ZStatus SortResultSet(ResultData *result, const char *columnName, unsigned char ascending) {
  LogTrace("@@@ Inside SortResultSet @@@\n");
  if (result == nullptr || columnName == nullptr) return FALSE;
  const Layout layout = Layout::of(result);
  if (layout.empty()) return FALSE;
  const int32_t index = layout.index_of(columnName);
  if (index < 0 || index >= result->columnCount) return FALSE;
  if (result->firstLink == nullptr || result->firstLink->next == nullptr) {
    if (result->rowCount != 1) return FALSE;
    LogDebug("Number of Rows is 1 for the Relvar to be Sorted \n");
    return TRUE;
  }
  const unsigned char type = layout.type_of(column_link(layout, index));
  const bool up = ascending == 1;

  // Bubble sort by relinking: `slot` is the link pointer that holds the
  // current link, so a swap moves the current link one place on and it is
  // compared again with its new successor. A pass without a swap ends it.
  for (int32_t j = result->rowCount; j >= 0; --j) {
    bool swapped = false;
    ResultLink **slot = &result->firstLink;
    for (int32_t k = 1; k <= j - 1; ++k) {
      ResultLink *current = *slot;
      if (current == nullptr || current->next == nullptr) break;
      ResultLink *next = current->next;
      if (out_of_order(sort_value(current, index, type), sort_value(next, index, type), up)) {
        current->next = next->next;
        next->next = current;
        *slot = next;
        slot = &next->next;
        swapped = true;
      } else {
        slot = &current->next;
      }
    }
    if (!swapped) break;
  }
  return TRUE;
}
