// The HTTP client on WinHTTP against real servers on the loopback: the
// scripted fault server, nginx (files with Range, and TLS with a certificate
// for another host name) and tinyproxy with BasicAuth. The servers are
// started by run_http_client_winhttp_test.sh, which names their ports in
// QV_TEST_* variables. Each case checks the code the POSIX client gives for
// the same answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/request_routing.h"
#include "platform/http_client.h"
#include "zorrel/runtime/log.h"
#include "tests/platform/http_exchange.h"

namespace {

using qvtest::HttpExchange;
using qvtest::u16;
using Clock = std::chrono::steady_clock;

// The port a variable of the driver names; the case fails without it.
std::uint16_t port_of(const char *variable) {
  // When the variable is missing, the case is marked failed and port 0 is returned, so the case
  // goes on and fails at the exchange. atoi gives 0 for text that is not a number.
  const char *text = std::getenv(variable);
  if (text == nullptr) {
    ADD_FAILURE() << variable << " is not set: run the test through run_http_client_winhttp_test.sh";
    return 0;
  }
  return static_cast<std::uint16_t>(std::atoi(text));
}

std::string variable(const char *name) {
  // An unset variable reads as "", so for example an unset QV_TEST_UNDER_WINE counts as not
  // running under Wine.
  const char *text = std::getenv(name);
  return text != nullptr ? text : "";
}

// The bytes of the file nginx serves: byte i is (7i + i/256) mod 256.
std::string served_bytes(std::size_t first, std::size_t count) {
  // For example, byte 300 is (2100 + 1) mod 256 = 53, so every offset has a known value to compare
  // against.
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i;
    bytes[i] = static_cast<char>((at * 7 + at / 256) % 256);
  }
  return bytes;
}

std::string header_value(const std::u16string &raw, std::string_view name) {
  // Each UTF-16 unit is narrowed to a char, which keeps ASCII headers intact. The key starts with
  // CRLF, so the status line can never match and names are matched with case. For example,
  // "...\r\nContent-Range: bytes 1000-1999/N\r\n" gives "bytes 1000-1999/N", and a missing header
  // gives "".
  std::string text(raw.begin(), raw.end());
  std::string key = "\r\n" + std::string(name) + ": ";
  std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return text.substr(at, text.find("\r\n", at) - at);
}

// Sends, receives and reads the body; the code of the first failing step.
struct Outcome {
  std::uint32_t exchange_code = 0;  // of send and receive
  std::uint32_t status = 0;
  std::uint32_t body_code = 0;      // of reading the body
  std::string body;
};

// When send or receive fails, status and body_code stay 0 and body stays empty. That is why the
// failing cases below expect 0 for both.
Outcome run(HttpExchange &exchange) {
  Outcome outcome;
  outcome.exchange_code = exchange.send_and_receive();
  if (outcome.exchange_code != 0) return outcome;
  outcome.status = exchange.status();
  outcome.body = exchange.read_body(&outcome.body_code);
  return outcome;
}

// ---------------------------------------------------------------------------
// The scripted fault server.

struct FaultCase {
  const char *path;
  std::uint32_t receive_timeout_ms;  // 0: the client's default
  std::uint32_t exchange_code;
  std::uint32_t status;
  std::uint32_t body_code;
  const char *body;  // null: not checked
};

