// zorrel select and export: the rows of one table, chosen in memory with
// the criteria language (select) or all of them (export), in one of the
// row formats.
#include <strings.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/zorrel/commands.h"
#include "tools/zorrel/data_folder.h"
#include "tools/zorrel/progress.h"
#include "tools/zorrel/row_writer.h"
#include "tools/zorrel/tool_error.h"
#include "zorrel/store/criteria.h"
#include "zorrel/store/table_model.h"

namespace zorrel_tool {
namespace {

// A parsed criteria, parsed and freed under the criteria lock as the
// language asks.
struct CriteriaFree {
  void operator()(CriteriaNode *tree) const {
    LockCriteria();
    FreeCriteriaTree(tree);
    UnlockCriteria();
  }
};
using CriteriaTree = std::unique_ptr<CriteriaNode, CriteriaFree>;

// The criteria's tree. Throws UsageError saying where it fails to parse:
// the reason, the offset, and the text with a caret under the token at fault.
CriteriaTree parse_or_explain(const std::string &criteria) {
  char reason[128] = "";
  int32_t offset = 0;
  LockCriteria();
  CriteriaTree tree(ParseCriteriaExplained(criteria.c_str(), reason, sizeof reason, &offset));
  UnlockCriteria();
  if (tree != nullptr) return tree;
  throw UsageError("criteria: " + std::string(reason) + " at offset " + std::to_string(offset) +
                   "\n  " + criteria + "\n  " + std::string(static_cast<size_t>(offset), ' ') + "^");
}

bool has_column(const TableDefn &table, const char *name) {
  for (VectorNode *link = table.columns->head; link != nullptr; link = link->next) {
    if (strcasecmp(static_cast<const ColumnDefn *>(link->element)->name, name) == 0) return true;
  }
  return false;
}

// A comparison of a column the table does not have matches no row; that is
// almost always a typing error, so it is refused.
void check_columns(const TableDefn &table, const CriteriaNode *tree) {
  std::vector<const CriteriaNode *> pending = {tree};
  while (!pending.empty()) {
    const CriteriaNode *node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->column != nullptr && !has_column(table, node->column)) {
      throw UsageError("criteria: table " + std::string(table.name) + " has no column " + node->column);
    }
    pending.push_back(node->left);
    pending.push_back(node->right);
  }
}

int write_rows(const TableData &table, ResultData *result, RowFormat format, const char *what) {
  if (result == nullptr) throw ToolError(std::string(table.name) + ": the rows could not be selected");
  std::unique_ptr<ResultData, void (*)(ResultData *)> rows(result, FreeResultData);
  std::unique_ptr<RowWriter> writer = RowWriter::make(format, *table.tableDefn, stdout);
  Progress progress(std::string(what) + " " + table.name, rows->rowCount);
  while (const RowObject *row = GotoNextRowObject(rows.get())) {
    writer->row(*row);
    progress.advance();
  }
  progress.finish();
  if (!writer->finish()) throw ToolError("standard output: the rows could not be written");
  return 0;
}

}  // namespace

int run_select(const CommonOptions &common, const std::string &table_name, const std::string &criteria,
               RowFormat format) {
  // Parsed before the start, so that a mistyped criteria opens no database.
  const CriteriaTree tree = criteria.empty() ? nullptr : parse_or_explain(criteria);
  const DataFolder folder(common.root);
  LibrarySession session(folder, log_path(common, folder));
  const TableData &table = loaded_table(table_name);
  check_columns(*table.tableDefn, tree.get());
  return write_rows(table, SelectRows(table.name, criteria.empty() ? nullptr : criteria.c_str()),
                    format, "select");
}

int run_export(const CommonOptions &common, const std::string &table_name, RowFormat format) {
  const DataFolder folder(common.root);
  LibrarySession session(folder, log_path(common, folder));
  const TableData &table = loaded_table(table_name);
  return write_rows(table, SelectRows(table.name, nullptr), format, "export");
}

}  // namespace zorrel_tool
