// The provider framework on SQLite through ODBC: provider and dialect
// registries, handles and pools (sharing, per-thread claims, renewal),
// statement entries, transactions, dialect resolution and table creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "zorrel/db/odbc_provider.h"
#include "zorrel/db/result_set.h"
#include "zorrel/store/data_dictionary.h"
#include "tests/db/db_fixture.h"

namespace {

using qvtest::DatabaseTest;
using qvtest::execute;

// Fake clock for the connection-lifetime tests: SetConnectionClock(test_clock) installs it, and a
// test moves time by storing into g_now. The atomic lets pool threads read it.
std::atomic<int64_t> g_now{1000000};
int64_t test_clock() { return g_now.load(); }

// Walks the linked list gv_connectionPoolVect and returns the first pool whose name matches
// exactly by strcmp, or nullptr if none does.
ConnectionPool *pool_named(const char *name) {
  for (VectorNode *link = gv_connectionPoolVect.head; link != nullptr; link = link->next) {
    auto *pool = static_cast<ConnectionPool *>(link->element);
    if (strcmp(pool->name, name) == 0) return pool;
  }
  return nullptr;
}

// The handle another thread gets (and keeps claimed) for the name.
ConnectionHandle *claim_on_other_thread(const char *name) {
  ConnectionHandle *handle = nullptr;
  // Joining before the return makes the write to handle visible. The thread ends without
  // releasing, so the handle stays claimed by that finished thread.
  std::thread([&] { handle = GetConnectionHandle(name); }).join();
  return handle;
}

using ProviderTest = DatabaseTest;

// The fixture has already initialized the providers, so ODBC sits in slot 0 and a second
// InitDBProvider call fails with a log entry.
TEST_F(ProviderTest, InitLoadsOdbcIntoSlotZeroOnce) {
  EXPECT_EQ(gv_dbProviders[0], &gv_odbcProvider);
  EXPECT_EQ(gv_dbProviders[1], nullptr) << "no provider is registered as SQLITE";
  EXPECT_EQ(InitDBProvider(), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "InitDBProvider Failed as already initialized\n"));
}

// A provider can be registered only once. The lookup is case sensitive, and null or unknown names
// fail. Loading fills the next empty slot until both are taken, and unloading empties the slot
// again.
TEST_F(ProviderTest, RegistryRefusesDuplicatesAndSlotsFillUpward) {
  EXPECT_EQ(RegisterDBProvider(&gv_odbcProvider), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "DB provider ODBC is already registered\n"));
  // Static so its address stays valid while the registry holds it; the test removes it at the end
  // with DeleteLCDVector.
  static const DBProvider other = {"OTHER", nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(RegisterDBProvider(&other), TRUE);
  EXPECT_EQ(FindDBProvider("other"), nullptr) << "provider names compare with case";
  EXPECT_EQ(FindDBProvider(nullptr), nullptr);
  EXPECT_EQ(LoadDBProvider("MISSING"), FALSE);
  EXPECT_EQ(LoadDBProvider("OTHER"), TRUE);
  EXPECT_EQ(gv_dbProviders[1], &other);
  EXPECT_EQ(LoadDBProvider("ODBC"), FALSE) << "both slots are taken";
  EXPECT_EQ(UnloadDBProvider("OTHER"), TRUE);
  EXPECT_EQ(gv_dbProviders[1], nullptr);
  DeleteLCDVector(&gv_dbProviderRegistry, const_cast<DBProvider *>(&other));

  // LoadDefaultDBProvider uses the type of the first connection entry, here SQLITE, which no
  // registered provider carries.
  add_sqlite_connection("main");
  EXPECT_EQ(LoadDefaultDBProvider(), FALSE) << "the first entry's type names no provider";
  EXPECT_TRUE(log_.has("ERROR", "Cannot Load SQLITE provider.\n"));
}