// Each path names one behaviour of the fault server. The expected codes are the ones the POSIX
// test expects for the same faults. The two stall cases shorten the receive time-out to 1000 ms.
TEST(HttpClientWinHttpTest, FaultyAnswersGiveTheCodesOfThePosixClient) {
  const std::uint16_t port = port_of("QV_TEST_FAULT_PORT");
  const FaultCase cases[] = {
      {"/ok", 0, 0, 200, 0, "0123456789"},
      {"/not-found", 0, 0, 404, 0, "missing"},
      {"/redirect", 0, 0, 302, 0, ""},
      {"/garbage", 0, plat::kHttpErrorInvalidServerResponse, 0, 0, nullptr},
      {"/close-at-once", 0, plat::kHttpErrorInvalidServerResponse, 0, 0, nullptr},
      {"/silent", 1000, plat::kHttpErrorTimeout, 0, 0, nullptr},
      {"/short-body", 0, 0, 200, plat::kHttpErrorConnectionError, nullptr},
      {"/reset-in-body", 0, 0, 200, plat::kHttpErrorConnectionError, nullptr},
      {"/stall-in-body", 1000, 0, 200, plat::kHttpErrorTimeout, nullptr},
      {"/no-length", 0, 0, 200, 0, nullptr},
  };
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.path);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, c.path));
    // The time-out is set only when a case names one, so the other cases run with the client's
    // default.
    if (c.receive_timeout_ms != 0) {
      ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionReceiveTimeout, c.receive_timeout_ms));
    }
    const Clock::time_point start = Clock::now();
    Outcome outcome = run(exchange);
    EXPECT_EQ(c.exchange_code, outcome.exchange_code);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.body_code, outcome.body_code);
    if (c.body != nullptr) {
      EXPECT_EQ(c.body, outcome.body);
    }
    // The 10-second bound checks that no case waits far beyond its own time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  }
}

// The 5000-byte body without a length ends cleanly at the close. The length query then reports
// that no length header was found.
TEST(HttpClientWinHttpTest, BodyWithoutLengthEndsWhenTheServerCloses) {
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", port_of("QV_TEST_FAULT_PORT"), "/no-length"));
  Outcome outcome = run(exchange);
  EXPECT_EQ(0u, outcome.body_code);
  EXPECT_EQ(std::string(5000, 'y'), outcome.body);
  std::uint64_t length = 0;
  EXPECT_EQ(plat::kHttpErrorHeaderNotFound, exchange.http.query_content_length(exchange.request, &length));
}

TEST(HttpClientWinHttpTest, ConflictingLengthsAreAnInvalidResponse) {
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", port_of("QV_TEST_FAULT_PORT"), "/two-lengths"));
  // The test accepts either outcome, since both carry the same code. Receiving may fail at once
  // with an invalid response, or succeed and report it when the length is queried.
  const std::uint32_t code = exchange.send_and_receive();
  if (code == 0) {
    std::uint64_t length = 0;
    EXPECT_EQ(plat::kHttpErrorInvalidServerResponse, exchange.http.query_content_length(exchange.request, &length));
  } else {
    EXPECT_EQ(plat::kHttpErrorInvalidServerResponse, code);
  }
}

// Each failure shows at a set step. Refusal and an unresolvable name show at send_and_receive. A
// name with a space already fails in open.
TEST(HttpClientWinHttpTest, ServersThatCannotBeReachedGiveTheirCodes) {
  {
    SCOPED_TRACE("nothing listens");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port_of("QV_TEST_REFUSED_PORT"), "/"));
    EXPECT_EQ(plat::kHttpErrorCannotConnect, exchange.send_and_receive());
  }
  {
    SCOPED_TRACE("a name that cannot be a host");
    HttpExchange exchange;
    EXPECT_EQ(plat::kHttpErrorInvalidUrl, exchange.open("bad host", 80, "/"));
  }
  {
    SCOPED_TRACE("a name that does not resolve");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("no-such-host.invalid", 80, "/"));
    EXPECT_EQ(plat::kHttpErrorNameNotResolved, exchange.send_and_receive());
  }
}

TEST(HttpClientWinHttpTest, SendsTheRequestLineAndTheHeadersAdded) {
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", port_of("QV_TEST_FAULT_PORT"), "/echo?x=1", "GET", plat::kHttpFlagRefresh));
  ASSERT_EQ(0u, exchange.http.add_request_headers(exchange.request, u"Connection: Keep-Alive"));
  EXPECT_EQ(plat::kHttpErrorInvalidHeader, exchange.http.add_request_headers(exchange.request, u"no colon here"));
  ASSERT_EQ(0u, exchange.http.send_request(exchange.request, u"Range: bytes=0-9", nullptr, 0, 0));
  ASSERT_EQ(0u, exchange.http.receive_response(exchange.request));
  std::uint32_t error = 0;
  const std::string request = exchange.read_body(&error);
  EXPECT_EQ(0u, error);
  // The /echo body is the request as the server received it. Position 0 means the request line
  // comes first.
  EXPECT_EQ(0u, request.find("GET /echo?x=1 HTTP/1.1\r\n")) << request;
  // Each line is searched anywhere in the echo. Unlike the POSIX test, this checks no order and
  // allows headers beyond those listed.
  for (const char *line : {"User-Agent: QuorvaneAgent\r\n", "Accept: */*\r\n", "Range: bytes=0-9\r\n",
                           "Pragma: no-cache\r\n", "Cache-Control: no-cache\r\n"}) {
    EXPECT_NE(std::string::npos, request.find(line)) << line << " missing from\n" << request;
  }
}

