// Loading tables from loadtablelist.txt and saving changed rows, on SQLite
// through ODBC, with a started library.
#include <gtest/gtest.h>

#include <string>

#include "zorrel/dataobjects/table_load.h"
#include "zorrel/dataobjects/table_save.h"
#include "db/odbc_calls.h"
#include "tests/dataobjects/db_helpers.h"
#include "tests/dataobjects/library_fixture.h"

namespace {

using namespace qvtest;
namespace odbc = zorrel::odbc;

class LoadSaveTest : public ::testing::Test {
 protected:
  void start(const std::string &loadList) {
    // The list is written before both starts, and the second start, which loads the named tables,
    // reads it.
    folder_.write("loadtablelist.txt", loadList);
    // The first start fills the new database with the default rows (and
    // leaves them in memory); the second one loads what the list names.
    ASSERT_EQ(folder_.init(), TRUE) << folder_.log().messages();
    ASSERT_EQ(folder_.init(), TRUE) << folder_.log().messages();
  }
  void TearDown() override {
    // The real ODBC calls come back before DeInitZorrel, so a hook a test installed cannot refuse
    // the shutdown's statements or reach the next test.
    odbc::calls() = odbc::system_calls();
    DeInitZorrel();
  }
  std::string messages() const { return folder_.log().messages(); }

  LibraryFolder folder_;
};

// Statements run through the provider, with the ones whose text starts with
// `failing` (and, once failing_after is reached, all) refused.
std::string g_failing;
// Statements counted since fail_statements armed the hook; with g_fail_from at -1 the count
// refuses nothing.
int g_run = 0;
int g_fail_from = -1;
// A statement is refused when its text begins with g_failing or when its number reaches
// g_fail_from; for example, with from = 6 statements 1 to 5 run and 6 onward return SQL_ERROR
// without reaching the driver.
SQLRETURN failing_exec_direct(SQLHSTMT statement, SQLCHAR *text, SQLINTEGER length) {
  // The text is read up to its terminating NUL; length is passed on to the real call untouched.
  const std::string sql(reinterpret_cast<const char *>(text));
  ++g_run;
  // rfind(prefix, 0) == 0 is a prefix test; an empty prefix is excluded first because every text
  // starts with it.
  if ((!g_failing.empty() && sql.rfind(g_failing, 0) == 0) || (g_fail_from >= 0 && g_run >= g_fail_from)) {
    return SQL_ERROR;
  }
  return odbc::system_calls().exec_direct(statement, text, length);
}
// The hook stays installed until odbc::calls() is reset, either by the test itself or by TearDown.
void fail_statements(const std::string &prefix, int from) {
  g_failing = prefix;
  g_run = 0;
  g_fail_from = from;
  odbc::calls().exec_direct = failing_exec_direct;
}

TEST_F(LoadSaveTest, ListLinesLoadByStatementOnlyForLowerOrUpperSelect) {
  // The default data holds items of QTY 3 and 9; the last line has no line feed.
  start("Item select * from Item where QTY > 5\nOwner Select * from Owner where NAME = 'none'\nTwin");
  TableData *items = GetTableDataByName("Item");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->rowCount, 1) << "the lower-case statement selects";
  TableData *owners = GetTableDataByName("Owner");
  ASSERT_NE(owners, nullptr);
  EXPECT_EQ(owners->rowCount, 1) << "\"Select\" is not a statement: the whole table is loaded";
  EXPECT_NE(GetTableDataByName("Twin"), nullptr) << "the last line without a line feed is used whole";

  // UnLoadTable finds "twin" case-insensitively, and a second unload of the same table fails; the
  // reload then follows the list again and logs one line for each entry.
  EXPECT_EQ(UnLoadTable("twin"), TRUE);
  EXPECT_EQ(GetTableDataByName("Twin"), nullptr);
  EXPECT_EQ(UnLoadTable("Twin"), FALSE);
  EXPECT_EQ(ReloadTableData(), TRUE);
  EXPECT_NE(messages().find("LOADTABLE_QUERY : select * from Item where QTY > 5\n"), std::string::npos);
  EXPECT_NE(messages().find("LOADTABLE : Owner\n"), std::string::npos);
  EXPECT_EQ(GetTableDataByName("Item")->rowCount, 1);
  EXPECT_NE(GetTableDataByName("Twin"), nullptr);
}

