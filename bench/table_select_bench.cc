// Criteria selection over 1,000,000 rows: the table store's SelectRows
// against SQLite's full scan of the same rows in memory, and against a
// plain C++ loop over the store's own rows (one heap block per value).
// Items processed are rows scanned.
#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int32_t kRows = 1000000;
constexpr const char *kTable = "SelectBench";

struct Fixture {
  sqlite3 *db = nullptr;
  TableData *table = nullptr;
  bool ready = false;
};

// Both stores, built once for every benchmark of this file.
Fixture &fixture() {
  static Fixture f = [] {
    Fixture built;
    if (!qvbench::create_people_table(kTable)) return built;
    if (sqlite3_open(":memory:", &built.db) != SQLITE_OK) return built;
    sqlite3_exec(built.db, "CREATE TABLE t(ID INTEGER, NAME TEXT, AGE INTEGER, SCORE REAL); BEGIN", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(built.db, "INSERT INTO t VALUES (?,?,?,?)", -1, &insert, nullptr);
    // Each store is filled in a pass of its own, so neither's allocations
    // are interleaved with the other's.
    for (int32_t i = 0; i < kRows; ++i) {
      if (AddNewRow(kTable, qvbench::person_row(qvbench::person(i))) != TRUE) return built;
    }
    for (int32_t i = 0; i < kRows; ++i) {
      const qvbench::PersonValues p = qvbench::person(i);
      sqlite3_reset(insert);
      sqlite3_bind_int(insert, 1, p.id);
      sqlite3_bind_text(insert, 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, p.age);
      sqlite3_bind_double(insert, 4, p.score);
      if (sqlite3_step(insert) != SQLITE_DONE) return built;
    }
    sqlite3_finalize(insert);
    sqlite3_exec(built.db, "COMMIT", nullptr, nullptr, nullptr);
    built.table = GetTableDataByName(kTable);
    built.ready = true;
    return built;
  }();
  return f;
}

void store_select(benchmark::State &state, const char *criteria) {
  if (!fixture().ready) {
    state.SkipWithError("tables could not be built");
    return;
  }
  int64_t selected = 0;
  for (auto _ : state) {
    ResultData *result = SelectRows(kTable, criteria);
    selected = result != nullptr ? result->rowCount : -1;
    FreeResultData(result);
  }
  state.counters["selected"] = static_cast<double>(selected);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void sqlite_select(benchmark::State &state, const char *where) {
  if (!fixture().ready) {
    state.SkipWithError("tables could not be built");
    return;
  }
  sqlite3_stmt *query = nullptr;
  const std::string sql = std::string("SELECT ID FROM t WHERE ") + where;
  sqlite3_prepare_v2(fixture().db, sql.c_str(), -1, &query, nullptr);
  int64_t selected = 0;
  std::vector<int32_t> ids;
  for (auto _ : state) {
    ids.clear();
    sqlite3_reset(query);
    while (sqlite3_step(query) == SQLITE_ROW) ids.push_back(sqlite3_column_int(query, 0));
    selected = static_cast<int64_t>(ids.size());
  }
  sqlite3_finalize(query);
  state.counters["selected"] = static_cast<double>(selected);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The predicate written by hand over the store's rows: NAME is value 1,
// AGE value 2 (4-byte integer).
template <bool kWithAge>
void plain_select(benchmark::State &state) {
  if (!fixture().ready) {
    state.SkipWithError("tables could not be built");
    return;
  }
  int64_t selected = 0;
  std::vector<RowObject *> rows;
  for (auto _ : state) {
    rows.clear();
    for (RowObject *row = fixture().table->firstRow; row != nullptr; row = row->next) {
      if (kWithAge) {
        const void *age = row->values[2];
        if (age == nullptr) continue;
        int32_t years;
        std::memcpy(&years, age, sizeof years);
        if (years <= 50) continue;
      }
      const char *name = static_cast<const char *>(row->values[1]);
      if (name != nullptr && std::strcmp(name, "x123") == 0) rows.push_back(row);
    }
    selected = static_cast<int64_t>(rows.size());
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["selected"] = static_cast<double>(selected);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StoreSelectAgeAndName(benchmark::State &state) { store_select(state, "AGE > 50 and NAME = 'x123'"); }
void BM_SqliteSelectAgeAndName(benchmark::State &state) { sqlite_select(state, "AGE > 50 AND NAME = 'x123'"); }
void BM_PlainSelectAgeAndName(benchmark::State &state) { plain_select<true>(state); }
void BM_StoreSelectName(benchmark::State &state) { store_select(state, "NAME = 'x123'"); }
void BM_SqliteSelectName(benchmark::State &state) { sqlite_select(state, "NAME = 'x123'"); }
void BM_PlainSelectName(benchmark::State &state) { plain_select<false>(state); }

BENCHMARK(BM_StoreSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSelectName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectName)->Unit(benchmark::kMillisecond);

// At least 1.5 times faster than SQLite, within 2 times the plain loop.
qvbench::RegisterRatio age_name_sqlite("BM_StoreSelectAgeAndName", "BM_SqliteSelectAgeAndName", 1 / 1.5);
qvbench::RegisterRatio age_name_plain("BM_StoreSelectAgeAndName", "BM_PlainSelectAgeAndName", 2.0);
qvbench::RegisterRatio name_sqlite("BM_StoreSelectName", "BM_SqliteSelectName", 1 / 1.5);
qvbench::RegisterRatio name_plain("BM_StoreSelectName", "BM_PlainSelectName", 2.0);

}  // namespace
