// connparams.txt and dsn_table_map.txt: reading, the entries' rules, lookups.
#include <gtest/gtest.h>

#include <string>

#include "zorrel/db/connections.h"
#include "zorrel/runtime/log.h"
#include "tests/store/log_capture.h"

namespace {

class ConnParamsTest : public ::testing::Test {
 protected:
  // Both global vectors are emptied and the root pointer is cleared after every test, so the next
  // test starts with no entries. It also has no data-folder fallback, because gv_zorrelRoot is
  // only set by the fallback test.
  void TearDown() override {
    FreeAllConnParamsEntries();
    FreeAllDataSourceMapEntries();
    gv_zorrelRoot = nullptr;
  }

  // Loads the text as connparams.txt; the result of the load.
  ZStatus load(const std::string &text) {
    const std::string path = folder_ / "connparams.txt";
    qvtest::write_file(path, text);
    return LoadConnParamsEntryFromFile(path.c_str());
  }

  // Returns the entry stored at the given index of gv_connParamsVect, or null when ElementAt finds
  // no node at that index. The node's element is cast back to ConnParamsEntry.
  ConnParamsEntry *entry(int index) const {
    VectorNode *link = ElementAt(&gv_connParamsVect, index);
    return link != nullptr ? static_cast<ConnParamsEntry *>(link->element) : nullptr;
  }

