// Console reporter that also prints, after the run, the time ratio of each
// registered pair of benchmarks (ours against its peer, measured in the same
// process on the same data): CPU times, or wall times for benchmarks that use
// real time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvbench {

// Pairs to compare: {our benchmark's name, the peer's name, the target ratio
// (0: none, the ratio is only reported)}.
struct RatioPair {
  std::string ours;
  std::string peer;
  double target;
};

std::vector<RatioPair> &ratio_pairs();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // A benchmark measured in real time (UseRealTime: work done by other
        // processes or threads) is compared by that time, the rest by CPU time.
        times_[run.benchmark_name()] =
            run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const RatioPair &pair : ratio_pairs()) {
      auto ours = times_.find(pair.ours);
      auto peer = times_.find(pair.peer);
      if (ours == times_.end() || peer == times_.end() || peer->second <= 0) continue;
      const double ratio = ours->second / peer->second;
      if (pair.target <= 0) {
        std::printf("ratio %s / %s = %.2f\n", pair.ours.c_str(), pair.peer.c_str(), ratio);
        continue;
      }
      std::printf("ratio %s / %s = %.2f (target at most %.2f)%s\n", pair.ours.c_str(),
                  pair.peer.c_str(), ratio, pair.target, ratio <= pair.target ? "" : "  ABOVE TARGET");
    }
  }

 private:
  std::map<std::string, double> times_;
};

// Registers a pair at static-initialisation time.
struct RegisterRatio {
  RegisterRatio(std::string ours, std::string peer, double target) {
    ratio_pairs().push_back({std::move(ours), std::move(peer), target});
  }
};

}  // namespace qvbench
