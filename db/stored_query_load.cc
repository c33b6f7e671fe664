// The loaders of a stored query's columns, tables, joins, group-by, sort and
// condition root: each reads the query's relation table for the ids of its
// parts, then each part's detail values one statement at a time.
#include <stdio.h>
#include <string.h>

#include <new>

#include "db/dialect_common.h"
#include "zorrel/db/stored_query.h"
#include "db/stored_query_fetch.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/data_types.h"

namespace {

using zorrel::stored_query::FirstValue;
using zorrel::stored_query::IdList;
using zorrel::stored_query::OrNull;
using zorrel::stored_query::TableHandle;

using Text = std::optional<std::string>;
using Ids = std::optional<std::vector<int32_t>>;

// The ids a relation table lists for the query, read on the table's own
// connection; nothing when the statement yields no result.
Ids related_ids(const char *relationTable, const char *statement, int32_t queryId) {
  // The relation table's handle stays open only for this call, while IdList runs the statement
  // with the query id filled in.
  TableHandle relation(relationTable);
  return IdList(relation.get(), statement, queryId);
}

// The dictionary type of the column, both names compared exactly; 14 when
// the table or the column is not in the dictionary.
unsigned char dictionary_type(const Text &tableName, const Text &columnName) {
  // A name with no stored value gets the same default type as a name the dictionary does not know.
  if (!tableName.has_value() || !columnName.has_value()) return NOR_SQL_CHAR;
  const Vector *tables = GetTableDefnList();
  // A missing dictionary list is treated like an empty one, so the loop ends at once.
  for (const VectorNode *link = tables != nullptr ? tables->head : nullptr; link != nullptr; link = link->next) {
    const auto *table = static_cast<const TableDefn *>(link->element);
    // Tables without a name are skipped. The first table whose name matches decides the result, so
    // later tables with the same name are never looked at.
    if (table->name == nullptr || strcmp(table->name, tableName->c_str()) != 0) continue;
    // A matching table with no column list gives the default type right away, without checking any
    // other table of that name.
    if (table->columns == nullptr) return NOR_SQL_CHAR;
    for (const VectorNode *entry = table->columns->head; entry != nullptr; entry = entry->next) {
      const auto *column = static_cast<const ColumnDefn *>(entry->element);
      if (column->name != nullptr && strcmp(column->name, columnName->c_str()) == 0) return column->dataType;
    }
    return NOR_SQL_CHAR;
  }
  return NOR_SQL_CHAR;
}

}  // namespace

