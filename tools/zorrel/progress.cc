/*
 * Draws a progress line on standard error, throttled by time. set and advance record the count and
 * redraw at most once per kRedrawEvery; finish draws the final state and a newline once. The
 * destructor calls finish, so a run that ends early still closes the line. Nothing is drawn when
 * the total is below kShownFrom or when stderr is not a terminal.
 */
#include "tools/zorrel/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zorrel_tool {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

}  // namespace

// drawn_ starts at started_, so the first draw comes only after 200 ms of work.
Progress::Progress(std::string what, int64_t total)
    : what_(std::move(what)),
      total_(total),
      shown_(total >= kShownFrom && isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()),
      drawn_(started_) {}

Progress::~Progress() { finish(); }

void Progress::advance(int64_t rows) { set(done_ + rows); }

void Progress::set(int64_t done) {
  done_ = done;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  draw();
}

void Progress::draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  // The leading carriage return rewrites the same line, and the trailing escape clears anything
  // left over from a longer previous line.
  std::fprintf(stderr, "\r%s: %lld/%lld rows (%.0f rows/s)\033[K", what_.c_str(),
               static_cast<long long>(done_), static_cast<long long>(total_), rate);
  std::fflush(stderr);
}

void Progress::finish() {
  if (!shown_ || finished_) return;
  finished_ = true;
  draw();
  std::fputc('\n', stderr);
}

}  // namespace zorrel_tool