// A null handle or null statement text makes each entry point return nullptr or FALSE and log the
// offending query where there is one.
TEST_F(ProviderTest, StatementEntriesCheckHandleAndText) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  ASSERT_NE(handle, nullptr);

  EXPECT_EQ(ExecuteQuery(handle, nullptr), nullptr);
  EXPECT_EQ(ExecuteUpdate(nullptr, "delete from T"), FALSE);
  EXPECT_EQ(ExecuteUpdate(handle, nullptr), FALSE);
  EXPECT_EQ(ExecuteQueryBlob(nullptr, "select 1", nullptr, nullptr), nullptr);
  EXPECT_EQ(ExecuteUpdateBlob(handle, nullptr, nullptr, nullptr), FALSE);
  const std::string messages = log_.messages();
  EXPECT_NE(messages.find(" No Query To be Executed \n"), std::string::npos);
  EXPECT_NE(messages.find("ConnectionHandle NULL in ExecuteUpdate for Query delete from T \n"), std::string::npos);
  EXPECT_NE(messages.find(" No Query To be Updated \n"), std::string::npos);
  EXPECT_NE(messages.find("ConnectionHandle NULL in ExecuteQueryBlob for Query select 1 \n"), std::string::npos);
}

TEST_F(ProviderTest, TransactionsKeepTheFlagAndCommitNeedsABegin) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  execute(handle, "drop table if exists TX");
  execute(handle, "create table TX (ID integer)");

  // Static so the captureless lambda below can reach it; reset because a static keeps its value
  // between runs of the test.
  static std::atomic<int> endTranCalls{0};
  endTranCalls = 0;
  // Replaces the ODBC end-transaction call with one that counts calls and then forwards them to
  // the real system call.
  zorrel::odbc::calls().end_tran = [](SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
    ++endTranCalls;
    return zorrel::odbc::system_calls().end_tran(type, h, completion);
  };
  // Without a BeginTransaction, commit and rollback both return FALSE and never reach the driver.
  EXPECT_EQ(CommitTransaction(handle), FALSE);
  EXPECT_EQ(RollbackTransaction(handle), FALSE);
  EXPECT_EQ(endTranCalls, 0) << "without a begin nothing is called";

  ASSERT_EQ(BeginTransaction(handle), TRUE);
  EXPECT_EQ(handle->inTransaction, 1);
  execute(handle, "insert into TX values (1)");
  ASSERT_EQ(RollbackTransaction(handle), TRUE);
  EXPECT_EQ(handle->inTransaction, 0);
  ASSERT_EQ(BeginTransaction(handle), TRUE);
  execute(handle, "insert into TX values (2)");
  ASSERT_EQ(CommitTransaction(handle), TRUE);
  // Two calls: the rollback of row 1 and the commit of row 2.
  EXPECT_EQ(endTranCalls, 2);

  // Only the committed row, 2, remains; the rolled-back 1 is gone.
  ResultSet *set = ExecuteQuery(handle, "select ID from TX");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->rowCount, 1);
  NextResultSetRow(set);
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("ID", nullptr, set)), 2);
  FreeResultSet(set);
}

// When end_tran fails, the commit returns FALSE but still clears inTransaction, and logs the
// driver diagnostics as STATE, NAT and MSG lines.
TEST_F(ProviderTest, FailedCommitClearsTheFlagAndLogsDiagnostics) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  ASSERT_EQ(BeginTransaction(handle), TRUE);
  zorrel::odbc::calls().end_tran = [](SQLSMALLINT, SQLHANDLE, SQLSMALLINT) -> SQLRETURN { return SQL_ERROR; };
  EXPECT_EQ(CommitTransaction(handle), FALSE);
  EXPECT_EQ(handle->inTransaction, 0);
  const std::string messages = log_.messages();
  const size_t at = messages.find("Error in commiting transaction\nError in starting transaction\nSTATE: ");
  ASSERT_NE(at, std::string::npos) << messages;
  EXPECT_NE(messages.find("\nNAT: ", at), std::string::npos);
  EXPECT_NE(messages.find("\nMSG: ", at), std::string::npos);
  // Restores the real driver calls before cleanup so later tests are not affected by the failing
  // stub.
  zorrel::odbc::calls() = zorrel::odbc::system_calls();
  ODBCRollbackTransaction(handle);  // auto-commit was not restored by the failed commit
}

