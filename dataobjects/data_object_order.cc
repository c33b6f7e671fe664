// Foreign-key order of a data object's tables: every table after the tables
// it refers to, so that saving writes referenced rows first.
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"

using namespace zorrel::dataobjects;

namespace {

const Vector *foreign_keys(const TableDefn *table) {
  return table != nullptr && table->constraints != nullptr ? table->constraints->foreignKeys : nullptr;
}

// Removes the link from the working copy and frees its text.
void remove_entry(Vector *remaining, VectorNode *link) {
  char *name = static_cast<char *>(link->element);
  DeleteElement(remaining, link);
  free(name);
}

// One ordering step for the entry `link` of the working copy. `chain` holds
// the tables whose step led here: a reference back into the chain (a table
// referring to itself, or a cycle entered past the copy's first entry) is
// not followed, so every step ends.
void sort_step(VectorNode *link, Vector *remaining, Vector *result, apr_pool_t *pool, std::vector<std::string> *chain) {
  LogTrace("@@@@ Inside SortTablesForDO @@@@\n");
  const char *name = static_cast<const char *>(link->element);
  const TableDefn *table = GetTableDefn(name);
  if (table == nullptr) {
    // Placed after every defined table by SortTableByFK.
    LogError("No Table Definition found for table %s.\n", name);
    remove_entry(remaining, link);
    return;
  }
  chain->push_back(name);
  const Vector *keys = foreign_keys(table);
  for (VectorNode *fk = keys != nullptr ? keys->head : nullptr; fk != nullptr; fk = fk->next) {
    const char *refTable = static_cast<const ForeignKeyDefn *>(fk->element)->refTable;
    bool inChain = false;
    for (const std::string &visited : *chain) inChain = inChain || CompareStringsNoCase(visited.c_str(), refTable) == 0;
    if (inChain || remaining->head == nullptr) continue;
    for (VectorNode *candidate = remaining->head->next; candidate != nullptr; candidate = candidate->next) {
      if (CompareStringsNoCase(static_cast<const char *>(candidate->element), refTable) == 0) {
        sort_step(candidate, remaining, result, pool, chain);
        return;
      }
    }
  }
  AddElementData(result, pool_text(name, pool));
  remove_entry(remaining, link);
}

// CompareRootRefTable's search, remembering the (table, column) pairs seen
// so that a cycle of foreign keys ends it.
void compare_root(const char *table, const char *column, const char *rootTable, const char *rootColumn,
                  unsigned char *found, std::set<std::pair<std::string, std::string>> *seen) {
  LogTrace("@@@@ Inside CompareRootRefTable @@@@\n");
  if (CompareStringsNoCase(table, rootTable) == 0 && CompareStringsNoCase(column, rootColumn) == 0) {
    *found = 1;
    return;
  }
  if (!seen->insert({table, column}).second) return;
  const Vector *keys = foreign_keys(GetTableDefn(table));
  for (VectorNode *fk = keys != nullptr ? keys->head : nullptr; fk != nullptr && *found == 0; fk = fk->next) {
    const auto *key = static_cast<const ForeignKeyDefn *>(fk->element);
    compare_root(key->refTable, key->refColumn, rootTable, rootColumn, found, seen);
  }
}

}  // namespace

extern "C" {

Vector *SortTableByFK(Vector *tableList, apr_pool_t *pool) {
  LogTrace("@@@@ Inside SortTableByFK @@@@\n");
  Vector *remaining = tableList != nullptr ? CloneVector(tableList) : nullptr;
  if (remaining == nullptr) {
    LogError("CloneVector Failed.\n");
    return nullptr;
  }
  Vector *result = CreateColumnList(pool);
  try {
    std::vector<std::string> chain;
    while (result != nullptr && remaining->head != nullptr) {
      chain.clear();
      sort_step(remaining->head, remaining, result, pool, &chain);
    }
    for (const char *name : vector_texts(tableList)) {
      if (result != nullptr && GetTableDefn(name) == nullptr) AddElementData(result, pool_text(name, pool));
    }
  } catch (const std::bad_alloc &) {
    result = nullptr;
  }
  for (VectorNode *link = remaining->head; link != nullptr; link = link->next) free(link->element);
  FreeVector(remaining);
  free(remaining);
  return result;
}

void SortTablesForDO(const char *tableName, Vector *remaining, Vector *result, apr_pool_t *pool) {
  if (tableName == nullptr || remaining == nullptr || result == nullptr) return;
  for (VectorNode *link = remaining->head; link != nullptr; link = link->next) {
    if (strcmp(static_cast<const char *>(link->element), tableName) != 0) continue;
    try {
      std::vector<std::string> chain;
      sort_step(link, remaining, result, pool, &chain);
    } catch (const std::bad_alloc &) {
    }
    return;
  }
}

void CompareRootRefTable(const char *tableName, const char *columnName, const char *rootTable,
                         const char *rootColumn, unsigned char *found) {
  if (tableName == nullptr || columnName == nullptr || rootTable == nullptr || rootColumn == nullptr ||
      found == nullptr) {
    return;
  }
  try {
    std::set<std::pair<std::string, std::string>> seen;
    compare_root(tableName, columnName, rootTable, rootColumn, found, &seen);
  } catch (const std::bad_alloc &) {
  }
}

}  // extern "C"
