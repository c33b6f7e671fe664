// The ODBC provider on the SQLite driver: connection strings, conversion of
// fetched values, BLOB streaming, failures half-way, and data sources made
// through the installer.
#include "zorrel/db/odbc_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorrel/runtime/date_time.h"
#include "zorrel/store/data_types.h"
#include "tests/db/db_fixture.h"

namespace {

using qvtest::DatabaseTest;
using qvtest::execute;
using qvtest::OdbcConfig;
namespace odbc = zorrel::odbc;

// Each test gets its own open SQLite connection built from the "main" entry; the entry and the
// handle live until TearDown.
class OdbcProviderTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    entry_ = sqlite_entry("main");
    handle_ = OpenDBConnection(entry_);
    // A failed ASSERT ends SetUp early, but TearDown still runs, so it must cope with a null
    // handle_.
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_ != nullptr) CloseDBConnection(handle_);
    // The entry is freed only after the connection made from it has been closed.
    FreeConnParamsEntry(entry_);
    DatabaseTest::TearDown();
  }

  // The single row of a query, its values in column order.
  ResultSet *query(const std::string &text) { return ExecuteQuery(handle_, text.c_str()); }

  ConnParamsEntry *entry_ = nullptr;
  ConnectionHandle *handle_ = nullptr;
};

// The last connection string passed to driver_connect and the call count, reset for each case so
// one case never sees another's values.
std::string g_connection_text;
int g_connect_calls = 0;
// Stands in for driver_connect: it records the string the provider built, then forwards to the
// real system call so the connection still happens.
SQLRETURN recording_connect(SQLHDBC connection, SQLHWND window, SQLCHAR *text, SQLSMALLINT length, SQLCHAR *out,
                            SQLSMALLINT outSize, SQLSMALLINT *outLength, SQLUSMALLINT completion) {
  g_connection_text = reinterpret_cast<const char *>(text);
  ++g_connect_calls;
  return odbc::system_calls().driver_connect(connection, window, text, length, out, outSize, outLength, completion);
}

// With flag 0 the string is built from DSN, UID and PWD, and a null or "NULL" user or password
// leaves its slot empty, giving ";;".
TEST_F(OdbcProviderTest, ConnectionStrings) {
  struct Case {
    const char *dsn;
    const char *user;
    const char *password;
    unsigned char flag;
    const char *connectionString;
    const char *expected;  // null: no connection is attempted
    bool connects;
  };
  // With flag 1 the given connection string is used as is. A null connection string with flag 1
  // never reaches the driver. An unknown DSN is still sent to the driver and fails there.
  const Case cases[] = {
      {"mydsn", nullptr, nullptr, 0, nullptr, "DSN=mydsn;;;Driver={ODBC}", true},
      {"mydsn", "u", "NULL", 0, nullptr, "DSN=mydsn;UID=u;;Driver={ODBC}", true},
      {"mydsn", "u", "p", 0, nullptr, "DSN=mydsn;UID=u;PWD=p;Driver={ODBC}", true},
      {"mydsn", "u", "p", 1, "DSN=otherdsn;Timeout=500", "DSN=otherdsn;Timeout=500", true},
      {nullptr, nullptr, nullptr, 1, "DSN=otherdsn", nullptr, false},
      {"nosuchdsn", nullptr, nullptr, 0, nullptr, "DSN=nosuchdsn;;;Driver={ODBC}", false},
  };
  // From here every connection in the loop goes through recording_connect.
  odbc::calls().driver_connect = recording_connect;
  for (const Case &c : cases) {
    // A fresh capture for each case, so the messages checked below come only from that case.
    qvtest::LogCapture log(4);
    g_connection_text.clear();
    g_connect_calls = 0;
    ConnParamsEntry *entry = CreateConnParamsEntry("F", 1, c.dsn, c.user, c.password, 0, "conn", c.flag,
                                                   c.connectionString, "ODBC", "SQLITE");
    ConnectionHandle *handle = ODBCOpenConnection(entry);
    // The streamed text names the failing case: its expected string, or "no DSN".
    EXPECT_EQ(handle != nullptr, c.connects) << (c.expected ? c.expected : "no DSN");
    if (c.expected != nullptr) {
      EXPECT_EQ(g_connection_text, c.expected);
    } else {
      EXPECT_EQ(g_connect_calls, 0);
      EXPECT_EQ(log.messages(), "ODBC connection Parameter missing\n");
    }
    // The handle came from ODBCOpenConnection, not OpenDBConnection, so the test closes it and
    // frees its name and the handle itself. Closing must also null handle->connection.
    if (handle != nullptr) {
      EXPECT_STREQ(handle->connectionName, "conn");
      EXPECT_EQ(ODBCCloseConnection(handle), TRUE);
      EXPECT_EQ(handle->connection, nullptr);
      free(handle->connectionName);
      free(handle);
    } else if (c.expected != nullptr) {
      // rfind with position 0 checks that the log starts with this failure and the IM002 state.
      EXPECT_EQ(log.messages().rfind("Connecting to driver failed\nSTATE: IM002\n", 0), 0u) << log.messages();
    }
    FreeConnParamsEntry(entry);
  }
  EXPECT_EQ(ODBCOpenConnection(nullptr), nullptr);
}

