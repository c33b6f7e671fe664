// The request router against recording fakes of the four transfers: which
// server, which URL, which proxy values and which addresses in which order,
// and what it remembers of the address that answered.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "qvagent/agent/text_conversions.h"
#include "qvagent/net/request_routing.h"
#include "net/transfer_table.h"
#include "platform/registry_store.h"
#include "zorrel/runtime/log.h"
#include "tests/support/temp_dir.h"

namespace {

// One call of a transfer as the fakes saw it; wide texts back in UTF-8,
// missing texts as "<null>".
struct Attempt {
  // Which of the four table slots was called, given by the label its fake was instantiated with.
  std::string transfer;  // "get_plain", "get_throttled", "post_body", "post_file"
  std::string address;
  int port = 0;
  std::string protocol;
  int proxy_flag = 0;
  std::string proxy_server, proxy_bypass, proxy_user, proxy_password;
  std::string url;
  // Set only by fake_get; posts leave it empty, which is why the post cases expect "".
  std::string destination;  // GET types
  // Set only by fake_post; gets leave it empty.
  std::string data;         // POST types: body or file path
  // Whether the router passed an out pointer at all, not whether anything was written through it.
  bool has_out_pointer = false;
  uint32_t request_type = 0;
  int keep_alive = 0;
  // Only posts record it; for UPLOAD_FILE it carries the chunk size the router passed.
  uint32_t size = 0;
};

// Turns a wide text into UTF-8 so it can be compared with literals such as accented paths. A null
// pointer becomes "<null>" and a failed conversion "<unconvertible>", so neither one breaks a
// comparison. The converted buffer comes back allocated and is freed here.
std::string utf8(const char16_t *text) {
  if (text == nullptr) return "<null>";
  char *converted = nullptr;
  if (ChangeWideToUtf8Str(text, &converted) != TRUE) return "<unconvertible>";
  std::string out = converted;
  free(converted);
  return out;
}

// What the fakes record and answer: a result per address (12007, not
// resolved, for any address not scripted) and, for GET_DATA, the body.
struct FakeNetwork {
  // Result per address; any address missing from the map answers 12007 in answer().
  std::map<std::string, uint32_t> results;
  std::vector<Attempt> attempts;
  // Copied through the out pointer on every answer of 0, for posts as well as gets.
  std::string body = "<data/>";
};
// Points at the running fixture's network between SetUp and TearDown. The fakes are plain
// functions in a table, so this is the only way they reach test state.
FakeNetwork *g_network = nullptr;

// Fills the fields every transfer shares; each caller then adds what only a get or only a post
// has.
Attempt common(const char *transfer, unsigned char proxyFlag, const char *protocol, const char16_t *server,
               int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
               const char16_t *proxyUserName, const char16_t *proxyPassword, const char16_t *urlPath,
               char **out, uint32_t requestType, unsigned char keepAlive) {
  Attempt attempt;
  attempt.transfer = transfer;
  attempt.address = utf8(server);
  attempt.port = port;
  attempt.protocol = protocol != nullptr ? protocol : "<null>";
  attempt.proxy_flag = proxyFlag;
  attempt.proxy_server = utf8(proxyServer);
  attempt.proxy_bypass = utf8(proxyBypass);
  attempt.proxy_user = utf8(proxyUserName);
  attempt.proxy_password = utf8(proxyPassword);
  attempt.url = utf8(urlPath);
  attempt.has_out_pointer = out != nullptr;
  attempt.request_type = requestType;
  attempt.keep_alive = keepAlive;
  return attempt;
}

// Every call is recorded before its result is looked up, so addresses that fail still appear in
// addresses_tried(). Only a result of exactly 0 allocates the body with strdup, which the caller
// frees; a 90001 answer gives no body.
uint32_t answer(const Attempt &attempt, char **out) {
  g_network->attempts.push_back(attempt);
  const auto found = g_network->results.find(attempt.address);
  const uint32_t result = found != g_network->results.end() ? found->second : 12007;
  if (result == 0 && out != nullptr) *out = strdup(g_network->body.c_str());
  return result;
}

// Taking the label as a template argument makes each instantiation a distinct function. One body
// thus serves both get slots, while the record still tells them apart.
template <const char *kName>
uint32_t fake_get(unsigned char proxyFlag, const char *protocol, const char16_t *server, int32_t port,
                  const char16_t *proxyServer, const char16_t *proxyBypass, const char16_t *proxyUserName,
                  const char16_t *proxyPassword, const char16_t *urlPath, const char16_t *destination,
                  char **outData, uint32_t requestType, unsigned char keepAlive) {
  Attempt attempt = common(kName, proxyFlag, protocol, server, port, proxyServer, proxyBypass, proxyUserName,
                           proxyPassword, urlPath, outData, requestType, keepAlive);
  // Only gets take a destination; a null one is recorded as "<null>".
  attempt.destination = utf8(destination);
  return answer(attempt, outData);
}

template <const char *kName>
uint32_t fake_post(unsigned char proxyFlag, const char *protocol, const char16_t *server, int32_t port,
                   const char16_t *proxyServer, const char16_t *proxyBypass, const char16_t *proxyUserName,
                   const char16_t *proxyPassword, const char16_t *urlPath, const char *data, char **outResponse,
                   uint32_t requestType, unsigned char keepAlive, uint32_t size) {
  Attempt attempt = common(kName, proxyFlag, protocol, server, port, proxyServer, proxyBypass, proxyUserName,
                           proxyPassword, urlPath, outResponse, requestType, keepAlive);
  // The post's body text or file path, or "<null>" when absent, followed by the size the router
  // passed.
  attempt.data = data != nullptr ? data : "<null>";
  attempt.size = size;
  return answer(attempt, outResponse);
}

// Arrays with linkage rather than string literals, because a pointer template argument must point
// to an object with linkage.
constexpr char kGetPlain[] = "get_plain";
constexpr char kGetThrottled[] = "get_throttled";
constexpr char kPostBody[] = "post_body";
constexpr char kPostFile[] = "post_file";

// Installed in place of the real transfers by qv::set_transfers in SetUp. Each slot holds the fake
// whose label the tests expect the router to call for that slot.
constexpr qv::TransferTable kFakeTransfers = {
    fake_get<kGetPlain>,
    fake_get<kGetThrottled>,
    fake_post<kPostBody>,
    fake_post<kPostFile>,
};

// The settings own their texts: the old text is freed and the new one duplicated with strdup, and
// a null value leaves the field null.
void set_text(char **field, const char *value) {
  free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// Addresses of the two servers.
constexpr const char *kLast = "last.mgmt.test";
// Each setting gets a distinct address, so every attempt maps back to the one setting it came
// from.
constexpr const char *kIp = "192.0.2.10";
constexpr const char *kSecondary = "192.0.2.11";
constexpr const char *kName = "mgmt.example.test";
constexpr const char *kFlat = "MGMT";
constexpr const char *kDsLast = "last.ds.test";
constexpr const char *kDsIp = "198.51.100.20";
constexpr const char *kDsSecondary = "198.51.100.21";
constexpr const char *kDsName = "ds.example.test";
constexpr const char *kDsFlat = "DS01";

// Runs the real router against the fake table, with a registry file and a log in a temp folder of
// its own.
class RoutingTest : public ::testing::Test {
 protected:
  // g_network is set first, so no fake can run before it points somewhere. The registry then goes
  // to a file in the temp folder, and the log is reopened there at level 4 so the tests can read
  // the router's lines.
  void SetUp() override {
    g_network = &network_;
    qv::set_transfers(&kFakeTransfers);
    plat::set_registry_file_for_testing((folder_ / "registry.reg").c_str());
    CloseLogFile();
    FreeLogParams();
    SetDefaultLogParams();
    SetLogDirectory(folder_.str().c_str());
    SetLogLevel(4);
    ASSERT_EQ(CreateLogFile(), TRUE);

    // Both servers are fully set: the management server over https on 8443 and the distribution
    // server over http on 8080. The distribution server and the proxy stay off until a test turns
    // them on.
    set_text(&gv_serverName, kName);
    set_text(&gv_serverFlatName, kFlat);
    set_text(&gv_serverIPAddress, kIp);
    set_text(&gv_serverSecIPAddress, kSecondary);
    set_text(&gv_lastAccessName, kLast);
    set_text(&gv_serverProtocol, "https");
    gv_serverEffectivePort = 8443;
    set_text(&gv_dsEnabled, "no");
    set_text(&gv_dsName, kDsName);
    set_text(&gv_dsFlatName, kDsFlat);
    set_text(&gv_dsIPAddress, kDsIp);
    set_text(&gv_dsSecIPAddress, kDsSecondary);
    set_text(&gv_dsLastAccessName, kDsLast);
    set_text(&gv_dsProtocol, "http");
    gv_dsEffectivePort = 8080;
    set_text(&gv_proxyEnabled, "no");
    set_text(&gv_proxyServerName, "proxy.example.test:3128");
    set_text(&gv_proxyBypass, "<local>");
    set_text(&gv_proxyUserName, "agent");
    set_text(&gv_proxyPassword, "s3cret");
    set_text(&gv_qvProductCode, "QVSA");
    gv_dataTransferRate = 0;
  }
  // Undoes SetUp's hooks, so that later suites reach the real transfers and registry.
  void TearDown() override {
    qv::set_transfers(nullptr);
    plat::set_registry_file_for_testing(nullptr);
    g_network = nullptr;
    CloseLogFile();
    FreeLogParams();
  }

  // Starts a new log and a new record of attempts for the next request.
  void restart() {
    // Each case's log and registry checks must see only its own request. Otherwise an earlier
    // "Last Access Address is" line would match, and an earlier write of QVLastAccessName would
    // hide a missing one.
    CloseLogFile();
    ASSERT_EQ(CreateLogFile(), TRUE);
    network_.attempts.clear();
    reset_registry();
  }
  std::string log_text() {
    // Pushes buffered log lines into the file before it is read.
    fflush(gv_logFilePtr);
    return qvtest::read_file(folder_ / "zorrel.log");
  }
  std::vector<std::string> addresses_tried() const {
    std::vector<std::string> addresses;
    for (const Attempt &attempt : network_.attempts) addresses.push_back(attempt.address);
    return addresses;
  }
  // A value of the server key as the registry file holds it, or "<missing>".
  static std::string registry_text(const char *name) {
    char *text = nullptr;
    const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SERVER_KEY, name, &text);
    std::string value = result == 0 && text != nullptr ? text : "<missing>";
    free(text);
    return value;
  }
  // Starts the registry over, empty.
  static void reset_registry() { std::filesystem::remove(plat::registry_file_path()); }

  qvtest::TempDir folder_;
  FakeNetwork network_;
};

// The cases show the URL forms. For GET_DATA or DOWNLOAD_FILE, QVHS in any case wraps the path as
// clientdatarequest?fileName=, unless the distribution server takes the request (enabled and
// to_server 0) or the path names a servlet, agentrequest, agenttrayicon or agentinfo request,
// matched without case. QVMH prefixes qv/ whatever the type or server. Other codes keep the path,
// and a null code is logged as QVSA. Backslashes become slashes in every case.
TEST_F(RoutingTest, UrlTakesTheEditionsForm) {
  struct Case {
    const char *product_code;  // null: never read
    const char *ds_enabled;
    unsigned char to_server;
    uint32_t type;
    const char *path;
    const char *expected_url;
    const char *expected_log;  // a line the request must log, or null
  };
  const Case cases[] = {
      {"QVHS", "no", 0, DOWNLOAD_FILE, "a\\b.txt", "clientdatarequest?fileName=a/b.txt", nullptr},
      {"qvhs", "no", 1, GET_DATA, "dir\\file.xml", "clientdatarequest?fileName=dir/file.xml", nullptr},
      {"QVHS", "yes", 0, DOWNLOAD_FILE, "a\\b.txt", "a/b.txt",
       "AgentSendRequest - gv_qvProductCode is [QVHS], toQVServer is set to [0]. Request Type is NOT GET_DATA / "
       "DOWNLOAD_FILE and is [11003]\n"},
      {"QVHS", "no", 1, GET_DATA, "servlet/agentSlot?id=4", "servlet/agentSlot?id=4",
       "AgentSendRequest - gv_qvProductCode is [QVHS], requestType is GET_DATA / DOWNLOAD_FILE [11001] and is "
       "servlet request \n"},
      {"QVHS", "no", 1, GET_DATA, "x/AGENTREQUEST?op=1", "x/AGENTREQUEST?op=1", nullptr},
      {"QVHS", "no", 1, GET_DATA, "x/agenttrayicon?s=1", "x/agenttrayicon?s=1", nullptr},
      {"QVHS", "no", 1, DOWNLOAD_FILE, "agentinfo?id=9", "agentinfo?id=9", nullptr},
      {"QVHS", "no", 1, POST_DATA, "in\\box", "in/box",
       "AgentSendRequest - gv_qvProductCode is [QVHS], toQVServer is set to [1]. Request Type is NOT GET_DATA / "
       "DOWNLOAD_FILE and is [11004]\n"},
      {"QVMH", "no", 1, GET_DATA, "a\\b.txt", "qv/a/b.txt",
       "AgentSendRequest - gv_qvProductCode is [QVMH], requestType is GET_DATA / DOWNLOAD_FILE [11001] \n"},
      {"qvmh", "yes", 0, DOWNLOAD_FILE, "a/b.txt", "qv/a/b.txt", nullptr},
      {"QVMH", "no", 1, SEND_DATA, "servlet/agentSlot?id=4", "qv/servlet/agentSlot?id=4", nullptr},
      {"QVSA", "no", 1, DOWNLOAD_FILE, "a\\b\\c.txt", "a/b/c.txt",
       "AgentSendRequest - Stand Alone / MSP build : gv_qvProductCode is [QVSA] \n"},
      {"QVXX", "no", 1, GET_DATA, "a.txt", "a.txt", nullptr},
      {nullptr, "no", 1, DOWNLOAD_FILE, "a\\b.txt", "a/b.txt",
       "AgentSendRequest - Stand Alone / MSP build : gv_qvProductCode is [QVSA] \n"},
  };
  // Both last access names answer 0, so whichever server a case routes to, its first address ends
  // the request after a single attempt.
  network_.results[kLast] = 0;
  network_.results[kDsLast] = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.product_code != nullptr ? c.product_code : "(none)") + " " + c.path);
    restart();
    set_text(&gv_qvProductCode, c.product_code);
    set_text(&gv_dsEnabled, c.ds_enabled);
    const std::string destination = folder_ / "out.bin";
    // Only a download gets a destination and only GET_DATA gets an out pointer, matching what each
    // type uses.
    const bool type_data_is_path = c.type == DOWNLOAD_FILE;
    char *out = nullptr;
    const uint32_t result = AgentSendRequest(c.path, type_data_is_path ? destination.c_str() : nullptr,
                                             c.type == GET_DATA ? &out : nullptr, c.type, 1, c.to_server, 0, 0);
    free(out);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(network_.attempts.size(), 1u);
    EXPECT_EQ(network_.attempts[0].url, c.expected_url);
    const std::string log = log_text();
    // Every request logs its final URL, whatever the product code.
    EXPECT_NE(log.find(std::string("AgentSendRequest : The url to get / send in UTF8 format is given by ") +
                       c.expected_url + " \n"),
              std::string::npos)
        << log;
    if (c.expected_log != nullptr) {
      EXPECT_NE(log.find(c.expected_log), std::string::npos) << log;
    }
  }
}

