// The HTTP client against the in-process scripted server: what goes on the
// wire, how responses and their faults come back, and the handles' rules.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_client_curl.h"
#include "tests/platform/http_exchange.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/server_process.h"

namespace {

using qvtest::HttpExchange;
using qvtest::ScriptedReply;
using qvtest::u16;

using Headers = std::vector<std::pair<std::string, std::string>>;

class HttpClientTest : public ::testing::Test {
 protected:
  // Clearing the host map here undoes the names that the reach and proxy tests map. TearDown runs
  // even when an ASSERT ends a test early, so no mapping leaks into the next test.
  void TearDown() override { plat::set_http_host_map_for_testing({}); }

  // Each test gets its own scripted server. A test queues the replies its requests will meet, then
  // compares requests() with what the client was told to send.
  qvtest::ScriptedHttpServer server_;
};

// Four rules are shown here. Headers added before send come first and in order. Re-adding a line
// already present is not sent twice. A name with no value is kept with an empty value. Headers
// given to send_request come last.
TEST_F(HttpClientTest, SendsTheRequestLineAndExactlyTheHeadersAdded) {
  server_.add_reply(ScriptedReply::respond(206, "Partial Content", "0123456789",
                                           {"Content-Range: bytes 0-9/100"}));
  HttpExchange exchange;
  // kHttpFlagRefresh is what puts the two no-cache headers into the expected list. The space in
  // the path must reach the wire as %20, while the query "?x=1" passes unchanged.
  ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/files/a b.bin?x=1", "GET", plat::kHttpFlagRefresh));
  ASSERT_EQ(0u, exchange.http.add_request_headers(exchange.request, u"Connection: Keep-Alive"));
  // A block of CRLF-separated lines is accepted in one call. The expected list holds a single
  // Connection header, so repeating "Connection: Keep-Alive" does not duplicate it.
  ASSERT_EQ(0u, exchange.http.add_request_headers(exchange.request, u"Connection: Keep-Alive\r\nX-Empty:"));
  // A line without a colon is refused and leaves nothing behind, as the exact header list below
  // proves.
  EXPECT_EQ(plat::kHttpErrorInvalidHeader, exchange.http.add_request_headers(exchange.request, u"no colon here"));
  // A space inside the name is refused the same way, and nothing of this line is sent either.
  EXPECT_EQ(plat::kHttpErrorInvalidHeader, exchange.http.add_request_headers(exchange.request, u"Bad Name: x"));
  // The header passed to send_request lands after every header added earlier, as the last entry on
  // the wire.
  ASSERT_EQ(0u, exchange.http.send_request(exchange.request, u"Range: bytes=0-9", nullptr, 0, 0));
  ASSERT_EQ(0u, exchange.http.receive_response(exchange.request));

  std::vector<qvtest::RecordedRequest> requests = server_.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET /files/a%20b.bin?x=1 HTTP/1.1", requests[0].request_line);
  // Comparing the whole vector checks the order as well as the content. It also proves that
  // nothing else is sent, such as a Content-Length for this bodiless GET.
  Headers expected = {{"Host", "127.0.0.1:" + std::to_string(server_.port())},
                      {"User-Agent", "QuorvaneAgent"},
                      {"Accept", "*/*"},
                      {"Pragma", "no-cache"},
                      {"Cache-Control", "no-cache"},
                      {"Connection", "Keep-Alive"},
                      {"X-Empty", ""},
                      {"Range", "bytes=0-9"}};
  EXPECT_EQ(expected, requests[0].headers);

  std::u16string raw;
  ASSERT_EQ(0u, exchange.http.query_raw_headers(exchange.request, &raw));
  // respond() adds "Content-Length: 10" for the ten-byte body after the scripted Content-Range.
  // The raw text ends with the blank line and carries no body bytes.
  EXPECT_EQ(u"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/100\r\nContent-Length: 10\r\n\r\n", raw);
  EXPECT_EQ(206u, exchange.status());
  std::uint32_t error = 0;
  // read_body collects the body until the client reports its end and leaves the code of the reads
  // in error.
  EXPECT_EQ("0123456789", exchange.read_body(&error));
  EXPECT_EQ(0u, error);
}

TEST_F(HttpClientTest, PostsTheBodyGivenAtSendAndByLaterWrites) {
  server_.add_reply(ScriptedReply::respond(200, "OK", "stored"));
  // Larger than the client's buffers, so the upload pauses and resumes.
  std::string rest(300 * 1024, '\0');
  // The repeating a-to-z pattern makes a dropped, doubled or misplaced piece change the body
  // compared at the end.
  for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<char>('a' + i % 26);
  const std::string first = "abc";
  // total is 3 + 307200 = 307203. It is announced at send even though only the first 3 bytes go
  // with send_request.
  const std::uint32_t total = static_cast<std::uint32_t>(first.size() + rest.size());

  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/upload", "POST"));
  // The remaining 307200 bytes must come through write_data before the request counts as fully
  // sent.
  ASSERT_EQ(0u, exchange.http.send_request(exchange.request, {}, first.data(), 3, total));
  // While announced bytes are still owed, receiving is refused with an incorrect handle state. The
  // request stays usable, as the writes below show.
  EXPECT_EQ(plat::kHttpErrorIncorrectHandleState, exchange.http.receive_response(exchange.request));
  // The writes go in 64 KiB pieces: four of 65536 bytes, then one of 307200 - 262144 = 45056
  // bytes.
  for (std::size_t offset = 0; offset < rest.size(); offset += 64 * 1024) {
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(64 * 1024, rest.size() - offset));
    std::uint32_t written = 0;
    ASSERT_EQ(0u, exchange.http.write_data(exchange.request, rest.data() + offset, length, &written));
    EXPECT_EQ(length, written);
  }
  std::uint32_t written = 0;
  // With all 307203 announced bytes written, one more byte is refused with code 87 and the upload
  // stays as it was.
  EXPECT_EQ(87u, exchange.http.write_data(exchange.request, "x", 1, &written));
  // Only now, with the announced length reached, does receiving succeed.
  ASSERT_EQ(0u, exchange.http.receive_response(exchange.request));
  EXPECT_EQ(200u, exchange.status());
  std::uint32_t error = 0;
  EXPECT_EQ("stored", exchange.read_body(&error));

