// The connection files: connparams.txt and dsn_table_map.txt. The library
// reads both word by word across line breaks, so one short or long line
// shifts every entry after it; the check therefore reads them line by line.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/zorrel/check.h"
#include "zorrel/store/data_dictionary.h"

namespace zorrel_tool::check {
namespace {

// Words past the tenth form the connection string, which follows the YES flag.
constexpr size_t kConnectionWords = 10;
constexpr size_t kLongestWord = 255;
constexpr size_t kLongestConnectionString = 254;
constexpr const char *kDatabaseTypes[] = {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"};

// errno is cleared because strtol only sets it on error. "12x" stops at 'x' and fails, and an
// empty word fails because end stays at its start.
bool is_decimal_number(const std::string &word) {
  errno = 0;
  char *end = nullptr;
  std::strtol(word.c_str(), &end, 10);
  return !word.empty() && end != word.c_str() && *end == '\0' && errno != ERANGE;
}

// Compares without regard to case, so "pgsql" is accepted.
bool is_database_type(const std::string &word) {
  return std::any_of(std::begin(kDatabaseTypes), std::end(kDatabaseTypes),
                     [&](const char *type) { return strcasecmp(type, word.c_str()) == 0; });
}

std::string required_file_missing() { return "cannot be read; the library does not start without it"; }

}  // namespace

// Every non-blank line is checked in full and reports all of its problems.
std::map<std::string, long> check_connections(const DataFolder &folder, Report &report) {
  const std::string path = folder.path("connparams.txt");
  if (!file_exists(path)) {
    report.problem(path, 0, required_file_missing());
    return {};
  }
  std::map<std::string, long> connections;
  bool any = false;
  for (const ListLine &line : read_lines(path)) {
    const std::vector<LineWord> words = words_of(line.text);
    if (words.empty()) continue;
    any = true;
    const auto problem = [&](const std::string &message) { report.problem(path, line.number, message); };
    // A short line is skipped before any field is read, so that words[9] below always exists.
    if (words.size() < kConnectionWords) {
      problem(std::to_string(words.size()) +
              " words; a connection has ten: first field, number, DSN, user, password, an unused word, "
              "connection name, provider, database type, YES or NO");
      continue;
    }
    for (size_t i = 0; i < kConnectionWords; ++i) {
      if (words[i].text.size() > kLongestWord) {
        problem("word " + std::to_string(i + 1) + " is longer than " + std::to_string(kLongestWord) + " characters");
      }
    }
    if (!is_decimal_number(words[1].text)) problem("number " + quoted(words[1].text) + " is not a decimal number");
    if (words[7].text != "ODBC") problem("provider " + quoted(words[7].text) + " is unknown (the provider is ODBC)");
    if (!is_database_type(words[8].text)) {
      problem("database type " + quoted(words[8].text) + " is unknown (MYSQL, PGSQL, FIREBIRD or SQLITE)");
    }
    const std::string &flag = words[9].text;
    const bool yes = strcasecmp(flag.c_str(), "YES") == 0;
    if (!yes && strcasecmp(flag.c_str(), "NO") != 0) problem("flag " + quoted(flag) + " is neither YES nor NO");
    // The rest of the line begins with the blank that separates it from the flag.
    const std::string rest = line.text.substr(words[9].end);
    // Exactly ten words means nothing follows the flag: "... ODBC SQLITE YES" is reported.
    if (yes && words.size() == kConnectionWords) problem("YES without a connection string after it");
    // rest starts with the blank before the connection string, so that blank counts toward the
    // limit.
    if (rest.size() > kLongestConnectionString) {
      problem("the text after the flag is longer than " + std::to_string(kLongestConnectionString) + " characters");
    }
    // emplace keeps the first line for a repeated name, so the message can point back to it.
    const auto [first, added] = connections.emplace(words[6].text, line.number);
    if (!added) {
      problem("connection " + words[6].text + " is defined again; the library uses the one on line " +
              std::to_string(first->second));
    }
  }
  // Reached when the file is empty or has only blank lines.
  if (!any) report.problem(path, 0, "defines no connection; the library does not start without one");
  return connections;
}

void check_table_map(const DataFolder &folder, const std::map<std::string, long> &connections,
                     const std::vector<TableLocation> &tables, Report &report) {
  const std::string path = folder.path("dsn_table_map.txt");
  if (!file_exists(path)) {
    report.problem(path, 0, required_file_missing());
    return;
  }
  std::map<std::string, long> mapped;  // lower-case table name -> line
  for (const ListLine &line : read_lines(path)) {
    const std::vector<LineWord> words = words_of(line.text);
    const auto problem = [&](const std::string &message) { report.problem(path, line.number, message); };
    // A line such as "orders main items" has three words; it is reported and none of its pairs is
    // checked.
    if (words.size() % 2 != 0) {
      problem(std::to_string(words.size()) + " words; each line pairs a table name with a connection name");
      continue;
    }
    for (size_t i = 0; i < words.size(); i += 2) {
      const std::string &table = words[i].text;
      const std::string &connection = words[i + 1].text;
      // The lookup uses the library's dictionary, so this check runs after check_dictionary in
      // run_check.
      if (GetTableDefn(table.c_str()) == nullptr) problem("table " + quoted(table) + " is not in the dictionary");
      if (connections.count(connection) == 0) {
        problem("connection " + quoted(connection) + " is not defined in connparams.txt");
      }
      // Lower-casing makes "Orders" and "orders" one entry; the first line seen is kept.
      const auto [first, added] = mapped.emplace(lower_case(table), line.number);
      if (!added) {
        problem("table " + table + " is mapped again; the library uses the entry on line " +
                std::to_string(first->second));
      }
    }
  }
  // Without an entry the table is neither created, nor loaded, nor saved.
  for (const TableLocation &table : tables) {
    // tables holds only the first definition of each name, so a table defined twice is reported at
    // most once here.
    if (mapped.count(lower_case(table.name)) == 0) {
      report.problem(table.path, table.line, "table " + table.name + " has no connection in dsn_table_map.txt");
    }
  }
}

}  // namespace zorrel_tool::check
