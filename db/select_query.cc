// The select-query model on APR pools. Lists of a query are Vectors whose
// structs live in the pool; their links are ordinary Vector links (so the
// Vector operations may free them one by one) and a pool clean-up frees what
// is left of them when the pool goes.
#include "zorrel/db/select_query.h"

#include <stdlib.h>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/data_types.h"

namespace {

// Types a select column may carry: the codes up to the character large object.
constexpr unsigned char kHighestColumnType = NOR_SQL_CLOB;

// The data type of join columns made from bare names.
constexpr unsigned char kJoinColumnType = NOR_SQL_INT;

// Pool clean-up for a list made by new_pool_vector: the Vector struct itself is pool memory and
// goes with the pool, so only the links still held are freed here. Returning APR_SUCCESS lets the
// pool carry on with its other clean-ups.
apr_status_t free_vector_links(void *vector) {
  FreeVector(static_cast<Vector *>(vector));
  return APR_SUCCESS;
}

// Null when the pool is null or exhausted. The clean-up is registered only after InitVector, so
// FreeVector never sees an uninitialised Vector. apr_pool_cleanup_null as the child clean-up means
// nothing runs for this list in a child process.
Vector *new_pool_vector(apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *vector = static_cast<Vector *>(apr_pcalloc(pool, sizeof(Vector)));
  if (vector == nullptr) return nullptr;
  InitVector(vector, nullptr);
  apr_pool_cleanup_register(pool, vector, free_vector_links, apr_pool_cleanup_null);
  return vector;
}

// *out receives a pool copy of text, or null for null text. False only when
// the pool is exhausted.
bool copy_optional(char **out, const char *text, apr_pool_t *pool) {
  *out = nullptr;
  // Null text is not an error: the field stays null and the call succeeds.
  if (text == nullptr) return true;
  return PoolCopyString(out, text, pool) == TRUE;
}

// Shared builder for select and list columns. Each of the four names is optional and copied into
// the pool. The result is null when the pool is null or exhausted, or when the type code is out of
// range.
SelectColumn *make_column(const char *tableName, const char *tableAlias, const char *columnName,
                          const char *columnAlias, int32_t number, unsigned char dataType,
                          unsigned char aggregate, apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *column = static_cast<SelectColumn *>(apr_pcalloc(pool, sizeof(SelectColumn)));
  if (column == nullptr) return nullptr;
  if (!copy_optional(&column->tableName, tableName, pool) ||
      !copy_optional(&column->tableAlias, tableAlias, pool) ||
      !copy_optional(&column->columnName, columnName, pool) ||
      !copy_optional(&column->columnAlias, columnAlias, pool)) {
    return nullptr;
  }
  // Checked after the copies, so a rejected type still leaves the copied names in the pool until
  // the pool goes. Type codes are unsigned, so only the upper bound needs testing.
  if (dataType > kHighestColumnType) {
    LogError("\nInvalid Data Type\n");
    return nullptr;
  }
  column->number = number;
  column->dataType = dataType;
  column->aggregate = aggregate;
  return column;
}

// Either operand may be null and is stored as given. Each non-null operand gets its parent pointed
// at the new node, so reusing an operand in a second junction overwrites its first parent.
ConditionNode *make_junction(ConditionNode *left, ConditionNode *right, unsigned char operatorCode,
                             apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *node = static_cast<ConditionNode *>(apr_pcalloc(pool, sizeof(ConditionNode)));
  if (node == nullptr) return nullptr;
  node->operatorCode = operatorCode;
  node->left = left;
  node->right = right;
  if (left != nullptr) left->parent = node;
  if (right != nullptr) right->parent = node;
  return node;
}

// A null element is refused rather than stored. A failed Create call passed straight in therefore
// yields FALSE instead of a null entry. Any result of AddElementData other than TRUE becomes
// FALSE.
ZStatus append(Vector *list, void *element) {
  if (list == nullptr || element == nullptr) return FALSE;
  return AddElementData(list, element) == TRUE ? TRUE : FALSE;
}

}  // namespace

