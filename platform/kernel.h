// Kernel odds and ends the runtime needs: local time with milliseconds,
// thread ids, sleeping, and the file-system rules that differ between
// systems. Tests may replace the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zorrel/runtime/status.h"

// Part of the data library's platform core, which the agent library calls
// too. A shared data library exports it, so that both use one copy (one last
// error per thread), though no installed header declares it.
namespace plat {
ZORREL_VISIBLE_BEGIN

struct LocalTime {
  int year;         // e.g. 2026
  int month;        // 1..12
  int day;          // 1..31
  int hour;         // 0..23
  int minute;       // 0..59
  int second;       // 0..60
  int millisecond;  // 0..999
};

// The local wall-clock time: the test's clock when one is set, else the system's.
LocalTime local_time_now();

// The system's local wall-clock time, whatever clock a test has set.
LocalTime system_local_time();

// Replaces the clock (null restores the real one). For tests only.
using ClockFunction = LocalTime (*)();
void set_clock_for_testing(ClockFunction clock);

// The operating-system id of the calling thread.
int current_thread_id();

// Sleeps for `milliseconds`; 0 yields the processor.
void sleep_milliseconds(std::uint32_t milliseconds);

// True when `folder` (a path's part up to its last separator, or a whole
// path) is the root of a file system, which cannot be created: on POSIX "/"
// only; on Windows a drive ("C:", "C:\\"), the current drive's root ("\\")
// or a share ("\\\\server\\share") and the parts of its name before it. A
// short name such as "ab/" is an ordinary folder.
bool is_root_folder(std::string_view folder);

// Turns each CR LF pair of text[0, length) into LF in place, as reading a
// file in text mode does; a lone CR stays. Returns the new length.
std::size_t fold_text_line_ends(char *text, std::size_t length);

ZORREL_VISIBLE_END
}  // namespace plat
