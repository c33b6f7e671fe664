// A 200 MB file from nginx on loopback: the plain download into a file
// against the curl command line doing the same, in wall time, and the peak
// resident memory the download adds to the process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/ratio_reporter.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/request_routing.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// 200 << 20 is 200 × 1,048,576 = 209,715,200 bytes, an exact multiple of the 1 MiB block written
// in the constructor.
constexpr std::size_t kFileSize = 200u << 20;

// nginx with the file, started once for the run.
struct Served {
  qvtest::NginxFixture nginx;
  qvtest::TempDir output;
  Served() {
    std::ofstream out(nginx.root() + "/big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    // Each byte of the block is derived from its own index, so the file is not a run of zeros.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Writes the same block 200 times; the loop stops exactly at kFileSize because the sizes
    // divide evenly.
    for (std::size_t written = 0; written < kFileSize; written += block.size()) out.write(block.data(), block.size());
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/big.bin"; }
};

// The function-local static is built on first use, so nginx starts and the file is written once,
// shared by both benchmarks and outside any timed loop.
Served &served() {
  static Served instance;
  return instance;
}

// A kB figure of /proc/self/status ("VmRSS", "VmHWM"), or -1.
long status_kb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // The colon is appended to the name so that only a line beginning with that exact field
    // matches; strtol skips the spaces and stops at " kB", so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Sets the peak resident size back to the current one.
bool reset_peak_resident() {
  const int file = open("/proc/self/clear_refs", O_WRONLY);
  if (file < 0) return false;
  // On Linux, writing "5" to clear_refs resets VmHWM to the current resident size; a failed open
  // or short write returns false, and the counter then reports -1.
  const bool done = write(file, "5", 1) == 1;
  close(file);
  return done;
}

void BM_DownloadInternetGetRequestEx(benchmark::State &state) {
  Served &source = served();
  const std::u16string server = u"127.0.0.1";
  const std::u16string path = u"/big.bin";
  const std::string target = source.output / "ours.bin";
  // Each byte of the narrow path becomes one char16_t unit.
  const std::u16string destination(target.begin(), target.end());
  // The peak is reset before the baseline is read, so that VmHWM afterwards measures only growth
  // from this point.
  const bool peak_known = reset_peak_resident();
  const long baseline_kb = status_kb("VmRSS");
  for (auto _ : state) {
    const uint32_t result =
        InternetGetRequestEx(0, "http", server.c_str(), source.nginx.http_port(), u"", u"", u"", u"", path.c_str(),
                             destination.c_str(), nullptr, DOWNLOAD_FILE, 1);
    if (result != 0) state.SkipWithError(("download failed with " + std::to_string(result)).c_str());
  }
  // Every iteration moves the whole file, so bytes per second follows from the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["peak_rss_above_baseline_MB"] =
      peak_known ? static_cast<double>(status_kb("VmHWM") - baseline_kb) / 1024.0 : -1.0;
}
BENCHMARK(BM_DownloadInternetGetRequestEx)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DownloadCurlCommandLine(benchmark::State &state) {
  Served &source = served();
  // -f makes curl exit non-zero on an HTTP error, so a failed transfer shows up in the system()
  // result; the paths are single-quoted for the shell.
  const std::string command = "curl -s -f -o '" + (source.output / "curl.bin") + "' '" + source.url() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_DownloadCurlCommandLine)->UseRealTime()->Unit(benchmark::kMillisecond);

// UseRealTime appends "/real_time" to each name, and these strings must match those names exactly;
// the download may take at most 1.25 times curl's wall time.
qvbench::RegisterRatio download_ratio("BM_DownloadInternetGetRequestEx/real_time",
                                      "BM_DownloadCurlCommandLine/real_time", 1.25);

}  // namespace
