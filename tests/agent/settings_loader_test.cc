/*
 * Tests how InitializeAgentParameters turns the registry into the agent's global settings. Each
 * test builds a registry in memory from complete_agent, changes a few values, and load writes it
 * through the scratch registry and runs the loader with a freshly reopened log. The tests then
 * check the gv_ globals, the values the loader writes back to the registry and lines in the log
 * file. SetUp fixes the machine, the key container folder and logging into the test's folder, and
 * TearDown undoes them. The last test checks the base64 decoder on its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "platform/adapters.h"
#include "zorrel/runtime/log.h"
#include "tests/agent/registry_test_support.h"
#include "tests/agent/test_system.h"
#include "tests/support/registry_file.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::dword;
using qvtest::sz;

// The three keys the loader reads: agent settings, server settings and the system values such as
// the resource ID.
const std::string kAgent = QV_AGENT_KEY;
const std::string kServer = QV_SERVER_KEY;
const std::string kSystem = QV_SYSTEM_KEY;

// The registry of a complete agent that uses the management server directly.
qvtest::RegistryFile complete_agent() {
  // Each set returns the file, so the calls chain; this set of values loads with result 0, and
  // each test removes or changes a few.
  qvtest::RegistryFile registry;
  registry.set(kServer, "QVServerName", sz("mgmt.example.test"))
      .set(kServer, "QVServerFlatName", sz("MGMT"))
      .set(kServer, "QVServerIPAddress", sz("192.0.2.10"))
      .set(kServer, "QVServerSecIPAddress", sz("192.0.2.11"))
      .set(kServer, "QVLastAccessName", sz("mgmt.example.test"))
      .set(kServer, "QVServerPort", sz("8080"))
      .set(kServer, "QVServerProtocol", sz("http"))
      .set(kAgent, "EnableDistributionServer", sz("no"))
      .set(kAgent, "ProxyEnabled", sz("no"))
      .set(kAgent, "QVAgentVersion", sz("6.2.1"))
      .set(kAgent, "MSPName", sz("Acme MSP"))
      .set(kAgent, "CustomerName", sz("Example Customer"))
      .set(kAgent, "CustomerId", sz("C12"))
      .set(kAgent, "QVProductCode", sz("QVHS"))
      .set(kAgent, "QVAgentInstallDir", sz("/opt/quorvane/agent/"))
      .set(kAgent, "RemoteOfficeName", sz("Branch"))
      .set(kAgent, "RemoteOfficeID", sz("7"))
      .set(kAgent, "HTTPRequestTimeout", dword(90000))
      .set(kAgent, "DataTransferRate_KBps", sz("512"))
      .set(kAgent, "EnableDSRoute", sz("no"))
      .set(kAgent, "EnableChecksum", sz("yes"))
      .set(kSystem, "QVAgentResourceID", sz("4711"));
  return registry;
}

// A distribution server enabled on top of the complete agent.
qvtest::RegistryFile with_distribution_server(qvtest::RegistryFile registry) {
  // The registry is taken by value, so the caller's copy stays unchanged; YES in upper case is
  // still read as enabled, as the route test shows.
  registry.set(kAgent, "EnableDistributionServer", sz("YES"))
      .set(kServer, "DistributionServerName", sz("ds.example.test"))
      .set(kServer, "DistributionServerFlatName", sz("DS"))
      .set(kServer, "DistributionLastAccessName", sz("ds.example.test"))
      .set(kServer, "DistributionServerPort", sz("9090"))
      .set(kServer, "DistributionServerIPAddress", sz("192.0.2.20"))
      .set(kServer, "DistributionServerSecIPAddress", sz("192.0.2.21"));
  return registry;
}

class SettingsLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.adapters = {{"eth0", 2, {{"10.1.2.3", "255.255.255.0"}}, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}};
    machine_.host_name = "PC1";
    // Workgroup CORP is the name that appears, in lower case, in the expected data path
    // client-data/c12/domains/corp.
    machine_.join = {"CORP", plat::kJoinWorkgroup};
    plat::set_machine_for_testing(&machine_);
    // The key container lies inside the test's folder, so nothing is written outside it.
    qvtest::set_environment("QV_KEY_CONTAINER_DIR", (folder_ / "keys").c_str());
    // Whatever log an earlier test left is closed and its settings freed before defaults are set,
    // so this test logs only to zorrel.log in its own folder.
    CloseLogFile();
    FreeLogParams();
    SetDefaultLogParams();
    SetLogDirectory(folder_.str().c_str());
    SetLogLevel(4);
    ASSERT_EQ(CreateLogFile(), TRUE);
  }
  void TearDown() override {
    CloseLogFile();
    FreeLogParams();
    plat::set_machine_for_testing(nullptr);
    qvtest::set_environment("QV_KEY_CONTAINER_DIR", nullptr);
  }

  // Writes the registry and loads it into a fresh log.
  uint32_t load(const qvtest::RegistryFile &registry) {
    // The log is reopened before each load, and registry_.load replaces what an earlier case of
    // the same test wrote.
    CloseLogFile();
    EXPECT_EQ(CreateLogFile(), TRUE);
    registry_.load(registry.text());
    // The result is the loader's own: 0 on success, 13 when a required value is missing, 10047 for
    // an imaged computer.
    return InitializeAgentParameters();
  }
  std::string log_text() {
    // Flushes the open log so the file holds every line written so far.
    fflush(gv_logFilePtr);
    return qvtest::read_text_file(folder_ / "zorrel.log");
  }
  // A text value as the registry now holds it, or "<missing>".
  std::string registry_text(const std::string &key, const char *name) {
    // Result 0 means the value exists; anything else gives "<missing>", so tests can tell a
    // written-back value from none.
    char *text = nullptr;
    const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, key.c_str(), name, &text);
    std::string value = result == 0 ? text : "<missing>";
    free(text);
    return value;
  }

  // folder_ is built first because SetUp and log_text use it; registry_ then redirects the
  // registry for the test's whole life.
  qvtest::TempDir folder_;
  qvtest::ScratchRegistry registry_;
  plat::MachineForTesting machine_;
};

TEST_F(SettingsLoaderTest, CompleteAgentLoadsEveryValue) {
  ASSERT_EQ(load(complete_agent()), 0u);
  EXPECT_STREQ(gv_serverName, "mgmt.example.test");
  EXPECT_STREQ(gv_serverSecIPAddress, "192.0.2.11");
  EXPECT_EQ(gv_serverPort, 8080);
  // No QVServerSecurePort is set, so the secure port is the port plus 363: 8080 + 363 = 8443.
  EXPECT_EQ(gv_serverSecurePort, 8080 + 363);
  EXPECT_EQ(gv_serverEffectivePort, 8080);
  EXPECT_STREQ(gv_dsProtocol, "http");
  EXPECT_EQ(gv_dsEffectivePort, 8080);
  EXPECT_STREQ(gv_qvProductCode, "QVHS");
  EXPECT_STREQ(gv_agentInstallDir, "/opt/quorvane/agent/");
  EXPECT_EQ(gv_httpRequestTimeout, 90000);
  // No connection timeout is stored, so 30000 is the loader's default.
  EXPECT_EQ(gv_httpConnectionTimeout, 30000);
  EXPECT_EQ(gv_dataTransferRate, 512u);
  EXPECT_EQ(gv_checksumEnabled, 1);
  // The customer ID C12 and the workgroup CORP appear in lower case in the path, while
  // gv_customerId keeps C12.
  EXPECT_STREQ(gv_serverDataPath, "client-data/c12/domains/corp");
  EXPECT_STREQ(gv_customerId, "C12");  // the field keeps its case
  EXPECT_STREQ(gv_agentResourceId, "4711");
  EXPECT_STREQ(gv_computerName, "PC1");
  EXPECT_STREQ(gv_ipAddresses, "10.1.2.3");
}

// With port 80, https without a secure port gives 80 + 363 = 443, https with 8443 gives 8443, and
// any http gives 80, even HTTP in upper case, which keeps its case; an unknown or missing protocol
// falls back to http.
TEST_F(SettingsLoaderTest, ProtocolAndPortCombinations) {
  struct Case {
    const char *protocol;     // null: value missing
    const char *secure_port;  // null: value missing
    const char *expected_protocol;
    int expected_port;
  };
  const Case cases[] = {
      {"https", nullptr, "https", 443},
      {"http", nullptr, "http", 80},
      {"HTTP", "8443", "HTTP", 80},
      {"https", "8443", "https", 8443},
      {"ftp", nullptr, "http", 80},
      {nullptr, nullptr, "http", 80},
  };
  for (const Case &c : cases) {
    qvtest::RegistryFile registry = complete_agent();
    registry.set(kServer, "QVServerPort", sz("80"));
    // A null value leaves the value out of the registry, so the loader sees it missing.
    registry.set(kServer, "QVServerProtocol", c.protocol != nullptr ? sz(c.protocol).c_str() : nullptr);
    registry.set(kServer, "QVServerSecurePort", c.secure_port != nullptr ? sz(c.secure_port).c_str() : nullptr);
    ASSERT_EQ(load(registry), 0u);
    EXPECT_STREQ(gv_serverProtocol, c.expected_protocol) << (c.protocol ? c.protocol : "(missing)");
    EXPECT_EQ(gv_serverEffectivePort, c.expected_port) << (c.protocol ? c.protocol : "(missing)");
  }
}

// The cases expect a server secondary address of fewer than three characters to be dropped but abc
// kept, and a distribution one of three characters such as N/A dropped but abcd kept.
TEST_F(SettingsLoaderTest, ShortSecondaryAddressesAreDropped) {
  struct Case {
    const char *server_secondary;
    const char *ds_secondary;
    bool server_kept;
    bool ds_kept;
  };
  const Case cases[] = {
      {"-", "N/A", false, false},
      {"NA", "192.0.2.21", false, true},
      {"abc", "abcd", true, true},
  };
  for (const Case &c : cases) {
    qvtest::RegistryFile registry = with_distribution_server(complete_agent());
    registry.set(kServer, "QVServerSecIPAddress", sz(c.server_secondary));
    registry.set(kServer, "DistributionServerSecIPAddress", sz(c.ds_secondary));
    ASSERT_EQ(load(registry), 0u);
    EXPECT_EQ(gv_serverSecIPAddress != nullptr, c.server_kept) << c.server_secondary;
    EXPECT_EQ(gv_dsSecIPAddress != nullptr, c.ds_kept) << c.ds_secondary;
  }
}

// Rates above 3072, empty or missing give 0 and write "0" back; 3072 is kept; 12kb loads as 12 and
// the stored text stays untouched.
TEST_F(SettingsLoaderTest, TransferRateIsBoundedAndWrittenBack) {
  struct Case {
    const char *stored;  // null: value missing
    uint32_t rate;
    const char *registry_after;
  };
  const Case cases[] = {
      {"5000", 0, "0"},
      {"3072", 3072, "3072"},
      {"3073", 0, "0"},
      {"", 0, "0"},
      {nullptr, 0, "0"},
      {"12kb", 12, "12kb"},
  };
  for (const Case &c : cases) {
    qvtest::RegistryFile registry = complete_agent();
    registry.set(kAgent, "DataTransferRate_KBps", c.stored != nullptr ? sz(c.stored).c_str() : nullptr);
    ASSERT_EQ(load(registry), 0u);
    EXPECT_EQ(gv_dataTransferRate, c.rate) << (c.stored ? c.stored : "(missing)");
    EXPECT_EQ(registry_text(kAgent, "DataTransferRate_KBps"), c.registry_after);
  }
}

// A missing route flag is read as off and written back as no, while a missing checksum flag counts
// as on; No and YES are read regardless of case and No is kept as stored.
TEST_F(SettingsLoaderTest, DistributionRouteAndChecksumFlags) {
  struct Case {
    const char *route;     // null: missing
    const char *checksum;  // null: missing
    int route_enabled;
    const char *route_after;
    int checksum_enabled;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, "no", 1},
      {"yes", "no", 1, "yes", 0},
      {"No", "YES", 0, "No", 1},
  };
  for (const Case &c : cases) {
    qvtest::RegistryFile registry = complete_agent();
    registry.set(kAgent, "EnableDSRoute", c.route != nullptr ? sz(c.route).c_str() : nullptr);
    registry.set(kAgent, "EnableChecksum", c.checksum != nullptr ? sz(c.checksum).c_str() : nullptr);
    ASSERT_EQ(load(registry), 0u);
    EXPECT_EQ(gv_dsRouteEnabled, c.route_enabled);
    EXPECT_EQ(registry_text(kAgent, "EnableDSRoute"), c.route_after);
    EXPECT_EQ(gv_checksumEnabled, c.checksum_enabled);
  }
}

// With the route on, the server fields take the distribution server's values, the proxy turns to
// NO, and the distribution protocol is the management server's https, stored as
// DistributionServerProtocol; with no distribution secure port that gives 9090 + 363.
TEST_F(SettingsLoaderTest, DistributionRouteRedirectsAfterTheBanner) {
  qvtest::RegistryFile registry = with_distribution_server(complete_agent());
  registry.set(kAgent, "EnableDSRoute", sz("yes"))
      .set(kAgent, "ProxyEnabled", sz("yes"))
      .set(kServer, "QVServerProtocol", sz("https"));
  ASSERT_EQ(load(registry), 0u);
  EXPECT_STREQ(gv_serverName, "ds.example.test");
  EXPECT_STREQ(gv_serverFlatName, "ds.example.test");
  EXPECT_STREQ(gv_serverIPAddress, "192.0.2.20");
  EXPECT_STREQ(gv_lastAccessName, "ds.example.test");
  EXPECT_STREQ(gv_proxyEnabled, "NO");
  EXPECT_STREQ(gv_dsProtocol, "https");  // the management server's protocol
  EXPECT_EQ(gv_dsEffectivePort, 9090 + 363);
  EXPECT_EQ(registry_text(kServer, "DistributionServerProtocol"), "https");
  const std::string log = log_text();
  // The banner still names the management server and comes before the route line, so the banner is
  // logged before the values are swapped.
  const auto banner = log.find("Quorvane Server Name                -> mgmt.example.test \n");
  const auto route = log.find("Enable Distribution Server Route                       -> 1 \n");
  ASSERT_NE(banner, std::string::npos);
  ASSERT_NE(route, std::string::npos);
  EXPECT_LT(banner, route);
  EXPECT_NE(log.find("QV Distribution Server  Name      \t\t\t-> ds.example.test \n"), std::string::npos);
}

// The stored password has spaces around it, which the test expects to be trimmed before decoding;
// the log may hold only the masked line, neither the stored nor the decoded text.
TEST_F(SettingsLoaderTest, ProxyPasswordIsDecodedAndNeverLogged) {
  qvtest::RegistryFile registry = complete_agent();
  registry.set(kAgent, "ProxyEnabled", sz("Yes"))
      .set(kAgent, "ProxyServerName", sz("proxy.example.test:3128"))
      .set(kAgent, "ProxyUserName", sz("agent"))
      .set(kAgent, "ProxyPassword", sz("  c2VjcmV0LXB3  "));
  ASSERT_EQ(load(registry), 0u);
  EXPECT_STREQ(gv_proxyPassword, "secret-pw");
  EXPECT_STREQ(gv_proxyUserName, "agent");
  EXPECT_STREQ(gv_proxyServerName, "proxy.example.test:3128");
  const std::string log = log_text();
  EXPECT_EQ(log.find("secret-pw"), std::string::npos);
  EXPECT_EQ(log.find("c2VjcmV0LXB3"), std::string::npos);
  EXPECT_NE(log.find("Decrypted password is: ********\n"), std::string::npos);
  EXPECT_NE(log.find("Proxy Server Name -> proxy.example.test:3128 \n"), std::string::npos);
  EXPECT_NE(log.find("Cryptographic client Ok\r\n"), std::string::npos);
}

// Each case empties or removes one value the load needs; the load returns 13 and logs the line
// naming that value, and an empty CustomerId counts as missing.
TEST_F(SettingsLoaderTest, RequiredValuesEndTheLoadWith13) {
  struct Case {
    const char *key;
    const char *name;
    const char *value;  // null: missing
    const char *line;
  };
  const Case cases[] = {
      {QV_AGENT_KEY, "CustomerId", "", "GetCustomerId: error while retrieving customerid\n"},
      {QV_AGENT_KEY, "MSPName", nullptr, "InitializeAgentDetails : Error while fetching msp name from registry! \n"},
      {QV_SERVER_KEY, "QVServerPort", nullptr,
       "InitializeServerDetailsFromRegistry : Error while fetching server port from registry! \n"},
      {QV_AGENT_KEY, "EnableDistributionServer", nullptr,
       "InitializeAgentParameters : Error while fetching Master Agent entry from registry! \n"},
  };
  for (const Case &c : cases) {
    qvtest::RegistryFile registry = complete_agent();
    registry.set(c.key, c.name, c.value != nullptr ? sz(c.value).c_str() : nullptr);
    EXPECT_EQ(load(registry), 13u) << c.name;
    EXPECT_NE(log_text().find(c.line), std::string::npos) << c.name;
  }
}

// A registry holding only the server name fails at the port, and the caller adds its own line that
// the server details failed.
TEST_F(SettingsLoaderTest, OnlyServerNameFailsWith13) {
  qvtest::RegistryFile registry;
  registry.set(kServer, "QVServerName", sz("mgmt.example.test"));
  EXPECT_EQ(load(registry), 13u);
  const std::string log = log_text();
  EXPECT_NE(log.find("InitializeServerDetailsFromRegistry : Error while fetching server port from registry! \n"),
            std::string::npos);
  EXPECT_NE(log.find("InitializeAgentParameters : Error while fetching Server details from registry! \n"),
            std::string::npos);
}

// ImagedComputer 1 ends the load with 10047 and the imaged message, 2 loads with 0; both logs hold
// the transfer rate line, so the banner is written before the check.
TEST_F(SettingsLoaderTest, ImagedComputerIsReportedAfterTheBanner) {
  struct Case {
    unsigned imaged;
    uint32_t result;
  };
  for (const Case c : {Case{1, 10047}, Case{2, 0}}) {
    qvtest::RegistryFile registry = complete_agent();
    registry.set(kAgent, "ImagedComputer", dword(c.imaged));
    EXPECT_EQ(load(registry), c.result);
    const std::string log = log_text();
    EXPECT_NE(log.find("Agent Data Transfer Rate in KBps"), std::string::npos);
    EXPECT_EQ(log.find("Computer is detected as imaged One .. \n") != std::string::npos, c.imaged == 1);
  }
}

TEST_F(SettingsLoaderTest, BannerMatchesTheGoldenText) {
  ASSERT_EQ(load(complete_agent()), 0u);
  CloseLogFile();
  // Keep the banner's lines; mask timestamps and thread ids.
  const std::regex prefix(R"(^\[ \S+ \S+ \] \[ \d+ \] )");
  std::string banner;
  bool inside = false;
  std::istringstream lines(qvtest::read_text_file(folder_ / "zorrel.log"));
  for (std::string line; std::getline(lines, line);) {
    const std::string masked = std::regex_replace(line, prefix, "[ TIME ] [ TID ] ");
    // The banner sits between two lines holding "[INFO] *****": the first sets inside, the second
    // is kept and ends the loop, so both frame lines are in the result.
    if (masked.find("[INFO] *****") != std::string::npos) {
      banner += masked + "\n";
      if (inside) break;
      inside = true;
      continue;
    }
    if (inside) banner += masked + "\n";
  }
  // QV_SOURCE_DIR must be set, as for the other fixtures.
  const std::string golden =
      qvtest::read_file(std::string(getenv("QV_SOURCE_DIR")) + "/tests/fixtures/agent/banner.golden");
  EXPECT_EQ(banner, golden);
}

// Whitespace around the text is skipped; a bad length, a character outside the alphabet or too
// much padding gives the empty text, not null, and decoding stops at the first padding, so
// YQ==YWJj yields only the first group; a null input gives null.
TEST(DecodeBase64TextTest, DecodesOrGivesTheEmptyText) {
  struct Case {
    const char *encoded;
    const char *decoded;
  };
  const Case cases[] = {
      {"c2VjcmV0", "secret"}, {"YQ==", "a"},   {"YWI=", "ab"},   {" \tYWJj\r\n", "abc"},
      {"", ""},               {"abc", ""},     {"a*==", ""},     {"Y===", ""},
      {"YQ==YWJj", "a"},      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const Case &c : cases) {
    char *decoded = DecodeBase64Text(c.encoded);
    ASSERT_NE(decoded, nullptr);
    EXPECT_STREQ(decoded, c.decoded) << c.encoded;
    free(decoded);
  }
  EXPECT_EQ(DecodeBase64Text(nullptr), nullptr);
}

}  // namespace
