// The parts of the kernel layer that are the same on every system: the
// clock a test may substitute and the text-mode line-end folding.
#include <atomic>

#include "platform/kernel.h"

namespace plat {
namespace {

std::atomic<ClockFunction> g_clock{nullptr};

}  // namespace

LocalTime local_time_now() {
  ClockFunction clock = g_clock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : system_local_time();
}

void set_clock_for_testing(ClockFunction clock) { g_clock.store(clock); }

std::size_t fold_text_line_ends(char *text, std::size_t length) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  return kept;
}

}  // namespace plat