  qvtest::TempDir folder_;
  // Captures the log output, which tests then search by level and exact message text with has().
  qvtest::LogCapture log_{4};
};

// Maps a null text to "(none)", so a failed string comparison prints a readable value for a field
// that is absent.
const char *or_none(const char *text) { return text != nullptr ? text : "(none)"; }

TEST_F(ConnParamsTest, ReadsTheTenWordsOfALine) {
  // The words are read in order as first field, number, dsn, user id, password, a sixth word,
  // connection name, provider, database type and the NO/YES flag. The sixth word is consumed but
  // reserved stays 0. After NO, the remaining words of the line are dropped.
  ASSERT_EQ(load("first 42 mydsn user secret ignored conn1 ODBC SQLITE NO rest is ignored\n"), TRUE);
  ASSERT_EQ(gv_connParamsVect.count, 1);
  const ConnParamsEntry *e = entry(0);
  EXPECT_STREQ(e->firstField, "first");
  EXPECT_EQ(e->number, 42);
  EXPECT_STREQ(e->dsn, "mydsn");
  EXPECT_STREQ(e->userId, "user");
  EXPECT_STREQ(e->password, "secret");
  EXPECT_EQ(e->reserved, 0);
  EXPECT_STREQ(e->connectionName, "conn1");
  EXPECT_EQ(e->useConnectionString, 0);
  EXPECT_EQ(e->connectionString, nullptr);
  EXPECT_STREQ(e->providerName, "ODBC");
  EXPECT_STREQ(e->databaseType, "SQLITE");
}

TEST_F(ConnParamsTest, LineRules) {
  struct Case {
    const char *line;
    const char *password;
    unsigned char flag;
    const char *connectionString;
    int16_t number;
  };
  // A password of exactly NULL becomes a null pointer, while lowercase null is kept as text. The
  // YES flag matches in any case. After YES, the rest of the line, spaces included, becomes the
  // connection string, up to the CR LF, LF or end of file. After NO, trailing text is ignored. The
  // number is stored in 16 bits, so 70000 wraps to 70000 - 65536 = 4464.
  const Case cases[] = {
      {"f 1 d u NULL x c ODBC PGSQL NO\n", nullptr, 0, nullptr, 1},
      {"f 1 d u null x c ODBC PGSQL NO\n", "null", 0, nullptr, 1},
      {"f 1 d u p x c ODBC PGSQL yEs DSN=a;UID=b;PWD=c d\n", "p", 1, "DSN=a;UID=b;PWD=c d", 1},
      {"f 1 d u p x c ODBC PGSQL YES DSN=a\r\n", "p", 1, "DSN=a", 1},
      {"f 1 d u p x c ODBC PGSQL YES DSN=last-line-without-break", "p", 1, "DSN=last-line-without-break", 1},
      {"f 1 d u p x c ODBC PGSQL NO DSN=ignored\n", "p", 0, nullptr, 1},
      {"f -3 d u p x c ODBC PGSQL NO\n", "p", 0, nullptr, -3},
      {"f 70000 d u p x c ODBC PGSQL NO\n", "p", 0, nullptr, 4464},  // kept as 16 bits
  };
  for (const Case &c : cases) {
    // Clears the vector before each case, so entry(0) is the entry read from this case's line.
    FreeAllConnParamsEntries();
    ASSERT_EQ(load(c.line), TRUE) << c.line;
    ASSERT_EQ(gv_connParamsVect.count, 1) << c.line;
    const ConnParamsEntry *e = entry(0);
    EXPECT_STREQ(or_none(e->password), or_none(c.password)) << c.line;
    EXPECT_EQ(e->useConnectionString, c.flag) << c.line;
    EXPECT_STREQ(or_none(e->connectionString), or_none(c.connectionString)) << c.line;
    EXPECT_EQ(e->number, c.number) << c.line;
  }
}

TEST_F(ConnParamsTest, ReadingStopsAtTheFirstIncompleteEntry) {
  // Each text has a valid first line followed by a bad second one: nine words, a non-numeric
  // number, a 256-character word, or a 260-character connection string. The load still returns
  // TRUE and keeps only the first entry. In the second text, the valid third line is not read, so
  // reading stops rather than skipping the bad line.
  const std::string texts[] = {
      "a 1 d u p x c1 ODBC SQLITE NO\nb 2 d u p x c2 ODBC SQLITE\n",  // nine words
      "a 1 d u p x c1 ODBC SQLITE NO\nb two d u p x c2 ODBC SQLITE NO\nc 3 d u p x c3 ODBC SQLITE NO\n",
      "a 1 d u p x c1 ODBC SQLITE NO\nb 2 " + std::string(256, 'w') + " u p x c2 ODBC SQLITE NO\n",
      "a 1 d u p x c1 ODBC SQLITE NO\nb 2 d u p x c2 ODBC SQLITE YES " + std::string(260, 'r') + "\n",
  };
  for (const std::string &text : texts) {
    FreeAllConnParamsEntries();
    EXPECT_EQ(load(text), TRUE);
    EXPECT_EQ(gv_connParamsVect.count, 1) << text;
    EXPECT_STREQ(entry(0)->connectionName, "c1");
  }
}

TEST_F(ConnParamsTest, FallsBackToTheRootDataFolder) {
  std::filesystem::create_directories(folder_.path() / "data");
  qvtest::write_file(folder_ / "data/connparams.txt", "a 1 d u p x fromroot ODBC SQLITE NO\n");
  const std::string root = folder_.str();
  gv_zorrelRoot = root.c_str();
  // Because missing.txt does not exist, the loader opens gv_zorrelRoot + "/data/connparams.txt"
  // instead and logs the path it opens at DEBUG.
  ASSERT_EQ(LoadConnParamsEntryFromFile((folder_ / "missing.txt").c_str()), TRUE);
  EXPECT_STREQ(GetDefaultConnectionName(), "fromroot");
  EXPECT_TRUE(log_.has("DEBUG", "Opening " + root + "/data/connparams.txt\n"));

  // When neither the given path nor the root fallback can be opened, the load returns FALSE and
  // logs an ERROR.
  gv_zorrelRoot = "/nonexistent";
  EXPECT_EQ(LoadConnParamsEntryFromFile("/nonexistent/connparams.txt"), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot open Connection Parameters File.\n"));
}

TEST_F(ConnParamsTest, EntryLookupsAndDeletion) {
  // The default connection is the connection name of the first entry in the vector. Deleting that
  // entry makes the next entry the default.
  ASSERT_EQ(load("a 1 d u p x first ODBC PGSQL NO\nb 2 d u p x second MYODBC MYSQL NO\n"), TRUE);
  EXPECT_STREQ(GetDefaultConnectionName(), "first");
  EXPECT_EQ(GetConnParamsEntry("First"), nullptr) << "connection names compare with case";
  EXPECT_EQ(GetConnParamsEntry(nullptr), nullptr);
  EXPECT_STREQ(GetProviderNameForConnection("second"), "MYODBC");
  EXPECT_STREQ(GetDBTypeForConnection("second"), "MYSQL");
  EXPECT_EQ(GetDBTypeForConnection("third"), nullptr);
  EXPECT_EQ(DeleteConnParamsEntry("first"), TRUE);
  // A second delete of the same name finds nothing and returns FALSE.
  EXPECT_EQ(DeleteConnParamsEntry("first"), FALSE);
  EXPECT_STREQ(GetDefaultConnectionName(), "second");

  FreeAllConnParamsEntries();
  EXPECT_EQ(GetDefaultConnectionName(), nullptr);
  // An entry with a null connection name is still added. Asking for the default name then returns
  // null and logs an ERROR.
  ASSERT_EQ(AddConnParamsEntry(CreateConnParamsEntry("a", 1, "d", nullptr, nullptr, 0, nullptr, 0, nullptr, "ODBC",
                                                     "SQLITE")),
            TRUE);
  EXPECT_EQ(GetDefaultConnectionName(), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Connection Name IS NULL\n"));
}

TEST_F(ConnParamsTest, DataSourceMap) {
  const std::string path = folder_ / "dsn_table_map.txt";
  // The map file is read as table/connection word pairs, regardless of line breaks, so the second
  // line gives two pairs. The lone ORPHAN word ends the reading, which leaves three entries.
  qvtest::write_file(path, "USERS main\nGroups other  users third\n  ORPHAN");
  ASSERT_EQ(LoadDataSourceMapEntryFromFile(path.c_str()), TRUE);
  EXPECT_EQ(gv_dataSourceMapVect.count, 3) << "a table without its connection word ends the reading";
  EXPECT_STREQ(GetConnectionNameForTable("users"), "main") << "the first match wins, whatever the case";
  EXPECT_STREQ(GetConnectionNameForTable("GROUPS"), "other");
  EXPECT_EQ(GetConnectionNameForTable("orphan"), nullptr);
  EXPECT_EQ(GetDataSourceMapEntry(nullptr), nullptr);
  // Table names compare without case, so "Users" deletes the first match, USERS→main. The lookup
  // then finds users→third.
  EXPECT_EQ(DeleteDataSourceMapEntry("Users"), TRUE);
  EXPECT_STREQ(GetConnectionNameForTable("users"), "third");
  // An entry without a connection name is refused and returns null.
  EXPECT_EQ(CreateDataSourceMapEntry("T", nullptr), nullptr);
  EXPECT_TRUE(log_.has("TRACE", "@@@ Inside LoadDataSourceMapEntryFromFile @@@\n"));
  EXPECT_TRUE(log_.has("TRACE", "@@@ Inside DeleteDataSourceMapEntry @@@\n"));

  EXPECT_EQ(LoadDataSourceMapEntryFromFile("/nonexistent/map.txt"), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot open DataSourceMap Entry File.\n"));
}

}  // namespace
