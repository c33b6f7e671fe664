// Building data objects from select queries and their results, the shared
// helpers of the data-object sources, and freeing.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/db/connections.h"
#include "db/dialect_common.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"

namespace zorrel::dataobjects {

// Copies a NUL-terminated text into the pool, so the copy lives until the pool is destroyed. A
// null text and a failed copy both give nullptr, so a caller cannot tell the two apart.
char *pool_text(const char *text, apr_pool_t *pool) {
  char *copy = nullptr;
  if (text == nullptr || PoolCopyString(&copy, text, pool) != TRUE) return nullptr;
  return copy;
}

// Copies exactly length bytes into the pool and adds no terminator. A null value, a negative
// length or a failed copy gives nullptr. A length of 0 with a non-null value is still passed on to
// PoolCopyBytes.
void *pool_value(const void *value, int32_t length, apr_pool_t *pool) {
  void *copy = nullptr;
  if (value == nullptr || length < 0 || PoolCopyBytes(&copy, value, static_cast<size_t>(length), pool) != TRUE) {
    return nullptr;
  }
  return copy;
}

// Date, time and date-time values of exactly NOR_DATE_TIME_SIZE bytes are records that hold
// pointers to their parts. A byte copy would share those parts with the source, so such records
// are rebuilt in the pool with their date and time copied too. Every other value, including a date
// type of any other length (such as a date still held as text), is byte-copied through pool_value.
void *pool_typed_value(const void *value, int32_t length, int type, apr_pool_t *pool) {
  if (value == nullptr) return nullptr;
  const bool dateType = type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME;
  if (!dateType || length != NOR_DATE_TIME_SIZE) return pool_value(value, length, pool);
  const auto *source = static_cast<const NorDateTime *>(value);
  // apr_pcalloc zeroes the record, so a part that is null in the source stays null in the copy.
  auto *copy = static_cast<NorDateTime *>(apr_pcalloc(pool, sizeof(NorDateTime)));
  if (copy == nullptr) return nullptr;
  if (source->date != nullptr) {
    copy->date = static_cast<NorDate *>(pool_value(source->date, sizeof(NorDate), pool));
    if (copy->date == nullptr) return nullptr;
  }
  if (source->time != nullptr) {
    copy->time = static_cast<NorTime *>(pool_value(source->time, sizeof(NorTime), pool));
    if (copy->time == nullptr) return nullptr;
  }
  return copy;
}

// Walks the column list from its head, so each call costs up to position steps. For example,
// position 2 of a three-column table returns the third ColumnDefn. A negative or too-large
// position gives nullptr.
ColumnDefn *column_at(const TableDefn *table, int32_t position) {
  if (table == nullptr || table->columns == nullptr || position < 0) return nullptr;
  int32_t n = 0;
  for (VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++n) {
    if (n == position) return static_cast<ColumnDefn *>(link->element);
  }
  return nullptr;
}

// The inverse of column_at: the zero-based place of the first column whose name matches exactly
// (case-sensitive), or -1. A column entry that is null or has no name is passed over but still
// counted, so later positions stay aligned with column_at.
int32_t dictionary_position(const TableDefn *table, const char *columnName) {
  if (table == nullptr || table->columns == nullptr || columnName == nullptr) return -1;
  int32_t n = 0;
  for (VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++n) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    if (column != nullptr && column->name != nullptr && strcmp(column->name, columnName) == 0) return n;
  }
  return -1;
}

// A missing table or column list counts as 0 columns, which leaves the running result offsets
// unchanged for that table.
int32_t dictionary_column_count(const TableDefn *table) {
  return table != nullptr && table->columns != nullptr ? table->columns->count : 0;
}

// Counts the entries of a null-terminated name array; a null array counts as 0.
int32_t name_count(char *const *names) {
  int32_t n = 0;
  while (names != nullptr && names[n] != nullptr) ++n;
  return n;
}

// Gives the index in the collection's own null-terminated columnNames, not the dictionary
// position. These differ whenever the query selects only some columns.
int32_t collection_column(const RowCollection *collection, const char *columnName) {
  if (collection == nullptr || columnName == nullptr) return -1;
  for (int32_t i = 0; collection->columnNames != nullptr && collection->columnNames[i] != nullptr; ++i) {
    if (strcmp(collection->columnNames[i], columnName) == 0) return i;
  }
  return -1;
}

// Besides finding the collection, this moves the object's collectionCursor onto it. When no
// collection matches, the cursor is left where it was.
RowCollection *find_collection(DataObject *object, const char *tableName) {
  if (object == nullptr || tableName == nullptr) return nullptr;
  for (RowCollection *collection = object->firstCollection; collection != nullptr; collection = collection->next) {
    if (collection->tableName != nullptr && strcmp(collection->tableName, tableName) == 0) {
      object->collectionCursor = collection;
      return collection;
    }
  }
  return nullptr;
}

// Copies the element pointers, not the texts, so the result is valid only while the list's storage
// lives. A null list gives an empty vector.
std::vector<const char *> vector_texts(const Vector *list) {
  std::vector<const char *> texts;
  for (VectorNode *link = list != nullptr ? list->head : nullptr; link != nullptr; link = link->next) {
    texts.push_back(static_cast<const char *>(link->element));
  }
  return texts;
}

