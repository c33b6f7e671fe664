// Reading personalities as data objects: all dominant rows by one join, the
// rows belonging to one dominant row, the rows that satisfy criteria, and
// the merge of several personalities.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorrel/dataobjects/personality.h"
#include "dataobjects/personality_internal.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"

namespace zorrel::personality {
namespace {

// The personality of the name, with the messages of the singular retrievals.
const PersonalityDefn *personality_for_retrieval(const char *name) {
  if (name == nullptr) {
    LogError("Cannot get Personality.  personalityName is NULL\n");
    return nullptr;
  }
  const PersonalityDefn *personality = find_personality(name);
  if (personality == nullptr) LogError("No personality found for %s\n", name);
  return personality;
}

// The dominant table then the constituents that have a tableid, all of them
// defined in the dictionary; false (logged) otherwise.
bool personality_tables(const PersonalityDefn *personality, std::vector<std::string> *tables) {
  if (personality->dominanttableid == nullptr) {
    LogError("No table definition found for %s\n", "(null)");
    return false;
  }
  tables->push_back(personality->dominanttableid);
  for (std::string &name : constituent_names(personality)) tables->push_back(std::move(name));
  return all_tables_defined(*tables);
}

// A new Vector over the texts (which must outlive it); null when memory runs out.
Vector *name_vector(const std::vector<std::string> &names) {
  Vector *list = CreateVector();
  if (list == nullptr) return nullptr;
  for (const std::string &name : names) {
    if (AddElementData(list, const_cast<char *>(name.c_str())) != TRUE) {
      FreeVector(list);
      free(list);
      return nullptr;
    }
  }
  return list;
}

// Hands the personality's table list to the data-object retrieval.
template <typename Retrieve>
DataObject *retrieve_by_tables(const char *personalityName, Retrieve retrieve) {
  const PersonalityDefn *personality = personality_for_retrieval(personalityName);
  if (personality == nullptr) return nullptr;
  try {
    std::vector<std::string> tables;
    if (!personality_tables(personality, &tables)) return nullptr;
    Vector *list = name_vector(tables);
    if (list == nullptr) {
      LogError("MEMORY_ALLOCATION_FAILURE\n");
      return nullptr;
    }
    DataObject *object = retrieve(list);
    FreeVector(list);
    free(list);
    return object;
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return nullptr;
  }
}

// The merge of the singular retrieval of each name into one new object. A
// personality that yields nothing is skipped (its retrieval has said why).
template <typename Retrieve>
DataObject *merge_each(Vector *personalityNames, Retrieve retrieve) {
  if (personalityNames == nullptr) return nullptr;
  DataObject *merged = CreateDataObject();
  if (merged == nullptr) return nullptr;
  for (VectorNode *link = personalityNames->head; link != nullptr; link = link->next) {
    DataObject *single = retrieve(static_cast<const char *>(link->element));
    if (single == nullptr) continue;
    DataObject *result = MergeDataObject(merged, single);
    FreeDataObject(single);
    if (result == nullptr) {
      LogError("Cannot Merge DO's.\n");
      FreeDataObject(merged);
      return nullptr;
    }
  }
  return merged;
}

// The join columns of a constituent: for each key column of the dominant
// table, the constituent's foreign-key column whose chain of keys reaches
// it. Empty when some key column is not reached.
std::vector<const char *> join_columns(const char *constituent, const char *dominant,
                                       const ConstraintDefn *dominantKeys) {
  const TableDefn *table = GetTableDefn(constituent);
  const std::vector<Root> roots = find_roots(constituent, nullptr);
  std::vector<const char *> columns;
  for (int32_t k = 0; k < dominantKeys->primaryKeyCount; ++k) {
    const char *found = nullptr;
    for (const Root &root : roots) {
      if (root.column == nullptr || CompareStringsNoCase(root.table, dominant) != 0 ||
          CompareStringsNoCase(root.column, dominantKeys->primaryKeyColumns[k]) != 0) {
        continue;
      }
      const ForeignKeyDefn *key = foreign_key_at(table, root.foreignKey);
      if (key != nullptr) found = key->localColumn;
      break;
    }
    if (found == nullptr) return {};
    columns.push_back(found);
  }
  return columns;
}

// The select query joining the dominant table with every constituent that a
// foreign key links to it; null when it cannot be made.
SelectQuery *personality_join(const std::vector<std::string> &tables) {
  const char *dominant = tables.front().c_str();
  const TableDefn *dominantTable = GetTableDefn(dominant);
  const ConstraintDefn *keys = dominantTable->constraints;
  if (keys == nullptr || keys->primaryKeyCount <= 0) {
    LogError("No primary columns in the dominant table.\n");
    return nullptr;
  }
  SelectQuery *query = CreateSelectQuery();
  if (query == nullptr) return nullptr;
  apr_pool_t *pool = query->pool;
  Vector *dominantColumns = CreateColumnList(pool);
  bool ok = dominantColumns != nullptr;
  for (int32_t k = 0; ok && k < keys->primaryKeyCount; ++k) {
    ok = AddListColumn(pool,
                       CreateListColumn(dominant, nullptr, keys->primaryKeyColumns[k], nullptr, 0, NOR_SQL_INT,
                                        QUERY_AGGREGATE_NONE, pool),
                       dominantColumns) == TRUE;
  }
  bool joined = false;
  for (size_t i = 1; ok && i < tables.size(); ++i) {
    const char *constituent = tables[i].c_str();
    const std::vector<const char *> links = join_columns(constituent, dominant, keys);
    if (links.empty()) {
      // Without a condition the join would pair every dominant row with
      // every row of the table.
      LogError("No foreign key of %s refers to %s; it is left out of the join\n", constituent, dominant);
      continue;
    }
    Vector *constituentColumns = CreateColumnList(pool);
    ok = constituentColumns != nullptr;
    for (const char *column : links) {
      if (!ok) break;
      ok = AddListColumn(pool,
                         CreateListColumn(constituent, nullptr, column, nullptr, 0, NOR_SQL_INT,
                                          QUERY_AGGREGATE_NONE, pool),
                         constituentColumns) == TRUE;
    }
    ok = ok && AddJoinToQuery(query, joined ? nullptr : dominant, nullptr, constituent, nullptr, LEFT_JOIN,
                              dominantColumns, constituentColumns) == TRUE;
    joined = true;
  }
  // A personality without joinable constituents still reads its dominant rows.
  if (ok && !joined) ok = AddTable(query, CreateTableEntry(dominant, nullptr, pool)) == TRUE;
  if (!ok) {
    FreeSelectQuery(query);
    return nullptr;
  }
  return query;
}

}  // namespace
}  // namespace zorrel::personality

