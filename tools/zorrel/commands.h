// The subcommands of the zorrel tool. Each returns the process's exit code
// (0 done, 1 the work failed) and throws ToolError or UsageError for the
// failures that end it early.
#pragma once

#include <string>
#include <vector>

namespace zorrel_tool {

enum class RowFormat { kTable, kCsv, kJson };

struct CommonOptions {
  std::string root;
  std::string log;  // empty: ROOT/logs/zorrel.log
};

// Loads every file of the data folder without a database and reports what
// is wrong with each on standard error; 1 when anything is.
int run_check(const CommonOptions &common);

// Writes the CREATE TABLE statements of the named tables (all when none) in
// the dialect, referenced tables first.
int run_schema(const CommonOptions &common, const std::string &dialect,
               const std::vector<std::string> &tables);

// Starts the library and prints the table's rows that satisfy the criteria.
int run_select(const CommonOptions &common, const std::string &table, const std::string &criteria,
               RowFormat format);

// Reads an XML table-data document into the tables and saves those it changed.
int run_import(const CommonOptions &common, const std::string &document);

// Prints every row of the table.
int run_export(const CommonOptions &common, const std::string &table, RowFormat format);

}  // namespace zorrel_tool