// OpenDBConnection outside a pool gives an unclaimed handle (owner -1) bound to provider slot 0.
// Closing it empties that slot, so further opens fail until ODBC is loaded again.
TEST_F(ProviderTest, ClosingAHandleEmptiesItsProviderSlot) {
  ConnParamsEntry *entry = sqlite_entry("main");
  ConnectionHandle *handle = OpenDBConnection(entry);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->owner, -1);
  EXPECT_EQ(handle->providerSlot, 0);
  EXPECT_STREQ(handle->connectionName, "main");
  EXPECT_EQ(CloseDBConnection(handle), TRUE);
  EXPECT_EQ(gv_dbProviders[0], nullptr);
  EXPECT_EQ(OpenDBConnection(entry), nullptr);
  ASSERT_EQ(LoadDBProvider("ODBC"), TRUE);
  handle = OpenDBConnection(entry);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CloseDBConnection(handle), TRUE);
  FreeConnParamsEntry(entry);
}

// A pool size of 3 gives each entry's pool three handles. Freeing all pools empties the pool list
// and provider slot 0, and after freeing the entries InitDBProvider succeeds again.
TEST_F(ProviderTest, FreeingPoolsClosesEveryHandleAndEmptiesTheSlot) {
  add_sqlite_connection("main");
  add_sqlite_connection("other", qvtest::OdbcConfig::kSecondDsn);
  ASSERT_EQ(EstablishDBConnectionPool(3), TRUE);
  EXPECT_EQ(pool_named("main")->handles.count, 3);
  FreeAllConnectionPools();  // the sanitizer's leak check sees every handle go
  EXPECT_EQ(gv_connectionPoolVect.count, 0);
  EXPECT_EQ(gv_dbProviders[0], nullptr) << "as closing one handle does";
  FreeAllConnParamsEntries();
  EXPECT_EQ(InitDBProvider(), TRUE) << "so the framework can start again";
}

// With a pool of one handle, every thread's claim returns that same handle.
TEST_F(ProviderTest, SingleHandlePoolIsSharedByAllThreads) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *mine = GetConnectionHandle("main");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->owner, 1);
  EXPECT_EQ(claim_on_other_thread("main"), mine);

  // Both threads run statements on it at the same time; the handle's lock
  // makes them take turns.
  execute(mine, "drop table if exists SHARED");
  execute(mine, "create table SHARED (ID integer)");
  std::thread other([&] {
    ConnectionHandle *theirs = GetConnectionHandle("main");
    // Each side inserts 200 rows on the shared handle, so the count must reach 400.
    for (int i = 0; i < 200; ++i) ExecuteUpdate(theirs, "insert into SHARED values (1)");
    ReleaseConnectionHandle("main");
  });
  for (int i = 0; i < 200; ++i) ExecuteUpdate(mine, "insert into SHARED values (2)");
  other.join();
  ResultSet *set = ExecuteQuery(mine, "select count(*) as N from SHARED");
  ASSERT_NE(set, nullptr);
  NextResultSetRow(set);
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("N", nullptr, set)), 400);
  FreeResultSet(set);
  EXPECT_EQ(ReleaseConnectionHandle("main"), FALSE) << "the other thread already gave the shared handle back";
}

// With two handles, a thread claiming again keeps its own handle, a second thread gets the other,
// and a third gets nullptr. A release sets owner back to -1 so the next claim can take it.
TEST_F(ProviderTest, MultiHandlePoolClaimsPerThread) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnectionPool(2), TRUE);
  ConnectionHandle *mine = GetConnectionHandle("main");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetConnectionHandle("main"), mine) << "a thread claiming again gets its own handle";
  ConnectionHandle *theirs = claim_on_other_thread("main");
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(claim_on_other_thread("main"), nullptr) << "no free handle left";
  EXPECT_EQ(ReleaseConnectionHandle("main"), TRUE);
  EXPECT_EQ(mine->owner, -1);
  EXPECT_EQ(claim_on_other_thread("main"), mine);
  EXPECT_EQ(ReleaseConnectionHandle("main"), FALSE) << "this thread holds none now";
}

