// Changing data objects in memory: new rows and collections, inserts,
// updates, deletes, criteria, setters and the list makers.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/criteria.h"
#include "zorrel/store/sequence_generator.h"

using namespace zorrel::dataobjects;

namespace {

// The next identifier of the column's sequence, -1 when there is none.
int32_t next_generated_id(const char *tableName, ColumnDefn *column) { return GenerateID(tableName, column); }

// The length an inserted default value is given: the text length for the
// character and long types, the integer widths for the short and plain
// integers, the stored size for everything else (date and time values keep
// the size that tells their kind apart).
int32_t default_length(const ColumnDefn *column) {
  // A character default of "abc" gets length 3, and a TINYINT default gets 2 whatever its
  // defaultSize.
  switch (column->dataType) {
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_BLOB:
    case NOR_SQL_TEXT:
      // The default of a character, blob or text column is measured up to its first null byte.
      return static_cast<int32_t>(strlen(static_cast<const char *>(column->defaultValue)));
    case NOR_SQL_TINYINT:
    case NOR_SQL_SMALLINT:
      return 2;
    case NOR_SQL_INT:
    case NOR_SQL_LONG_INT:
      return 4;
    default:
      return column->defaultSize;
  }
}

// Puts a pool copy of the value into the row's column and marks the row
// updated; false when the copy cannot be made.
bool set_row_value(RowUnit *row, int32_t index, int32_t columnCount, const void *value, int32_t length, int type,
                   apr_pool_t *pool) {
  // The arrays are replaced when missing or too short for the index; for example valueCount 2, 5
  // columns, index 3 gives new arrays of 5 with the first 2 entries carried over and the rest null
  // and 0.
  if (row->values == nullptr || row->lengths == nullptr || row->valueCount <= index) {
    const int32_t count = row->valueCount > columnCount ? row->valueCount : columnCount;
    auto **values = static_cast<void **>(apr_pcalloc(pool, static_cast<size_t>(count) * sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(apr_pcalloc(pool, static_cast<size_t>(count) * sizeof(int32_t)));
    if (values == nullptr || lengths == nullptr) return false;
    // Only the old valueCount entries are copied; the new slots stay zeroed by apr_pcalloc.
    for (int32_t i = 0; i < row->valueCount; ++i) {
      values[i] = row->values != nullptr ? row->values[i] : nullptr;
      lengths[i] = row->lengths != nullptr ? row->lengths[i] : 0;
    }
    row->values = values;
    row->lengths = lengths;
    row->valueCount = count;
  }
  void *copy = nullptr;
  // A null value clears the column: null with length 0.
  if (value != nullptr) {
    copy = pool_typed_value(value, length, type, pool);
    if (copy == nullptr) return false;
  }
  row->values[index] = copy;
  row->lengths[index] = value != nullptr ? length : 0;
  // UPDATED is added without clearing NEW or STORED.
  row->state |= ROW_STATE_UPDATED;
  return true;
}

// Walks the table's rows under the criteria lock: marks every row that
// satisfies the criteria deleted (mark) or stops at the first (*found).
bool walk_on_criteria(const char *tableName, DataObject *object, const char *criteria, bool mark, RowUnit **found) {
  LogTrace("@@@@  Inside DeleteRowUnitOnCriteria @@@@\n");
  RowCollection *collection = GetRowCollection(tableName, object);
  TableDefn *table = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
  // An unknown table or collection returns false before the lock is taken, leaving *found
  // unchanged.
  if (collection == nullptr || table == nullptr) return false;
  RowUnit *row = collection->firstRow;
  // The criteria lock is held through parsing, evaluation and freeing, and every path after this
  // line unlocks it.
  LockCriteria();
  CriteriaNode *tree = ParseCriteria(criteria);
  if (tree == nullptr) {
    UnlockCriteria();
    return false;
  }
  // The parsed column names are tied to the table definition's columns, not to the collection's
  // selected columns.
  ResolveCriteriaColumns(table->columns, tree);
  bool ok = true;
  for (; row != nullptr; row = row->next) {
    // Each row is turned into a RowObject for the evaluation; a failed conversion stops the walk
    // and returns false, and rows already marked stay marked.
    RowObject *converted = GetRowObjectFromRowUnit(row, object);
    if (converted == nullptr) {
      LogError("RowObject is NULL.\n");
      ok = false;
      break;
    }
    if (EvaluateCriteria(converted, tree) != TRUE) continue;
    if (!mark) {
      *found = row;
      break;
    }
    // Matching rows are only flagged and stay in the list and key hash.
    row->state |= ROW_STATE_DELETED;
  }
  FreeCriteriaTree(tree);
  UnlockCriteria();
  return ok;
}

}  // namespace

extern "C" {

RowUnit *CreateRowUnit(const char *tableName, void **values, int32_t *lengths, apr_pool_t *pool) {
  LogTrace("@@@@  Inside CreateRowUnit @@@@\n");
  if (tableName == nullptr || pool == nullptr) return nullptr;
  auto *row = static_cast<RowUnit *>(apr_pcalloc(pool, sizeof(RowUnit)));
  if (row == nullptr) return nullptr;
  // The table name is copied into the pool, but values and lengths are kept as the given pointers;
  // valueCount and state stay zero until InsertRowUnit.
  row->tableName = pool_text(tableName, pool);
  if (row->tableName == nullptr) return nullptr;
  row->values = values;
  row->lengths = lengths;
  return row;
}

RowCollection *CreateRowCollection(const char *tableName, char **columnNames, unsigned char *columnTypes,
                                   apr_pool_t *pool) {
  LogTrace("@@@@  Inside CreateRowCollection @@@@\n");
  if (tableName == nullptr || columnNames == nullptr || pool == nullptr) return nullptr;
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) {
    LogError("No Table Definition found for table %s.\n", tableName);
    return nullptr;
  }
  const ConstraintDefn *constraints = table->constraints;
  // Every primary key column of the table must be among the selected names, which are read up to a
  // null entry; with key (id, ver) and names {"id", "name"}, ver is not found and null is
  // returned.
  for (int32_t k = 0; constraints != nullptr && k < constraints->primaryKeyCount; ++k) {
    bool named = false;
    for (int32_t i = 0; columnNames[i] != nullptr && !named; ++i) {
      named = strcmp(columnNames[i], constraints->primaryKeyColumns[k]) == 0;
    }
    if (!named) {
      LogError("All Primary key columns were not selected.\n");
      return nullptr;
    }
  }
  auto *collection = static_cast<RowCollection *>(apr_pcalloc(pool, sizeof(RowCollection)));
  if (collection == nullptr) return nullptr;
  collection->tableName = pool_text(tableName, pool);
  if (collection->tableName == nullptr) return nullptr;
  collection->tableDefn = table;
  // The name and type arrays are kept as given, so they must live as long as the pool.
  collection->columnNames = columnNames;
  collection->columnTypes = columnTypes;
  return collection;
}

ZStatus AddEmptyRowCollection(DataObject *dataObject, const char *tableName, char **columnNames) {
  if (dataObject == nullptr) {
    LogError("DO is NULL.\n");
    return FALSE;
  }
  TableDefn *table = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
  if (table == nullptr) {
    LogError("Table Definition not found for %s.\n", tableName != nullptr ? tableName : "(null)");
    return FALSE;
  }
  apr_pool_t *pool = dataObject->pool;
  // Without a column list all columns of the table definition are used.
  int32_t count = columnNames != nullptr ? name_count(columnNames) : dictionary_column_count(table);
  auto *types = static_cast<unsigned char *>(apr_pcalloc(pool, static_cast<size_t>(count) + 1));
  char **names = columnNames;
  if (names == nullptr) {
    names = static_cast<char **>(apr_pcalloc(pool, (static_cast<size_t>(count) + 1) * sizeof(char *)));
  }
  if (types == nullptr || names == nullptr) {
    LogError("ADD ROW COLLECTION FAILED\n");
    return FALSE;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Generated names are copied from the table definition in dictionary order.
    if (columnNames == nullptr) names[i] = pool_text(column_at(table, i)->name, pool);
    const ColumnDefn *column = column_at(table, dictionary_position(table, names[i]));
    // A name the table definition does not know gets type 0.
    types[i] = column != nullptr ? column->dataType : 0;
  }
  RowCollection *collection = CreateRowCollection(tableName, names, types, pool);
  if (collection == nullptr || AddRowCollectionToDO(dataObject, collection) != TRUE) {
    LogError("ADD ROW COLLECTION FAILED\n");
    return FALSE;
  }
  return TRUE;
}

ZStatus InsertRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside InsertRowUnit @@@@\n");
  if (rowUnit == nullptr || rowUnit->tableName == nullptr || dataObject == nullptr) return FALSE;
  RowCollection *collection = find_collection(dataObject, rowUnit->tableName);
  if (collection == nullptr) {
    LogError("The RowUnit belongs to Table %s, which is not in DO\n", rowUnit->tableName);
    return FALSE;
  }
  apr_pool_t *pool = dataObject->pool;
  const int32_t count = name_count(collection->columnNames);
  // At least one slot is allocated even for a collection with no columns.
  const size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
  // Given arrays are used as they are and must hold at least one entry per column; missing ones
  // are allocated zeroed.
  if (rowUnit->values == nullptr) rowUnit->values = static_cast<void **>(apr_pcalloc(pool, slots * sizeof(void *)));
  if (rowUnit->lengths == nullptr) {
    rowUnit->lengths = static_cast<int32_t *>(apr_pcalloc(pool, slots * sizeof(int32_t)));
  }
  if (rowUnit->values == nullptr || rowUnit->lengths == nullptr) return FALSE;
  rowUnit->valueCount = count;
  LogDebug("Inserting Row\n");
  TableDefn *table = GetTableDefn(rowUnit->tableName);
  for (int32_t i = 0; i < count; ++i) {
    // Only null columns are filled: a sequence value first, else the column's default.
    if (rowUnit->values[i] != nullptr) continue;
    ColumnDefn *column = column_at(table, dictionary_position(table, collection->columnNames[i]));
    if (column == nullptr) continue;
    if (column->generatorName != nullptr) {
      const int32_t id = next_generated_id(rowUnit->tableName, column);
      rowUnit->values[i] = pool_value(&id, sizeof id, pool);
      // A generated value is stored as a 4-byte integer.
      rowUnit->lengths[i] = sizeof id;
    } else if (column->defaultValue != nullptr) {
      rowUnit->values[i] = pool_typed_value(column->defaultValue, column->defaultSize, column->dataType, pool);
      rowUnit->lengths[i] = default_length(column);
    }
  }
  // The key is built after the fill, so generated and default key columns take part in it.
  char *key = collection_key_string(rowUnit, collection, dataObject);
  if (key == nullptr) return FALSE;
  // A duplicate key returns FALSE before the row is hashed, marked or added to the collection.
  if (HashContains(dataObject->keyHash, key) == TRUE) {
    // The key is made printable in a std::string, whose allocation may throw.
    try {
      LogDebug("Row with keyStr %s already exists.\n", printable_key(key).c_str());
    } catch (const std::bad_alloc &) {
    }
    return FALSE;
  }
  if (HashPut(dataObject->keyHash, key, rowUnit) != TRUE) return FALSE;
  // Any earlier state is overwritten with NEW, which is why MergeDataObject sets states again
  // after inserting.
  rowUnit->state = ROW_STATE_NEW;
  return AddRowUnitToRowCollection(rowUnit, collection);
}

ZStatus InsertRowIntoDO(DataObject *dataObject, const char *tableName, void **values, int32_t *lengths) {
  LogTrace("@@ Inside InsertRowIntoDO @@\n");
  // values and lengths become the row's own arrays, not copies.
  RowUnit *row = dataObject != nullptr ? CreateRowUnit(tableName, values, lengths, dataObject->pool) : nullptr;
  if (row == nullptr) {
    LogError("Cannot create rowUnit.\n");
    return FALSE;
  }
  if (InsertRowUnit(row, dataObject) != TRUE) {
    LogError("Cannot Insert RowUnit.\n");
    return FALSE;
  }
  return TRUE;
}

ZStatus InsertStringRowIntoDO(DataObject *dataObject, const char *tableName, const char *const *texts) {
  LogTrace("@@ Inside InsertStringRowIntoDO @@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr || texts == nullptr) {
    LogError("Cannot create RowUnit.\n");
    return FALSE;
  }
  apr_pool_t *pool = dataObject->pool;
  const int32_t count = name_count(collection->columnNames);
  const size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
  auto **values = static_cast<void **>(apr_pcalloc(pool, slots * sizeof(void *)));
  auto *lengths = static_cast<int32_t *>(apr_pcalloc(pool, slots * sizeof(int32_t)));
  if (values == nullptr || lengths == nullptr) {
    LogError("Cannot create RowUnit.\n");
    return FALSE;
  }
  // A null text leaves the column null, for InsertRowUnit to fill from a sequence or default.
  for (int32_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) continue;
    const int type = collection->columnTypes[i];
    // Length starts as the text length and the conversion may change it to the size of the
    // converted value.
    int32_t length = static_cast<int32_t>(strlen(texts[i]));
    void *value = ConvertTextToValue(texts[i], &length, type);
    if (value == nullptr) {
      LogError("Cannot create RowUnit.\n");
      return FALSE;
    }
    values[i] = pool_typed_value(value, length, type, pool);
    lengths[i] = length;
    // The converted value is released once its pool copy exists, so the row holds only pool
    // memory.
    FreeColumnValue(value, length, type);
    if (values[i] == nullptr) {
      LogError("Cannot create RowUnit.\n");
      return FALSE;
    }
  }
  RowUnit *row = CreateRowUnit(tableName, values, lengths, pool);
  if (row == nullptr) {
    LogError("Cannot create RowUnit.\n");
    return FALSE;
  }
  if (InsertRowUnit(row, dataObject) != TRUE) {
    LogError("Cannot insert RowUnit.\n");
    return FALSE;
  }
  return TRUE;
}

