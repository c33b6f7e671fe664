// The parts of the process layer that are the same on every system: the
// command-line splitting, the test's replacement of the start and the
// length of a runner's "minute".
#include <atomic>

#include "platform/process.h"
#include "platform/win32_error.h"

namespace plat {
namespace {

// A runner's "minute"; tests store a smaller figure so time limits pass quickly.
std::atomic<std::uint32_t> g_minute_milliseconds{60000};
// Null means start_process uses the system's start.
std::atomic<StartProcessFunction> g_start_for_testing{nullptr};

}  // namespace

// Example: the line `a"b c"d e` gives two arguments, "ab cd" and "e", because the quote pair
// covers the blank.
std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        // Counts the whole run of backslashes, since their meaning depends on what follows the
        // run.
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        // Two backslashes then a quote give one backslash, and i stays on the quote so the next
        // pass toggles quoting; three give one backslash and a literal quote.
        if (i < n && line[i] == '"') {
          argument.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, "" is a literal quote and quoting stays on.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    // A bare "" yields an empty argument, which is still kept.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::uint32_t start_process(const std::string &command_line, const char *working_folder,
                            Process *process, bool show_window) {
  // The null check comes before the replacement, so a test's replacement never sees a null
  // process.
  if (process == nullptr) return kErrorInvalidParameter;
  if (StartProcessFunction start = g_start_for_testing.load(); start != nullptr) {
    // show_window is not passed to a test's replacement.
    return start(command_line, working_folder, process);
  }
  return start_system_process(command_line, working_folder, process, show_window);
}

void set_start_process_for_testing(StartProcessFunction start) { g_start_for_testing.store(start); }

std::uint32_t minute_milliseconds() { return g_minute_milliseconds.load(); }

void set_minute_milliseconds_for_testing(std::uint32_t milliseconds) {
  g_minute_milliseconds.store(milliseconds);
}

}  // namespace plat
