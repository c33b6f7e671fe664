// Helpers shared by the personality sources: quiet lookups, the indexed
// dominant tables, the foreign-key walk attributed to the starting table's
// keys, key literals for statements, and the save-path hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorrel/dataobjects/personality.h"

namespace zorrel::personality {

// The personality of that name (exact, first read first), or null; no log line.
PersonalityDefn *find_personality(const char *name);

// The tableids of the personality's constituents that have one, in order.
std::vector<std::string> constituent_names(const PersonalityDefn *personality);

// Remembers that the dominant table has an index table (isindexed "true").
void mark_indexed(const char *tableName);

// True when the table was marked indexed (exact name).
bool is_indexed(const char *tableName);

// Forgets every indexed table.
void clear_indexed();

// One root reached from the starting table: the table and the referenced
// column (null when the starting table is itself the root) and the position
// of the starting table's foreign key the walk went through (-1 for none).
struct Root {
  const char *table;
  const char *column;
  int32_t foreignKey;
};

// The roots FindRootTable finds from (table, column), in its order. A cycle
// of foreign keys ends the walk: a (table, column) pair is entered once.
std::vector<Root> find_roots(const char *tableName, const char *columnName);

// The foreign-key pair at a position of the table's key list, or null.
const ForeignKeyDefn *foreign_key_at(const TableDefn *table, int32_t position);

// The SQL literal of a key value of the type: integers in decimal, anything
// else quoted with apostrophes doubled (and backslashes for a MySQL default
// connection). Empty when the value is NULL.
std::string key_literal(const void *value, int32_t length, int type);

// True when the dictionary defines every table; otherwise false after "No
// table definition found for %s\n" naming the first one it lacks.
bool all_tables_defined(const std::vector<std::string> &tables);

// Keeps the index tables up to date for a row the save path has just written
// (inserted, or deleted from the database); a cheap no-op while no
// personality is loaded or the table leads to no indexed dominant table.
void maintain_index(const char *tableName, RowObject *row);

}  // namespace zorrel::personality
