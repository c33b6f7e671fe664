// Loading tables and views from the database into the table registry.
#include "zorrel/dataobjects/table_load.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "dataobjects/list_files.h"
#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/db/result_set.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/table_model.h"

namespace {

using zorrel::lists::without_line_end;

// Runs a query on the connection serving the table and gives the handle back
// at once. `dialect` receives the database type the rows are converted by.
// False when the table's connection cannot be had (no map entry, no handle);
// a failed query is a true result with a null set.
bool run_for_table(const char *tableName, const char *query, ResultSet **set, const char **dialect) {
  *set = nullptr;
  // With no valid data-source map the connection name stays null, which GetConnectionHandle
  // accepts only when exactly one pool exists. The dialect then comes from the default database
  // type instead of the table's connection.
  const char *connectionName = nullptr;
  if (gv_dsnMapValid == 1) {
    DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
    if (entry == nullptr) return false;
    connectionName = entry->connectionName;
    *dialect = GetDBTypeForConnection(connectionName);
  } else {
    *dialect = GetDBTypeName(gv_defaultDBType);
  }
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  if (handle == nullptr) return false;
  *set = ExecuteQuery(handle, query);
  // Only a successful claim is released. The release happens before any row of the set is read, so
  // callers convert the rows after the handle is already back in its pool.
  ReleaseConnectionHandle(connectionName);
  return true;
}

// Converts every row of the set as a row of rowTable and adds it to
// targetName. False at the first row that cannot be converted.
bool add_rows(ResultSet *set, const char *dialect, const char *rowTable, const char *targetName) {
  while (NextResultSetRow(set) != nullptr) {
    RowObject *row = ConvResultsetToRowobject(set, dialect, rowTable);
    // Rows added before a row that cannot be converted stay in the target table.
    if (row == nullptr) return false;
    // A row the table refuses is freed with the table's column count (zero when the table is no
    // longer found) and the loop goes on, so a refused row does not make the result false.
    if (AddNewRow(targetName, row) != TRUE) {
      TableData *table = GetTableDataByName(targetName);
      FreeRowObject(row, table != nullptr ? table->columnCount : 0);
    }
  }
  return true;
}

// A null column list counts as zero columns, so such a definition matches only a result set with
// zero columns.
int32_t column_count(const TableDefn *defn) { return defn->columns != nullptr ? defn->columns->count : 0; }

// One loadtablelist.txt line.
void load_list_line(const std::string &line) {
  // The part before the first space is the table name; the rest is either a select query or
  // ignored.
  const size_t space = line.find(' ');
  // A line without a space is only a table name; a line left empty once its line end is removed is
  // skipped.
  if (space == std::string::npos) {
    const std::string name = without_line_end(line);
    if (!name.empty()) LoadTable(name.c_str());
    return;
  }
  const std::string name = line.substr(0, space);
  const std::string rest = without_line_end(line.substr(space + 1));
  // Only the exact spellings "select" or "SELECT" anywhere in the rest choose a query load. For
  // "orders Select id from orders" neither matches, so the whole orders table is loaded and the
  // text is dropped.
  if (rest.find("select") != std::string::npos || rest.find("SELECT") != std::string::npos) {
    LogTrace("LOADTABLE_QUERY : %s\n", rest.c_str());
    LoadTableByQuery(name.c_str(), rest.c_str());
  } else {
    LogTrace("LOADTABLE : %s\n", name.c_str());
    LoadTable(name.c_str());
  }
}

// Each line is handled on its own; a failed load is not reported here and reading goes on with the
// next line.
void load_list(FILE *file) {
  std::string line;
  while (zorrel::lists::read_line(file, line)) load_list_line(line);
}

}  // namespace