TEST_F(LoadSaveTest, ExtraDatabaseColumnLeavesNoTableBehind) {
  start("");
  // Owner now has a column the dictionary lacks, and Extra exists in the database; the test
  // expects both loads to fail and no TableData to be left for Owner.
  ASSERT_EQ(run_update("create table Extra (A integer, B integer)"), TRUE);
  ASSERT_EQ(run_update("alter table Owner add column EXTRA integer"), TRUE);
  EXPECT_EQ(LoadTable("Owner"), FALSE);
  EXPECT_EQ(GetTableDataByName("Owner"), nullptr);
  EXPECT_NE(messages().find("\nLoadTable Failed for Owner table as there is mismatch between table definition in "
                            "datadictionary and actual table in database\n"),
            std::string::npos);
  EXPECT_EQ(LoadTable("Extra"), FALSE);
  EXPECT_NE(messages().find("Error in getting Table Definition for Extra\n"), std::string::npos);
  EXPECT_EQ(LoadTable("Missing"), FALSE);
  EXPECT_EQ(GetTableDataByName("Missing"), nullptr);
}

TEST_F(LoadSaveTest, SaveRunsOneStatementPerChangedRowAndDropsDeletedRows) {
  start("Item");
  TableData *items = GetTableDataByName("Item");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->rowCount, 2);
  RowObject *crate = items->firstRow;
  RowObject *pallet = crate->next;
  // The new QTY is passed as four raw bytes; the query further down expects the stored QTY to read
  // back as 4.
  ASSERT_EQ(UpdateRowObject("Item", crate, "QTY", "\x04\x00\x00\x00", 4), TRUE);
  ASSERT_EQ(DeleteRowObject("Item", pallet), TRUE);
  // A null ITEM_ID leaves the key to the library's sequence; the test expects 301 from the block
  // taken at the second start.
  RowObject *added = make_row(items, {nullptr, "#1000", "Box", "#2"});
  ASSERT_EQ(AddNewRow("Item", added), TRUE);
  EXPECT_EQ(int_value(added, 0), 301) << "the second start's batch of the sequence";
  RowObject *ghost = make_row(items, {"#77", "#1000", "Ghost", "#1"});
  ASSERT_EQ(AddNewRow("Item", ghost), TRUE);
  // The state is set by hand to new and deleted: the row was never stored, so the save must
  // neither insert nor delete it.
  ghost->state = ROW_STATE_NEW | ROW_STATE_DELETED;

  // The progress handler hears of each written row: the update, the delete
  // and the insert (state 10 has nothing to write).
  std::vector<std::string> heard;
  // heard is a local, so the handler is cleared right after the save; a later save must not push
  // into a vector that no longer exists.
  SetSaveProgressHandler(
      [](const char *table, int64_t done, int64_t total, void *context) {
        static_cast<std::vector<std::string> *>(context)->push_back(std::string(table) + " " +
                                                                    std::to_string(done) + "/" +
                                                                    std::to_string(total));
      },
      &heard);
  ASSERT_EQ(SaveTable("item"), TRUE) << messages();
  SetSaveProgressHandler(nullptr, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"Item 1/3", "Item 2/3", "Item 3/3"}));
  EXPECT_EQ(crate->state, ROW_STATE_STORED);
  EXPECT_EQ(added->state, ROW_STATE_STORED);
  EXPECT_EQ(ghost->state, ROW_STATE_NEW | ROW_STATE_DELETED);
  // Three rows stay in memory (crate, added and ghost); pallet is unlinked once its delete has
  // been written, and the database holds two rows because the ghost was never inserted.
  EXPECT_EQ(items->rowCount, 3) << "the deleted row is gone";
  for (RowObject *row = items->firstRow; row != nullptr; row = row->next) EXPECT_NE(row, pallet);
  EXPECT_EQ(query_int("select count(*) from Item"), 2);
  EXPECT_EQ(query_int("select QTY from Item where ITEM_ID = 1000"), 4);
  EXPECT_EQ(query_text("select LABEL from Item where ITEM_ID = 301"), "Box");
  EXPECT_EQ(query_int("select count(*) from Item where ITEM_ID = 77"), 0) << "state 10 writes nothing";

  // An unknown table fails, while saving everything and saving from a list that is absent both
  // succeed and only log that nothing was listed.
  EXPECT_EQ(SaveTable("Nowhere"), FALSE);
  EXPECT_EQ(SaveAllTables(), TRUE);
  EXPECT_EQ(SaveTablesFromList(), TRUE);
  EXPECT_NE(messages().find("No tables to be saved.\n"), std::string::npos);
}