ZStatus UpdateRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside UpdateRowUnit @@@@\n");
  LogDebug("Updating Row\n");
  RowCollection *collection =
      rowUnit != nullptr && dataObject != nullptr ? find_collection(dataObject, rowUnit->tableName) : nullptr;
  // The stored row is found by the key of the passed row, so the key columns of both must match.
  char *key = collection != nullptr ? collection_key_string(rowUnit, collection, dataObject) : nullptr;
  auto *stored = key != nullptr ? static_cast<RowUnit *>(HashGet(dataObject->keyHash, key)) : nullptr;
  if (stored == nullptr) {
    LogError("Row to be updated is not present in DO. \n");
    return FALSE;
  }
  // The stored row takes the passed row's arrays themselves; the passed row is not entered
  // anywhere.
  stored->values = rowUnit->values;
  stored->lengths = rowUnit->lengths;
  // The NEW or STORED bit is kept, so a new row stays an insert.
  stored->state |= ROW_STATE_UPDATED;
  return TRUE;
}

ZStatus DeleteRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside DeleteRowUnit @@@@\n");
  (void)dataObject;
  if (rowUnit == nullptr) return FALSE;
  // Only the flag is set; the row stays in its list and the key hash, so FindRowUnit still returns
  // it.
  rowUnit->state |= ROW_STATE_DELETED;
  return TRUE;
}

