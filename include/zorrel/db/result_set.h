/* Query result sets: the rows a database query returned, every value already
 * converted to the library's column-value form (store/column_value.h), with a
 * cursor over the rows. Whoever receives a set owns it and frees it with
 * FreeResultSet. */
#ifndef ZORREL_DB_RESULT_SET_H
#define ZORREL_DB_RESULT_SET_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* One value of a row: `size` bytes of data followed by a zero byte, or size 0
 * and no data for an SQL NULL. Values of date, time and date-time columns are
 * the records of runtime/date_time.h told apart by their size. */
typedef struct ResultSetValue {
  int32_t size;
  void *data;
  struct ResultSetValue *next;
} ResultSetValue;

/* One row: its values in column order. A packed row (made by the database
 * provider) lies with its values and their bytes in the storage of its set;
 * only the records of date/time values are blocks of their own. */
typedef struct ResultSetRow {
  ResultSetValue *values;
  struct ResultSetRow *next;
  struct ResultSetRow *last; /* kept on the first row of a list only */
  unsigned char packed;      /* 1 for a packed row */
} ResultSetRow;

typedef struct ResultSetColumn {
  char *name;              /* owned */
  unsigned char dataType;  /* a NorSqlType code */
} ResultSetColumn;

typedef struct ResultSet {
  int32_t columnCount;
  int32_t rowCount;
  ResultSetColumn *columns; /* owned array of columnCount columns */
  ResultSetRow *rows;       /* owned, in fetch order */
  ResultSetRow *cursor;     /* the current row; null before the first step */
  void *storage;            /* the blocks holding packed rows, or null */
} ResultSet;

/* New set over the rows and the columns (a malloc'd array of columnCount
 * columns with malloc'd names), taking both over; the row count is counted
 * from the list and the cursor stands before the first row. Null when memory
 * runs out (the caller then still owns rows and columns). */
ResultSet *CreateResultSet(ResultSetRow *rows, ResultSetColumn *columns, int32_t columnCount);

/* Appends a value holding a copy of `size` bytes of data (and a zero byte);
 * with no data the value has size 0 and no data whatever the size. Returns
 * the list (a new one when `values` is null); null when memory runs out or the
 * size is negative, the given list then being unchanged. Copies bytes only: a
 * date-time record is handed over with AdoptResultSetValue. */
ResultSetValue *AppendResultSetValue(ResultSetValue *values, int32_t size, const void *data);

/* As AppendResultSetValue, but the value takes over `data` itself (a malloc
 * block of size bytes and a zero byte, or a date/time record). On failure
 * (null) data stays with the caller. */
ResultSetValue *AdoptResultSetValue(ResultSetValue *values, int32_t size, void *data);

/* Appends a row holding the value list. Returns the row list (a new one when
 * `rows` is null); null when memory runs out (the caller keeps the values). */
ResultSetRow *AppendResultSetRow(ResultSetRow *rows, ResultSetValue *values);

/* Steps the cursor: the first row on the first call, then each following row,
 * null after the last; the call after that starts at the first row again.
 * Null for a null set. */
ResultSetRow *NextResultSetRow(ResultSet *set);

/* Puts the cursor back before the first row. No effect for null. */
void ResetResultSetCursor(ResultSet *set);

/* The data of the named column (letter case ignored) in the current row, its
 * size in *size. Null (size 0) for an SQL NULL; null without touching *size
 * when there is no such column or no current row. Not a copy. */
void *GetResultSetValue(const char *columnName, int32_t *size, ResultSet *set);

/* The type code of the named column (letter case ignored), or 0. */
unsigned char GetResultSetColumnType(const char *columnName, ResultSet *set);

/* The name of the column at index (from 0), or null past the last. Not a copy. */
const char *GetResultSetColumnName(int32_t index, ResultSet *set);

/* Writes the column names and every row to the log at debug level. */
void PrintResultSet(ResultSet *set);

/* Frees the set with its columns, rows and values. No effect for null. */
void FreeResultSet(ResultSet *set);

/* Frees a row list that no set took over; values of date/time columns are
 * freed as records when `columns` gives their types (columns may be null;
 * packed rows need them). The storage of packed rows is freed apart. */
void FreeResultSetRows(ResultSetRow *rows, const ResultSetColumn *columns, int32_t columnCount);

/* Frees a value list the same way. */
void FreeResultSetValues(ResultSetValue *values, const ResultSetColumn *columns, int32_t columnCount);

/* Frees a chain of storage blocks (see ResultSet.storage). */
void FreeResultSetStorage(void *storage);

/* Frees count columns and their names. No effect for null. */
void FreeResultSetColumns(ResultSetColumn *columns, int32_t columnCount);

ZORREL_END_DECLS

#endif
