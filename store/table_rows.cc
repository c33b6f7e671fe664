// Rows of in-memory tables: creating, appending, updating, deleting and
// freeing them.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/criteria.h"
#include "zorrel/store/id_generator.h"
#include "store/notification_internal.h"
#include "store/criteria_values.h"
#include "store/table_internal.h"
#include "store/table_row_store.h"

using zorrel::tables::Layout;

namespace {

// Stores the next identifier of the column's sequence (-1 when there is
// none) as the column's integer value.
bool fill_identifier(const TableData *table, const ColumnDefn *column, RowObject *row, int32_t index) {
  // GenerateIdentifier yields a 32-bit identifier. For long-integer columns it is sign-extended to
  // eight bytes, so -1 (no sequence) is stored as a 64-bit -1 rather than as 4294967295.
  const int32_t identifier = GenerateIdentifier(table->name, const_cast<ColumnDefn *>(column));
  const bool wide = column->dataType == NOR_SQL_LONG_INT || column->dataType == NOR_SQL_UNSIGNED_LONG_INT;
  const int32_t size = wide ? static_cast<int32_t>(sizeof(int64_t)) : static_cast<int32_t>(sizeof(int32_t));
  // One byte more than the value is allocated and zeroed. This gives the same layout CopyValue
  // produces: size bytes followed by a zero byte.
  auto *value = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(size) + 1));
  if (value == nullptr) return false;
  if (wide) {
    const int64_t widened = identifier;
    memcpy(value, &widened, sizeof widened);
  } else {
    memcpy(value, &identifier, sizeof identifier);
  }
  // The row now holds the block. It is released with the row, and the recorded size tells later
  // readers whether four or eight bytes were written.
  row->values[index] = value;
  row->sizes[index] = size;
  return true;
}

// Fills the NULL values of a new row: a column named for an identifier
// sequence receives the sequence's next identifier (while a generator is
// installed), other columns with a default a copy of the default. FALSE
// when a value cannot be allocated.
bool fill_defaults(const TableData *table, const Layout &layout, RowObject *row) {
  // index counts layout positions in step with the links. The loop also stops at columnCount, so a
  // layout longer than the row's arrays never writes past them.
  int32_t index = 0;
  for (const VectorNode *link = layout.columns()->head; link != nullptr && index < table->columnCount;
       link = link->next, ++index) {
    // Values the caller supplied are kept; only NULL slots are filled.
    if (row->values[index] != nullptr) continue;
    const ColumnDefn *column = layout.column_of(link);
    // Identifiers are drawn only for rows not yet stored and only while a generator is installed.
    // Otherwise the column falls through to its default, if it has one.
    if (column != nullptr && column->generatorName != nullptr && (row->state & ROW_STATE_STORED) == 0 &&
        GetIdentifierGenerator() != nullptr) {
      // A failure returns at once. Values filled for earlier columns stay in the row.
      if (!fill_identifier(table, column, row, index)) return false;
      continue;
    }
    if (column == nullptr || column->defaultValue == nullptr) continue;
    // Each row gets its own copy of the default, so freeing one row's value never touches the
    // definition or another row.
    void *copy = zorrel::tables::CopyValue(column->defaultValue, column->defaultSize, column->dataType);
    if (copy == nullptr) return false;
    row->values[index] = copy;
    row->sizes[index] = column->defaultSize;
  }
  return true;
}

// The last row of the chain. The remembered end is used when it is still
// the end; a chain extended by other code is followed to its end.
RowObject *chain_end(const TableData *table) {
  // lastRow is only a starting point. For a chain of five rows whose remembered end is the third,
  // the walk takes two steps to reach the fifth. With no remembered end, the walk starts at the
  // head.
  if (table->firstRow == nullptr) return nullptr;
  RowObject *last = table->lastRow != nullptr ? table->lastRow : table->firstRow;
  while (last->next != nullptr) last = last->next;
  return last;
}

// Takes the row, whose predecessor is `previous` (null for the first row),
// out of the chain.
void unlink_row(TableData *table, RowObject *previous, RowObject *row) {
  // A null predecessor means the row is the head, so the head moves to its successor.
  if (previous == nullptr) {
    table->firstRow = row->next;
  } else {
    previous->next = row->next;
  }
  // Removing the only row sets lastRow to null, matching the now empty chain.
  if (table->lastRow == row) table->lastRow = previous;
  table->rowCount--;
  // The row is unlinked but still holds its values, so the index can still read the row's keys
  // while taking it out.
  zorrel::tables::IndexRowRemoved(table, row);
}