ZStatus DeleteRowUnitOnCriteria(const char *tableName, DataObject *dataObject, const char *criteria) {
  RowUnit *unused = nullptr;
  return walk_on_criteria(tableName, dataObject, criteria, true, &unused) ? TRUE : FALSE;
}

RowUnit *FindRowUnitOnCriteria(const char *tableName, DataObject *dataObject, const char *criteria) {
  RowUnit *found = nullptr;
  // Null means either no match or a failed walk.
  return walk_on_criteria(tableName, dataObject, criteria, false, &found) ? found : nullptr;
}

RowUnit *FindRowUnit(RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@ Inside FindRowUnit @@@@\n");
  RowCollection *collection =
      rowUnit != nullptr && dataObject != nullptr ? find_collection(dataObject, rowUnit->tableName) : nullptr;
  char *key = collection != nullptr ? collection_key_string(rowUnit, collection, dataObject) : nullptr;
  // The stored row may be one already marked deleted.
  auto *stored = key != nullptr ? static_cast<RowUnit *>(HashGet(dataObject->keyHash, key)) : nullptr;
  if (stored == nullptr) LogError("Row to be found is not present in DO. \n");
  return stored;
}

ZStatus SetValueForRowUnit(const char *columnName, const char *tableName, const void *value, int32_t length,
                           DataObject *dataObject) {
  LogTrace("@@@@ Inside SetValueForRowUnit @@@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) {
    LogError(" Table %s is not present in DO\n", tableName != nullptr ? tableName : "(null)");
    return FALSE;
  }
  const int32_t index = collection_column(collection, columnName);
  if (index < 0) {
    LogError("Passed column %s is not present in DO.\n", columnName != nullptr ? columnName : "(null)");
    return FALSE;
  }
  // Only the table's last row is changed.
  RowUnit *row = GetLastRowUnit(tableName, dataObject);
  if (row == nullptr) return FALSE;
  if (!set_row_value(row, index, name_count(collection->columnNames), value, length, collection->columnTypes[index],
                     dataObject->pool)) {
    LogError("Memcpy Failed.\n");
    return FALSE;
  }
  return TRUE;
}

