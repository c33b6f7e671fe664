// Shared set-up of the database tests: the process's ODBC configuration, the
// pool facility, a freshly initialised provider framework and dialect list,
// and a log captured at trace level. Everything is taken down after each
// test, so no connection, entry or slot leaks from one test to the next.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/connections.h"
#include "db/odbc_calls.h"
#include "db/provider.h"
#include "db/query_generation.h"
#include "runtime/mem_pool.h"
#include "tests/store/log_capture.h"
#include "tests/support/odbc_config.h"

namespace qvtest {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    odbc_config();
    ASSERT_EQ(InitializeMemPool(), TRUE);
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    ASSERT_EQ(InitDBProvider(), TRUE);
    InitQueryGenerators();
    SetConnectionClock(nullptr);
  }

  void TearDown() override {
    FreeAllConnectionPools();
    FreeAllConnParamsEntries();
    FreeAllDataSourceMapEntries();
    FreeQueryGenerators();
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    gv_dsnMapValid = 0;
    gv_defaultDBType = 0;
    SetConnectionClock(nullptr);
    zorrel::odbc::calls() = zorrel::odbc::system_calls();
    TerminateMemPool();
  }

  // A new entry for one of the SQLite data sources of the test configuration.
  static ConnParamsEntry *sqlite_entry(const char *connectionName, const char *dsn = OdbcConfig::kMainDsn) {
    return CreateConnParamsEntry("F", 1, dsn, nullptr, nullptr, 0, connectionName, 0, nullptr, "ODBC", "SQLITE");
  }

  // Adds an entry for the main SQLite data source under that name.
  static void add_sqlite_connection(const char *connectionName, const char *dsn = OdbcConfig::kMainDsn) {
    ASSERT_EQ(AddConnParamsEntry(sqlite_entry(connectionName, dsn)), TRUE);
  }

  LogCapture log_{4};
};

// Runs a statement that must succeed.
inline void execute(ConnectionHandle *handle, const std::string &statement) {
  ASSERT_EQ(ExecuteUpdate(handle, statement.c_str()), TRUE) << statement;
}

}  // namespace qvtest
