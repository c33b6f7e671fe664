/*
 * Starts and stops throwaway PostgreSQL and MariaDB servers for the tests. Each constructor fills
 * a data folder inside its temporary folder, then tries launch() up to three times, each time on a
 * newly chosen free loopback port. launch() starts the server through a setpriv prefix that ends
 * it with the test process, waits for the port, then polls a readiness tool until the server
 * answers. stop() drops the running server, and start() launches it again on the same port and
 * data. Every tool writes to a log file in the folder, which is read back into the exception text
 * on failure.
 */
#include "tests/support/database_servers.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qvtest {
namespace {

// Fixed install location of the version 15 programs; postgres_program checks each one there.
constexpr const char *kPostgresBin = "/usr/lib/postgresql/15/bin";

// head is taken by value, so the tail is appended to a copy that is returned.
std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string> &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The command prefix of a server program: it ends with the test process (a
// crashed test leaves no server behind) and, for PostgreSQL under root, runs
// as kServerUser (created when missing) in a folder handed to that user.
std::vector<std::string> server_prefix(const std::string &folder, bool unprivileged) {
  // --pdeathsig TERM makes the kernel send SIGTERM to the server when the test process dies.
  // MariaDB, and PostgreSQL when not root, get only this prefix.
  std::vector<std::string> prefix = {find_program("setpriv"), "--pdeathsig", "TERM"};
  if (!unprivileged || geteuid() != 0) return prefix;
  // The user is created only when missing. A failed useradd is fatal only if the user still does
  // not exist afterwards, for example when it appeared in between.
  if (getpwnam(kServerUser) == nullptr &&
      run_program({find_program("useradd"), "-r", "-M", "-s", "/usr/sbin/nologin", kServerUser},
                  folder + "/useradd.log") != 0 &&
      getpwnam(kServerUser) == nullptr) {
    throw std::runtime_error(std::string("cannot create the user ") + kServerUser + ":\n" +
                             read_file(folder + "/useradd.log"));
  }
  const passwd *user = getpwnam(kServerUser);
  // The unprivileged server must own its folder to write its data, socket and logs there.
  if (user == nullptr || chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
    throw std::runtime_error(std::string("cannot hand the server folder to ") + kServerUser);
  }
  // Drops root's user, group and supplementary groups before the server program starts.
  prefix.insert(prefix.end(), {std::string("--reuid=") + kServerUser, std::string("--regid=") + kServerUser,
                               "--clear-groups"});
  return prefix;
}

std::string postgres_program(const std::string &name) {
  const std::string path = std::string(kPostgresBin) + "/" + name;
  // Reports a missing program with its path instead of a failed start.
  if (access(path.c_str(), X_OK) != 0) {
    throw std::runtime_error(path + " is not installed (scripts/setup-deps.sh installs postgresql-15)");
  }
  return path;
}

// mariadbd and its installer refuse to run as root unless told to.
std::vector<std::string> root_user() {
  if (geteuid() == 0) return {"--user=root"};
  return {};
}

}  // namespace

// initdb runs as the same user as the server, so the data folder belongs to it. --auth=trust lets
// the connection string omit a password, and --no-sync only speeds up initialisation.
PostgresFixture::PostgresFixture(bool durable) : durable_(durable) {
  const std::string folder = folder_.str();
  const std::vector<std::string> prefix = server_prefix(folder, true);
  if (run_program(concat(prefix, {postgres_program("initdb"), "-D", folder + "/data", "-U", "postgres",
                                  "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync"}),
                  folder + "/initdb.log") != 0) {
    throw std::runtime_error("initdb failed:\n" + read_file(folder + "/initdb.log"));
  }
  // A port found free can be taken before the server binds it, so up to three ports are tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_loopback_port();
    if (launch()) return;
  }
  throw std::runtime_error("PostgreSQL did not start:\n" + read_file(folder + "/server.log"));
}

// Shuts down through pg_ctl rather than only dropping the process.
PostgresFixture::~PostgresFixture() { stop(); }