// A second connection on the same entry is opened, closed and freed. The first connection must
// still run a query afterwards, and closing a null handle returns FALSE.
TEST_F(OdbcProviderTest, ClosingOneConnectionLeavesAnotherUsable) {
  ConnectionHandle *second = ODBCOpenConnection(entry_);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ODBCCloseConnection(second), TRUE);
  free(second->connectionName);
  free(second);
  ResultSet *set = query("select 1 as ONE");
  ASSERT_NE(set, nullptr) << "its environment is its own";
  FreeResultSet(set);
  EXPECT_EQ(ODBCCloseConnection(nullptr), FALSE);
}

// SQLite sorts NULL lowest, so "order by ID desc" puts the filled row first and the all-NULL row
// second.
TEST_F(OdbcProviderTest, FetchedValuesAreConverted) {
  execute(handle_, "drop table if exists VALS");
  execute(handle_,
          "create table VALS (ID integer, NAME varchar(20), FLAG tinyint, TS timestamp, D date, T time, "
          "AMOUNT double, BIG bigint, NOTE text)");
  execute(handle_,
          "insert into VALS values (-2147483648, 'O''Brien', 1, '2021-03-04 05:06:07.123', '2021-03-04', "
          "'05:06:07', -1.5e-300, 12345678901, 'note')");
  execute(handle_, "insert into VALS values (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  ResultSet *set = query("select * from VALS order by ID desc");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->columnCount, 9);
  // The codes depend on the declared column types: tinyint comes back as boolean, and text as
  // BLOB.
  EXPECT_EQ(GetResultSetColumnType("ID", set), NOR_SQL_INT);
  EXPECT_EQ(GetResultSetColumnType("NAME", set), NOR_SQL_STANDARD_CHAR);
  EXPECT_EQ(GetResultSetColumnType("FLAG", set), NOR_SQL_BOOLEAN);
  EXPECT_EQ(GetResultSetColumnType("TS", set), NOR_SQL_DATETIME);
  EXPECT_EQ(GetResultSetColumnType("AMOUNT", set), NOR_SQL_DOUBLE);
  EXPECT_EQ(GetResultSetColumnType("BIG", set), NOR_SQL_LONG_INT);
  EXPECT_EQ(GetResultSetColumnType("NOTE", set), NOR_SQL_BLOB) << "SQLite reports text as a long character type";

  ASSERT_NE(NextResultSetRow(set), nullptr);
  int32_t size = 0;
  // INT32_MIN checks that the lowest 4-byte value survives the conversion.
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("ID", &size, set)), INT32_MIN);
  EXPECT_EQ(size, 4);
  // The doubled quote in the literal stores one apostrophe. The size is the character count
  // without the terminator: 7.
  EXPECT_STREQ(static_cast<char *>(GetResultSetValue("NAME", &size, set)), "O'Brien");
  EXPECT_EQ(size, 7);
  EXPECT_EQ(*static_cast<unsigned char *>(GetResultSetValue("FLAG", &size, set)), 1);
  EXPECT_EQ(size, 1);
  // A timestamp fills both the date and time parts. A date column leaves time null and a time
  // column leaves date null, but all three report NOR_DATE_TIME_SIZE.
  const auto *ts = static_cast<NorDateTime *>(GetResultSetValue("TS", &size, set));
  EXPECT_EQ(size, NOR_DATE_TIME_SIZE);
  ASSERT_NE(ts->date, nullptr);
  ASSERT_NE(ts->time, nullptr);
  EXPECT_EQ(ts->date->year, 2021);
  EXPECT_EQ(ts->date->month, 3);
  EXPECT_EQ(ts->date->day, 4);
  EXPECT_EQ(ts->time->hour, 5);
  EXPECT_EQ(ts->time->minute, 6);
  EXPECT_EQ(ts->time->second, 7) << "the fraction is ignored";
  const auto *d = static_cast<NorDateTime *>(GetResultSetValue("D", &size, set));
  EXPECT_EQ(size, NOR_DATE_TIME_SIZE);
  EXPECT_EQ(d->date->day, 4);
  EXPECT_EQ(d->time, nullptr);
  const auto *t = static_cast<NorDateTime *>(GetResultSetValue("T", &size, set));
  EXPECT_EQ(t->date, nullptr);
  EXPECT_EQ(t->time->second, 7);
  // -1.5e-300 checks that a very small negative double keeps its exponent.
  EXPECT_DOUBLE_EQ(*static_cast<double *>(GetResultSetValue("AMOUNT", &size, set)), -1.5e-300);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(*static_cast<int64_t *>(GetResultSetValue("BIG", &size, set)), 12345678901LL);
  EXPECT_STREQ(static_cast<char *>(GetResultSetValue("NOTE", &size, set)), "note");
  EXPECT_EQ(size, 4);

  ASSERT_NE(NextResultSetRow(set), nullptr);
  // size is set to -1 before each call, so a call that never writes size fails the check for 0.
  for (int32_t i = 0; i < set->columnCount; ++i) {
    size = -1;
    EXPECT_EQ(GetResultSetValue(GetResultSetColumnName(i, set), &size, set), nullptr) << i;
    EXPECT_EQ(size, 0) << "an SQL NULL has size 0: column " << i;
  }
  FreeResultSet(set);
}

