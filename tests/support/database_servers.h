// Throwaway database servers for the tests: a PostgreSQL 15 and a MariaDB
// instance, each initialised in a temporary folder, listening on a free
// loopback port (and a unix socket in that folder), and stopped with its
// fixture. PostgreSQL refuses to run as root, so under root it runs as the
// unprivileged user kServerUser (created when missing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

constexpr const char *kServerUser = "qvtest";

class PostgresFixture {
 public:
  // Starts the server; throws std::runtime_error with the reason when it cannot.
  // Durable: the server syncs its writes to disk (fsync on), as in
  // production; tests run faster without.
  explicit PostgresFixture(bool durable = false);
  ~PostgresFixture();
  PostgresFixture(const PostgresFixture &) = delete;
  PostgresFixture &operator=(const PostgresFixture &) = delete;

  std::uint16_t port() const { return port_; }
  // ODBC connection string for the superuser "postgres" on database "postgres".
  std::string connection_string(const std::string &driver) const;

  // Stops the server (ending its sessions) and starts it again on the same
  // port and data, for tests of connections lost under a running program.
  // start() throws std::runtime_error when the server does not come back.
  void stop();
  void start();

 private:
  bool launch();

  TempDir folder_;
  bool durable_ = false;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

class MariadbFixture {
 public:
  // The database made for the tests.
  static constexpr const char *kDatabase = "qvtest";

  // Starts the server and creates kDatabase; throws std::runtime_error with
  // the reason when it cannot.
  MariadbFixture();
  ~MariadbFixture();
  MariadbFixture(const MariadbFixture &) = delete;
  MariadbFixture &operator=(const MariadbFixture &) = delete;

  std::string socket() const { return folder_ / "mysqld.sock"; }
  std::uint16_t port() const { return port_; }
  // ODBC connection string for root on kDatabase, through the socket.
  std::string connection_string(const std::string &driver) const;

  // As PostgresFixture::stop and start.
  void stop();
  void start();

 private:
  bool launch();

  TempDir folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace qvtest
