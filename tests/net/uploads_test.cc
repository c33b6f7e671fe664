// The uploads against the scripted server: the bodies and headers of the
// three body types, the file upload in chunks, the response buffer, and the
// resend of the whole body.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qvagent/net/request_routing.h"
#include "qvagent/net/uploads.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_http_server.h"

namespace {

using qvtest::ScriptedReply;

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the endpoint at the scripted server's port, so each post and upload in these tests
    // reaches it.
    endpoint_.port = server_.port();
    // Sets the global connection and request time-outs; BodyTypesDifferInTimeOutsAndContentType
    // expects the connect and receive time-out options to reach the client only for SEND_DATA, and
    // the file upload expects no options at all.
    gv_httpConnectionTimeout = 4000;
    gv_httpRequestTimeout = 3000;
  }

  qvtest::ScriptedHttpServer server_;
  qvtest::TempDir folder_;
  qvtest::LogCapture log_;
  qvtest::SettingsGuard settings_;
  qvtest::PauseRecorder pauses_;
  qvtest::Endpoint endpoint_;
};

TEST_F(UploadTest, BodyTypesDifferInTimeOutsAndContentType) {
  // A size of 0 sends the whole body, while a nonzero size caps what is posted: 4 turns the
  // ten-byte multipart body into "0123".
  struct Case {
    uint32_t type;
    const char *body;
    uint32_t size;
    std::string sent;
    // Whether the client was given both the connect and the receive time-out options.
    bool time_outs;
    const char *content_type;
  };
  const Case cases[] = {
      {POST_DATA, "abc", 0, "abc", false, ""},
      {SEND_DATA, "abc", 0, "abc", true, ""},
      {POST_MULTIPART_DATA, "0123456789", 0, "0123456789", false, "multipart/form-data"},
      {POST_MULTIPART_DATA, "0123456789", 4, "0123", false, "multipart/form-data"},
  };
  for (const Case &c : cases) {
    // A new recording client for each case, so its options and open handles reflect only this one
    // post.
    qvtest::RecordingHttpClient client;
    server_.add_reply(ScriptedReply::respond(200, "OK", "done"));
    EXPECT_EQ(endpoint_.post("/agentRequest?op=1", c.body, c.type, c.size), 0u) << c.type;
    // The server keeps the requests of earlier cases, so back() is the one this case just made.
    const qvtest::RecordedRequest request = server_.requests().back();
    EXPECT_EQ(request.request_line, "POST /agentRequest?op=1 HTTP/1.1");
    EXPECT_EQ(request.body, c.sent) << c.type;
    // Content-Length follows the bytes actually sent: 4 for the capped multipart case, not 10.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(c.sent.size()));
    EXPECT_EQ(request.header("Content-Type"), c.content_type) << c.type;
    EXPECT_FALSE(request.has_header("Accept"));
    EXPECT_EQ(client.has_option(plat::kHttpOptionConnectTimeout), c.time_outs) << c.type;
    EXPECT_EQ(client.has_option(plat::kHttpOptionReceiveTimeout), c.time_outs) << c.type;
    // Every handle opened for the post is closed again before post returns, even on success.
    EXPECT_EQ(client.open_handles, 0);
  }
  // The log shows that the size argument of 4 became the post size.
  EXPECT_TRUE(log_.contains("InternetSendRequestEx : dwPostSize: 4 \n"));
  EXPECT_TRUE(log_.contains("InternetSendRequestEx : Successfully posted the data to the server 127.0.0.1 \n"));
}

TEST_F(UploadTest, ResponseOfASuccessIsReadIntoNewText) {
  server_.add_reply(ScriptedReply::respond(200, "OK", "<result>ok</result>"));
  // Starts null; on a 200 reply post stores newly allocated text here, which the caller releases
  // with free().
  char *response = nullptr;
  ASSERT_EQ(endpoint_.post("/agentRequest?", "abc", SEND_DATA, 0, &response), 0u);
  ASSERT_NE(response, nullptr);
  EXPECT_STREQ(response, "<result>ok</result>");
  free(response);
}

