// Fetching 200,000 rows (ID, NAME, AGE, SCORE) from a SQLite file through
// ODBCExecuteQuery, which converts every value into a ResultSet, against a
// bare SQLBindCol/SQLFetch loop into native buffers on the same data source.
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/ratio_reporter.h"
#include "zorrel/db/connections.h"
#include "db/odbc_calls.h"
#include "zorrel/db/odbc_provider.h"
#include "zorrel/db/result_set.h"

namespace {

constexpr int kRows = 200000;
constexpr const char *kQuery = "select ID, NAME, AGE, SCORE from PEOPLE";

// A SQLite file of kRows rows behind the data source "benchdsn", in a
// temporary folder that goes with the process.
class BenchDatabase {
 public:
  BenchDatabase() {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/zorrel_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    std::ofstream(folder_ / "odbcinst.ini") << "[Bench SQLite]\nDriver=" << QV_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(folder_ / "odbc.ini") << "[benchdsn]\nDriver=Bench SQLite\nDatabase="
                                        << (folder_ / "bench.db").string() << "\n";
    // unixODBC reads odbcinst.ini and odbc.ini from the ODBCSYSINI folder, so this must be set
    // before the connection is opened.
    setenv("ODBCSYSINI", folder_.c_str(), 1);
    entry_ = CreateConnParamsEntry("F", 1, "benchdsn", nullptr, nullptr, 0, "bench", 0, nullptr, "ODBC", "SQLITE");
    handle_ = ODBCOpenConnection(entry_);
    // Throwing here leaves the temporary folder behind, since no destructor runs for an object
    // that was never fully built.
    if (handle_ == nullptr) throw std::runtime_error("cannot open the bench data source");
    fill();
  }
  ~BenchDatabase() {
    // The connection name is freed before the handle, because it is read through that handle.
    ODBCCloseConnection(handle_);
    free(handle_->connectionName);
    free(handle_);
    FreeConnParamsEntry(entry_);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
  }

  ConnectionHandle *handle() const { return handle_; }

 private:
  void run(const std::string &statement) {
    // Any result other than TRUE aborts construction with the failing statement in the message.
    if (ODBCExecuteUpdate(handle_, statement.c_str()) != TRUE) throw std::runtime_error("failed: " + statement);
  }

  void fill() {
    run("create table PEOPLE (ID integer, NAME varchar(40), AGE integer, SCORE double)");
    // All inserts go into one transaction: 400 statements of 500 rows each make up the 200,000
    // rows.
    ODBCBeginTransaction(handle_);
    for (int first = 0; first < kRows; first += 500) {
      std::string insert = "insert into PEOPLE values ";
      for (int id = first; id < first + 500; ++id) {
        char row[96];
        // A comma precedes every row except the first of a statement; for id 501 the row is
        // (501,'person number 501',29,501.25), since 18 + 501 % 70 = 29.
        std::snprintf(row, sizeof row, "%s(%d,'person number %d',%d,%d.25)", id > first ? "," : "", id, id,
                      18 + id % 70, id % 1000);
        insert += row;
      }
      run(insert);
    }
    ODBCCommitTransaction(handle_);
  }

  std::filesystem::path folder_;
  ConnParamsEntry *entry_ = nullptr;
  ConnectionHandle *handle_ = nullptr;
};

BenchDatabase &database() {
  // The instance lives until process exit, and its destructor then removes the folder.
  static BenchDatabase instance;
  return instance;
}

void BM_OdbcExecuteQuery(benchmark::State &state) {
  ConnectionHandle *handle = database().handle();
  for (auto _ : state) {
    ResultSet *set = ODBCExecuteQuery(handle, kQuery);
    // A short row count counts as a failure too, so that both benchmarks are timed on the full
    // result.
    if (set == nullptr || set->rowCount != kRows) {
      state.SkipWithError("the query failed");
      break;
    }
    FreeResultSet(set);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OdbcExecuteQuery)->Unit(benchmark::kMillisecond);

// The peer: the same statement on the same connection, fetched into bound
// native buffers and only read.
void BM_BareOdbcFetchLoop(benchmark::State &state) {
  // The library's connection handle wraps a provider connection; the raw ODBC connection is taken
  // from it so the peer runs on the same session.
  const auto *connection = static_cast<const zorrel::odbc::Connection *>(database().handle()->connection);
  for (auto _ : state) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocStmt(connection->connection, &statement);
    SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(const_cast<char *>(kQuery)), SQL_NTS);
    SQLINTEGER id = 0, age = 0;
    // NAME is varchar(40), so 41 bytes hold the longest value plus its terminator.
    char name[41];
    double score = 0;
    SQLLEN indicators[4];
    SQLBindCol(statement, 1, SQL_C_SLONG, &id, 0, &indicators[0]);
    SQLBindCol(statement, 2, SQL_C_CHAR, name, sizeof name, &indicators[1]);
    SQLBindCol(statement, 3, SQL_C_SLONG, &age, 0, &indicators[2]);
    SQLBindCol(statement, 4, SQL_C_DOUBLE, &score, 0, &indicators[3]);
    int64_t rows = 0, sum = 0;
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
      ++rows;
      // Reading every bound value keeps the fetch from being optimised away and makes the peer
      // touch as much data as the ResultSet conversion.
      sum += id + age + name[0] + static_cast<int64_t>(score);
    }
    benchmark::DoNotOptimize(sum);
    // The cursor and statement are released each iteration, so every round executes the query
    // afresh, as ODBCExecuteQuery does.
    SQLCloseCursor(statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    if (rows != kRows) {
      state.SkipWithError("the fetch loop failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareOdbcFetchLoop)->Unit(benchmark::kMillisecond);

// Neither benchmark uses real time, so the names carry no suffix and CPU times are compared.
qvbench::RegisterRatio odbc_ratio("BM_OdbcExecuteQuery", "BM_BareOdbcFetchLoop", 1.3);

}  // namespace