// Primary-key names are matched without regard to case, and null entries in the list are skipped.
bool is_primary_key_column(const TableDefn *definition, const char *columnName) {
  const ConstraintDefn *constraints = definition->constraints;
  if (constraints == nullptr || constraints->primaryKeyColumns == nullptr) return false;
  for (int32_t i = 0; i < constraints->primaryKeyCount; ++i) {
    const char *key = constraints->primaryKeyColumns[i];
    if (key != nullptr && CompareStringsNoCase(key, columnName) == 0) return true;
  }
  return false;
}

// The layout element at a position.
const VectorNode *column_link(const Layout &layout, int32_t index) {
  // Walks index links from the head. The result is null when the layout has fewer columns than
  // index.
  const VectorNode *link = layout.columns()->head;
  for (int32_t i = 0; link != nullptr && i < index; ++i) link = link->next;
  return link;
}

}  // namespace

namespace zorrel::tables {

// The caller supplies the predecessor, so no search is needed. The return value is the predecessor
// for the next row. A stored row is only marked and stays linked, so it is returned. An unstored
// row is unlinked and freed, so previous is returned. Example: in chain A, B, C, deleting an
// unstored B returns A, and C is then examined with A as its predecessor.
RowObject *DeleteKnownRow(TableData *table, RowObject *previous, RowObject *row) {
  LogTrace("@@@ Inside DeleteRowObject @@@\n");
  if (row->state & ROW_STATE_STORED) {
    row->state |= ROW_STATE_DELETED;
    return row;
  }
  unlink_row(table, previous, row);
  // Observers are told before the row is freed, while it is still readable.
  zorrel::tables::NotifyRowChange(row, table);
  zorrel::tables::FreeTableRow(row, table);
  return previous;
}

}  // namespace zorrel::tables

// The row takes the caller's arrays as they are. calloc leaves next null and all other fields
// zero.
RowObject *CreateNewRowObject(void **values, int32_t *sizes) {
  LogTrace("@@@ Inside CreateNewRowObject @@@\n");
  auto *row = static_cast<RowObject *>(calloc(1, sizeof(RowObject)));
  if (row == nullptr) return nullptr;
  row->values = values;
  row->sizes = sizes;
  row->state = ROW_STATE_NEW;
  return row;
}

