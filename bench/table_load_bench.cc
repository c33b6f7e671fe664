// Loading a table with AddNewRow grows linearly: 2,000,000 rows against
// 1,000,000 (each run builds a fresh table; freeing it is not timed).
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

}  // namespace
