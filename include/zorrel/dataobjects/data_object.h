/* Data objects: the rows of several related database tables held together,
 * one RowCollection per table and one RowUnit per row, every row identified
 * by the key string of its primary key. An object is built from a select
 * query and its result, navigated, changed in memory and saved back in
 * foreign-key order. Every part of an object (collections, rows, value
 * copies, lists, key strings) comes from the object's own APR pool and goes
 * with FreeDataObject; nothing inside is freed one by one. The pool facility
 * (InitializeMemPool) must be running while objects exist. One thread uses an
 * object at a time. */
#ifndef ZORREL_DATAOBJECTS_DATA_OBJECT_H
#define ZORREL_DATAOBJECTS_DATA_OBJECT_H

#include <apr_pools.h>

#include "zorrel/db/result_set.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/hash_table.h"
#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/row_object.h"

ZORREL_BEGIN_DECLS

/* Buckets of an object's key hash. */
#define DATA_OBJECT_HASH_BUCKETS 100

/* One row: a value per column of its collection, in the collection's order.
 * A value is its bytes and a zero byte; a NULL is a null value of length 0. */
typedef struct RowUnit {
  char *tableName;
  int32_t valueCount;
  void **values;
  int32_t *lengths;    /* byte length of each value */
  unsigned char state; /* ROW_STATE_* bits: 1 stored, 2 new, 4 updated, 8 deleted */
  struct RowUnit *next;
} RowUnit;

/* The rows of one table. */
typedef struct RowCollection {
  char *tableName;
  TableDefn *tableDefn;        /* null for a collection left empty */
  char **columnNames;          /* null-terminated, in select order */
  unsigned char *columnTypes;  /* one type code per column */
  RowUnit *firstRow;
  RowUnit *lastRow;            /* the end of the chain, kept by the appends;
                                  code that links rows itself may leave it
                                  null (null is always safe) */
  RowUnit *rowCursor;          /* position of GotoNextRowUnit; null before the first row */
  struct RowCollection *next;
} RowCollection;

typedef struct DataObject {
  apr_pool_t *pool;            /* owns everything below */
  HashTable *keyHash;          /* key string -> RowUnit, over all tables */
  int32_t tableCount;
  Vector *tableList;           /* of table names; in foreign-key order once built */
  SelectQuery *selectQuery;    /* the query the object was built from, or null */
  RowCollection *firstCollection;
  RowCollection *collectionCursor; /* the collection the last lookup found */
} DataObject;

/* ---- Building and retrieval ---- */

/* New empty object with its own pool, an empty key hash and table list and
 * no query; null after "\nMEMORY ALLOCATION FOR DATAOBJECT FAILED\n". Free
 * it with FreeDataObject. */
DataObject *CreateDataObject(void);

/* Runs the query on the connection of its first table and builds an object
 * from the result; null when there is no query or no result. The query
 * belongs to the caller and must outlive the object. */
DataObject *GetDataObject(SelectQuery *selectQuery);

/* New object built from the result of the query; frees the result set in
 * every case. Null when the object cannot be made. */
DataObject *CreateDataObjectFromResultSet(ResultSet *resultSet, SelectQuery *selectQuery);

/* The row's own record and the rows of the listed tables that refer to it,
 * read from the database. The row must carry every column of its table in
 * dictionary order. Null when the row's table is not listed or the query
 * gives no result. The query it ran is freed once the object is built. */
DataObject *GetDataObjectByRowUnit(Vector *tableList, RowUnit *rowUnit);

/* The rows of the listed tables (selected together) that satisfy the
 * criteria (a condition tree that must outlive the object); null with
 * "Cannot create DataObject.\n". The query it ran is freed once the object
 * is built. */
DataObject *GetDataObjectByCriteria(Vector *tableList, ConditionNode *criteria);

/* Releases the object with its pool and everything in it. Null is allowed. */
void FreeDataObject(DataObject *dataObject);

/* ---- Lookups and navigation ---- */

/* The object's table list (not a copy); null with "DataObjectPtr is NULL.\n". */
Vector *GetTableList(DataObject *dataObject);

/* TRUE when the table list names the table (exact comparison). */
ZStatus ContainsTableInDO(const char *tableName, DataObject *dataObject);

/* TRUE when the object has no collection (also for null). */
ZStatus IsDOEmpty(DataObject *dataObject);

