// Writing a data object's changes to its database: each row's state chooses
// its statement, tables are saved in foreign-key order.
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "dataobjects/personality_internal.h"
#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "db/row_statement.h"
#include "db/save_batch.h"
#include "zorrel/runtime/log.h"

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

// Converts a collection's row units to RowObjects in dictionary order, with
// the table and each carried column's dictionary position found once.
class UnitConversion {
 public:
  // False when the object has no such collection or the table no definition.
  bool prepare(const char *tableName, DataObject *dataObject) {
    collection_ = GetRowCollection(tableName, dataObject);
    table_ = GetTableDefn(tableName);
    if (collection_ == nullptr || table_ == nullptr) return false;
    pool_ = dataObject->pool;
    columns_ = dictionary_column_count(table_);
    carried_ = name_count(collection_->columnNames);
    positions_ = static_cast<int32_t *>(apr_pcalloc(pool_, (static_cast<size_t>(carried_) + 1) * sizeof(int32_t)));
    if (positions_ == nullptr) return false;
    for (int32_t i = 0; i < carried_; ++i) positions_[i] = dictionary_position(table_, collection_->columnNames[i]);
    return true;
  }

  // The row in the object's pool; null when memory runs out or a column
  // that is not nullable has neither a value nor a default (logged).
  RowObject *convert(const RowUnit *rowUnit) const {
    auto *row = static_cast<RowObject *>(apr_pcalloc(pool_, sizeof(RowObject)));
    if (row == nullptr) return nullptr;
    const size_t slots = columns_ > 0 ? static_cast<size_t>(columns_) : 1;
    row->values = static_cast<void **>(apr_pcalloc(pool_, slots * sizeof(void *)));
    row->sizes = static_cast<int32_t *>(apr_pcalloc(pool_, slots * sizeof(int32_t)));
    if (row->values == nullptr || row->sizes == nullptr) return nullptr;
    int32_t position = 0;
    for (VectorNode *link = table_->columns->head; link != nullptr; link = link->next, ++position) {
      const auto *column = static_cast<const ColumnDefn *>(link->element);
      const void *value = nullptr;
      int32_t length = 0;
      for (int32_t i = 0; i < carried_ && i < rowUnit->valueCount && rowUnit->values != nullptr; ++i) {
        if (positions_[i] != position) continue;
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
      row->values[position] = pool_typed_value(value, length, column->dataType, pool_);
      if (row->values[position] == nullptr) return nullptr;
      row->sizes[position] = length;
    }
    row->state = rowUnit->state;
    return row;
  }

 private:
  RowCollection *collection_ = nullptr;
  TableDefn *table_ = nullptr;
  apr_pool_t *pool_ = nullptr;
  int32_t columns_ = 0;
  int32_t carried_ = 0;
  int32_t *positions_ = nullptr;
};

// Writes the row's change (`kind`, from its state) through the batch on the
// named connection; once the change is durable the row is recorded in (or
// removed from) its index table and becomes stored. A row without a change
// has no statement: "QueryPtr is NULL.".
bool save_unit(RowUnit *rowUnit, Statement kind, const UnitConversion &conversion, const char *connectionName,
               zorrel::SaveBatch &batch) {
  RowObject *row = conversion.convert(rowUnit);
  if (row == nullptr) {
    LogError("Cannot convert RowUnit to RowObject.\n");
    return false;
  }
  LogDebug("RowState %d\n", rowUnit->state);
  const zorrel::RowWrite written =
      kind == Statement::kNone
          ? zorrel::RowWrite::kNoStatement
          : batch.write(connectionName, rowUnit->tableName, row, change_for(kind), rowUnit, [rowUnit, row] {
              // Only a row that is now written (or now gone) is recorded in, or
              // removed from, an index table. A failed index write is logged
              // there; the row itself stays saved.
              zorrel::personality::maintain_index(rowUnit->tableName, row);
              rowUnit->state = ROW_STATE_STORED;
            });
  if (written == zorrel::RowWrite::kNoStatement) LogError("QueryPtr is NULL.\n");
  return written == zorrel::RowWrite::kWritten;
}

// Writes the collection's changed rows through the batch; unchanged rows
// are passed over.
bool save_collection(RowCollection *collection, DataObject *dataObject, zorrel::SaveBatch &batch) {
  UnitConversion conversion;
  const bool convertible = conversion.prepare(collection->tableName, dataObject);
  const char *connectionName = nullptr;
  bool named = false;
  bool all_saved = true;
  for (RowUnit *row = collection->firstRow; row != nullptr; row = row->next) {
    const Statement kind = statement_for(row->state);
    if (kind == Statement::kNone) continue;
    if (!convertible) {
      LogError("Cannot convert RowUnit to RowObject.\n");
      all_saved = false;
      continue;
    }
    if (!named) {
      connectionName = GetConnectionNameForTable(collection->tableName);
      named = true;
    }
    all_saved = save_unit(row, kind, conversion, connectionName, batch) && all_saved;
  }
  return all_saved;
}

}  // namespace

extern "C" {

RowObject *GetRowObjectFromRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetRowObjectFromRowUnit @@@@\n");
  if (rowUnit == nullptr || dataObject == nullptr) return nullptr;
  UnitConversion conversion;
  if (!conversion.prepare(rowUnit->tableName, dataObject)) return nullptr;
  return conversion.convert(rowUnit);
}

ZStatus SaveRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside SaveRowUnit @@@@\n");
  UnitConversion conversion;
  if (rowUnit == nullptr || dataObject == nullptr || !conversion.prepare(rowUnit->tableName, dataObject)) {
    LogError("Cannot convert RowUnit to RowObject.\n");
    return FALSE;
  }
  const Statement kind = statement_for(rowUnit->state);
  const char *connectionName = GetConnectionNameForTable(rowUnit->tableName);
  const bool saved = zorrel::SaveInBatch([&](zorrel::SaveBatch &batch) {
    return save_unit(rowUnit, kind, conversion, connectionName, batch);
  });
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
