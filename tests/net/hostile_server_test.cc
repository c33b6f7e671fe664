// The downloads against hostile servers: answers of the wrong size, and
// servers that answer slowly, endlessly or more than asked. Every case must
// end in bounded time with its code, no temporary file and the old
// destination in place. The limits are shortened so each case takes a few
// seconds; a case that outlives its bound fails, and its server is stopped so
// that the suite still ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "qvagent/net/downloads.h"
#include "qvagent/net/request_routing.h"
#include "platform/http_client.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_http_server.h"

namespace {

using qvtest::ScriptedReply;
using Clock = std::chrono::steady_clock;

// Each case must return within this many seconds, measured from just before the download starts.
// With gv_httpRequestTimeout at 30000 ms, a case only passes if the shortened limits in SetUp end
// it first.
constexpr auto kCaseBound = std::chrono::seconds(12);
// This is longer than kCaseBound, so a case that overruns fails the elapsed-time check whatever
// happens. Past this point the test also stops the server, so that get() below can return and the
// suite still ends.
constexpr auto kWatchdog = std::chrono::seconds(25);

std::string content_length(std::size_t size) { return "Content-Length: " + std::to_string(size); }

// A 200 head with only a Content-Length. The cases use it either as a whole HEAD answer or as the
// start of a GET answer whose body follows through send, repeat or stall.
std::string head(std::size_t length) { return ScriptedReply::head(200, "OK", {content_length(length)}); }

// A 206 naming bytes first..last of `complete`, with `body` as its body.
ScriptedReply partial(std::size_t first, std::size_t last, std::size_t complete, const std::string &body) {
  // first and last are inclusive, as in a Content-Range header. For example, partial(0, 499, 821,
  // file) claims 500 bytes of an 821-byte file but carries all 1471 bytes of `file`.
  return ScriptedReply::respond(206, "Partial Content", body,
                                {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                 std::to_string(complete)});
}

// A 206 for the block from `first` that trickles one byte every 2 s.
ScriptedReply trickled_range(std::size_t first) {
  // The range always spans 500 bytes of 1000, matching its Content-Length. In the throttled case
  // the scripted starts run 0 to 4, one byte apart.
  return ScriptedReply()
      .send(ScriptedReply::head(206, "Partial Content",
                                {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + 499) +
                                     "/1000",
                                 content_length(500)}))
      .repeat("x", 2000);
}

// Expected result and server script for one hostile case. In the tests, throttled cases log under
// InternetGetRequestByBitrate and the others under InternetGetRequestEx.
struct HostileCase {
  const char *name;
  bool throttled;
  std::uint32_t type;  // DOWNLOAD_FILE or GET_DATA
  // Served in order, one per request the download makes.
  std::vector<ScriptedReply> replies;
  // Once `replies` run out, every later request gets this reply. This lets retries and resumes be
  // answered without counting them.
  std::optional<ScriptedReply> every_later_reply;
  // The code the download must return.
  std::uint32_t result;
};

class HostileServerTest : public ::testing::Test {
 protected:
  // Shortens the plat limits so each case ends in seconds: 1500 ms for a response head, 500 ms
  // windows for the rate floor, 1 MiB (1048576 bytes) for a body of unknown length, 256 KiB
  // (262144 bytes) for a data body, and 2000 ms for a data request.
  void SetUp() override {
    settings_.set_temp_directory(folder_.str());
    gv_httpConnectionTimeout = 4000;
    gv_httpRequestTimeout = 30000;
    gv_dataTransferRate = 1;
    limits_.rate_floor_window_ms = 500;
    limits_.response_head_ms = 1500;
    limits_.unknown_length_body_bytes = 1 << 20;
    limits_.data_body_bytes = 256 << 10;
    limits_.data_request_ms = 2000;
    plat::set_http_limits_for_testing(&limits_);
  }
  // Drops the pointer to limits_, which dies with the fixture.
  void TearDown() override { plat::set_http_limits_for_testing(nullptr); }

  // Runs each case on a server of its own and checks what it left behind.
  void run(const std::vector<HostileCase> &cases) {
    for (const HostileCase &c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh server per case, so no unused reply or default from an earlier case answers this
      // one.
      qvtest::ScriptedHttpServer server;
      for (const ScriptedReply &reply : c.replies) server.add_reply(reply);
      if (c.every_later_reply) server.set_default_reply(*c.every_later_reply);
      qvtest::Endpoint endpoint;
      endpoint.port = server.port();
      const std::string destination = folder_ / "dest.bin";
      qvtest::write_file(destination, "OLD CONTENT");
      char *data = nullptr;

      const Clock::time_point start = Clock::now();
      std::future<std::uint32_t> download = std::async(std::launch::async, [&] {
        // GET_DATA returns its body through `data` rather than a file, so it gets no destination.
        return endpoint.download(c.throttled, "/f.bin", c.type, c.type == GET_DATA ? "" : destination, &data);
      });
      if (download.wait_for(kWatchdog) != std::future_status::ready) {
        ADD_FAILURE() << "still running after " << kWatchdog.count() << " s";
        server.stop();
      }
      EXPECT_EQ(download.get(), c.result);
      EXPECT_LT(Clock::now() - start, kCaseBound);
      // No case should succeed, so no buffer may be handed back. The free below only keeps a
      // failing case from leaking.
      EXPECT_EQ(data, nullptr);
      free(data);
      EXPECT_EQ(qvtest::read_file(destination), "OLD CONTENT");
      // Only the destination may remain, so any temporary file left behind fails here.
      EXPECT_EQ(qvtest::folder_entries(folder_.str()), std::vector<std::string>{"dest.bin"});
    }
  }