// Deep-copies a row into another pool so it can outlive the source. types gives the stored type of
// each value and decides whether pool_typed_value rebuilds a date record. The arrays get at least
// one slot, so a zero-value row never asks the pool for zero bytes. Null values stay null but keep
// their lengths. Any failed copy returns nullptr; what was already copied stays in the pool until
// it is destroyed.
RowUnit *copy_row(const RowUnit *row, int32_t valueCount, const unsigned char *types, apr_pool_t *pool) {
  auto *copy = static_cast<RowUnit *>(apr_pcalloc(pool, sizeof(RowUnit)));
  if (copy == nullptr) return nullptr;
  copy->tableName = pool_text(row->tableName, pool);
  copy->valueCount = valueCount;
  copy->state = row->state;
  const size_t slots = valueCount > 0 ? static_cast<size_t>(valueCount) : 1;
  copy->values = static_cast<void **>(apr_pcalloc(pool, slots * sizeof(void *)));
  copy->lengths = static_cast<int32_t *>(apr_pcalloc(pool, slots * sizeof(int32_t)));
  if (copy->tableName == nullptr || copy->values == nullptr || copy->lengths == nullptr) return nullptr;
  for (int32_t i = 0; i < valueCount; ++i) {
    const int32_t length = row->lengths != nullptr ? row->lengths[i] : 0;
    const void *value = row->values != nullptr ? row->values[i] : nullptr;
    copy->lengths[i] = length;
    if (value != nullptr) {
      copy->values[i] = pool_typed_value(value, length, types != nullptr ? types[i] : 0, pool);
      if (copy->values[i] == nullptr) return nullptr;
    }
  }
  return copy;
}

namespace {

// The positions of one table's values in the result rows, with the
// dictionary columns they belong to.
struct ColumnPlace {
  // Borrowed from the select column or the dictionary column it came from; never copied.
  const char *name;
  int32_t dictionaryPosition;
  // Zero-based index into each result row's value list.
  int32_t resultPosition;
};

// An empty column list counts as select-all, just like a missing one.
bool has_explicit_columns(const SelectQuery *query) {
  return query->columns != nullptr && query->columns->count > 0;
}

// The table's selected dictionary columns with their result positions:
// explicit columns by their places in the select list, otherwise every
// column at the running offset.
std::vector<ColumnPlace> column_places(const TableDefn *table, const char *tableName, const SelectQuery *query,
                                       int32_t offset) {
  // With explicit columns, for example a select list A.x, B.y, A.z, table A gets result positions
  // 0 and 2. Columns of other tables and names not in A's dictionary are skipped; the place
  // counter still advances for them, so result positions stay true.
  std::vector<ColumnPlace> places;
  if (has_explicit_columns(query)) {
    int32_t place = 0;
    for (VectorNode *link = query->columns->head; link != nullptr; link = link->next, ++place) {
      const auto *column = static_cast<const SelectColumn *>(link->element);
      if (column->tableName == nullptr || column->columnName == nullptr ||
          strcmp(column->tableName, tableName) != 0) {
        continue;
      }
      const int32_t position = dictionary_position(table, column->columnName);
      if (position >= 0) places.push_back({column->columnName, position, place});
    }
    return places;
  }
  // Select-all case: the table's columns follow one another from the offset. For example, a
  // three-column table at offset 4 gets result positions 4, 5 and 6.
  int32_t position = 0;
  for (VectorNode *link = table->columns->head; link != nullptr; link = link->next, ++position) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    places.push_back({column->name, position, offset + position});
  }
  return places;
}

bool is_date_type(int type) { return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME; }

// Whether a date, time or date-time column arrives as text: a database that
// keeps dates as texts (SQLite) gives a character column in the result.
bool date_kept_as_text(int type, const ResultSet *set, int32_t resultPosition) {
  // A result position outside the result set's columns, or a missing column list, counts as not
  // kept as text, so no text parse is tried.
  if (!is_date_type(type) || set->columns == nullptr || resultPosition < 0 || resultPosition >= set->columnCount) {
    return false;
  }
  return !is_date_type(set->columns[resultPosition].dataType);
}

// Replaces the texts of the row's date columns (at the given value
// positions) with the date records of their types, as every other value of
// those types is held. False when memory runs out.
bool dates_from_text(RowUnit *row, const std::vector<int32_t> &positions, const unsigned char *types,
                     apr_pool_t *pool) {
  // positions index the row's values, which follow the collection's column order, so types[i] is
  // the collection's type for the same value. A null value is left null.
  for (const int32_t i : positions) {
    if (row->values[i] == nullptr) continue;
    int32_t size = 0;
    // ParseDateText returns a heap record together with its size. The record is copied into the
    // pool and then the heap record is freed, so only the pool copy stays in the row.
    void *record = zorrel::dialect::ParseDateText(static_cast<const char *>(row->values[i]), types[i], &size);
    if (record == nullptr) return false;
    void *copy = pool_typed_value(record, size, types[i], pool);
    FreeColumnValue(record, size, NOR_SQL_DATETIME);
    if (copy == nullptr) return false;
    row->values[i] = copy;
    row->lengths[i] = size;
  }
  return true;
}

// A boolean or number column whose result column is of another type (a
// text, or a number of another width, as some databases and drivers give
// them): its value position in the row and the two types.
struct OtherForm {
  int32_t position;
  int setType;
  int definedType;
};

