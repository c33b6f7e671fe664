// The downloads against real servers: nginx with real files, Range and HEAD
// over http and https (a self-signed certificate for another host name),
// tinyproxy with BasicAuth, and the throttle's pacing in real time. A server
// that cannot start fails the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "qvagent/net/downloads.h"
#include "qvagent/net/request_routing.h"
#include "tests/net/net_test_support.h"
#include "tests/support/web_server_test.h"

namespace {

// Repeats the 1 MiB pattern until `size` bytes are written, cutting the last write to what is
// left. For 100,000 bytes that is one short write, and for 50 MiB it is fifty full blocks. The
// pattern restarts at every MiB, so the bytes repeat with that period.
void write_patterned_file(const std::string &path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  const std::string block = qvtest::patterned_bytes(1 << 20);
  for (std::size_t written = 0; written < size; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

// Reads both files a MiB at a time. Different read counts mean different lengths, a count of zero
// on both means both ended equal, and a file that cannot be opened counts as different.
bool same_bytes(const std::string &a, const std::string &b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  if (!left || !right) return false;
  std::string x(1 << 20, '\0'), y(1 << 20, '\0');
  for (;;) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount()) return false;
    if (left.gcount() == 0) return true;
    if (x.compare(0, static_cast<std::size_t>(left.gcount()), y, 0, static_cast<std::size_t>(right.gcount())) != 0) {
      return false;
    }
  }
}

class NetServerTest : public qvtest::WebServerTest<NetServerTest> {
 protected:
  // Writes small.bin once for the whole suite, and only when the servers came up, since the HTTPS
  // and proxy tests download it.
  static void SetUpTestSuite() {
    WebServerTest::SetUpTestSuite();
    if (servers_started()) {
      write_patterned_file(nginx_->root() + "/small.bin", 100000);
    }
  }
  void SetUp() override {
    WebServerTest::SetUp();
    // A fatal failure in the base set-up, such as a server that did not start, stops here before
    // nginx_ is used.
    if (HasFatalFailure()) return;
    endpoint_.port = nginx_->http_port();
    settings_.set_temp_directory(folder_.str());
    // Five-second connect and receive time-outs; SettingsGuard puts the previous values back after
    // the test.
    gv_httpConnectionTimeout = 5000;
    gv_httpRequestTimeout = 5000;
  }

  std::string served(const std::string &name) const { return nginx_->root() + "/" + name; }


  qvtest::TempDir folder_;
  qvtest::LogCapture log_;
  qvtest::SettingsGuard settings_;
  qvtest::Endpoint endpoint_;
};

TEST_F(NetServerTest, LargeFileArrivesByteIdenticalPlainAndThrottled) {
  write_patterned_file(served("large.bin"), 50u << 20);
  qvtest::PauseRecorder pauses;
  gv_dataTransferRate = 20480;  // blocks of 10,240,000 bytes
  for (bool throttled : {false, true}) {
    const std::string destination = folder_ / (throttled ? "throttled.bin" : "plain.bin");
    ASSERT_EQ(endpoint_.download(throttled, "/large.bin", DOWNLOAD_FILE, destination), 0u) << throttled;
    EXPECT_TRUE(same_bytes(destination, served("large.bin"))) << throttled;
  }
  // 50 MiB is 52,428,800 bytes: five full blocks of 10,240,000 and one of 2,188,800, so six
  // pauses, all of them from the throttled pass.
  EXPECT_EQ(qvtest::PauseRecorder::pauses().size(), 6u);
}

TEST_F(NetServerTest, HttpsAcceptsASelfSignedCertificateForAnotherName) {
  endpoint_.protocol = "HTTPS";
  endpoint_.port = nginx_->https_port();
  const std::string destination = folder_ / "small.bin";
  ASSERT_EQ(endpoint_.download(false, "/small.bin", DOWNLOAD_FILE, destination), 0u);
  EXPECT_TRUE(same_bytes(destination, served("small.bin")));
  // The request must also log that its security flags were set.
  EXPECT_TRUE(log_.contains("GetInternetRequestHandle :  The request is updated with the internet option security "
                            "flags. \n"));
}

TEST_F(NetServerTest, ProxyWithTheRightCredentialsCarriesTheDownload) {
  endpoint_.proxy_flag = 1;
  endpoint_.proxy_server = qvtest::u16("127.0.0.1:" + std::to_string(proxy_->port()));
  const std::string destination = folder_ / "small.bin";

  endpoint_.proxy_user = qvtest::u16(qvtest::kProxyUser);
  endpoint_.proxy_password = qvtest::u16(qvtest::kProxyPassword);
  ASSERT_EQ(endpoint_.download(false, "/small.bin?through=proxy", DOWNLOAD_FILE, destination), 0u);
  EXPECT_TRUE(same_bytes(destination, served("small.bin")));
  EXPECT_NE(proxy_->log().find("/small.bin?through=proxy"), std::string::npos) << proxy_->log();

  // Removed so that the existence check below reflects only the download without credentials.
  std::filesystem::remove(destination);
  endpoint_.proxy_user.clear();
  endpoint_.proxy_password.clear();
  // Without credentials the proxy answers 407, Proxy Authentication Required. No destination file,
  // no temporary file in the temp folder (folder_, set in SetUp) and no password in the log may
  // remain.
  EXPECT_EQ(endpoint_.download(false, "/small.bin", DOWNLOAD_FILE, destination), 407u);
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_EQ(qvtest::folder_entries(folder_.str()).size(), 0u);
  EXPECT_FALSE(log_.contains(qvtest::kProxyPassword));
}

// The one real-time test: 4 MiB in blocks of 512,000 bytes is 9 ranges, each
// block with its pause taking 600 ms on loopback.
TEST_F(NetServerTest, ThrottlingPacesTheRangesInRealTime) {
  write_patterned_file(served("four.bin"), 4u << 20);
  gv_dataTransferRate = 1024;
  // Constructed before the download, so it sees every header the throttled transfer adds.
  qvtest::RecordingHttpClient client;
  const std::string destination = folder_ / "four.bin";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(endpoint_.download(true, "/four.bin", DOWNLOAD_FILE, destination), 0u);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(same_bytes(destination, served("four.bin")));
  int ranges = 0;
  // rfind at position 0 is a prefix test, so only headers that start with the Range text are
  // counted.
  for (const std::u16string &header : client.headers) ranges += header.rfind(u"Range: bytes=", 0) == 0;
  EXPECT_EQ(ranges, 9);
  // Nine ranges of 600 ms give 5.4 s; the upper bound allows 10% more.
  EXPECT_GE(seconds, 5.4);
  EXPECT_LE(seconds, 5.94);
}

}  // namespace