TEST(HttpClientWinHttpTest, PostsTheBodyGivenAtSendAndByLaterWrites) {
  std::string rest(300 * 1024, '\0');
  for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<char>('a' + i % 26);
  const std::string first = "abc";
  const std::uint32_t total = static_cast<std::uint32_t>(first.size() + rest.size());
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", port_of("QV_TEST_FAULT_PORT"), "/echo", "POST"));
  ASSERT_EQ(0u, exchange.http.send_request(exchange.request, {}, first.data(), 3, total));
  EXPECT_EQ(plat::kHttpErrorIncorrectHandleState, exchange.http.receive_response(exchange.request));
  for (std::size_t offset = 0; offset < rest.size(); offset += 64 * 1024) {
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(64 * 1024, rest.size() - offset));
    std::uint32_t written = 0;
    ASSERT_EQ(0u, exchange.http.write_data(exchange.request, rest.data() + offset, length, &written));
    EXPECT_EQ(length, written);
  }
  ASSERT_EQ(0u, exchange.http.receive_response(exchange.request));
  std::uint32_t error = 0;
  const std::string echoed = exchange.read_body(&error);
  EXPECT_EQ(0u, error);
  // The echo holds the whole request. The body begins after the first blank line, and +4 skips its
  // CRLFCRLF.
  const std::size_t body_at = echoed.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, body_at);
  EXPECT_EQ(first + rest, echoed.substr(body_at + 4));
}

TEST(HttpClientWinHttpTest, ClosingTheRequestEndsAWaitOnAnotherThread) {
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", port_of("QV_TEST_FAULT_PORT"), "/silent"));
  plat::HttpHandle request = exchange.request;
  // The handle is copied into the lambda, so the thread closes it while this thread is inside
  // send_and_receive on the same handle.
  std::thread closer([request] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    plat::http_client().close_handle(request);
  });
  const Clock::time_point start = Clock::now();
  const std::uint32_t code = exchange.send_and_receive();
  closer.join();
  // The handle is cleared after the join, so the exchange holds none that are already closed.
  exchange.request = nullptr;
  EXPECT_EQ(plat::kHttpErrorOperationCancelled, code);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// ---------------------------------------------------------------------------
// Files from nginx.

TEST(HttpClientWinHttpTest, GetsHeadsAndRangesOfAFile) {
  const std::uint16_t port = port_of("QV_TEST_WEB_PORT");
  const std::string file = variable("QV_TEST_WEB_FILE");
  // atol gives 0 when QV_TEST_WEB_FILE_SIZE is unset, and the body comparison then fails.
  const std::size_t size = static_cast<std::size_t>(std::atol(variable("QV_TEST_WEB_FILE_SIZE").c_str()));
  {
    SCOPED_TRACE("GET");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, file));
    Outcome outcome = run(exchange);
    ASSERT_EQ(0u, outcome.exchange_code);
    EXPECT_EQ(200u, outcome.status);
    EXPECT_EQ(0u, outcome.body_code);
    // EXPECT_TRUE keeps a failure from printing the whole file twice.
    EXPECT_TRUE(outcome.body == served_bytes(0, size));
  }
  {
    SCOPED_TRACE("HEAD");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, file, "HEAD"));
    Outcome outcome = run(exchange);
    ASSERT_EQ(0u, outcome.exchange_code);
    EXPECT_EQ(200u, outcome.status);
    std::uint64_t length = 0;
    // HEAD reports the file's full length even though no body bytes come.
    EXPECT_EQ(0u, exchange.http.query_content_length(exchange.request, &length));
    EXPECT_EQ(size, length);
    EXPECT_EQ(0u, outcome.body_code);
    EXPECT_EQ("", outcome.body);
  }
  {
    SCOPED_TRACE("Range");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, file));
    // The range 1000-1999 is inclusive: 1000 bytes, the first at offset 1000. Content-Range names
    // the total size after the slash.
    ASSERT_EQ(0u, exchange.http.add_request_headers(exchange.request, u"Range: bytes=1000-1999"));
    Outcome outcome = run(exchange);
    ASSERT_EQ(0u, outcome.exchange_code);
    EXPECT_EQ(206u, outcome.status);
    std::u16string raw;
    ASSERT_EQ(0u, exchange.http.query_raw_headers(exchange.request, &raw));
    EXPECT_EQ("bytes 1000-1999/" + std::to_string(size), header_value(raw, "Content-Range"));
    EXPECT_EQ(0u, outcome.body_code);
    EXPECT_TRUE(outcome.body == served_bytes(1000, 1000));
  }
}