// Defaults are filled only for tables, and only when both arrays exist. The order of steps is:
// fill, pack, link, count, index, notify.
ZStatus AddNewRow(const char *tableName, RowObject *row) {
  LogTrace("@@@ Inside AddNewRow @@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr || row == nullptr) return FALSE;
  const Layout layout = Layout::of(table);
  if (layout.empty()) return FALSE;
  if (table->kind == TABLE_KIND_TABLE && row->values != nullptr && row->sizes != nullptr &&
      !fill_defaults(table, layout, row)) {
    return FALSE;
  }
  // Packing may move the arrays and short values into the arena and free the caller's blocks. It
  // comes before linking, so the chain only ever holds the packed form.
  zorrel::tables::PackRow(table, row);
  // Cleared after packing, so a stale successor is never linked into the chain.
  row->next = nullptr;
  RowObject *last = chain_end(table);
  if (last == nullptr) {
    table->firstRow = row;
  } else {
    last->next = row;
  }
  // lastRow is refreshed, so the next append walks no further than this row.
  table->lastRow = row;
  table->rowCount++;
  zorrel::tables::IndexRowAdded(table, row);
  zorrel::tables::NotifyRowChange(row, table);
  return TRUE;
}

ZStatus UpdateRowObject(const char *tableName, RowObject *row, const char *columnName,
                        const void *value, int32_t size) {
  LogTrace("@@@ Inside UpdateRowObject @@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return FALSE;
  if (row == nullptr) {
    LogError("\t@@@@@ rowPtr passed as parameter in NULL @@@@@ \n");
    return FALSE;
  }
  if (columnName == nullptr) return FALSE;
  // Only tables with a definition are checked for primary-key updates; views skip this refusal.
  if (table->kind == TABLE_KIND_TABLE && table->tableDefn != nullptr &&
      is_primary_key_column(table->tableDefn, columnName)) {
    LogError("@@@ UpdateRowObject Failed as PrimaryKey is being updated @@@\n");
    return FALSE;
  }
  const Layout layout = Layout::of(table);
  if (layout.empty()) return FALSE;
  const int32_t index = layout.index_of(columnName);
  if (index < 0 || index >= table->columnCount || row->values == nullptr || row->sizes == nullptr) {
    return FALSE;
  }
  // The column's type decides both how the new value is copied and how the old one is freed.
  const unsigned char type = layout.type_of(column_link(layout, index));

  // A null value makes the column NULL; anything else is copied first, so a
  // failed copy leaves the old value in place.
  void *copy = nullptr;
  if (value != nullptr) {
    copy = zorrel::tables::CopyValue(value, size, type);
    if (copy == nullptr) return FALSE;
  } else {
    // A NULL value is recorded with size 0.
    size = 0;
  }
  // The old value is kept so it can be freed only after the new one is in place and observers have
  // been told.
  void *old_value = row->values[index];
  const int32_t old_size = row->sizes[index];
  // The row leaves the column's index here, while the index can still find it under the old value.
  // done() re-adds it under the new value with its original order.
  zorrel::tables::IndexedValueChange reindex(table, row, index);
  row->values[index] = copy;
  row->sizes[index] = size;
  reindex.done();
  row->state |= ROW_STATE_UPDATED;
  zorrel::tables::NotifyRowChange(row, table);
  // Old values in the table's arena are released with the arena, not one by one.
  if (!zorrel::tables::OwnsRowMemory(table, old_value)) FreeColumnValue(old_value, old_size, type);
  return TRUE;
}

ZStatus DeleteRowObject(const char *tableName, RowObject *row) {
  LogTrace("@@@ Inside DeleteRowObject @@@\n");
  // A stored row is marked before the table name is looked up. An unknown name therefore still
  // yields TRUE for such a row.
  if (row == nullptr) return FALSE;
  // A stored row stays until the database has dropped it too.
  if (row->state & ROW_STATE_STORED) {
    row->state |= ROW_STATE_DELETED;
    return TRUE;
  }
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return FALSE;
  RowObject *previous = nullptr;
  RowObject *current = table->firstRow;
  // Linear search for the predecessor, which unlinking needs.
  while (current != nullptr && current != row) {
    previous = current;
    current = current->next;
  }
  // A row not in this table's chain leaves everything unchanged.
  if (current == nullptr) return FALSE;
  unlink_row(table, previous, row);
  zorrel::tables::NotifyRowChange(row, table);
  zorrel::tables::FreeTableRow(row, table);
  return TRUE;
}

ZStatus DeleteRowObjectByCriteria(const char *tableName, const char *criteria) {
  LogTrace("@@@ Inside DeleteRowObjectByCriteria @@@\n");
  if (criteria == nullptr) return FALSE;
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return FALSE;

  // The criteria lock is held from parsing until the tree is freed, and is released on every
  // return path.
  LockCriteria();
  CriteriaNode *tree = ParseCriteria(criteria);
  if (tree == nullptr) {
    UnlockCriteria();
    return FALSE;
  }
  const Layout layout = Layout::of(table);
  if (table->kind != TABLE_KIND_TABLE || layout.empty()) {
    FreeCriteriaTree(tree);
    UnlockCriteria();
    return FALSE;
  }
  // Column names in the tree are resolved against this table's layout before the tree is compiled.
  ResolveCriteriaColumns(layout.columns(), tree);
  try {
    // Compiling or matching may throw std::bad_alloc. Rows deleted before the throw stay deleted.
    const zorrel::criteria::CompiledCriteria compiled(tree);
    // Each row's successor is taken before the row may be freed.
    RowObject *previous = nullptr;
    RowObject *row = table->firstRow;
    while (row != nullptr) {
      RowObject *next = row->next;
      // previous follows DeleteKnownRow's return, so it always names the row still linked before
      // next.
      previous = compiled.matches(row) ? zorrel::tables::DeleteKnownRow(table, previous, row) : row;
      row = next;
    }
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    FreeCriteriaTree(tree);
    UnlockCriteria();
    return FALSE;
  }
  FreeCriteriaTree(tree);
  UnlockCriteria();
  return TRUE;
}

ZStatus DeleteAllTableRowObjects(const char *tableName) {
  LogTrace("@@@ Inside DeleteAllTableRowObjects @@@\n");
  if (tableName == nullptr) {
    LogError("\t tableName NULL \n");
    return FALSE;
  }
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) {
    LogError("\t GetTableDataByName returned NULL \n");
    return FALSE;
  }
  // Views, and tables without a layout, are refused.
  if (table->kind != TABLE_KIND_TABLE || Layout::of(table).empty()) return FALSE;
  RowObject *previous = nullptr;
  RowObject *row = table->firstRow;
  while (row != nullptr) {
    RowObject *next = row->next;
    // Stored rows are only marked deleted; every other row is unlinked and freed.
    previous = zorrel::tables::DeleteKnownRow(table, previous, row);
    row = next;
  }
  return TRUE;
}

// Values are released with plain free, with no regard to column type or the table's arena.
// columnCount must not exceed the length of the values array.
void FreeRowObject(RowObject *row, int32_t columnCount) {
  LogTrace("@@@ Inside FreeRowObject @@@\n");
  if (row == nullptr) return;
  if (row->values != nullptr) {
    for (int32_t i = 0; i < columnCount; ++i) free(row->values[i]);
  }
  free(row->values);
  free(row->sizes);
  free(row);
}