extern "C" {

// TRUE once the list file opens, whatever the individual loads return.
ZStatus LoadAllTables(void) {
  LogTrace("\t@@@@@ Inside LoadAllTables() @@@@@\n");
  zorrel::lists::OpenedList list = zorrel::lists::open_list("loadtablelist.txt", true);
  if (!list.file) {
    LogError("Cannot open LoadTableList Entry File.\n");
    return FALSE;
  }
  load_list(list.file.get());
  return TRUE;
}

// Reads the list from a caller-given path opened with fopen. A null path or a file that cannot be
// opened gives FALSE, otherwise TRUE whatever the loads return.
ZStatus LoadTablesFromListFile(const char *path) {
  LogTrace("\t@@@@@ Inside LoadAllTables() @@@@@\n");
  if (path == nullptr) return FALSE;
  zorrel::lists::File file(fopen(path, "r"));
  if (!file) return FALSE;
  load_list(file.get());
  return TRUE;
}

ZStatus LoadTable(const char *tableName) {
  LogTrace("\nLoading Table : %s\n", tableName != nullptr ? tableName : "(null)");
  if (tableName == nullptr) return FALSE;
  // The whole database table is read, and the in-memory table takes the same name.
  const std::string query = std::string("select * from ") + tableName;
  ResultSet *set = nullptr;
  const char *dialect = nullptr;
  if (!run_for_table(tableName, query.c_str(), &set, &dialect)) return FALSE;
  if (set == nullptr) {
    LogError("Error in executing select query for %s\n", tableName);
    return FALSE;
  }
  TableDefn *defn = GetTableDefn(tableName);
  if (defn == nullptr) {
    LogError("Error in getting Table Definition for %s\n", tableName);
    FreeResultSet(set);
    return FALSE;
  }
  // The data dictionary and the database must agree on the column count. A result set of 5 columns
  // against a definition of 4 fails here, before any in-memory table is created.
  if (set->columnCount != column_count(defn)) {
    LogError("\nLoadTable Failed for %s table as there is mismatch between table definition in datadictionary "
             "and actual table in database\n",
             tableName);
    FreeResultSet(set);
    return FALSE;
  }
  if (CreateTable(tableName) != TRUE) {
    LogError("CreateTable Failed \n");
    FreeResultSet(set);
    return FALSE;
  }
  // Rows are converted as rows of the same table they are added to.
  const bool converted = add_rows(set, dialect, tableName, tableName);
  FreeResultSet(set);
  return converted ? TRUE : FALSE;
}

ZStatus LoadTableByQuery(const char *tableName, const char *query) {
  LogTrace("\t@@@@@ Inside LoadTableByQuery() @@@@@\n");
  if (tableName == nullptr || query == nullptr) return FALSE;
  LogTrace("\nLoading Table : %s\n", tableName);
  LogTrace("\nSelect Query  : %s\n", query);
  ResultSet *set = nullptr;
  const char *dialect = nullptr;
  if (!run_for_table(tableName, query, &set, &dialect)) return FALSE;
  // A failed query is only logged. The table is still created, left empty, and the load returns
  // TRUE.
  if (set == nullptr) LogError("Error in executing select query \n");
  if (CreateTable(tableName) != TRUE) {
    LogError("CreateTable Failed \n");
    FreeResultSet(set);
    return FALSE;
  }
  const bool converted = set == nullptr || add_rows(set, dialect, tableName, tableName);
  FreeResultSet(set);
  return converted ? TRUE : FALSE;
}

ZStatus LoadViewByQuery(const char *viewName, const char *baseTableName, const char *query) {
  LogTrace("@@@ Inside LoadViewByQuery @@@\n");
  if (viewName == nullptr || baseTableName == nullptr || query == nullptr) return FALSE;
  LogTrace("\nLoading View Data : %s\n", viewName);
  ResultSet *set = nullptr;
  const char *dialect = nullptr;
  if (!run_for_table(baseTableName, query, &set, &dialect)) return FALSE;
  if (set == nullptr) LogError("Error in executing select query \n");
  // The view gets every column of the base table's definition, each wrapped in a view column that
  // points at the base column.
  TableDefn *defn = GetTableDefn(baseTableName);
  if (defn == nullptr || defn->columns == nullptr) {
    FreeResultSet(set);
    return FALSE;
  }
  Vector *columns = CreateVector();
  // A one-element array holding a copy of the base table name, handed with the column vector to
  // CreateCustomViewDefn.
  char **tableNames = static_cast<char **>(malloc(sizeof(char *)));
  if (tableNames != nullptr) tableNames[0] = strdup(baseTableName);
  // Any failed allocation here skips the column loop and leads to the cleanup below.
  bool built = columns != nullptr && tableNames != nullptr && tableNames[0] != nullptr;
  for (VectorNode *link = built ? defn->columns->head : nullptr; link != nullptr; link = link->next) {
    auto *column = static_cast<ColumnDefn *>(link->element);
    LogTrace("%s\t", column->name);
    ViewColumnDefn *viewColumn = CreateViewColumnDefn(column->name, 0, 0, column);
    // A view column that cannot be built or added is freed and marks the build as failed, while
    // the loop still visits the remaining columns.
    if (viewColumn == nullptr || AddElementData(columns, viewColumn) != TRUE) {
      free(viewColumn);
      built = false;
    }
  }
  CustomViewDefn *viewDefn = built ? CreateCustomViewDefn(1, tableNames, columns) : nullptr;
  // On failure everything built locally is freed: each view column, the vector and its record, the
  // name copy and the array.
  if (viewDefn == nullptr) {
    if (columns != nullptr) {
      for (VectorNode *link = columns->head; link != nullptr; link = link->next) free(link->element);
      FreeVector(columns);
      free(columns);
    }
    if (tableNames != nullptr) free(tableNames[0]);
    free(tableNames);
    FreeResultSet(set);
    return FALSE;
  }
  if (CreateCustomViewData(viewName, viewDefn) != TRUE) {
    FreeCustomViewDefn(viewDefn);
    FreeResultSet(set);
    return FALSE;
  }
  // Rows come from the query but are converted with the base table's definition and added to the
  // view's data.
  const bool converted = set == nullptr || add_rows(set, dialect, baseTableName, viewName);
  FreeResultSet(set);
  return converted ? TRUE : FALSE;
}

ZStatus UnLoadAllTable(void) {
  LogTrace("@@@ Inside UnLoadAllTable @@@\n");
  Vector *registry = GetTableDataList();
  // Always removes the first element, so the walk never touches a node that DeleteElementAt has
  // already unlinked.
  while (registry->head != nullptr) {
    auto *table = static_cast<TableData *>(registry->head->element);
    DeleteElementAt(registry, 0);
    FreeTableData(table);
    free(table);
  }
  return TRUE;
}

ZStatus UnLoadTable(const char *tableName) {
  LogTrace("\t@@@@@ UnLoadTable() @@@@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return FALSE;
  // The table is unlinked from the registry before its memory is freed.
  DeleteLCDVector(GetTableDataList(), table);
  FreeTableData(table);
  free(table);
  return TRUE;
}

ZStatus ReloadTableData(void) {
  LogTrace("\t@@@@@ Inside ReloadTableData() @@@@@\n");
  // The unload result is ignored; the reload result is that of LoadAllTables.
  UnLoadAllTable();
  return LoadAllTables();
}

}  // extern "C"
