// Writing one row's change to its database, shared by the table and the
// data-object savers: the statement in the table's dialect with its BLOB
// values bound as parameters, and, after a failure whose outcome is unknown
// (the connection was lost while the statement ran, so it may have been
// committed), a look-up of the row by its key before it is sent again.
#pragma once

#include <string>
#include <vector>

#include "zorrel/db/provider.h"
#include "zorrel/store/row_object.h"

namespace zorrel {

enum class RowChange { kUpdate, kDelete, kInsert };

// A row's statement; each "?" of the text takes the next BLOB value, which
// points into the row (the row must outlive the statement).
struct RowStatement {
  std::string text;
  std::vector<BinaryParameter> blobs;
};

// The dialect of statements on the table: its connection's database type
// when the data-source map is in use, else the default type. Null when none.
const QueryGenerator *GeneratorForTable(const char *tableName);

// Generates the row's change in the table's dialect and writes the
// generation entries' debug line. False when there is no statement (the
// generator logged why).
bool GenerateRowStatement(RowChange change, const char *tableName, RowObject *row, RowStatement *statement);

// Runs the statement on the handle; ExecuteUpdate's texts and results.
ZStatus ExecuteRowStatement(ConnectionHandle *handle, const RowStatement &statement);

// What the database holds under the row's key. A table without a key knows
// a row by all its values (BLOB values aside): it is either there (kSame) or
// not (kAbsent).
enum class StoredRow {
  kUnknown,   // the look-up failed or cannot be written
  kAbsent,    // no such row
  kSame,      // a row holding the same values
  kDifferent  // a row of the key holding other values (BLOB values count as other)
};
StoredRow FindStoredRow(ConnectionHandle *handle, const char *tableName, RowObject *row);

enum class RowWrite { kNoStatement, kFailed, kWritten };

// Writes the row's change on the handle. `identity` is the caller's record of
// the row (kept only as a key). When the statement fails and the connection
// is found lost, the row is remembered as unsettled; its next write first
// looks it up: the same values stored make it written without a statement,
// other values turn an insert into an update, and a deleted row already gone
// is written. Failures write "Error in executing update query \n" and
// "QUERY : %s\n".
RowWrite WriteRowChange(ConnectionHandle *handle, const char *tableName, RowObject *row, RowChange change,
                        const void *identity);

// Remembers the row as unsettled, as WriteRowChange does after a lost
// connection: for rows whose commit was cut off, which may or may not have
// been stored.
void RememberUnsettled(const char *tableName, RowObject *row, const void *identity);

}  // namespace zorrel