  std::vector<qvtest::RecordedRequest> requests = server_.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("POST /upload HTTP/1.1", requests[0].request_line);
  // Content-Length carries the total given at send, not the 3 bytes passed with it.
  EXPECT_EQ(std::to_string(total), requests[0].header("Content-Length"));
  // The client adds no Content-Type and no Expect header of its own to a POST.
  EXPECT_FALSE(requests[0].has_header("Content-Type"));
  EXPECT_FALSE(requests[0].has_header("Expect"));
  // EXPECT_TRUE on == keeps a failure from printing both 300 KiB strings.
  EXPECT_TRUE(requests[0].body == first + rest);
}

// One scripted response and what the client must report for it: the status, the code of the
// Content-Length query, the length (checked only when that code is 0) and the whole body.
struct ResponseCase {
  const char *name;
  const char *verb;
  ScriptedReply reply;
  std::uint32_t status;
  std::uint32_t length_code;  // of the Content-Length query
  std::uint64_t length;
  std::string body;
};

// Length rules shown here: chunked, close-delimited and 304 replies have no length to query. A
// garbled length is reported as an invalid response, but the body is still read to the close. An
// interim 100 is skipped in favour of the final status. HEAD reports the announced 1000 with an
// empty body.
TEST_F(HttpClientTest, GivesStatusLengthAndBodyOfEachResponse) {
  // head() writes the status line, the given headers and the blank line. With no Content-Length
  // given, chunked framing is the only way the body's end is known.
  const std::string chunked_head = ScriptedReply::head(200, "OK", {"Transfer-Encoding: chunked"});
  const ResponseCase cases[] = {
      {"200", "GET", ScriptedReply::respond(200, "OK", "hello"), 200, 0, 5, "hello"},
      {"304", "GET", ScriptedReply().send(ScriptedReply::head(304, "Not Modified", {})), 304,
       plat::kHttpErrorHeaderNotFound, 0, ""},
      {"404", "GET", ScriptedReply::respond(404, "Not Found", "missing"), 404, 0, 7, "missing"},
      {"407", "GET", ScriptedReply::respond(407, "Proxy Authentication Required", "", {"Proxy-Authenticate: Basic"}),
       407, 0, 0, ""},
      {"no length, ends at close", "GET", ScriptedReply::respond(200, "OK", "until close", {}, false), 200,
       plat::kHttpErrorHeaderNotFound, 0, "until close"},
      {"chunked", "GET", ScriptedReply().send(chunked_head + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), 200,
       plat::kHttpErrorHeaderNotFound, 0, "hello world"},
      {"interim 100 first", "GET",
       ScriptedReply().send("HTTP/1.1 100 Continue\r\n\r\n" + ScriptedReply::head(200, "OK", {"Content-Length: 2"}) +
                            "ok"),
       200, 0, 2, "ok"},
      {"HEAD", "HEAD", ScriptedReply().send(ScriptedReply::head(200, "OK", {"Content-Length: 1000"})), 200, 0, 1000,
       ""},
      {"garbled length", "GET", ScriptedReply::respond(200, "OK", "abc", {"Content-Length: 3x"}, false), 200,
       plat::kHttpErrorInvalidServerResponse, 0, "abc"},
  };
  // Each case opens a fresh exchange on the same server. The reply queued just before it answers
  // that case's single request.
  for (const ResponseCase &c : cases) {
    SCOPED_TRACE(c.name);
    server_.add_reply(c.reply);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/file", c.verb));
    ASSERT_EQ(0u, exchange.send_and_receive());
    EXPECT_EQ(c.status, exchange.status());
    std::uint64_t length = 0;
    EXPECT_EQ(c.length_code, exchange.http.query_content_length(exchange.request, &length));
    // The length is compared only when the query succeeded. On a failing code its value is not
    // part of the contract tested.
    if (c.length_code == 0) {
      EXPECT_EQ(c.length, length);
    }
    std::uint32_t error = 0;
    EXPECT_EQ(c.body, exchange.read_body(&error));
    EXPECT_EQ(0u, error);
    // A complete body keeps reading as complete.
    char byte;
    // got starts at 1, so a read that left it untouched would fail the check below.
    std::uint32_t got = 1;
    // After the end of the body, read_data keeps returning 0 with no bytes, rather than an error
    // or a wait.
    EXPECT_EQ(0u, exchange.http.read_data(exchange.request, &byte, 1, &got));
    EXPECT_EQ(0u, got);
    // back() is this case's request, which proves the verb reached the wire. For HEAD, it also
    // proves the client did not wait for 1000 body bytes that never come.
    EXPECT_EQ(std::string(c.verb) + " /file HTTP/1.1", server_.requests().back().request_line);
  }
}

