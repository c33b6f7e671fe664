// Query result sets: building the value and row lists, the cursor, lookups,
// printing and release.
#include "zorrel/db/result_set.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "db/row_storage.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"

namespace {

// Values of date/time columns are records with parts of their own; every
// other value is one block.
void free_value(ResultSetValue *value, const ResultSetColumn *columns, int32_t columnCount, int32_t index) {
  // A null data is a SQL NULL with nothing to free. Without a column for the index, the value is
  // freed as a BLOB.
  if (value->data == nullptr) return;
  const int type = (columns != nullptr && index < columnCount) ? columns[index].dataType : static_cast<int>(NOR_SQL_BLOB);
  FreeColumnValue(value->data, value->size, type);
}

// The types whose values are separate records, freed even when their row is packed.
bool is_date_type(unsigned char type) {
  return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME;
}

// Returns the list's head, which is the new node when values is null, so callers store the result.
// On allocation failure it returns null and the list is untouched. A null data gets size 0
// whatever size was given.
ResultSetValue *append_value_node(ResultSetValue *values, int32_t size, void *data) {
  auto *node = static_cast<ResultSetValue *>(calloc(1, sizeof(ResultSetValue)));
  if (node == nullptr) return nullptr;
  node->size = data != nullptr ? size : 0;
  node->data = data;
  if (values == nullptr) return node;
  // A row has a value per column: few enough to walk.
  ResultSetValue *last = values;
  while (last->next != nullptr) last = last->next;
  last->next = node;
  return values;
}

// Names match regardless of case and the first match wins; -1 for a missing column or null input.
int find_column(const char *columnName, const ResultSet *set) {
  if (columnName == nullptr || set == nullptr || set->columns == nullptr) return -1;
  for (int32_t i = 0; i < set->columnCount; ++i) {
    if (CompareStringsNoCase(set->columns[i].name, columnName) == 0) return i;
  }
  return -1;
}

// The integer codes print the value's leading bytes (at most four, low byte
// first) as a signed number; a shorter value is not read past its end and is
// widened with its sign when its code is a signed one.
int32_t leading_integer(const ResultSetValue *value, int type) {
  return static_cast<int32_t>(ReadNarrowInteger(value->data, value->size, IsSignedIntegerType(type)));
}

void append_printed_value(std::string &line, const ResultSetValue *value, int type) {
  if (type >= NOR_SQL_TINYINT && type <= NOR_SQL_DOUBLE) {
    if (value->data == nullptr) {
      line += "NULL\t";
    } else {
      line += std::to_string(leading_integer(value, type));
      line += '\t';
    }
    return;
  }
  // A text that cannot be made prints as an empty field rather than NULL.
  if (type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME) {
    char *text = ValueToText(value->data, value->size, type);
    line += text != nullptr ? text : "";
    line += '\t';
    free(text);
    return;
  }
  // Any other type is printed as a C string; values added by AppendResultSetValue end with a
  // terminating zero.
  line += value->data != nullptr ? static_cast<const char *>(value->data) : "NULL";
  line += '\t';
}

}  // namespace

extern "C" {

// The set takes the rows and columns, which FreeResultSet frees. rowCount comes from walking the
// rows, and calloc leaves the cursor null, so the first NextResultSetRow gives the first row.
ResultSet *CreateResultSet(ResultSetRow *rows, ResultSetColumn *columns, int32_t columnCount) {
  auto *set = static_cast<ResultSet *>(calloc(1, sizeof(ResultSet)));
  if (set == nullptr) return nullptr;
  set->columnCount = columnCount;
  set->columns = columns;
  set->rows = rows;
  for (ResultSetRow *row = rows; row != nullptr; row = row->next) ++set->rowCount;
  return set;
}

ResultSetValue *AppendResultSetValue(ResultSetValue *values, int32_t size, const void *data) {
  if (data == nullptr) return append_value_node(values, 0, nullptr);
  if (size < 0) return nullptr;
  // One byte more holds a terminating zero while size keeps the length; for example "abc" of size
  // 3 takes 4 bytes and records size 3.
  auto *copy = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, data, static_cast<size_t>(size));
  copy[size] = '\0';
  ResultSetValue *list = append_value_node(values, size, copy);
  // On failure the caller's list is left as it was.
  if (list == nullptr) free(copy);
  return list;
}

// The node takes data without copying it or adding a terminating zero; when null is returned, data
// stays the caller's.
ResultSetValue *AdoptResultSetValue(ResultSetValue *values, int32_t size, void *data) {
  if (data != nullptr && size < 0) return nullptr;
  return append_value_node(values, size, data);
}

// Only the head's last field is kept current; it points at the tail, so appending takes constant
// time. Returns the head, or null when the row cannot be allocated.
ResultSetRow *AppendResultSetRow(ResultSetRow *rows, ResultSetValue *values) {
  auto *row = static_cast<ResultSetRow *>(calloc(1, sizeof(ResultSetRow)));
  if (row == nullptr) return nullptr;
  row->values = values;
  if (rows == nullptr) {
    row->last = row;
    return row;
  }
  rows->last->next = row;
  rows->last = row;
  return rows;
}

