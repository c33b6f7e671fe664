// Writing a data object's changes to its database: each row's state chooses
// its statement, tables are saved in foreign-key order.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "dataobjects/personality_internal.h"
#include "db/connections.h"
#include "db/provider.h"
#include "db/row_statement.h"
#include "runtime/log.h"

using namespace zorrel::dataobjects;

namespace {

enum class Statement { kNone, kUpdate, kDelete, kInsert };

// The statement a row state leads to (tests in this order).
Statement statement_for(unsigned char state) {
  if (state == 0 || state == ROW_STATE_STORED) return Statement::kNone;
  if (state == (ROW_STATE_STORED | ROW_STATE_UPDATED)) return Statement::kUpdate;
  if ((state & ROW_STATE_STORED) != 0 && (state & ROW_STATE_DELETED) != 0) return Statement::kDelete;
  if (state == ROW_STATE_NEW || state == (ROW_STATE_NEW | ROW_STATE_UPDATED)) return Statement::kInsert;
  // New and deleted: never written, nothing to remove.
  if (state == (ROW_STATE_NEW | ROW_STATE_DELETED) || state == (ROW_STATE_NEW | ROW_STATE_UPDATED | ROW_STATE_DELETED)) {
    return Statement::kNone;
  }
  LogError("Invalid State for keyStr.  Cannot Save.\n");
  return Statement::kNone;
}

}  // namespace

extern "C" {

RowObject *GetRowObjectFromRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetRowObjectFromRowUnit @@@@\n");
  if (rowUnit == nullptr || dataObject == nullptr) return nullptr;
  RowCollection *collection = GetRowCollection(rowUnit->tableName, dataObject);
  TableDefn *table = GetTableDefn(rowUnit->tableName);
  if (collection == nullptr || table == nullptr) return nullptr;
  apr_pool_t *pool = dataObject->pool;
  const int32_t columns = dictionary_column_count(table);
  const int32_t carried = name_count(collection->columnNames);
  auto *positions = static_cast<int32_t *>(apr_pcalloc(pool, (static_cast<size_t>(carried) + 1) * sizeof(int32_t)));
  auto *row = static_cast<RowObject *>(apr_pcalloc(pool, sizeof(RowObject)));
  if (positions == nullptr || row == nullptr) return nullptr;
  for (int32_t i = 0; i < carried; ++i) positions[i] = dictionary_position(table, collection->columnNames[i]);
  const size_t slots = columns > 0 ? static_cast<size_t>(columns) : 1;
  row->values = static_cast<void **>(apr_pcalloc(pool, slots * sizeof(void *)));
  row->sizes = static_cast<int32_t *>(apr_pcalloc(pool, slots * sizeof(int32_t)));
  if (row->values == nullptr || row->sizes == nullptr) return nullptr;
  int32_t position = 0;
  for (VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++position) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    const void *value = nullptr;
    int32_t length = 0;
    for (int32_t i = 0; i < carried && i < rowUnit->valueCount && rowUnit->values != nullptr; ++i) {
      if (positions[i] != position) continue;
      value = rowUnit->values[i];
      length = rowUnit->lengths != nullptr ? rowUnit->lengths[i] : 0;
      break;
    }
    if (value == nullptr && column->defaultValue != nullptr) {
      value = column->defaultValue;
      length = column->defaultSize;
    }
    if (value == nullptr) {
      if (column->nullable == 0) {
        LogError("Cannot save RowUnit. Column %s is not not nullable and does not have a default value\n",
                 column->name);
        return nullptr;
      }
      continue;
    }
    row->values[position] = pool_typed_value(value, length, column->dataType, pool);
    if (row->values[position] == nullptr) return nullptr;
    row->sizes[position] = length;
  }
  row->state = rowUnit->state;
  return row;
}

ZStatus SaveRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside SaveRowUnit @@@@\n");
  RowObject *row = GetRowObjectFromRowUnit(rowUnit, dataObject);
  if (row == nullptr) {
    LogError("Cannot convert RowUnit to RowObject.\n");
    return FALSE;
  }
  const char *connectionName = GetConnectionNameForTable(rowUnit->tableName);
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  LogDebug("RowState %d\n", rowUnit->state);
  const Statement kind = statement_for(rowUnit->state);
  const zorrel::RowChange change = kind == Statement::kUpdate   ? zorrel::RowChange::kUpdate
                                   : kind == Statement::kDelete ? zorrel::RowChange::kDelete
                                                                : zorrel::RowChange::kInsert;
  const zorrel::RowWrite written = kind == Statement::kNone
                                       ? zorrel::RowWrite::kNoStatement
                                       : zorrel::WriteRowChange(handle, rowUnit->tableName, row, change, rowUnit);
  if (handle != nullptr) ReleaseConnectionHandle(connectionName);
  if (written == zorrel::RowWrite::kNoStatement) {
    LogError("QueryPtr is NULL.\n");
    return FALSE;
  }
  if (written == zorrel::RowWrite::kFailed) return FALSE;
  // Only a row that is now written (or now gone) may be recorded in, or
  // removed from, an index table. A failed index write is logged there; the
  // row itself stays saved.
  zorrel::personality::maintain_index(rowUnit->tableName, row);
  rowUnit->state = ROW_STATE_STORED;
  return TRUE;
}

ZStatus SaveRowCollection(RowCollection *rowCollection, DataObject *dataObject) {
  LogTrace("@@@@  Inside SaveRowCollection @@@@\n");
  if (rowCollection == nullptr || dataObject == nullptr) return FALSE;
  for (RowUnit *row = rowCollection->firstRow; row != nullptr; row = row->next) SaveRowUnit(row, dataObject);
  return TRUE;
}

ZStatus SaveDataObject(DataObject *dataObject) {
  LogTrace("@@@@  Inside SaveDataObject @@@@\n");
  if (dataObject == nullptr) return FALSE;
  Vector *sorted = SortTableByFK(dataObject->tableList, dataObject->pool);
  if (sorted != nullptr) dataObject->tableList = sorted;
  for (VectorNode *link = dataObject->tableList->head; link != nullptr; link = link->next) {
    RowCollection *collection = find_collection(dataObject, static_cast<const char *>(link->element));
    if (collection != nullptr) SaveRowCollection(collection, dataObject);
  }
  return TRUE;
}

}  // extern "C"
