// The bounds of the HTTP client and the downloads: the figures of
// HttpLimits, shortened for a test run of a whole program through the
// environment, or replaced by an in-process test.
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "platform/http_client.h"

namespace plat {
namespace {

constexpr char kTestLimitsVariable[] = "QV_TEST_HTTP_LIMITS";

// Calls `visit(name, figure)` for each figure that is an upper bound, the
// ones the environment may shorten. rate_floor_bytes is a lower bound: a
// smaller figure would let a slower server through, so it is left out.
template <typename Visit>
void for_each_upper_bound(HttpLimits &limits, Visit &&visit) {
  visit("rate_floor_window_ms", limits.rate_floor_window_ms);
  visit("response_head_ms", limits.response_head_ms);
  visit("restarts_from_zero", limits.restarts_from_zero);
  visit("resumes_without_progress", limits.resumes_without_progress);
  visit("unknown_length_body_bytes", limits.unknown_length_body_bytes);
  visit("data_body_bytes", limits.data_body_bytes);
  visit("data_request_ms", limits.data_request_ms);
}

// Applies one "name=value" entry; false when it is not one of ours or would
// not shorten its figure (0 turns some bounds off, so it is refused too).
bool shorten_figure(std::string_view entry, HttpLimits *limits) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view name = entry.substr(0, equals);
  const std::string_view text = entry.substr(equals + 1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  bool shortened = false;
  for_each_upper_bound(*limits, [&](std::string_view figure_name, auto &figure) {
    if (figure_name != name || value < 1 || value > figure) return;
    figure = static_cast<std::remove_reference_t<decltype(figure)>>(value);
    shortened = true;
  });
  return shortened;
}

// The figures of a process: HttpLimits's own, shortened by the test
// variable when it is set and valid. Read once, at the first use.
const HttpLimits &process_limits() {
  static const HttpLimits limits = [] {
    HttpLimits figures;
    const char *text = std::getenv(kTestLimitsVariable);
    if (text != nullptr) shorten_http_limits(text, &figures);
    return figures;
  }();
  return limits;
}

std::atomic<const HttpLimits *> g_substitute_limits{nullptr};

}  // namespace

bool shorten_http_limits(std::string_view figures, HttpLimits *limits) {
  HttpLimits shortened = *limits;
  while (!figures.empty()) {
    const std::size_t comma = figures.find(',');
    if (!shorten_figure(figures.substr(0, comma), &shortened)) return false;
    figures = comma == std::string_view::npos ? std::string_view() : figures.substr(comma + 1);
  }
  *limits = shortened;
  return true;
}

const HttpLimits &http_limits() {
  const HttpLimits *substitute = g_substitute_limits.load();
  return substitute != nullptr ? *substitute : process_limits();
}

void set_http_limits_for_testing(const HttpLimits *limits) { g_substitute_limits = limits; }

}  // namespace plat
