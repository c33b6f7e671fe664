// The library's start, load, save and restart against real database servers
// (PostgreSQL and MariaDB, each a throwaway instance per test): what a save
// reports as done is what the next start reads back, and a save cut off by
// the server going away loses nothing and completes once the server is back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorrel/dataobjects/table_load.h"
#include "zorrel/dataobjects/table_save.h"
#include "db/odbc_calls.h"
#include "tests/dataobjects/db_helpers.h"
#include "tests/dataobjects/library_fixture.h"
#include "tests/support/database_servers.h"

namespace {

using namespace qvtest;
namespace odbc = zorrel::odbc;

// A server of one kind with the connparams.txt line that reaches it.
class Server {
 public:
  virtual ~Server() = default;
  virtual std::string connparams() const = 0;
  virtual void stop() = 0;
  virtual void start() = 0;
};

// The entry names a data source: only then does its database type choose
// the dialect.
class Postgres : public Server {
 public:
  std::string connparams() const override {
    odbc_config().add_data_source("qvpostgres", OdbcConfig::kPostgresDriver,
                                  {{"Servername", "127.0.0.1"},
                                   {"Port", std::to_string(server_.port())},
                                   {"Database", "postgres"}});
    return "F 1 qvpostgres postgres NULL x main ODBC PGSQL NO\n";
  }
  void stop() override { server_.stop(); }
  void start() override { server_.start(); }

 private:
  PostgresFixture server_;
};

// The MariaDB driver takes a connection string holding a Driver keyword as
// one without a data source, so this entry gives its connection string; the
// default dialect is the one of this server.
class Mariadb : public Server {
 public:
  std::string connparams() const override {
    return "F 1 server NULL NULL x main ODBC MYSQL YES " + server_.connection_string(OdbcConfig::kMariadbDriver) +
           "\n";
  }
  void stop() override { server_.stop(); }
  void start() override { server_.start(); }

 private:
  MariadbFixture server_;
};

// Statements run through the provider; the hook runs before the statement
// numbered `at` (counted from arming) reaches the driver.
std::function<void()> g_hook;
int g_run = 0;
int g_hook_at = -1;
SQLRETURN hooked_exec_direct(SQLHSTMT statement, SQLCHAR *text, SQLINTEGER length) {
  if (++g_run == g_hook_at && g_hook) g_hook();
  return odbc::system_calls().exec_direct(statement, text, length);
}

// Commits through the provider: while armed, a commit reaches the database,
// then the hook runs (the server goes away) and the caller is told the
// commit failed on a dead connection, as when its answer is lost.
std::function<void()> g_commit_hook;
bool g_answer_lost = false;
SQLRETURN hooked_end_tran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  const SQLRETURN rc = odbc::system_calls().end_tran(type, handle, completion);
  if (completion != SQL_COMMIT || !g_commit_hook) return rc;
  g_commit_hook();
  g_commit_hook = nullptr;
  g_answer_lost = true;
  return SQL_ERROR;
}
SQLRETURN connection_seen_dead(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                               SQLINTEGER *written) {
  if (attribute == SQL_ATTR_CONNECTION_DEAD && g_answer_lost) {
    *static_cast<SQLUINTEGER *>(value) = SQL_CD_TRUE;
    return SQL_SUCCESS;
  }
  return odbc::system_calls().get_connect_attr(connection, attribute, value, length, written);
}

