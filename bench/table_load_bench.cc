// Loading a table with AddNewRow grows linearly: 2,000,000 rows against
// 1,000,000 (each run builds a fresh table; freeing it is not timed). And
// AddNewRow alone, on rows built before the clock starts, into a table
// without any index and into one with an index on NAME.
#include <vector>

#include "bench/bench_tables.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr const char *kTable = "LoadBench";

// Builds the table anew with `rows` rows; false when that fails.
bool load(int32_t rows) {
  qvbench::drop_table(kTable);
  if (!qvbench::create_people_table(kTable)) return false;
  for (int32_t i = 0; i < rows; ++i) {
    if (AddNewRow(kTable, qvbench::person_row(qvbench::person(i))) != TRUE) return false;
  }
  return true;
}

void BM_AddNewRow(benchmark::State &state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  // A first load, not timed, so that every timed one finds the memory the
  // process has already mapped.
  if (!load(rows)) {
    state.SkipWithError("table could not be loaded");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    qvbench::drop_table(kTable);
    if (!qvbench::create_people_table(kTable)) {
      state.SkipWithError("table could not be created");
      return;
    }
    state.ResumeTiming();
    for (int32_t i = 0; i < rows; ++i) {
      if (AddNewRow(kTable, qvbench::person_row(qvbench::person(i))) != TRUE) {
        state.SkipWithError("AddNewRow failed");
        return;
      }
    }
  }
  qvbench::drop_table(kTable);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AddNewRow)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->MinTime(3);

// Twice the rows take at most 2.3 times as long.
qvbench::RegisterRatio load_growth("BM_AddNewRow/2000000/min_time:3.000", "BM_AddNewRow/1000000/min_time:3.000", 2.3);

// AddNewRow of state.range(0) rows built beforehand, into a table without a
// key, with an index on NAME when kIndexed; with kThenSelect, followed by the
// first selection of a NAME, which places the appended rows in the index
// (or scans the table without one).
template <bool kIndexed, bool kThenSelect = false>
void add_rows(benchmark::State &state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const char *table = kIndexed ? "AddBenchByName" : "AddBench";
  std::vector<RowObject *> rows;
  rows.reserve(static_cast<size_t>(count));
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = qvbench::create_people_table(table, false) && (!kIndexed || IndexTableColumn(table, "NAME") == TRUE);
    rows.clear();
    for (int32_t i = 0; i < count; ++i) rows.push_back(qvbench::person_row(qvbench::person(i)));
    state.ResumeTiming();
    for (RowObject *row : rows) ready = AddNewRow(table, row) == TRUE && ready;
    if (kThenSelect) {
      ResultData *found = SelectRows(table, "NAME = 'x123'");
      ready = found != nullptr && found->rowCount == count / 1000 && ready;
      FreeResultData(found);
    }
    state.PauseTiming();
    qvbench::drop_table(table);
    state.ResumeTiming();
    if (!ready) {
      state.SkipWithError("rows could not be added");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_AddNewRowNoIndex(benchmark::State &state) { add_rows<false>(state); }
void BM_AddNewRowOneIndex(benchmark::State &state) { add_rows<true>(state); }
void BM_AddNewRowNoIndexThenSelect(benchmark::State &state) { add_rows<false, true>(state); }
void BM_AddNewRowOneIndexThenSelect(benchmark::State &state) { add_rows<true, true>(state); }

BENCHMARK(BM_AddNewRowNoIndex)->Arg(1000000)->Arg(2000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNewRowOneIndex)->Arg(1000000)->Arg(2000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNewRowNoIndexThenSelect)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNewRowOneIndexThenSelect)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Linear: twice the rows in at most 2.3 times the time; one index costs at
// most 30%.
qvbench::RegisterRatio linear("BM_AddNewRowNoIndex/2000000/iterations:3",
                              "BM_AddNewRowNoIndex/1000000/iterations:3", 2.3);
qvbench::RegisterRatio linear_indexed("BM_AddNewRowOneIndex/2000000/iterations:3",
                                      "BM_AddNewRowOneIndex/1000000/iterations:3", 2.3);
qvbench::RegisterRatio indexed("BM_AddNewRowOneIndex/1000000/iterations:3",
                               "BM_AddNewRowNoIndex/1000000/iterations:3", 1.3);
// The index is built when first read: the load and that first selection
// together, against a load and a scan (no target; reported).
qvbench::RegisterRatio indexed_then_select("BM_AddNewRowOneIndexThenSelect/1000000/iterations:3",
                                           "BM_AddNewRowNoIndexThenSelect/1000000/iterations:3", 0);

}  // namespace