// A certificate for another host name, from no authority the system knows:
// refused unless the request tolerates those faults. The refusal comes first:
// Wine's WinHTTP keeps verified connections in a pool shared by all sessions,
// so a request after the tolerant one would reuse its connection unverified.
TEST(HttpClientWinHttpTest, CertificateFaultsAreToleratedOnlyWhenAsked) {
  const std::uint16_t port = port_of("QV_TEST_TLS_PORT");
  const std::string file = variable("QV_TEST_WEB_FILE");
  {
    SCOPED_TRACE("without them");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, file, "GET", plat::kHttpFlagSecure));
    const std::uint32_t code = exchange.send_and_receive();
    // Any of these codes counts as refusing the certificate. The test does not require one in
    // particular.
    const std::uint32_t certificate_faults[] = {
        plat::kHttpErrorSecureFailure,       plat::kHttpErrorSecureInvalidCa,
        plat::kHttpErrorSecureCertNameInvalid, plat::kHttpErrorSecureInvalidCert,
        plat::kHttpErrorSecureCertDateInvalid, 12157 /* secure channel error */};
    EXPECT_NE(std::end(certificate_faults), std::find(std::begin(certificate_faults), std::end(certificate_faults), code))
        << "code " << code;
  }
  {
    SCOPED_TRACE("with the security flags");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, file, "GET", plat::kHttpFlagSecure));
    std::uint32_t flags = 0;
    // The current flags are read and ignore-all is ORed in, so flags already set stay set.
    ASSERT_EQ(0u, exchange.http.query_option(exchange.request, plat::kHttpOptionSecurityFlags, &flags));
    ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionSecurityFlags,
                                           flags | plat::kHttpSecurityIgnoreAll));
    Outcome outcome = run(exchange);
    ASSERT_EQ(0u, outcome.exchange_code);
    EXPECT_EQ(200u, outcome.status);
    EXPECT_EQ(0u, outcome.body_code);
    // The body is checked against a fixed 100000 bytes, not against QV_TEST_WEB_FILE_SIZE.
    EXPECT_EQ(100000u, outcome.body.size());
  }
}

// ---------------------------------------------------------------------------
// tinyproxy with BasicAuth.

// True under Wine (the driver says so), whose WinHTTP differs from Windows'
// in a few places the cases name.
bool running_under_wine() { return variable("QV_TEST_UNDER_WINE") == "1"; }

// An empty user means no credentials are set. status is what comes back through the proxy; the
// exchange itself succeeds in every case.
struct ProxyCase {
  const char *name;
  std::string user;
  std::string password;
  std::uint32_t status;
};