// Replaces such values with the form the column's type is held in. False
// when a value does not convert or memory runs out.
bool values_in_dictionary_form(RowUnit *row, const std::vector<OtherForm> &columns, apr_pool_t *pool) {
  // Each value is converted by the dialect from the result set's type to the dictionary type. The
  // heap result is copied into the pool, then freed with free(), and the row's slot and length are
  // replaced. A null value is left as it is.
  for (const OtherForm &column : columns) {
    const int32_t i = column.position;
    if (row->values[i] == nullptr) continue;
    int32_t size = 0;
    void *value =
        zorrel::dialect::ValueInDictionaryForm(row->values[i], row->lengths[i], column.setType, column.definedType, &size);
    if (value == nullptr) return false;
    void *copy = pool_typed_value(value, size, column.definedType, pool);
    free(value);
    if (copy == nullptr) return false;
    row->values[i] = copy;
    row->lengths[i] = size;
  }
  return true;
}

// The initial columnNames is one zeroed slot, an empty null-terminated list, so name_count and
// collection_column see zero columns on a collection that never gets its real columns.
RowCollection *new_collection(const char *tableName, apr_pool_t *pool) {
  auto *collection = static_cast<RowCollection *>(apr_pcalloc(pool, sizeof(RowCollection)));
  if (collection == nullptr) return nullptr;
  collection->tableName = pool_text(tableName, pool);
  collection->columnNames = static_cast<char **>(apr_pcalloc(pool, sizeof(char *)));
  if (collection->tableName == nullptr || collection->columnNames == nullptr) return nullptr;
  return collection;
}

// CreateRowCollectionFromResultSet with the running offset of the result
// positions (advanced by the table's column count when the query selects
// every column).
RowCollection *build_collection(const char *tableName, ResultSet *set, SelectQuery *query, DataObject *object,
                                int32_t *offset) {
  // Rows, texts and collection all go into the object's pool, so they are freed together with the
  // object.
  apr_pool_t *pool = object->pool;
  TableDefn *table = GetTableDefn(tableName);
  const int32_t start = *offset;
  // The offset is advanced before any early return, so a table whose collection fails still moves
  // the next table's start past its columns. That keeps later tables aligned with the result rows.
  if (!has_explicit_columns(query)) *offset += dictionary_column_count(table);
  RowCollection *collection = new_collection(tableName, pool);
  if (collection == nullptr) return nullptr;
  Vector *columns = GetColumnListFromSelectQuery(query, tableName, pool);
  // A table whose key columns are not all selected gives a collection that has only its name and
  // no rows or columns. A null return is kept for the failures below.
  if (CheckSelectedColumnsForPK(tableName, query, columns, pool) != TRUE) return collection;
  if (columns == nullptr) {
    LogError("colListPtr is NULL.\n");
    return nullptr;
  }
  const std::vector<ColumnPlace> places = column_places(table, tableName, query, start);
  if (places.empty()) {
    LogError("masterColListPtr is NULL.\n");
    return nullptr;
  }
  // dictionaryPositions and resultPositions run in parallel. Entry i of each describes value i of
  // every row built from them.
  const auto count = static_cast<int32_t>(places.size());
  auto *dictionaryPositions = static_cast<int32_t *>(apr_pcalloc(pool, places.size() * sizeof(int32_t)));
  auto *resultPositions = static_cast<int32_t *>(apr_pcalloc(pool, places.size() * sizeof(int32_t)));
  // One slot more than the column count leaves the null terminator that name_count and
  // collection_column stop at.
  collection->columnNames = static_cast<char **>(apr_pcalloc(pool, (places.size() + 1) * sizeof(char *)));
  collection->columnTypes = static_cast<unsigned char *>(apr_pcalloc(pool, places.size()));
  if (dictionaryPositions == nullptr || resultPositions == nullptr || collection->columnNames == nullptr ||
      collection->columnTypes == nullptr) {
    return nullptr;
  }
  std::vector<int32_t> rowPositions;
  std::vector<int32_t> datesAsText;
  std::vector<OtherForm> otherForms;
  // Date-as-text positions, other-form positions and rowPositions are all indexed by value order.
  // The per-row fix-ups below depend on that.
  for (int32_t i = 0; i < count; ++i) {
    const ColumnDefn *column = column_at(table, places[i].dictionaryPosition);
    if (date_kept_as_text(column->dataType, set, places[i].resultPosition)) datesAsText.push_back(i);
    const int32_t at = places[i].resultPosition;
    if (set->columns != nullptr && at >= 0 && at < set->columnCount &&
        zorrel::dialect::NeedsDictionaryForm(set->columns[at].dataType, column->dataType)) {
      otherForms.push_back({i, set->columns[at].dataType, column->dataType});
    }
    dictionaryPositions[i] = places[i].dictionaryPosition;
    resultPositions[i] = places[i].resultPosition;
    collection->columnNames[i] = pool_text(column->name, pool);
    collection->columnTypes[i] = column->dataType;
    // Value i's dictionary position, which build_key_string uses to find the key columns among the
    // row's values.
    rowPositions.push_back(places[i].dictionaryPosition);
  }
  collection->tableDefn = table;

  RowUnit *last = nullptr;
  bool first = true;
  std::string key;
  // Result rows are read in order. For each one a row is built, its dates and other-form values
  // are fixed, and a key is formed; only rows that CheckForPKEntry enters are linked onto the
  // collection.
  for (ResultSetRow *resultRow = set->rows; resultRow != nullptr; resultRow = resultRow->next) {
    RowUnit *row = CreateRowUnitFromResultSet(tableName, resultRow, query, dictionaryPositions, resultPositions,
                                              count, pool);
    // Any failure on a row drops the whole collection. Rows already built stay in the pool but are
    // not linked into any collection.
    if (row == nullptr || !dates_from_text(row, datesAsText, collection->columnTypes, pool) ||
        !values_in_dictionary_form(row, otherForms, pool)) {
      return nullptr;
    }
    // The table's columns are known here, so the key is built from them
    // rather than by looking the query's columns up again for every row.
    if (!build_key_string(table, row, rowPositions, &key)) {
      LogError("No Primary Keys mentioned for table %s. \n", tableName);
      return nullptr;
    }
    // key is reused for every row, so its bytes are copied into the pool; the copy is what
    // CheckForPKEntry is given to keep.
    char *keyString = static_cast<char *>(pool_value(key.data(), static_cast<int32_t>(key.size()), pool));
    if (keyString == nullptr) return nullptr;
    LogTrace("KeyStr %s\n", printable_key(keyString).c_str());
    const bool entered = CheckForPKEntry(keyString, row, object) == TRUE;
    // Only the first row must be entered, or the collection fails. A later row that is not entered
    // is skipped, and the previous row stays the tail.
    if (first && !entered) return nullptr;
    first = false;
    if (!entered) continue;
    if (last == nullptr) {
      collection->firstRow = row;
    } else {
      last->next = row;
    }
    last = row;
  }
  // lastRow is the last linked row, or nullptr when no row was linked. AddRowUnitToRowCollection
  // appends from it.
  collection->lastRow = last;
  return collection;
}

