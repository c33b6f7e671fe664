// zorrel schema: the dictionary's CREATE TABLE statements in one dialect,
// each table after the tables its foreign keys reference, so the output can
// be piped straight into the database's client.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/zorrel/commands.h"
#include "tools/zorrel/data_folder.h"
#include "tools/zorrel/tool_error.h"
#include "zorrel/db/provider.h"

namespace zorrel_tool {
namespace {

bool same_name(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// The tables named on the command line (all when none), in dictionary order.
std::vector<TableDefn *> chosen_tables(const std::vector<std::string> &names) {
  const std::vector<TableDefn *> all = dictionary_tables();
  if (names.empty()) return all;
  std::vector<TableDefn *> chosen;
  for (const std::string &name : names) {
    TableDefn *table = GetTableDefn(name.c_str());
    if (table == nullptr) throw ToolError(name + ": no such table in the data dictionary");
    if (std::find(chosen.begin(), chosen.end(), table) == chosen.end()) chosen.push_back(table);
  }
  std::sort(chosen.begin(), chosen.end(), [&all](TableDefn *a, TableDefn *b) {
    return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
  });
  return chosen;
}

// True when `table` references another table of `pending` (itself aside).
bool waits_for(const TableDefn *table, const std::vector<TableDefn *> &pending) {
  if (table->constraints == nullptr || table->constraints->foreignKeys == nullptr) return false;
  for (VectorNode *link = table->constraints->foreignKeys->head; link != nullptr;
       link = link->next) {
    const auto *key = static_cast<const ForeignKeyDefn *>(link->element);
    if (same_name(key->refTable, table->name)) continue;
    for (const TableDefn *other : pending) {
      if (other != table && same_name(key->refTable, other->name)) return true;
    }
  }
  return false;
}

// Referenced tables first; otherwise dictionary order. Tables that refer to
// each other in a ring keep dictionary order after the rest.
std::vector<TableDefn *> in_reference_order(std::vector<TableDefn *> pending) {
  std::vector<TableDefn *> ordered;
  while (!pending.empty()) {
    auto ready = std::find_if(pending.begin(), pending.end(),
                              [&pending](TableDefn *t) { return !waits_for(t, pending); });
    if (ready == pending.end()) {
      std::string names;
      for (const TableDefn *table : pending) names += (names.empty() ? "" : ", ") + std::string(table->name);
      std::fprintf(stderr,
                   "zorrel: tables %s refer to each other; they follow in dictionary order\n",
                   names.c_str());
      ordered.insert(ordered.end(), pending.begin(), pending.end());
      break;
    }
    ordered.push_back(*ready);
    pending.erase(ready);
  }
  return ordered;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int run_schema(const CommonOptions &common, const std::string &dialect,
               const std::vector<std::string> &tables) {
  const DataFolder folder(common.root);
  load_dictionary(folder);
  InitQueryGenerators();
  const QueryGenerator *generator = GetQueryGenerator(upper(dialect).c_str());
  if (generator == nullptr) throw UsageError(dialect + ": no such dialect");

  for (const TableDefn *table : in_reference_order(chosen_tables(tables))) {
    char *statement = generator->generateCreateTable(table->name);
    if (statement == nullptr) {
      throw ToolError(std::string(table->name) + ": no CREATE TABLE statement (the table has no columns)");
    }
    std::fputs(statement, stdout);
    free(statement);
  }
  return 0;
}

}  // namespace zorrel_tool
