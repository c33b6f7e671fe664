// The HTTP client's own bounds against servers that answer slowly or
// endlessly: the rate floor, the time allowed for a response head and the
// request's deadline, with the figures shortened so that each case takes a
// second or two. A watchdog closes a request that outlives its bound, so a
// missing bound fails the case instead of hanging the suite.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "tests/platform/http_exchange.h"
#include "tests/support/scripted_http_server.h"

namespace {

using qvtest::HttpExchange;
using qvtest::ScriptedReply;
using Clock = std::chrono::steady_clock;

// Closes `request` after `limit` unless dismissed first.
class Watchdog {
 public:
  Watchdog(plat::HttpHandle request, std::chrono::milliseconds limit)
      : thread_([this, request, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return dismissed_; })) plat::http_client().close_handle(request);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dismissed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool dismissed_ = false;
  std::thread thread_;
};

class HttpClientLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    limits_.rate_floor_window_ms = 1000;
    limits_.response_head_ms = 1500;
    plat::set_http_limits_for_testing(&limits_);
  }
  void TearDown() override { plat::set_http_limits_for_testing(nullptr); }

  plat::HttpLimits limits_;
  qvtest::ScriptedHttpServer server_;
};

struct LimitCase {
  const char *name;
  ScriptedReply reply;
  std::uint32_t deadline_ms;   // the request's deadline option (0: none)
  std::uint32_t receive_code;  // of send and receive
  std::uint32_t body_code;     // of reading the body, when the response came
};

TEST_F(HttpClientLimitsTest, SlowOrEndlessResponsesEndWithinTheirBounds) {
  const std::string endless_head = ScriptedReply::head(200, "OK", {"Content-Length: 100000000"});
  const LimitCase cases[] = {
      {"one header line every 0.5 s", ScriptedReply().send("HTTP/1.1 200 OK\r\n").repeat("X-Slow: 1\r\n", 500), 0,
       plat::kHttpErrorTimeout, 0},
      {"endless 100 Continue", ScriptedReply().repeat("HTTP/1.1 100 Continue\r\n\r\n", 2), 0,
       plat::kHttpErrorTimeout, 0},
      {"body trickled at 1 byte per 2 s", ScriptedReply().send(endless_head).repeat("x", 2000), 0, 0,
       plat::kHttpErrorTimeout},
      {"fast endless body past the deadline", ScriptedReply().send(endless_head).repeat(std::string(1024, 'x'), 5),
       1500, 0, plat::kHttpErrorTimeout},
      {"slow body above the floor",
       ScriptedReply()
           .send(ScriptedReply::head(200, "OK", {"Content-Length: 4096"}))
           .repeat(std::string(1024, 'x'), 400),
       0, 0, 0},
  };
  for (const LimitCase &c : cases) {
    SCOPED_TRACE(c.name);
    server_.add_reply(c.reply);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/file"));
    if (c.deadline_ms != 0) {
      ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionExchangeDeadline, c.deadline_ms));
    }
    const Clock::time_point start = Clock::now();
    std::uint32_t receive_code = 0;
    std::uint32_t body_code = 0;
    std::string body;
    {
      Watchdog watchdog(exchange.request, std::chrono::seconds(8));
      receive_code = exchange.send_and_receive();
      if (receive_code == 0) body = exchange.read_body(&body_code);
    }
    EXPECT_EQ(c.receive_code, receive_code);
    EXPECT_EQ(c.body_code, body_code);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    if (c.body_code == 0 && c.receive_code == 0) {
      EXPECT_EQ(std::string(4096, 'x'), body);
    }
  }
}

}  // namespace