// The sum of the dictionary column counts of the tables before the first
// occurrence of the table in the query's table order.
int32_t offset_of_table(const char *tableName, SelectQuery *query, apr_pool_t *pool) {
  // This uses the same table order as CreateDataObjectFromResultSet's build loop, so a collection
  // built alone gets the offsets it would have had there. For example, with tables A (3 columns),
  // B (2) and C, C starts at 5. A table not in the list gets the sum over every table.
  int32_t offset = 0;
  for (const char *name : vector_texts(CreateTableListForDO(query, pool))) {
    if (strcmp(name, tableName) == 0) break;
    offset += dictionary_column_count(GetTableDefn(name));
  }
  return offset;
}

void destroy_query(SelectQuery *query) { FreeSelectQuery(query); }

// GetDataObject on a query made for it. The query is freed once the object
// is built and the object remembers none: its key strings are built from
// its collections' columns, and no copy or clone can be left holding a
// query that went with another object.
DataObject *object_from_own_query(SelectQuery *query) {
  // The query is freed whether or not an object was built. selectQuery is then cleared, so the
  // object holds no pointer to the freed query.
  DataObject *object = GetDataObject(query);
  destroy_query(query);
  if (object != nullptr) object->selectQuery = nullptr;
  return object;
}

}  // namespace
}  // namespace zorrel::dataobjects

using namespace zorrel::dataobjects;