ZStatus SetValueForAllRowUnits(const char *columnName, const char *tableName, const void *value,
                               int32_t length, DataObject *dataObject) {
  LogTrace("@@@@ Inside SetValueForAllRowUnits @@@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) {
    LogError(" Table %s is not present in DO\n", tableName != nullptr ? tableName : "(null)");
    return FALSE;
  }
  const int32_t index = collection_column(collection, columnName);
  if (index < 0) {
    LogError("Passed column is not present in DO.\n");
    return FALSE;
  }
  // Every row from the first: a cursor left on a row by an earlier lookup
  // must not make the rows before it keep their old value.
  collection->rowCursor = nullptr;
  const int32_t columns = name_count(collection->columnNames);
  // The loop runs until GotoNextRowUnit returns null.
  for (RowUnit *row = GotoNextRowUnit(collection); row != nullptr; row = GotoNextRowUnit(collection)) {
    if (!set_row_value(row, index, columns, value, length, collection->columnTypes[index], dataObject->pool)) {
      LogError("Memcpy Failed.\n");
      // Reset on failure too, so a later walk starts at the first row.
      collection->rowCursor = nullptr;
      return FALSE;
    }
  }
  return TRUE;
}

void FreeRowUnit(RowUnit *rowUnit) {
  LogTrace("@@@@  Inside FreeRowUnit @@@@\n");
  if (rowUnit == nullptr) return;
  // Only the first valueCount values are released.
  for (int32_t i = 0; rowUnit->values != nullptr && i < rowUnit->valueCount; ++i) free(rowUnit->values[i]);
  free(rowUnit->values);
  free(rowUnit->lengths);
  free(rowUnit->tableName);
  free(rowUnit);
}

