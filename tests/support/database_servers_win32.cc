// The Windows test programs start no database server: their suites run on
// SQLite, and a test that asks for PostgreSQL or MariaDB fails with the reason.
#include "tests/support/database_servers.h"

#include <stdexcept>

namespace qvtest {
namespace {

[[noreturn]] void no_server(const char *name) {
  throw std::runtime_error(std::string(name) + " runs in the Linux server tests only, not under Windows");
}

}  // namespace

// Never made here; the fixtures' member only needs it to be destroyable.
ServerProcess::~ServerProcess() = default;

PostgresFixture::PostgresFixture(bool) { no_server("PostgreSQL"); }
PostgresFixture::~PostgresFixture() = default;
bool PostgresFixture::launch() { return false; }
void PostgresFixture::stop() {}
void PostgresFixture::start() { no_server("PostgreSQL"); }
std::string PostgresFixture::connection_string(const std::string &) const { no_server("PostgreSQL"); }

MariadbFixture::MariadbFixture() { no_server("MariaDB"); }
MariadbFixture::~MariadbFixture() = default;
bool MariadbFixture::launch() { return false; }
void MariadbFixture::stop() {}
void MariadbFixture::start() { no_server("MariaDB"); }
std::string MariadbFixture::connection_string(const std::string &) const { no_server("MariaDB"); }

}  // namespace qvtest