// Only the stored 1 reads back as 1. The values 0 and 7, and 'yes' (which SQLite keeps as text in
// this column), all read as 0. Each value has size 1.
TEST_F(OdbcProviderTest, TinyintTextOneIsTrueEverythingElseFalse) {
  execute(handle_, "drop table if exists FLAGS");
  execute(handle_, "create table FLAGS (N integer, FLAG tinyint)");
  execute(handle_, "insert into FLAGS values (1, 1), (2, 0), (3, 7), (4, 'yes')");
  ResultSet *set = query("select FLAG from FLAGS order by N");
  ASSERT_NE(set, nullptr);
  const unsigned char expected[] = {1, 0, 0, 0};
  for (unsigned char flag : expected) {
    ASSERT_NE(NextResultSetRow(set), nullptr);
    int32_t size = 0;
    EXPECT_EQ(*static_cast<unsigned char *>(GetResultSetValue("FLAG", &size, set)), flag);
    EXPECT_EQ(size, 1);
  }
  FreeResultSet(set);
}

// With no rows the set still reports its two columns and their names, and the first
// NextResultSetRow returns null.
TEST_F(OdbcProviderTest, QueryWithoutRowsKeepsItsColumns) {
  execute(handle_, "drop table if exists EMPTY");
  execute(handle_, "create table EMPTY (ID integer, NAME varchar(10))");
  ResultSet *set = query("select ID, NAME from EMPTY");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->rowCount, 0);
  EXPECT_EQ(set->columnCount, 2);
  EXPECT_STREQ(GetResultSetColumnName(1, set), "NAME");
  EXPECT_EQ(NextResultSetRow(set), nullptr);
  FreeResultSet(set);
}

// SQLite does not enforce varchar(2), so all 300 characters are stored. The whole value must come
// back, and the column after it must still read correctly.
TEST_F(OdbcProviderTest, ValueLongerThanItsDeclaredSizeIsReadWhole) {
  execute(handle_, "drop table if exists SHORT");
  execute(handle_, "create table SHORT (C varchar(2), D varchar(200))");
  const std::string longText(300, 'x');
  execute(handle_, "insert into SHORT values ('" + longText + "', 'after')");
  ResultSet *set = query("select C, D from SHORT");
  ASSERT_NE(set, nullptr);
  NextResultSetRow(set);
  int32_t size = 0;
  EXPECT_EQ(static_cast<char *>(GetResultSetValue("C", &size, set)), longText);
  EXPECT_EQ(size, 300);
  EXPECT_STREQ(static_cast<char *>(GetResultSetValue("D", &size, set)), "after");
  FreeResultSet(set);
}