ResultSetRow *NextResultSetRow(ResultSet *set) {
  if (set == nullptr) return nullptr;
  // A null cursor stands before the first row. After the last row the call returns null and the
  // cursor is null again, so the next call starts over at the first row.
  set->cursor = set->cursor == nullptr ? set->rows : set->cursor->next;
  return set->cursor;
}

void ResetResultSetCursor(ResultSet *set) {
  if (set != nullptr) set->cursor = nullptr;
}

// Reads the column's value in the current row. Gives null for an unknown column, for no current
// row, or for a row shorter than the column's index; a NULL value also gives null, with *size set
// to 0.
void *GetResultSetValue(const char *columnName, int32_t *size, ResultSet *set) {
  const int index = find_column(columnName, set);
  if (index < 0 || set->cursor == nullptr) return nullptr;
  ResultSetValue *value = set->cursor->values;
  for (int i = 0; i < index && value != nullptr; ++i) value = value->next;
  if (value == nullptr) return nullptr;
  if (size != nullptr) *size = value->size;
  return value->data;
}

unsigned char GetResultSetColumnType(const char *columnName, ResultSet *set) {
  const int index = find_column(columnName, set);
  // 0 when no column has that name.
  return index < 0 ? 0 : set->columns[index].dataType;
}

const char *GetResultSetColumnName(int32_t index, ResultSet *set) {
  if (set == nullptr || set->columns == nullptr || index < 0 || index >= set->columnCount) return nullptr;
  return set->columns[index].name;
}

// Logs a line of column names, then one line per row, each field followed by a tab; values past
// the column count print as text. A failed allocation ends the printing with an error line.
void PrintResultSet(ResultSet *set) {
  if (set == nullptr) return;
  try {
    std::string line;
    for (int32_t i = 0; i < set->columnCount; ++i) {
      line += set->columns[i].name != nullptr ? set->columns[i].name : "";
      line += '\t';
    }
    LogDebug("%s\n", line.c_str());
    for (const ResultSetRow *row = set->rows; row != nullptr; row = row->next) {
      line.clear();
      int32_t index = 0;
      for (const ResultSetValue *value = row->values; value != nullptr; value = value->next, ++index) {
        const int type = index < set->columnCount ? set->columns[index].dataType : static_cast<int>(NOR_SQL_CHAR);
        append_printed_value(line, value, type);
      }
      LogDebug("%s\n", line.c_str());
    }
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
  }
}

void FreeResultSetValues(ResultSetValue *values, const ResultSetColumn *columns, int32_t columnCount) {
  int32_t index = 0;
  while (values != nullptr) {
    ResultSetValue *next = values->next;
    // The running index gives each value its column's type.
    free_value(values, columns, columnCount, index++);
    free(values);
    values = next;
  }
}

void FreeResultSetRows(ResultSetRow *rows, const ResultSetColumn *columns, int32_t columnCount) {
  while (rows != nullptr) {
    ResultSetRow *next = rows->next;
    // A packed row's record and value nodes lie in the row's block, so they are not freed here but
    // with FreeResultSetStorage.
    if (rows->packed) {
      // Only date/time records live outside the row's block.
      int32_t index = 0;
      for (ResultSetValue *value = rows->values; value != nullptr; value = value->next, ++index) {
        if (columns != nullptr && index < columnCount && is_date_type(columns[index].dataType)) {
          free_value(value, columns, columnCount, index);
        }
      }
    } else {
      FreeResultSetValues(rows->values, columns, columnCount);
      free(rows);
    }
    rows = next;
  }
}

void FreeResultSetColumns(ResultSetColumn *columns, int32_t columnCount) {
  if (columns == nullptr) return;
  for (int32_t i = 0; i < columnCount; ++i) free(columns[i].name);
  free(columns);
}

void FreeResultSetStorage(void *storage) {
  zorrel::free_row_storage(storage);
}

void FreeResultSet(ResultSet *set) {
  if (set == nullptr) return;
  // The rows of a set with storage are packed: without date/time columns
  // nothing of theirs lies outside the storage, and the rows need no walk.
  bool walk = set->storage == nullptr;
  for (int32_t i = 0; !walk && i < set->columnCount; ++i) walk = is_date_type(set->columns[i].dataType);
  // Rows are freed before the columns, because freeing values needs the column types, and before
  // the storage that packed rows lie in. For example, a set with storage and only integer and text
  // columns skips the walk, while one date column forces it.
  if (walk) FreeResultSetRows(set->rows, set->columns, set->columnCount);
  FreeResultSetColumns(set->columns, set->columnCount);
  FreeResultSetStorage(set->storage);
  free(set);
}

}  // extern "C"
