// Selecting rows of a table into results: by criteria, by position, and the
// value of one column of the first selected row.
#include <new>

#include "zorrel/runtime/log.h"
#include "zorrel/store/criteria.h"
#include "store/criteria_values.h"
#include "store/table_internal.h"
#include "store/table_row_store.h"

using zorrel::tables::Layout;

namespace {

const char *text_or_null(const char *text) { return text != nullptr ? text : "(null)"; }

// Every row of the chain, whatever its state.
ResultData *select_all(TableData *table) {
  ResultData *result = CreateResultData(0, table->columnCount, table);
  if (result == nullptr) return nullptr;
  for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
    if (AddRowToResultData(row, result) != TRUE) {
      FreeResultData(result);
      return nullptr;
    }
  }
  result->cursor = nullptr;
  return result;
}

// Adds the row to the result when it satisfies the tree. False when the
// result cannot take it (the result is then freed).
bool add_when_matching(RowObject *row, const zorrel::criteria::CompiledCriteria &criteria, ResultData *result) {
  if (!criteria.matches(row)) return true;
  if (AddRowToResultData(row, result) == TRUE) return true;
  LogError("not able to Add row \n");
  FreeResultData(result);
  return false;
}

// The rows satisfying a resolved tree into result: among the rows of an
// index's group when the tree requires an indexed equality, else among all
// rows. The caller holds the criteria lock. Null when the result cannot
// take a row (it is then freed).
ResultData *select_compiled(TableData *table, const CriteriaNode *tree,
                            const zorrel::criteria::CompiledCriteria &compiled, ResultData *result) {
  const zorrel::tables::IndexEntry *group = nullptr;
  size_t count = 0;
  if (zorrel::tables::IndexedCandidates(table, tree, &group, &count)) {
    for (size_t i = 0; i < count; ++i) {
      if (!add_when_matching(group[i].row, compiled, result)) return nullptr;
    }
  } else {
    for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
      if (!add_when_matching(row, compiled, result)) return nullptr;
    }
  }
  result->cursor = nullptr;
  return result;
}

// The rows satisfying a resolved tree, its comparisons compiled once for
// the whole selection.
ResultData *select_matching(TableData *table, const CriteriaNode *tree) {
  ResultData *result = CreateResultData(0, table->columnCount, table);
  if (result == nullptr) return nullptr;
  try {
    const zorrel::criteria::CompiledCriteria compiled(tree);
    return select_compiled(table, tree, compiled, result);
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    FreeResultData(result);
    return nullptr;
  }
}

}  // namespace

ResultData *SelectRows(const char *tableName, const char *criteria) {
  LogTrace("@@@ Inside SelectRows @@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return nullptr;
  if (criteria == nullptr) return select_all(table);

  LockCriteria();
  CriteriaNode *tree = ParseCriteria(criteria);
  if (tree == nullptr) {
    UnlockCriteria();
    return nullptr;
  }
  // Only a table's rows are laid out by dictionary columns the criteria
  // can name.
  const Layout layout = Layout::of(table);
  if (table->kind != TABLE_KIND_TABLE || layout.empty()) {
    FreeCriteriaTree(tree);
    UnlockCriteria();
    return nullptr;
  }
  ResolveCriteriaColumns(layout.columns(), tree);
  ResultData *result = select_matching(table, tree);
  FreeCriteriaTree(tree);
  UnlockCriteria();
  return result;
}

ResultData *SelectRowByRowIdx(const char *tableName, int32_t n) {
  LogTrace("@@@ Inside SelectRowByRowIdx @@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return nullptr;
  ResultData *result = CreateResultData(0, table->columnCount, table);
  if (result == nullptr || table->firstRow == nullptr) return result;
  RowObject *row = table->firstRow;
  for (int32_t position = 1; position < n && row != nullptr; ++position) row = row->next;
  if (row == nullptr || AddRowToResultData(row, result) != TRUE) {
    FreeResultData(result);
    return nullptr;
  }
  result->cursor = nullptr;
  return result;
}

void *GetColumnValue(const char *tableName, const char *columnName, const char *criteria,
                     int32_t *size) {
  LogTrace("@@@ Inside GetColumnValue @@@\n");
  ResultData *result = SelectRows(tableName, criteria);
  if (result == nullptr) {
    LogError("Error in executing SelectRows(%s,%s)\n", text_or_null(tableName), text_or_null(criteria));
    return nullptr;
  }
  if (GotoNextRowObject(result) == nullptr) {
    LogTrace("No such row available in the %s for %s", text_or_null(tableName), text_or_null(criteria));
    FreeResultData(result);
    return nullptr;
  }
  void *value = GetColumnValueByName(columnName, size, result);
  FreeResultData(result);
  if (value == nullptr) LogError("columnValue is NULL for :%s\n", text_or_null(columnName));
  return value;
}
