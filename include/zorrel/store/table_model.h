/* In-memory tables and views. Every loaded table (rows laid out by a data
 * dictionary definition) and view (rows laid out by a CustomViewDefn) lives
 * in one process-wide registry and is found by name, ignoring letter case.
 * Rows are chained in insertion order and owned by their table; a selection
 * yields a ResultData of references to the table's own rows with a cursor.
 * Every change of a row is announced to the notification listeners
 * (store/notification.h). */
#ifndef ZORREL_STORE_TABLE_MODEL_H
#define ZORREL_STORE_TABLE_MODEL_H

#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/row_object.h"

ZORREL_BEGIN_DECLS

/* Kinds of TableData and ResultData. */
#define TABLE_KIND_TABLE 1
#define TABLE_KIND_VIEW 2

/* One column of a view. */
typedef struct ViewColumnDefn {
  char *name;             /* the underlying column's own name; not owned */
  int32_t extraValue;     /* kept as given; nothing reads it */
  unsigned char extraFlag; /* kept as given; nothing reads it */
  ColumnDefn *columnDefn; /* the dictionary's column; not owned */
} ViewColumnDefn;

/* The layout of a view. Owns the names, their array, the Vector and its
 * ViewColumnDefn records. */
typedef struct CustomViewDefn {
  unsigned char tableCount;
  char **tableNames; /* tableCount texts; the first is the view's base table */
  Vector *columns;   /* of ViewColumnDefn */
} CustomViewDefn;

/* The arena and indexes of a table's rows (internal to the table model). */
struct TableRowStore;

/* A registered table or view; owned by the registry. */
typedef struct TableData {
  char *name;
  unsigned char kind;         /* TABLE_KIND_TABLE or TABLE_KIND_VIEW */
  TableDefn *tableDefn;       /* tables: the dictionary definition (not owned) */
  CustomViewDefn *viewDefn;   /* views: the view definition (owned) */
  int32_t columnCount;
  int32_t rowCount;
  RowObject *firstRow;        /* null when empty */
  RowObject *lastRow;         /* the end of the chain, kept by the row
                                 operations for appending; code that relinks
                                 rows itself sets it (null is always safe) */
  struct TableRowStore *rowStore; /* the rows' arena and indexes, kept by the
                                     table model; null until needed */
} TableData;

/* One row reference of a result. */
typedef struct ResultLink {
  RowObject *row;
  struct ResultLink *next;
} ResultLink;

/* Rows selected from one table or view; references the rows, owns only its
 * links. Must not outlive the rows it refers to. */
typedef struct ResultData {
  ResultLink *firstLink;
  unsigned char kind;         /* copied from the TableData */
  TableDefn *tableDefn;       /* kind 1 */
  CustomViewDefn *viewDefn;   /* kind 2 */
  int32_t rowCount;           /* number of links */
  int32_t columnCount;
  ResultLink *cursor;         /* current link; null: before the first row */
} ResultData;

/* The registry: a Vector of TableData in registration order. */
Vector *GetTableDataList(void);

/* Vector comparator ordering two TableData links by name (case-sensitive). */
signed char SortTableByName(VectorNode *newLink, VectorNode *existing);

/* Registers an empty table laid out by the dictionary definition of that
 * name. FALSE when the dictionary has no such table, the name is already
 * registered (ignoring case), or memory runs out. */
ZStatus CreateTable(const char *tableName);

/* Registers an empty view that takes ownership of viewDefn on success.
 * FALSE for a null argument, a name already registered, or memory running
 * out (the caller then still owns viewDefn). */
ZStatus CreateCustomViewData(const char *viewName, CustomViewDefn *viewDefn);

/* The first registered table or view whose name equals tableName ignoring
 * case, or null (also for a null name or an empty registry). */
TableData *GetTableDataByName(const char *tableName);

/* A new row in state ROW_STATE_NEW taking the two arrays (one entry per
 * column of the table it will join). Null when memory runs out. */
RowObject *CreateNewRowObject(void **values, int32_t *sizes);

/* Appends the row to the table, which then owns it: its arrays and values
 * are the table's (change a value with UpdateRowObject, never free one;
 * larger tables move them into storage of their own). A table's NULL values
 * of columns with a default receive a copy of the default. Listeners are
 * notified. FALSE for a null row, a table not registered or an empty layout
 * (the caller then still owns the row). */
ZStatus AddNewRow(const char *tableName, RowObject *row);

/* Keeps an equality index on the column (an integer or text column of a
 * table), so that criteria comparing it with "=" read only the matching rows;
 * primary-key columns have one from the start. FALSE for a table not
 * registered, a view, a column not in the layout or of another type, or
 * exhausted memory. */
ZStatus IndexTableColumn(const char *tableName, const char *columnName);

/* New result of the rows satisfying the criteria, in table order, cursor
 * before the first; a null criteria selects every row (tables and views).
 * Null when the table is not registered, the criteria does not parse, a
 * criteria is given for a view or a table without columns, or memory runs
 * out. Free with FreeResultData. */
ResultData *SelectRows(const char *tableName, const char *criteria);