extern "C" {

// The DataObject is allocated on the heap, outside its pool, while its hash and table list live in
// the pool. FreeDataObject is therefore the one way to release it. When any part fails, everything
// built so far is released and nullptr is returned.
DataObject *CreateDataObject(void) {
  LogTrace("@@@@  Inside CreateDataObject @@@@\n");
  auto *object = static_cast<DataObject *>(calloc(1, sizeof(DataObject)));
  apr_pool_t *pool = nullptr;
  if (object == nullptr || apr_pool_create(&pool, nullptr) != APR_SUCCESS || pool == nullptr) {
    LogError("\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n");
    free(object);
    return nullptr;
  }
  object->pool = pool;
  object->keyHash = static_cast<HashTable *>(apr_pcalloc(pool, sizeof(HashTable)));
  // This list only stands in until CreateDataObjectFromResultSet replaces it with the
  // foreign-key-sorted list.
  object->tableList = CreateColumnList(pool);
  if (object->keyHash == nullptr || object->tableList == nullptr ||
      InitHashTable(object->keyHash, DATA_OBJECT_HASH_BUCKETS) != TRUE) {
    LogError("\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n");
    object->keyHash = nullptr;
    apr_pool_destroy(pool);
    free(object);
    return nullptr;
  }
  return object;
}

// FreeHashTable runs before the pool is destroyed because the HashTable struct itself lives in the
// pool. A null object is ignored.
void FreeDataObject(DataObject *dataObject) {
  if (dataObject == nullptr) return;
  if (dataObject->keyHash != nullptr) FreeHashTable(dataObject->keyHash);
  if (dataObject->pool != nullptr) apr_pool_destroy(dataObject->pool);
  free(dataObject);
}

// The connection is chosen by the first listed table, or, when the query lists no tables, by the
// base table of its first join. The statement text is freed with free() after it runs, and the
// handle is released by connection name once the query has run. The query stays the caller's; the
// returned object only points at it.
DataObject *GetDataObject(SelectQuery *selectQuery) {
  LogTrace("@@@@  Inside GetDataObject @@@@\n");
  if (selectQuery == nullptr) {
    LogError("Cannot construct DO. Select Query pointer is NULL.\n");
    return nullptr;
  }
  const char *firstTable = nullptr;
  if (selectQuery->tables != nullptr && selectQuery->tables->head != nullptr) {
    firstTable = static_cast<TableEntry *>(selectQuery->tables->head->element)->tableName;
  } else if (selectQuery->joins != nullptr && selectQuery->joins->head != nullptr) {
    firstTable = static_cast<JoinSpec *>(selectQuery->joins->head->element)->baseTable;
  }
  const char *connectionName = firstTable != nullptr ? GetConnectionNameForTable(firstTable) : nullptr;
  ResultSet *result = nullptr;
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  char *text = GenerateSelectQuery(selectQuery);
  // A missing handle or statement is named by the statement entry.
  result = ExecuteQuery(handle, text);
  free(text);
  if (handle != nullptr) ReleaseConnectionHandle(connectionName);
  if (result == nullptr) {
    LogError("Cannot create DataObject.  No entries returned for SelectQuery\n");
    return nullptr;
  }
  // On success the result set's ownership moves on; CreateDataObjectFromResultSet frees it on
  // every path.
  return CreateDataObjectFromResultSet(result, selectQuery);
}

// Takes ownership of resultSet and frees it on every return, including bad input and allocation
// failure. The query is only borrowed and stored on the object. Collections are built in select
// order while tableList holds the foreign-key-sorted order, so the two can differ.
DataObject *CreateDataObjectFromResultSet(ResultSet *resultSet, SelectQuery *selectQuery) {
  LogTrace("@@@@  Inside CreateDataObjectFromResultSet @@@@\n");
  if (resultSet == nullptr || selectQuery == nullptr) {
    FreeResultSet(resultSet);
    return nullptr;
  }
  DataObject *object = CreateDataObject();
  if (object == nullptr) {
    FreeResultSet(resultSet);
    return nullptr;
  }
  // std::vector and std::string inside build_collection and vector_texts can throw bad_alloc. The
  // exception is caught here so it never crosses the extern "C" boundary.
  try {
    Vector *selectOrder = CreateTableListForDO(selectQuery, object->pool);
    Vector *sorted = selectOrder != nullptr ? SortTableByFK(selectOrder, object->pool) : nullptr;
    if (sorted == nullptr) {
      FreeResultSet(resultSet);
      FreeDataObject(object);
      return nullptr;
    }
    object->tableList = sorted;
    object->tableCount = sorted->count;
    object->selectQuery = selectQuery;
    int32_t offset = 0;
    RowCollection *last = nullptr;
    // Tables must be visited in select order because each collection's result positions continue
    // from the previous table's offset.
    for (const char *tableName : vector_texts(selectOrder)) {
      LogTrace("TableName %s\n", tableName);
      RowCollection *collection = build_collection(tableName, resultSet, selectQuery, object, &offset);
      // A table whose collection fails is logged and left out; the object is still returned with
      // the remaining collections.
      if (collection == nullptr) {
        LogError("Cannot add Row Collection to DO.  Row Collection is NULL.\n");
        continue;
      }
      if (last == nullptr) {
        object->firstCollection = collection;
      } else {
        last->next = collection;
      }
      last = collection;
    }
  } catch (const std::bad_alloc &) {
    FreeResultSet(resultSet);
    FreeDataObject(object);
    return nullptr;
  }
  FreeResultSet(resultSet);
  return object;
}

// Order: the base table of the first join that has one, then each join's joined table, then the
// query's plain tables. That is the column order of a select-all result. Null names are skipped as
// if they had been added.
Vector *CreateTableListForDO(SelectQuery *selectQuery, apr_pool_t *pool) {
  LogTrace("@@@@  Inside CreateTableListForDO @@@@\n");
  if (selectQuery == nullptr || pool == nullptr) return nullptr;
  Vector *list = CreateColumnList(pool);
  if (list == nullptr) return nullptr;
  auto add = [&](const char *name) { return name == nullptr || AddElementData(list, pool_text(name, pool)) == TRUE; };
  bool leftTaken = false;
  for (VectorNode *link = selectQuery->joins != nullptr ? selectQuery->joins->head : nullptr; link != nullptr;
       link = link->next) {
    const auto *join = static_cast<const JoinSpec *>(link->element);
    if (!leftTaken && join->baseTable != nullptr) {
      if (!add(join->baseTable)) return nullptr;
      leftTaken = true;
    }
    if (!add(join->joinedTable)) return nullptr;
  }
  for (VectorNode *link = selectQuery->tables != nullptr ? selectQuery->tables->head : nullptr; link != nullptr;
       link = link->next) {
    if (!add(static_cast<const TableEntry *>(link->element)->tableName)) return nullptr;
  }
  return list;
}

Vector *GetColumnListFromSelectQuery(SelectQuery *selectQuery, const char *tableName, apr_pool_t *pool) {
  LogTrace("@@@@  Inside GetColumnListFromSelectQuery @@@@\n");
  if (selectQuery == nullptr) {
    LogError("SelectQueryPtr is NULL.\n");
    return nullptr;
  }
  if (tableName == nullptr || pool == nullptr) return nullptr;
  Vector *list = CreateColumnList(pool);
  if (list == nullptr) return nullptr;
  // With an explicit select list only this table's columns are listed, so a table with none
  // selected gets an empty list, not nullptr. Without one, every dictionary column is listed in
  // dictionary order.
  if (selectQuery->columns != nullptr && selectQuery->columns->count > 0) {
    for (VectorNode *link = selectQuery->columns->head; link != nullptr; link = link->next) {
      const auto *column = static_cast<const SelectColumn *>(link->element);
      if (column->tableName == nullptr || column->columnName == nullptr ||
          strcmp(column->tableName, tableName) != 0) {
        continue;
      }
      if (AddElementData(list, pool_text(column->columnName, pool)) != TRUE) {
        LogError("AddElement Failed.\n");
        return nullptr;
      }
    }
    return list;
  }
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) {
    LogError("No definition for table %s.\n", tableName);
    return nullptr;
  }
  for (VectorNode *link = table->columns != nullptr ? table->columns->head : nullptr; link != nullptr;
       link = link->next) {
    if (AddElementData(list, pool_text(static_cast<ColumnDefn *>(link->element)->name, pool)) != TRUE) {
      LogError("AddElement Failed.\n");
      return nullptr;
    }
  }
  return list;
}