extern "C" {

ZStatus LoadStoredQueryColumns(int32_t queryId, SelectQuery *query, apr_pool_t *pool) {
  try {
    const Ids ids = related_ids("QueryvsColumns", "SELECT COLUMN_ID FROM QueryvsColumns WHERE QUERY_ID = %d", queryId);
    // A relation statement with no result counts as "no parts", not as a failure, so the query
    // goes on being built without columns.
    if (!ids.has_value()) {
      LogDebug("\nNo Columns to be selected.\n");
      return TRUE;
    }
    // One handle on the detail table is shared by every id. Each detail value is its own
    // statement, so each column costs five round trips.
    TableHandle details("ColumnDetails");
    for (const int32_t id : *ids) {
      const Text columnName = FirstValue(details.get(), "SELECT COLUMNNAME FROM ColumnDetails WHERE COLUMN_ID = %d", id);
      const Text columnAlias = FirstValue(details.get(), "SELECT COLUMNALIAS FROM ColumnDetails WHERE COLUMN_ID = %d", id);
      const Text tableName = FirstValue(details.get(), "SELECT TABLENAME FROM ColumnDetails WHERE COLUMN_ID = %d", id);
      const Text tableAlias = FirstValue(details.get(), "SELECT TABLEALIAS FROM ColumnDetails WHERE COLUMN_ID = %d", id);
      const Text function = FirstValue(details.get(), "SELECT FUNCTIONNAME FROM ColumnDetails WHERE COLUMN_ID = %d", id);
      // A missing function name reaches aggregate_code as null.
      const unsigned char aggregate = zorrel::dialect::aggregate_code(OrNull(function));
      // The type comes from the stored table and column names, not from their aliases.
      const unsigned char type = dictionary_type(tableName, columnName);
      // A column the model refuses (no name and no aggregate) is left out.
      AddSelectColumn(query, CreateSelectColumn(OrNull(tableName), OrNull(tableAlias), OrNull(columnName),
                                                OrNull(columnAlias), 0, type, aggregate, pool));
    }
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

ZStatus LoadStoredQueryTables(int32_t queryId, SelectQuery *query, apr_pool_t *pool) {
  try {
    const Ids ids = related_ids("QueryvsTables", "SELECT TABLE_ID FROM QueryvsTables WHERE QUERY_ID = %d", queryId);
    if (!ids.has_value()) {
      LogDebug("\nNo Tables to be selected\n");
      return TRUE;
    }
    TableHandle details("TableDetails");
    for (const int32_t id : *ids) {
      const Text tableName = FirstValue(details.get(), "SELECT TABLENAME FROM TableDetails WHERE TABLE_ID = %d", id);
      const Text tableAlias = FirstValue(details.get(), "SELECT TABLEALIAS FROM TableDetails WHERE TABLE_ID = %d", id);
      // The alias is printed to standard output, not to the log.
      if (tableAlias.has_value()) printf("\nTable Alias = %s", tableAlias->c_str());
      // A missing name or alias goes to CreateTableEntry as null.
      AddTable(query, CreateTableEntry(OrNull(tableName), OrNull(tableAlias), pool));
    }
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

ZStatus LoadStoredQueryJoins(int32_t queryId, SelectQuery *query, apr_pool_t *pool) {
  try {
    const Ids ids = related_ids("QueryvsJoins", "SELECT JOIN_ID FROM QueryvsJoins WHERE QUERY_ID = %d", queryId);
    if (!ids.has_value()) {
      LogDebug("\nNo Join details\n");
      return TRUE;
    }
    TableHandle details("JoinDetails");
    for (const int32_t id : *ids) {
      const Text baseTable = FirstValue(details.get(), "SELECT BASETABLENAME FROM JoinDetails WHERE JOIN_ID = %d", id);
      const Text baseAlias = FirstValue(details.get(), "SELECT BASETABLEALIAS FROM JoinDetails WHERE JOIN_ID = %d", id);
      const Text refTable = FirstValue(details.get(), "SELECT REFTABLENAME FROM JoinDetails WHERE JOIN_ID = %d", id);
      const Text refAlias = FirstValue(details.get(), "SELECT REFTABLEALIAS FROM JoinDetails WHERE JOIN_ID = %d", id);
      const Text baseColumn = FirstValue(details.get(), "SELECT BASETABLECOLUMN FROM JoinDetails WHERE JOIN_ID = %d", id);
      const Text refColumn = FirstValue(details.get(), "SELECT REFTABLECOLUMN FROM JoinDetails WHERE JOIN_ID = %d", id);
      const Text joinType = FirstValue(details.get(), "SELECT JOINTYPE FROM JoinDetails WHERE JOIN_ID = %d", id);

      // Each side of the join gets its own list with one column. The alias, the other texts and
      // the numeric fields are left null or zero.
      Vector *baseColumns = CreateColumnList(pool);
      AddListColumn(pool, CreateListColumn(OrNull(baseTable), nullptr, OrNull(baseColumn), nullptr, 0, 0, 0, pool),
                    baseColumns);
      Vector *joinedColumns = CreateColumnList(pool);
      AddListColumn(pool, CreateListColumn(OrNull(refTable), nullptr, OrNull(refColumn), nullptr, 0, 0, 0, pool),
                    joinedColumns);
      // The match is exact and case-sensitive. For example, "left_join", a missing value and any
      // other text all give INNER_JOIN.
      const unsigned char type = joinType.has_value() && *joinType == "LEFT_JOIN" ? LEFT_JOIN : INNER_JOIN;
      AddJoin(query, CreateJoin(OrNull(baseTable), OrNull(baseAlias), OrNull(refTable), OrNull(refAlias), type,
                                baseColumns, joinedColumns, pool));
    }
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

ZStatus LoadStoredQueryGroupBy(int32_t queryId, SelectQuery *query, apr_pool_t *pool) {
  try {
    const Ids ids = related_ids("QueryvsGB", "SELECT GB_ID FROM QueryvsGB WHERE QUERY_ID = %d", queryId);
    if (!ids.has_value()) {
      LogDebug("\nNo GroupBy details\n");
      return TRUE;
    }
    // An empty id list returns before any group-by is created, so the query gets no group-by
    // rather than an empty one.
    if (ids->empty()) return TRUE;
    TableHandle details("GroupByDetails");
    // All group-by columns go into a single list, in the order the relation table returned their
    // ids.
    Vector *columns = CreateColumnList(pool);
    for (const int32_t id : *ids) {
      const Text tableName = FirstValue(details.get(), "SELECT TABLENAME FROM GroupByDetails WHERE GB_ID = %d", id);
      const Text columnName = FirstValue(details.get(), "SELECT COLUMNNAME FROM GroupByDetails WHERE GB_ID = %d", id);
      AddListColumn(pool, CreateListColumn(OrNull(tableName), nullptr, OrNull(columnName), nullptr, 0, 0, 0, pool),
                    columns);
    }
    // The group-by is set with only its column list; the second part is null.
    SetGroupBy(query, CreateGroupBy(columns, nullptr, pool));
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

ZStatus LoadStoredQuerySort(int32_t queryId, SelectQuery *query, apr_pool_t *pool) {
  try {
    const Ids ids = related_ids("QueryvsSort", "SELECT SORT_ID FROM QueryvsSort WHERE QUERY_ID = %d", queryId);
    if (!ids.has_value()) {
      LogDebug("\nNo Sort details\n");
      return TRUE;
    }
    if (ids->empty()) return TRUE;
    TableHandle details("SortDetails");
    Vector *columns = CreateColumnList(pool);
    // This value stays 0 when no sort row has a sort type.
    unsigned char ascending = 0;
    for (const int32_t id : *ids) {
      const Text tableName = FirstValue(details.get(), "SELECT TABLENAME FROM SortDetails WHERE SORT_ID = %d", id);
      const Text columnName = FirstValue(details.get(), "SELECT COLUMNNAME FROM SortDetails WHERE SORT_ID = %d", id);
      const Text sortType = FirstValue(details.get(), "SELECT SORTTYPE FROM SortDetails WHERE SORT_ID = %d", id);
      // The columns keep the order of the ids, whatever their sort types are.
      AddListColumn(pool, CreateListColumn(OrNull(tableName), nullptr, OrNull(columnName), nullptr, 0, 0, 0, pool),
                    columns);
      // An empty text's first byte is its terminator: descending.
      if (sortType.has_value()) ascending = static_cast<unsigned char>(sortType->c_str()[0]);
    }
    // One direction flag covers every sort column. It is the first byte of the last sort type
    // read, so rows typed "A" and then "D" give the byte of 'D' for all columns.
    SetSort(query, CreateSort(columns, ascending, pool));
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

ZStatus LoadStoredQueryCriteria(int32_t queryId, SelectQuery *query, apr_pool_t *pool) {
  try {
    const Ids ids = related_ids("QueryvsCriteria", "SELECT B_ID FROM QueryvsCriteria WHERE QUERY_ID = %d", queryId);
    // No result and an empty id list both leave the query without criteria and return TRUE.
    if (!ids.has_value() || ids->empty()) return TRUE;
    TableHandle booleans("BooleanExp");
    // Only the first id listed becomes the condition root; further ids are not read.
    // BuildStoredCondition reads the condition through the BooleanExp handle, which stays open
    // until it returns.
    SetCriteria(query, BuildStoredCondition(ids->front(), pool, booleans.get()));
    return TRUE;
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
}

}  // extern "C"
