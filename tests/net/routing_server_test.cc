// The request router with the real transfers against real servers: a file
// from nginx after the last access name fails to resolve, and a data request
// to the management server through tinyproxy. A server that cannot start
// fails the tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "qvagent/net/request_routing.h"
#include "platform/http_client.h"
#include "platform/http_client_curl.h"
#include "platform/registry_store.h"
#include "tests/support/web_server_test.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char *kUnresolvable = "mgmt-gone.quorvane.test";

void set_text(char **field, const char *value) {
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// Bytes of every value, zeros and line ends included, over several reads.
std::string installer_bytes() {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

std::string registry_text(const char *name) {
  char *text = nullptr;
  const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SERVER_KEY, name, &text);
  std::string value = result == 0 && text != nullptr ? text : "<missing>";
  free(text);
  return value;
}

class RoutingServerTest : public qvtest::WebServerTest<RoutingServerTest> {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    if (HasFatalFailure()) return;
    plat::set_registry_file_for_testing((folder_ / "registry.reg").c_str());
    plat::set_http_host_map_for_testing({{kUnresolvable, ""}});
    std::filesystem::create_directories(nginx_->root() + "/sw/Reader 11");
    qvtest::write_file(nginx_->root() + "/sw/Reader 11/setup.exe", installer_bytes());
    qvtest::write_file(nginx_->root() + "/resource.xml", kResourceDocument);

    // A management server whose last access name no longer resolves and
    // whose IP address is the local nginx.
    set_text(&gv_lastAccessName, kUnresolvable);
    set_text(&gv_serverIPAddress, "127.0.0.1");
    set_text(&gv_serverSecIPAddress, nullptr);
    set_text(&gv_serverName, nullptr);
    set_text(&gv_serverFlatName, nullptr);
    set_text(&gv_serverProtocol, "http");
    gv_serverEffectivePort = nginx_->http_port();
    set_text(&gv_dsEnabled, "no");
    set_text(&gv_proxyEnabled, "no");
    set_text(&gv_qvProductCode, "QVSA");
    set_text(&gv_tempDirectory, folder_.str().c_str());
    gv_dataTransferRate = 0;
    setenv("TEMP", folder_.str().c_str(), 1);
  }
  void TearDown() override {
    plat::set_http_host_map_for_testing({});
    plat::set_registry_file_for_testing(nullptr);
    unsetenv("TEMP");
  }

  static constexpr const char *kResourceDocument = "<rows><row PARAM_NAME=\"RESOURCE_ID\" VALUE=\"42\"/></rows>";

  qvtest::TempDir folder_;
};

TEST_F(RoutingServerTest, DownloadFallsBackToTheIpAddressAndRemembersIt) {
  const std::string destination = folder_ / "patches/setup.exe";
  ASSERT_EQ(AgentDownloadFile(nullptr, 0, "sw\\Reader 11\\setup.exe", destination.c_str(), 1), 0u);
  EXPECT_TRUE(qvtest::read_file(destination) == installer_bytes());
  EXPECT_STREQ(gv_lastAccessName, "127.0.0.1");
  EXPECT_EQ(registry_text("QVLastAccessName"), "127.0.0.1");
}

TEST_F(RoutingServerTest, DataRequestToTheManagementServerGoesThroughTheProxy) {
  // With a distribution server enabled, only the to-server flag of a data
  // request keeps it on the management server and so on the proxy.
  set_text(&gv_dsEnabled, "yes");
  set_text(&gv_dsLastAccessName, "ds-not-used.quorvane.test");
  set_text(&gv_lastAccessName, "127.0.0.1");
  set_text(&gv_proxyEnabled, "yes");
  set_text(&gv_proxyServerName, ("127.0.0.1:" + std::to_string(proxy_->port())).c_str());
  set_text(&gv_proxyBypass, "<local>");
  set_text(&gv_proxyUserName, qvtest::kProxyUser);
  set_text(&gv_proxyPassword, qvtest::kProxyPassword);

  char *data = nullptr;
  ASSERT_EQ(AgentGetData(nullptr, 0, "resource.xml?through=proxy", &data, 1), 0u) << proxy_->log();
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, kResourceDocument);
  free(data);
  EXPECT_NE(proxy_->log().find("resource.xml?through=proxy"), std::string::npos) << proxy_->log();
  EXPECT_EQ(registry_text("QVLastAccessName"), "127.0.0.1");
}

}  // namespace
