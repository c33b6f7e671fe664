// Helpers shared by the data-object sources: pool copies, column positions,
// collection lookups without messages and the key-string builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorrel/dataobjects/data_object.h"

namespace zorrel::dataobjects {

// Pool copy of the text, or null for null text or an exhausted pool.
char *pool_text(const char *text, apr_pool_t *pool);

// Pool copy of `length` bytes and a zero byte; null for a null value.
void *pool_value(const void *value, int32_t length, apr_pool_t *pool);

// Pool copy of a column value of the type: a date-time record (recorded
// length NOR_DATE_TIME_SIZE) is copied with its parts, anything else as
// `length` bytes and a zero byte. Null for a null value.
void *pool_typed_value(const void *value, int32_t length, int type, apr_pool_t *pool);

// The column definition at a dictionary position, or null.
ColumnDefn *column_at(const TableDefn *table, int32_t position);

// Dictionary position of the column (exact name), or -1.
int32_t dictionary_position(const TableDefn *table, const char *columnName);

// Number of dictionary columns of the table (0 for null).
int32_t dictionary_column_count(const TableDefn *table);

// Number of names of the null-terminated list (0 for null).
int32_t name_count(char *const *names);

// Index of the name in the collection's column names (exact), or -1.
int32_t collection_column(const RowCollection *collection, const char *columnName);

// The table's collection (exact name), leaving the collection cursor on it;
// null without a message when the object does not hold the table.
RowCollection *find_collection(DataObject *object, const char *tableName);

// The names of the Vector (text elements), in order.
std::vector<const char *> vector_texts(const Vector *list);

// The key string of a row whose i-th value belongs to the dictionary column
// rowPositions[i] (-1: not a dictionary column). False when the table has no
// primary key column among the definition's columns.
bool build_key_string(const TableDefn *table, const RowUnit *row, const std::vector<int32_t> &rowPositions,
                      std::string *key);

// The key string in a printable form for log lines.
std::string printable_key(const char *key);

// The row's key string computed with the collection's columns, in the
// object's pool; null (with the messages of GenerateKeyString) on failure.
char *collection_key_string(RowUnit *row, RowCollection *collection, DataObject *object);

// A copy of the row (values, lengths, state) in the pool; `types` are the
// type codes of its values (null: none known).
RowUnit *copy_row(const RowUnit *row, int32_t valueCount, const unsigned char *types, apr_pool_t *pool);

// The row's key string by the collection's columns, without logging; false
// when the table has no definition or primary key.
bool row_key(const RowUnit *row, const RowCollection *collection, std::string *key);

}  // namespace zorrel::dataobjects