// One faulty reply, with the code receive_response gives and, when that code is 0, the code and
// bytes that reading the body gives.
struct FaultCase {
  const char *name;
  ScriptedReply reply;
  std::uint32_t receive_code;  // of receive_response
  std::uint32_t body_code;     // of reading the body, when the response came
  std::string body;            // what was read before the fault
};

TEST_F(HttpClientTest, SurfacesFaultsAsTheirCodes) {
  // This head announces 100 bytes. The cases that use it send only 10, so reading stops at a fault
  // after those 10 bytes.
  const std::string head100 = ScriptedReply::head(200, "OK", {"Content-Length: 100"});
  const FaultCase cases[] = {
      {"stall before the response", ScriptedReply().stall(), plat::kHttpErrorTimeout, 0, ""},
      {"stall in the middle of the body", ScriptedReply().send(head100 + "0123456789").stall(), 0,
       plat::kHttpErrorTimeout, "0123456789"},
      {"closed before the length", ScriptedReply().send(head100 + "0123456789").close(), 0,
       plat::kHttpErrorConnectionError, "0123456789"},
      {"reset before the length", ScriptedReply().send(head100 + "0123456789").pause(50).reset(), 0,
       plat::kHttpErrorConnectionError, "0123456789"},
      {"chunked body cut off",
       ScriptedReply().send(ScriptedReply::head(200, "OK", {"Transfer-Encoding: chunked"}) + "5\r\nhello\r\n").close(),
       0, plat::kHttpErrorConnectionError, "hello"},
      {"malformed status line", ScriptedReply().send("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n").close(),
       plat::kHttpErrorInvalidServerResponse, 0, ""},
      {"no status line at all", ScriptedReply().send("hello there\r\n\r\n").close(),
       plat::kHttpErrorInvalidServerResponse, 0, ""},
      {"closed without a reply", ScriptedReply().close(), plat::kHttpErrorInvalidServerResponse, 0, ""},
      {"header line over 100 KB",
       ScriptedReply().send(ScriptedReply::head(200, "OK", {"X-Long: " + std::string(150 * 1024, 'a')})).close(),
       plat::kHttpErrorInvalidServerResponse, 0, ""},
  };
  // The cases cover four fault kinds: a stall that becomes a timeout, a close or reset inside the
  // body that becomes a connection error, a malformed or missing status line, and a 150 KiB header
  // line that is refused as an invalid server response.
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.name);
    server_.add_reply(c.reply);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/file"));
    // A 300 ms receive time-out ends the stall cases quickly instead of after the 30000 ms default
    // shown in a later test.
    ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionReceiveTimeout, 300));
    // The request goes out whole: what the server answers, however fast, is
    // for receive_response and the reads to report.
    EXPECT_EQ(0u, exchange.http.send_request(exchange.request, {}, nullptr, 0, 0));
    EXPECT_EQ(c.receive_code, exchange.http.receive_response(exchange.request));
    // A failed receive leaves no response on the request, so even the status query is refused with
    // an incorrect handle state.
    if (c.receive_code != 0) {
      std::uint32_t status = 0;
      EXPECT_EQ(plat::kHttpErrorIncorrectHandleState, exchange.http.query_status_code(exchange.request, &status));
      continue;
    }
    std::uint32_t error = 0;
    // The bytes delivered before the fault are still returned, together with the fault's code.
    EXPECT_EQ(c.body, exchange.read_body(&error));
    EXPECT_EQ(c.body_code, error);
    // The fault stays: it is never followed by a clean end.
    char byte;
    std::uint32_t got = 0;
    // A further read repeats the same code instead of reporting 0, which would look like a clean
    // end of body.
    EXPECT_EQ(c.body_code, exchange.http.read_data(exchange.request, &byte, 1, &got));
  }
}

