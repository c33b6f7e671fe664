// One suite of database behaviour, written once and run against SQLite,
// PostgreSQL and MariaDB through ODBC. The servers are throwaway instances
// started for this executable; a backend whose server cannot start fails
// every one of its tests with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/result_set.h"
#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/data_types.h"
#include "tests/store/log_capture.h"
#include "tests/support/database_servers.h"
#include "tests/support/odbc_config.h"

namespace {

using qvtest::OdbcConfig;

enum class Kind { kSqlite, kPostgres, kMariadb };

// What differs between the databases: type names in the DDL, and the library
// type their double column arrives as.
struct Backend {
  // The backend is selected from this value by Servers::entry to build the connection entry.
  Kind kind;
  const char *label;
  const char *timestampType;
  const char *doubleType;
  const char *blobType;
  // The result-set type code reported for the price column. PostgreSQL's double precision arrives
  // as NOR_SQL_FLOAT, while the other backends report NOR_SQL_DOUBLE.
  unsigned char doubleCode;
  // Whether CreateDB is expected to return TRUE on this backend; it is false for SQLite.
  bool createsDatabases;
};

// Each backend here becomes one instantiation of every DatabaseSuite test.
const Backend kBackends[] = {
    {Kind::kSqlite, "SQLite", "timestamp", "double", "blob", NOR_SQL_DOUBLE, false},
    {Kind::kPostgres, "PostgreSQL", "timestamp", "double precision", "bytea", NOR_SQL_FLOAT, true},
    {Kind::kMariadb, "MariaDB", "datetime", "double", "longblob", NOR_SQL_DOUBLE, true},
};

// The servers of this executable, started before the first test and stopped
// after the last, also when tests fail.
class Servers : public ::testing::Environment {
 public:
  // The ODBC configuration is written first, then each server is started. A start failure is
  // caught and kept as text instead of aborting the environment, so the other backend still runs
  // and each failing test reports why.
  void SetUp() override {
    qvtest::odbc_config();
    try {
      postgres_ = std::make_unique<qvtest::PostgresFixture>();
    } catch (const std::exception &error) {
      postgres_error_ = error.what();
    }
    try {
      mariadb_ = std::make_unique<qvtest::MariadbFixture>();
    } catch (const std::exception &error) {
      mariadb_error_ = error.what();
    }
  }
  void TearDown() override {
    // Resetting destroys the fixtures, which stops their servers.
    postgres_.reset();
    mariadb_.reset();
  }

  // The entry connecting to the backend, or null with the reason in *error.
  ConnParamsEntry *entry(Kind kind, std::string *error) const {
    std::string connectionString;
    if (kind == Kind::kPostgres) {
      // The comma expression stores the reason in *error and then returns null.
      if (postgres_ == nullptr) return *error = "PostgreSQL did not start: " + postgres_error_, nullptr;
      connectionString = postgres_->connection_string(OdbcConfig::kPostgresDriver);
    } else if (kind == Kind::kMariadb) {
      if (mariadb_ == nullptr) return *error = "MariaDB did not start: " + mariadb_error_, nullptr;
      connectionString = mariadb_->connection_string(OdbcConfig::kMariadbDriver);
    } else {
      // SQLite connects through a configured DSN with the connection-string flag 0. The server
      // backends use flag 1 with a driver connection string. All three are named "suite", the name
      // DatabaseSuite asks the pool for.
      return CreateConnParamsEntry("F", 1, OdbcConfig::kSecondDsn, nullptr, nullptr, 0, "suite", 0, nullptr, "ODBC",
                                   "SQLITE");
    }
    return CreateConnParamsEntry("F", 1, "server", nullptr, nullptr, 0, "suite", 1, connectionString.c_str(), "ODBC",
                                 kind == Kind::kPostgres ? "PGSQL" : "MYSQL");
  }

