// The plain and the throttled download against the scripted server: ranges
// and pacing, statuses, resuming after a stall, and answers that must never
// reach the destination.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvagent/net/downloads.h"
#include "qvagent/net/request_routing.h"
#include "platform/kernel.h"
#include "tests/net/net_test_support.h"
#include "tests/support/scripted_http_server.h"

namespace {

using qvtest::ScriptedReply;

std::string content_length(std::size_t size) { return "Content-Length: " + std::to_string(size); }

// The answer to a HEAD: the status line and a length, no body.
ScriptedReply head_reply(std::size_t length) {
  return ScriptedReply().send(ScriptedReply::head(200, "OK", {content_length(length)}));
}

// A 206 with bytes first..last of `file`.
ScriptedReply partial(const std::string &file, std::size_t first, std::size_t last) {
  // The range is inclusive, so last - first + 1 bytes are sent. For example, 500..999 of a
  // 1000-byte file sends 500 bytes with "Content-Range: bytes 500-999/1000".
  return ScriptedReply::respond(
      206, "Partial Content", file.substr(first, last - first + 1),
      {"Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
       std::to_string(file.size())});
}

// A 200 for `file` that sends its first `sent` bytes and then nothing more.
ScriptedReply stalled(const std::string &file, std::size_t sent) {
  // The headers announce the whole file, but only `sent` bytes of body follow. With no more data
  // arriving, the read ends only when the client's receive time-out expires.
  return ScriptedReply()
      .send(ScriptedReply::head(200, "OK", {content_length(file.size())}) + file.substr(0, sent))
      .stall();
}

// Every test gets its own server, a temporary folder that is set as the configured temporary
// directory, a captured log, guarded settings, recorded pauses and a scripted clock.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoint is pointed at this test's server, so downloads reach the replies that the test
    // queues.
    endpoint_.port = server_.port();
    settings_.set_temp_directory(folder_.str());
    gv_httpConnectionTimeout = 4000;
    gv_httpRequestTimeout = 3000;
    gv_dataTransferRate = 1;
  }

  std::string destination() const { return folder_ / "dest.bin"; }
  // Returns one entry per request the server received, in order. A HEAD request gives "HEAD"; any
  // other request gives its Range header, which is "" for a plain GET.
  std::vector<std::string> ranges() const {
    std::vector<std::string> asked;
    for (const qvtest::RecordedRequest &request : server_.requests()) {
      asked.push_back(request.request_line.substr(0, 4) == "HEAD" ? "HEAD" : request.header("Range"));
    }
    return asked;
  }

  qvtest::ScriptedHttpServer server_;
  qvtest::TempDir folder_;
  qvtest::LogCapture log_;
  qvtest::SettingsGuard settings_;
  qvtest::PauseRecorder pauses_;
  qvtest::ScriptedClock clock_{{36000000}};
  qvtest::Endpoint endpoint_;
};

// A 1000-byte file is fetched as a HEAD followed by two 500-byte ranges. Each block is followed by
// a 600 ms pause, and only the destination remains in the folder.
TEST_F(DownloadTest, ThrottledDownloadAsksForPacedBlocks) {
  const std::string file = qvtest::patterned_bytes(1000);
  server_.add_reply(head_reply(1000));
  server_.add_reply(partial(file, 0, 499));
  server_.add_reply(partial(file, 500, 999));
  ASSERT_EQ(endpoint_.download(true, "/f.bin", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_EQ(qvtest::read_file(destination()), file);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"HEAD", "bytes=0-499", "bytes=500-999"}));
  EXPECT_EQ(qvtest::PauseRecorder::pauses(), (std::vector<uint32_t>{600, 600}));
  EXPECT_EQ(qvtest::folder_entries(folder_.str()), std::vector<std::string>{"dest.bin"});
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate: Content-Range Header message: Range: bytes=500-999\n"));
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate: Total bytes readed = 1000\n"));
}