// Many rows fill several storage blocks; a value larger than a block gets one
// of its own; the date records of every row go with the set.
TEST_F(OdbcProviderTest, LargeResultsKeepEveryValue) {
  execute(handle_, "drop table if exists MANY");
  execute(handle_, "create table MANY (ID integer, NAME varchar(30), D date, NOTE varchar(10))");
  // One transaction wraps the 40 batch inserts of 500 rows each.
  ASSERT_EQ(BeginTransaction(handle_), TRUE);
  for (int first = 0; first < 20000; first += 500) {
    std::string insert = "insert into MANY values ";
    // Only the first row of a batch has no leading comma. The day cycles 1 to 28, so id 29 gets
    // 2020-01-02.
    for (int id = first; id < first + 500; ++id) {
      insert += (id > first ? ",(" : "(") + std::to_string(id) + ",'name " + std::to_string(id) +
                "','2020-01-" + std::to_string(1 + id % 28) + "',NULL)";
    }
    execute(handle_, insert);
  }
  const std::string large(300000, 'L');
  // Only row 12345 gets a 300000-character note; every other NOTE stays NULL.
  execute(handle_, "update MANY set NOTE = '" + large + "' where ID = 12345");
  ASSERT_EQ(CommitTransaction(handle_), TRUE);

  ResultSet *set = query("select ID, NAME, D, NOTE from MANY order by ID");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->rowCount, 20000);
  int expected = 0;
  // Rows come back in ID order, so expected is both the row index and the ID that row should hold.
  while (NextResultSetRow(set) != nullptr) {
    int32_t size = 0;
    ASSERT_EQ(*static_cast<int32_t *>(GetResultSetValue("ID", &size, set)), expected);
    ASSERT_EQ(std::string(static_cast<char *>(GetResultSetValue("NAME", &size, set))),
              "name " + std::to_string(expected));
    ASSERT_EQ(static_cast<NorDateTime *>(GetResultSetValue("D", &size, set))->date->day, 1 + expected % 28);
    const char *note = static_cast<char *>(GetResultSetValue("NOTE", &size, set));
    if (expected == 12345) {
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(size, 300000);
      EXPECT_EQ(std::string(note), large);
    } else {
      ASSERT_EQ(note, nullptr);
    }
    ++expected;
  }
  // Checks that the loop saw all 20000 rows, not just that rowCount said so.
  EXPECT_EQ(expected, 20000);
  FreeResultSet(set);
}

// A BLOB source handing out a buffer in fixed pieces, and a sink recording
// the chunks it receives.
struct PieceSource {
  // The bytes to hand out, the largest piece per call, and how far handing out has got.
  std::string data;
  size_t piece = 1000;
  size_t position = 0;
};
// Hands out at most `piece` bytes from the current position and moves the position on. For 2500
// bytes with pieces of 1000 it gives 1000, 1000 and 500, then BLOB_SOURCE_END. An empty source
// ends on the first call.
unsigned char next_piece(void **data, int32_t *length, void *context) {
  auto *source = static_cast<PieceSource *>(context);
  if (source->position >= source->data.size()) return BLOB_SOURCE_END;
  *data = source->data.data() + source->position;
  *length = static_cast<int32_t>(std::min(source->piece, source->data.size() - source->position));
  source->position += static_cast<size_t>(*length);
  return 0;
}
struct SinkRecord {
  // The length of each chunk received, their joined bytes, and how many closing calls came.
  std::vector<int32_t> chunks;
  std::string data;
  int closings = 0;
};
// A call with null data and length 0 closes one value. Any other call appends a chunk.
void record_chunk(const void *data, int32_t length, void *context) {
  auto *record = static_cast<SinkRecord *>(context);
  if (data == nullptr) {
    EXPECT_EQ(length, 0);
    ++record->closings;
    return;
  }
  record->chunks.push_back(length);
  record->data.append(static_cast<const char *>(data), static_cast<size_t>(length));
}

