// Opening a request up to its status against the scripted server: statuses,
// time-outs by request type, the send loop's retries, proxy credentials,
// HEAD; and the error texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qvagent/net/http_session.h"
#include "qvagent/net/request_routing.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_http_server.h"

namespace {

using qvtest::ScriptedReply;

// Each test shares one scripted server on the local host. Replies queue through add_reply, and
// set_default_reply covers any request past the queue.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_.port = server_.port();
    gv_httpConnectionTimeout = 4000;
    // A data request should pass these two globals on as its connect and receive time-outs, as
    // OnlyDataRequestsSetTheTimeOuts checks.
    gv_httpRequestTimeout = 3000;
  }

  qvtest::ScriptedHttpServer server_;
  qvtest::LogCapture log_;
  qvtest::SettingsGuard settings_;
  qvtest::PauseRecorder pauses_;
  qvtest::Endpoint endpoint_;
};

TEST_F(SessionTest, ResponseStatusGoesIntoTheRecordAndOnly407IsAResult) {
  struct Case {
    int status;
    const char *reason;
    uint32_t result;
  };
  // 404 returns 0 like 200, so the caller must read handles.status to tell them apart. Only 407
  // becomes the return value.
  const Case cases[] = {{200, "OK", 0}, {206, "Partial Content", 0}, {304, "Not Modified", 0},
                        {404, "Not Found", 0}, {407, "Proxy Authentication Required", 407}};
  for (const Case &c : cases) {
    server_.add_reply(ScriptedReply::respond(c.status, c.reason, "x"));
    InternetHandles handles{};
    EXPECT_EQ(endpoint_.request("/file", DOWNLOAD_FILE, &handles), c.result) << c.status;
    EXPECT_EQ(handles.status, c.status);
    EXPECT_NE(handles.request, nullptr);
    // Handles are closed every round, because each iteration opens a new request on the same
    // endpoint.
    qvtest::close_handles(&handles);
  }
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle : Proxy Credentials are failed to authenticate 407 \n"));
  EXPECT_TRUE(log_.contains("@@@@@@@@ End of GetInternetRequestHandle Method @@@@@@@@ \n"));
}

TEST_F(SessionTest, OnlyDataRequestsSetTheTimeOuts) {
  for (uint32_t type : {GET_DATA, DOWNLOAD_FILE}) {
    // A fresh client per type, so the option list holds only the options this request set.
    qvtest::RecordingHttpClient client;
    server_.add_reply(ScriptedReply::respond(200, "OK", "x"));
    InternetHandles handles{};
    ASSERT_EQ(endpoint_.request("/file", type, &handles), 0u);
    qvtest::close_handles(&handles);
    if (type == GET_DATA) {
      // The order is fixed: connect time-out first, then receive time-out.
      ASSERT_EQ(client.options.size(), 2u);
      EXPECT_EQ(client.options[0].option, plat::kHttpOptionConnectTimeout);
      EXPECT_EQ(client.options[0].value, 4000u);
      EXPECT_EQ(client.options[1].option, plat::kHttpOptionReceiveTimeout);
      EXPECT_EQ(client.options[1].value, 3000u);
    } else {
      EXPECT_TRUE(client.options.empty());
    }
  }
}

