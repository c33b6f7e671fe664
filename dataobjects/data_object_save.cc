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
#include "db/save_batch.h"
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

zorrel::RowChange change_for(Statement kind) {
  if (kind == Statement::kUpdate) return zorrel::RowChange::kUpdate;
  if (kind == Statement::kDelete) return zorrel::RowChange::kDelete;
  return zorrel::RowChange::kInsert;
}

// Writes the row's change through the batch; once the change is durable the
// row is recorded in (or removed from) its index table and becomes stored.
// A row without a change is passed over, or, when `single`, is an error.
bool save_unit(RowUnit *rowUnit, DataObject *dataObject, zorrel::SaveBatch &batch, bool single) {
  if (rowUnit == nullptr) return false;
  const Statement kind = statement_for(rowUnit->state);
  if (kind == Statement::kNone && !single) return true;
  RowObject *row = GetRowObjectFromRowUnit(rowUnit, dataObject);
  if (row == nullptr) {
    LogError("Cannot convert RowUnit to RowObject.\n");
    return false;
  }
  LogDebug("RowState %d\n", rowUnit->state);
  const zorrel::RowWrite written =
      kind == Statement::kNone
          ? zorrel::RowWrite::kNoStatement
          : batch.write(GetConnectionNameForTable(rowUnit->tableName), rowUnit->tableName, row, change_for(kind),
                        rowUnit, [rowUnit, row] {
                          // Only a row that is now written (or now gone) is recorded in, or
                          // removed from, an index table. A failed index write is logged
                          // there; the row itself stays saved.
                          zorrel::personality::maintain_index(rowUnit->tableName, row);
                          rowUnit->state = ROW_STATE_STORED;
                        });
  if (written == zorrel::RowWrite::kNoStatement) LogError("QueryPtr is NULL.\n");
  return written == zorrel::RowWrite::kWritten;
}

// Writes the collection's changed rows through the batch.
bool save_collection(RowCollection *collection, DataObject *dataObject, zorrel::SaveBatch &batch) {
  bool all_saved = true;
  for (RowUnit *row = collection->firstRow; row != nullptr; row = row->next) {
    all_saved = save_unit(row, dataObject, batch, false) && all_saved;
  }
  return all_saved;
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
  const bool saved = zorrel::SaveInBatch(
      [rowUnit, dataObject](zorrel::SaveBatch &batch) { return save_unit(rowUnit, dataObject, batch, true); });
  return saved ? TRUE : FALSE;
}

ZStatus SaveRowCollection(RowCollection *rowCollection, DataObject *dataObject) {
  LogTrace("@@@@  Inside SaveRowCollection @@@@\n");
  if (rowCollection == nullptr || dataObject == nullptr) return FALSE;
  zorrel::SaveInBatch(
      [rowCollection, dataObject](zorrel::SaveBatch &batch) { return save_collection(rowCollection, dataObject, batch); });
  return TRUE;
}

ZStatus SaveDataObject(DataObject *dataObject) {
  LogTrace("@@@@  Inside SaveDataObject @@@@\n");
  if (dataObject == nullptr) return FALSE;
  Vector *sorted = SortTableByFK(dataObject->tableList, dataObject->pool);
  if (sorted != nullptr) dataObject->tableList = sorted;
  zorrel::SaveInBatch([dataObject](zorrel::SaveBatch &batch) {
    bool all_saved = true;
    for (VectorNode *link = dataObject->tableList->head; link != nullptr; link = link->next) {
      RowCollection *collection = find_collection(dataObject, static_cast<const char *>(link->element));
      if (collection != nullptr) all_saved = save_collection(collection, dataObject, batch) && all_saved;
    }
    return all_saved;
  });
  return TRUE;
}

}  // extern "C"
