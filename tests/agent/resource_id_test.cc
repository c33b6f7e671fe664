// The resource-ID lookup against the scripted server: the registry first,
// then the computer's resource document read through the table store, the
// domain-name override, and the documents that hold no ID.
#include "qvagent/agent/resource_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "platform/registry_store.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/table_model.h"
#include "tests/agent/log_capture.h"
#include "tests/support/registry_file.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::ScriptedReply;
using qvtest::sz;

// The key that holds the computer name, the resource ID and the domain override, written by
// write_registry and read back by registry_id.
const std::string kSystem = QV_SYSTEM_KEY;
// The path the tests expect the agent to request: the data path set in SetUp, then resources, then
// the computer name PC1 in lower case with .xml.
const char kDocumentPath[] = "/client-data/12/domains/corp/resources/pc1.xml";

// Wraps Agentparams rows in a resource document; each row is a whole indented line with its
// newline, and empty rows give a parameter list with no rows, the first case of
// ADocumentWithoutTheIdStoresNothing.
std::string resource_document(const std::string &rows) {
  return "<?xml version=\"1.0\"?>\n<Resource>\n  <ParameterList>\n" + rows + "  </ParameterList>\n</Resource>\n";
}

// Two rows, so a loaded document leaves two Agentparams rows, as
// TheIdIsReadFromTheDocumentAndKeptInTheRegistry checks; only the RESOURCE_ID row carries the ID.
const std::string kWithId = resource_document(
    "    <Agentparams PARAM_NAME=\"HOST\" param_Value=\"pc1\"/>\n"
    "    <Agentparams PARAM_NAME=\"RESOURCE_ID\" param_Value=\"R-4711\"/>\n");

// The old text is released with std::free before the copy is stored, so each field must hold a
// malloc'd text or null; a null value leaves the field null.
void set_text(char **field, const char *value) {
  std::free(*field);
  *field = value != nullptr ? strdup(value) : nullptr;
}

// Unlinks the table at the head of the store's list, frees its contents and then the table itself,
// until the list is empty; SetUp, TearDown and each case of the no-ID test call it so rows from an
// earlier document are gone.
void unload_tables() {
  Vector *registry = GetTableDataList();
  while (registry->head != nullptr) {
    auto *table = static_cast<TableData *>(registry->head->element);
    DeleteLCDVector(registry, table);
    FreeTableData(table);
    std::free(table);
  }
}

// An agent of customer 12 on PC1 in the domain CORP whose management server
// is the scripted server.
class ResourceIdTest : public ::testing::Test {
 protected:
  // The registry is redirected first, so every registry read and write in the test goes to this
  // test's file.
  void SetUp() override {
    plat::set_registry_file_for_testing(registry_path_.c_str());
    // Every server name and address points at the loopback address, where the scripted server
    // listens on the port set below.
    for (char **field : {&gv_lastAccessName, &gv_serverName, &gv_serverFlatName, &gv_serverIPAddress,
                         &gv_serverSecIPAddress}) {
      set_text(field, "127.0.0.1");
    }
    set_text(&gv_serverProtocol, "http");
    set_text(&gv_dsEnabled, "no");
    set_text(&gv_proxyEnabled, "no");
    set_text(&gv_qvProductCode, "QVSA");
    // The path ends in the namespace CORP in lower case; the domain-override test relies on this
    // to see the namespace swapped without regard to case.
    set_text(&gv_serverDataPath, "client-data/12/domains/corp");
    set_text(&gv_clientNamespace, "CORP");
    set_text(&gv_computerName, "PC1");
    set_text(&gv_tempDirectory, folder_.str().c_str());
    gv_serverEffectivePort = server_.port();
    gv_httpConnectionTimeout = 4000;
    gv_httpRequestTimeout = 4000;
    gv_dataTransferRate = 0;
    // The dictionary is initialised, but no tables stay loaded; only tests that call
    // load_dictionary can load a fetched document, as
    // WithoutTheDictionaryTheDocumentCannotBeLoaded shows.
    InitDataDictionary();
    unload_tables();
  }
  // Unloads tables, then frees the definitions, then drops the registry redirect, so the next test
  // starts from the default registry path.
  void TearDown() override {
    unload_tables();
    FreeAllTableDefns();
    plat::set_registry_file_for_testing(nullptr);
  }

  // Each call writes a whole new registry file over the last one; a null resource_id leaves the ID
  // out, so GetResourceID has to ask the server.
  void write_registry(const char *resource_id, const char *domain_override = nullptr) {
    qvtest::RegistryFile registry;
    registry.set(kSystem, "ComputerName", sz("PC1"));
    if (resource_id != nullptr) registry.set(kSystem, "QVAgentResourceID", sz(resource_id));
    if (domain_override != nullptr) registry.set(kSystem, "LocalDomainName", sz(domain_override));
    registry.write(registry_path_);
  }