TEST_F(LoadSaveTest, FailedUpdateKeepsItsStateAndIsRetried) {
  start("Item");
  RowObject *crate = GetTableDataByName("Item")->firstRow;
  ASSERT_EQ(UpdateRowObject("Item", crate, "LABEL", "Barrel", 6), TRUE);
  // Only statements whose text begins with lower-case "update" are refused; the row keeps
  // STORED|UPDATED, so the next save sends it again.
  fail_statements("update", -1);
  EXPECT_EQ(SaveTable("Item"), FALSE) << "a row that was not saved is reported";
  EXPECT_EQ(crate->state, ROW_STATE_STORED | ROW_STATE_UPDATED);
  EXPECT_NE(messages().find("Error in executing update query \n"), std::string::npos);
  EXPECT_NE(messages().find("QUERY : update"), std::string::npos);
  // With the real calls back, the retried update goes through and the row becomes plain STORED.
  odbc::calls() = odbc::system_calls();
  EXPECT_EQ(SaveTable("Item"), TRUE);
  EXPECT_EQ(crate->state, ROW_STATE_STORED);
  EXPECT_EQ(query_text("select LABEL from Item where ITEM_ID = 1000"), "Barrel");
}

TEST_F(LoadSaveTest, SaveBrokenOffHalfWayLosesNothing) {
  start("Owner");
  TableData *owners = GetTableDataByName("Owner");
  for (int n = 0; n < 10; ++n) {
    const std::string name = "Owner " + std::to_string(n);
    ASSERT_EQ(AddNewRow("Owner", make_row(owners, {nullptr, name.c_str()})), TRUE);
  }
  // Every statement after the sixth is refused too, so nothing the save tries past that point
  // reaches the database.
  fail_statements("", 6);  // the connection dies at the sixth statement
  EXPECT_EQ(SaveTable("Owner"), FALSE);
  EXPECT_EQ(count_states(owners), (StateCounts{1, 10})) << "the save's transaction was rolled back";
  odbc::calls() = odbc::system_calls();
  // The count is read with the real calls restored: only the default owner, so no insert of the
  // broken save survived.
  EXPECT_EQ(query_int("select count(*) from Owner"), 1);
  ASSERT_EQ(SaveTable("Owner"), TRUE);

  // Restarting from DeInitZorrel makes the library read the tables back from the database rather
  // than keep the rows it holds in memory.
  DeInitZorrel();
  start("Owner");
  owners = GetTableDataByName("Owner");
  ASSERT_NE(owners, nullptr);
  EXPECT_EQ(owners->rowCount, 11) << "the default owner and the ten saved ones";
  // The ResultData returned by SelectRows belongs to the caller and is freed with FreeResultData.
  ResultData *last = SelectRows("Owner", "NAME = 'Owner 9'");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->rowCount, 1);
  FreeResultData(last);
}

// A row the database refuses inside the save's transaction: the save is
// redone row by row, so the other 999 rows are stored and the refused one
// stays new for the next save.
TEST_F(LoadSaveTest, RowRefusedByTheDatabaseLeavesTheOthersStored) {
  start("Owner");
  // The helper adds 1000 owners and returns the one at position 499, which the test expects the
  // database to refuse; the final query checks that "Batch 499" is absent.
  RowObject *clash = add_owners_with_a_clash(1000, 499);
  EXPECT_EQ(SaveTable("Owner"), FALSE);
  EXPECT_EQ(count_states(GetTableDataByName("Owner")), (StateCounts{1 + 999, 1}));
  EXPECT_EQ(clash->state, ROW_STATE_NEW);
  EXPECT_EQ(query_int("select count(*) from Owner where NAME like 'Batch %'"), 999);
  EXPECT_EQ(query_int("select count(*) from Owner where NAME = 'Batch 499'"), 0);
}