// The same request handle is sent a second time after the first receive failed. Headers added
// before the first send are sent again unchanged.
TEST_F(HttpClientTest, SendsAgainOnTheSameRequestAfterAFailedReceive) {
  server_.add_reply(ScriptedReply().send("HTTP/1.1 abc\r\n\r\n").close());
  server_.add_reply(ScriptedReply::respond(200, "OK", "second"));
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/again"));
  ASSERT_EQ(0u, exchange.http.add_request_headers(exchange.request, u"Range: bytes=5-"));
  // The first reply has a malformed status line. The failure leaves the request able to send
  // again.
  EXPECT_EQ(plat::kHttpErrorInvalidServerResponse, exchange.send_and_receive());
  ASSERT_EQ(0u, exchange.send_and_receive());
  EXPECT_EQ(200u, exchange.status());
  std::uint32_t error = 0;
  EXPECT_EQ("second", exchange.read_body(&error));

  std::vector<qvtest::RecordedRequest> requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  // The whole header lists match, so the retry neither drops nor doubles the added Range header.
  EXPECT_EQ(requests[0].headers, requests[1].headers);
  EXPECT_EQ("bytes=5-", requests[1].header("Range"));
}

// connect_code is what exchange.open gives. send_code is what send_request gives, and it is tried
// only when open succeeded.
struct ReachCase {
  const char *name;
  std::string server;
  std::uint16_t port;
  std::string proxy;
  std::uint32_t connect_code;
  std::uint32_t send_code;
};

TEST_F(HttpClientTest, ReachesServersByMappedNamesAndReportsWhyNot) {
  // nowhere.test and lost-proxy.test are listed, yet the cases expect both to fail name
  // resolution. files.test maps to the loopback address where the server listens.
  plat::set_http_host_map_for_testing(
      {{"files.test", "127.0.0.1"}, {"nowhere.test", ""}, {"lost-proxy.test", ""}});
  // The default reply answers every request, so the cases need not queue one each.
  server_.set_default_reply(ScriptedReply::respond(200, "OK", "here"));
  // Nothing listens on this port, so a connection to it is expected to fail with
  // kHttpErrorCannotConnect.
  const std::uint16_t closed_port = qvtest::free_loopback_port();
  const ReachCase cases[] = {
      {"mapped name", "files.test", server_.port(), "", 0, 0},
      {"unresolved name", "nowhere.test", server_.port(), "", 0, plat::kHttpErrorNameNotResolved},
      {"unresolved proxy", "files.test", server_.port(), "lost-proxy.test:3128", 0, plat::kHttpErrorNameNotResolved},
      {"nothing listening", "127.0.0.1", closed_port, "", 0, plat::kHttpErrorCannotConnect},
      {"not a host name", "bad host/x", 80, "", plat::kHttpErrorInvalidUrl, 0},
  };
  // Names are resolved and connections made at send, not at open. Only the malformed "bad host/x"
  // fails in open, as an invalid URL. An unresolvable proxy fails at send even though the server's
  // own name resolves.
  for (const ReachCase &c : cases) {
    SCOPED_TRACE(c.name);
    HttpExchange exchange;
    std::uint32_t code = exchange.open(c.server, c.port, "/", "GET", 0, c.proxy);
    EXPECT_EQ(c.connect_code, code);
    if (code != 0) continue;
    EXPECT_EQ(c.send_code, exchange.http.send_request(exchange.request, {}, nullptr, 0, 0));
    if (c.send_code == 0) {
      ASSERT_EQ(0u, exchange.http.receive_response(exchange.request));
      EXPECT_EQ(200u, exchange.status());
    }
  }
  // at(0) is the mapped-name case, the only one that reaches the server. Its Host header keeps the
  // name as given, not the address it was mapped to.
  EXPECT_EQ("files.test:" + std::to_string(server_.port()), server_.requests().at(0).header("Host"));
}