// Names not found in the dictionary are dropped, so *count can be smaller than the list's count.
// The array has one slot more than the list, zero-filled past *count.
int32_t *GetColumnIndex(Vector *columnList, const char *tableName, int32_t *count, apr_pool_t *pool) {
  LogTrace("@@@@  Inside GetColumnIndex @@@@\n");
  TableDefn *table = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
  if (table == nullptr) {
    LogError("No Table Definition found for table %s.\n", tableName != nullptr ? tableName : "(null)");
    return nullptr;
  }
  if (columnList == nullptr || pool == nullptr) return nullptr;
  auto *positions =
      static_cast<int32_t *>(apr_pcalloc(pool, static_cast<size_t>(columnList->count + 1) * sizeof(int32_t)));
  if (positions == nullptr) return nullptr;
  int32_t found = 0;
  for (VectorNode *link = columnList->head; link != nullptr; link = link->next) {
    const int32_t position = dictionary_position(table, static_cast<const char *>(link->element));
    if (position >= 0) positions[found++] = position;
  }
  if (count != nullptr) *count = found;
  return positions;
}

ZStatus CheckSelectedColumnsForPK(const char *tableName, SelectQuery *selectQuery, Vector *columnList,
                                  apr_pool_t *pool) {
  LogTrace("@@@@  Inside CheckSelectedColumnsForPK @@@@\n");
  // The table must have at least one primary-key column, or FALSE is returned before any columns
  // are checked.
  TableDefn *table = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
  if (table == nullptr) {
    LogError("No Table Definition found for table %s.\n", tableName != nullptr ? tableName : "(null)");
    return FALSE;
  }
  const ConstraintDefn *constraints = table->constraints;
  if (constraints == nullptr || constraints->primaryKeyCount <= 0) {
    LogError("No Primary Keys mentioned for table %s. \n", tableName);
    return FALSE;
  }
  // When no list is passed the query's own selection is used. With neither a list nor a query, no
  // key matches and FALSE is returned.
  if (columnList == nullptr && selectQuery != nullptr) {
    columnList = GetColumnListFromSelectQuery(selectQuery, tableName, pool);
  }
  // Each key column counts once, however often it is selected, so a key
  // column selected twice cannot stand in for one that is missing.
  int32_t matched = 0;
  // Columns are compared by dictionary position, not by spelling. For example, key (A, B) with
  // selection A, A matches once, and 1 < 2 gives FALSE.
  for (int32_t k = 0; k < constraints->primaryKeyCount; ++k) {
    const int32_t keyPosition = dictionary_position(table, constraints->primaryKeyColumns[k]);
    for (VectorNode *link = columnList != nullptr ? columnList->head : nullptr; link != nullptr; link = link->next) {
      if (keyPosition >= 0 && dictionary_position(table, static_cast<const char *>(link->element)) == keyPosition) {
        ++matched;
        break;
      }
    }
  }
  if (matched < constraints->primaryKeyCount) {
    LogError("\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR %s\n", tableName);
    return FALSE;
  }
  return TRUE;
}