using namespace zorrel::personality;

extern "C" {

DataObject *GetDOFromPersonality(const char *personalityName) {
  LogTrace("@@@@ Inside GetDOFromPersonality @@@@\n");
  const PersonalityDefn *personality = personality_for_retrieval(personalityName);
  if (personality == nullptr) return nullptr;
  SelectQuery *query = nullptr;
  try {
    std::vector<std::string> tables;
    if (!personality_tables(personality, &tables)) return nullptr;
    query = personality_join(tables);
  } catch (const std::bad_alloc &) {
    LogError("MEMORY_ALLOCATION_FAILURE\n");
    return nullptr;
  }
  DataObject *object = query != nullptr ? GetDataObject(query) : nullptr;
  // The object keeps no query: its key strings come from its collections.
  FreeSelectQuery(query);
  if (object == nullptr) {
    LogError("Cannot get DO for personality %s\n", personalityName);
    return nullptr;
  }
  object->selectQuery = nullptr;
  return object;
}

DataObject *GetDOFromPersonalityByRowUnit(const char *personalityName, RowUnit *rowUnit) {
  LogTrace("@@@@ Inside GetDOFromPersonalityByRowUnit @@@@\n");
  return retrieve_by_tables(personalityName, [rowUnit](Vector *tables) {
    return GetDataObjectByRowUnit(tables, rowUnit);
  });
}

DataObject *GetDOFromPersonalityByCriteria(const char *personalityName, ConditionNode *criteria) {
  LogTrace("@@@@ Inside GetDOFromPersonalityByCriteria @@@@\n");
  return retrieve_by_tables(personalityName, [criteria](Vector *tables) {
    return GetDataObjectByCriteria(tables, criteria);
  });
}

DataObject *GetDOFromPersonalities(Vector *personalityNames) {
  LogTrace("@@@@ Inside GetDOFromPersonalities @@@@\n");
  return merge_each(personalityNames, [](const char *name) { return GetDOFromPersonality(name); });
}

DataObject *GetDOFromPersonalitiesByRowUnit(Vector *personalityNames, RowUnit *rowUnit) {
  LogTrace("@@@@ Inside GetDOFromPersonalitiesByRowUnit @@@@\n");
  return merge_each(personalityNames,
                    [rowUnit](const char *name) { return GetDOFromPersonalityByRowUnit(name, rowUnit); });
}

DataObject *GetDOFromPersonalitiesByCriteria(Vector *personalityNames, ConditionNode *criteria) {
  LogTrace("@@@@ Inside GetDOFromPersonalitiesByCriteria @@@@\n");
  return merge_each(personalityNames,
                    [criteria](const char *name) { return GetDOFromPersonalityByCriteria(name, criteria); });
}

}  // extern "C"
