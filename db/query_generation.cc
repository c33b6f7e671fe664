// Dialect resolution and the generation entry points; creating the
// dictionary's tables in their databases.
#include "zorrel/db/query_generation.h"

#include <stdlib.h>

#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "db/row_statement.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/data_dictionary.h"

extern "C" {

// 1 means each table's dialect comes from the database type of its connection; any other value
// means every statement uses gv_defaultDBType. Only SetDSNMapValid changes it.
unsigned char gv_dsnMapValid = 0;
// An index into kDBTypeNames; SetDSNMapValid only stores values below DB_TYPE_COUNT.
unsigned char gv_defaultDBType = DB_TYPE_MYSQL;

}  // extern "C"

namespace {

// Indexed by the database type codes, both to name a type and to load its provider.
constexpr const char *kDBTypeNames[DB_TYPE_COUNT] = {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"};

const char *text_or_null(const char *text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// With the map in use, a table without a connection name gives null, and so does a connection
// without a type; only the second case is logged. Without the map tableName is not read, which
// lets GenerateSelectQuery pass null.
const QueryGenerator *zorrel::GeneratorForTable(const char *tableName) {
  const char *type = nullptr;
  if (gv_dsnMapValid == 1) {
    const char *connection = GetConnectionNameForTable(tableName);
    if (connection == nullptr) return nullptr;
    type = GetDBTypeForConnection(connection);
    if (type == nullptr) {
      LogError("dbConnPtr is NULL for Connection Name %s \n", connection);
      return nullptr;
    }
  } else {
    type = GetDBTypeName(gv_defaultDBType);
  }
  return GetQueryGenerator(type);
}

namespace {

using zorrel::GeneratorForTable;

// The dialect of statements on the connection's tables.
const QueryGenerator *generator_for_connection(const char *connectionName) {
  // Unlike GeneratorForTable, a connection without a type is not logged here; its null type name
  // goes on to GetQueryGenerator.
  if (gv_dsnMapValid == 1) return GetQueryGenerator(GetDBTypeForConnection(connectionName));
  return GetQueryGenerator(GetDBTypeName(gv_defaultDBType));
}

// The table whose connection decides a select's dialect: the first plain
// table, else the base table of the first join.
const char *deciding_table(const SelectQuery *query) {
  // Only the head of each list is read, so a select over tables of several connections takes the
  // first table's dialect.
  if (query->tables != nullptr && query->tables->head != nullptr) {
    return static_cast<const TableEntry *>(query->tables->head->element)->tableName;
  }
  if (query->joins != nullptr && query->joins->head != nullptr) {
    return static_cast<const JoinSpec *>(query->joins->head->element)->baseTable;
  }
  return nullptr;
}

using RowGeneration = char *(*)(const char *, RowObject *);

// operation names which of the generator's function fields to call, so the update, insert and
// delete entries share the lookup, the null checks and the debug line; for example
// GenerateInsertQuery passes &QueryGenerator::generateInsert.
char *generate_row_statement(const char *tableName, RowObject *row, RowGeneration QueryGenerator::*operation,
                             const char *logFormat) {
  const QueryGenerator *generator = GeneratorForTable(tableName);
  if (generator == nullptr || generator->*operation == nullptr) return nullptr;
  char *text = (generator->*operation)(tableName, row);
  LogDebug(logFormat, text_or_null(text));
  return text;
}

// Runs the statement on a claimed handle of the connection and gives the
// handle back.
ZStatus run_on_connection(const char *connectionName, const char *statement) {
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  const ZStatus result = ExecuteUpdate(handle, statement);
  // Only a handle that was obtained is given back; the execution's result is returned either way.
  if (handle != nullptr) ReleaseConnectionHandle(connectionName);
  return result;
}

}  // namespace

extern "C" {

const char *GetDBTypeName(int index) {
  // For example 3 gives "SQLITE", while 4 or -1 give null.
  return index >= 0 && index < DB_TYPE_COUNT ? kDBTypeNames[index] : nullptr;
}

// Status 1 turns the map on, ignores index and leaves the default type and the loaded provider as
// they were. Status 0 with a valid index turns the map off, makes that type the default and loads
// its provider; for example (0, 1) selects PGSQL. Anything else is logged and changes nothing.
void SetDSNMapValid(unsigned char status, unsigned char index) {
  LogTrace("@@@ Inside SetDSNMapValid @@@\n");
  if (status == 1) {
    gv_dsnMapValid = 1;
    return;
  }
  if (status != 0 || index >= DB_TYPE_COUNT) {
    LogError("\nInvalid Status\n");
    return;
  }
  gv_dsnMapValid = 0;
  gv_defaultDBType = index;
  LoadDBProvider(kDBTypeNames[index]);
}

char *GenerateSelectQuery(SelectQuery *query) {
  if (query == nullptr) return nullptr;
  const char *table = nullptr;
  // Without the map table stays null, and GeneratorForTable then uses the default type.
  if (gv_dsnMapValid == 1) {
    table = deciding_table(query);
    if (table == nullptr) {
      LogError("No Tables selected in select query.\n");
      return nullptr;
    }
  }
  const QueryGenerator *generator = GeneratorForTable(table);
  if (generator == nullptr || generator->generateSelect == nullptr) return nullptr;
  char *text = generator->generateSelect(query);
  LogDebug("Generated Select Query: %s\n", text_or_null(text));
  return text;
}

char *GenerateUpdateQuery(const char *tableName, RowObject *row) {
  return generate_row_statement(tableName, row, &QueryGenerator::generateUpdate, "Generated Update Query: %s\n");
}

char *GenerateInsertQuery(const char *tableName, RowObject *row) {
  return generate_row_statement(tableName, row, &QueryGenerator::generateInsert, "Generated Insert Query: %s\n");
}

char *GenerateDeleteQuery(const char *tableName, RowObject *row) {
  return generate_row_statement(tableName, row, &QueryGenerator::generateDelete, "Generated Delete Query: %s\n");
}

char *GenerateCreateTableQuery(const char *tableName) {
  const QueryGenerator *generator = GeneratorForTable(tableName);
  if (generator == nullptr || generator->generateCreateTable == nullptr) return nullptr;
  char *text = generator->generateCreateTable(tableName);
  LogDebug("Generated Create Table Query: %s\n", text_or_null(text));
  return text;
}

ZStatus CreateTableInDB(const char *tableName, const char *connectionName) {
  // The dialect follows the given connection, not the table's mapped one. When no generator can
  // write the statement, text is null and freeing it does nothing.
  const QueryGenerator *generator = generator_for_connection(connectionName);
  char *text = generator != nullptr && generator->generateCreateTable != nullptr
                   ? generator->generateCreateTable(tableName)
                   : nullptr;
  const ZStatus result = run_on_connection(connectionName, text);
  free(text);
  return result;
}

ZStatus CreateAllTables(void) {
  const Vector *tables = GetTableDefnList();
  // No table list counts as success. Tables are created in dictionary order, each on its mapped
  // connection; the first failure returns FALSE and leaves the tables already created in place.
  if (tables == nullptr) return TRUE;
  for (const VectorNode *link = tables->head; link != nullptr; link = link->next) {
    const auto *table = static_cast<const TableDefn *>(link->element);
    char *text = GenerateCreateTableQuery(table->name);
    const ZStatus result = run_on_connection(GetConnectionNameForTable(table->name), text);
    free(text);
    if (result != TRUE) return FALSE;
  }
  return TRUE;
}

RowObject *ConvResultsetToRowobject(ResultSet *set, const char *databaseType, const char *tableName) {
  // The dialect comes from the given type name, not from the table or the map.
  const QueryGenerator *generator = GetQueryGenerator(databaseType);
  if (generator == nullptr || generator->convertResultRow == nullptr) return nullptr;
  return generator->convertResultRow(set, tableName);
}

}  // extern "C"
