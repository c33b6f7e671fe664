// Index tables of dominant tables: their creation, the key texts, the walk
// from a table to the root tables its foreign keys lead to, the index rows
// written for saved rows, and the deep retrieval that reads them.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zorrel/dataobjects/personality.h"
#include "dataobjects/personality_internal.h"
#include "zorrel/db/connections.h"
#include "db/dialect_common.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/result_set.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"

namespace zorrel::personality {
namespace {

// Guards g_indexed, which the configuration load writes and the save path reads; every access to
// the set below takes this lock.
std::mutex g_indexedLock;
// Names of the dominant tables whose isindexed attribute was "true", kept exactly as given, so
// "orders" and "ORDERS" would be two entries.
std::set<std::string> g_indexed;

// The table's foreign-key list, or null when the table or its constraint record is missing.
const Vector *foreign_keys(const TableDefn *table) {
  return table != nullptr && table->constraints != nullptr ? table->constraints->foreignKeys : nullptr;
}

bool has_foreign_keys(const TableDefn *table) {
  const Vector *keys = foreign_keys(table);
  return keys != nullptr && keys->count > 0;
}

// One step of the root walk. `path` holds the (table, column) pairs of the
// steps leading here, so that a cycle of foreign keys ends the walk without
// cutting off two keys that lead to the same table by different ways.
void walk(const char *tableName, const char *columnName, int32_t foreignKey, bool start,
          std::set<std::pair<std::string, std::string>> *path, std::vector<Root> *roots) {
  LogTrace("@@@ Inside FindRootTable @@@\n");
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) {
    LogError("No table definition found for %s\n", tableName);
    return;
  }
  // A table with no foreign keys ends this branch as a root; when the starting call itself lands
  // here, the root is (table, null column, -1).
  if (!has_foreign_keys(table)) {
    roots->push_back({tableName, columnName, foreignKey});
    return;
  }
  // Both names are upper-cased so that the cycle check ignores letter case, as
  // CompareStringsNoCase does for the key match below.
  std::string upperTable = tableName;
  std::string upperColumn = columnName != nullptr ? columnName : std::string();
  for (char &c : upperTable) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (char &c : upperColumn) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // An empty column part stands for "no column", a real one starts with '.'.
  const std::pair<std::string, std::string> step{upperTable, columnName != nullptr ? "." + upperColumn : ""};
  // The pair is already on the current path, so following it again would loop; this branch ends
  // without adding a root.
  if (!path->insert(step).second) return;
  int32_t position = 0;
  // position counts every key, skipped or not, so it stays the index that foreign_key_at uses
  // later.
  for (VectorNode *link = foreign_keys(table)->head; link != nullptr; link = link->next, ++position) {
    const auto *key = static_cast<const ForeignKeyDefn *>(link->element);
    // When a column was given, only keys whose local column is that column lead on; with no
    // column, every key does.
    if (columnName != nullptr && CompareStringsNoCase(key->localColumn, columnName) != 0) continue;
    // Only the starting call records its own key's position; deeper steps pass on the one they
    // received. If key 1 of ORDERS points at CUSTOMER and CUSTOMER points at REGION, the root
    // REGION gets foreignKey 1.
    walk(key->refTable, key->refColumn, start ? position : foreignKey, false, path, roots);
  }
  // Removing the step on the way back lets a sibling branch enter the same pair again, so two
  // distinct paths to one root both yield roots.
  path->erase(step);
}

// The name of the first connection pool (the one GetConnectionHandle gives
// for no name) is a MySQL connection: its quoted texts escape backslashes.
bool default_connection_escapes_backslashes() {
  if (gv_connectionPoolVect.head == nullptr) return false;
  const auto *pool = static_cast<const ConnectionPool *>(gv_connectionPoolVect.head->element);
  const char *type = GetDBTypeForConnection(pool->name);
  return type != nullptr && CompareStringsNoCase(type, "MYSQL") == 0;
}

// Runs the statement on the handle for no connection name.
bool run_update(const std::string &statement) {
  // The null name picks the default pool, the same one that default_connection_escapes_backslashes
  // inspects.
  ConnectionHandle *handle = GetConnectionHandle(nullptr);
  if (handle == nullptr) return false;
  const bool ran = ExecuteUpdate(handle, statement.c_str()) == TRUE;
  // Released under the same null name whether or not the update ran.
  ReleaseConnectionHandle(nullptr);
  return ran;
}

// Creates the index table of one dominant table.
bool create_index_table(const char *tableName) {
  // The dominant table's key columns become the leading columns of its index table.
  Vector *keys = GetPKColumnInfo(tableName);
  if (keys == nullptr) {
    LogError("Cannot create Index Table for %s\n", tableName);
    return false;
  }
  char *columns = ConstructPKColumnString(keys);
  FreeVector(keys);
  free(keys);
  if (columns == nullptr) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return false;
  }
  bool created = false;
  try {
    // For a key ID of type INT on ORDERS this runs "CREATE TABLE ORDERS_IDX(ID INT, TABLENAME
    // VARCHAR(40))"; the column text ends in ", ", so TABLENAME follows it directly.
    created = run_update(zorrel::dialect::Format("CREATE TABLE %s_IDX(%s TABLENAME VARCHAR(40))", tableName, columns));
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
  }
  free(columns);
  return created;
}