class LibraryServerTest : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    try {
      if (std::string(GetParam()) == "PostgreSQL") {
        server_ = std::make_unique<Postgres>();
      } else {
        server_ = std::make_unique<Mariadb>();
      }
    } catch (const std::exception &failure) {
      FAIL() << GetParam() << " cannot start: " << failure.what();
    }
    folder_.write("connparams.txt", server_->connparams());
    folder_.write("loadtablelist.txt", "Owner\nItem\n");
  }
  void TearDown() override {
    odbc::calls() = odbc::system_calls();
    g_hook = nullptr;
    g_commit_hook = nullptr;
    g_answer_lost = false;
    DeInitZorrel();
  }
  void restart_library() { ASSERT_EQ(folder_.restart(), TRUE) << messages(); }
  std::string messages() const { return folder_.log().messages(); }

  // The loaded rows of Item as ITEM_ID -> "LABEL/QTY".
  static std::map<int32_t, std::string> items() {
    std::map<int32_t, std::string> rows;
    const TableData *table = GetTableDataByName("Item");
    if (table == nullptr) return rows;
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
      const char *label = static_cast<const char *>(row->values[2]);
      rows[int_value(row, 0)] = std::string(label != nullptr ? label : "NULL") + "/" +
                                std::to_string(int_value(row, 3));
    }
    return rows;
  }

  std::unique_ptr<Server> server_;
  LibraryFolder folder_;
};

TEST_P(LibraryServerTest, SavedRowsAreExactlyWhatTheNextStartReads) {
  // The first start creates the tables and writes the default rows.
  ASSERT_EQ(folder_.init(), TRUE) << messages();
  restart_library();
  const std::map<int32_t, std::string> defaults = {{1000, "Crate/3"}, {1001, "Pallet/9"}};
  TableData *table = GetTableDataByName("Item");
  ASSERT_NE(table, nullptr) << messages();
  EXPECT_EQ(items(), defaults);

  RowObject *crate = table->firstRow->values[2] != nullptr &&
                             std::string(static_cast<const char *>(table->firstRow->values[2])) == "Crate"
                         ? table->firstRow
                         : table->firstRow->next;
  RowObject *pallet = crate == table->firstRow ? crate->next : table->firstRow;
  ASSERT_EQ(UpdateRowObject("Item", crate, "LABEL", "Q'uote \\ back", 13), TRUE);
  ASSERT_EQ(DeleteRowObject("Item", pallet), TRUE);
  RowObject *added = make_row(table, {nullptr, "#1000", "semi ' or 1=1 --", "#5"});
  ASSERT_EQ(AddNewRow("Item", added), TRUE);
  const int32_t addedId = int_value(added, 0);
  ASSERT_EQ(SaveTable("Item"), TRUE) << messages();

  restart_library();
  const std::map<int32_t, std::string> saved = {{1000, "Q'uote \\ back/3"}, {addedId, "semi ' or 1=1 --/5"}};
  EXPECT_EQ(items(), saved);
}

TEST_P(LibraryServerTest, SaveCutOffByTheServerGoingAwayCompletesWhenItIsBack) {
  ASSERT_EQ(folder_.init(), TRUE) << messages();
  restart_library();
  TableData *owners = GetTableDataByName("Owner");
  ASSERT_NE(owners, nullptr) << messages();
  constexpr int kAdded = 10;
  for (int n = 0; n < kAdded; ++n) {
    const std::string name = "Owner " + std::to_string(n);
    ASSERT_EQ(AddNewRow("Owner", make_row(owners, {nullptr, name.c_str()})), TRUE);
  }
  // The server goes away just before the fourth insert reaches it: the
  // save's transaction dies with it.
  g_run = 0;
  g_hook_at = 4;
  g_hook = [this] { server_->stop(); };
  odbc::calls().exec_direct = hooked_exec_direct;
  EXPECT_EQ(SaveTable("Owner"), FALSE);
  EXPECT_EQ(count_states(owners), (StateCounts{1, kAdded}));

  EXPECT_EQ(SaveTable("Owner"), FALSE) << "the server is still away";
  ASSERT_NO_THROW(server_->start());
  ASSERT_EQ(SaveTable("Owner"), TRUE) << messages();
  for (RowObject *row = owners->firstRow; row != nullptr; row = row->next) EXPECT_EQ(row->state, ROW_STATE_STORED);

  restart_library();
  owners = GetTableDataByName("Owner");
  ASSERT_NE(owners, nullptr);
  EXPECT_EQ(owners->rowCount, 1 + kAdded);
  EXPECT_EQ(query_int("select count(*) from Owner where NAME like 'Owner %'"), kAdded);
}