// Pacing from the local time around each block, without a log (whose time
// stamps would take clock readings of their own).
TEST(ThrottledPacingTest, ShortBlocksAreToppedUpTo600MillisecondsLongOnesGet100) {
  qvtest::ScriptedHttpServer server;
  qvtest::TempDir folder;
  qvtest::SettingsGuard settings;
  qvtest::PauseRecorder pauses;
  gv_dataTransferRate = 1;
  const std::string file = qvtest::patterned_bytes(2000);
  server.add_reply(head_reply(file.size()));
  for (std::size_t first = 0; first < file.size(); first += 500) server.add_reply(partial(file, first, first + 499));
  // Start and end of each block: 0, 449 and 450 ms, then one across midnight.
  qvtest::ScriptedClock clock({1000, 1000, 2000, 2449, 3000, 3450, 86399900, 50});
  qvtest::Endpoint endpoint;
  endpoint.port = server.port();
  ASSERT_EQ(endpoint.download(true, "/f.bin", DOWNLOAD_FILE, folder / "dest.bin"), 0u);
  // The clock readings pair up as start and end of each block. A block of 0 ms is topped up to
  // 600, and one of 449 ms gets 600 - 449 = 151. A block of 450 ms gets 100. The last block, whose
  // end reading is below its start, also gets 100.
  EXPECT_EQ(qvtest::PauseRecorder::pauses(), (std::vector<uint32_t>{600, 151, 100, 100}));
}

// The plain download accepts a body that has no Content-Length. The throttled download depends on
// the HEAD's length, so without it the download fails with 12150, returns no data and leaves
// nothing in the folder.
TEST_F(DownloadTest, MissingLengthSuitsOnlyThePlainDownload) {
  server_.add_reply(ScriptedReply::respond(200, "OK", "<doc>no length</doc>", {}, false));
  char *data = nullptr;
  ASSERT_EQ(endpoint_.download(false, "/doc", GET_DATA, "", &data), 0u);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "<doc>no length</doc>");
  free(data);

  server_.add_reply(ScriptedReply().send(ScriptedReply::head(200, "OK", {})).close());
  data = nullptr;
  EXPECT_EQ(endpoint_.download(true, "/doc", GET_DATA, "", &data), 12150u);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate :  Error in Content Length Header -> 12150 \n"));
  EXPECT_TRUE(qvtest::folder_entries(folder_.str()).empty());
}

// Both download kinds are run. Each GET_DATA body passes through qv<thread id>.tmp in the
// temporary folder, and that file is gone once the data is returned.
TEST_F(DownloadTest, DataRequestsLoadTheBodyThroughTheTemporaryFolder) {
  const std::string file = qvtest::patterned_bytes(1000);
  for (bool throttled : {false, true}) {
    if (throttled) {
      server_.add_reply(head_reply(1000));
      server_.add_reply(partial(file, 0, 499));
      server_.add_reply(partial(file, 500, 999));
    } else {
      server_.add_reply(ScriptedReply::respond(200, "OK", file));
    }
    char *data = nullptr;
    ASSERT_EQ(endpoint_.download(throttled, "/doc", GET_DATA, "", &data), 0u) << throttled;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data), file);
    free(data);
    EXPECT_TRUE(qvtest::folder_entries(folder_.str()).empty()) << "the GET_DATA file is deleted";
  }
  const std::string path = folder_.str() + "/qv" + std::to_string(plat::current_thread_id()) + ".tmp";
  EXPECT_TRUE(log_.contains("LoadDatafromFile: tmpDataFilePath, " + path + "\n"));
}

