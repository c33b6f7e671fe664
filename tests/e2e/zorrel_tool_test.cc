// The zorrel tool run as users run it, on a copy of the inventory example
// and a fresh SQLite database: what select prints is what the same SQL query
// returns, import saves what export then prints, schema output runs in the
// databases' own clients, and every failure names what is wrong.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/database_servers.h"
#include "tests/support/odbc_config.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::OdbcConfig;
using qvtest::read_file;
using qvtest::TempDir;
using qvtest::write_file;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Wraps a word in POSIX single quotes so the shell passes it unchanged as one argument. Each
// embedded quote becomes `'\''`: it closes the quote, adds an escaped quote, then reopens. For
// example, `it's` becomes `'it'\''s'`.
std::string quoted(const std::string &word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// Drops every `'\r'`, so output whose lines end in `\r\n` compares equal to the tool's output
// ending in `\n`.
std::string without_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Runs a shell command line in `folder`, its outputs captured.
Outcome run_shell(const std::string &folder, const std::string &command) {
  // Both outputs go to fixed files in the folder, so each run overwrites the previous run's files.
  // `command` is pasted in as shell text and is not quoted here, so callers must quote its words
  // themselves, as `command_line` does.
  const std::string line = "cd " + quoted(folder) + " && " + command + " > " + quoted(folder + "/out.txt") +
                           " 2> " + quoted(folder + "/err.txt");
  // `std::system` returns a wait status, not an exit code. A command killed by a signal is not
  // `WIFEXITED`, so it gets -1, the same value an `Outcome` starts with.
  const int status = std::system(line.c_str());
  Outcome run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(folder + "/out.txt");
  run.err = read_file(folder + "/err.txt");
  return run;
}

// Quotes every word and joins them with single spaces. An empty word still becomes `''` and stays
// a separate argument. An empty vector gives an empty line.
std::string command_line(const std::vector<std::string> &words) {
  std::string line;
  for (const std::string &word : words) line += (line.empty() ? "" : " ") + quoted(word);
  return line;
}

// A library root holding a copy of the inventory example's data folder.
void copy_example(const std::string &root) {
  std::filesystem::create_directories(root);
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/inventory/data", root + "/data",
                        std::filesystem::copy_options::recursive);
}

class ZorrelTool : public ::testing::Test {
 protected:
  // Each test gets a new library root and registers the ODBC data source "inventory" on
  // `database_`. That file does not exist yet; the tool's first start creates it.
  void SetUp() override {
    copy_example(root_);
    qvtest::odbc_config().add_data_source("inventory", OdbcConfig::kSqliteDriver,
                                          {{"Database", database_}, {"Timeout", "10000"}});
  }

