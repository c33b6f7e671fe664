// Kernel odds and ends the runtime needs: local time with milliseconds,
// thread ids and sleeping. Tests may replace the clock.
#pragma once

#include <cstdint>

namespace plat {

struct LocalTime {
  int year;         // e.g. 2026
  int month;        // 1..12
  int day;          // 1..31
  int hour;         // 0..23
  int minute;       // 0..59
  int second;       // 0..60
  int millisecond;  // 0..999
};

// The local wall-clock time.
LocalTime local_time_now();

// Replaces the clock (null restores the real one). For tests only.
using ClockFunction = LocalTime (*)();
void set_clock_for_testing(ClockFunction clock);

// The operating-system id of the calling thread.
int current_thread_id();

// Sleeps for `milliseconds`; 0 yields the processor.
void sleep_milliseconds(std::uint32_t milliseconds);

}  // namespace plat
