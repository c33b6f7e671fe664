// Reading the database of a started library directly, beside the tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/result_set.h"
#include "zorrel/store/table_model.h"

namespace qvtest {

// Runs a statement on the connection "main".
inline ZStatus run_update(const std::string &statement) {
  ZStatus result = ExecuteUpdate(GetConnectionHandle("main"), statement.c_str());
  ReleaseConnectionHandle("main");
  return result;
}

// The first column of the query's first row as text ("" when there is none).
inline std::string query_text(const std::string &query) {
  ResultSet *set = ExecuteQuery(GetConnectionHandle("main"), query.c_str());
  ReleaseConnectionHandle("main");
  std::string text;
  if (set != nullptr && NextResultSetRow(set) != nullptr && set->cursor->values != nullptr) {
    const ResultSetValue *value = set->cursor->values;
    if (value->size == 4) {
      text = std::to_string(*static_cast<const int32_t *>(value->data));
    } else if (value->size == 8) {
      text = std::to_string(*static_cast<const int64_t *>(value->data));
    } else if (value->data != nullptr) {
      text.assign(static_cast<const char *>(value->data), static_cast<size_t>(value->size));
    }
  }
  FreeResultSet(set);
  return text;
}

inline int query_int(const std::string &query) { return std::atoi(query_text(query).c_str()); }

// The integer value of a row's column at index.
inline int32_t int_value(const RowObject *row, int index) {
  return row->values[index] != nullptr ? *static_cast<const int32_t *>(row->values[index]) : INT32_MIN;
}

// A new row for the table with the given column texts (null: NULL) as
// integers or texts by position: ints are given as "#<n>".
inline RowObject *make_row(const TableData *table, std::initializer_list<const char *> cells) {
  const int32_t count = table->columnCount;
  auto **values = static_cast<void **>(calloc(static_cast<size_t>(count), sizeof(void *)));
  auto *sizes = static_cast<int32_t *>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
  int index = 0;
  for (const char *cell : cells) {
    if (cell != nullptr && cell[0] == '#') {
      const int32_t number = std::atoi(cell + 1);
      values[index] = calloc(1, 5);
      memcpy(values[index], &number, 4);
      sizes[index] = 4;
    } else if (cell != nullptr) {
      values[index] = strdup(cell);
      sizes[index] = static_cast<int32_t>(strlen(cell));
    }
    ++index;
  }
  return CreateNewRowObject(values, sizes);
}

// How many of a table's rows are stored, and how many new.
struct StateCounts {
  int stored = 0;
  int added = 0;
  bool operator==(const StateCounts &other) const { return stored == other.stored && added == other.added; }
};
inline std::ostream &operator<<(std::ostream &out, const StateCounts &counts) {
  return out << counts.stored << " stored, " << counts.added << " new";
}
inline StateCounts count_states(const TableData *table) {
  StateCounts counts;
  for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
    if (row->state == ROW_STATE_STORED) ++counts.stored;
    if (row->state == ROW_STATE_NEW) ++counts.added;
  }
  return counts;
}

// Adds `count` owners named "Batch <n>" with keys from 50000 to the loaded
// table Owner; the one at `clashing` (from 0) takes the key of the first, so
// that the database refuses it. Returns that row.
inline RowObject *add_owners_with_a_clash(int count, int clashing) {
  TableData *owners = GetTableDataByName("Owner");
  RowObject *clash = nullptr;
  for (int n = 0; n < count; ++n) {
    const std::string name = "Batch " + std::to_string(n);
    const std::string key = "#" + std::to_string(50000 + (n == clashing ? 0 : n));
    RowObject *row = make_row(owners, {key.c_str(), name.c_str()});
    EXPECT_EQ(AddNewRow("Owner", row), TRUE);
    if (n == clashing) clash = row;
  }
  return clash;
}

}  // namespace qvtest