/* The table's collection (the collection cursor is left on it); null with
 * "Table %s is not present in DO.\n". */
RowCollection *GetRowCollection(const char *tableName, DataObject *dataObject);

/* New Vector (living as long as the object) of the collection's column
 * names; null with "rowCollectionPtr is NULL.\n". */
Vector *GetColumnListFromDO(const char *tableName, DataObject *dataObject);

/* The table's first row; null when the table is absent or has no rows. */
RowUnit *GetFirstRowUnit(const char *tableName, DataObject *dataObject);

/* The table's last row, leaving the row cursor on it; null with "Table %s
 * not present in DO\n" or when the table has no rows. */
RowUnit *GetLastRowUnit(const char *tableName, DataObject *dataObject);

/* The n-th row (from 1); null with "Cannot get %d row. \n" when there are
 * fewer rows, null for a table the object does not hold. */
RowUnit *GetNthRowUnit(int32_t n, const char *tableName, DataObject *dataObject);

/* Advances the row cursor and returns the row it reaches: the first row from
 * before the first, null (cursor reset) after the last; null for an empty or
 * null collection. */
RowUnit *GotoNextRowUnit(RowCollection *rowCollection);

/* The stored value (not a copy) of the column, found by its position among
 * the table's dictionary columns, in the table's first row; null with
 * "Invalid Column Entered.\n" for a column not in the definition, null for
 * a table the object does not hold or without rows. */
void *GetFirstValue(const char *columnName, const char *tableName, DataObject *dataObject);

/* Pool copies of the column's value in every row of the table, in row order,
 * in an array closed by a null entry (a NULL value is given as an empty
 * text). Null with "Invalid Column Entered.\n" for a column the collection
 * does not carry, null for a table the object does not hold. */
void **GetColumnValuesFromDO(const char *columnName, const char *tableName, DataObject *dataObject);

/* Pool copy of the column's value in the n-th row (from 1); null with
 * "Invalid Column Entered.\n" for a column the collection does not carry,
 * null when there are fewer rows, the value is NULL or the table is absent. */
void *GetColumnValueFromDO(DataObject *dataObject, const char *tableName, const char *columnName, int32_t n);

/* Writes the tables, columns, rows and row states to the log at debug level;
 * FALSE with "Cannot print DataObject.  dataObjectPtr is NULL\n". */
ZStatus PrintDataObject(DataObject *dataObject);

/* ---- Building blocks ---- */

/* New Vector (living as long as the pool) of the query's table names: the
 * left table of the first join that has one, the right table of every join,
 * then the query's table list; names may repeat. Null for a null query. */
Vector *CreateTableListForDO(SelectQuery *selectQuery, apr_pool_t *pool);

/* New Vector (living as long as the pool) of the column names the query
 * selects from the table, in select order; every column of the table in
 * dictionary order when the query selects no explicit columns. Null with
 * "SelectQueryPtr is NULL.\n", "No definition for table %s.\n" or
 * "AddElement Failed.\n". */
Vector *GetColumnListFromSelectQuery(SelectQuery *selectQuery, const char *tableName, apr_pool_t *pool);

/* Pool array of the 0-based positions of the names among the table's
 * dictionary columns, in list order, names not found skipped; *count gets
 * their number. Null with "No Table Definition found for table %s.\n". */
int32_t *GetColumnIndex(Vector *columnList, const char *tableName, int32_t *count, apr_pool_t *pool);

/* TRUE when every primary-key column of the table is among the columns (the
 * list, or else the query's columns for the table). FALSE with
 * "\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR %s\n", "No Table
 * Definition found for table %s.\n" or "No Primary Keys mentioned for table
 * %s. \n". */
ZStatus CheckSelectedColumnsForPK(const char *tableName, SelectQuery *selectQuery, Vector *columnList,
                                  apr_pool_t *pool);

/* The row's key string in the pool: the table name and the text of each
 * primary-key value in key order, each preceded by the separator byte 0x1F
 * (the bytes 0x1E and 0x1F inside a text are escaped with 0x1E, a NULL value
 * is 0x1E 0x1C), so that different keys never give the same string. The
 * row's columns are the list or, when null, the query's columns for the
 * table. Null when both are null, or for a table without definition or
 * primary key. */
