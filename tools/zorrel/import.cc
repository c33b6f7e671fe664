// zorrel import: reads an XML table-data document into the in-memory
// tables and saves every table that then has rows to write.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zorrel/commands.h"
#include "tools/zorrel/data_folder.h"
#include "tools/zorrel/progress.h"
#include "tools/zorrel/tool_error.h"
#include "zorrel/dataobjects/table_save.h"
#include "zorrel/store/table_model.h"
#include "zorrel/store/xml_table_reader.h"

namespace zorrel_tool {
namespace {

// Rows a save would write: new, updated, or stored and marked deleted.
int64_t rows_to_save(const TableData &table) {
  // Counts rows whose state is exactly 2, 5 or 6, or that have both the STORED and DELETED bits
  // set.
  int64_t count = 0;
  for (const RowObject *row = table.firstRow; row != nullptr; row = row->next) {
    const unsigned state = row->state;
    const bool deleted = (state & ROW_STATE_STORED) != 0 && (state & ROW_STATE_DELETED) != 0;
    if (state == 2 || state == 5 || state == 6 || deleted) ++count;
  }
  return count;
}

// A table to save, with its row count taken before any save.
struct Pending {
  std::string table;
  int64_t rows;
};

// The progress of an import's saves: the rows of the tables saved before
// the current one, plus the current table's rows written so far.
struct SaveProgress {
  Progress *progress;
  int64_t before = 0;

  // done counts rows within the current table; adding before turns it into a count over the whole
  // import.
  static void on_row(const char *, int64_t done, int64_t, void *context) {
    auto *self = static_cast<SaveProgress *>(context);
    self->progress->set(self->before + done);
  }
};

// Only plain tables with at least one row to write are listed, in the order of the loaded table
// list.
std::vector<Pending> tables_to_save() {
  std::vector<Pending> pending;
  for (VectorNode *link = GetTableDataList()->head; link != nullptr; link = link->next) {
    const auto *table = static_cast<const TableData *>(link->element);
    if (table->kind != TABLE_KIND_TABLE) continue;
    const int64_t rows = rows_to_save(*table);
    if (rows > 0) pending.push_back({table->name, rows});
  }
  return pending;
}

}  // namespace

int run_import(const CommonOptions &common, const std::string &document) {
  const std::string path = absolute_path(document);
  if (!file_exists(path)) throw ToolError(document + ": no such file");
  const DataFolder folder(common.root);
  LibrarySession session(folder, log_path(common, folder));

  // A failed read throws here, before any table has been saved.
  if (ConstructTableDataFromXMLFile(path.c_str()) != TRUE) {
    throw ToolError(document +
                    ": not read into the tables (not well-formed, or a row the dictionary refuses; "
                    "see the log); nothing was saved");
  }
  const std::vector<Pending> pending = tables_to_save();
  int64_t total = 0;
  for (const Pending &table : pending) total += table.rows;

  int status = 0;
  Progress progress("import", total);
  SaveProgress saving{&progress};
  // The handler holds a pointer to saving, so it is cleared below before saving goes out of scope.
  SetSaveProgressHandler(&SaveProgress::on_row, &saving);
  for (const Pending &table : pending) {
    const bool saved = SaveTable(table.table.c_str()) == TRUE;
    const TableData *data = GetTableDataByName(table.table.c_str());
    // Rows still waiting after the save count as not saved; a table that can no longer be found
    // counts all its rows.
    const int64_t left = data != nullptr ? rows_to_save(*data) : table.rows;
    // before advances by the planned rows, not the saved ones. With tables of 10 and 5 rows,
    // progress is set to 10 after the first table, whatever it saved, and ends at 15.
    saving.before += table.rows;
    progress.set(saving.before);
    // A failed table sets exit status 1, but the tables after it are still saved.
    if (!saved || left > 0) {
      std::fprintf(stderr, "zorrel: %s: %lld of %lld rows were not saved (see the log)\n",
                   table.table.c_str(), static_cast<long long>(left),
                   static_cast<long long>(table.rows));
      status = 1;
    }
    const long long saved_rows = table.rows - left;
    std::printf("%s: %lld row%s saved\n", table.table.c_str(), saved_rows, saved_rows == 1 ? "" : "s");
  }
  SetSaveProgressHandler(nullptr, nullptr);
  progress.finish();
  // No row needed saving, so nothing was written.
  if (pending.empty()) std::printf("%s: no rows to save\n", document.c_str());
  return status;
}

}  // namespace zorrel_tool