bool PostgresFixture::launch() {
  const std::string folder = folder_.str();
  // fsync and full_page_writes are turned on only for a durable fixture.
  process_ = std::make_unique<ServerProcess>(
      concat(server_prefix(folder, true),
             {postgres_program("postgres"), "-D", folder + "/data", "-p", std::to_string(port_), "-c",
              "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + folder, "-c",
              durable_ ? "fsync=on" : "fsync=off", "-c", durable_ ? "full_page_writes=on" : "full_page_writes=off"}),
      folder + "/server.log");
  // Waits up to 30 s for the port, then up to 300 × 100 ms for pg_isready to succeed.
  if (process_->wait_for_ports({port_}, std::chrono::seconds(30))) {
    // The port opens before the server takes sessions ("the database system
    // is starting up"): wait until it answers that it accepts them.
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (run_program({postgres_program("pg_isready"), "-q", "-h", "127.0.0.1", "-p", std::to_string(port_)},
                      folder + "/isready.log") == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // A null process_ is what start() and stop() read as "no server running".
  process_.reset();
  return false;
}

void PostgresFixture::stop() {
  if (process_ == nullptr) return;
  // A fast shutdown ends the sessions still open instead of waiting for them.
  const std::string folder = folder_.str();
  // pg_ctl runs under the same prefix and so as the data folder's owner. -w waits for the stop to
  // finish, and its result is ignored because process_ is dropped anyway.
  run_program(concat(server_prefix(folder, true),
                     {postgres_program("pg_ctl"), "stop", "-D", folder + "/data", "-m", "fast", "-w"}),
              folder + "/stop.log");
  process_.reset();
}

void PostgresFixture::start() {
  // Does nothing while a server is still running.
  if (process_ == nullptr && !launch()) {
    throw std::runtime_error("PostgreSQL did not start again:\n" + read_file(folder_.str() + "/server.log"));
  }
}

std::string PostgresFixture::connection_string(const std::string &driver) const {
  return "Driver={" + driver + "};Servername=127.0.0.1;Port=" + std::to_string(port_) +
         ";Database=postgres;Username=postgres;";
}

MariadbFixture::MariadbFixture() {
  const std::string folder = folder_.str();
  const std::string data = folder + "/data";
  // --no-defaults keeps option files of the machine out of the test server.
  if (run_program(concat({find_program("mariadb-install-db"), "--no-defaults", "--datadir=" + data,
                          "--auth-root-authentication-method=normal", "--skip-test-db"},
                         root_user()),
                  folder + "/install.log") != 0) {
    throw std::runtime_error("mariadb-install-db failed:\n" + read_file(folder + "/install.log"));
  }
  // The loop ends as soon as a launch leaves a process behind.
  for (int attempt = 0; attempt < 3 && process_ == nullptr; ++attempt) {
    port_ = free_loopback_port();
    launch();
  }
  if (process_ == nullptr) {
    throw std::runtime_error("MariaDB did not start:\n" + read_file(folder + "/server.log") +
                             read_file(folder + "/error.log"));
  }
  // Connects as root through the unix socket to create the test database.
  if (run_program({find_program("mariadb"), "--no-defaults", "--socket=" + socket(), "--user=root", "-e",
                   std::string("create database ") + kDatabase},
                  folder + "/create.log") != 0) {
    throw std::runtime_error("cannot create the test database:\n" + read_file(folder + "/create.log"));
  }
}

// Only drops the process object; no shutdown command is sent as it is for PostgreSQL.
MariadbFixture::~MariadbFixture() { process_.reset(); }

bool MariadbFixture::launch() {
  const std::string folder = folder_.str();
  process_ = std::make_unique<ServerProcess>(
      concat(concat(server_prefix(folder, false),
                    {find_program("mariadbd"), "--no-defaults", "--datadir=" + folder + "/data",
                     "--socket=" + socket(), "--port=" + std::to_string(port_), "--bind-address=127.0.0.1",
                     "--pid-file=" + folder + "/mysqld.pid", "--log-error=" + folder + "/error.log",
                     "--innodb-buffer-pool-size=32M", "--skip-log-bin"}),
             root_user()),
      folder + "/server.log");
  // Waits up to 60 s for the port, then up to 300 × 100 ms for a ping on the socket.
  if (process_->wait_for_ports({port_}, std::chrono::seconds(60))) {
    // The port opens before the unix socket the tests connect through: wait
    // until the server answers on that socket.
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (run_program({find_program("mariadb-admin"), "--no-defaults", "--socket=" + socket(), "--user=root",
                       "--silent", "ping"},
                      folder + "/ping.log") == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  process_.reset();
  return false;
}

void MariadbFixture::stop() { process_.reset(); }

void MariadbFixture::start() {
  if (process_ == nullptr && !launch()) {
    throw std::runtime_error("MariaDB did not start again:\n" + read_file(folder_.str() + "/error.log"));
  }
}

std::string MariadbFixture::connection_string(const std::string &driver) const {
  // Connects through the socket, not the TCP port, as root without a password.
  return "Driver={" + driver + "};SOCKET=" + socket() + ";UID=root;DATABASE=" + kDatabase + ";";
}

}  // namespace qvtest