// A claim or release with a null name works only while exactly one pool exists. After the second
// EstablishDBConnections there are three pools and the nameless claim returns nullptr.
TEST_F(ProviderTest, NamelessClaimsNeedExactlyOnePool) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle(nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ReleaseConnectionHandle(nullptr), TRUE);

  add_sqlite_connection("other", qvtest::OdbcConfig::kSecondDsn);
  ASSERT_EQ(EstablishDBConnections(), TRUE);  // pools for both entries again: three pools now
  EXPECT_EQ(GetConnectionHandle(nullptr), nullptr);
  EXPECT_EQ(GetConnectionHandle("nosuch"), nullptr);
  ASSERT_EQ(GetConnectionHandle("main"), handle) << "the first pool of that name";
  EXPECT_EQ(ReleaseConnectionHandle(nullptr), TRUE) << "works on the first pool";
  EXPECT_EQ(ReleaseConnectionHandle("nosuch"), FALSE);
}

// The connection lives CONNECTION_RENEWAL_SECONDS. At exactly that age it is kept. One second
// later the next claim reopens it inside the same handle, resets openedAt and drops the temporary
// table.
TEST_F(ProviderTest, ConnectionIsRenewedAfterItsLifetime) {
  SetConnectionClock(test_clock);
  const int64_t opened = g_now.load();
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  ASSERT_NE(handle, nullptr);
  // openedAt is a uint32_t, so the expected value is cast to match.
  EXPECT_EQ(handle->openedAt, static_cast<uint32_t>(opened));
  // A temporary table lives as long as its connection.
  execute(handle, "create temp table MARK (ID integer)");
  // The raw connection pointer is kept to tell whether renewal replaced it.
  void *connection = handle->connection;

  g_now = opened + CONNECTION_RENEWAL_SECONDS;
  ASSERT_EQ(GetConnectionHandle("main"), handle);
  EXPECT_EQ(handle->connection, connection) << "27900 seconds old: kept";
  ResultSet *set = ExecuteQuery(handle, "select * from MARK");
  EXPECT_NE(set, nullptr);
  FreeResultSet(set);

  g_now = opened + CONNECTION_RENEWAL_SECONDS + 1;
  ASSERT_EQ(GetConnectionHandle("main"), handle) << "the handle stays valid for whoever holds it";
  EXPECT_EQ(handle->owner, 1) << "with the same owner";
  EXPECT_EQ(handle->openedAt, static_cast<uint32_t>(g_now.load()));
  EXPECT_EQ(pool_named("main")->handles.count, 1);
  EXPECT_EQ(ExecuteQuery(handle, "select * from MARK"), nullptr) << "a new connection has no temporary table";
  EXPECT_TRUE(log_.has("DEBUG", " main : Connection Established\n"));
}

// A failed statement marks the handle lost only when the driver reports the connection dead. The
// next claim then reconnects the same handle and clears the flag.
TEST_F(ProviderTest, ConnectionTheDriverReportsDeadIsRenewedAtTheNextClaim) {
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  execute(handle, "create temp table MARK (ID integer)");
  void *connection = handle->connection;

  // Static so the captureless stub can read it; the test flips it to simulate a dead connection.
  static bool dead = false;
  zorrel::odbc::calls().get_connect_attr = [](SQLHDBC, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                              SQLINTEGER *) -> SQLRETURN {
    // The stub answers only the connection-dead attribute; any other attribute query fails.
    if (attribute != SQL_ATTR_CONNECTION_DEAD) return SQL_ERROR;
    *static_cast<SQLUINTEGER *>(value) = dead ? SQL_CD_TRUE : SQL_CD_FALSE;
    return SQL_SUCCESS;
  };
  // A statement that fails on a live connection leaves it alone.
  EXPECT_EQ(ExecuteUpdate(handle, "insert into NOSUCH values (1)"), FALSE);
  EXPECT_EQ(handle->connectionLost, 0);
  EXPECT_EQ(GetConnectionHandle("main")->connection, connection);

  dead = true;
  EXPECT_EQ(ExecuteQuery(handle, "select * from NOSUCH"), nullptr);
  EXPECT_EQ(handle->connectionLost, 1);
  EXPECT_TRUE(log_.has("ERROR", "main : Connection lost\n"));
  dead = false;
  ASSERT_EQ(GetConnectionHandle("main"), handle) << "the handle stays valid for whoever holds it";
  EXPECT_NE(handle->connection, connection);
  EXPECT_EQ(handle->connectionLost, 0);
  EXPECT_EQ(ExecuteQuery(handle, "select * from MARK"), nullptr) << "a new connection has no temporary table";
}

