// zorrel: checks a data folder, writes its SQL schema, and selects, imports
// and exports the rows of its tables, all through the library's C API.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/zorrel/commands.h"
#include "tools/zorrel/tool_error.h"
#include "zorrel/version.h"

namespace {

using zorrel_tool::RowFormat;

// These are the names select accepts for --format, matched regardless of case. export builds its
// own map with only csv and json, so "table" is refused there.
const std::map<std::string, RowFormat> kFormats = {
    {"table", RowFormat::kTable}, {"csv", RowFormat::kCsv}, {"json", RowFormat::kJson}};

// Every subcommand binds ROOT to the same CommonOptions. This works because exactly one subcommand
// is parsed per run.
CLI::Option *add_root(CLI::App *command, zorrel_tool::CommonOptions &common) {
  return command->add_option("ROOT", common.root, "library root (the folder that holds data/)")
      ->required();
}

// Only select, import and export get --log; check and schema take no log path.
void add_log(CLI::App *command, zorrel_tool::CommonOptions &common) {
  command->add_option("--log", common.log, "the library's log file (default ROOT/logs/zorrel.log)");
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Checks a data folder, writes its SQL schema, and selects, imports and exports "
               "table rows.",
               "zorrel"};
  // --version prints "zorrel " plus ZorrelVersion() and ends the parse through the ParseError
  // handler below with status 0.
  app.set_version_flag("--version", std::string("zorrel ") + ZorrelVersion());
  // Exactly one subcommand is required, so none or two is a parse failure and exits with 2.
  app.require_subcommand(1);

  // Parsing fills these values. table and format are shared by select and export, which can never
  // run in the same invocation.
  zorrel_tool::CommonOptions common;
  std::string dialect;
  std::vector<std::string> tables;
  std::string table;
  std::string criteria;
  std::string document;
  // This default applies only to select; export makes --format required, so the default never
  // reaches it.
  RowFormat format = RowFormat::kTable;

  CLI::App *check = app.add_subcommand(
      "check", "Load every file of the data folder without a database and report what is wrong");
  add_root(check, common);

  CLI::App *schema = app.add_subcommand(
      "schema", "Write the CREATE TABLE statements of the dictionary, referenced tables first");
  add_root(schema, common);
  // run_schema upper-cases the accepted name before asking for a query generator, so any letter
  // case works.
  schema->add_option("--dialect", dialect, "SQL dialect")
      ->required()
      ->check(CLI::IsMember({"mysql", "pgsql", "firebird", "sqlite"}, CLI::ignore_case));
  // Zero or more names may be given, and an empty list means every table.
  schema->add_option("TABLE", tables, "tables to write (default: all)");

  CLI::App *select = app.add_subcommand(
      "select", "Start the library and print the rows of a table that satisfy a criteria");
  add_root(select, common);
  select->add_option("TABLE", table, "table name")->required();
  // When omitted the string stays empty, and run_select then passes no criteria, so every row is
  // selected.
  select->add_option("CRITERIA", criteria, "criteria, e.g. \"QTY > 50 and WAREHOUSE_ID = 1\"");
  select->add_option("--format", format, "output format")
      ->transform(CLI::CheckedTransformer(kFormats, CLI::ignore_case));
  add_log(select, common);

  CLI::App *import = app.add_subcommand(
      "import", "Read an XML table-data document into the tables and save the changed tables");
  add_root(import, common);
  import->add_option("FILE", document, "XML table-data document")->required();
  add_log(import, common);

  CLI::App *exporter = app.add_subcommand("export", "Print every row of a table");
  add_root(exporter, common);
  exporter->add_option("TABLE", table, "table name")->required();
  // export has no aligned form, so --format must be given and must be csv or json.
  exporter->add_option("--format", format, "output format")
      ->required()
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, RowFormat>{{"csv", RowFormat::kCsv}, {"json", RowFormat::kJson}},
          CLI::ignore_case));
  add_log(exporter, common);

  // CLI11 would only say that a command is missing.
  const auto subcommands = app.get_subcommands([](CLI::App *) { return true; });
  // argv[1] is compared exactly and case-sensitively with each subcommand name; the always-true
  // filter lists them all.
  const bool known = argc > 1 && std::any_of(subcommands.begin(), subcommands.end(),
                                             [&](const CLI::App *c) { return c->get_name() == argv[1]; });
  // Arguments starting with '-', such as --help or --version, are left to CLI11. Any other unknown
  // first word exits with 2 and a list of the five commands.
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::fprintf(stderr, "zorrel: unknown command \"%s\" (check, schema, select, import or export)\n",
                 argv[1]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    // Help and version end well; every other parse failure is a usage error.
    return app.exit(error) == 0 ? 0 : 2;
  }

  try {
    // Exactly one of the branches below runs and overwrites this; 2 would only remain if none
    // matched.
    int status = 2;
    if (*check) status = zorrel_tool::run_check(common);
    if (*schema) status = zorrel_tool::run_schema(common, dialect, tables);
    if (*select) status = zorrel_tool::run_select(common, table, criteria, format);
    if (*import) status = zorrel_tool::run_import(common, document);
    if (*exporter) status = zorrel_tool::run_export(common, table, format);
    // Output that never reached its file is a failure, whatever the command.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      // Thrown as ToolError, so an unwritable standard output exits with 1 even after the command
      // itself succeeded.
      throw zorrel_tool::ToolError("standard output could not be written");
    }
    return status;
  } catch (const zorrel_tool::UsageError &error) {
    std::fprintf(stderr, "zorrel: %s\n", error.what());
    return 2;
  } catch (const zorrel_tool::ToolError &error) {
    std::fprintf(stderr, "zorrel: %s\n", error.what());
    return 1;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "zorrel: %s\n", error.what());
    return 1;
  }
}