TEST_F(RoutingTest, TextsReachTheTransferInUtf16) {
  network_.results[kLast] = 0;
  // A non-ASCII destination and path must come back from UTF-16 byte for byte as the UTF-8 that
  // was given.
  const std::string destination = folder_ / "dossier/résumé.pdf";
  ASSERT_EQ(AgentSendRequest("docs\\Prérequis 11\\été.txt", destination.c_str(), nullptr, DOWNLOAD_FILE, 0, 1, 0, 0),
            0u);
  ASSERT_EQ(network_.attempts.size(), 1u);
  EXPECT_EQ(network_.attempts[0].url, "docs/Prérequis 11/été.txt");
  EXPECT_EQ(network_.attempts[0].destination, destination);

  restart();
  set_text(&gv_serverName, "serveur-é.test");
  // One character is below the three the router needs, so the last access name is skipped. The
  // unscripted IP addresses answer 12007, and the search reaches the server name, which then
  // becomes the last access name.
  set_text(&gv_lastAccessName, "x");
  network_.results["serveur-é.test"] = 0;
  ASSERT_EQ(AgentSendRequest("a", nullptr, nullptr, POST_DATA, 0, 1, 0, 0), 0u);
  EXPECT_EQ(addresses_tried(),
            (std::vector<std::string>{kIp, kSecondary, "serveur-é.test"}));
  EXPECT_STREQ(gv_lastAccessName, "serveur-é.test");
}

