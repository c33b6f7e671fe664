// The ODBC configuration of a Windows test program. The programs run under
// Wine, whose odbc32 hands each call to the host's unixODBC: it reads the
// files named by ODBCSYSINI and ODBCINI in the environment the program was
// started with (a change made by the program does not reach it), and loads
// the host's SQLite driver. So the CTest entry names the folder, as a host
// path, and the program writes the files there on first use. Its working
// folder is on Wine's drive of the host's root, where the same host paths
// name the same files for the program.
//
// Wine's installer (odbccp32) keeps data sources in the Wine registry, which
// unixODBC does not read: data sources are added by writing odbc.ini.
#include "tests/support/odbc_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvtest {
namespace {

// Marks a folder as one these programs made, so that a wrong ODBCSYSINI
// never empties a folder of someone else.
constexpr const char *kMarker = "qvtest-odbc-folder";

std::string environment(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: the CTest entry of a Windows database test names " +
                             "the folder of its ODBC configuration");
  }
  return value;
}

// The folder, emptied of an earlier run's files.
void prepare(const std::filesystem::path &folder) {
  if (std::filesystem::exists(folder)) {
    if (!std::filesystem::exists(folder / kMarker)) {
      throw std::runtime_error("ODBCSYSINI names " + folder.string() + ", which the tests did not make");
    }
    std::filesystem::remove_all(folder);
  }
  std::filesystem::create_directories(folder);
  write_file((folder / kMarker).string(), "");
}

}  // namespace

OdbcConfig::OdbcConfig() : folder_(environment("ODBCSYSINI")) {
  if (environment("ODBCINI") != path("odbc.ini")) throw std::runtime_error("ODBCINI must be ODBCSYSINI/odbc.ini");
  const std::string sqlite = QV_SQLITE_ODBC_DRIVER;
  if (sqlite.empty() || !std::filesystem::exists(sqlite)) {
    throw std::runtime_error("ODBC driver of libsqliteodbc not found (scripts/setup-deps.sh installs it)");
  }
  prepare(folder_);
  write_file(path("odbcinst.ini"), std::string("[") + kSqliteDriver + "]\nDriver=" + sqlite + "\n");
  write_file(path("odbc.ini"), "");
  add_data_source(kMainDsn, kSqliteDriver, {{"Database", path("main.db")}, {"Timeout", "10000"}});
  add_data_source(kSecondDsn, kSqliteDriver, {{"Database", path("second.db")}, {"Timeout", "10000"}});
}

void OdbcConfig::add_data_source(const std::string &name, const std::string &driver,
                                 const std::vector<std::pair<std::string, std::string>> &attributes) const {
  // odbc.ini without the source's old section, then the new one at the end.
  std::ifstream in(path("odbc.ini"));
  std::ostringstream kept;
  bool skipping = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() == '[') skipping = line == "[" + name + "]";
    if (!skipping) kept << line << '\n';
  }
  kept << '[' << name << "]\nDriver=" << driver << '\n';
  for (const auto &[keyword, value] : attributes) kept << keyword << '=' << value << '\n';
  std::ofstream out(path("odbc.ini"), std::ios::binary | std::ios::trunc);
  out << kept.str();
  if (!out.flush()) throw std::runtime_error("cannot add the data source " + name + " to odbc.ini");
}

OdbcConfig &odbc_config() {
  static OdbcConfig config;
  return config;
}

}  // namespace qvtest