// Runs each case through the proxy to the file on nginx, over http or https.
void run_proxy_cases(const ProxyCase *begin, const ProxyCase *end, bool secure) {
  const std::string proxy = "127.0.0.1:" + std::to_string(port_of("QV_TEST_PROXY_PORT"));
  const std::uint16_t port = port_of(secure ? "QV_TEST_TLS_PORT" : "QV_TEST_WEB_PORT");
  const std::string file = variable("QV_TEST_WEB_FILE");
  for (const ProxyCase *c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    HttpExchange exchange;
    // The server is named "localhost": Wine's WinHTTP sends a path without
    // the server to a proxy whose name equals the server's, which the proxy
    // refuses (400).
    ASSERT_EQ(0u, exchange.open("localhost", port, file, "GET", secure ? plat::kHttpFlagSecure : 0, proxy));
    // The TLS certificate is for another host name, so https cases ignore all security faults and
    // test only the proxy.
    if (secure) {
      ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionSecurityFlags,
                                             plat::kHttpSecurityIgnoreAll));
    }
    // With an empty user, neither name nor password is set, not even an empty one.
    if (!c->user.empty()) {
      ASSERT_EQ(0u, exchange.http.set_option_text(exchange.request, plat::kHttpOptionProxyUsername, u16(c->user)));
      ASSERT_EQ(0u,
                exchange.http.set_option_text(exchange.request, plat::kHttpOptionProxyPassword, u16(c->password)));
    }
    Outcome outcome = run(exchange);
    // Refusals by the proxy come back as responses with a status, not as exchange errors.
    EXPECT_EQ(0u, outcome.exchange_code);
    EXPECT_EQ(c->status, outcome.status);
    // The body size is checked only when the file was actually delivered.
    if (c->status == 200) {
      EXPECT_EQ(100000u, outcome.body.size());
    }
  }
}

TEST(HttpClientWinHttpTest, ProxyTakesTheRequestOnlyWithItsCredentials) {
  const std::string user = variable("QV_TEST_PROXY_USER");
  const ProxyCase cases[] = {
      {"right credentials", user, variable("QV_TEST_PROXY_PASSWORD"), 200},
      // tinyproxy answers a wrong password with 401, missing credentials with 407.
      {"wrong password", user, "wrong", 401},
      {"no credentials", "", "", 407},
  };
  run_proxy_cases(std::begin(cases), std::end(cases), false);
}

TEST(HttpClientWinHttpTest, ProxyOpensATunnelOnlyWithItsCredentials) {
  if (running_under_wine()) {
    GTEST_SKIP() << "Wine's WinHTTP sends no credentials with the tunnel request and takes the proxy's 407 "
                    "for a TLS failure (12157)";
  }
  const ProxyCase cases[] = {
      {"right credentials", variable("QV_TEST_PROXY_USER"), variable("QV_TEST_PROXY_PASSWORD"), 200},
      {"no credentials", "", "", 407},
  };
  run_proxy_cases(std::begin(cases), std::end(cases), true);
}

// ---------------------------------------------------------------------------
// The client's bounds, shortened so that each case takes a second or two.

class HttpClientWinHttpLimitsTest : public ::testing::Test {
 protected:
  // The shortened bounds: a 1000 ms rate-floor window and a 1500 ms limit for the response head.
  // TearDown passes nullptr before limits_ goes away with the fixture.
  void SetUp() override {
    limits_.rate_floor_window_ms = 1000;
    limits_.response_head_ms = 1500;
    plat::set_http_limits_for_testing(&limits_);
  }
  void TearDown() override { plat::set_http_limits_for_testing(nullptr); }

  plat::HttpLimits limits_;
};

struct LimitCase {
  const char *path;
  std::uint32_t deadline_ms;   // the request's deadline option (0: none)
  std::uint32_t exchange_code;
  std::uint32_t body_code;
  std::uint32_t wine_exchange_code;  // the exchange's code under Wine
};

TEST_F(HttpClientWinHttpLimitsTest, SlowOrEndlessResponsesEndWithinTheirBounds) {
  // The expectations: /header-trickle and /endless-continue end the exchange with a time-out.
  // /body-trickle and /endless-body (given a 1500 ms deadline) end the body read with a time-out.
  // /slow-body-above-floor completes.
  const LimitCase cases[] = {
      {"/header-trickle", 0, plat::kHttpErrorTimeout, 0, plat::kHttpErrorTimeout},
      // Wine's WinHTTP refuses a second interim response as an invalid
      // response at once; Windows' waits for the final one.
      {"/endless-continue", 0, plat::kHttpErrorTimeout, 0, plat::kHttpErrorInvalidServerResponse},
      {"/body-trickle", 0, 0, plat::kHttpErrorTimeout, 0},
      {"/endless-body", 1500, 0, plat::kHttpErrorTimeout, 0},
      {"/slow-body-above-floor", 0, 0, 0, 0},
  };
  const bool wine = running_under_wine();
  const std::uint16_t port = port_of("QV_TEST_FAULT_PORT");
  for (const LimitCase &c : cases) {
    SCOPED_TRACE(c.path);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", port, c.path));
    if (c.deadline_ms != 0) {
      ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionExchangeDeadline, c.deadline_ms));
    }
    const Clock::time_point start = Clock::now();
    Outcome outcome = run(exchange);
    // Under Wine the exchange's own code is taken from wine_exchange_code. body_code is expected
    // the same on both.
    EXPECT_EQ(wine ? c.wine_exchange_code : c.exchange_code, outcome.exchange_code);
    EXPECT_EQ(c.body_code, outcome.body_code);
    // With the shortened bounds, each case must end well within 5 seconds.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Only the case with no fault is expected to deliver the whole body of 4096 'x'.
    if (c.exchange_code == 0 && c.body_code == 0) {
      EXPECT_EQ(std::string(4096, 'x'), outcome.body);
    }
  }
}

