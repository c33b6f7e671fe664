// Writing the changed rows of in-memory tables to the database.
#include "dataobjects/table_save.h"

#include <cstdlib>
#include <string>

#include "dataobjects/list_files.h"
#include "db/connections.h"
#include "db/provider.h"
#include "db/row_statement.h"
#include "runtime/log.h"
#include "runtime/object_lock.h"
#include "store/criteria.h"
#include "store/table_model.h"

namespace {

enum class Statement { kNone, kUpdate, kDelete, kInsert };

// The statement a row's state asks for, tested in this order.
Statement statement_for(unsigned char state) {
  if (state == 0 || state == ROW_STATE_STORED) return Statement::kNone;
  if (state == (ROW_STATE_STORED | ROW_STATE_UPDATED)) return Statement::kUpdate;
  if ((state & (ROW_STATE_STORED | ROW_STATE_DELETED)) == (ROW_STATE_STORED | ROW_STATE_DELETED)) {
    return Statement::kDelete;
  }
  if (state == ROW_STATE_NEW || state == (ROW_STATE_NEW | ROW_STATE_UPDATED)) return Statement::kInsert;
  return Statement::kNone;
}

zorrel::RowChange change_for(Statement kind) {
  if (kind == Statement::kUpdate) return zorrel::RowChange::kUpdate;
  if (kind == Statement::kDelete) return zorrel::RowChange::kDelete;
  return zorrel::RowChange::kInsert;
}

// Writes the table's changed rows on the handle. False when a changed row
// was not saved (it keeps its state).
bool save_rows(TableData *table, ConnectionHandle *handle) {
  bool all_saved = true;
  RowObject *row = table->firstRow;
  while (row != nullptr) {
    RowObject *next = row->next;
    const Statement kind = statement_for(row->state);
    if (kind != Statement::kNone) {
      if (zorrel::WriteRowChange(handle, table->name, row, change_for(kind), row) != zorrel::RowWrite::kWritten) {
        all_saved = false;
      } else if (kind == Statement::kDelete) {
        row->state = ROW_STATE_DELETED;
        DeleteRowObject(table->name, row);
      } else {
        row->state = ROW_STATE_STORED;
      }
    }
    row = next;
  }
  return all_saved;
}

}  // namespace

extern "C" {

ZStatus SaveTable(const char *tableName) {
  LogTrace("@@@ Inside SaveTable @@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return FALSE;
  const void *lockKey = GetCriteriaLockKey();
  LockObject(lockKey);
  DataSourceMapEntry *entry = GetDataSourceMapEntry(table->name);
  ConnectionHandle *handle = entry != nullptr ? GetConnectionHandle(entry->connectionName) : nullptr;
  if (handle == nullptr) {
    UnlockObject(lockKey);
    return FALSE;
  }
  const bool saved = save_rows(table, handle);
  ReleaseConnectionHandle(entry->connectionName);
  UnlockObject(lockKey);
  return saved ? TRUE : FALSE;
}

ZStatus SaveAllTables(void) {
  LogTrace("@@@ Inside SaveAllTables @@@\n");
  for (VectorNode *link = GetTableDataList()->head; link != nullptr; link = link->next) {
    SaveTable(static_cast<TableData *>(link->element)->name);
  }
  return TRUE;
}

ZStatus SaveTablesFromList(void) {
  LogTrace("\t@@@@@ Inside SaveTablesFromList @@@@@\n");
  zorrel::lists::OpenedList list = zorrel::lists::open_list("savetableslist.txt", false);
  if (!list.file) {
    LogError("No tables to be saved.\n");
    return TRUE;
  }
  std::string line;
  while (zorrel::lists::read_line(list.file.get(), line)) {
    const size_t space = line.find(' ');
    const std::string name =
        space != std::string::npos ? line.substr(0, space) : zorrel::lists::without_line_end(line);
    if (!name.empty()) SaveTable(name.c_str());
  }
  return TRUE;
}

}  // extern "C"
