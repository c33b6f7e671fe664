// zorrel_bench: every side-by-side benchmark, then the ratios of the pairs.
#include <thread>

#include "bench/ratio_reporter.h"

namespace qvbench {

std::vector<RatioPair> &ratio_pairs() {
  static std::vector<RatioPair> pairs;
  return pairs;
}

}  // namespace qvbench

int main(int argc, char **argv) {
  // The library runs among threads of its own. Once a process has started a
  // thread, the C library stops taking its single-thread shortcuts (plain
  // stores in place of atomic ones in mutexes), so start one before measuring
  // to compare with what a threaded process really pays.
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