// ---------------------------------------------------------------------------
// The downloads' bounds on the body's size, which rest on the lengths and
// bytes the client reports.

class DownloadLimitsWinHttpTest : public HttpClientWinHttpLimitsTest {
 protected:
  void SetUp() override {
    HttpClientWinHttpLimitsTest::SetUp();
    // The download bounds are 1 << 20 = 1048576 bytes for a body of unknown length, 256 << 10 =
    // 262144 bytes for a data body, and 4000 ms for a data request.
    limits_.unknown_length_body_bytes = 1 << 20;
    limits_.data_body_bytes = 256 << 10;
    limits_.data_request_ms = 4000;
    saved_temp_ = gv_tempDirectory;
    // gv_tempDirectory points into temp_, which lives as long as the fixture. TearDown restores
    // the saved pointer.
    gv_tempDirectory = temp_.data();
    saved_connect_timeout_ = gv_httpConnectionTimeout;
    saved_request_timeout_ = gv_httpRequestTimeout;
    // The global connect and request time-outs are saved here and restored in TearDown, so later
    // tests see their earlier values.
    gv_httpConnectionTimeout = 4000;
    gv_httpRequestTimeout = 30000;
    // The transfers' log, shown when a case fails.
    SetDefaultLogParams();
    SetLogParams("net.log", temp_.c_str(), 10000, nullptr, 4);
    CreateLogFile();
  }
  void TearDown() override {
    CloseLogFile();
    FreeLogParams();
    // The log is printed only for a failing case. It is read before the file is removed.
    if (HasFailure()) {
      std::ifstream log(temp_ + "/net.log");
      std::cout << "The transfers' log:\n" << log.rdbuf();
    }
    std::remove((temp_ + "/net.log").c_str());
    gv_tempDirectory = saved_temp_;
    gv_httpConnectionTimeout = saved_connect_timeout_;
    gv_httpRequestTimeout = saved_request_timeout_;
    HttpClientWinHttpLimitsTest::TearDown();
  }

  // temp_ is read from TEMP when the fixture is built, before SetUp uses it. It is empty when TEMP
  // is unset.
  std::string temp_ = variable("TEMP");
  char *saved_temp_ = nullptr;
  std::int32_t saved_connect_timeout_ = 0;
  std::int32_t saved_request_timeout_ = 0;
};

TEST_F(DownloadLimitsWinHttpTest, DataBodiesOverTheirBoundAreRefused) {
  const char *paths[] = {"/large-announced", "/endless-no-length"};
  // port_of gives a uint16; it is held as int32 for the port argument of InternetGetRequestEx.
  const std::int32_t port = port_of("QV_TEST_FAULT_PORT");
  for (const char *path : paths) {
    SCOPED_TRACE(path);
    const std::u16string url = u16(path);
    char *data = nullptr;
    const Clock::time_point start = Clock::now();
    // One body is announced above the data bound and the other never ends without a length. Both
    // are expected to be refused with a connection error.
    EXPECT_EQ(plat::kHttpErrorConnectionError,
              InternetGetRequestEx(0, "http", u"127.0.0.1", port, u"", u"", u"", u"", url.c_str(), nullptr, &data,
                                   GET_DATA, 1));
    // A refused download hands back no partial data.
    EXPECT_EQ(nullptr, data);
    free(data);
    // The 10-second bound shows that the endless body is cut off by the bounds, not left to run
    // on.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