// The integer types are taken as the contiguous range of type codes from NOR_SQL_TINYINT to
// NOR_SQL_UNSIGNED_LONG_INT.
bool is_integer_type(int type) { return type >= NOR_SQL_TINYINT && type <= NOR_SQL_UNSIGNED_LONG_INT; }

// The single key column of the table, or null when it has no constraint
// record or not exactly one key column.
const char *single_key_column(const char *tableName) {
  const TableDefn *table = GetTableDefn(tableName);
  // An index row holds one key value, so a composite or missing key yields null and callers skip
  // that root.
  if (table == nullptr || table->constraints == nullptr || table->constraints->primaryKeyCount != 1) return nullptr;
  return table->constraints->primaryKeyColumns[0];
}

}  // namespace

void mark_indexed(const char *tableName) {
  std::lock_guard<std::mutex> guard(g_indexedLock);
  g_indexed.insert(tableName);
}

bool is_indexed(const char *tableName) {
  std::lock_guard<std::mutex> guard(g_indexedLock);
  // A null name never counts as indexed.
  return tableName != nullptr && g_indexed.count(tableName) != 0;
}

void clear_indexed() {
  std::lock_guard<std::mutex> guard(g_indexedLock);
  g_indexed.clear();
}

std::vector<Root> find_roots(const char *tableName, const char *columnName) {
  std::vector<Root> roots;
  std::set<std::pair<std::string, std::string>> path;
  // The first step is marked as the start, with foreignKey -1; a null table yields no roots.
  if (tableName != nullptr) walk(tableName, columnName, -1, true, &path, &roots);
  return roots;
}

const ForeignKeyDefn *foreign_key_at(const TableDefn *table, int32_t position) {
  const Vector *keys = foreign_keys(table);
  // Negative positions, including the -1 that means no key, give null.
  if (keys == nullptr || position < 0) return nullptr;
  VectorNode *link = keys->head;
  // Follows position links; a position past the end of the list gives null.
  for (int32_t i = 0; link != nullptr && i < position; ++i) link = link->next;
  return link != nullptr ? static_cast<const ForeignKeyDefn *>(link->element) : nullptr;
}