// A proxy list, a bypass list, the server's name, and whether the request must go through the
// proxy. Going through the proxy shows as an absolute URL in the request line plus a
// Proxy-Authorization header.
struct ProxyChoiceCase {
  const char *name;
  std::string proxy;
  std::string bypass;
  std::string server;
  bool through_proxy;
};

// The scripted server stands for both the proxy and the server: a request
// through a proxy names the whole URL in its request line.
TEST_F(HttpClientTest, ChoosesTheProxyEntryAndHonoursTheBypassList) {
  // Both names map to the loopback address, so direct and proxied requests alike land on the
  // scripted server.
  plat::set_http_host_map_for_testing({{"files.example", "127.0.0.1"}, {"intranet", "127.0.0.1"}});
  server_.set_default_reply(ScriptedReply::respond(200, "OK", ""));
  // The proxy is the scripted server's own address. A proxied request still arrives there, told
  // apart only by its request line.
  const std::string proxy = "127.0.0.1:" + std::to_string(server_.port());
  const ProxyChoiceCase cases[] = {
      {"host:port", proxy, "", "files.example", true},
      {"entry for the scheme", "https=127.0.0.1:1;http=" + proxy, "", "files.example", true},
      {"no entry for the scheme", "https=" + proxy, "", "files.example", false},
      {"<local> spares a dotless name", proxy, "<local>", "intranet", false},
      {"<local> keeps a dotted name", proxy, "<local>", "files.example", true},
      {"wildcard, any case", proxy, "other.test; *.EXAMPLE", "files.example", false},
  };
  // The cases show these rules. A "scheme=" entry applies only to its own scheme. An https-only
  // list leaves http requests direct. <local> bypasses names without a dot. Bypass entries are
  // separated by ';' with optional spaces, and their wildcards match regardless of case.
  for (const ProxyChoiceCase &c : cases) {
    SCOPED_TRACE(c.name);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open(c.server, server_.port(), "/x", "GET", 0, c.proxy, c.bypass));
    ASSERT_EQ(0u, exchange.http.set_option_text(exchange.request, plat::kHttpOptionProxyUsername, u"agent"));
    // Credentials are set in every case, so the check below also proves they are withheld when the
    // request goes direct.
    ASSERT_EQ(0u, exchange.http.set_option_text(exchange.request, plat::kHttpOptionProxyPassword, u"s3cret"));
    ASSERT_EQ(0u, exchange.send_and_receive());
    qvtest::RecordedRequest received = server_.requests().back();
    // The absolute URL carries the scheme, the server name as given, the port and the path.
    const std::string absolute = "http://" + c.server + ":" + std::to_string(server_.port()) + "/x";
    EXPECT_EQ("GET " + (c.through_proxy ? absolute : "/x") + " HTTP/1.1", received.request_line);
    // Credentials go to the proxy only.
    EXPECT_EQ(c.through_proxy ? "Basic YWdlbnQ6czNjcmV0" : "", received.header("Proxy-Authorization"));
  }
}