 private:
  std::unique_ptr<qvtest::PostgresFixture> postgres_;
  std::unique_ptr<qvtest::MariadbFixture> mariadb_;
  std::string postgres_error_;
  std::string mariadb_error_;
};

// The environment is registered during static initialisation, so gtest runs its SetUp before the
// first test. The pointer is kept so tests can ask it for connection entries.
Servers *const g_servers = static_cast<Servers *>(::testing::AddGlobalTestEnvironment(new Servers));

class DatabaseSuite : public ::testing::TestWithParam<Backend> {
 protected:
  // The memory pool is started first. Provider slots are emptied so InitDBProvider registers
  // afresh. Then the entry is added, connections are established, and the "suite" handle is taken,
  // in that order.
  void SetUp() override {
    ASSERT_EQ(InitializeMemPool(), TRUE);
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    ASSERT_EQ(InitDBProvider(), TRUE);
    std::string error;
    ConnParamsEntry *entry = g_servers->entry(GetParam().kind, &error);
    ASSERT_NE(entry, nullptr) << error;
    ASSERT_EQ(AddConnParamsEntry(entry), TRUE);
    ASSERT_EQ(EstablishDBConnections(), TRUE) << log_.messages();
    handle_ = GetConnectionHandle("suite");
    ASSERT_NE(handle_, nullptr);
    // A table left over from an interrupted run is dropped before create, so create cannot fail on
    // an existing table.
    run("drop table if exists qv_items");
    // Only the price, created and blob column types differ by backend; they come from the Backend
    // parameters.
    run(std::string("create table qv_items (id integer, name varchar(40), qty integer, price ") +
        GetParam().doubleType + ", created " + GetParam().timestampType + ", day date, big bigint)");
  }

  void TearDown() override {
    // The handle is null when SetUp stopped early, so only a connected fixture drops its table and
    // releases the handle.
    if (handle_ != nullptr) {
      ExecuteUpdate(handle_, "drop table if exists qv_items");
      ReleaseConnectionHandle("suite");
    }
    // Cleanup runs in the reverse order of SetUp, ending with the memory pool.
    FreeAllConnectionPools();
    FreeAllConnParamsEntries();
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    TerminateMemPool();
  }

  void run(const std::string &statement) {
    // The captured log is appended to the failure message, so the database's error text is shown
    // with the statement.
    ASSERT_EQ(ExecuteUpdate(handle_, statement.c_str()), TRUE) << statement << "\n" << log_.messages();
  }

  ResultSet *query(const std::string &text) {
    ResultSet *set = ExecuteQuery(handle_, text.c_str());
    EXPECT_NE(set, nullptr) << text << "\n" << log_.messages();
    return set;
  }

  // The ids of the rows of qv_items, in order.
  std::vector<int32_t> ids() {
    std::vector<int32_t> out;
    ResultSet *set = query("select id from qv_items order by id");
    // A failed query gives an empty list; the failure itself was already recorded by query().
    if (set == nullptr) return out;
    while (NextResultSetRow(set) != nullptr) out.push_back(*static_cast<int32_t *>(GetResultSetValue("id", nullptr, set)));
    FreeResultSet(set);
    return out;
  }

  qvtest::LogCapture log_{3};
  ConnectionHandle *handle_ = nullptr;
};

TEST_P(DatabaseSuite, StatementsAndQueriesGiveConvertedValues) {
  run("insert into qv_items values (1, 'alpha', 5, 2.5, '2024-02-29 23:59:58', '2024-01-31', 9000000000)");
  run("insert into qv_items values (2, 'O''Brien', 6, -0.25, '1999-12-31 00:00:01', '1999-12-31', -1)");
  run("insert into qv_items values (3, 'gamma', 7, 1, '2000-01-01 00:00:00', '2000-01-01', 0)");
  // Row 4 holds NULL in every column except id. It is read back below to check null handling.
  run("insert into qv_items values (4, NULL, NULL, NULL, NULL, NULL, NULL)");
  run("update qv_items set qty = 60 where id = 2");
  run("update qv_items set qty = 1 where id = 99");  // no row affected is no failure
  // After the delete, rows 1, 2 and 4 remain, which matches the rowCount of 3.
  run("delete from qv_items where id = 3");

  ResultSet *set = query("select id, name, qty, price, created, day, big from qv_items order by id");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->rowCount, 3);
  EXPECT_EQ(GetResultSetColumnType("id", set), NOR_SQL_INT);
  EXPECT_EQ(GetResultSetColumnType("name", set), NOR_SQL_STANDARD_CHAR);
  EXPECT_EQ(GetResultSetColumnType("price", set), GetParam().doubleCode);
  EXPECT_EQ(GetResultSetColumnType("created", set), NOR_SQL_DATETIME);
  EXPECT_EQ(GetResultSetColumnType("day", set), NOR_SQL_DATE);
  EXPECT_EQ(GetResultSetColumnType("big", set), NOR_SQL_LONG_INT);