// Send and receive failures the loop reacts to, injected in place of the
// real calls.
TEST_F(SessionTest, SendLoopRetriesFailuresAsBounded) {
  struct Case {
    const char *name;
    std::vector<uint32_t> send_faults;
    std::vector<uint32_t> faults;
    uint32_t result;
    std::vector<uint32_t> pauses;
    int sessions;
    std::size_t sends;
  };
  // `faults` are receive results injected one per send, in order. For example, five 12032s give
  // five 5000 ms pauses and five sends, then 12019 from the header query. 12029 and 12030 end at
  // once with no retry. A single 12017 is survived with a second session, but two end the request.
  const Case cases[] = {
      {"resend request once", {}, {12032}, 0, {5000}, 1, 2},
      {"resend request until the attempts run out", {}, {12032, 12032, 12032, 12032, 12032}, 12019,
       {5000, 5000, 5000, 5000, 5000}, 1, 5},
      {"login failure twice", {}, {12015, 12015}, 0, {}, 2, 3},
      {"unparsable response twice, then a resend request", {}, {12152, 12152, 12032}, 0, {5000}, 2, 4},
      {"cannot connect", {}, {12029}, 12029, {}, 1, 1},
      {"send cancelled once", {12017}, {}, 0, {}, 2, 2},
      {"send cancelled twice", {12017, 12017}, {}, 12017, {}, 2, 2},
      {"send failed otherwise", {12030}, {}, 12030, {}, 1, 1},
  };
  // A default reply answers any number of resends, whatever each case's send count.
  server_.set_default_reply(ScriptedReply::respond(200, "OK", "x"));
  for (const Case &c : cases) {
    // Pauses from the previous case are cleared so each case compares only its own.
    qvtest::PauseRecorder::pauses().clear();
    qvtest::RecordingHttpClient client;
    client.send_faults.assign(c.send_faults.begin(), c.send_faults.end());
    client.receive_faults.assign(c.faults.begin(), c.faults.end());
    InternetHandles handles{};
    EXPECT_EQ(endpoint_.request("/file", DOWNLOAD_FILE, &handles), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(handles.status, 200) << c.name;
    }
    EXPECT_EQ(qvtest::PauseRecorder::pauses(), c.pauses) << c.name;
    EXPECT_EQ(client.sessions, c.sessions) << c.name;
    EXPECT_EQ(client.sent_requests.size(), c.sends) << c.name;
    qvtest::close_handles(&handles);
    // After close_handles nothing may stay open. Each resend must close the request it replaces,
    // or this count stays above zero.
    EXPECT_EQ(client.open_handles, 0) << c.name << ": the resend closes what it replaces";
  }
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle : Resending the data to the server 127.0.0.1 \n"));
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle :  Error in WinHttpQueryHeaders --> 12019 \n"));
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle :  Error - WinHttpReceiveResponse --> 12029 \n"));
  EXPECT_TRUE(log_.contains("HttpGetLastError: The attempt to connect to the server failed.\n"));
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle :  Error in WinHttpSendRequest -> 12017 \n"));
}

TEST_F(SessionTest, UnparsableResponsesMakeOneCompleteResendThenASameRequestResend) {
  qvtest::RecordingHttpClient client;
  // Two unreadable answers in a row, then a valid one, all reaching the server.
  for (int i = 0; i < 2; ++i) server_.add_reply(ScriptedReply().pause(30).send("NOT HTTP AT ALL\r\n\r\n").close());
  server_.add_reply(ScriptedReply::respond(200, "OK", "x"));
  InternetHandles handles{};
  ASSERT_EQ(endpoint_.request("/file", GET_DATA, &handles), 0u);
  EXPECT_EQ(handles.status, 200);
  qvtest::close_handles(&handles);
  // Three requests reached the server over two sessions. Only two requests were opened, so the
  // second 12152 resent on the same request, and neither resend paused.
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(client.sessions, 2);
  EXPECT_EQ(client.verbs.size(), 2u) << "the third send reuses the second request";
  EXPECT_EQ(client.sent_requests.size(), 3u);
  EXPECT_TRUE(qvtest::PauseRecorder::pauses().empty());
  const std::string line =
      "GetInternetRequestHandle : Going to close the request handle and going to resending the data to the server "
      "127.0.0.1,as the error code received is 12152 \n";
  const std::string log = log_.text();
  const auto first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  // Searching again past the first hit proves the close-and-resend line was logged twice, once for
  // each 12152.
  EXPECT_NE(log.find(line, first + 1), std::string::npos);
}

