// The process-wide table registry: registering tables and views, finding
// them by name, and freeing a table's contents.
#include <stdlib.h>

#include "zorrel/runtime/copy_helpers.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "store/table_internal.h"
#include "store/table_row_store.h"

namespace {

// Unordered, in registration order; a zeroed Vector is an empty one.
Vector registry;

// Registers a new record; the name is copied. FALSE when memory runs out
// (nothing is left allocated).
ZStatus register_table(const char *name, unsigned char kind, TableDefn *tableDefn,
                       CustomViewDefn *viewDefn, int32_t columnCount) {
  // calloc zeroes the record, so its row chain, row count and row store start empty and only the
  // fields set below need values.
  auto *table = static_cast<TableData *>(calloc(1, sizeof(TableData)));
  if (table == nullptr) return FALSE;
  if (AllocateAndCopyString(&table->name, name) != TRUE) {
    free(table);
    return FALSE;
  }
  table->kind = kind;
  table->tableDefn = tableDefn;
  table->viewDefn = viewDefn;
  table->columnCount = columnCount;
  // On a failed append the copied name is freed before the record, since the record holds the only
  // pointer to it.
  if (AddElementData(&registry, table) != TRUE) {
    free(table->name);
    free(table);
    return FALSE;
  }
  return TRUE;
}

// A definition without a column list registers with zero columns instead of failing.
int32_t count_of(const Vector *columns) { return columns != nullptr ? columns->count : 0; }

}  // namespace

// Returns the registry itself, so changes made through it change what GetTableDataByName searches.
Vector *GetTableDataList(void) { return &registry; }

signed char SortTableByName(VectorNode *newLink, VectorNode *existing) {
  LogTrace("@@@ Inside SortTableByName @@@\n");
  const auto *first = newLink != nullptr ? static_cast<const TableData *>(newLink->element) : nullptr;
  const auto *second = existing != nullptr ? static_cast<const TableData *>(existing->element) : nullptr;
  const int order = CompareStrings(first != nullptr ? first->name : nullptr,
                                   second != nullptr ? second->name : nullptr);
  // Any comparison result is reduced to its sign: for example 7 becomes 1 and -3 becomes -1.
  return static_cast<signed char>(order < 0 ? -1 : (order > 0 ? 1 : 0));
}

ZStatus CreateTable(const char *tableName) {
  LogTrace("@@@ Inside CreateTable @@@\n");
  if (tableName == nullptr) return FALSE;
  TableDefn *definition = GetTableDefn(tableName);
  if (definition == nullptr) return FALSE;
  // Names are compared without case, so once "Orders" exists, creating "orders" is refused.
  if (GetTableDataByName(tableName) != nullptr) return FALSE;
  return register_table(tableName, TABLE_KIND_TABLE, definition, nullptr,
                        count_of(definition->columns));
}

ZStatus CreateCustomViewData(const char *viewName, CustomViewDefn *viewDefn) {
  LogTrace("@@@ Inside CreateCustomViewData @@@\n");
  if (viewName == nullptr || viewDefn == nullptr) return FALSE;
  if (GetTableDataByName(viewName) != nullptr) return FALSE;
  // A view needs no dictionary definition; its column count comes from the view definition.
  return register_table(viewName, TABLE_KIND_VIEW, nullptr, viewDefn, count_of(viewDefn->columns));
}

TableData *GetTableDataByName(const char *tableName) {
  LogTrace("@@@ Inside GetTableDataByName @@@\n");
  // Scans in registration order and returns the first match; null elements are skipped.
  if (tableName == nullptr || registry.count == 0) return nullptr;
  for (VectorNode *link = registry.head; link != nullptr; link = link->next) {
    auto *table = static_cast<TableData *>(link->element);
    if (table != nullptr && CompareStringsNoCase(table->name, tableName) == 0) return table;
  }
  return nullptr;
}

const char *GetTableNameOfView(const char *tableName) {
  LogTrace("@@@ Inside GetTableNameOfView @@@\n");
  const TableData *table = GetTableDataByName(tableName);
  if (table != nullptr && table->kind == TABLE_KIND_VIEW && table->viewDefn != nullptr &&
      table->viewDefn->tableCount > 0 && table->viewDefn->tableNames != nullptr) {
    return table->viewDefn->tableNames[0];
  }
  // A table name, an unknown name, or a view listing no tables gives back the argument itself.
  return tableName;
}

// Only the contents are released: the record itself stays allocated and registered.
void FreeTableData(TableData *tableData) {
  LogTrace("\t@@@@@ Inside FreeTableData() @@@@@\n");
  if (tableData == nullptr) return;
  LogTrace("\t %s is being freed\n", tableData->name != nullptr ? tableData->name : "");
  RowObject *row = tableData->firstRow;
  while (row != nullptr) {
    // The successor is read before the row is handed to FreeTableRow.
    RowObject *next = row->next;
    zorrel::tables::FreeTableRow(row, tableData);
    row = next;
  }
  tableData->firstRow = nullptr;
  tableData->lastRow = nullptr;
  tableData->rowCount = 0;
  // The arena holds packed rows' values arrays and value bytes, so it is released only after every
  // row has been freed.
  zorrel::tables::FreeRowStore(tableData);
  // Only a view owns its definition; a table's definition pointer is left untouched.
  if (tableData->kind == TABLE_KIND_VIEW) {
    FreeCustomViewDefn(tableData->viewDefn);
    tableData->viewDefn = nullptr;
  }
  free(tableData->name);
  tableData->name = nullptr;
}
