// Shared set-up of the database tests: the process's ODBC configuration, the
// pool facility, a freshly initialised provider framework and dialect list,
// and a log captured at trace level. Everything is taken down after each
// test, so no connection, entry or slot leaks from one test to the next.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "zorrel/db/connections.h"
#include "db/odbc_calls.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/runtime/mem_pool.h"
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

// Runs a statement that must succeed on a claimed handle of the connection.
inline void run_on(const char *connectionName, const std::string &statement) {
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  ASSERT_NE(handle, nullptr) << connectionName;
  execute(handle, statement);
  ReleaseConnectionHandle(connectionName);
}

// The integer (4 or 8 bytes) a query returns first on the connection, or -1.
inline int64_t integer_of(const char *connectionName, const std::string &query) {
  ResultSet *set = ExecuteQuery(GetConnectionHandle(connectionName), query.c_str());
  ReleaseConnectionHandle(connectionName);
  int64_t n = -1;
  if (set != nullptr && set->rows != nullptr && set->rows->values != nullptr) {
    const ResultSetValue *value = set->rows->values;
    if (value->size == 8) {
      std::memcpy(&n, value->data, sizeof n);
    } else if (value->size == 4) {
      int32_t narrow = 0;
      std::memcpy(&narrow, value->data, sizeof narrow);
      n = narrow;
    }
  }
  FreeResultSet(set);
  return n;
}

// While `answer_lost()` is set, statements run (and are committed) but their
// callers are told they failed on a dead connection, as when the server goes
// away at the commit. install_lost_answers() puts the two hooks into the ODBC
// call table; the fixture's tear-down takes them out.
inline bool &answer_lost() {
  static bool lost = false;
  return lost;
}
inline void install_lost_answers() {
  answer_lost() = false;
  zorrel::odbc::calls().exec_direct = [](SQLHSTMT statement, SQLCHAR *text, SQLINTEGER length) {
    const SQLRETURN rc = zorrel::odbc::system_calls().exec_direct(statement, text, length);
    return answer_lost() ? static_cast<SQLRETURN>(SQL_ERROR) : rc;
  };
  zorrel::odbc::calls().get_connect_attr = [](SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER length, SQLINTEGER *written) -> SQLRETURN {
    if (attribute == SQL_ATTR_CONNECTION_DEAD && answer_lost()) {
      *static_cast<SQLUINTEGER *>(value) = SQL_CD_TRUE;
      return SQL_SUCCESS;
    }
    return zorrel::odbc::system_calls().get_connect_attr(connection, attribute, value, length, written);
  };
}

}  // namespace qvtest
