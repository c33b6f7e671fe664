// Data-object tests that run on SQLite (with the unit tests) and on a
// throwaway PostgreSQL server (with the server tests): the server starts on
// first use in the test program and stops after its last test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/db/db_fixture.h"
#include "tests/support/database_servers.h"

namespace qvtest {

class PostgresOnDemand : public ::testing::Environment {
 public:
  void TearDown() override { server_.reset(); }
  // The connection string of the server, started on the first call; throws
  // std::runtime_error when it cannot start.
  std::string connection_string() {
    if (server_ == nullptr) server_ = std::make_unique<PostgresFixture>();
    return server_->connection_string(OdbcConfig::kPostgresDriver);
  }

 private:
  std::unique_ptr<PostgresFixture> server_;
};

inline PostgresOnDemand *const g_postgresOnDemand =
    static_cast<PostgresOnDemand *>(::testing::AddGlobalTestEnvironment(new PostgresOnDemand));

class ServerChoiceTest : public DatabaseTest {
 protected:
  // Opens the connection "main" on "SQLite" or "PostgreSQL" and sets the
  // dialect of that database for every table.
  void connect_main(const std::string &database) {
    const bool postgres = database == "PostgreSQL";
    if (postgres) {
      std::string connection;
      try {
        connection = g_postgresOnDemand->connection_string();
      } catch (const std::exception &failure) {
        FAIL() << "PostgreSQL cannot start: " << failure.what();
      }
      ASSERT_EQ(AddConnParamsEntry(CreateConnParamsEntry("F", 1, "server", nullptr, nullptr, 0, "main", 1,
                                                         connection.c_str(), "ODBC", "PGSQL")),
                TRUE);
    } else {
      add_sqlite_connection("main");
    }
    ASSERT_EQ(EstablishDBConnections(), TRUE);
    SetDSNMapValid(0, postgres ? DB_TYPE_PGSQL : DB_TYPE_SQLITE);
  }
};

}  // namespace qvtest