  // A price size of 8 means an 8-byte double; any other size is read as a float. The test values
  // 2.5 and -0.25 are exact in both, so the comparisons hold on every backend.
  auto price = [&](int32_t size) {
    void *value = GetResultSetValue("price", nullptr, set);
    return size == 8 ? *static_cast<double *>(value) : *static_cast<float *>(value);
  };
  int32_t size = 0;
  ASSERT_NE(NextResultSetRow(set), nullptr);
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("id", &size, set)), 1);
  EXPECT_STREQ(static_cast<char *>(GetResultSetValue("name", &size, set)), "alpha");
  // The reported size is the text length without a terminator: "alpha" gives 5.
  EXPECT_EQ(size, 5);
  GetResultSetValue("price", &size, set);
  EXPECT_EQ(price(size), 2.5);
  const auto *created = static_cast<NorDateTime *>(GetResultSetValue("created", &size, set));
  EXPECT_EQ(size, NOR_DATE_TIME_SIZE);
  char *text = NorDateTimeToString(created);
  EXPECT_STREQ(text, "2024-02-29 23:59:58");
  free(text);
  const auto *day = static_cast<NorDateTime *>(GetResultSetValue("day", &size, set));
  // A date column yields a NorDateTime whose time part is null.
  EXPECT_EQ(day->time, nullptr);
  EXPECT_EQ(day->date->day, 31);
  EXPECT_EQ(*static_cast<int64_t *>(GetResultSetValue("big", &size, set)), 9000000000LL);

  ASSERT_NE(NextResultSetRow(set), nullptr);
  EXPECT_STREQ(static_cast<char *>(GetResultSetValue("name", &size, set)), "O'Brien");
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("qty", &size, set)), 60);
  GetResultSetValue("price", &size, set);
  EXPECT_EQ(price(size), -0.25);
  EXPECT_EQ(*static_cast<int64_t *>(GetResultSetValue("big", &size, set)), -1);

  ASSERT_NE(NextResultSetRow(set), nullptr);
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("id", &size, set)), 4);
  // For a NULL column, the value is null and size is set to 0. Size is first set to -1 to prove it
  // is written.
  for (const char *column : {"name", "qty", "price", "created", "day", "big"}) {
    size = -1;
    EXPECT_EQ(GetResultSetValue(column, &size, set), nullptr) << column;
    EXPECT_EQ(size, 0) << column;
  }
  EXPECT_EQ(NextResultSetRow(set), nullptr);
  FreeResultSet(set);
}

TEST_P(DatabaseSuite, QueryWithoutRowsKeepsItsColumns) {
  ResultSet *set = query("select id, name, qty from qv_items where id < 0");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->rowCount, 0);
  ASSERT_EQ(set->columnCount, 3);
  EXPECT_STREQ(GetResultSetColumnName(0, set), "id");
  EXPECT_STREQ(GetResultSetColumnName(2, set), "qty");
  FreeResultSet(set);
}

struct Pieces {
  std::string data;
  size_t position = 0;
};
// Hands out the data in pieces of up to 700 bytes from the current position. It returns
// BLOB_SOURCE_END once all bytes are given, so 2500 bytes go out as 700, 700, 700 and 400.
unsigned char next_piece(void **data, int32_t *length, void *context) {
  auto *pieces = static_cast<Pieces *>(context);
  if (pieces->position >= pieces->data.size()) return BLOB_SOURCE_END;
  *data = pieces->data.data() + pieces->position;
  *length = static_cast<int32_t>(std::min<size_t>(700, pieces->data.size() - pieces->position));
  pieces->position += static_cast<size_t>(*length);
  return 0;
}
struct Received {
  std::vector<int32_t> chunks;
  std::string data;
  int closings = 0;
};
// A null data pointer marks the end of a blob and is counted as a closing. Any other call is a
// chunk whose length is recorded.
void receive(const void *data, int32_t length, void *context) {
  auto *received = static_cast<Received *>(context);
  if (data == nullptr) {
    ++received->closings;
    return;
  }
  received->chunks.push_back(length);
  received->data.append(static_cast<const char *>(data), static_cast<size_t>(length));
}