// A status other than 200 is itself the return value (500 returns 500), and the error page is not
// read into a response.
TEST_F(UploadTest, OtherStatusesAreTheResultAndReadNoResponse) {
  const std::pair<int, const char *> cases[] = {{500, "Server Error"}, {407, "Proxy Authentication Required"}};
  for (const auto &[status, reason] : cases) {
    server_.add_reply(ScriptedReply::respond(status, reason, "error page"));
    char *response = nullptr;
    EXPECT_EQ(endpoint_.post("/agentRequest?", "abc", POST_DATA, 0, &response), static_cast<uint32_t>(status));
    EXPECT_EQ(response, nullptr);
  }
  EXPECT_TRUE(log_.contains(
      "InternetSendRequestEx : Failed to post the data to the server 127.0.0.1 with http status code 500 \n"));
  // A 407 is logged with its own message rather than the general failure line used for 500.
  EXPECT_TRUE(log_.contains("InternetSendRequestEx : Proxy Credentials are failed to authenticate 407 \n"));
}

TEST_F(UploadTest, ResponseIsNeverStoredPastItsBuffer) {
  // A chunked body of 100 bytes under a length of 5: at most 7 bytes are
  // stored, inside the (5 + 2) x 4 + 4 byte block.
  const std::string body(100, 'R');
  // "64" is the hex chunk size of the 100 bytes, and the zero-length chunk ends the body.
  std::string chunked = "64\r\n" + body + "\r\n0\r\n\r\n";
  server_.add_reply(ScriptedReply().send(
      ScriptedReply::head(200, "OK", {"Content-Length: 5", "Transfer-Encoding: chunked"}) + chunked));
  char *response = nullptr;
  ASSERT_EQ(endpoint_.post("/agentRequest?", "abc", POST_DATA, 0, &response), 0u);
  ASSERT_NE(response, nullptr);
  // Although 100 bytes were sent, the stored text stops at seven bytes.
  EXPECT_STREQ(response, "RRRRRRR");
  free(response);

  // Even with status 200, this reply, built with the final flag false, makes post return 12150 and
  // leave the response null.
  server_.add_reply(ScriptedReply::respond(200, "OK", "no length", {}, false));
  response = nullptr;
  EXPECT_EQ(endpoint_.post("/agentRequest?", "abc", POST_DATA, 0, &response), 12150u);
  EXPECT_EQ(response, nullptr);

  // The head promises 50 bytes, but only the 5 of "short" arrive before the server closes, so post
  // returns 12030 and stores nothing.
  server_.add_reply(ScriptedReply().send(ScriptedReply::head(200, "OK", {"Content-Length: 50"}) + "short").close());
  EXPECT_EQ(endpoint_.post("/agentRequest?", "abc", POST_DATA, 0, &response), 12030u);
  EXPECT_EQ(response, nullptr);
}

TEST_F(UploadTest, FileGoesOutInChunksWithItsSizeHeader) {
  const std::string bytes = qvtest::patterned_bytes(16 * 1024);
  const std::string path = folder_ / "inventory.xml";
  qvtest::write_file(path, bytes);
  qvtest::RecordingHttpClient client;
  server_.add_reply(ScriptedReply::respond(200, "OK", "stored"));
  char *response = nullptr;
  // 16384 bytes in chunks of 1024 make 16 writes, as checked below.
  ASSERT_EQ(endpoint_.upload("/agentSlot?upload", path.c_str(), 1024, &response), 0u);
  ASSERT_NE(response, nullptr);
  EXPECT_STREQ(response, "stored");
  free(response);
  const qvtest::RecordedRequest request = server_.requests().back();
  // The file size goes into the Content-type header in quotes, taken from the file on disk.
  EXPECT_EQ(request.header("Content-type"), "multipart/form-data; filesize=\"16384\"");
  EXPECT_EQ(request.header("Connection"), "Keep-Alive");
  EXPECT_TRUE(request.body == bytes);
  EXPECT_EQ(client.writes, 16);
  // Unlike SEND_DATA posts, the file upload sets no client options.
  EXPECT_TRUE(client.options.empty()) << "no time-outs";
  EXPECT_TRUE(log_.contains("InternetSendRequestByBitRate: Header buffer: Content-type: multipart/form-data; "
                            "filesize=\"16384\""));
}