// The 2500 source bytes are written in pieces of 1000, but the sink receives them in chunks of at
// most 1024: 1024 + 1024 + 452.
TEST_F(OdbcProviderTest, BlobTravelsInChunks) {
  execute(handle_, "drop table if exists BLOBS");
  execute(handle_, "create table BLOBS (ID integer, DATA blob)");
  PieceSource source;
  for (int i = 0; i < 2500; ++i) source.data.push_back(static_cast<char>(i * 7));
  // On failure the captured log is printed to show the driver's complaint.
  ASSERT_EQ(ExecuteUpdateBlob(handle_, "insert into BLOBS values (1, ?)", next_piece, &source), TRUE) << log_.messages();
  PieceSource empty;
  ASSERT_EQ(ExecuteUpdateBlob(handle_, "insert into BLOBS values (2, ?)", next_piece, &empty), TRUE);
  execute(handle_, "insert into BLOBS values (3, NULL)");

  SinkRecord record;
  // Row 2's empty BLOB and row 3's NULL add no chunks, only their closing calls, so all chunks
  // come from row 1.
  ResultSet *set = ExecuteQueryBlob(handle_, "select ID, DATA from BLOBS order by ID", record_chunk, &record);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(record.chunks, (std::vector<int32_t>{1024, 1024, 452}));
  EXPECT_EQ(record.data, source.data);
  EXPECT_EQ(record.closings, 3) << "every value ends with its closing call, an empty or NULL one too";
  ASSERT_EQ(set->rowCount, 3);
  NextResultSetRow(set);
  int32_t size = -1;
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("ID", &size, set)), 1);
  // A BLOB sent to the sink is not kept in the set: reading it gives null with size 0.
  EXPECT_EQ(GetResultSetValue("DATA", &size, set), nullptr) << "the value went to the sink";
  EXPECT_EQ(size, 0);
  FreeResultSet(set);
}

// The third fetch, which would return row 3, is made to fail. The query must then return null and
// log the failure.
TEST_F(OdbcProviderTest, FailedFetchEndsTheQueryAndFreesWhatWasBuilt) {
  execute(handle_, "drop table if exists ROWS3");
  execute(handle_, "create table ROWS3 (ID integer)");
  execute(handle_, "insert into ROWS3 values (1), (2), (3)");
  // Static because only a lambda with no captures converts to the function pointer; it is reset
  // each run since its value outlives the test.
  static int fetches;
  fetches = 0;
  odbc::calls().fetch = [](SQLHSTMT statement) -> SQLRETURN {
    return ++fetches == 3 ? SQL_ERROR : odbc::system_calls().fetch(statement);
  };
  EXPECT_EQ(query("select ID from ROWS3"), nullptr);
  EXPECT_NE(log_.messages().find("SQLFetch failed\nSTATE: "), std::string::npos);
  // Restores every call to the real one before querying again. The same query then returns all 3
  // rows, so the connection is still usable.
  odbc::calls() = odbc::system_calls();
  ResultSet *set = query("select ID from ROWS3");
  ASSERT_NE(set, nullptr) << "the connection stays usable";
  EXPECT_EQ(set->rowCount, 3);
  FreeResultSet(set);
}

// An update, a query and a BLOB insert on a missing table each return failure. The log must hold
// the provider's message for both the prepared and the direct path, plus the driver's own text.
TEST_F(OdbcProviderTest, FailedStatementsLeaveTheConnectionUsable) {
  EXPECT_EQ(ExecuteUpdate(handle_, "update NO_SUCH_TABLE set A = 1"), FALSE);
  EXPECT_EQ(query("select * from NO_SUCH_TABLE"), nullptr);
  PieceSource nothing;
  EXPECT_EQ(ExecuteUpdateBlob(handle_, "insert into NO_SUCH_TABLE values (?)", next_piece, &nothing), FALSE);
  const std::string messages = log_.messages();
  EXPECT_NE(messages.find("SQLExecute failed\nSTATE: "), std::string::npos) << messages;  // SQLite prepares lazily
  EXPECT_NE(messages.find("SQLExecDirect failed\nSTATE: "), std::string::npos) << messages;
  EXPECT_NE(messages.find("no such table"), std::string::npos) << "the driver's own message is logged";
  ResultSet *set = query("select 2 as TWO");
  ASSERT_NE(set, nullptr);
  FreeResultSet(set);
}