// Builds one table's collection on its own. The table's offset is recomputed from the query, so
// its result positions are the same as when the whole object is built.
RowCollection *CreateRowCollectionFromResultSet(const char *tableName, ResultSet *resultSet,
                                                SelectQuery *selectQuery, DataObject *dataObject) {
  LogTrace("@@@@  Inside CreateRowCollectionFromResultSet @@@@\n");
  if (tableName == nullptr || resultSet == nullptr || selectQuery == nullptr || dataObject == nullptr) {
    return nullptr;
  }
  try {
    int32_t offset = offset_of_table(tableName, selectQuery, dataObject->pool);
    return build_collection(tableName, resultSet, selectQuery, dataObject, &offset);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Builds one row of count values. Value i is taken from result position resultPositions[i] and
// stored with the type of dictionary column dictionaryPositions[i]. The result values form a
// linked list, so each value is found by walking from the head. Without dictionaryPositions every
// value is byte-copied as type 0.
RowUnit *CreateRowUnitFromResultSet(const char *tableName, ResultSetRow *resultRow, SelectQuery *selectQuery,
                                    int32_t *dictionaryPositions, int32_t *resultPositions, int32_t count,
                                    apr_pool_t *pool) {
  LogTrace("@@@@  Inside CreateRowUnitFromResultSet @@@@\n");
  (void)selectQuery;
  TableDefn *table = tableName != nullptr ? GetTableDefn(tableName) : nullptr;
  if (table == nullptr) {
    LogError("No Table Definition found for table %s.\n", tableName != nullptr ? tableName : "(null)");
    return nullptr;
  }
  if (resultRow == nullptr || resultPositions == nullptr || count < 0 || pool == nullptr) return nullptr;
  auto *row = static_cast<RowUnit *>(apr_pcalloc(pool, sizeof(RowUnit)));
  if (row == nullptr) return nullptr;
  const size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
  row->tableName = pool_text(tableName, pool);
  row->values = static_cast<void **>(apr_pcalloc(pool, slots * sizeof(void *)));
  row->lengths = static_cast<int32_t *>(apr_pcalloc(pool, slots * sizeof(int32_t)));
  if (row->tableName == nullptr || row->values == nullptr || row->lengths == nullptr) return nullptr;
  row->valueCount = count;
  // A row built from a result is marked as stored.
  row->state = ROW_STATE_STORED;
  for (int32_t i = 0; i < count; ++i) {
    const ResultSetValue *value = resultRow->values;
    for (int32_t p = 0; value != nullptr && p < resultPositions[i]; ++p) value = value->next;
    // A SQL NULL or a short result row leaves the slot null with length 0 and is not an error.
    if (value == nullptr || value->data == nullptr) continue;  // NULL: empty value of length 0
    const ColumnDefn *column = dictionaryPositions != nullptr ? column_at(table, dictionaryPositions[i]) : nullptr;
    row->values[i] = pool_typed_value(value->data, value->size, column != nullptr ? column->dataType : 0, pool);
    if (row->values[i] == nullptr) return nullptr;
    row->lengths[i] = value->size;
  }
  return row;
}

// The name is copied into the object's pool and appended to tableList. The collection is appended
// at the end of the collection chain, and its own next is cut, so anything chained after it is
// detached from this object.
ZStatus AddRowCollectionToDO(DataObject *dataObject, RowCollection *rowCollection) {
  LogTrace("@@@@  Inside AddRowCollectionToDO @@@@\n");
  if (rowCollection == nullptr) {
    LogError("Cannot add Row Collection to DO.  Row Collection is NULL.\n");
    return FALSE;
  }
  if (dataObject == nullptr) return FALSE;
  char *name = pool_text(rowCollection->tableName, dataObject->pool);
  if (name == nullptr || AddElementData(dataObject->tableList, name) != TRUE) return FALSE;
  RowCollection **end = &dataObject->firstCollection;
  while (*end != nullptr) end = &(*end)->next;
  *end = rowCollection;
  rowCollection->next = nullptr;
  ++dataObject->tableCount;
  return TRUE;
}

// rowUnit->next is cleared, so a row taken from another chain carries none of its followers along.
// When lastRow is unset the walk starts from firstRow; an empty collection takes the row as its
// first.
ZStatus AddRowUnitToRowCollection(RowUnit *rowUnit, RowCollection *rowCollection) {
  LogTrace("@@@@ AddRowUnitToRowCollection @@@@\n");
  if (rowUnit == nullptr || rowCollection == nullptr) return FALSE;
  // Appends at the remembered end; a chain extended by other code is
  // followed from there to its end.
  RowUnit *last = rowCollection->lastRow != nullptr ? rowCollection->lastRow : rowCollection->firstRow;
  while (last != nullptr && last->next != nullptr) last = last->next;
  if (last == nullptr) {
    rowCollection->firstRow = rowUnit;
  } else {
    last->next = rowUnit;
  }
  rowUnit->next = nullptr;
  rowCollection->lastRow = rowUnit;
  return TRUE;
}

// Each listed name becomes an unaliased table of a new query, with the criteria set as given. The
// query is built only for this object, and object_from_own_query frees it after the object is
// built.
DataObject *GetDataObjectByCriteria(Vector *tableList, ConditionNode *criteria) {
  LogTrace("@@@@ Inside GetDataObjectByCriteria @@@@\n");
  SelectQuery *query = CreateSelectQuery();
  // A null tableList still needs the created query freed; FreeSelectQuery is also called on a null
  // query here.
  if (query == nullptr || tableList == nullptr) {
    FreeSelectQuery(query);
    LogError("Cannot create DataObject.\n");
    return nullptr;
  }
  for (VectorNode *link = tableList->head; link != nullptr; link = link->next) {
    if (AddTable(query, CreateTableEntry(static_cast<const char *>(link->element), nullptr, query->pool)) != TRUE) {
      FreeSelectQuery(query);
      LogError("Cannot create DataObject.\n");
      return nullptr;
    }
  }
  SetCriteria(query, criteria);
  DataObject *object = object_from_own_query(query);
  if (object == nullptr) LogError("Cannot create DataObject.\n");
  return object;
}

// Builds a query for the row's table where each primary-key column equals the row's value. For
// every other listed table whose foreign key refers to one of those key columns, that table is
// added with a condition on its local column. All conditions are joined with AND. For example,
// Order key ID = 7 and Item.ORDER_ID referring to Order.ID give ID = 7 AND ORDER_ID = 7.
DataObject *GetDataObjectByRowUnit(Vector *tableList, RowUnit *rowUnit) {
  LogTrace("@@@@ Inside GetDataObjectByRowUnit @@@@\n");
  if (tableList == nullptr || rowUnit == nullptr || rowUnit->tableName == nullptr) return nullptr;
  const char *rootName = rowUnit->tableName;
  bool listed = false;
  for (VectorNode *link = tableList->head; link != nullptr; link = link->next) {
    if (strcmp(static_cast<const char *>(link->element), rootName) == 0) listed = true;
  }
  if (!listed) {
    LogError("RowUnit belongs to table %s, which is not present in the tableList.\n", rootName);
    return nullptr;
  }
  TableDefn *root = GetTableDefn(rootName);
  if (root == nullptr || root->constraints == nullptr || root->constraints->primaryKeyCount <= 0) {
    LogError("No Primary Keys mentioned for table %s. \n", rootName);
    return nullptr;
  }
  // Every entry, column and condition of the query goes into the query's pool, so FreeSelectQuery
  // releases all of them on failure.
  SelectQuery *query = CreateSelectQuery();
  if (query == nullptr) return nullptr;
  apr_pool_t *pool = query->pool;
  std::vector<ConditionNode *> conditions;
  bool ok = AddTable(query, CreateTableEntry(rootName, nullptr, pool)) == TRUE;
  // The row's value of a key column, by the column's dictionary position.
  auto key_value = [&](const char *keyColumn, const void **value, int32_t *length) {
    // Values are read by dictionary position, so the row must hold its values in dictionary order,
    // as a row of every column does. A key beyond valueCount gives a null value of length 0.
    const int32_t position = dictionary_position(root, keyColumn);
    *value = nullptr;
    *length = 0;
    if (position < 0 || position >= rowUnit->valueCount || rowUnit->values == nullptr) return;
    *value = rowUnit->values[position];
    *length = rowUnit->lengths != nullptr ? rowUnit->lengths[position] : 0;
  };
  const ConstraintDefn *keys = root->constraints;
  for (int32_t k = 0; ok && k < keys->primaryKeyCount; ++k) {
    const char *keyColumn = keys->primaryKeyColumns[k];
    const void *value = nullptr;
    int32_t length = 0;
    key_value(keyColumn, &value, &length);
    SelectColumn *column = CreateSelectColumn(rootName, nullptr, keyColumn, nullptr, 0,
                                              GetColumnDataType(rootName, keyColumn), QUERY_AGGREGATE_NONE, pool);
    ConditionNode *node = column != nullptr ? CreateCondition(column, value, length, QUERY_OPERATOR_EQUAL, pool)
                                            : nullptr;
    ok = node != nullptr;
    if (ok) conditions.push_back(node);
  }
  for (VectorNode *link = tableList->head; ok && link != nullptr; link = link->next) {
    const char *other = static_cast<const char *>(link->element);
    // The row's own table is already covered by the key conditions above; tables without
    // constraints are logged and passed over.
    if (strcmp(other, rootName) == 0) continue;
    TableDefn *table = GetTableDefn(other);
    if (table == nullptr || table->constraints == nullptr || table->constraints->foreignKeys == nullptr) {
      LogError("No constraints for table %s.\n", other);
      continue;
    }
    for (VectorNode *fk = table->constraints->foreignKeys->head; ok && fk != nullptr; fk = fk->next) {
      const auto *foreignKey = static_cast<const ForeignKeyDefn *>(fk->element);
      for (int32_t k = 0; ok && k < keys->primaryKeyCount; ++k) {
        unsigned char found = 0;
        // CompareRootRefTable sets found when this foreign key refers to the root's key column k.
        // Only then is the table added and a condition built.
        CompareRootRefTable(foreignKey->refTable, foreignKey->refColumn, rootName, keys->primaryKeyColumns[k],
                            &found);
        if (found == 0) continue;
        const void *value = nullptr;
        int32_t length = 0;
        key_value(keys->primaryKeyColumns[k], &value, &length);
        ok = AddTable(query, CreateTableEntry(other, nullptr, pool)) == TRUE;
        SelectColumn *column = ok ? CreateSelectColumn(other, nullptr, foreignKey->localColumn, nullptr, 0,
                                                       GetColumnDataType(other, foreignKey->localColumn),
                                                       QUERY_AGGREGATE_NONE, pool)
                                  : nullptr;
        ConditionNode *node =
            column != nullptr ? CreateCondition(column, value, length, QUERY_OPERATOR_EQUAL, pool) : nullptr;
        ok = node != nullptr;
        if (ok) conditions.push_back(node);
      }
    }
  }
  // The conditions are folded left in the order they were added. For three conditions c1, c2, c3
  // this gives (c1 AND c2) AND c3.
  ConditionNode *criteria = nullptr;
  for (ConditionNode *node : conditions) {
    if (!ok) break;
    criteria = criteria == nullptr ? node : CreateAndCondition(criteria, node, pool);
    ok = criteria != nullptr;
  }
  if (!ok) {
    FreeSelectQuery(query);
    return nullptr;
  }
  SetCriteria(query, criteria);
  // As in GetDataObjectByCriteria, the query is freed once the object is built.
  return object_from_own_query(query);
}

}  // extern "C"