// Rows whose save was committed just as the server went away are found by
// their keys when the save is repeated: each is stored once, never re-sent
// for ever, and a change made to one meanwhile is sent as an update. Five
// rounds in a row, each with the server stopped at the commit.
TEST_P(LibraryServerTest, RowsCommittedAsTheServerWentAwayAreStoredOnce) {
  ASSERT_EQ(folder_.init(), TRUE) << messages();
  restart_library();
  TableData *owners = GetTableDataByName("Owner");
  ASSERT_NE(owners, nullptr) << messages();
  std::vector<std::string> names;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<RowObject *> added;
    for (int n = 0; n < 4; ++n) {
      names.push_back("Round " + std::to_string(round) + " owner " + std::to_string(n));
      added.push_back(make_row(owners, {nullptr, names.back().c_str()}));
      ASSERT_EQ(AddNewRow("Owner", added.back()), TRUE);
    }
    g_commit_hook = [this] { server_->stop(); };
    odbc::calls().end_tran = hooked_end_tran;
    odbc::calls().get_connect_attr = connection_seen_dead;
    EXPECT_EQ(SaveTable("Owner"), FALSE);
    g_answer_lost = false;
    for (RowObject *row : added) EXPECT_EQ(row->state, ROW_STATE_NEW) << "the commit was not seen";
    if (round == 2) {
      // A committed row changes before the save is repeated.
      names[names.size() - 3] += " renamed";
      const std::string &renamed = names[names.size() - 3];
      ASSERT_EQ(UpdateRowObject("Owner", added[1], "NAME", renamed.c_str(), static_cast<int32_t>(renamed.size())),
                TRUE);
    }
    ASSERT_NO_THROW(server_->start());
    EXPECT_EQ(SaveTable("Owner"), TRUE) << messages();
    for (RowObject *row = owners->firstRow; row != nullptr; row = row->next) EXPECT_EQ(row->state, ROW_STATE_STORED);
    EXPECT_EQ(SaveTable("Owner"), TRUE) << messages();
    EXPECT_EQ(query_int("select count(*) from Owner where NAME like 'Round %'"), static_cast<int>(names.size()));
    for (const std::string &name : names) {
      EXPECT_EQ(query_int("select count(*) from Owner where NAME = '" + name + "'"), 1) << name;
    }
  }
  EXPECT_EQ(query_int("select count(*) from Owner where NAME = 'Round 2 owner 1'"), 0);
  restart_library();
  owners = GetTableDataByName("Owner");
  ASSERT_NE(owners, nullptr);
  EXPECT_EQ(query_int("select count(*) from Owner"), owners->rowCount);
}

// A row the server refuses inside the save's transaction (PostgreSQL aborts
// the transaction, MariaDB keeps it): the other 999 rows are stored, the
// refused one stays new.
TEST_P(LibraryServerTest, RowRefusedByTheServerLeavesTheOthersStored) {
  ASSERT_EQ(folder_.init(), TRUE) << messages();
  restart_library();
  RowObject *clash = add_owners_with_a_clash(1000, 499);
  EXPECT_EQ(SaveTable("Owner"), FALSE);
  EXPECT_EQ(count_states(GetTableDataByName("Owner")), (StateCounts{1 + 999, 1}));
  EXPECT_EQ(clash->state, ROW_STATE_NEW);
  EXPECT_EQ(query_int("select count(*) from Owner where NAME like 'Batch %'"), 999);
}

INSTANTIATE_TEST_SUITE_P(Servers, LibraryServerTest, ::testing::Values("PostgreSQL", "MariaDB"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return info.param; });

}  // namespace