// Counts the saves a log text records.
size_t count_saves(const std::string &text) {
  // Each occurrence of the marker is one SaveTable run; because the log accumulates, callers
  // compare the count before and after an action.
  size_t count = 0;
  for (size_t at = text.find("@@@ Inside SaveTable @@@"); at != std::string::npos;
       at = text.find("@@@ Inside SaveTable @@@", at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(LoadSaveTest, DocumentOfManyRowsSavesEachTableOnce) {
  start("");
  std::string xml = "<Rows>";
  // Owner and Item elements alternate, yet the test expects one SaveTable per table, two in all;
  // Item then holds the 2 default rows plus 60 new ones, 62.
  for (int n = 0; n < 60; ++n) {
    xml += "<Owner OWNER_ID=\"" + std::to_string(2000 + n) + "\" NAME=\"o\"/>";
    xml += "<Item ITEM_ID=\"" + std::to_string(2000 + n) + "\" OWNER_ID=\"1\" LABEL=\"i\" QTY=\"1\"/>";
  }
  xml += "</Rows>";
  folder_.write("many.xml", xml);
  const std::string before = messages();
  ASSERT_EQ(SaveDataInXML((folder_.data() + "/many.xml").c_str()), TRUE);
  EXPECT_EQ(count_saves(messages()) - count_saves(before), 2u);
  EXPECT_EQ(query_int("select count(*) from Item"), 62);
  // A missing document fails with the "Cannot create DO" message.
  EXPECT_EQ(SaveDataInXML((folder_.data() + "/absent.xml").c_str()), FALSE);
  EXPECT_NE(messages().find("Cannot create DO from "), std::string::npos);
}

TEST_F(LoadSaveTest, DocumentOfSixtyTablesSavesThemInBatchesOfFifty) {
  // Sixty tables of one integer key column each, every one mapped to main and given one row in the
  // document.
  std::string dictionary = "<data-dictionary>";
  std::string map = "SeqGenState main\nOwner main\nItem main\nTwin main\n";
  std::string rows = "<Rows>";
  for (int n = 0; n < 60; ++n) {
    const std::string name = "T" + std::to_string(n);
    dictionary += "<table name=\"" + name + "\"><columns><column name=\"ID\"><data-type>NOR_SQL_INT</data-type>" +
                  "</column></columns><primary-key><primary-key-column>ID</primary-key-column></primary-key></table>";
    map += name + " main\n";
    rows += "<" + name + " ID=\"" + std::to_string(n) + "\"/>";
  }
  // T0 again after the first batch of fifty names was saved: its table is
  // saved once more (with nothing left to write).
  rows += "<T0 ID=\"100\"/></Rows>";
  folder_.write("many.xml", dictionary + "</data-dictionary>");
  // The dictionary list and the map are rewritten before start so that the start reads the sixty
  // definitions.
  folder_.write("datadictionary.txt", "tables.xml\nmany.xml\n");
  folder_.write("dsn_table_map.txt", map);
  folder_.write("rows.xml", rows);
  start("");
  const size_t before = count_saves(messages());
  ASSERT_EQ(SaveDataInXML((folder_.data() + "/rows.xml").c_str()), TRUE);
  EXPECT_EQ(count_saves(messages()) - before, 61u);
  for (int n = 0; n < 60; ++n) {
    // T0 holds IDs 0 and 100, so it counts 2; every other table counts 1.
    EXPECT_EQ(query_int("select count(*) from T" + std::to_string(n)), n == 0 ? 2 : 1) << n;
  }
}

TEST_F(LoadSaveTest, ViewsLoadByStatementAndTheSaveListNamesTablesToSave) {
  start("Owner\nItem\nTwin");
  // The view is loaded under its own name from Item by the statement; only Pallet (QTY 9) passes
  // QTY > 5.
  ASSERT_EQ(LoadViewByQuery("BigItems", "Item", "select * from Item where QTY > 5"), TRUE) << messages();
  EXPECT_NE(messages().find("\nLoading View Data : BigItems\n"), std::string::npos);
  TableData *view = GetTableDataByName("BigItems");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->rowCount, 1);
  EXPECT_STREQ(static_cast<const char *>(view->firstRow->values[2]), "Pallet");
  // A view over an unknown table fails.
  EXPECT_EQ(LoadViewByQuery("Nothing", "Nowhere", "select * from Item"), FALSE);

  // Only the listed tables are saved, each once however often it is named;
  // words after a table name are ignored and the last line needs no line feed.
  folder_.write("savetableslist.txt", "Owner and more words\nItem\nowner");
  TableData *owners = GetTableDataByName("Owner");
  ASSERT_EQ(AddNewRow("Owner", make_row(owners, {nullptr, "Listed"})), TRUE);
  ASSERT_EQ(AddNewRow("Item", make_row(GetTableDataByName("Item"), {nullptr, "#1000", "Listed", "#1"})), TRUE);
  // Twin gets a new row with both values null; it must stay unwritten because Twin is not on the
  // save list.
  ASSERT_EQ(AddNewRow("Twin", make_row(GetTableDataByName("Twin"), {nullptr, nullptr})), TRUE);
  EXPECT_EQ(SaveTablesFromList(), TRUE);
  EXPECT_EQ(query_int("select count(*) from Owner where NAME = 'Listed'"), 1);
  EXPECT_EQ(query_int("select count(*) from Item where LABEL = 'Listed'"), 1);
  EXPECT_EQ(query_int("select count(*) from Twin"), 0) << "Twin is not on the list";
  // The log must hold no failed-update message, so naming Owner twice produced no error.
  EXPECT_EQ(messages().find("Error in executing update query"), std::string::npos) << messages();
}

}  // namespace
