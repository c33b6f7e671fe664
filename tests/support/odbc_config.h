// The ODBC configuration of a test process: odbcinst.ini with the drivers the
// tests use and odbc.ini with SQLite data sources, written into the folder
// named by ODBCSYSINI (and ODBCINI, so that data sources added through the
// installer land there too). The driver manager reads ODBCSYSINI once, so
// there is one configuration per process, made on first use. On Linux the
// folder is a new temporary one; the Windows programs, run under Wine on the
// host's driver manager, are given theirs (see odbc_config_win32.cc).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qvtest {

class OdbcConfig {
 public:
  // Driver names registered in odbcinst.ini.
  static constexpr const char *kSqliteDriver = "QV SQLite";
  static constexpr const char *kPostgresDriver = "QV PostgreSQL";
  static constexpr const char *kMariadbDriver = "QV MariaDB";
  // SQLite data sources: kMainDsn on main.db, kSecondDsn on second.db.
  static constexpr const char *kMainDsn = "mydsn";
  static constexpr const char *kSecondDsn = "otherdsn";

  // The folder holding odbcinst.ini, odbc.ini and the SQLite files.
  std::string folder() const { return folder_; }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }

  // Throws std::runtime_error when a driver the tests need is not installed.
  OdbcConfig();

  // Adds (or replaces) a data source in odbc.ini: its driver and its
  // attributes as (keyword, value) pairs. Throws when it cannot be written.
  void add_data_source(const std::string &name, const std::string &driver,
                       const std::vector<std::pair<std::string, std::string>> &attributes) const;

 private:
  std::unique_ptr<TempDir> temporary_;  // the folder, when the process made it
  std::string folder_;
};

// The process's configuration, written on the first call.
OdbcConfig &odbc_config();

}  // namespace qvtest