  // Loads the table definitions from the fixtures under QV_SOURCE_DIR, which must be set; a failed
  // ASSERT here returns only from this helper, not from the calling test.
  static void load_dictionary() {
    ASSERT_EQ(LoadDataDictFiles((std::string(std::getenv("QV_SOURCE_DIR")) + "/tests/fixtures/xmlreader").c_str()),
              TRUE);
  }

  // Reads the ID through the agent's own registry reader; any non-zero result counts as absent and
  // gives "<missing>".
  static std::string registry_id() {
    char *text = nullptr;
    const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, QV_SYSTEM_KEY, "QVAgentResourceID", &text);
    std::string value = result == 0 ? text : "<missing>";
    std::free(text);
    return value;
  }

  // Only the request lines, in arrival order, so tests compare method, path and version without
  // headers.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> lines;
    for (const qvtest::RecordedRequest &request : server_.requests()) lines.push_back(request.request_line);
    return lines;
  }

  // Member order matters: folder_ is built before registry_path_, which lies inside it.
  qvtest::TempDir folder_;
  std::string registry_path_ = folder_ / "registry.reg";
  qvtest::ScriptedHttpServer server_;
};

// A stored ID is handed back as it is, and the server gets no request.
TEST_F(ResourceIdTest, AnIdInTheRegistryMakesNoRequest) {
  write_registry("4711");
  char *id = nullptr;
  EXPECT_EQ(GetResourceID(&id), 0u);
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id, "4711");
  std::free(id);
  EXPECT_TRUE(server_.requests().empty());
}

// Without the dictionary the fetch succeeds but the load fails: the result is non-zero, the error
// log repeats that result and the whole document, and no ID reaches the registry.
TEST_F(ResourceIdTest, WithoutTheDictionaryTheDocumentCannotBeLoaded) {
  write_registry(nullptr);
  server_.add_reply(ScriptedReply::respond(200, "OK", kWithId));
  qvtest::LogCapture log;
  char *id = nullptr;
  const uint32_t result = GetResourceID(&id);
  EXPECT_NE(result, 0u);
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(request_lines(), (std::vector<std::string>{std::string("GET ") + kDocumentPath + " HTTP/1.1"}));
  const std::string messages = log.messages();
  EXPECT_NE(messages.find("[ERROR] GetResourceID : Unable to get the QV Agent Resource ID from Registry , So "
                          "trying to get the same from server .\n"),
            std::string::npos);
  EXPECT_NE(messages.find("[ERROR] GetResourceIDFromServer : Error occured (" + std::to_string(result) +
                          ") while loading resource id buffer to the memory : \n " + kWithId + " \n"),
            std::string::npos)
      << messages;
  EXPECT_EQ(registry_id(), "<missing>");
}

// The first call fetches R-4711 and stores it; the second call finds it in the registry, so the
// server sees exactly one request.
TEST_F(ResourceIdTest, TheIdIsReadFromTheDocumentAndKeptInTheRegistry) {
  load_dictionary();
  write_registry(nullptr);
  server_.add_reply(ScriptedReply::respond(200, "OK", kWithId));
  qvtest::LogCapture log;
  char *id = nullptr;
  EXPECT_EQ(GetResourceID(&id), 0u);
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id, "R-4711");
  std::free(id);
  EXPECT_NE(log.messages().find("[INFO] GetResourceIDFromServer : The Resource ID from the server is given  by "
                                "R-4711 \n"),
            std::string::npos);
  EXPECT_EQ(registry_id(), "R-4711");
  // The tables stay loaded; the next run reads the registry.
  EXPECT_EQ(GetTableDataByName("Agentparams")->rowCount, 2);
  id = nullptr;
  EXPECT_EQ(GetResourceID(&id), 0u);
  EXPECT_STREQ(id, "R-4711");
  std::free(id);
  EXPECT_EQ(server_.requests().size(), 1u);
}

// LocalDomainName corpnet replaces CORP in client-data/12/domains/corp regardless of case, giving
// the requested path; the replace prints its three inputs to stdout, which is captured here.
TEST_F(ResourceIdTest, TheRegistryDomainNameReplacesTheNamespaceInThePath) {
  load_dictionary();
  write_registry(nullptr, "corpnet");
  server_.add_reply(ScriptedReply::respond(200, "OK", kWithId));
  char *id = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetResourceIDFromServer(&id), 0u);
  const std::string printed = testing::internal::GetCapturedStdout();
  std::free(id);
  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"GET /client-data/12/domains/corpnet/resources/pc1.xml HTTP/1.1"}));
  EXPECT_EQ(printed,
            "FindAndReplaceWithNoCase : Input String : client-data/12/domains/corp \n"
            "FindAndReplaceWithNoCase : oldString String : CORP \n"
            "FindAndReplaceWithNoCase : newString String : corpnet \n");
}

