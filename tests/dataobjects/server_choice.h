// Data-object tests that run on SQLite (with the unit tests) and on
// throwaway PostgreSQL and MariaDB servers (with the server tests): a server
// starts on first use in the test program and stops after its last test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/db/db_fixture.h"
#include "tests/support/database_servers.h"

namespace qvtest {

// A server of the fixture type, started on first use and stopped after the
// test program's last test.
template <typename Fixture>
class ServerOnDemand : public ::testing::Environment {
 public:
  explicit ServerOnDemand(const char *driver) : driver_(driver) {}
  void TearDown() override { server_.reset(); }
  // The connection string of the server, started on the first call; throws
  // std::runtime_error when it cannot start.
  std::string connection_string() {
    if (server_ == nullptr) server_ = std::make_unique<Fixture>();
    return server_->connection_string(driver_);
  }

 private:
  const char *driver_;
  std::unique_ptr<Fixture> server_;
};

inline ServerOnDemand<PostgresFixture> *const g_postgresOnDemand = static_cast<ServerOnDemand<PostgresFixture> *>(
    ::testing::AddGlobalTestEnvironment(new ServerOnDemand<PostgresFixture>(OdbcConfig::kPostgresDriver)));
inline ServerOnDemand<MariadbFixture> *const g_mariadbOnDemand = static_cast<ServerOnDemand<MariadbFixture> *>(
    ::testing::AddGlobalTestEnvironment(new ServerOnDemand<MariadbFixture>(OdbcConfig::kMariadbDriver)));

class ServerChoiceTest : public DatabaseTest {
 protected:
  // Opens the connection "main" on "SQLite", "PostgreSQL" or "MariaDB" and
  // sets the dialect of that database for every table.
  void connect_main(const std::string &database) {
    const bool postgres = database == "PostgreSQL";
    const bool mariadb = database == "MariaDB";
    if (postgres || mariadb) {
      std::string connection;
      try {
        connection = postgres ? g_postgresOnDemand->connection_string() : g_mariadbOnDemand->connection_string();
      } catch (const std::exception &failure) {
        FAIL() << database << " cannot start: " << failure.what();
      }
      ASSERT_EQ(AddConnParamsEntry(CreateConnParamsEntry("F", 1, "server", nullptr, nullptr, 0, "main", 1,
                                                         connection.c_str(), "ODBC", postgres ? "PGSQL" : "MYSQL")),
                TRUE);
    } else {
      add_sqlite_connection("main");
    }
    ASSERT_EQ(EstablishDBConnections(), TRUE);
    SetDSNMapValid(0, postgres ? DB_TYPE_PGSQL : mariadb ? DB_TYPE_MYSQL : DB_TYPE_SQLITE);
  }
};

}  // namespace qvtest
