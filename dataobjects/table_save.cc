// Writing the changed rows of in-memory tables to the database.
#include "zorrel/dataobjects/table_save.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dataobjects/list_files.h"
#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "db/row_statement.h"
#include "db/save_batch.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/object_lock.h"
#include "zorrel/store/criteria.h"
#include "store/table_internal.h"
#include "zorrel/store/table_model.h"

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

SaveProgressHandler g_progressHandler = nullptr;
void *g_progressContext = nullptr;

// Rows of the table a save has a statement for.
int64_t changed_rows(const TableData *table) {
  int64_t count = 0;
  for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
    if (statement_for(row->state) != Statement::kNone) ++count;
  }
  return count;
}

// Writes the table's changed rows through the batch. A written row becomes
// stored once its change is durable; a deleted one is marked for
// remove_deleted. False when a changed row could not be written (it keeps
// its state).
bool save_rows(TableData *table, const char *connectionName, zorrel::SaveBatch &batch) {
  if (!batch.reach(connectionName)) return false;
  const SaveProgressHandler progress = g_progressHandler;
  const int64_t total = progress != nullptr ? changed_rows(table) : 0;
  int64_t done = 0;
  bool all_saved = true;
  for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
    const Statement kind = statement_for(row->state);
    if (kind == Statement::kNone) continue;
    const unsigned char saved = kind == Statement::kDelete ? ROW_STATE_DELETED : ROW_STATE_STORED;
    if (batch.write(connectionName, table->name, row, change_for(kind), row, [row, saved] { row->state = saved; }) !=
        zorrel::RowWrite::kWritten) {
      all_saved = false;
    }
    if (progress != nullptr) progress(table->name, ++done, total, g_progressContext);
  }
  return all_saved;
}

// Unlinks and frees the rows whose delete was saved, in one walk.
void remove_deleted(TableData *table) {
  RowObject *previous = nullptr;
  for (RowObject *row = table->firstRow; row != nullptr;) {
    RowObject *next = row->next;
    previous = row->state == ROW_STATE_DELETED ? zorrel::tables::DeleteKnownRow(table, previous, row) : row;
    row = next;
  }
}

// Saves the tables (each a name and its connection) in one batch, under
// the criteria lock. False when a changed row was not saved.
bool save_tables(const std::vector<std::pair<TableData *, const char *>> &tables) {
  const void *lockKey = GetCriteriaLockKey();
  LockObject(lockKey);
  const bool saved = zorrel::SaveInBatch([&tables](zorrel::SaveBatch &batch) {
    bool all_saved = true;
    for (const auto &[table, connectionName] : tables) all_saved = save_rows(table, connectionName, batch) && all_saved;
    return all_saved;
  });
  for (const auto &entry : tables) remove_deleted(entry.first);
  UnlockObject(lockKey);
  return saved;
}

// Adds the table and its connection, once however often a list names it
// (its rows are written once per batch); false when either is unknown.
bool table_to_save(const char *tableName, std::vector<std::pair<TableData *, const char *>> &tables) {
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return false;
  DataSourceMapEntry *entry = GetDataSourceMapEntry(table->name);
  if (entry == nullptr) return false;
  for (const auto &listed : tables) {
    if (listed.first == table) return true;
  }
  tables.emplace_back(table, entry->connectionName);
  return true;
}

}  // namespace

extern "C" {

void SetSaveProgressHandler(SaveProgressHandler handler, void *context) {
  g_progressHandler = handler;
  g_progressContext = context;
}

ZStatus SaveTable(const char *tableName) {
  LogTrace("@@@ Inside SaveTable @@@\n");
  try {
    std::vector<std::pair<TableData *, const char *>> tables;
    return table_to_save(tableName, tables) && save_tables(tables) ? TRUE : FALSE;
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    return FALSE;
  }
}

ZStatus SaveAllTables(void) {
  LogTrace("@@@ Inside SaveAllTables @@@\n");
  try {
    std::vector<std::pair<TableData *, const char *>> tables;
    for (VectorNode *link = GetTableDataList()->head; link != nullptr; link = link->next) {
      table_to_save(static_cast<TableData *>(link->element)->name, tables);
    }
    save_tables(tables);
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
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
  try {
    std::vector<std::pair<TableData *, const char *>> tables;
    std::string line;
    while (zorrel::lists::read_line(list.file.get(), line)) {
      const size_t space = line.find(' ');
      const std::string name =
          space != std::string::npos ? line.substr(0, space) : zorrel::lists::without_line_end(line);
      if (!name.empty()) table_to_save(name.c_str(), tables);
    }
    save_tables(tables);
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
  }
  return TRUE;
}

}  // extern "C"