// The server's 404 comes back as the result itself, 404, with no ID.
TEST_F(ResourceIdTest, AFailedFetchReturnsTheRoutersResult) {
  write_registry(nullptr);
  server_.set_default_reply(ScriptedReply::respond(404, "Not Found", "none"));
  qvtest::LogCapture log;
  char *id = nullptr;
  const uint32_t result = GetResourceIDFromServer(&id);
  EXPECT_EQ(result, 404u);
  EXPECT_EQ(id, nullptr);
  EXPECT_NE(log.messages().find(std::string("[ERROR] GetResourceIDFromServer : Unable to get the reource id xml "
                                            "from ") +
                                kDocumentPath + " path and the error code is 404 \n"),
            std::string::npos)
      << log.messages();
}

// Documents that are read but hold no ID: one error line, result 0, no
// registry write.
TEST_F(ResourceIdTest, ADocumentWithoutTheIdStoresNothing) {
  // Each case pairs the document's rows with the error text expected after the "[ERROR] " prefix.
  struct Case {
    std::string rows;
    const char *error;
  };
  const Case cases[] = {
      {"", "GetResourceIDFromServer :No rows found corresponding to the resource id in the resource id xml .\n"},
      {"    <Agentparams PARAM_NAME=\"HOST\" param_Value=\"pc1\"/>\n",
       "GetResourceIDFromServer : No row objects corresponding to the resource id is found \n"},
      {"    <Agentparams PARAM_NAME=\"RESOURCE_ID\"/>\n",
       "GetResourceIDFromServer : Error while allocating the value of resourceid \n"},
      {"    <Agentparams PARAM_NAME=\"RESOURCE_ID\" param_Value=\"\"/>\n",
       "GetResourceIDFromServer : Error while allocating the value of resourceid \n"},
  };
  load_dictionary();
  write_registry(nullptr);
  for (const Case &c : cases) {
    // Rows from the previous case's document are removed before the next document is read.
    unload_tables();
    server_.add_reply(ScriptedReply::respond(200, "OK", resource_document(c.rows)));
    qvtest::LogCapture log;
    char *id = nullptr;
    EXPECT_EQ(GetResourceIDFromServer(&id), 0u) << c.rows;
    EXPECT_EQ(id, nullptr);
    std::string errors;
    const std::string messages = log.messages();
    // Joins the text after each "[ERROR] " up to the next "[", so an extra error line would make
    // the comparison fail; for the last error, find gives npos and substr takes the rest of the
    // log.
    for (size_t at = messages.find("[ERROR] "); at != std::string::npos; at = messages.find("[ERROR] ", at + 1)) {
      errors += messages.substr(at + 8, messages.find("[", at + 8) - at - 8);
    }
    EXPECT_EQ(errors, c.error) << c.rows;
    EXPECT_EQ(registry_id(), "<missing>");
  }
}

TEST(FindAndReplaceWithNoCase, ReplacesEveryOccurrenceInAnyCase) {
  // Each case gives the three inputs, the expected result and any notice printed after the inputs.
  struct Case {
    const char *input;
    const char *find;
    const char *replacement;
    const char *expected;
    const char *notice;  // the line printed after the three input lines, or ""
  };
  // The last case shows that old and new texts equal apart from case count as the same, so the
  // input comes back unchanged with Corp left as it was.
  const Case cases[] = {
      {"a/CORP/b", "corp", "x", "a/x/b", ""},
      {"Corp/cORp/corp!", "CORP", "Net", "Net/Net/Net!", ""},
      {"client-data/12/domains/corp", "CORP", "corpnet", "client-data/12/domains/corpnet", ""},
      {"a/CORP/b", "c", "x", "a/CORP/b", "FindAndReplaceWithNoCase : The string to find is either NULL or empty string \n"},
      {"a", "corp", "x", "a", "FindAndReplaceWithNoCase : The input string is either NULL or empty string \n"},
      {"a/Corp/b", "CORP", "corp", "a/Corp/b",
       "FindAndReplaceWithNoCase : Both the old string and new strings are same , we are sending the input string as "
       "output ..\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    char *result = FindAndReplaceWithNoCase(c.input, c.find, c.replacement);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, c.expected);
    std::free(result);
    EXPECT_EQ(printed, std::string("FindAndReplaceWithNoCase : Input String : ") + c.input +
                           " \nFindAndReplaceWithNoCase : oldString String : " + c.find +
                           " \nFindAndReplaceWithNoCase : newString String : " + c.replacement + " \n" + c.notice);
  }
  // A null input gives a null result instead of a copy, and still prints the empty-input notice.
  testing::internal::CaptureStdout();
  EXPECT_EQ(FindAndReplaceWithNoCase(nullptr, "corp", "x"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("The input string is either NULL or empty string"),
            std::string::npos);
}

}  // namespace
