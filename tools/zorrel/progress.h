// A progress line on standard error for long work: rows done of the total
// and the rate, redrawn at most a few times a second, and only when
// standard error is a terminal (nothing at all in pipes and logs).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorrel_tool {

class Progress {
 public:
  // Shown only for at least kShownFrom rows.
  static constexpr int64_t kShownFrom = 5000;

  Progress(std::string what, int64_t total);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  void advance(int64_t rows = 1);
  // Sets the rows done so far.
  void set(int64_t done);
  // Draws the last state and ends the line.
  void finish();

 private:
  void draw();

  std::string what_;
  int64_t total_;
  int64_t done_ = 0;
  bool shown_;
  bool finished_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace zorrel_tool