// The order is last access name, IP address, secondary IP, server name, flat name. In these cases
// 12007, 12029, 12002, 12005, 400, and 404 on the IP address move on to the next address. A 404 on
// the last access name or on the secondary, or a 5, ends the search with that code, and the flat
// name's result is final whatever it is. A 0 or 90001 makes the answering address the last access
// name and writes it to the registry; a failure leaves both as they were.
TEST_F(RoutingTest, AddressesAreTriedInTheFailOverOrder) {
  struct Case {
    const char *name;
    std::map<std::string, uint32_t> results;  // unscripted addresses answer 12007
    std::vector<std::string> expected_tried;
    uint32_t expected_result;
    const char *expected_last_access;  // the field afterwards
    const char *expected_registry;     // "QVLastAccessName" afterwards
  };
  const Case cases[] = {
      {"first address answers", {{kLast, 0}}, {kLast}, 0, kLast, kLast},
      {"unresolved, then the IP address",
       {{kLast, 12007}, {kIp, 0}}, {kLast, kIp}, 0, kIp, kIp},
      {"404 ends the search", {{kLast, 404}}, {kLast}, 404, kLast, "<missing>"},
      {"another code ends the search", {{kLast, 5}}, {kLast}, 5, kLast, "<missing>"},
      {"304 is a success", {{kLast, 90001}}, {kLast}, 90001, kLast, kLast},
      {"304 on the IP address", {{kLast, 12029}, {kIp, 90001}}, {kLast, kIp}, 90001, kIp, kIp},
      {"time-out, 404 on the IP address, the secondary still tried",
       {{kLast, 12002}, {kIp, 404}, {kSecondary, 0}}, {kLast, kIp, kSecondary}, 0, kSecondary, kSecondary},
      {"404 on the secondary ends the search",
       {{kLast, 12002}, {kIp, 404}, {kSecondary, 404}}, {kLast, kIp, kSecondary}, 404, kLast, "<missing>"},
      {"the name after failures of the set",
       {{kLast, 400}, {kIp, 12005}, {kSecondary, 12029}, {kName, 0}}, {kLast, kIp, kSecondary, kName}, 0, kName,
       kName},
      {"the flat name last",
       {{kLast, 12002}, {kIp, 12002}, {kSecondary, 12002}, {kName, 400}, {kFlat, 0}},
       {kLast, kIp, kSecondary, kName, kFlat}, 0, kFlat, kFlat},
      {"every address fails",
       {{kLast, 12002}, {kIp, 12029}, {kSecondary, 12005}, {kName, 400}, {kFlat, 12029}},
       {kLast, kIp, kSecondary, kName, kFlat}, 12029, kLast, "<missing>"},
      {"the flat name's own failure is the result",
       {{kLast, 12002}, {kFlat, 503}}, {kLast, kIp, kSecondary, kName, kFlat}, 503, kLast, "<missing>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Reset for each case, since a success in the previous case moved the field to the address
    // that answered.
    set_text(&gv_lastAccessName, kLast);
    network_.results = c.results;
    const std::string destination = folder_ / "file.bin";
    EXPECT_EQ(AgentSendRequest("f.bin", destination.c_str(), nullptr, DOWNLOAD_FILE, 1, 1, 0, 0),
              c.expected_result);
    EXPECT_EQ(addresses_tried(), c.expected_tried);
    EXPECT_STREQ(gv_lastAccessName, c.expected_last_access);
    EXPECT_EQ(registry_text("QVLastAccessName"), c.expected_registry);
    // A management-server request never writes the distribution server's remembered name.
    EXPECT_EQ(registry_text("DistributionLastAccessName"), "<missing>");
    // Only a success, 0 or QV_NOT_MODIFIED, logs the address it remembers; any other result must
    // leave that line out.
    const bool success = c.expected_result == 0 || c.expected_result == QV_NOT_MODIFIED;
    EXPECT_EQ(log_text().find(std::string("AgentSendRequest : Last Access Address is ") + c.expected_last_access +
                              " \n") != std::string::npos,
              success);
  }
}

// The switch is matched without case ("Yes"). All five distribution addresses are tried in the
// same order, with the distribution server's port and protocol. The flat name that answered is
// remembered under DistributionLastAccessName, while the management server's field and registry
// value stay untouched.
TEST_F(RoutingTest, DistributionServerAnsweringOnItsFlatNameIsRemembered) {
  set_text(&gv_dsEnabled, "Yes");
  network_.results = {{kDsLast, 12007}, {kDsIp, 12029}, {kDsSecondary, 12002}, {kDsName, 12007}, {kDsFlat, 0}};
  const std::string destination = folder_ / "file.bin";
  // The first two arguments play no part in the route: every attempt goes to the distribution
  // addresses taken from the settings.
  ASSERT_EQ(AgentDownloadFile("ignored", 1, "pkg\\setup.msi", destination.c_str(), 1), 0u);
  EXPECT_EQ(addresses_tried(), (std::vector<std::string>{kDsLast, kDsIp, kDsSecondary, kDsName, kDsFlat}));
  for (const Attempt &attempt : network_.attempts) {
    EXPECT_EQ(attempt.port, 8080);
    EXPECT_EQ(attempt.protocol, "http");
  }
  EXPECT_STREQ(gv_dsLastAccessName, kDsFlat);
  EXPECT_STREQ(gv_lastAccessName, kLast);
  EXPECT_EQ(registry_text("DistributionLastAccessName"), kDsFlat);
  EXPECT_EQ(registry_text("QVLastAccessName"), "<missing>");
}

// An address counts only with at least three characters, counted as characters rather than bytes:
// "éé" is four bytes but two characters, so it is skipped. Empty and null addresses are skipped
// too. With nothing usable the request returns 12007 without a single attempt, and a null last
// access name stays null.
TEST_F(RoutingTest, ShortOrMissingAddressesAreSkipped) {
  struct Case {
    const char *name;
    const char *last, *ip, *secondary, *server_name, *flat;
    std::vector<std::string> expected_tried;
    uint32_t expected_result;
    const char *expected_last_access;
  };
  const Case cases[] = {
      {"two characters are too few", "ab", "192.0.2.10", nullptr, nullptr, nullptr, {kIp}, 0, kIp},
      {"three characters are enough", "abc", "192.0.2.10", nullptr, nullptr, nullptr, {"abc", kIp}, 0, kIp},
      {"characters, not bytes", "éé", nullptr, nullptr, "mgmt.example.test", nullptr, {kName}, 0, kName},
      {"empty and missing", "", nullptr, "", nullptr, "MGMT", {kFlat}, 0, kFlat},
      {"no usable address at all", nullptr, "", "1", "ab", "", {}, 12007, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    set_text(&gv_lastAccessName, c.last);
    set_text(&gv_serverIPAddress, c.ip);
    set_text(&gv_serverSecIPAddress, c.secondary);
    set_text(&gv_serverName, c.server_name);
    set_text(&gv_serverFlatName, c.flat);
    // "abc" is not in the map and answers 12007, which is why the IP address follows it.
    network_.results = {{kIp, 0}, {kName, 0}, {kFlat, 0}};
    EXPECT_EQ(AgentSendRequest("a.txt", nullptr, nullptr, POST_DATA, 1, 1, 0, 0), c.expected_result);
    EXPECT_EQ(addresses_tried(), c.expected_tried);
    if (c.expected_last_access != nullptr) {
      EXPECT_STREQ(gv_lastAccessName, c.expected_last_access);
      EXPECT_EQ(registry_text("QVLastAccessName"), c.expected_last_access);
    } else {
      EXPECT_EQ(gv_lastAccessName, nullptr);
    }
  }
}

// The distribution server is used only when its switch is "yes" in any case and to_server is not
// exactly 1. It then goes with proxy flag 0, although the proxy values are still passed. On the
// management server the flag is 1 only when the proxy switch is "yes", and with the proxy off its
// texts are passed as null. A null switch routes like "no".
TEST_F(RoutingTest, RouteAndProxyChoice) {
  struct Case {
    const char *name;
    const char *ds_enabled;  // null: never read
    const char *proxy_enabled;
    unsigned char to_server;
    const char *expected_address;
    int expected_port;
    const char *expected_protocol;
    int expected_proxy_flag;
    bool expected_proxy_values;
  };
  const Case cases[] = {
      {"distribution server goes direct", "yes", "yes", 0, kDsLast, 8080, "http", 0, true},
      {"to-server flag goes through the proxy", "yes", "yes", 1, kLast, 8443, "https", 1, true},
      {"switches compare without case", "YES", "Yes", 0, kDsLast, 8080, "http", 0, true},
      {"distribution server not enabled", "no", "yes", 0, kLast, 8443, "https", 1, true},
      {"distribution switch never read", nullptr, "no", 0, kLast, 8443, "https", 0, false},
      {"proxy not enabled", "no", "no", 1, kLast, 8443, "https", 0, false},
      {"proxy switch never read", "no", nullptr, 1, kLast, 8443, "https", 0, false},
      {"only 1 forces the management server", "yes", "yes", 2, kDsLast, 8080, "http", 0, true},
  };
  // Only the two last access names answer, so the single attempt shows which server was chosen.
  network_.results = {{kLast, 0}, {kDsLast, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    set_text(&gv_dsEnabled, c.ds_enabled);
    set_text(&gv_proxyEnabled, c.proxy_enabled);
    char *out = nullptr;
    ASSERT_EQ(AgentSendRequest("data.xml", nullptr, &out, GET_DATA, 1, c.to_server, 0, 0), 0u);
    free(out);
    ASSERT_EQ(network_.attempts.size(), 1u);
    const Attempt &attempt = network_.attempts[0];
    EXPECT_EQ(attempt.address, c.expected_address);
    EXPECT_EQ(attempt.port, c.expected_port);
    EXPECT_EQ(attempt.protocol, c.expected_protocol);
    EXPECT_EQ(attempt.proxy_flag, c.expected_proxy_flag);
    if (c.expected_proxy_values) {
      EXPECT_EQ(attempt.proxy_server, "proxy.example.test:3128");
      EXPECT_EQ(attempt.proxy_bypass, "<local>");
      EXPECT_EQ(attempt.proxy_user, "agent");
      EXPECT_EQ(attempt.proxy_password, "s3cret");
    } else {
      EXPECT_EQ(attempt.proxy_server, "<null>");
      EXPECT_EQ(attempt.proxy_password, "<null>");
    }
  }
}

// For GET_DATA, DOWNLOAD_FILE and an unknown type, mode 0 picks the plain get and mode 1 the
// throttled get. Mode 2 or an unknown mode sends nothing and returns 12007, leaving the out
// pointer untouched. The post types ignore the mode: the text types go to the body post and
// UPLOAD_FILE to the file post, each with the size argument.
TEST_F(RoutingTest, TransferFollowsTypeAndMode) {
  struct Case {
    const char *name;
    uint32_t type;
    int32_t mode;
    const char *data;
    uint32_t size;
    const char *expected_transfer;  // null: no transfer at all
    const char *expected_destination;
    const char *expected_data;
  };
  // A path in the temp folder; it outlives the cases array that points into it.
  const std::string file = folder_ / "file.bin";
  const Case cases[] = {
      {"plain GET_DATA", GET_DATA, 0, nullptr, 9, kGetPlain, "<null>", ""},
      {"throttled GET_DATA", GET_DATA, 1, nullptr, 0, kGetThrottled, "<null>", ""},
      {"GET_DATA passes a given destination", GET_DATA, 0, "données.xml", 0, kGetPlain, "données.xml", ""},
      {"plain download", DOWNLOAD_FILE, 0, file.c_str(), 0, kGetPlain, file.c_str(), ""},
      {"throttled download", DOWNLOAD_FILE, 1, file.c_str(), 0, kGetThrottled, file.c_str(), ""},
      {"mode 2 makes no traffic", DOWNLOAD_FILE, 2, file.c_str(), 0, nullptr, nullptr, nullptr},
      {"mode 2 for GET_DATA", GET_DATA, 2, nullptr, 0, nullptr, nullptr, nullptr},
      {"an unknown mode selects nothing", GET_DATA, 7, nullptr, 0, nullptr, nullptr, nullptr},
      {"an unknown type downloads", 11999, 0, nullptr, 0, kGetPlain, "<null>", ""},
      {"SEND_DATA posts the text", SEND_DATA, 2, "k=v", 0, kPostBody, "", "k=v"},
      {"POST_DATA posts the text", POST_DATA, 0, "abc", 0, kPostBody, "", "abc"},
      {"POST_MULTIPART_DATA passes its size", POST_MULTIPART_DATA, 1, "--b--", 5, kPostBody, "", "--b--"},
      {"UPLOAD_FILE passes path and chunk size", UPLOAD_FILE, 0, file.c_str(), 4096, kPostFile, "",
       file.c_str()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Every address would answer: whatever is not sent is the router's choice.
    network_.results = {{kLast, 0}, {kIp, 0}, {kSecondary, 0}, {kName, 0}, {kFlat, 0}};
    char *out = nullptr;
    const uint32_t result = AgentSendRequest("x.bin", c.data, &out, c.type, 1, 1, c.size, c.mode);
    if (c.expected_transfer == nullptr) {
      // With nothing sent the result is 12007, as for an unresolved address, and nothing is
      // remembered in the registry.
      EXPECT_EQ(result, 12007u);
      EXPECT_TRUE(network_.attempts.empty());
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(registry_text("QVLastAccessName"), "<missing>");
      continue;
    }
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(network_.attempts.size(), 1u);
    const Attempt &attempt = network_.attempts[0];
    EXPECT_EQ(attempt.transfer, c.expected_transfer);
    EXPECT_EQ(attempt.request_type, c.type);
    EXPECT_EQ(attempt.keep_alive, 1);
    EXPECT_TRUE(attempt.has_out_pointer);
    EXPECT_EQ(attempt.destination, c.expected_destination);
    EXPECT_EQ(attempt.data, c.expected_data);
    // Gets leave size at 0, so the size of 9 in the plain GET_DATA case is never passed on; the
    // check applies only where a post records it.
    if (attempt.transfer == kPostBody || attempt.transfer == kPostFile) {
      EXPECT_EQ(attempt.size, c.size);
    }
    // answer() duplicates the body on success for any transfer given an out pointer, and the
    // router hands that pointer back to the caller.
    EXPECT_STREQ(out, network_.body.c_str());
    free(out);
  }
}

// AgentDownloadFile goes to the distribution server with keep-alive taken from its last argument
// and no out pointer. It takes the throttled get whenever gv_dataTransferRate is non-zero.
// AgentGetData stays on the management server with the plain get at either rate, and its path gets
// slashes.
TEST_F(RoutingTest, WrappersPickServerAndMode) {
  set_text(&gv_dsEnabled, "yes");
  network_.results = {{kLast, 0}, {kDsLast, 0}};
  const std::string destination = folder_ / "setup.exe";
  struct Case {
    uint32_t rate;
    const char *expected_download;
  };
  for (const Case &c : {Case{0, kGetPlain}, Case{64, kGetThrottled}}) {
    SCOPED_TRACE(c.rate);
    restart();
    gv_dataTransferRate = c.rate;
    ASSERT_EQ(AgentDownloadFile(nullptr, 0, "sw\\setup.exe", destination.c_str(), 0), 0u);
    ASSERT_EQ(network_.attempts.size(), 1u);
    EXPECT_EQ(network_.attempts[0].transfer, c.expected_download);
    EXPECT_EQ(network_.attempts[0].address, kDsLast);
    EXPECT_EQ(network_.attempts[0].request_type, DOWNLOAD_FILE);
    EXPECT_EQ(network_.attempts[0].destination, destination);
    EXPECT_EQ(network_.attempts[0].keep_alive, 0);
    EXPECT_FALSE(network_.attempts[0].has_out_pointer);

    restart();
    char *data = nullptr;
    ASSERT_EQ(AgentGetData("ignored", 99, "res\\id.xml", &data, 1), 0u);
    ASSERT_EQ(network_.attempts.size(), 1u);
    EXPECT_EQ(network_.attempts[0].transfer, kGetPlain);
    EXPECT_EQ(network_.attempts[0].address, kLast);
    EXPECT_EQ(network_.attempts[0].url, "res/id.xml");
    EXPECT_EQ(network_.attempts[0].request_type, GET_DATA);
    EXPECT_EQ(network_.attempts[0].keep_alive, 1);
    EXPECT_STREQ(data, network_.body.c_str());
    free(data);
  }
}

TEST_F(RoutingTest, MissingUrlPathIsRefusedWithoutTraffic) {
  network_.results[kLast] = 0;
  // A null path returns 13 before any attempt, and the remembered address is left as it was set.
  EXPECT_EQ(AgentSendRequest(nullptr, nullptr, nullptr, GET_DATA, 1, 1, 0, 0), 13u);
  EXPECT_TRUE(network_.attempts.empty());
  EXPECT_STREQ(gv_lastAccessName, kLast);
}

}  // namespace