  // `ZORREL_PATH` becomes the first word, and every run happens in `folder_`, where `run_shell`
  // also leaves its output files.
  Outcome zorrel(const std::vector<std::string> &arguments) {
    std::vector<std::string> words = {ZORREL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_shell(folder_.str(), command_line(words));
  }

  // What sqlite3 prints for the query on the tool's database, in a mode
  // ("csv", "json", "list").
  std::string sqlite(const std::string &query, const std::string &mode) {
    // `-bail` stops at the first SQL error, so a bad query gives a nonzero code instead of partial
    // output.
    const Outcome run = run_shell(folder_.str(), "sqlite3 -bail -" + mode + " " + quoted(database_) + " " + quoted(query));
    // This uses EXPECT rather than ASSERT because ASSERT_* cannot be used in a function that
    // returns a value; the output is returned even when the query failed.
    EXPECT_EQ(run.code, 0) << query << "\n" << run.err;
    return without_returns(run.out);
  }

  TempDir folder_;
  // `root_` and `database_` are built from `folder_`, so `folder_` must stay declared above them
  // to be initialized first.
  const std::string root_ = folder_ / "root";
  const std::string database_ = folder_ / "inventory.db";
};

// sqlite3's csv mode prints no header line, so the tests prepend the header the tool prints before
// comparing.
const char *const kStockHeader = "STOCK_ID,WAREHOUSE_ID,PRODUCT_ID,QTY\n";

nlohmann::json json_or_empty(const std::string &text) {
  // sqlite3's json mode prints nothing for a query that matches no rows, so empty text is turned
  // into an empty array to compare with the tool's `[]`.
  return text.empty() ? nlohmann::json::array() : nlohmann::json::parse(text);
}

// Splits on any whitespace, so the table format's column padding does not affect the comparison.
std::vector<std::string> words_of(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST_F(ZorrelTool, SelectPrintsTheRowsTheSameSqlQueryReturns) {
  struct Case {
    const char *criteria;
    const char *where;
  };
  // Each case pairs the tool's criteria syntax (lowercase `and`/`or`) with the SQL WHERE clause
  // meant to select the same rows. An empty criteria string means all rows, matched here by `1 =
  // 1`.
  const Case cases[] = {
      {"", "1 = 1"},
      {"QTY > 50", "QTY > 50"},
      {"WAREHOUSE_ID = 1 and QTY < 100", "WAREHOUSE_ID = 1 AND QTY < 100"},
      {"(PRODUCT_ID = 10 and QTY >= 100) or QTY = 4", "(PRODUCT_ID = 10 AND QTY >= 100) OR QTY = 4"},
      {"QTY > 1000", "QTY > 1000"},
  };
  // The first start creates the database and writes the default rows.
  ASSERT_EQ(zorrel({"select", root_, "Stock"}).code, 0);
  for (const Case &c : cases) {
    // `ORDER BY STOCK_ID` makes the comparison assume that the tool prints rows in identifier
    // order.
    const std::string query = std::string("SELECT * FROM Stock WHERE ") + c.where + " ORDER BY STOCK_ID";
    std::vector<std::string> args = {"select", root_, "Stock"};
    // An empty criteria string adds no argument at all, rather than an empty one.
    if (*c.criteria != '\0') args.push_back(c.criteria);

    // The format value is kept as the last argument so that `args.back()` can switch it to json
    // and then table below.
    args.insert(args.end(), {"--format", "csv"});
    Outcome run = zorrel(args);
    EXPECT_EQ(run.code, 0) << c.criteria << "\n" << run.err;
    EXPECT_EQ(run.out, kStockHeader + sqlite(query, "csv")) << c.criteria;

    args.back() = "json";
    run = zorrel(args);
    EXPECT_EQ(run.code, 0) << c.criteria;
    EXPECT_EQ(nlohmann::json::parse(run.out), json_or_empty(sqlite(query, "json"))) << c.criteria;

    args.back() = "table";
    run = zorrel(args);
    EXPECT_EQ(run.code, 0) << c.criteria;
    // Header, rule, the rows, and the count line.
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Header, rule and count line make at least three lines, even when no row matches.
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(words_of(lines[0]), words_of("STOCK_ID WAREHOUSE_ID PRODUCT_ID QTY"));
    std::string rows;
    // Starting at index 2 skips the header and the rule, and `i + 1 < size` leaves out the final
    // count line.
    for (size_t i = 2; i + 1 < lines.size(); ++i) rows += lines[i] + "\n";
    const std::string expected = sqlite(query, "list");
    std::string expected_rows = expected;
    // List mode separates fields with `'|'`. Replacing it with spaces lets both sides be compared
    // as plain word sequences.
    std::replace(expected_rows.begin(), expected_rows.end(), '|', ' ');
    EXPECT_EQ(words_of(rows), words_of(expected_rows)) << c.criteria;
    // Each row in list output ends with one newline, so the newline count is the row count: 1
    // gives "(1 row)", and 0 or 3 give "(0 rows)" and "(3 rows)".
    const size_t count = std::count(expected.begin(), expected.end(), '\n');
    EXPECT_EQ(lines.back(), "(" + std::to_string(count) + (count == 1 ? " row)" : " rows)"));
  }
}

TEST_F(ZorrelTool, ImportedRowsAreSavedAndExportAsTheDatabaseHoldsThem) {
  const Outcome import = zorrel({"import", root_, std::string(QV_SOURCE_DIR) + "/tests/e2e/zorrel/import.xml"});
  ASSERT_EQ(import.code, 0) << import.err;
  // The import reports one line per table, in this order, with the singular "row" for a count of
  // 1.
  EXPECT_EQ(import.out, "Warehouse: 1 row saved\nProduct: 2 rows saved\nStock: 2 rows saved\n");

  // Each export is a new start: the rows come back from the database.
  Outcome run = zorrel({"export", root_, "Warehouse", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  // The field holding a comma and quotes is wrapped in quotes, and each inner quote is doubled.
  // Non-ASCII bytes pass through unchanged.
  EXPECT_EQ(run.out, "WAREHOUSE_ID,CITY\n1,Lyon\n2,Porto\n3,\"S\xC3\xA3o Paulo, \"\"Centro\"\"\"\n");
  run = zorrel({"export", root_, "Product", "--format", "csv"});
  // A value with leading or trailing spaces is quoted so the spaces survive.
  EXPECT_EQ(run.out, "PRODUCT_ID,NAME\n10,Bolt\n11,Nut\n12,Washer\n13,\" spaced \"\n");

  for (const char *table : {"Warehouse", "Product", "Stock"}) {
    run = zorrel({"export", root_, table, "--format", "json"});
    ASSERT_EQ(run.code, 0) << table << "\n" << run.err;
    // `ORDER BY rowid` expects export to list rows in the order the database stored them.
    EXPECT_EQ(nlohmann::json::parse(run.out),
              nlohmann::json::parse(sqlite(std::string("SELECT * FROM ") + table + " ORDER BY rowid", "json")))
        << table;
  }
  const nlohmann::json stock = nlohmann::json::parse(zorrel({"export", root_, "Stock", "--format", "json"}).out);
  // Five Stock rows are expected here; the imported rows come after the first three, which is why
  // index 3 holds warehouse 3 with QTY 500.
  ASSERT_EQ(stock.size(), 5u);
  EXPECT_EQ(stock[3]["WAREHOUSE_ID"], 3);
  EXPECT_EQ(stock[3]["QTY"], 500);
  EXPECT_NE(stock[3]["STOCK_ID"], stock[4]["STOCK_ID"]);  // each row got its own identifier

  // A document that is not well-formed changes nothing.
  write_file(folder_ / "broken.xml", "<Inventory><Product PRODUCT_ID=\"20\" NAME=\"x\"/>");
  // The document never closes `<Inventory>`, so it is not well-formed.
  run = zorrel({"import", root_, folder_ / "broken.xml"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("broken.xml: not read into the tables"), std::string::npos) << run.err;
  // The count stays at the four Products seen in the csv export above, so product 20 was not
  // saved.
  EXPECT_EQ(sqlite("SELECT count(*) FROM Product", "list"), "4\n");
}

TEST_F(ZorrelTool, ValuesPrintAsTheirColumnTypes) {
  // Replaces the example's dictionary and default rows, so Product has the ACTIVE, ADDED and PRICE
  // columns. The second default row leaves those three out, and the expected output shows true,
  // null and 2.5 for them.
  write_file(root_ + "/data/inventory.xml",
             read_file(std::string(QV_SOURCE_DIR) + "/tests/e2e/zorrel/reversed_inventory.xml"));
  write_file(root_ + "/data/defaults.xml",
             "<Inventory>\n"
             "  <Product PRODUCT_ID=\"10\" NAME=\"Bolt\" ACTIVE=\"false\" ADDED=\"2026-12-13 10:11:12\" PRICE=\"0.1\"/>\n"
             "  <Product PRODUCT_ID=\"11\" NAME=\"\"/>\n"
             "</Inventory>\n");
  Outcome run = zorrel({"export", root_, "Product", "--format", "json"});
  ASSERT_EQ(run.code, 0) << run.err;
  // The exact JSON text is expected: an array with one compact object per line, booleans and
  // numbers unquoted, and a missing time as null.
  EXPECT_EQ(run.out,
            "[\n"
            "  {\"PRODUCT_ID\":10,\"NAME\":\"Bolt\",\"ACTIVE\":false,\"ADDED\":\"2026-12-13 10:11:12\",\"PRICE\":0.1},\n"
            "  {\"PRODUCT_ID\":11,\"NAME\":\"\",\"ACTIVE\":true,\"ADDED\":null,\"PRICE\":2.5}\n"
            "]\n");
  // A new start reads the rows back from SQLite, where the boolean is a
  // number: false stays false.
  run = zorrel({"export", root_, "Product", "--format", "csv"});
  EXPECT_EQ(run.out,
            "PRODUCT_ID,NAME,ACTIVE,ADDED,PRICE\n"
            "10,Bolt,false,2026-12-13 10:11:12,0.1\n"
            "11,\"\",true,,2.5\n");  // an empty text is quoted; null is an empty field
  run = zorrel({"select", root_, "Product", "PRODUCT_ID = 10"});
  // Column width is the wider of the header and its values; columns are separated by two spaces,
  // numbers are right-aligned and text left-aligned. For example, `10` is padded to the 10
  // characters of "PRODUCT_ID".
  EXPECT_EQ(run.out,
            "PRODUCT_ID  NAME  ACTIVE  ADDED                PRICE\n"
            "----------  ----  ------  -------------------  -----\n"
            "        10  Bolt  false   2026-12-13 10:11:12    0.1\n"
            "(1 row)\n");
}

TEST_F(ZorrelTool, SchemaRunsInSqlite3WithReferencedTablesFirst) {
  write_file(root_ + "/data/reversed.xml", read_file(std::string(QV_SOURCE_DIR) + "/tests/e2e/zorrel/reversed_inventory.xml"));
  // `datadictionary.txt` names the dictionary file to load. Each dictionary is tried with both
  // dialects, and each output must load into sqlite3.
  for (const char *dictionary : {"inventory.xml", "reversed.xml"}) {
    write_file(root_ + "/data/datadictionary.txt", std::string(dictionary) + "\n");
    for (const char *dialect : {"pgsql", "sqlite"}) {
      const Outcome schema = zorrel({"schema", root_, "--dialect", dialect});
      ASSERT_EQ(schema.code, 0) << dictionary << " " << dialect << "\n" << schema.err;
      const size_t stock = schema.out.find("CREATE TABLE Stock(");
      ASSERT_NE(stock, std::string::npos);
      // If a table is missing, `find` returns npos, which is never less than `stock`, so this
      // check fails too.
      EXPECT_LT(schema.out.find("CREATE TABLE Warehouse("), stock) << dictionary;
      EXPECT_LT(schema.out.find("CREATE TABLE Product("), stock) << dictionary;

      const std::string file = folder_ / (std::string(dialect) + ".sql");
      write_file(file, "PRAGMA foreign_keys = ON;\n" + schema.out);
      // Without this removal, the second load would hit tables already created by the first.
      std::filesystem::remove(folder_ / "fresh.db");
      const Outcome load = run_shell(folder_.str(), "sqlite3 -bail fresh.db < " + quoted(file));
      EXPECT_EQ(load.code, 0) << dictionary << " " << dialect << "\n" << load.err << "\n" << schema.out;
    }
  }
  // Named tables only, still in reference order.
  const Outcome some = zorrel({"schema", root_, "--dialect", "mysql", "Stock", "Warehouse"});
  ASSERT_EQ(some.code, 0);
  EXPECT_EQ(some.out.find("CREATE TABLE Product("), std::string::npos);
  // Warehouse must come first even though it is named after Stock.
  EXPECT_LT(some.out.find("CREATE TABLE Warehouse("), some.out.find("CREATE TABLE Stock("));
}

TEST(ZorrelToolServer, PgsqlSchemaRunsInPostgreSQL) {
  qvtest::PostgresFixture server;
  TempDir folder;
  const std::string root = folder / "root";
  copy_example(root);
  write_file(root + "/data/reversed.xml", read_file(std::string(QV_SOURCE_DIR) + "/tests/e2e/zorrel/reversed_inventory.xml"));
  // `-X` skips any psqlrc file. `ON_ERROR_STOP=1` makes psql exit nonzero on the first failed
  // statement. The trailing space lets a database option be appended.
  const std::string psql = qvtest::find_program("psql") + " -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                           std::to_string(server.port()) + " -U postgres ";
  // A second, empty database lets the reversed schema load without clashing with the tables the
  // inventory schema creates in postgres.
  ASSERT_EQ(run_shell(folder.str(), psql + "-d postgres -c 'CREATE DATABASE reversed'").code, 0);
  for (const char *dictionary : {"inventory.xml", "reversed.xml"}) {
    write_file(root + "/data/datadictionary.txt", std::string(dictionary) + "\n");
    const Outcome schema = run_shell(folder.str(), command_line({ZORREL_PATH, "schema", root, "--dialect", "pgsql"}));
    ASSERT_EQ(schema.code, 0) << schema.err;
    write_file(folder / "schema.sql", schema.out);
    const std::string database = std::string(dictionary) == "inventory.xml" ? "postgres" : "reversed";
    const Outcome load = run_shell(folder.str(), psql + "-d " + database + " -f schema.sql");
    EXPECT_EQ(load.code, 0) << dictionary << "\n" << load.err << "\n" << schema.out;
    const Outcome tables = run_shell(
        folder.str(), psql + "-d " + database +
                          " -tA -c \"SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'\"");
    // The two dictionaries are expected to yield 4 and 3 tables in the public schema.
    EXPECT_EQ(tables.out, std::string(dictionary) == "inventory.xml" ? "4\n" : "3\n") << tables.err;
  }
}

TEST_F(ZorrelTool, FailuresSayWhatIsWrongWithTheirExitCode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;  // in standard error (standard output for the 0 cases)
  };
  const std::string nowhere = folder_ / "nowhere";
  // The cases expect code 2 for usage and criteria errors, 1 for failures met while running, and 0
  // for version and help. `says` only has to appear somewhere in the output.
  const std::vector<Case> cases = {
      {{}, 2, "A subcommand is required"},
      {{"select"}, 2, "ROOT is required"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"select", root_, "Stock", "QTY >> 10"}, 2, "criteria: syntax error at offset 5\n  QTY >> 10\n       ^\n"},
      {{"select", root_, "Stock", "QTY > 5 and"}, 2, "criteria: syntax error at offset 11\n"},
      {{"select", root_, "Stock", "QTYX > 1"}, 2, "criteria: table Stock has no column QTYX"},
      {{"select", root_, "Nope"}, 1, "zorrel: Nope: no such table in the data dictionary"},
      {{"select", nowhere, "Stock"}, 2, nowhere + ": not a library root"},
      {{"export", root_, "Stock"}, 2, "--format is required"},
      {{"export", root_, "Stock", "--format", "xml"}, 2, "xml"},
      {{"schema", root_, "--dialect", "oracle"}, 2, "oracle"},
      {{"schema", root_, "--dialect", "sqlite", "Nope"}, 1, "zorrel: Nope: no such table in the data dictionary"},
      {{"import", root_, folder_ / "missing.xml"}, 1, "missing.xml: no such file"},
      {{"--version"}, 0, "zorrel 1.0.0"},
      {{"select", "--help"}, 0, "CRITERIA"},
  };
  for (const Case &c : cases) {
    const Outcome run = zorrel(c.args);
    const std::string what = command_line(c.args);
    EXPECT_EQ(run.code, c.code) << what << "\n" << run.err;
    const std::string &said = c.code == 0 ? run.out : run.err;
    EXPECT_NE(said.find(c.says), std::string::npos) << what << "\n" << said;
  }
  // Output that cannot be written is a failure, not a silent success.
  const Outcome full = run_shell(
      folder_.str(), "(" + command_line({ZORREL_PATH, "schema", root_, "--dialect", "sqlite"}) + " > /dev/full)");
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("zorrel: standard output could not be written"), std::string::npos) << full.err;

  // A start that fails points at the log that says why.
  std::filesystem::remove(root_ + "/data/connparams.txt");
  const Outcome run = zorrel({"select", root_, "Stock", "--log", folder_ / "tool.log"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("the library did not start (its reasons are in " + folder_ / "tool.log" + ")"),
            std::string::npos)
      << run.err;
  EXPECT_NE(read_file(folder_ / "tool.log").find("connparams"), std::string::npos);
}

TEST_F(ZorrelTool, ProgressLineOnlyOnATerminal) {
  // A document of 6,000 new products, from identifier `first` on.
  const auto products = [this](int first, const std::string &name) {
    // Each call writes a new file and returns its path.
    std::string document = "<Inventory>\n";
    for (int i = first; i < first + 6000; ++i) {
      document += "  <Product PRODUCT_ID=\"" + std::to_string(i) + "\" NAME=\"part " + std::to_string(i) + "\"/>\n";
    }
    write_file(folder_ / name, document + "</Inventory>\n");
    return folder_ / name;
  };
  const Outcome import = zorrel({"import", root_, products(100, "many.xml")});
  ASSERT_EQ(import.code, 0) << import.err;
  // Through a pipe, stderr gets no progress line.
  EXPECT_EQ(import.err, "");
  const Outcome piped = zorrel({"export", root_, "Product", "--format", "csv"});
  EXPECT_EQ(piped.err, "");
  // 6003 lines are the header plus 6002 products: the 6,000 imported and two others already in the
  // copied example.
  EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 6003);

  // script(1) gives the tool a terminal; its output file is the terminal's.
  const auto on_terminal = [this](const std::vector<std::string> &args) {
    // Standard output is thrown away, so what `script` captures is only what the tool writes to
    // the terminal, such as its progress line.
    const std::string inner = command_line(args) + " > /dev/null";
    // `-q` drops script's own banners, `-e` returns the child's exit code, `-c` runs the command
    // line, and `/dev/null` discards the typescript file.
    const Outcome terminal = run_shell(folder_.str(), "script -qec " + quoted(inner) + " /dev/null");
    EXPECT_EQ(terminal.code, 0) << terminal.err;
    return terminal.out;
  };
  std::string shown = on_terminal({ZORREL_PATH, "export", root_, "Product", "--format", "csv"});
  EXPECT_NE(shown.find("export Product: 6002/6002 rows"), std::string::npos) << shown;
  // Identifiers from 10000 on cannot collide with the 100 to 6099 imported above, so all 6,000
  // rows are new.
  shown = on_terminal({ZORREL_PATH, "import", root_, products(10000, "more.xml")});
  EXPECT_NE(shown.find("import: 6000/6000 rows"), std::string::npos) << shown;
}

}  // namespace
