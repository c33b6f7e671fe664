// Starting and stopping the library from its data folder.
#include <gtest/gtest.h>

#include <string>

#include "zorrel/db/query_generation.h"
#include "zorrel/store/table_model.h"
#include "tests/dataobjects/db_helpers.h"
#include "tests/dataobjects/library_fixture.h"

namespace {

using namespace qvtest;

// Each test constructs its own LibraryFolder member, so it starts on a new temporary root with
// main.db removed and fresh fixture files.
class LibraryInitTest : public ::testing::Test {
 protected:
  // Every test starts with a load list naming Owner and Item, so a successful start loads both
  // tables; the failed-start test removes this file later to reach the missing-list message.
  void SetUp() override { folder_.write("loadtablelist.txt", "Owner\nItem\n"); }
  // DeInitZorrel runs even after a failed assertion, so a library left started does not carry its
  // globals into the next test.
  void TearDown() override { DeInitZorrel(); }
  // The captured log holds every start in the test, so a message from any earlier start also
  // matches.
  bool logged(const std::string &text) const { return folder_.log().messages().find(text) != std::string::npos; }

  LibraryFolder folder_;
};

const char kWelcome[] =
    "\nWelcome to Zorrel.  You have successfully initialised the appropriate parameters, loaded the mentioned "
    "files/tables and established connection with the DB.\n";

TEST_F(LibraryInitTest, FreshDatabaseGetsTablesAndDefaultsOnce) {
  // main.db was removed in the folder's constructor, so this first start creates the tables and
  // writes the defaults: two Item rows and one Owner row.
  ASSERT_EQ(folder_.init(), TRUE);
  EXPECT_TRUE(logged(kWelcome));
  EXPECT_EQ(gv_dsnMapValid, 1);
  ASSERT_NE(GetTableDataByName("Item"), nullptr);
  EXPECT_EQ(GetTableDataByName("Item")->rowCount, 2);
  EXPECT_EQ(query_int("select count(*) from Owner"), 1);

  // A second init without DeInitZorrel is expected to log the refusal and leave the loaded tables
  // and the single pooled connection as they were.
  folder_.init();
  EXPECT_TRUE(logged("InitDBProvider failed. Already initialized.\n"));
  EXPECT_EQ(GetTableDataByName("Item")->rowCount, 2) << "the tables are loaded once";
  EXPECT_EQ(query_int("select count(*) from Item"), 2) << "existing tables get no default data";
  EXPECT_EQ(gv_connectionPoolVect.count, 1);

  // After DeInitZorrel the tables already exist in main.db, so this start must read them and must
  // not write the defaults again: Item still counts 2.
  DeInitZorrel();
  ASSERT_EQ(folder_.init(), TRUE);
  EXPECT_EQ(query_int("select count(*) from Item"), 2);
}

struct FirstEntryCase {
  const char *line;
  unsigned char mapOn;
};

// Only the first connparams entry matters here: the pgsql entry turns the map on, ORACLE and an
// SQLITE entry with YES and a connection string leave it off, and the default type stays 0 in
// every case.
TEST_F(LibraryInitTest, FirstEntryDecidesTheDataSourceMap) {
  const FirstEntryCase cases[] = {
      {"F 1 mydsn NULL NULL x main ODBC pgsql NO\n", 1},
      {"F 1 mydsn NULL NULL x main ODBC ORACLE NO\n", 0},
      {"F 1 mydsn NULL NULL x main ODBC SQLITE YES DSN=mydsn\n", 0},
  };
  for (const FirstEntryCase &c : cases) {
    folder_.write("connparams.txt", c.line);
    ASSERT_EQ(folder_.init(), TRUE) << c.line;
    EXPECT_EQ(gv_dsnMapValid, c.mapOn) << c.line;
    EXPECT_EQ(gv_defaultDBType, 0) << c.line;
    // Each case ends with DeInitZorrel so the next case's init is a real start and not the
    // already-initialized path.
    DeInitZorrel();
  }
}

TEST_F(LibraryInitTest, FailedStartIsUndoneAndAStartAfterItIsClean) {
  // A line cut off after NULL gives no data source; the failed start is expected to leave no table
  // definitions and an empty data-source vector.
  folder_.write("connparams.txt", "F 1 mydsn NULL\n");
  EXPECT_EQ(folder_.init(), FALSE);
  EXPECT_TRUE(logged("No entires in data source vector. InitZorrel failed.\n"));
  EXPECT_EQ(GetTableDefnList()->count, 0);
  EXPECT_EQ(gv_dataSourceMapVect.count, 0);

  folder_.remove("datadictionary.txt");
  EXPECT_EQ(folder_.init(), FALSE);
  EXPECT_TRUE(logged("LoadAllDataDictFiles failed.\n"));

  // Dictionary and connection are restored, so the start now gets as far as the default data, and
  // the truncated XML makes that save fail; the loaded tables and the pool must be emptied again.
  folder_.write("datadictionary.txt", "tables.xml\n");
  folder_.write("connparams.txt", "F 1 mydsn NULL NULL x main ODBC SQLITE NO\n");
  folder_.write("defaultdata.txt", "broken.xml\n");
  folder_.write("broken.xml", "<Rows><Owner");
  EXPECT_EQ(folder_.init(), FALSE);
  EXPECT_TRUE(logged("Cannot save default data.\n"));
  EXPECT_EQ(GetTableDataList()->count, 0);
  EXPECT_EQ(gv_connectionPoolVect.count, 0);

  folder_.remove("defaultdata.txt");
  folder_.remove("loadtablelist.txt");
  // gv_connParamsVect holding exactly one entry shows that the three failed starts left no entries
  // behind.
  ASSERT_EQ(folder_.init(), TRUE);
  EXPECT_TRUE(logged("No default data to be prepopulated.\n") || logged(kWelcome));
  EXPECT_TRUE(logged("Cannot open LoadTableList Entry File.\n"));
  EXPECT_EQ(gv_connParamsVect.count, 1);
}

}  // namespace