extern "C" {

// The query struct is heap memory from calloc, outside the pool, while everything built for it
// lives in its own parentless pool. calloc leaves criteria, groupBy and sort null. Release it only
// through FreeSelectQuery.
SelectQuery *CreateSelectQuery(void) {
  auto *query = static_cast<SelectQuery *>(calloc(1, sizeof(SelectQuery)));
  apr_pool_t *pool = nullptr;
  // When calloc fails, no pool is created; free(nullptr) is then harmless.
  if (query == nullptr || apr_pool_create(&pool, nullptr) != APR_SUCCESS || pool == nullptr) {
    LogError("\nMEMORY ALLOCATION FOR SELECTQUERYPTR FAILED\n");
    free(query);
    return nullptr;
  }
  query->pool = pool;
  query->columns = new_pool_vector(pool);
  query->joins = new_pool_vector(pool);
  query->tables = new_pool_vector(pool);
  // Destroying the pool runs the clean-ups of whichever lists were made, freeing their links,
  // before the struct itself is freed.
  if (query->columns == nullptr || query->joins == nullptr || query->tables == nullptr) {
    LogError("\nMEMORY ALLOCATION FOR SELECTQUERYPTR FAILED\n");
    apr_pool_destroy(pool);
    free(query);
    return nullptr;
  }
  return query;
}

// Destroying the pool frees every column, condition, join, table entry and list made in
// query->pool, so none of them may be used after this. Null is ignored.
void FreeSelectQuery(SelectQuery *query) {
  if (query == nullptr) return;
  if (query->pool != nullptr) apr_pool_destroy(query->pool);
  free(query);
}

SelectColumn *CreateSelectColumn(const char *tableName, const char *tableAlias, const char *columnName,
                                 const char *columnAlias, int32_t number, unsigned char dataType,
                                 unsigned char aggregate, apr_pool_t *pool) {
  // A column name may be missing only when an aggregate is given (aggregate is not
  // QUERY_AGGREGATE_NONE).
  if (columnName == nullptr && aggregate == QUERY_AGGREGATE_NONE) {
    LogError("\nColumn Name is NULL\n");
    return nullptr;
  }
  return make_column(tableName, tableAlias, columnName, columnAlias, number, dataType, aggregate, pool);
}

SelectColumn *CreateListColumn(const char *tableName, const char *tableAlias, const char *columnName,
                               const char *columnAlias, int32_t number, unsigned char dataType,
                               unsigned char aggregate, apr_pool_t *pool) {
  // Unlike CreateSelectColumn, a list column needs a name even when it carries an aggregate.
  if (columnName == nullptr) {
    LogError("\nColumn Name is NULL\n");
    return nullptr;
  }
  return make_column(tableName, tableAlias, columnName, columnAlias, number, dataType, aggregate, pool);
}

ZStatus AddSelectColumn(SelectQuery *query, SelectColumn *column) {
  return query == nullptr ? FALSE : append(query->columns, column);
}

// Removes every column whose name matches without regard to case, not just the first. The table
// name is compared only when the column has one. Example: with "ID" of table A and "id" with no
// table, removing ("Id", "B") drops only the second. Finding no match, a null query or a null name
// logs and returns FALSE.
ZStatus RemoveSelectColumn(SelectQuery *query, const char *columnName, const char *tableName) {
  bool removed = false;
  if (query != nullptr && query->columns != nullptr && columnName != nullptr) {
    VectorNode *link = query->columns->head;
    while (link != nullptr) {
      // Taken before DeleteElement, which may free this link.
      VectorNode *next = link->next;
      const auto *column = static_cast<const SelectColumn *>(link->element);
      bool matches = column != nullptr && column->columnName != nullptr &&
                     CompareStringsNoCase(column->columnName, columnName) == 0;
      if (matches && column->tableName != nullptr) {
        matches = CompareStringsNoCase(column->tableName, tableName) == 0;
      }
      if (matches) {
        DeleteElement(query->columns, link);
        removed = true;
      }
      link = next;
    }
  }
  if (!removed) {
    LogError("Invalid Column Name");
    return FALSE;
  }
  return TRUE;
}

// The valueLength bytes of value are copied into the pool. The column is kept by pointer and must
// live as long as the condition. A negative length or a null pool gives null. pcalloc leaves left,
// right and parent null.
ConditionNode *CreateCondition(SelectColumn *column, const void *value, int32_t valueLength,
                               unsigned char operatorCode, apr_pool_t *pool) {
  if (column == nullptr) {
    LogError("\nEmpty Column Assigned\n");
    return nullptr;
  }
  if (pool == nullptr || valueLength < 0) return nullptr;
  auto *node = static_cast<ConditionNode *>(apr_pcalloc(pool, sizeof(ConditionNode)));
  if (node == nullptr) return nullptr;
  if (PoolCopyBytes(&node->value, value, static_cast<size_t>(valueLength), pool) != TRUE) return nullptr;
  node->column = column;
  node->valueLength = valueLength;
  node->operatorCode = operatorCode;
  return node;
}

// Builds an AND node over the two operands through make_junction; its rules on null operands and
// parent links apply.
ConditionNode *CreateAndCondition(ConditionNode *left, ConditionNode *right, apr_pool_t *pool) {
  return make_junction(left, right, QUERY_OPERATOR_AND, pool);
}

// Builds an OR node over the two operands through make_junction; its rules on null operands and
// parent links apply.
ConditionNode *CreateOrCondition(ConditionNode *left, ConditionNode *right, apr_pool_t *pool) {
  return make_junction(left, right, QUERY_OPERATOR_OR, pool);
}

// Replaces any earlier criteria without freeing them; they stay in the pool. Returns the query, or
// null for a null query.
SelectQuery *SetCriteria(SelectQuery *query, ConditionNode *node) {
  if (query != nullptr) query->criteria = node;
  return query;
}

// The four table names and aliases are copied, each optional. The two column lists are kept by
// pointer, so they must come from a pool that lives at least as long as the join.
JoinSpec *CreateJoin(const char *baseTable, const char *baseAlias, const char *joinedTable,
                     const char *joinedAlias, unsigned char joinType, Vector *baseColumns,
                     Vector *joinedColumns, apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *join = static_cast<JoinSpec *>(apr_pcalloc(pool, sizeof(JoinSpec)));
  if (join == nullptr) return nullptr;
  if (!copy_optional(&join->baseTable, baseTable, pool) || !copy_optional(&join->baseAlias, baseAlias, pool) ||
      !copy_optional(&join->joinedTable, joinedTable, pool) ||
      !copy_optional(&join->joinedAlias, joinedAlias, pool)) {
    return nullptr;
  }
  join->joinType = joinType;
  join->baseColumns = baseColumns;
  join->joinedColumns = joinedColumns;
  return join;
}

ZStatus AddJoin(SelectQuery *query, JoinSpec *join) {
  return query == nullptr ? FALSE : append(query->joins, join);
}

// Stores the columns list and the having condition by pointer; null for a null or exhausted pool.
GroupBySpec *CreateGroupBy(Vector *columns, ConditionNode *having, apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *groupBy = static_cast<GroupBySpec *>(apr_pcalloc(pool, sizeof(GroupBySpec)));
  if (groupBy == nullptr) return nullptr;
  groupBy->columns = columns;
  groupBy->having = having;
  return groupBy;
}

// Replaces any earlier grouping; the old one stays in the pool.
ZStatus SetGroupBy(SelectQuery *query, GroupBySpec *groupBy) {
  if (query == nullptr) return FALSE;
  query->groupBy = groupBy;
  return TRUE;
}

// Stores the columns list by pointer with the given ascending flag; null for a null or exhausted
// pool.
SortSpec *CreateSort(Vector *columns, unsigned char ascending, apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *sort = static_cast<SortSpec *>(apr_pcalloc(pool, sizeof(SortSpec)));
  if (sort == nullptr) return nullptr;
  sort->columns = columns;
  sort->ascending = ascending;
  return sort;
}

ZStatus SetSort(SelectQuery *query, SortSpec *sort) {
  if (query == nullptr) return FALSE;
  query->sort = sort;
  return TRUE;
}

// Copies the table name and the optional alias into the pool; null when the pool is null or
// exhausted.
TableEntry *CreateTableEntry(const char *tableName, const char *alias, apr_pool_t *pool) {
  if (pool == nullptr) return nullptr;
  auto *entry = static_cast<TableEntry *>(apr_pcalloc(pool, sizeof(TableEntry)));
  if (entry == nullptr) return nullptr;
  if (!copy_optional(&entry->tableName, tableName, pool) || !copy_optional(&entry->alias, alias, pool)) {
    return nullptr;
  }
  return entry;
}

ZStatus AddTable(SelectQuery *query, TableEntry *entry) {
  return query == nullptr ? FALSE : append(query->tables, entry);
}

// The list and its links are freed when the given pool goes.
Vector *CreateColumnList(apr_pool_t *pool) { return new_pool_vector(pool); }

ZStatus AddListColumn(apr_pool_t *pool, SelectColumn *column, Vector *list) {
  (void)pool;  // the list's links go with the pool the list was made in
  return append(list, column);
}

// The column is built in the query's own pool, so it lives as long as the query. If appending
// fails, the built column stays unused in the pool.
ZStatus AddColumnToQuery(SelectQuery *query, const char *tableName, const char *tableAlias,
                         const char *columnName, const char *columnAlias, int32_t number,
                         unsigned char dataType, unsigned char aggregate) {
  if (query == nullptr) return FALSE;
  SelectColumn *column = CreateSelectColumn(tableName, tableAlias, columnName, columnAlias, number, dataType,
                                            aggregate, query->pool);
  if (column == nullptr) return FALSE;
  return AddSelectColumn(query, column);
}

ZStatus AddJoinToQuery(SelectQuery *query, const char *baseTable, const char *baseAlias,
                       const char *joinedTable, const char *joinedAlias, unsigned char joinType,
                       Vector *baseColumns, Vector *joinedColumns) {
  if (query == nullptr) return FALSE;
  JoinSpec *join = CreateJoin(baseTable, baseAlias, joinedTable, joinedAlias, joinType, baseColumns,
                              joinedColumns, query->pool);
  if (join == nullptr) return FALSE;
  return AddJoin(query, join);
}

// One list serves as both the base and the joined columns: each name becomes an unqualified
// NOR_SQL_INT column. Example: count 2 with {"A", "B"} gives a join whose two sides hold the same
// list of two columns. A count of zero or less still adds a join with an empty list. After a
// failure mid-loop, the partly filled list stays in the pool.
ZStatus AddJoinOnColumns(SelectQuery *query, const char *baseTable, const char *baseAlias,
                         const char *joinedTable, const char *joinedAlias, unsigned char joinType,
                         int32_t count, const char *const *columnNames) {
  if (query == nullptr || (count > 0 && columnNames == nullptr)) return FALSE;
  Vector *columns = new_pool_vector(query->pool);
  if (columns == nullptr) return FALSE;
  for (int32_t i = 0; i < count; ++i) {
    SelectColumn *column = CreateSelectColumn(nullptr, nullptr, columnNames[i], nullptr, 0, kJoinColumnType,
                                              QUERY_AGGREGATE_NONE, query->pool);
    if (column == nullptr || append(columns, column) != TRUE) return FALSE;
  }
  return AddJoinToQuery(query, baseTable, baseAlias, joinedTable, joinedAlias, joinType, columns, columns);
}

// The elements are plain pool copies of the names, not SelectColumns, so whoever reads the list
// must treat them as strings. The result is null for a missing name array when count is positive,
// or when the pool runs out.
Vector *MakeColumnVector(apr_pool_t *pool, int32_t count, const char *const *columnNames) {
  LogTrace("@@ Inside MakeColumnVector @@\n");
  if (count > 0 && columnNames == nullptr) return nullptr;
  Vector *names = new_pool_vector(pool);
  if (names == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    char *copy = nullptr;
    if (PoolCopyString(&copy, columnNames[i], pool) != TRUE || append(names, copy) != TRUE) return nullptr;
  }
  return names;
}

// Like the list of AddJoinOnColumns, but each column is qualified with tableName (no alias). The
// result is null on any failure to build or append a column.
Vector *MakeColumnVectorForJoin(apr_pool_t *pool, const char *tableName, int32_t count,
                                const char *const *columnNames) {
  LogTrace("@@ Inside MakeColumnVectorForJoin @@\n");
  if (count > 0 && columnNames == nullptr) return nullptr;
  Vector *columns = new_pool_vector(pool);
  if (columns == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    SelectColumn *column = CreateSelectColumn(tableName, nullptr, columnNames[i], nullptr, 0, kJoinColumnType,
                                              QUERY_AGGREGATE_NONE, pool);
    if (column == nullptr || append(columns, column) != TRUE) return nullptr;
  }
  return columns;
}

}  // extern "C"