// Past its lifetime, a handle inside a transaction keeps its connection. Once the connection
// parameters are deleted, a claim fails, logs, and leaves the handle unclaimed.
TEST_F(ProviderTest, RenewalIsPostponedDuringATransactionAndFailsWithoutParameters) {
  SetConnectionClock(test_clock);
  const int64_t opened = g_now.load();
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnectionPool(2), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  ASSERT_EQ(BeginTransaction(handle), TRUE);
  void *connection = handle->connection;
  g_now = opened + CONNECTION_RENEWAL_SECONDS + 5;
  EXPECT_EQ(GetConnectionHandle("main"), handle);
  EXPECT_EQ(handle->connection, connection);
  ASSERT_EQ(RollbackTransaction(handle), TRUE);
  ReleaseConnectionHandle("main");

  ASSERT_EQ(DeleteConnParamsEntry("main"), TRUE);
  EXPECT_EQ(GetConnectionHandle("main"), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot return connection handle. Error in fetching connection parameters.\n"));
  EXPECT_EQ(handle->owner, -1) << "a failed claim leaves the handle free";
}

// Eight threads share a pool of four handles: each claims a free handle
// (waiting while none is free), runs its query and gives the handle back.
TEST_F(ProviderTest, EightThreadsShareFourHandlesWithoutOverlap) {
  // Fills NUMBERS with rows 0 to 99 over a connection opened outside the pool, committing the
  // inserts as one transaction.
  add_sqlite_connection("main");
  {
    ConnParamsEntry *entry = GetConnParamsEntry("main");
    ConnectionHandle *setup = OpenDBConnection(entry);
    ASSERT_NE(setup, nullptr);
    execute(setup, "drop table if exists NUMBERS");
    execute(setup, "create table NUMBERS (ID integer, NAME varchar(20))");
    ASSERT_EQ(BeginTransaction(setup), TRUE);
    for (int i = 0; i < 100; ++i) {
      execute(setup, "insert into NUMBERS values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
    }
    ASSERT_EQ(CommitTransaction(setup), TRUE);
    ASSERT_EQ(CloseDBConnection(setup), TRUE);
    // Closing the setup handle emptied provider slot 0, so ODBC must be loaded again before the
    // pool opens.
    ASSERT_EQ(LoadDBProvider("ODBC"), TRUE);
  }
  ASSERT_EQ(EstablishDBConnectionPool(4), TRUE);
  ASSERT_EQ(pool_named("main")->handles.count, 4);

  // users[i] counts the threads holding handles[i]; fetch_add returning non-zero means two threads
  // held it at once.
  std::atomic<int> users[4] = {};
  std::vector<ConnectionHandle *> handles;
  for (VectorNode *link = pool_named("main")->handles.head; link != nullptr; link = link->next) {
    handles.push_back(static_cast<ConnectionHandle *>(link->element));
  }
  std::atomic<int> overlaps{0}, wrong{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int q = 0; q < 1000; ++q) {
        ConnectionHandle *handle = nullptr;
        while ((handle = GetConnectionHandle("main")) == nullptr) std::this_thread::yield();
        // A handle missing from the pool gives an index equal to the size and counts as an
        // overlap.
        const size_t index = std::find(handles.begin(), handles.end(), handle) - handles.begin();
        if (index >= handles.size() || users[index].fetch_add(1) != 0) ++overlaps;
        // Gives an ID from 0 to 99; for example, t=3 and q=250 give 3250 % 100 = 50.
        const int id = (t * 1000 + q) % 100;
        ResultSet *set = ExecuteQuery(handle, ("select ID, NAME from NUMBERS where ID = " + std::to_string(id)).c_str());
        if (set == nullptr || set->rowCount != 1 || NextResultSetRow(set) == nullptr ||
            *static_cast<int32_t *>(GetResultSetValue("ID", nullptr, set)) != id ||
            std::string(static_cast<char *>(GetResultSetValue("NAME", nullptr, set))) != "n" + std::to_string(id)) {
          ++wrong;
        }
        FreeResultSet(set);
        if (index < handles.size()) users[index].fetch_sub(1);
        // Every release must succeed, because the thread holds exactly the handle it just claimed.
        if (ReleaseConnectionHandle("main") != TRUE) ++wrong;
        ++done;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  // 8 threads times 1000 queries.
  EXPECT_EQ(done, 8000);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(wrong, 0);
}

// ---- dialects ----

char *test_select(SelectQuery *) { return strdup("select from the test dialect"); }
// Returns heap text from strdup for the caller to free, for example "create table CREATED_ONE (ID
// integer)".
char *test_create(const char *table) { return strdup(("create table " + std::string(table) + " (ID integer)").c_str()); }
// Test dialect named TESTSQL that fills only the select and create-table generator slots.
const QueryGenerator kTestDialect = {"TESTSQL", test_select, nullptr, nullptr, nullptr, test_create, nullptr};

// Four built-in dialects are registered in this order. Unlike provider names, dialect lookup
// ignores case, and registering one twice fails.
TEST_F(ProviderTest, DialectsRegisterOnceAndResolveByName) {
  ASSERT_EQ(gv_queryGeneratorVect.count, 4);
  const char *order[] = {"PGSQL", "MYSQL", "SQLITE", "FIREBIRD"};
  int i = 0;
  for (VectorNode *link = gv_queryGeneratorVect.head; link != nullptr; link = link->next, ++i) {
    EXPECT_STREQ(static_cast<const QueryGenerator *>(link->element)->name, order[i]);
  }
  EXPECT_NE(GetQueryGenerator("pgsql"), nullptr);
  EXPECT_EQ(RegisterQueryGenerator(GetQueryGenerator("SQLITE")), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Query generator SQLITE is already registered\n"));
  EXPECT_EQ(GenerateCreateTableQuery("T"), nullptr) << "the dictionary has no table T";
}

// Status 0 sets the map invalid and stores the type as the default. Status 1 marks it valid and
// leaves the default type. Any other status logs an error and changes nothing.
TEST_F(ProviderTest, SetDSNMapValidStatuses) {
  SetDSNMapValid(0, DB_TYPE_PGSQL);
  EXPECT_EQ(gv_dsnMapValid, 0);
  EXPECT_EQ(gv_defaultDBType, DB_TYPE_PGSQL);
  SetDSNMapValid(1, DB_TYPE_SQLITE);
  EXPECT_EQ(gv_dsnMapValid, 1);
  EXPECT_EQ(gv_defaultDBType, DB_TYPE_PGSQL) << "status 1 does not use the index";
  SetDSNMapValid(2, DB_TYPE_MYSQL);
  EXPECT_EQ(gv_dsnMapValid, 1);
  EXPECT_EQ(gv_defaultDBType, DB_TYPE_PGSQL);
  EXPECT_TRUE(log_.has("ERROR", "\nInvalid Status\n"));
  EXPECT_TRUE(log_.has("TRACE", "@@@ Inside SetDSNMapValid @@@\n"));
}

TEST_F(ProviderTest, SelectDialectComesFromTheFirstTablesConnection) {
  ASSERT_EQ(RegisterQueryGenerator(&kTestDialect), TRUE);
  // The dialect is named in lower case as "testsql" and still resolves to TESTSQL.
  ASSERT_EQ(AddConnParamsEntry(CreateConnParamsEntry("F", 1, "mydsn", nullptr, nullptr, 0, "main", 0, nullptr,
                                                     "ODBC", "testsql")),
            TRUE);
  // KNOWN maps to the "main" connection. LOST maps to a connection name with no parameters entry.
  ASSERT_EQ(AddDataSourceMapEntry(CreateDataSourceMapEntry("KNOWN", "main")), TRUE);
  ASSERT_EQ(AddDataSourceMapEntry(CreateDataSourceMapEntry("LOST", "nosuch")), TRUE);
  SetDSNMapValid(1, 0);
  SelectQuery *query = CreateSelectQuery();

  // A query with no tables cannot be generated and logs that.
  EXPECT_EQ(GenerateSelectQuery(query), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "No Tables selected in select query.\n"));

  AddJoinToQuery(query, "KNOWN", nullptr, "OTHER", nullptr, INNER_JOIN, nullptr, nullptr);
  char *text = GenerateSelectQuery(query);
  EXPECT_STREQ(text, "select from the test dialect") << "the first join's base table decides";
  free(text);
  EXPECT_TRUE(log_.has("DEBUG", "Generated Select Query: select from the test dialect\n"));

  // Once a table without a map entry is added, generation fails and logs that table's name.
  AddTable(query, CreateTableEntry("UNMAPPED", nullptr, query->pool));
  EXPECT_EQ(GenerateSelectQuery(query), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "No DataSourceMap Entry for Table name UNMAPPED \n"));
  // A mapped table whose connection entry is missing fails, logging the connection name.
  EXPECT_EQ(GenerateCreateTableQuery("LOST"), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "dbConnPtr is NULL for Connection Name nosuch \n"));

  FreeSelectQuery(query);
  // Removes the static test dialect so later tests see only the built-in four.
  DeleteLCDVector(&gv_queryGeneratorVect, const_cast<QueryGenerator *>(&kTestDialect));
}

// The first CreateAllTables creates both tables with the test dialect's statement. The second
// returns FALSE because create table fails on an existing table. CreateTableInDB behaves the same
// for a single table.
TEST_F(ProviderTest, CreateAllTablesStopsAtTheFirstFailure) {
  ASSERT_EQ(RegisterQueryGenerator(&kTestDialect), TRUE);
  ASSERT_EQ(AddConnParamsEntry(CreateConnParamsEntry("F", 1, "otherdsn", nullptr, nullptr, 0, "main", 0, nullptr,
                                                     "ODBC", "TESTSQL")),
            TRUE);
  ASSERT_EQ(AddDataSourceMapEntry(CreateDataSourceMapEntry("CREATED_ONE", "main")), TRUE);
  ASSERT_EQ(AddDataSourceMapEntry(CreateDataSourceMapEntry("CREATED_TWO", "main")), TRUE);
  SetDSNMapValid(1, 0);
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  execute(handle, "drop table if exists CREATED_ONE");
  execute(handle, "drop table if exists CREATED_TWO");
  // The handle is released so the table-creation calls below can claim it.
  ReleaseConnectionHandle("main");

  InitDataDictionary();
  AddTableDefn(CreateTableDefn("CREATED_ONE", nullptr, nullptr, nullptr));
  AddTableDefn(CreateTableDefn("CREATED_TWO", nullptr, nullptr, nullptr));
  EXPECT_EQ(CreateAllTables(), TRUE);
  EXPECT_EQ(CreateAllTables(), FALSE) << "the tables exist now";
  EXPECT_EQ(CreateTableInDB("CREATED_THREE", "main"), TRUE);
  EXPECT_EQ(CreateTableInDB("CREATED_THREE", "main"), FALSE);
  handle = GetConnectionHandle("main");
  execute(handle, "drop table CREATED_THREE");
  ReleaseConnectionHandle("main");
  FreeAllTableDefns();
  DeleteLCDVector(&gv_queryGeneratorVect, const_cast<QueryGenerator *>(&kTestDialect));
}

// CreateDB fails and logs without any connection. On SQLite it fails too, yet the claimed handle
// is given back with owner -1.
TEST_F(ProviderTest, CreateDBNeedsAConnectionAndReportsFailure) {
  EXPECT_EQ(CreateDB("newdb"), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot create DB.  Connection not established.\n"));
  add_sqlite_connection("main");
  ASSERT_EQ(EstablishDBConnections(), TRUE);
  EXPECT_EQ(CreateDB("newdb"), FALSE) << "SQLite has no create database";
  EXPECT_TRUE(log_.has("ERROR", "Cannot create database newdb.\n"));
  EXPECT_EQ(pool_named("main")->handles.head != nullptr &&
                static_cast<ConnectionHandle *>(pool_named("main")->handles.head->element)->owner == -1,
            true)
      << "the handle is given back";
}

}  // namespace
