// Writing one row's change when the answer to its statement is lost: the
// statement reaches the database and is committed, but the caller sees the
// connection die. The next write of that row looks it up first. On the
// SQLite driver, with the lost answer injected through the ODBC call table.
#include <gtest/gtest.h>

#include <strings.h>
#include <string>

#include "db/row_statement.h"
#include "zorrel/store/data_dictionary.h"
#include "tests/db/db_fixture.h"
#include "tests/db/row_values.h"

namespace {

namespace odbc = zorrel::odbc;
using zorrel::RowChange;
using zorrel::RowWrite;

int g_executed = 0;

ColumnDefn *column(const char *name, const char *type) {
  return CreateColumnDefn(name, type, nullptr, 0, 0, nullptr, nullptr, 40, 1, nullptr);
}

void define(const char *name, std::vector<const char *> key) {
  Vector *columns = CreateVector();
  ASSERT_EQ(AddElementData(columns, column("ID", "INTEGER")), TRUE);
  ASSERT_EQ(AddElementData(columns, column("NAME", "NOR_SQL_CHAR")), TRUE);
  ASSERT_EQ(AddTableDefn(CreateTableDefn(name, nullptr, columns,
                                         CreateConstraintDefn(key.data(), static_cast<int32_t>(key.size())))),
            TRUE);
}

class RowStatementTest : public qvtest::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    InitDataDictionary();
    define("KEYED", {"ID"});
    define("LOOSE", {});
    add_sqlite_connection("main");
    ASSERT_EQ(EstablishDBConnections(), TRUE);
    SetDSNMapValid(0, DB_TYPE_SQLITE);
    run("drop table if exists KEYED");
    run("drop table if exists LOOSE");
    ASSERT_EQ(CreateTableInDB("KEYED", "main"), TRUE);
    ASSERT_EQ(CreateTableInDB("LOOSE", "main"), TRUE);
    qvtest::install_lost_answers();
    // Counts the statements that reach the database.
    static const auto lostAnswers = odbc::calls().exec_direct;
    odbc::calls().exec_direct = [](SQLHSTMT statement, SQLCHAR *text, SQLINTEGER length) {
      if (strncasecmp(reinterpret_cast<const char *>(text), "select", 6) != 0) ++g_executed;  // look-ups aside
      return lostAnswers(statement, text, length);
    };
  }
  void TearDown() override {
    qvtest::answer_lost() = false;
    FreeAllTableDefns();
    DatabaseTest::TearDown();
  }

  static void run(const std::string &statement) { qvtest::run_on("main", statement); }
  static int64_t count(const std::string &query) { return qvtest::integer_of("main", query); }

  // Writes the change; with `lost`, the answer to its statement is lost.
  static RowWrite write(const char *table, RowObject *row, RowChange change, bool lost) {
    qvtest::answer_lost() = lost;
    const RowWrite result = zorrel::WriteRowChange(GetConnectionHandle("main"), table, row, change, row);
    ReleaseConnectionHandle("main");
    qvtest::answer_lost() = false;
    return result;
  }
};

// A change committed while its answer was lost is found as it left the
// database at the row's next write and is not sent again: a keyed insert, a
// delete, and an insert into a table without a key (known by all its values,
// so the row is not doubled).
TEST_F(RowStatementTest, CommittedChangeIsFoundAndNotSentAgain) {
  const struct {
    const char *table;
    const char *before;
    RowChange change;
    int rowsAfter;
  } cases[] = {
      {"KEYED", nullptr, RowChange::kInsert, 1},
      {"KEYED", "insert into KEYED values (1, 'first')", RowChange::kDelete, 0},
      {"LOOSE", nullptr, RowChange::kInsert, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.table) + (c.before != nullptr ? " delete" : " insert"));
    run(std::string("delete from ") + c.table);
    if (c.before != nullptr) run(c.before);
    qvtest::TestRow row;
    row.value("1", NOR_SQL_INT).value("first", NOR_SQL_CHAR);
    EXPECT_EQ(write(c.table, row.row(), c.change, true), RowWrite::kFailed);
    EXPECT_TRUE(log_.has("ERROR", "Error in executing update query \n"));
    g_executed = 0;
    EXPECT_EQ(write(c.table, row.row(), c.change, false), RowWrite::kWritten) << log_.messages();
    EXPECT_EQ(g_executed, 0) << "the change is stored: nothing is sent";
    EXPECT_EQ(count(std::string("select count(*) from ") + c.table), c.rowsAfter);
  }
}

TEST_F(RowStatementTest, CommittedInsertChangedSinceIsSentAsAnUpdate) {
  qvtest::TestRow first, changed;
  first.value("1", NOR_SQL_INT).value("first", NOR_SQL_CHAR);
  changed.value("1", NOR_SQL_INT).value("changed", NOR_SQL_CHAR);
  RowObject *row = first.row();
  EXPECT_EQ(write("KEYED", row, RowChange::kInsert, true), RowWrite::kFailed);
  // The same row record, now holding other values.
  row->values = changed.row()->values;
  row->sizes = changed.row()->sizes;
  g_executed = 0;
  EXPECT_EQ(write("KEYED", row, RowChange::kInsert, false), RowWrite::kWritten) << log_.messages();
  EXPECT_EQ(g_executed, 1);
  EXPECT_EQ(count("select count(*) from KEYED where NAME = 'changed'"), 1);
  EXPECT_EQ(count("select count(*) from KEYED"), 1);
  // Settled: the next change is sent without a look-up.
  g_executed = 0;
  EXPECT_EQ(write("KEYED", row, RowChange::kUpdate, false), RowWrite::kWritten);
  EXPECT_EQ(g_executed, 1);
}

// While the database cannot be asked, the row is neither sent again nor
// taken as stored.
TEST_F(RowStatementTest, RowThatCannotBeCheckedIsNotSentAgain) {
  qvtest::TestRow row;
  row.value("1", NOR_SQL_INT).value("first", NOR_SQL_CHAR);
  EXPECT_EQ(write("KEYED", row.row(), RowChange::kInsert, true), RowWrite::kFailed);
  run("drop table KEYED");
  g_executed = 0;
  EXPECT_EQ(write("KEYED", row.row(), RowChange::kInsert, false), RowWrite::kFailed);
  EXPECT_EQ(g_executed, 0);
  EXPECT_TRUE(log_.has("ERROR", "Row of table KEYED cannot be checked after its connection was lost; it is not sent "
                                "again\n"))
      << log_.messages();
}

}  // namespace