TEST_F(SessionTest, ProxyCredentialsOfMoreThanOneCharacterAreSent) {
  struct Case {
    const char *user;
    const char *password;
    const char *authorization;  // "" for none
  };
  const Case cases[] = {
      {"agent", "s3cret", "Basic YWdlbnQ6czNjcmV0"},
      {"a", "s3cret", ""},
      {"agent", "x", "Basic YWdlbnQ6"},
  };
  for (const Case &c : cases) {
    qvtest::ScriptedHttpServer proxy;
    proxy.add_reply(ScriptedReply::respond(200, "OK", "x"));
    qvtest::Endpoint through_proxy;
    through_proxy.server = u"origin.example.test";
    through_proxy.port = 80;
    through_proxy.proxy_flag = 1;
    through_proxy.proxy_server = qvtest::u16("127.0.0.1:" + std::to_string(proxy.port()));
    through_proxy.proxy_user = qvtest::u16(c.user);
    through_proxy.proxy_password = qvtest::u16(c.password);
    InternetHandles handles{};
    ASSERT_EQ(through_proxy.request("/file", DOWNLOAD_FILE, &handles), 0u) << c.user;
    qvtest::close_handles(&handles);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "GET http://origin.example.test/file HTTP/1.1");
    EXPECT_EQ(requests[0].header("Proxy-Authorization"), c.authorization) << c.user;
  }
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle : Proxy Server Name : 127.0.0.1:"));
  // The password must never reach the log.
  EXPECT_FALSE(log_.contains("s3cret"));
}

TEST_F(SessionTest, RequestCarriesItsKindAndFixedHeaders) {
  server_.set_default_reply(ScriptedReply::respond(200, "OK", ""));
  struct Case {
    int32_t kind;
    unsigned char keep_alive;
    const char *request_line;
    const char *connection;
  };
  const Case cases[] = {{QV_REQUEST_HEAD, 1, "HEAD /dir/file.bin HTTP/1.1", "Keep-Alive"},
                        {QV_REQUEST_GET, 0, "GET /dir/file.bin HTTP/1.1", "close"},
                        {QV_REQUEST_GET_WITH_HEADER, 1, "GET /dir/file.bin HTTP/1.1", "Keep-Alive"}};
  // extraHeader stores a raw pointer into this string, so it must outlive every request in the
  // loop.
  std::u16string range = u"Range: bytes=5-9";
  for (const Case &c : cases) {
    InternetHandles handles{};
    handles.kind = c.kind;
    handles.extraHeader = range.data();
    ASSERT_EQ(endpoint_.request("/dir/file.bin", DOWNLOAD_FILE, &handles, c.keep_alive), 0u);
    EXPECT_EQ(handles.status, 200);
    qvtest::close_handles(&handles);
    // With a default reply and no queue, the last recorded request is the one just sent.
    const qvtest::RecordedRequest request = server_.requests().back();
    EXPECT_EQ(request.request_line, c.request_line);
    EXPECT_EQ(request.header("Connection"), c.connection);
    EXPECT_EQ(request.header("User-Agent"), "QuorvaneAgent");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Range"), c.kind == QV_REQUEST_GET_WITH_HEADER ? "bytes=5-9" : "");
  }
}

TEST_F(SessionTest, FailedConnectionIsTheResultWithItsTexts) {
  endpoint_.server = u"bad host name";
  InternetHandles handles{};
  EXPECT_EQ(endpoint_.request("/file", DOWNLOAD_FILE, &handles), 12005u);
  // On a failed connect, the session and connection handles stay null rather than half-open.
  EXPECT_EQ(handles.session, nullptr);
  EXPECT_EQ(handles.connection, nullptr);
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle :  Error in WinHttpConnect --> 12005 \n"));
  EXPECT_TRUE(log_.contains("HttpGetLastError: The URL is invalid.\n"));
}

// The text written after the level tag for one code.
std::string text_of(const qvtest::LogCapture &log, uint32_t code) {
  // Keeps only what this one call appends. It then strips everything up to and including the
  // 8-character "[ERROR] " tag, or returns all of it if the tag is missing.
  const std::size_t before = log.text().size();
  HttpGetLastError(code);
  const std::string added = log.text().substr(before);
  const std::size_t tag = added.find("[ERROR] ");
  return tag == std::string::npos ? added : added.substr(tag + 8);
}