char **MakeColumnList(DataObject *dataObject, int32_t n, ...) {
  LogTrace("@@ Inside MakeColumnList @@\n");
  if (dataObject == nullptr || n < 0) return nullptr;
  // One more zeroed slot than names ends the list in a null, the form CreateRowCollection reads; n
  // of 0 gives a list holding only that null.
  auto **list = static_cast<char **>(apr_pcalloc(dataObject->pool, (static_cast<size_t>(n) + 1) * sizeof(char *)));
  if (list == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, n);
  for (int32_t i = 0; i < n; ++i) list[i] = pool_text(va_arg(arguments, const char *), dataObject->pool);
  va_end(arguments);
  return list;
}

char **MakeStringColumnValuesList(DataObject *dataObject, int32_t n, ...) {
  LogTrace("@@ Inside MakeStringColumnValuesList @@\n");
  if (dataObject == nullptr || n <= 0) return nullptr;
  // No closing null is added: the list is read by column index, as InsertStringRowIntoDO reads its
  // texts, and n must be at least 1.
  auto **list = static_cast<char **>(apr_pcalloc(dataObject->pool, static_cast<size_t>(n) * sizeof(char *)));
  if (list == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, n);
  for (int32_t i = 0; i < n; ++i) list[i] = pool_text(va_arg(arguments, const char *), dataObject->pool);
  va_end(arguments);
  return list;
}

int32_t *MakeLengthList(DataObject *dataObject, int32_t n, ...) {
  LogTrace("@@ Inside MakeLengthList @@\n");
  if (dataObject == nullptr || n <= 0) return nullptr;
  auto *list = static_cast<int32_t *>(apr_pcalloc(dataObject->pool, static_cast<size_t>(n) * sizeof(int32_t)));
  if (list == nullptr) return nullptr;
  va_list arguments;
  va_start(arguments, n);
  // Each argument is read as int32_t, so lengths must be passed as 32-bit integers.
  for (int32_t i = 0; i < n; ++i) list[i] = va_arg(arguments, int32_t);
  va_end(arguments);
  return list;
}

}  // extern "C"