TEST_P(DatabaseSuite, BlobRoundTrip) {
  run("drop table if exists qv_blobs");
  run(std::string("create table qv_blobs (id integer, data ") + GetParam().blobType + ")");
  Pieces pieces;
  // The byte pattern (i * 131) & 0xff starts at zero at i = 0, so zero bytes must survive the
  // round trip.
  for (int i = 0; i < 2500; ++i) pieces.data.push_back(static_cast<char>((i * 131) & 0xff));
  ASSERT_EQ(ExecuteUpdateBlob(handle_, "insert into qv_blobs (id, data) values (1, ?)", next_piece, &pieces), TRUE)
      << log_.messages();
  Received received;
  ResultSet *set = ExecuteQueryBlob(handle_, "select id, data from qv_blobs", receive, &received);
  ASSERT_NE(set, nullptr) << log_.messages();
  EXPECT_EQ(set->rowCount, 1);
  // Reading delivers 1024-byte chunks regardless of the 700-byte write pieces: 2500 = 1024 + 1024
  // + 452.
  EXPECT_EQ(received.chunks, (std::vector<int32_t>{1024, 1024, 452}));
  EXPECT_EQ(received.data, pieces.data);
  EXPECT_EQ(received.closings, 1);
  FreeResultSet(set);
  run("drop table qv_blobs");
}

// Inside the transaction, the uncommitted row is visible on the same handle. After rollback, it is
// gone.
TEST_P(DatabaseSuite, RolledBackTransactionLeavesNoRow) {
  ASSERT_EQ(BeginTransaction(handle_), TRUE);
  run("insert into qv_items (id) values (10)");
  EXPECT_EQ(ids(), std::vector<int32_t>{10}) << "visible inside the transaction";
  ASSERT_EQ(RollbackTransaction(handle_), TRUE);
  EXPECT_EQ(ids(), std::vector<int32_t>{});

  ASSERT_EQ(BeginTransaction(handle_), TRUE);
  run("insert into qv_items (id) values (11)");
  ASSERT_EQ(CommitTransaction(handle_), TRUE);
  // After commit, the connection is back in auto-commit, so row 12 persists without a transaction.
  run("insert into qv_items (id) values (12)");  // auto-commit again
  EXPECT_EQ(ids(), (std::vector<int32_t>{11, 12}));
}

TEST_P(DatabaseSuite, FailedStatementLeavesTheConnectionUsable) {
  // A failing statement returns FALSE and a failing query returns null. The insert that follows
  // shows the handle still works.
  EXPECT_EQ(ExecuteUpdate(handle_, "insert into qv_no_such_table values (1)"), FALSE);
  EXPECT_EQ(ExecuteQuery(handle_, "select nothing from qv_no_such_table"), nullptr);
  run("insert into qv_items (id) values (1)");
  EXPECT_EQ(ids(), std::vector<int32_t>{1});
}

TEST_P(DatabaseSuite, CreateDBOnTheDefaultConnection) {
  // The handle is given back before CreateDB and taken again after, so run and TearDown still have
  // a handle. A database is dropped only when CreateDB made one.
  ReleaseConnectionHandle("suite");
  const ZStatus created = CreateDB("qv_suite_db");
  handle_ = GetConnectionHandle("suite");
  EXPECT_EQ(created, GetParam().createsDatabases ? TRUE : FALSE) << log_.messages();
  if (created == TRUE) run("drop database qv_suite_db");
}

// Each instantiation's test names end in the backend label.
INSTANTIATE_TEST_SUITE_P(EveryDatabase, DatabaseSuite, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend> &info) { return std::string(info.param.label); });

}  // namespace
