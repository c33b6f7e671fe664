/*
 * The POSIX side of the kernel layer: local time from the realtime clock, the kernel's id of the
 * calling thread, a sleep that survives signals, and the root-folder test.
 */
#include "platform/kernel.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat {

LocalTime system_local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  // tm_year counts from 1900 and tm_mon from 0; nanoseconds divided by 1000000 give the
  // millisecond, 0..999.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

int current_thread_id() {
  // Cached per thread: the id never changes and the log asks for it on every line.
  thread_local const int id = static_cast<int>(syscall(SYS_gettid));
  return id;
}

void sleep_milliseconds(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the time still left into delay, so each retry sleeps only the
  // rest.
  while (nanosleep(&delay, &delay) != 0) {
  }
}

bool is_root_folder(std::string_view folder) {
  // Any run of slashes alone is the root: "/" and "///" are, "/a" and "" are not.
  return !folder.empty() && folder.find_first_not_of('/') == std::string_view::npos;
}

}  // namespace plat