// The table holds 36 mappings. Types without one give 0, among them SQL_REAL, SQL_WVARCHAR,
// SQL_TYPE_DATE, SQL_DECIMAL and the made-up 999. SQL_LONGVARCHAR and SQL_LONGVARBINARY share code
// 20.
TEST(OdbcTypes, MappingTable) {
  EXPECT_EQ(odbc::type_table_size(), 36);
  struct Case {
    SQLSMALLINT sqlType;
    unsigned char code;
  };
  const Case cases[] = {{SQL_BIGINT, 7},        {SQL_SMALLINT, 3},   {SQL_INTEGER, 5},   {SQL_REAL, 0},
                        {SQL_FLOAT, 9},         {SQL_DOUBLE, 10},    {SQL_CHAR, 14},     {SQL_VARCHAR, 15},
                        {SQL_LONGVARCHAR, 20},  {SQL_WVARCHAR, 0},   {SQL_DATE, 16},     {SQL_TIME, 17},
                        {SQL_TIMESTAMP, 18},    {SQL_TYPE_DATE, 0},  {SQL_TYPE_TIMESTAMP, 0},
                        {SQL_LONGVARBINARY, 20}, {SQL_INTERVAL_DAY_TO_SECOND, 0}, {SQL_BIT, 0},
                        {SQL_TINYINT, 19},      {SQL_NUMERIC, 13},   {SQL_DECIMAL, 0},   {999, 0}};
  for (const Case &c : cases) EXPECT_EQ(odbc::library_type_of(c.sqlType), c.code) << c.sqlType;
}

// ---- data sources ----

using DsnTest = DatabaseTest;

TEST_F(DsnTest, CreatedDataSourceLeavesOutNullAttributesAndConnects) {
  const std::string database = qvtest::odbc_config().path("created.db");
  // The three attribute arguments given as "NULL" or "null" must leave no SERVER or UID key in the
  // data source's section.
  ASSERT_EQ(CreateDSN("created", "made by a test", "NULL", "null", "NULL", database.c_str(),
                      OdbcConfig::kSqliteDriver),
            TRUE);
  const std::string ini = qvtest::read_file(qvtest::odbc_config().path("odbc.ini"));
  const size_t section = ini.find("[created]");
  ASSERT_NE(section, std::string::npos) << ini;
  // The section ends at the next line starting with "[". When there is none, find gives npos and
  // substr keeps the rest of the file.
  const std::string body = ini.substr(section, ini.find("\n[", section + 1) - section);
  EXPECT_NE(body.find("DESCRIPTION"), std::string::npos) << body;
  EXPECT_NE(body.find(database), std::string::npos) << body;
  EXPECT_EQ(body.find("SERVER"), std::string::npos) << body;
  EXPECT_EQ(body.find("UID"), std::string::npos) << body;

  // Connects by the new DSN name through OpenDBConnection, and creates a table to show the
  // database file can be used.
  ConnParamsEntry *entry = CreateConnParamsEntry("F", 1, "created", nullptr, nullptr, 0, "created", 0, nullptr,
                                                 "ODBC", "SQLITE");
  ConnectionHandle *handle = OpenDBConnection(entry);
  ASSERT_NE(handle, nullptr);
  execute(handle, "create table if not exists HERE (ID integer)");
  CloseDBConnection(handle);
  FreeConnParamsEntry(entry);
}

TEST_F(DsnTest, DefinitionFileMakesEachSourceAndReportsFailures) {
  const std::string file = qvtest::odbc_config().path("dsns.txt");
  // Each line gives a name, a description, three NULL fields, the database path, then the driver
  // name, which may contain spaces and follow several blanks.
  qvtest::write_file(file, "fromfile first NULL NULL NULL " + qvtest::odbc_config().path("fromfile.db") +
                               "   " + OdbcConfig::kSqliteDriver + "\n" +
                               "broken second NULL NULL NULL nowhere No Such Driver\n");
  // The broken line's driver does not exist: the failure is logged and its section is left out,
  // but the file as a whole still returns TRUE.
  EXPECT_EQ(CreateDSNsFromFile(file.c_str()), TRUE);
  EXPECT_TRUE(log_.has("ERROR", "Creating DSN broken Failed\n"));
  const std::string ini = qvtest::read_file(qvtest::odbc_config().path("odbc.ini"));
  EXPECT_NE(ini.find("[fromfile]"), std::string::npos);
  EXPECT_EQ(ini.find("[broken]"), std::string::npos);

  // A missing file, or a null DSN and driver name, gives FALSE with its own error message.
  EXPECT_EQ(CreateDSNsFromFile("/nonexistent/dsns.txt"), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Error opening File /nonexistent/dsns.txt \n"));
  EXPECT_EQ(CreateDSN("x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "DriverName or DSN name is NULL \n"));
}

}  // namespace
