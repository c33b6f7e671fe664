/*
 * Writes a fresh ODBC configuration for a Linux test process into a new temporary folder, then
 * points ODBCSYSINI and ODBCINI at it. odbcinst.ini names the installed SQLite, PostgreSQL and
 * MariaDB driver libraries, and odbc.ini holds the two SQLite data sources. Later data sources go
 * through the ODBC installer API, so the driver manager sees them at once.
 */
#include "tests/support/odbc_config.h"

#include <odbcinst.h>

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace qvtest {
namespace {

std::string installed(const char *path, const char *package) {
  // A null or empty build-time path counts as missing, as does a file this process cannot read.
  if (path == nullptr || *path == '\0' || access(path, R_OK) != 0) {
    throw std::runtime_error(std::string("ODBC driver of ") + package +
                             " not found (scripts/setup-deps.sh installs it)");
  }
  return path;
}

}  // namespace

OdbcConfig::OdbcConfig() : temporary_(std::make_unique<TempDir>()), folder_(temporary_->str()) {
  const std::string sqlite = installed(QV_SQLITE_ODBC_DRIVER, "libsqliteodbc");
  const std::string postgres = installed(QV_POSTGRES_ODBC_DRIVER, "odbc-postgresql");
  const std::string mariadb = installed(QV_MARIADB_ODBC_DRIVER, "odbc-mariadb");
  const std::string setup = installed(QV_ODBC_SETUP_MODULE, "the zorrel_odbc_setup module");
  write_file(path("odbcinst.ini"),
             std::string("[") + kSqliteDriver + "]\nDriver=" + sqlite + "\nSetup=" + setup + "\n\n" +
                 "[" + kPostgresDriver + "]\nDriver=" + postgres + "\n\n" +
                 "[" + kMariadbDriver + "]\nDriver=" + mariadb + "\n");
  write_file(path("odbc.ini"),
             std::string("[") + kMainDsn + "]\nDriver=" + kSqliteDriver + "\nDatabase=" + path("main.db") +
                 "\nTimeout=10000\n\n" + "[" + kSecondDsn + "]\nDriver=" + kSqliteDriver +
                 "\nDatabase=" + path("second.db") + "\nTimeout=10000\n");
  // These are set only after both files exist, and they overwrite any inherited value, so the
  // driver manager's first read finds this folder.
  setenv("ODBCSYSINI", folder().c_str(), 1);
  setenv("ODBCINI", path("odbc.ini").c_str(), 1);
}

void OdbcConfig::add_data_source(const std::string &name, const std::string &driver,
                                 const std::vector<std::pair<std::string, std::string>> &attributes) const {
  // Written through the installer so that the driver manager's cache of
  // odbc.ini learns of it at once.
  bool written = SQLWritePrivateProfileString(name.c_str(), nullptr, nullptr, "odbc.ini") &&
                 SQLWritePrivateProfileString(name.c_str(), "Driver", driver.c_str(), "odbc.ini");
  for (const auto &[keyword, value] : attributes) {
    written = written && SQLWritePrivateProfileString(name.c_str(), keyword.c_str(), value.c_str(), "odbc.ini");
  }
  if (!written) throw std::runtime_error("cannot add the data source " + name + " to odbc.ini");
}

OdbcConfig &odbc_config() {
  // A function-local static, built once on the first call even when several threads reach it
  // together.
  static OdbcConfig config;
  return config;
}

}  // namespace qvtest