  qvtest::TempDir folder_;
  qvtest::LogCapture log_;
  qvtest::SettingsGuard settings_;
  qvtest::PauseRecorder pauses_;
  plat::HttpLimits limits_;
};

TEST_F(HostileServerTest, ThrottledDownloadRefusesAnswersOfTheWrongSize) {
  // 1471 bytes, longer than the 821 the HEAD announces, so each case can cut it short or
  // overshoot.
  const std::string file = qvtest::patterned_bytes(1471);
  run({
      {"range answered with a whole file shorter than the HEAD said",
       true, DOWNLOAD_FILE, {ScriptedReply().send(head(821)), ScriptedReply::respond(200, "OK", file.substr(0, 410))},
       std::nullopt, 12030},
      {"partial answer with a body longer than its range",
       true, DOWNLOAD_FILE, {ScriptedReply().send(head(821)), partial(0, 499, 821, file)}, std::nullopt, 12152},
      {"partial answer naming more than the range asked",
       true, DOWNLOAD_FILE, {ScriptedReply().send(head(821)), partial(0, 820, 821, file.substr(0, 821))},
       std::nullopt, 12152},
      {"whole file longer than the HEAD said",
       true, DOWNLOAD_FILE, {ScriptedReply().send(head(821)), ScriptedReply::respond(200, "OK", file)}, std::nullopt,
       12152},
  });
  // Written by the first case, where the 200 carries 410 bytes against the 821 announced.
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate : The body ended after 410 of its 821 bytes \n"));
  // Written by the third case, whose Content-Range 0-820 covers more than the block asked for.
  EXPECT_TRUE(log_.contains(
      "InternetGetRequestByBitrate : The answer carries more than the range asked for from byte 0 \n"));
}

TEST_F(HostileServerTest, SlowAndEndlessServersEndWithinTheLimits) {
  // A 64 KiB chunk. Repeated with a 0 ms interval, it makes a body that never ends.
  const std::string chunk(64 << 10, 'x');
  run({
      {"one header line every 0.5 s",
       false, DOWNLOAD_FILE, {ScriptedReply().send("HTTP/1.1 200 OK\r\n").repeat("X-Slow: 1\r\n", 500)}, std::nullopt,
       12002},
      {"endless 100 Continue",
       false, DOWNLOAD_FILE, {ScriptedReply().repeat("HTTP/1.1 100 Continue\r\n\r\n", 2)}, std::nullopt, 12002},
      {"body trickled at 1 byte per 2 s, to every request",
       false, DOWNLOAD_FILE, {}, ScriptedReply().send(head(1000)).repeat("x", 2000), 12002},
      {"throttled blocks trickled at 1 byte per 2 s",
       true, DOWNLOAD_FILE,
       {ScriptedReply().send(head(1000)), trickled_range(0), trickled_range(1), trickled_range(2),
        trickled_range(3), trickled_range(4)},
       std::nullopt, 12002},
      {"100 bytes then a stall, to every request",
       false, DOWNLOAD_FILE, {}, ScriptedReply().send(head(1000) + std::string(100, 'x')).stall(), 12002},
      {"whole file again after every stall",
       false, DOWNLOAD_FILE, {}, ScriptedReply().send(head(100000) + std::string(5000, 'x')).stall(), 12002},
      {"no length and an endless body",
       false, DOWNLOAD_FILE, {ScriptedReply().send(ScriptedReply::head(200, "OK", {})).repeat(chunk, 0)},
       std::nullopt, 12030},
  });
  // Written by the case that resends the first 5000 of 100000 bytes before each stall.
  EXPECT_TRUE(log_.contains("InternetGetRequestEx : The server sent the whole file again 4 times; giving up \n"));
  EXPECT_TRUE(log_.contains("InternetGetRequestEx : 4 answers in a row stalled early; not resuming again \n"));
  EXPECT_TRUE(
      log_.contains("InternetGetRequestByBitrate : 4 blocks in a row stalled early; not asking again \n"));
  // The body with no length hits the 1 MiB limit from SetUp and ends in 12030, not a time-out.
  EXPECT_TRUE(log_.contains("InternetGetRequestEx : The body is larger than the 1048576 bytes allowed \n"));
}

TEST_F(HostileServerTest, DataRequestsAreBoundInSizeAndTime) {
  const std::string chunk(64 << 10, 'x');
  // An announced 300 KiB (307200 bytes) is over the 262144-byte data bound, so the first two cases
  // must fail on the header alone. The first case then stalls, so waiting for the body would time
  // out instead.
  run({
      {"announced body over the bound", false, GET_DATA, {ScriptedReply().send(head(300 << 10)).stall()},
       std::nullopt, 12030},
      {"throttled, announced body over the bound", true, GET_DATA, {ScriptedReply().send(head(300 << 10))},
       std::nullopt, 12030},
      {"no length and a body past the bound",
       false, GET_DATA, {ScriptedReply().send(ScriptedReply::head(200, "OK", {})).repeat(chunk, 0)}, std::nullopt,
       12030},
      {"steady body past the deadline",
       false, GET_DATA, {ScriptedReply().send(head(200000)).repeat(std::string(2048, 'x'), 200)}, std::nullopt,
       12002},
  });
  EXPECT_TRUE(log_.contains("InternetGetRequestEx : The body is larger than the 262144 bytes allowed \n"));
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate : The body is larger than the 262144 bytes allowed \n"));
}

}  // namespace