/* New result holding the n-th row counted from 1 (n of 1 or less: the first
 * row); an empty result for an empty table. Null when the table is not
 * registered, has fewer than n rows, or memory runs out. */
ResultData *SelectRowByRowIdx(const char *tableName, int32_t n);

/* Replaces the row's value of the column with a copy of size bytes of value
 * (a date-time record of a date or time column is copied with its parts; a
 * null value makes it NULL) and marks the row updated. FALSE when the table
 * is not registered, the row is null, the column is a primary-key column
 * (any letter case) or not in the layout, the size is negative, or memory
 * runs out; the old value then stays. */
ZStatus UpdateRowObject(const char *tableName, RowObject *row, const char *columnName,
                        const void *value, int32_t size);

/* A stored row (state bit 1) is only marked deleted (bit 8): TRUE. Any
 * other row is unlinked from the table, announced to the listeners and
 * freed: TRUE; FALSE when the table is not registered or the row is not in
 * it. */
ZStatus DeleteRowObject(const char *tableName, RowObject *row);

/* DeleteRowObject on every row satisfying the criteria. FALSE for a null
 * criteria, a table not registered, a view, a table without columns or a
 * criteria that does not parse. */
ZStatus DeleteRowObjectByCriteria(const char *tableName, const char *criteria);

/* DeleteRowObject on every row. FALSE for a null name, a table not
 * registered, a view or an empty layout. */
ZStatus DeleteAllTableRowObjects(const char *tableName);

/* Frees the first columnCount value buffers (each as one block), both
 * arrays and the row. No effect for null. */
void FreeRowObject(RowObject *row, int32_t columnCount);

/* A new empty result with the kind and definition of the table (the
 * initial row count is a hint only). Null for a null table or when memory
 * runs out. */
ResultData *CreateResultData(int32_t initialRowCount, int32_t columnCount, TableData *tableData);

/* Appends a link to the row. FALSE for a null result or when memory runs
 * out. */
ZStatus AddRowToResultData(RowObject *row, ResultData *result);

/* Frees the links and the record; the rows are untouched. No effect for
 * null. */
void FreeResultData(ResultData *result);

/* Moves the cursor to the next row and returns it; null at the end (the
 * cursor then stays on the last row) or for a null result. */
RowObject *GotoNextRowObject(ResultData *result);

/* Puts the cursor back before the first row. */
void ResetResultDataCursor(ResultData *result);

/* The value of the column (ignoring case) in the row under the cursor, a
 * pointer into the row, with its size in *size. Null (and *size 0) before
 * the first row, for a column not in the layout or a NULL value. */
void *GetColumnValueByName(const char *columnName, int32_t *size, ResultData *result);

/* The value of the column in the first row selected by the criteria, a
 * pointer into the row, with its size in *size; null when there is none. */
void *GetColumnValue(const char *tableName, const char *columnName, const char *criteria,
                     int32_t *size);

/* The data type code of the column (for a view, matched by the name of the
 * underlying dictionary column); 0 when not found. */
unsigned char GetColumnTypeByName(const char *columnName, ResultData *result);

/* The name of the index-th column (from 0) of the result's layout, or null.
 * Not a copy. */
const char *GetColumnNameByIndex(int32_t index, ResultData *result);

/* The table name of a table's result, the base table of a view's; null when
 * there is none. Not a copy. */
const char *GetTableNameFromResultData(ResultData *result);

/* For a registered view, its base table name; otherwise tableName itself. */
const char *GetTableNameOfView(const char *tableName);

/* Orders the result's links (rows are not copied) by the column's value
 * read as a signed integer of up to 32 bits (widened from a shorter stored
 * size); ascending when ascending is 1. NULL values come first in either
 * order. TRUE; FALSE for a null argument, an empty layout, a column not in
 * the layout, or an empty result. */
ZStatus SortResultSet(ResultData *result, const char *columnName, unsigned char ascending);

/* A new view definition taking ownership of tableNames and columns. Null
 * when memory runs out (the caller then still owns both). */
CustomViewDefn *CreateCustomViewDefn(unsigned char tableCount, char **tableNames, Vector *columns);

/* A new view column; the name is kept, not copied. Null when memory runs
 * out. */
ViewColumnDefn *CreateViewColumnDefn(char *name, int32_t extraValue, unsigned char extraFlag,
                                     ColumnDefn *columnDefn);

/* Frees the name, every row and a view's definition, leaving the record
 * empty; the record and its registration stay the caller's. No effect for
 * null. */
void FreeTableData(TableData *tableData);

/* Frees the ViewColumnDefn records (not their names), the column Vector and
 * the table names. No effect for null. */
void FreeCustomViewDefn(CustomViewDefn *viewDefn);

/* Write a table (or view), a view, or a result's rows not marked deleted as
 * debug-level log records: column names, then one value per column of each
 * row, each followed by a tab, a line feed after each line. */
void PrintTableData(const char *tableName);
void PrintCustomViewData(const char *viewName);
void PrintResultData(ResultData *result);

/* A new text of the table (or view) as PrintTableData writes it; null for a
 * table not registered, an empty layout or exhausted memory. */
char *ToStringTableData(const char *tableName);
char *ToStringCustomViewData(const char *viewName);

ZORREL_END_DECLS

#endif