std::string key_literal(const void *value, int32_t length, int type) {
  // The empty string stands for a NULL value, and callers treat it as "no value".
  if (value == nullptr) return std::string();
  if (is_integer_type(type)) {
    // An 8-byte value is read as a 64-bit integer; under the unsigned long type all one bits print
    // as 18446744073709551615 rather than -1.
    if (length == 8) {
      int64_t number = 0;
      memcpy(&number, value, sizeof number);
      return type == NOR_SQL_UNSIGNED_LONG_INT ? std::to_string(static_cast<uint64_t>(number))
                                               : std::to_string(number);
    }
    int32_t number = 0;
    memcpy(&number, value, sizeof number);
    const bool isUnsigned = type == NOR_SQL_UNSIGNED_TINYINT || type == NOR_SQL_UNSIGNED_SMALLINT ||
                            type == NOR_SQL_UNSIGNED_INT;
    // Likewise for 32 bits: the bits of -1 under NOR_SQL_UNSIGNED_INT print as 4294967295.
    return isUnsigned ? std::to_string(static_cast<uint32_t>(number)) : std::to_string(number);
  }
  // Date types from NOR_SQL_DATE to NOR_SQL_DATETIME use the dialect's date text and every other
  // type the generic conversion; either text is released with free below.
  char *text = type >= NOR_SQL_DATE && type <= NOR_SQL_DATETIME ? zorrel::dialect::DateValueText(value, length, type)
                                                                : ValueToText(value, length, type);
  if (text == nullptr) return std::string();
  std::string quoted;
  try {
    // Backslashes are also escaped only when the default connection is MySQL, the connection that
    // run_update statements go to.
    quoted = zorrel::dialect::QuoteText(text, default_connection_escapes_backslashes());
  } catch (...) {
    // The text is released before the exception travels on, so it does not leak.
    free(text);
    throw;
  }
  free(text);
  return quoted;
}