TEST_F(UploadTest, NothingToSendIsRefusedWithoutTraffic) {
  const std::string empty = folder_ / "empty.xml";
  qvtest::write_file(empty, "");
  const std::string full = folder_ / "full.xml";
  qvtest::write_file(full, "content");
  qvtest::RecordingHttpClient client;
  // Each refusal returns 13: an empty file, a missing path, a folder, a null path, a chunk size of
  // 0 and a null post body.
  EXPECT_EQ(endpoint_.upload("/up", empty.c_str(), 1024), 13u);
  EXPECT_EQ(endpoint_.upload("/up", (folder_ / "missing.xml").c_str(), 1024), 13u);
  EXPECT_EQ(endpoint_.upload("/up", folder_.str().c_str(), 1024), 13u) << "a folder is no file";
  EXPECT_EQ(endpoint_.upload("/up", nullptr, 1024), 13u);
  EXPECT_EQ(endpoint_.upload("/up", full.c_str(), 0), 13u) << "a chunk of 0 bytes";
  EXPECT_EQ(endpoint_.post("/up", nullptr, POST_DATA), 13u);
  // No session is opened, so each refusal happens before any connection.
  EXPECT_EQ(client.sessions, 0);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(log_.contains("InternetSendRequestByBitRate: File Size is zero: 0\n"));
}

TEST_F(UploadTest, UnparsableResponseSendsTheWholeBodyAgainOnANewRequest) {
  const std::string bytes = qvtest::patterned_bytes(4096);
  const std::string path = folder_ / "inventory.xml";
  qvtest::write_file(path, bytes);
  for (bool file : {false, true}) {
    qvtest::RecordingHttpClient client;
    // The first reply waits, sends a line that is not HTTP and closes. The second is a normal 200
    // that the resend receives.
    server_.add_reply(ScriptedReply().pause(30).send("NOT HTTP AT ALL\r\n\r\n").close());
    server_.add_reply(ScriptedReply::respond(200, "OK", "done"));
    // Counts the requests of the earlier loop pass so that only this pass's two requests are
    // checked.
    const std::size_t before = server_.requests().size();
    const uint32_t result =
        file ? endpoint_.upload("/up", path.c_str(), 1000) : endpoint_.post("/up", bytes.c_str(), POST_DATA);
    ASSERT_EQ(result, 0u) << file;
    const auto requests = server_.requests();
    // The failed attempt and the resend both carry all 4096 bytes, for post and upload alike.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_TRUE(requests[before].body == bytes);
    EXPECT_TRUE(requests[before + 1].body == bytes);
    EXPECT_EQ(client.sessions, 1) << "the resend stays on the connection";
    // One session but two verbs: the resend opens a new request handle on the same connection.
    EXPECT_EQ(client.verbs.size(), 2u) << "on a new request";
    EXPECT_EQ(client.open_handles, 0);
  }
  // The log names 12152 as the error that led to closing the request handle and resending.
  EXPECT_TRUE(log_.contains("InternetSendRequestByBitRate : Going to close the request handle and going to "
                            "resending the data to the server 127.0.0.1,as the error code received is 12152 \n"));
}

TEST_F(UploadTest, ResendRequestPausesAndSendsTheFileAgain) {
  const std::string bytes = qvtest::patterned_bytes(3000);
  const std::string path = folder_ / "inventory.xml";
  qvtest::write_file(path, bytes);
  qvtest::RecordingHttpClient client;
  // Fails one receive with 12032; the default reply then serves every later attempt.
  client.receive_faults = {12032};
  server_.set_default_reply(ScriptedReply::respond(200, "OK", "done"));
  ASSERT_EQ(endpoint_.upload("/up", path.c_str(), 1000), 0u);
  // A single pause of 5000 is recorded before the resend.
  EXPECT_EQ(qvtest::PauseRecorder::pauses(), std::vector<uint32_t>{5000});
  EXPECT_EQ(client.sent_requests.size(), 2u);
  // 3000 bytes in chunks of 1000 make 3 writes per attempt, so 6 over two attempts.
  EXPECT_EQ(client.writes, 6) << "the whole file on each attempt";
  // Only one verb: unlike the unparsable-response case, this resend reuses the same request
  // handle.
  EXPECT_EQ(client.verbs.size(), 1u);
}

}  // namespace
