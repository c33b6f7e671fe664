// Criteria selection over 1,000,000 rows: the table store's SelectRows
// against SQLite's in-memory table, both without and with an index on NAME;
// and the scans underneath: a plain C++ loop over the store's own rows, and
// the same loop over the values in one contiguous vector. Items processed
// are rows of the table.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int32_t kRows = 1000000;
constexpr const char *kTable = "SelectBench";               // indexed on its key ID only
constexpr const char *kIndexedTable = "SelectBenchByName";  // also on NAME

struct Fixture {
  sqlite3 *db = nullptr;  // t: no index; ti: an index on NAME
  TableData *table = nullptr;
  std::vector<qvbench::PersonValues> contiguous;
  bool ready = false;
};

bool fill_sqlite(sqlite3 *db, const char *table) {
  sqlite3_stmt *insert = nullptr;
  const std::string sql = std::string("INSERT INTO ") + table + " VALUES (?,?,?,?)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) return false;
  for (int32_t i = 0; i < kRows; ++i) {
    const qvbench::PersonValues p = qvbench::person(i);
    sqlite3_reset(insert);
    sqlite3_bind_int(insert, 1, p.id);
    sqlite3_bind_text(insert, 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, p.age);
    sqlite3_bind_double(insert, 4, p.score);
    if (sqlite3_step(insert) != SQLITE_DONE) return false;
  }
  sqlite3_finalize(insert);
  return true;
}

bool fill_store(const char *table) {
  if (!qvbench::create_people_table(table)) return false;
  for (int32_t i = 0; i < kRows; ++i) {
    if (AddNewRow(table, qvbench::person_row(qvbench::person(i))) != TRUE) return false;
  }
  return true;
}

// Every store, built once for every benchmark of this file; each is filled
// in a pass of its own, so that no two interleave their allocations.
Fixture &fixture() {
  static Fixture f = [] {
    Fixture built;
    if (!fill_store(kTable)) return built;
    if (!fill_store(kIndexedTable) || IndexTableColumn(kIndexedTable, "NAME") != TRUE) return built;
    if (sqlite3_open(":memory:", &built.db) != SQLITE_OK) return built;
    sqlite3_exec(built.db,
                 "CREATE TABLE t(ID INTEGER, NAME TEXT, AGE INTEGER, SCORE REAL);"
                 "CREATE TABLE ti(ID INTEGER, NAME TEXT, AGE INTEGER, SCORE REAL); BEGIN",
                 nullptr, nullptr, nullptr);
    if (!fill_sqlite(built.db, "t") || !fill_sqlite(built.db, "ti")) return built;
    sqlite3_exec(built.db, "COMMIT; CREATE INDEX ti_name ON ti(NAME); ANALYZE", nullptr, nullptr, nullptr);
    built.contiguous.reserve(kRows);
    for (int32_t i = 0; i < kRows; ++i) built.contiguous.push_back(qvbench::person(i));
    built.table = GetTableDataByName(kTable);
    built.ready = true;
    return built;
  }();
  return f;
}

bool skipped(benchmark::State &state) {
  if (fixture().ready) return false;
  state.SkipWithError("tables could not be built");
  return true;
}

void store_select(benchmark::State &state, const char *table, const char *criteria) {
  if (skipped(state)) return;
  int64_t selected = 0;
  for (auto _ : state) {
    ResultData *result = SelectRows(table, criteria);
    selected = result != nullptr ? result->rowCount : -1;
    FreeResultData(result);
  }
  state.counters["selected"] = static_cast<double>(selected);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void sqlite_select(benchmark::State &state, const char *table, const char *where) {
  if (skipped(state)) return;
  sqlite3_stmt *query = nullptr;
  const std::string sql = std::string("SELECT ID FROM ") + table + " WHERE " + where;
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
  if (skipped(state)) return;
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

// The same predicate over the same values held in one contiguous vector: the
// floor of any scan.
template <bool kWithAge>
void vector_select(benchmark::State &state) {
  if (skipped(state)) return;
  int64_t selected = 0;
  std::vector<const qvbench::PersonValues *> rows;
  for (auto _ : state) {
    rows.clear();
    for (const qvbench::PersonValues &p : fixture().contiguous) {
      if (kWithAge && p.age <= 50) continue;
      if (std::strcmp(p.name.c_str(), "x123") == 0) rows.push_back(&p);
    }
    selected = static_cast<int64_t>(rows.size());
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["selected"] = static_cast<double>(selected);
  state.SetItemsProcessed(state.iterations() * kRows);
}

constexpr const char *kAgeAndName = "AGE > 50 and NAME = 'x123'";
constexpr const char *kAgeAndNameSql = "AGE > 50 AND NAME = 'x123'";
constexpr const char *kName = "NAME = 'x123'";

void BM_StoreSelectAgeAndName(benchmark::State &state) { store_select(state, kTable, kAgeAndName); }
void BM_SqliteSelectAgeAndName(benchmark::State &state) { sqlite_select(state, "t", kAgeAndNameSql); }
void BM_PlainSelectAgeAndName(benchmark::State &state) { plain_select<true>(state); }
void BM_VectorSelectAgeAndName(benchmark::State &state) { vector_select<true>(state); }
void BM_StoreSelectName(benchmark::State &state) { store_select(state, kTable, kName); }
void BM_SqliteSelectName(benchmark::State &state) { sqlite_select(state, "t", kName); }
void BM_PlainSelectName(benchmark::State &state) { plain_select<false>(state); }
void BM_VectorSelectName(benchmark::State &state) { vector_select<false>(state); }
void BM_StoreIndexedSelectAgeAndName(benchmark::State &state) { store_select(state, kIndexedTable, kAgeAndName); }
void BM_SqliteIndexedSelectAgeAndName(benchmark::State &state) { sqlite_select(state, "ti", kAgeAndNameSql); }
void BM_StoreIndexedSelectName(benchmark::State &state) { store_select(state, kIndexedTable, kName); }
void BM_SqliteIndexedSelectName(benchmark::State &state) { sqlite_select(state, "ti", kName); }

BENCHMARK(BM_StoreSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSelectAgeAndName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSelectName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSelectName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreIndexedSelectAgeAndName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteIndexedSelectAgeAndName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreIndexedSelectName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteIndexedSelectName)->Unit(benchmark::kMicrosecond);

// Without indexes at most two thirds of SQLite's time and within twice the
// plain loop; with an index on NAME at most half of SQLite's with its index;
// the store's rows scanned by hand within three times the contiguous vector.
qvbench::RegisterRatio age_name_sqlite("BM_StoreSelectAgeAndName", "BM_SqliteSelectAgeAndName", 0.67);
qvbench::RegisterRatio name_sqlite("BM_StoreSelectName", "BM_SqliteSelectName", 0.67);
qvbench::RegisterRatio age_name_plain("BM_StoreSelectAgeAndName", "BM_PlainSelectAgeAndName", 2.0);
qvbench::RegisterRatio name_plain("BM_StoreSelectName", "BM_PlainSelectName", 2.0);
qvbench::RegisterRatio age_name_scan("BM_PlainSelectAgeAndName", "BM_VectorSelectAgeAndName", 3.0);
qvbench::RegisterRatio name_scan("BM_PlainSelectName", "BM_VectorSelectName", 3.0);
qvbench::RegisterRatio age_name_indexed("BM_StoreIndexedSelectAgeAndName", "BM_SqliteIndexedSelectAgeAndName", 0.5);
qvbench::RegisterRatio name_indexed("BM_StoreIndexedSelectName", "BM_SqliteIndexedSelectName", 0.5);

}  // namespace