bool all_tables_defined(const std::vector<std::string> &tables) {
  for (const std::string &name : tables) {
    if (GetTableDefn(name.c_str()) == nullptr) {
      LogError("No table definition found for %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

void maintain_index(const char *tableName, RowObject *row) {
  // There is nothing to maintain while no personality is loaded or no table is marked indexed;
  // these checks avoid the root walk.
  if (gv_personalityDefnVect == nullptr || gv_personalityDefnVect->count == 0 || row == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(g_indexedLock);
    if (g_indexed.empty()) return;
  }
  // A delete counts only once the row was stored; an insert counts when the state is NEW alone or
  // NEW with UPDATED. Every other state, such as a plain update, leaves the index unchanged.
  const bool deleted = (row->state & ROW_STATE_STORED) != 0 && (row->state & ROW_STATE_DELETED) != 0;
  const bool inserted = row->state == ROW_STATE_NEW || row->state == (ROW_STATE_NEW | ROW_STATE_UPDATED);
  if (!deleted && !inserted) return;
  // Only tables that refer to others have index rows; a table without foreign keys keeps none.
  if (!has_foreign_keys(GetTableDefn(tableName))) return;
  try {
    for (const Root &root : find_roots(tableName, nullptr)) {
      // One call is enough, because AddEntryToIndexTable walks every root itself and writes to
      // each indexed dominant table it reaches.
      if (IsDominantTable(root.table) == TRUE && is_indexed(root.table)) {
        AddEntryToIndexTable(tableName, row);
        return;
      }
    }
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
  }
}

}  // namespace zorrel::personality

using namespace zorrel::personality;

extern "C" {

Vector *GetPKColumnInfo(const char *tableName) {
  LogTrace("@@@@ Inside GetPKColumnInfo @@@@\n");
  if (tableName == nullptr) {
    LogError("Cannot get PKColumnInfo.  TableName is NULL\n");
    return nullptr;
  }
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) {
    LogError("No table definition found for %s.\n", tableName);
    return nullptr;
  }
  if (table->constraints == nullptr) {
    LogError("No constraints for table %s\n", tableName);
    return nullptr;
  }
  // The columns come out in key order, since the outer loop runs over the key list and the inner
  // loop finds each key column by name.
  Vector *columns = CreateVector();
  if (columns == nullptr) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return nullptr;
  }
  const ConstraintDefn *keys = table->constraints;
  for (int32_t k = 0; k < keys->primaryKeyCount; ++k) {
    for (VectorNode *link = table->columns != nullptr ? table->columns->head : nullptr; link != nullptr;
         link = link->next) {
      auto *column = static_cast<ColumnDefn *>(link->element);
      // The match is case-sensitive; a key name that matches no column adds nothing.
      if (strcmp(column->name, keys->primaryKeyColumns[k]) != 0) continue;
      if (AddElementData(columns, column) != TRUE) {
        LogError("MEMORY_ALLOCATION_FAILURE\n");
        FreeVector(columns);
        free(columns);
        return nullptr;
      }
    }
  }
  return columns;
}

char *ConstructPKColumnString(Vector *pkColumnVect) {
  LogTrace("@@@@ Inside ConstructPKColumnString @@@@\n");
  if (pkColumnVect == nullptr) return nullptr;
  try {
    std::string text;
    for (VectorNode *link = pkColumnVect->head; link != nullptr; link = link->next) {
      const auto *column = static_cast<const ColumnDefn *>(link->element);
      // Each column adds "NAME TYPE, "; for example, ID of type INT and CODE of type CHAR size 10
      // give "ID INT, CODE VARCHAR(10), ".
      text += column->name;
      text += ' ';
      // All four signed integer widths become INT.
      switch (column->dataType) {
        case NOR_SQL_TINYINT:
        case NOR_SQL_SMALLINT:
        case NOR_SQL_INT:
        case NOR_SQL_LONG_INT:
          text += "INT, ";
          break;
        case NOR_SQL_CHAR:
        case NOR_SQL_STANDARD_CHAR:
          text += zorrel::dialect::Format("VARCHAR(%d), ", column->maxSize);
          break;
        default:
          break;
      }
    }
    // The caller releases the copy with free.
    return strdup(text.c_str());
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *ConstructPKValueString(const char *dominantTable, RowUnit *rowUnit) {
  LogTrace("@@@@ Inside ConstructPKValueString @@@@\n");
  if (dominantTable == nullptr || rowUnit == nullptr) return nullptr;
  Vector *keys = GetPKColumnInfo(dominantTable);
  // Without key columns the dominant row cannot be located in its index table.
  if (keys == nullptr || keys->count == 0) {
    LogError("No primary columns in the dominant table.\n");
    if (keys != nullptr) {
      FreeVector(keys);
      free(keys);
    }
    return nullptr;
  }
  TableDefn *table = GetTableDefn(dominantTable);
  char *result = nullptr;
  try {
    std::string text;
    bool complete = table != nullptr;
    if (table == nullptr) LogError("No table definition found for %s\n", dominantTable);
    for (VectorNode *link = keys->head; complete && link != nullptr; link = link->next) {
      const auto *column = static_cast<const ColumnDefn *>(link->element);
      // The position in the definition's column list is also the index into the row's value array.
      const int32_t position = GetColIndex(column->name, dominantTable, table);
      const bool carried = position >= 0 && position < rowUnit->valueCount && rowUnit->values != nullptr;
      // A key value that is absent or converts to empty text stops the whole condition, because a
      // partial condition would match the index rows of other keys.
      const std::string literal =
          carried ? key_literal(rowUnit->values[position], rowUnit->lengths != nullptr ? rowUnit->lengths[position] : 0,
                                column->dataType)
                  : std::string();
      if (literal.empty()) {
        LogError("The row of %s carries no value for its key column %s\n", dominantTable, column->name);
        complete = false;
        break;
      }
      // Keys ID = 5 and CODE = 'A' give "ID = 5 AND CODE = 'A' ".
      if (link != keys->head) text += " AND ";
      text += column->name;
      text += " = " + literal + " ";
    }
    if (complete) result = strdup(text.c_str());
  } catch (const std::bad_alloc &) {
    result = nullptr;
  }
  FreeVector(keys);
  free(keys);
  return result;
}

ZStatus CreateIndexTable(Vector *doNodeVect) {
  LogTrace("@@@@ CreateIndexTable @@@@\n");
  for (VectorNode *link = doNodeVect != nullptr ? doNodeVect->head : nullptr; link != nullptr; link = link->next) {
    const auto *node = static_cast<const doNode *>(link->element);
    // Only DominantTableConfig nodes are read, with letter case ignored.
    if (node->name == nullptr || CompareStringsNoCase(node->name, "DominantTableConfig") != 0) continue;
    const char *table = nullptr;
    for (VectorNode *item = node->attributes != nullptr ? node->attributes->head : nullptr; item != nullptr;
         item = item->next) {
      const auto *attribute = static_cast<const doAttribute *>(item->element);
      // Attributes are read in order, so isindexed counts only when DOMINANTTABLEID came earlier
      // in the same node.
      if (CompareStringsNoCase(attribute->name, "DOMINANTTABLEID") == 0) {
        table = attribute->value;
      } else if (CompareStringsNoCase(attribute->name, "isindexed") == 0 && attribute->value != nullptr &&
                 CompareStringsNoCase(attribute->value, "true") == 0 && table != nullptr) {
        // Marked even when the table cannot be created: it may be there
        // already from an earlier run.
        try {
          mark_indexed(table);
        } catch (const std::bad_alloc &) {
          LogError("MEMORY_ALLOCATION_FAILURE\n");
          return FALSE;
        }
        // The first table that cannot be created ends the load with FALSE; tables created before
        // it stay.
        if (!create_index_table(table)) return FALSE;
      }
    }
  }
  return TRUE;
}

ZStatus AddEntryToIndexTable(const char *tableName, RowObject *rowObject) {
  LogTrace("@@@ Inside AddEntryToIndexTable @@@\n");
  if (tableName == nullptr || rowObject == nullptr) return FALSE;
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) {
    LogError("No table definition found for %s\n", tableName);
    return FALSE;
  }
  // Rows of a table without foreign keys refer to no dominant table.
  if (!has_foreign_keys(table)) {
    LogTrace("No References.\n");
    return TRUE;
  }
  const unsigned char state = rowObject->state;
  const bool deleted = (state & ROW_STATE_STORED) != 0 && (state & ROW_STATE_DELETED) != 0;
  const bool inserted = state == ROW_STATE_NEW || state == (ROW_STATE_NEW | ROW_STATE_UPDATED);
  // The same state rule as in maintain_index decides whether the index changes.
  if (!deleted && !inserted) return TRUE;
  try {
    for (const Root &root : find_roots(tableName, nullptr)) {
      // Only a dominant table with an index table and a single key column
      // keeps index rows.
      if (IsDominantTable(root.table) != TRUE || !is_indexed(root.table)) continue;
      // The dominant table's single key column names the index column in the DELETE condition.
      const char *keyColumn = single_key_column(root.table);
      // root.foreignKey picks the key of this row's table whose chain reached the root; its local
      // column holds the value written to the index.
      const ForeignKeyDefn *key = foreign_key_at(table, root.foreignKey);
      if (keyColumn == nullptr || key == nullptr) continue;
      const int32_t position = GetColIndex(key->localColumn, tableName, table);
      // A row with no value in that column refers to no dominant row, so no index row is written.
      if (position < 0 || rowObject->values == nullptr || rowObject->values[position] == nullptr) continue;
      const ColumnDefn *local = static_cast<const ColumnDefn *>(ElementAt(table->columns, position)->element);
      const std::string value =
          key_literal(rowObject->values[position], rowObject->sizes != nullptr ? rowObject->sizes[position] : 0,
                      local->dataType);
      std::string statement;
      if (deleted) {
        // The delete removes every index row with that key value, whatever table name it carries;
        // for example, "DELETE FROM ORDERS_IDX WHERE ID = 5".
        statement = zorrel::dialect::Format("DELETE FROM %s_IDX WHERE %s = %s", root.table, keyColumn, value.c_str());
      } else {
        // A row of ITEMS whose key column holds 5 gives "INSERT INTO ORDERS_IDX VALUES (5,
        // 'ITEMS')", with the table name as a quoted literal.
        statement = zorrel::dialect::Format("INSERT INTO %s_IDX VALUES (%s, %s)", root.table, value.c_str(),
                                            zorrel::dialect::QuoteText(tableName,
                                                                       default_connection_escapes_backslashes())
                                                .c_str());
        LogTrace("Insert Query for %s_IDX: %s\n", root.table, statement.c_str());
      }
      // The first failing statement ends the call; statements already run for earlier roots are
      // not undone.
      if (!run_update(statement)) {
        LogError("Cannot Add Entry Into Index Table\n");
        return FALSE;
      }
    }
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return FALSE;
  }
  return TRUE;
}

int32_t GetColIndex(const char *columnName, const char *tableName, TableDefn *tableDefn) {
  LogTrace("@@@ Inside GetColIndex @@@\n");
  // The definition is looked up only when the caller passed none.
  if (tableDefn == nullptr && tableName != nullptr) tableDefn = GetTableDefn(tableName);
  if (columnName == nullptr || tableDefn == nullptr || tableDefn->columns == nullptr) return -1;
  int32_t position = 0;
  for (VectorNode *link = tableDefn->columns->head; link != nullptr; link = link->next, ++position) {
    // The match is exact and case-sensitive, and the position is zero-based in definition order.
    if (strcmp(static_cast<const ColumnDefn *>(link->element)->name, columnName) == 0) return position;
  }
  return -1;
}

void FindRootTable(const char *tableName, const char *columnName, Vector *roots, Vector *columns) {
  if (tableName == nullptr || roots == nullptr || columns == nullptr) return;
  try {
    // Each root appends to both vectors at the same position, so they stay parallel; the column is
    // null when the starting table is its own root.
    for (const Root &root : find_roots(tableName, columnName)) {
      AddElementData(roots, const_cast<char *>(root.table));
      AddElementData(columns, const_cast<char *>(root.column));
    }
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
  }
}

DataObject *DeepRetrieveDO(const char *dominantTable, RowUnit *rowUnit) {
  LogTrace("@@@ Inside DeepRetrieveDO @@@ \n");
  if (dominantTable == nullptr || rowUnit == nullptr) return nullptr;
  // The condition selects this dominant row's entries in its index table.
  char *condition = ConstructPKValueString(dominantTable, rowUnit);
  if (condition == nullptr) {
    LogError("No primary keys in dominant table %s\n", dominantTable);
    return nullptr;
  }
  DataObject *object = nullptr;
  Vector *list = nullptr;
  try {
    const std::string query = zorrel::dialect::Format("SELECT TABLENAME FROM %s_IDX WHERE %s", dominantTable, condition);
    // The condition is released at once and set to null, so the release at the end acts only when
    // Format threw.
    free(condition);
    condition = nullptr;
    ConnectionHandle *handle = GetConnectionHandle(nullptr);
    ResultSet *set = handle != nullptr ? ExecuteQuery(handle, query.c_str()) : nullptr;
    if (handle != nullptr) ReleaseConnectionHandle(nullptr);
    // The dominant table heads the list.
    std::vector<std::string> tables{dominantTable};
    bool indexed = false;
    for (ResultSetRow *row = set != nullptr ? set->rows : nullptr; row != nullptr; row = row->next) {
      const ResultSetValue *value = row->values;
      // Each row's first value is TABLENAME; a row without one is skipped.
      if (value == nullptr || value->data == nullptr) continue;
      indexed = true;
      // A table is indexed once per referring row; listed twice it would
      // be selected twice and make every column of it ambiguous.
      std::string name(static_cast<const char *>(value->data), static_cast<size_t>(value->size));
      if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(std::move(name));
    }
    FreeResultSet(set);
    // No index row for this key means there is nothing to retrieve deeply.
    if (!indexed) {
      LogError("Query: %s. No tables indexed.  Cannot deep retrieve DO for %s\n", query.c_str(), dominantTable);
      return nullptr;
    }
    if (!all_tables_defined(tables)) return nullptr;
    list = CreateVector();
    for (const std::string &name : tables) {
      // A failure to build the list becomes bad_alloc, so the single handler below reports it and
      // the cleanup releases the partial list.
      if (list == nullptr || AddElementData(list, const_cast<char *>(name.c_str())) != TRUE) throw std::bad_alloc();
    }
    // The list holds pointers into the strings of tables, which live until this block ends.
    object = GetDataObjectByRowUnit(list, rowUnit);
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    object = nullptr;
  }
  free(condition);
  if (list != nullptr) {
    FreeVector(list);
    free(list);
  }
  return object;
}

}  // extern "C"