char *GenerateKeyString(RowUnit *rowUnit, SelectQuery *selectQuery, Vector *columnList, apr_pool_t *pool);

/* TRUE after entering key -> row in the object's key hash; FALSE when the
 * key is already there or cannot be entered. */
ZStatus CheckForPKEntry(const char *keyString, RowUnit *rowUnit, DataObject *dataObject);

/* The table's collection with one row per distinct key of the result, in
 * result order (rows repeated by joins are dropped). A collection without
 * columns, rows or definition when the query does not select every key
 * column; null when the first row's key cannot be entered. */
RowCollection *CreateRowCollectionFromResultSet(const char *tableName, ResultSet *resultSet,
                                                SelectQuery *selectQuery, DataObject *dataObject);

/* One row (state 1) of count values: the value at resultPositions[i] of the
 * result row, copied with its length, for each i. dictionaryPositions are
 * the matching dictionary columns. Null with "No Table Definition found for
 * table %s.\n". */
RowUnit *CreateRowUnitFromResultSet(const char *tableName, ResultSetRow *resultRow, SelectQuery *selectQuery,
                                    int32_t *dictionaryPositions, int32_t *resultPositions, int32_t count,
                                    apr_pool_t *pool);

/* Appends the collection and its table (to the table list and count); FALSE
 * with "Cannot add Row Collection to DO.  Row Collection is NULL.\n". */
ZStatus AddRowCollectionToDO(DataObject *dataObject, RowCollection *rowCollection);

/* Appends the row at the end of the collection; TRUE (FALSE for null). */
ZStatus AddRowUnitToRowCollection(RowUnit *rowUnit, RowCollection *rowCollection);

/* New Vector (living as long as the pool) of copies of the names, each table
 * after the tables it refers to; tables without definition come last. Null
 * with "CloneVector Failed.\n". */
Vector *SortTableByFK(Vector *tableList, apr_pool_t *pool);

/* One step of SortTableByFK: appends to result the first table that the
 * named one (an entry of remaining) leads to without further references in
 * remaining, and removes that entry from remaining (freeing its text). */
void SortTablesForDO(const char *tableName, Vector *remaining, Vector *result, apr_pool_t *pool);

/* Sets *found when the chain of foreign keys from (table, column) reaches
 * (rootTable, rootColumn). Cycles of foreign keys end the search. */
void CompareRootRefTable(const char *tableName, const char *columnName, const char *rootTable,
                         const char *rootColumn, unsigned char *found);

/* ---- Editing ---- */

/* A row in the pool over the given arrays (not copied), state 0, count 0. */
RowUnit *CreateRowUnit(const char *tableName, void **values, int32_t *lengths, apr_pool_t *pool);

/* An empty collection in the pool over the given arrays (not copied); null
 * with "All Primary key columns were not selected.\n" or for a table
 * without definition. */
RowCollection *CreateRowCollection(const char *tableName, char **columnNames, unsigned char *columnTypes,
                                   apr_pool_t *pool);

/* Adds an empty collection of the named columns (null: every column of the
 * table, in dictionary order). FALSE with "DO is NULL.\n", "Table Definition
 * not found for %s.\n" or "ADD ROW COLLECTION FAILED\n". */
ZStatus AddEmptyRowCollection(DataObject *dataObject, const char *tableName, char **columnNames);

/* Adds the row as new (state 2) at the end of its table's collection, filling
 * null values from sequences and defaults. FALSE with "The RowUnit belongs to
 * Table %s, which is not in DO\n" or when a row of the same key is present. */
ZStatus InsertRowUnit(RowUnit *rowUnit, DataObject *dataObject);

/* CreateRowUnit over the arrays, then InsertRowUnit; FALSE with "Cannot
 * create rowUnit.\n" or "Cannot Insert RowUnit.\n". */
ZStatus InsertRowIntoDO(DataObject *dataObject, const char *tableName, void **values, int32_t *lengths);

/* Converts one text per collection column (null for NULL) to values of the
 * column types, then as InsertRowIntoDO. FALSE with "Cannot create
 * RowUnit.\n" or "Cannot insert RowUnit.\n". */
ZStatus InsertStringRowIntoDO(DataObject *dataObject, const char *tableName, const char *const *texts);

/* The stored row with the key of the given one adopts its value and length
 * arrays and is marked updated; FALSE with "Row to be updated is not present
 * in DO. \n". */