TEST(HttpGetLastErrorTest, EveryListedCodeHasATextOfItsOwn) {
  qvtest::LogCapture log;
  std::vector<uint32_t> codes;
  // The listed codes: 12001 to 12046, 12057, 12100 to 12103, 12150 to 12159, six single codes and
  // 12178 to 12184.
  for (uint32_t code = 12001; code <= 12046; ++code) codes.push_back(code);
  codes.push_back(12057);
  for (uint32_t code = 12100; code <= 12103; ++code) codes.push_back(code);
  for (uint32_t code = 12150; code <= 12159; ++code) codes.push_back(code);
  for (uint32_t code : {12166u, 12167u, 12169u, 12170u, 12172u, 12175u}) codes.push_back(code);
  for (uint32_t code = 12178; code <= 12184; ++code) codes.push_back(code);

  std::set<std::string> texts;
  for (uint32_t code : codes) {
    const std::string text = text_of(log, code);
    EXPECT_EQ(text.rfind("HttpGetLastError: ", 0), 0u) << code;
    // 12011's text has a space after its line break, and 12169's text has no line break, so both
    // are exempt from the one-line check.
    if (code == 12011) {
      EXPECT_EQ(text.substr(text.size() - 2), "\n ") << code;
    } else if (code != 12169) {
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n') << code;
      EXPECT_EQ(text.find('\n'), text.size() - 1) << code << ": one line";
    }
    if (code != 12184) {
      EXPECT_TRUE(texts.insert(text).second) << code << " repeats another code's text";
    }
  }
  EXPECT_EQ(text_of(log, 12184), text_of(log, 12032));

  const std::pair<uint32_t, const char *> quoted[] = {
      {12002, "HttpGetLastError: The request has timed out.\n"},
      {12005, "HttpGetLastError: The URL is invalid.\n"},
      {12007, "HttpGetLastError: The server name could not be resolved.\n"},
      {12011, "HttpGetLastError: The request option can not be set, only queried.\n "},
      {12015, "HttpGetLastError: The login attempt failed . A new request handle must be created before retrying the "
              "function that originally produced this error. \n"},
      {12017, "HttpGetLastError: The operation was canceled, usually because the handle on which the request was "
              "operating was closed before the operation completed.\n"},
      {12029, "HttpGetLastError: The attempt to connect to the server failed.\n"},
      {12030, "HttpGetLastError: The connection with the server has been terminated or an incompatible SSL "
              "protocol was encountered .\n"},
      {12032, "HttpGetLastError: The WinHTTP function failed. The desired function can be retried on the same "
              "request handle \n"},
      {12150, "HttpGetLastError: The requested header could not be located. \n"},
      {12152, "HttpGetLastError: The server response could not be parsed. \n"},
  };
  for (const auto &[code, text] : quoted) EXPECT_EQ(text_of(log, code), text) << code;

  const std::string name_text = text_of(log, 12038);
  // Only the start and the " \n" ending of 12038's text are pinned.
  EXPECT_EQ(name_text.rfind("HttpGetLastError: SSL certificate common name (host name field) is incorrect.", 0), 0u);
  EXPECT_EQ(name_text.substr(name_text.size() - 2), " \n");

  // 12169 ends without a line break: the next line follows on the same line.
  const std::size_t before = log.text().size();
  HttpGetLastError(12169);
  LogError("next line\n");
  // Because 12169's text has no line break, the next entry's tag follows it directly on the same
  // line.
  EXPECT_NE(log.text().substr(before).find("CERT_E_MALFORMED and CERT_E_CHAINING).[ "), std::string::npos);
}

TEST(HttpGetLastErrorTest, OtherCodesGetTheSystemText) {
  qvtest::LogCapture log;
  // Codes outside the list get some non-empty text, but never the HttpGetLastError prefix that
  // listed codes carry.
  for (uint32_t code : {2u, 12047u, 12160u}) {
    const std::string text = text_of(log, code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("HttpGetLastError: "), std::string::npos) << code;
  }
}

}  // namespace
