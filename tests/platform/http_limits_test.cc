// The test hook that shortens the HTTP limits of a whole program: it takes
// only entries that make a bound tighter, and a single bad entry leaves
// every figure as it was.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/http_client.h"

namespace {

bool same_limits(const plat::HttpLimits &a, const plat::HttpLimits &b) {
  return a.rate_floor_bytes == b.rate_floor_bytes && a.rate_floor_window_ms == b.rate_floor_window_ms &&
         a.response_head_ms == b.response_head_ms && a.restarts_from_zero == b.restarts_from_zero &&
         a.resumes_without_progress == b.resumes_without_progress &&
         a.unknown_length_body_bytes == b.unknown_length_body_bytes && a.data_body_bytes == b.data_body_bytes &&
         a.data_request_ms == b.data_request_ms;
}

TEST(HttpLimitsTest, EntriesShortenTheFiguresTheyName) {
  plat::HttpLimits limits;
  ASSERT_TRUE(plat::shorten_http_limits(
      "rate_floor_window_ms=500,response_head_ms=1000,restarts_from_zero=1,resumes_without_progress=3,"
      "unknown_length_body_bytes=1048576,data_body_bytes=16777216,data_request_ms=2000",
      &limits));
  plat::HttpLimits expected;
  expected.rate_floor_window_ms = 500;
  expected.response_head_ms = 1000;
  expected.restarts_from_zero = 1;
  expected.unknown_length_body_bytes = 1 << 20;
  expected.data_request_ms = 2000;
  EXPECT_TRUE(same_limits(limits, expected));

  plat::HttpLimits untouched;
  EXPECT_TRUE(plat::shorten_http_limits("", &untouched));
  EXPECT_TRUE(same_limits(untouched, plat::HttpLimits{}));
}

TEST(HttpLimitsTest, AnEntryThatCouldLoosenABoundLeavesEveryFigureAlone) {
  for (std::string_view figures : {
           "response_head_ms=1000,response_head_ms=90001",  // longer than the figure
           "rate_floor_window_ms=0",                          // 0 turns the floor off
           "rate_floor_bytes=1",                              // a lower bound
           "response_head_ms=1000,data_limit=5",              // not a figure
           "data_request_ms=2s",
           "data_request_ms=-1",
           "data_request_ms=",
           "response_head_ms",
           "response_head_ms=1000,,data_request_ms=2000",
       }) {
    SCOPED_TRACE(figures);
    plat::HttpLimits limits;
    EXPECT_FALSE(plat::shorten_http_limits(figures, &limits));
    EXPECT_TRUE(same_limits(limits, plat::HttpLimits{}));
  }
}

}  // namespace