ZStatus UpdateRowUnit(RowUnit *rowUnit, DataObject *dataObject);

/* Marks the row deleted; TRUE (FALSE for null). */
ZStatus DeleteRowUnit(RowUnit *rowUnit, DataObject *dataObject);

/* Marks deleted every row of the table that satisfies the criteria text.
 * FALSE for a text that does not parse, a table the object does not hold,
 * or a row that cannot be converted ("RowObject is NULL.\n"). */
ZStatus DeleteRowUnitOnCriteria(const char *tableName, DataObject *dataObject, const char *criteria);

/* The first row of the table that satisfies the criteria text, or null. */
RowUnit *FindRowUnitOnCriteria(const char *tableName, DataObject *dataObject, const char *criteria);

/* The stored row with the key of the given one; null with "Row to be found
 * is not present in DO. \n". */
RowUnit *FindRowUnit(RowUnit *rowUnit, DataObject *dataObject);

/* Copies the value into the column of the table's last row and marks it
 * updated. FALSE with " Table %s is not present in DO\n", "Passed column %s
 * is not present in DO.\n" or "Memcpy Failed.\n". */
ZStatus SetValueForRowUnit(const char *columnName, const char *tableName, const void *value, int32_t length,
                           DataObject *dataObject);

/* Copies the value into the column of every row of the table and marks each
 * updated. FALSE with " Table %s is not present in DO\n", "Passed column is
 * not present in DO.\n" or "Memcpy Failed.\n". */
ZStatus SetValueForAllRowUnits(const char *columnName, const char *tableName, const void *value,
                               int32_t length, DataObject *dataObject);

/* Merges the source's changed rows into the target (copies in the target's
 * pool); a table the target lacks is added with all its rows (but new rows
 * deleted again), each keeping its state. The source is unchanged. The
 * target, or null with "tempRowCollection is NULL\n". */
DataObject *MergeDataObject(DataObject *target, DataObject *source);

/* A deep copy in a new object with its own pool (the query is shared, not
 * copied); null when it cannot be made. */
DataObject *CloneDataObject(DataObject *source);

/* A copy of the collection and its rows in the new object; null with
 * "MEMEORY_ALLOCATION_FAILURE.\n" or "No Table Definition found for table
 * %s.\n". */
RowCollection *CloneRowCollection(RowCollection *rowCollection, DataObject *newObject, DataObject *source);

/* A copy of the row in the new object, entered in its key hash; null with
 * "Cannot add the newRowUnit into hash table.\n". */
RowUnit *CloneRowUnit(RowUnit *rowUnit, DataObject *newObject, DataObject *source);

/* Saves every collection, referenced tables first; TRUE. Rows that fail keep
 * their state for a later save. */
ZStatus SaveDataObject(DataObject *dataObject);

/* SaveRowUnit for every row of the collection in order; TRUE. */
ZStatus SaveRowCollection(RowCollection *rowCollection, DataObject *dataObject);

/* Runs the statement the row's state calls for (5 update, 9/11/13/15 delete,
 * 2/6 insert) and sets state 1; FALSE when there is none or it fails. After a
 * failure with the connection lost, the row is looked up by its key before
 * it is sent again, as SaveTable does. */
ZStatus SaveRowUnit(RowUnit *rowUnit, DataObject *dataObject);

/* A RowObject in the object's pool over every dictionary column of the row's
 * table: the row's value, else the default, else NULL for a nullable column;
 * null after "Cannot save RowUnit. Column %s is not not nullable and does not
 * have a default value\n". */
RowObject *GetRowObjectFromRowUnit(RowUnit *rowUnit, DataObject *dataObject);

/* Frees a row built on the heap by its caller: its valueCount values, both
 * arrays, the table name and the row. Null is allowed. */
void FreeRowUnit(RowUnit *rowUnit);

/* Pool copies of the n texts in a null-terminated array of n + 1 entries. */
char **MakeColumnList(DataObject *dataObject, int32_t n, ...);

/* Pool copies of the n texts (each may be null) in an array of n entries. */
char **MakeStringColumnValuesList(DataObject *dataObject, int32_t n, ...);

/* The n integers (int32_t arguments) in a pool array. */
int32_t *MakeLengthList(DataObject *dataObject, int32_t n, ...);

ZORREL_END_DECLS

#endif