TEST_F(HttpClientTest, RefusesHandlesThatAreClosedOrOfAnotherKind) {
  server_.add_reply(ScriptedReply::respond(200, "OK", "alive"));
  // The process's client is used directly here, on the exchange's handles.
  plat::HttpClient &http = plat::http_client();
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/"));
  std::uint32_t value = 0;
  // Before send there is no response, so both the status query and reading are refused with an
  // incorrect handle state.
  EXPECT_EQ(plat::kHttpErrorIncorrectHandleState, http.query_status_code(exchange.request, &value));
  EXPECT_EQ(plat::kHttpErrorIncorrectHandleState, http.read_data(exchange.request, &value, 1, &value));
  // Request options set on a session handle, and request queries on a connection handle, are
  // refused as the wrong handle type.
  EXPECT_EQ(plat::kHttpErrorIncorrectHandleType, http.set_option(exchange.session, plat::kHttpOptionSecurityFlags, 0));
  EXPECT_EQ(plat::kHttpErrorIncorrectHandleType, http.query_data_available(exchange.connection, &value));
  // An unknown option number gives kHttpErrorInvalidOption. A known option with an unacceptable
  // value gives 87 instead: a security flag of 0x1, or a number set on a text option.
  EXPECT_EQ(plat::kHttpErrorInvalidOption, http.set_option(exchange.request, static_cast<plat::HttpOption>(999), 1));
  EXPECT_EQ(87u, http.set_option(exchange.request, plat::kHttpOptionSecurityFlags, 0x1));
  EXPECT_EQ(87u, http.set_option(exchange.request, plat::kHttpOptionProxyUsername, 1));
  // A null handle gives 6, the same code as closing a handle twice below.
  EXPECT_EQ(6u, http.receive_response(nullptr));

  // Time-outs start at the defaults and pass from a connection to its requests.
  ASSERT_EQ(0u, http.query_option(exchange.request, plat::kHttpOptionReceiveTimeout, &value));
  // Time-outs default to 30000 ms for receiving and 60000 ms for connecting.
  EXPECT_EQ(30000u, value);
  ASSERT_EQ(0u, http.query_option(exchange.request, plat::kHttpOptionConnectTimeout, &value));
  EXPECT_EQ(60000u, value);
  // The receive time-out set on the connection is inherited by the request opened after it, which
  // reads back 1234.
  ASSERT_EQ(0u, http.set_option(exchange.connection, plat::kHttpOptionReceiveTimeout, 1234));
  plat::HttpHandle second = nullptr;
  ASSERT_EQ(0u, http.open_request(exchange.connection, u"GET", u"/", u"", 0, &second));
  ASSERT_EQ(0u, http.query_option(second, plat::kHttpOptionReceiveTimeout, &value));
  EXPECT_EQ(1234u, value);
  EXPECT_EQ(0u, http.close_handle(second));
  // The second close of the same handle is refused with 6.
  EXPECT_EQ(6u, http.close_handle(second));

  // A request outlives the closing of its session and connection.
  EXPECT_EQ(0u, http.close_handle(exchange.session));
  // The connection still closes after its session has closed. The request opened on them then
  // sends and reads as before.
  EXPECT_EQ(0u, http.close_handle(exchange.connection));
  EXPECT_EQ(6u, http.close_handle(exchange.session));
  // The closed handles are cleared, so the exchange holds none that are already closed.
  exchange.session = exchange.connection = nullptr;
  ASSERT_EQ(0u, exchange.send_and_receive());
  std::uint32_t error = 0;
  EXPECT_EQ("alive", exchange.read_body(&error));
}

TEST_F(HttpClientTest, ClosingARequestEndsAWaitOnAnotherThread) {
  server_.add_reply(ScriptedReply().stall());
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", server_.port(), "/"));
  // With 0 here the wait is not ended by a time-out. Only the close on the test thread can end it,
  // as the expected cancelled code shows.
  ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionReceiveTimeout, 0));
  ASSERT_EQ(0u, exchange.http.send_request(exchange.request, {}, nullptr, 0, 0));
  std::uint32_t code = 0;
  auto started = std::chrono::steady_clock::now();
  std::thread waiter([&] { code = exchange.http.receive_response(exchange.request); });
  // The 200 ms sleep gives the waiter time to be inside receive_response before the handle is
  // closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(0u, exchange.http.close_handle(exchange.request));
  // The handle is cleared before the join, so the exchange keeps no handle that is already closed.
  exchange.request = nullptr;
  waiter.join();
  EXPECT_EQ(plat::kHttpErrorOperationCancelled, code);
  // The 5-second bound shows that the close cut the wait short rather than the wait ending on its
  // own.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