// A HEAD length of 0 leads to no ranged GET and no pause, yet an empty destination file is still
// created.
TEST_F(DownloadTest, EmptyFileMakesOnlyTheHeadRequest) {
  server_.add_reply(head_reply(0));
  ASSERT_EQ(endpoint_.download(true, "/empty", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_EQ(ranges(), std::vector<std::string>{"HEAD"});
  ASSERT_TRUE(std::filesystem::exists(destination()));
  EXPECT_EQ(std::filesystem::file_size(destination()), 0u);
  EXPECT_TRUE(qvtest::PauseRecorder::pauses().empty());
}

// The result is the HTTP status itself, except for 304, which becomes QV_NOT_MODIFIED. No case may
// leave a file in the folder.
TEST_F(DownloadTest, StatusesOtherThanSuccessEndWithoutAnyFile) {
  struct Case {
    const char *name;
    bool throttled;
    std::vector<ScriptedReply> replies;
    uint32_t result;
  };
  const std::string file = qvtest::patterned_bytes(1000);
  const Case cases[] = {
      {"plain 404", false, {ScriptedReply::respond(404, "Not Found", "missing")}, 404},
      {"plain 304", false, {ScriptedReply::respond(304, "Not Modified", "")}, QV_NOT_MODIFIED},
      {"plain 500", false, {ScriptedReply::respond(500, "Server Error", "oops")}, 500},
      {"throttled 404", true, {ScriptedReply::respond(404, "Not Found", "")}, 404},
      {"throttled 304", true, {ScriptedReply::respond(304, "Not Modified", "")}, QV_NOT_MODIFIED},
      {"throttled range 404", true, {head_reply(1000), ScriptedReply::respond(404, "Not Found", "missing")}, 404},
  };
  for (const Case &c : cases) {
    // The replies are queued in the order the download will ask for them. For throttled cases, the
    // HEAD reply comes first.
    for (const ScriptedReply &reply : c.replies) server_.add_reply(reply);
    EXPECT_EQ(endpoint_.download(c.throttled, "/f.bin", DOWNLOAD_FILE, destination()), c.result) << c.name;
    EXPECT_TRUE(qvtest::folder_entries(folder_.str()).empty()) << c.name;
  }
  EXPECT_TRUE(log_.contains("InternetGetRequestEx : Failed with the http status code, 404 \n"));
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate : Failed with the http status code 404 \n"));
  EXPECT_TRUE(log_.contains("InternetGetRequestEx :File not modified since the time: \n"));
}

// The download creates every missing folder above the destination. Removing "a" before each round
// makes both the plain and the throttled download create the folders themselves.
TEST_F(DownloadTest, MissingDestinationFolderIsCreatedWithItsParents) {
  const std::string target = folder_ / "a/b/c/setup.exe";
  for (bool throttled : {false, true}) {
    std::filesystem::remove_all(folder_ / "a");
    if (throttled) {
      server_.add_reply(head_reply(4));
      server_.add_reply(ScriptedReply::respond(206, "Partial Content", "data", {"Content-Range: bytes 0-3/4"}));
    } else {
      server_.add_reply(ScriptedReply::respond(200, "OK", "data"));
    }
    ASSERT_EQ(endpoint_.download(throttled, "/setup.exe", DOWNLOAD_FILE, target), 0u);
    EXPECT_EQ(qvtest::read_file(target), "data");
    EXPECT_EQ(qvtest::folder_entries(folder_ / "a/b/c"), std::vector<std::string>{"setup.exe"});
  }
  EXPECT_TRUE(log_.contains("CreateFolder : The Directory to create is " + folder_.str() + "/a/b/c/ \n"));
}

// The temporary name is the destination followed by the thread id and ".tmp". A symbolic link
// planted there must not be written through: the victim keeps its content, and the link no longer
// exists afterwards.
TEST_F(DownloadTest, PlantedLinkAtTheTemporaryNameIsNotWrittenThrough) {
  const std::string victim = folder_ / "victim.txt";
  qvtest::write_file(victim, "VICTIM");
  const std::string temporary = destination() + std::to_string(plat::current_thread_id()) + ".tmp";
  ASSERT_EQ(symlink(victim.c_str(), temporary.c_str()), 0);
  server_.add_reply(ScriptedReply::respond(200, "OK", "downloaded"));
  ASSERT_EQ(endpoint_.download(false, "/f.bin", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_EQ(qvtest::read_file(victim), "VICTIM");
  EXPECT_EQ(qvtest::read_file(destination()), "downloaded");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
}

// A leftover is removed when its name is the destination's or qv followed by a thread id and
// ".tmp", and its writer is gone or it is older than a minute. Live and fresh files, other
// destinations' files and names that do not fit the pattern are kept.
TEST_F(DownloadTest, LeftoversOfKilledDownloadsAreRemovedAtTheNextStart) {
  // A thread id no process can hold, and two that are alive (init and our parent).
  const std::string gone = std::to_string(std::stoll(qvtest::read_file("/proc/sys/kernel/pid_max")) + 1);
  const std::string alive = "1";
  const std::string parent = std::to_string(getppid());
  struct Leftover {
    std::string name;
    int age_seconds;
    bool kept;
  };
  const Leftover leftovers[] = {
      {"dest.bin" + gone + ".tmp", 0, false},       // its writer is gone
      {"dest.bin" + parent + ".tmp", 120, false},   // older than a minute
      {"qv" + gone + ".tmp", 0, false},             // of a GET_DATA request
      {"dest.bin" + alive + ".tmp", 0, true},       // a live writer's, fresh
      {"other.bin" + gone + ".tmp", 0, true},       // another destination's
      {"dest.bin" + gone + "x.tmp", 120, true},     // not a name of ours
      {"dest.bin" + gone + ".tmp.keep", 120, true},
  };
  std::vector<std::string> expected = {"dest.bin"};
  for (const Leftover &leftover : leftovers) {
    const std::string path = folder_ / leftover.name;
    qvtest::write_file(path, "partial");
    // The file's time is set back by its age, so the 120-second entries count as older than a
    // minute.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(leftover.age_seconds);
    std::filesystem::last_write_time(path, when);
    if (leftover.kept) expected.push_back(leftover.name);
  }
  // A file download and a GET_DATA request are both run before the folder is checked.
  server_.add_reply(ScriptedReply::respond(200, "OK", "data"));
  ASSERT_EQ(endpoint_.download(false, "/f.bin", DOWNLOAD_FILE, destination()), 0u);
  server_.add_reply(ScriptedReply::respond(200, "OK", "<doc/>"));
  char *data = nullptr;
  ASSERT_EQ(endpoint_.download(false, "/doc", GET_DATA, "", &data), 0u);
  free(data);

  // Both lists are sorted, so the comparison does not depend on the order in which the folder
  // lists its entries.
  std::vector<std::string> left = qvtest::folder_entries(folder_.str());
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(log_.contains("DownloadFile : Removed the temporary file " + folder_.str() + "/dest.bin" + gone +
                            ".tmp left by an earlier download \n"));
}

class StallTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The transfers keep the client's own receive time-out for files; a short
    // one makes a stall end quickly.
    client_.default_receive_timeout_ms = 300;
  }
  qvtest::RecordingHttpClient client_;
};

// A 3 MiB body stalls after 1 MiB. The resume asks from byte 1048576; the range's end is written
// as the file's size, 3145728.
TEST_F(StallTest, StalledBodyIsResumedWhereItStopped) {
  const std::string file = qvtest::patterned_bytes(3 << 20);
  server_.add_reply(stalled(file, 1 << 20));
  server_.add_reply(partial(file, 1 << 20, file.size() - 1));
  ASSERT_EQ(endpoint_.download(false, "/big.bin", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_TRUE(qvtest::read_file(destination()) == file);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=1048576-3145728"}));
  EXPECT_TRUE(log_.contains("Total Bytes readed so far:1048576\n"));
  EXPECT_TRUE(log_.contains("InternetGetRequestEx : second attempt to recover from previous error\n"));
  EXPECT_EQ(qvtest::folder_entries(folder_.str()), std::vector<std::string>{"dest.bin"});
}

// When the resume is answered with a 200 and the whole file, the download starts the file over
// instead of appending to it, so the destination equals the file exactly.
TEST_F(StallTest, ResumeAnsweredWithTheWholeFileStartsTheFileAgain) {
  const std::string file = qvtest::patterned_bytes(300000);
  server_.add_reply(stalled(file, 100000));
  server_.add_reply(ScriptedReply::respond(200, "OK", file));
  ASSERT_EQ(endpoint_.download(false, "/big.bin", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_TRUE(qvtest::read_file(destination()) == file);
}

TEST_F(StallTest, UnusableAnswersNeverReachTheDestination) {
  struct Case {
    const char *name;
    std::vector<ScriptedReply> replies;
    uint32_t result;
  };
  const std::string file = qvtest::patterned_bytes(300000);
  const Case cases[] = {
      {"body cut short",
       {ScriptedReply()
            .send(ScriptedReply::head(200, "OK", {content_length(file.size())}) + file.substr(0, 100000))
            .close()},
       12030},
      {"resume from another offset", {stalled(file, 100000), partial(file, 0, file.size() - 1)}, 12152},
      {"resume that stops short", {stalled(file, 100000), partial(file, 100000, 199999)}, 12030},
      {"resume refused", {stalled(file, 100000), ScriptedReply::respond(416, "Range Not Satisfiable", "")}, 416},
      {"resume answered with a server error", {stalled(file, 100000), ScriptedReply::respond(503, "Unavailable", "")},
       503},
  };
  for (const Case &c : cases) {
    // Each case starts from an existing destination, which must come out unchanged with no
    // temporary file beside it.
    qvtest::write_file(destination(), "OLD CONTENT");
    for (const ScriptedReply &reply : c.replies) server_.add_reply(reply);
    EXPECT_EQ(endpoint_.download(false, "/big.bin", DOWNLOAD_FILE, destination()), c.result) << c.name;
    EXPECT_EQ(qvtest::read_file(destination()), "OLD CONTENT") << c.name;
    EXPECT_EQ(qvtest::folder_entries(folder_.str()), std::vector<std::string>{"dest.bin"}) << c.name;
  }
}

// The first range stalls after 200 of its 500 bytes. It is repeated from byte 200 at once, without
// a pause. The next range, 700..999, is asked for as "bytes=700-1000".
TEST_F(StallTest, ThrottledTimeOutRepeatsTheRangeOnceAtOnce) {
  const std::string file = qvtest::patterned_bytes(1000);
  server_.add_reply(head_reply(1000));
  server_.add_reply(ScriptedReply()
                        .send(ScriptedReply::head(206, "Partial Content",
                                                  {"Content-Range: bytes 0-499/1000", content_length(500)}) +
                              file.substr(0, 200))
                        .stall());
  server_.add_reply(partial(file, 200, 699));
  server_.add_reply(partial(file, 700, 999));
  ASSERT_EQ(endpoint_.download(true, "/f.bin", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_TRUE(qvtest::read_file(destination()) == file);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"HEAD", "bytes=0-499", "bytes=200-699", "bytes=700-1000"}));
  EXPECT_EQ(qvtest::PauseRecorder::pauses(), (std::vector<uint32_t>{600, 600})) << "no pause after the stall";
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate : second attempt of the previous request\n"));
}

// The retry after the first stall also stalls. Two time-outs in a row end the download with 12002
// and leave no file.
TEST_F(StallTest, ThrottledDownloadGivesUpAtTheSecondTimeOutInARow) {
  const std::string file = qvtest::patterned_bytes(1000);
  const std::string range_head =
      ScriptedReply::head(206, "Partial Content", {"Content-Range: bytes 0-499/1000", content_length(500)});
  server_.add_reply(head_reply(1000));
  server_.add_reply(ScriptedReply().send(range_head + file.substr(0, 200)).stall());
  server_.add_reply(ScriptedReply()
                        .send(ScriptedReply::head(206, "Partial Content",
                                                  {"Content-Range: bytes 200-699/1000", content_length(500)}))
                        .stall());
  EXPECT_EQ(endpoint_.download(true, "/f.bin", DOWNLOAD_FILE, destination()), 12002u);
  EXPECT_TRUE(qvtest::folder_entries(folder_.str()).empty());
}

// A 200 with the whole file, given in answer to the first range, ends the download with that file,
// and no further range is asked for.
TEST_F(DownloadTest, ThrottledRangeAnsweredWithTheWholeFileEndsTheDownload) {
  const std::string file = qvtest::patterned_bytes(1000);
  server_.add_reply(head_reply(1000));
  server_.add_reply(ScriptedReply::respond(200, "OK", file));
  ASSERT_EQ(endpoint_.download(true, "/f.bin", DOWNLOAD_FILE, destination()), 0u);
  EXPECT_TRUE(qvtest::read_file(destination()) == file);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"HEAD", "bytes=0-499"}));
}

// Every range reply closes after its headers. That makes 11 requests (the HEAD plus 10 attempts at
// byte 0) with 9 pauses between the attempts, and the old destination survives.
TEST_F(DownloadTest, ThrottledRangeThatKeepsFailingEndsAfterTenBlocks) {
  qvtest::write_file(destination(), "OLD CONTENT");
  server_.add_reply(head_reply(1000));
  server_.set_default_reply(
      ScriptedReply()
          .send(ScriptedReply::head(206, "Partial Content", {"Content-Range: bytes 0-499/1000", content_length(500)}))
          .close());
  EXPECT_EQ(endpoint_.download(true, "/f.bin", DOWNLOAD_FILE, destination()), 12030u);
  EXPECT_EQ(server_.requests().size(), 11u);
  EXPECT_EQ(qvtest::PauseRecorder::pauses().size(), 9u);
  EXPECT_EQ(qvtest::read_file(destination()), "OLD CONTENT");
  EXPECT_EQ(qvtest::folder_entries(folder_.str()), std::vector<std::string>{"dest.bin"});
  EXPECT_TRUE(log_.contains("InternetGetRequestByBitrate : The range from byte 0 failed 10 times in a row \n"));
}

// The second range is answered with bytes 0-499 again instead of 500-999. The download refuses
// this with 12152 and leaves no file.
TEST_F(DownloadTest, ThrottledPartialAnswerFromAnotherOffsetIsRefused) {
  const std::string file = qvtest::patterned_bytes(1000);
  server_.add_reply(head_reply(1000));
  server_.add_reply(partial(file, 0, 499));
  server_.add_reply(partial(file, 0, 499));
  EXPECT_EQ(endpoint_.download(true, "/f.bin", DOWNLOAD_FILE, destination()), 12152u);
  EXPECT_TRUE(qvtest::folder_entries(folder_.str()).empty());
}

}  // namespace
