// Every generated statement runs in its real database. One suite over the
// five related tables of tests/fixtures/dialects/ (every type a dictionary
// can declare): CREATE TABLE, insert, update, delete and selects with joins,
// conditions, grouping, sorting and paging, run on SQLite, PostgreSQL and
// MariaDB through ODBC and on an embedded Firebird database through isql-fb.
// Rows read back are compared with a model of what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/db/result_set.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/data_types.h"
#include "tests/db/isql.h"
#include "tests/db/row_values.h"
#include "tests/store/log_capture.h"
#include "tests/support/database_servers.h"
#include "tests/support/odbc_config.h"
#include "tests/support/temp_dir.h"

namespace {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// Used as a department key, an employee's department code, several names and notes, and a
// project's title and logo. Every generated insert, update, delete and condition must therefore
// quote it so that it reaches the database as data.
const std::string kHostile = "Q'uote \\ back; semi ' or 1=1 --";
// Stands in row literals for an SQL NULL. same_value counts two nulls as equal and a null against
// any text as different.
const std::nullopt_t kNull = std::nullopt;

// value_text and OdbcDatabase::query both use this test. It decides whether a fetched value is
// read as a date record and later freed as one.
bool is_date_type(int type) { return type == NOR_SQL_DATE || type == NOR_SQL_TIME || type == NOR_SQL_DATETIME; }

// ---------------------------------------------------------------------------
// The databases

enum class Engine { kSqlite, kPostgres, kMariadb, kFirebird };

// One parameter of the suite. engine picks the Database implementation. dialect is the dialect
// name given to CreateConnParamsEntry and ConvResultsetToRowobject. typeIndex is passed only to
// SetDSNMapValid.
struct Backend {
  Engine engine;
  const char *label;
  const char *dialect;
  unsigned char typeIndex;
};

// Googletest calls this to print the parameter in failure messages, so the label is shown rather
// than the struct's bytes.
void PrintTo(const Backend &backend, std::ostream *out) { *out << backend.label; }

// Each of the four entries runs every TEST_P of DialectDatabase through INSTANTIATE_TEST_SUITE_P
// at the end of the file.
const Backend kBackends[] = {
    {Engine::kSqlite, "SQLite", "SQLITE", DB_TYPE_SQLITE},
    {Engine::kPostgres, "PostgreSQL", "PGSQL", DB_TYPE_PGSQL},
    {Engine::kMariadb, "MariaDB", "MYSQL", DB_TYPE_MYSQL},
    {Engine::kFirebird, "Firebird", "FIREBIRD", DB_TYPE_FIREBIRD},
};

// Statements and queries on one database. Query results come back as texts,
// one per value, kNull for an SQL NULL.
class Database {
 public:
  // Deleted through unique_ptr<Database> in the fixture, so the destructor must be virtual.
  virtual ~Database() = default;
  // Returns false with the reason in *error. The Firebird variant only queues the statement and
  // reports failures later, from flush or query.
  virtual bool execute(const std::string &statement, std::string *error) = 0;
  // `table` names the dictionary table the rows belong to (null for other
  // selects); `columns` are the selected columns' names.
  virtual bool query(const std::string &text, const char *table, const std::vector<std::string> &columns,
                     Rows *rows, std::string *error) = 0;
  // Runs statements still waiting to be run; false when one failed.
  virtual bool flush(std::string *) { return true; }
  // Whether tables of an earlier run may still be there.
  virtual bool persistent() const { return true; }
};

// The servers, each started on first use and stopped after the last test.
class Servers : public ::testing::Environment {
 public:
  // Runs once after the last test. Only fixtures that connection_string created are non-null, so a
  // run that never used a server stops nothing.
  void TearDown() override {
    postgres_.reset();
    mariadb_.reset();
  }

  // The connection string of a server, or empty with the reason in *error.
  std::string connection_string(Engine engine, std::string *error) {
    // Creating a fixture or asking it for its string can throw. The message becomes *error, and
    // the empty return tells OdbcDatabase the connection failed.
    try {
      if (engine == Engine::kPostgres) {
        // Created on the first request and reused by every later test of that backend.
        if (postgres_ == nullptr) postgres_ = std::make_unique<qvtest::PostgresFixture>();
        return postgres_->connection_string(qvtest::OdbcConfig::kPostgresDriver);
      }
      // Any engine other than kPostgres reaches this branch. OdbcDatabase only asks for PostgreSQL
      // or MariaDB here.
      if (mariadb_ == nullptr) mariadb_ = std::make_unique<qvtest::MariadbFixture>();
      return mariadb_->connection_string(qvtest::OdbcConfig::kMariadbDriver);
    } catch (const std::exception &failure) {
      *error = failure.what();
      return std::string();
    }
  }

 private:
  std::unique_ptr<qvtest::PostgresFixture> postgres_;
  std::unique_ptr<qvtest::MariadbFixture> mariadb_;
};

// Registered during static initialisation, before main runs the tests. Googletest owns the
// environment, and the cast returns the same pointer so connection_string can be called on it.
Servers *const g_servers = static_cast<Servers *>(::testing::AddGlobalTestEnvironment(new Servers));

// The text of a fetched value: date records in their text form, numbers and
// booleans by ValueToText, everything else as its bytes.
Value value_text(const void *value, int32_t size, int setType, int definedType, bool datesAreRecords) {
  // A null value pointer is how both callers pass an SQL NULL.
  if (value == nullptr) return kNull;
  char *text = nullptr;
  // Checked before the result set's type, so a column the dictionary declares boolean is read as a
  // one-byte boolean whatever type the driver reports.
  if (definedType == NOR_SQL_BOOLEAN) {
    text = ValueToText(value, size, NOR_SQL_BOOLEAN);  // a table's booleans are one byte
  } else if (is_date_type(setType) || (datesAreRecords && is_date_type(definedType))) {
    const NorDateTime *record = static_cast<const NorDateTime *>(value);
    // The size picks the record kind: NOR_DATE_SIZE gives a date, NOR_TIME_SIZE a time, and any
    // other size a full date-time.
    if (size == NOR_DATE_SIZE) text = NorDateToString(static_cast<const NorDate *>(value));
    else if (size == NOR_TIME_SIZE) text = NorTimeToString(static_cast<const NorTime *>(value));
    else text = NorDateTimeToString(record);
  } else if (definedType >= NOR_SQL_TINYINT && definedType <= NOR_SQL_REAL) {
    // The declared numeric type wins over the reported one, so the bytes are read with the width
    // the dictionary gives the column.
    text = ValueToText(value, size, definedType);
  } else if ((setType >= NOR_SQL_TINYINT && setType <= NOR_SQL_REAL) || setType == NOR_SQL_BOOLEAN) {
    text = ValueToText(value, size, setType);
  } else {
    // Everything else is copied as exactly size bytes. Blob bytes and embedded zeros are kept, and
    // no terminator is needed.
    return std::string(static_cast<const char *>(value), static_cast<size_t>(size));
  }
  // A conversion that gives null shows up as "?", which fails the comparison instead of crashing.
  // free on a null pointer does nothing.
  std::string result = text != nullptr ? text : "?";
  free(text);
  return result;
}

// Connects through the provider framework under the connection name "suite" and keeps one claimed
// handle for its whole life.
class OdbcDatabase : public Database {
 public:
  OdbcDatabase(const Backend &backend, std::string *error) : backend_(backend) {
    ConnParamsEntry *entry = nullptr;
    if (backend.engine == Engine::kSqlite) {
      // SQLite uses the main DSN of the test configuration. The server engines instead pass the
      // running server's connection string with the DSN name "server".
      entry = CreateConnParamsEntry("F", 1, qvtest::OdbcConfig::kMainDsn, nullptr, nullptr, 0, "suite", 0, nullptr,
                                    "ODBC", backend.dialect);
    } else {
      const std::string connection = g_servers->connection_string(backend.engine, error);
      // connection_string has already filled *error. Returning leaves handle_ null, so connected()
      // reports the failure.
      if (connection.empty()) return;
      entry = CreateConnParamsEntry("F", 1, "server", nullptr, nullptr, 0, "suite", 1, connection.c_str(), "ODBC",
                                    backend.dialect);
    }
    // Short-circuits in order: the entry must exist, be added, and the connections must be
    // established before a handle can be claimed.
    if (entry == nullptr || AddConnParamsEntry(entry) != TRUE || EstablishDBConnections() != TRUE) {
      *error = "cannot connect to " + std::string(backend.label);
      return;
    }
    // Claimed once here and released in the destructor. Every execute and query of this object
    // uses this one handle.
    handle_ = GetConnectionHandle("suite");
    if (handle_ == nullptr) *error = "no handle";
  }
  ~OdbcDatabase() override {
    // Releases only when the constructor got as far as claiming a handle.
    if (handle_ != nullptr) ReleaseConnectionHandle("suite");
  }

  bool connected() const { return handle_ != nullptr; }

  bool execute(const std::string &statement, std::string *error) override {
    if (ExecuteUpdate(handle_, statement.c_str()) == TRUE) return true;
    *error = "statement failed: " + statement;
    return false;
  }

  bool query(const std::string &text, const char *table, const std::vector<std::string> &, Rows *rows,
             std::string *error) override {
    // A null set is the only sign that the query failed; no rows are read then.
    ResultSet *set = ExecuteQuery(handle_, text.c_str());
    if (set == nullptr) {
      *error = "query failed: " + text;
      return false;
    }
    // The definition exists only for dictionary tables and supplies each column's declared type in
    // definition order.
    const TableDefn *definition = table != nullptr ? GetTableDefn(table) : nullptr;
    std::vector<int> definedTypes;
    if (definition != nullptr) {
      // Result column i is paired with the i-th declared column. This holds because select_table
      // selects every column of one table in dictionary order.
      for (VectorNode *link = definition->columns->head; link != nullptr; link = link->next) {
        definedTypes.push_back(static_cast<ColumnDefn *>(link->element)->dataType);
      }
    }
    bool ok = true;
    // Stops when the rows run out or when a row conversion fails.
    while (ok && NextResultSetRow(set) != nullptr) {
      Row row;
      if (table != nullptr) {
        // Rows of a table go through the dialect's row conversion.
        RowObject *converted = ConvResultsetToRowobject(set, backend_.dialect, table);
        if (converted == nullptr) {
          *error = "row conversion failed";
          ok = false;
          break;
        }
        for (int32_t i = 0; i < set->columnCount; ++i) {
          // Result columns beyond the declared list get -1, so only the reported type is used for
          // them.
          const int definedType = static_cast<size_t>(i) < definedTypes.size() ? definedTypes[i] : -1;
          row.push_back(value_text(converted->values[i], converted->sizes[i], set->columns[i].dataType, definedType,
                                   backend_.engine == Engine::kSqlite));
          // Uses the same test as value_text's date branch. Values formatted as date records are
          // freed as NOR_SQL_DATETIME and all others as NOR_SQL_CHAR.
          const bool record = is_date_type(set->columns[i].dataType) ||
                              (backend_.engine == Engine::kSqlite && is_date_type(definedType));
          FreeColumnValue(converted->values[i], converted->sizes[i], record ? NOR_SQL_DATETIME : NOR_SQL_CHAR);
        }
        // Freed after every value, once per row.
        free(converted->values);
        free(converted->sizes);
        free(converted);
      } else {
        int32_t i = 0;
        // Other selects read the cursor's linked values directly. The i-th value is paired with
        // the i-th column's reported type, and there is no dictionary type.
        for (ResultSetValue *value = set->cursor->values; value != nullptr; value = value->next, ++i) {
          row.push_back(value_text(value->data, value->size, set->columns[i].dataType, -1, false));
        }
      }
      rows->push_back(row);
    }
    // Runs on both the success path and the conversion-failure path.
    FreeResultSet(set);
    return ok;
  }

 private:
  Backend backend_;
  ConnectionHandle *handle_ = nullptr;
};

// The statement as one isql command: ended by exactly one semicolon.
std::string isql_command(std::string statement) {
  // Trailing newlines, spaces and semicolons are stripped. For example, "drop table X;\n" becomes
  // "drop table X", and then "drop table X;\n" again.
  while (!statement.empty() && (statement.back() == '\n' || statement.back() == ' ' || statement.back() == ';')) {
    statement.pop_back();
  }
  return statement + ";\n";
}

// isql-fb's exit status is not used. A failure is read from either of these two markers in its
// output.
bool isql_failed(const std::string &output) {
  return output.find("Statement failed") != std::string::npos || output.find("SQLSTATE") != std::string::npos;
}

// A throwaway embedded Firebird database in a temporary folder.
class FirebirdDatabase : public Database {
 public:
  // path_ is built from folder_, which works only because folder_ is declared before path_ and so
  // is constructed first.
  explicit FirebirdDatabase(std::string *error) : path_(folder_ / "dialects.fdb") {
    const auto output = qvtest::run_isql(folder_.str(), "SET SQL DIALECT 3;\nCREATE DATABASE '" + path_ +
                                                    "' USER 'SYSDBA' PASSWORD 'masterkey';\n");
    if (!output.has_value()) {
      *error = "isql-fb cannot be run";
    } else if (isql_failed(*output)) {
      *error = "cannot create a Firebird database: " + *output;
    } else {
      // ready_ is set only when isql-fb ran and its output shows neither failure marker.
      ready_ = true;
    }
  }

  bool connected() const { return ready_; }

  // Statements are gathered and run in one isql-fb call before the next
  // query (starting the engine per statement would take most of the test's
  // time); the first failing statement stops the run and is reported with
  // the echoed statements before it.
  bool execute(const std::string &statement, std::string *) override {
    // Always succeeds. Errors in queued statements surface in flush, called by the next query or
    // by the fixture's TearDown.
    pending_ += isql_command(statement);
    return true;
  }

  bool flush(std::string *error) override {
    if (pending_.empty()) return true;
    // BAIL stops at the first failure, ECHO puts the statements before it into the output, and the
    // final COMMIT makes the changes visible to later isql-fb calls.
    const auto output = qvtest::run_isql(folder_.str(), "SET BAIL ON;\nSET ECHO ON;\n" + pending_ + "COMMIT;\n", path_);
    // Cleared before the check, so a failed batch is not run again by the flush in TearDown.
    pending_.clear();
    if (output.has_value() && !isql_failed(*output)) return true;
    *error = "statement failed:\n" + output.value_or("isql-fb cannot be run");
    return false;
  }

  // Each test gets a new database in a new temporary folder, so drop_tables has nothing to drop.
  bool persistent() const override { return false; }

  // Reads the LIST output: each value on a line of its own after the column
  // name; a blob's value is its id, its text on the lines after it.
  bool query(const std::string &text, const char *table, const std::vector<std::string> &columns, Rows *rows,
             std::string *error) override {
    // Queued inserts and updates must reach the database before it is read.
    if (!flush(error)) return false;
    // LIST prints one "NAME value" line per column. BLOB ALL prints blob contents after the blob
    // id.
    const auto output = qvtest::run_isql(folder_.str(), "SET LIST ON;\nSET BLOB ALL;\n" + isql_command(text), path_);
    if (!output.has_value() || isql_failed(*output)) {
      *error = "query failed: " + text + "\n" + output.value_or("isql-fb cannot be run");
      return false;
    }
    // Values of the blob types arrive on the lines after their blob id.
    std::vector<bool> blobs(columns.size(), false);
    const TableDefn *definition = table != nullptr ? GetTableDefn(table) : nullptr;
    if (definition != nullptr) {
      size_t i = 0;
      for (VectorNode *link = definition->columns->head; link != nullptr && i < blobs.size(); link = link->next, ++i) {
        const int type = static_cast<ColumnDefn *>(link->element)->dataType;
        blobs[i] = type == NOR_SQL_BLOB || type == NOR_SQL_CLOB || type == NOR_SQL_TEXT;
      }
    }
    std::istringstream lines(*output);
    std::string line;
    Row row;
    size_t column = 0;
    bool inBlob = false;
    // Only the next expected column is tested. The line must begin with its name followed by a
    // space, so "EMP_NAME   Ada" starts EMP_NAME, while a longer name that merely begins with
    // EMP_NAME does not.
    auto starts_column = [&](const std::string &l, size_t index) {
      const std::string &name = columns[index];
      return l.size() > name.size() && l.compare(0, name.size(), name) == 0 && l[name.size()] == ' ';
    };
    while (std::getline(lines, line)) {
      if (column < columns.size() && starts_column(line, column)) {
        // The value starts after the padding. A line of only the name and spaces gives an empty
        // value.
        const size_t start = line.find_first_not_of(' ', columns[column].size());
        const std::string value = start != std::string::npos ? line.substr(start) : std::string();
        inBlob = false;
        if (value == "<null>") {
          row.push_back(kNull);
        } else if (blobs[column]) {
          // The first line holds only the blob id, so an empty text is pushed and the following
          // non-empty lines fill it.
          row.push_back(std::string());
          inBlob = true;
        } else {
          row.push_back(value);
        }
        ++column;
      } else if (inBlob && !line.empty()) {
        // Lines are joined with "\n", with none before the first. For example, "long" and "brief"
        // give "long\nbrief".
        std::string &blob = *row.back();
        if (!blob.empty()) blob += "\n";
        blob += line;
      } else if (line.empty() && column == columns.size()) {
        rows->push_back(row);
        row.clear();
        column = 0;
        inBlob = false;
      }
    }
    // Keeps the last row when the output ends without a blank line after it.
    if (column == columns.size() && !row.empty()) rows->push_back(row);
    return true;
  }

 private:
  qvtest::TempDir folder_;
  std::string path_;
  std::string pending_;
  bool ready_ = false;
};

// ---------------------------------------------------------------------------
// Comparing what was read with what was written

bool truth(const std::string &text) {
  // Any other text, including "FALSE", "0" and "f", counts as false.
  return text == "TRUE" || text == "1" || text == "t" || text == "'t'" || text == "true";
}

// Two lowercase digits per byte. For example, "A" (0x41) gives "41".
std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string lower(std::string text) {
  // Lets a database that returns uppercase hex still match hex().
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether a value read back stands for the value written, by the column's
// dictionary type: numbers by value, booleans by truth, date-times without
// fractions of seconds, BLOBs as their bytes or their bytes in hex.
bool same_value(int type, const Value &expected, const Value &actual) {
  // A null matches only a null.
  if (!expected.has_value() || !actual.has_value()) return expected.has_value() == actual.has_value();
  const std::string &e = *expected;
  std::string a = *actual;
  switch (type) {
    case NOR_SQL_BOOLEAN:
      return truth(e) == truth(a);
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME: {
      // Only the read value is cut. For example, "2020-01-15 09:30:00.000" becomes "2020-01-15
      // 09:30:00" before the exact comparison.
      const size_t fraction = a.find('.');
      if (fraction != std::string::npos) a.erase(fraction);
      return a == e;
    }
    case NOR_SQL_BLOB:
      // Accepts the raw bytes, lowercase hex, or hex after a "\x" prefix. For example, written "A"
      // matches read "A", "41" or "\x41".
      return a == e || lower(a) == hex(e) || lower(a) == "\\x" + hex(e);
    default:
      break;
  }
  // Numeric types from TINYINT to NUMERIC compare by value within a relative 1e-6, and never less
  // than an absolute 1e-6. For a written 125000.5, a difference up to 0.1250005 passes.
  if (type >= NOR_SQL_TINYINT && type <= NOR_SQL_NUMERIC) {
    char *end = nullptr;
    const double read = std::strtod(a.c_str(), &end);
    // The read text must parse completely. "12abc", an empty text or a trailing space all fail.
    if (end == a.c_str() || *end != '\0') return false;
    const double written = std::strtod(e.c_str(), nullptr);
    return std::fabs(read - written) <= 1e-6 * std::max(1.0, std::fabs(written));
  }
  // Every other type, text included, must come back byte for byte, the hostile text as well.
  return a == e;
}

std::string show(const Rows &rows) {
  std::string out;
  for (const Row &row : rows) {
    out += "  (";
    // Values are joined with " | " and nulls shown as NULL, e.g. "  (ENG | NULL)".
    for (size_t i = 0; i < row.size(); ++i) out += (i > 0 ? " | " : "") + row[i].value_or("NULL");
    out += ")\n";
  }
  return out;
}

::testing::AssertionResult same_rows(const std::vector<int> &types, const Rows &expected, const Rows &actual) {
  // Rows are compared position by position, so order matters. types is indexed by column and needs
  // an entry for every column of a row.
  bool same = expected.size() == actual.size();
  for (size_t r = 0; same && r < expected.size(); ++r) {
    same = expected[r].size() == actual[r].size();
    for (size_t c = 0; same && c < expected[r].size(); ++c) same = same_value(types[c], expected[r][c], actual[r][c]);
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected\n" << show(expected) << "read\n" << show(actual);
}

// ---------------------------------------------------------------------------
// The suite

struct TableModel {
  std::string name;
  std::vector<std::string> columns;
  std::vector<int> types;
  std::vector<size_t> key; // positions of the primary-key columns
  Rows rows;               // in key order
};

// Lets Query free a select with FreeSelectQuery when its scope ends, including when an ASSERT
// returns early.
struct QueryFree {
  void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using Query = std::unique_ptr<SelectQuery, QueryFree>;

// Builds the five dictionary tables on one backend before each test and removes them after.
class DialectDatabase : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Set-up order: configuration, pool, providers, generators, then the dictionary must be loaded
    // before SetDSNMapValid and load_models read it. The database comes next, then tables and
    // rows. An ASSERT failure returns here and googletest skips the test body.
    qvtest::odbc_config();
    ASSERT_EQ(InitializeMemPool(), TRUE);
    // Slots are cleared before InitDBProvider, so no provider registered by an earlier test
    // remains.
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    ASSERT_EQ(InitDBProvider(), TRUE);
    InitQueryGenerators();
    InitDataDictionary();
    ASSERT_EQ(LoadDataDictFiles(qvtest::fixture("dialects").c_str()), TRUE);
    // The only use of the parameter's typeIndex.
    SetDSNMapValid(0, GetParam().typeIndex);
    load_models();
    ASSERT_EQ(models_.size(), 5u);

    std::string error;
    if (GetParam().engine == Engine::kFirebird) {
      auto firebird = std::make_unique<FirebirdDatabase>(&error);
      // On failure database_ stays null. TearDown checks for that before flushing or dropping.
      ASSERT_TRUE(firebird->connected()) << error;
      database_ = std::move(firebird);
    } else {
      auto odbc = std::make_unique<OdbcDatabase>(GetParam(), &error);
      ASSERT_TRUE(odbc->connected()) << error << "\n" << log_.messages();
      database_ = std::move(odbc);
    }
    // On the persistent servers this removes tables left by an earlier run that stopped before its
    // tear-down.
    drop_tables();
    for (const TableModel &model : models_) {
      char *create = GenerateCreateTableQuery(model.name.c_str());
      ASSERT_NE(create, nullptr) << model.name;
      const std::string statement = create;
      free(create);
      ASSERT_TRUE(database_->execute(statement, &error)) << error << "\n" << log_.messages();
    }
    insert_rows();
  }

  void TearDown() override {
    // Reports Firebird statements that were queued but never read back.
    if (database_ != nullptr) {
      std::string error;
      EXPECT_TRUE(database_->flush(&error)) << error;
      drop_tables();
    }
    // Reset first, so the handle is released by the destructor while the connection pools still
    // exist.
    database_.reset();
    FreeAllConnectionPools();
    FreeAllConnParamsEntries();
    FreeQueryGenerators();
    FreeAllTableDefns();
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    gv_defaultDBType = 0;
    TerminateMemPool();
  }

  void drop_tables() {
    if (!database_->persistent()) return;
    std::string ignored;
    // Drops in the reverse of creation order. Failures are ignored because a table may not exist
    // yet.
    for (auto model = models_.rbegin(); model != models_.rend(); ++model) {
      database_->execute("drop table " + model->name, &ignored);
    }
  }

  void load_models() {
    // Models follow the dictionary's table list, which is also the order tables are created and
    // compared in.
    for (VectorNode *link = GetTableDefnList()->head; link != nullptr; link = link->next) {
      const auto *table = static_cast<TableDefn *>(link->element);
      TableModel model{table->name, {}, {}, {}, {}};
      for (VectorNode *c = table->columns->head; c != nullptr; c = c->next) {
        const auto *column = static_cast<ColumnDefn *>(c->element);
        // key holds the column's position in the table, not in the key list, so key positions
        // follow column order.
        for (int32_t k = 0; k < table->constraints->primaryKeyCount; ++k) {
          if (std::strcmp(table->constraints->primaryKeyColumns[k], column->name) == 0) {
            model.key.push_back(model.columns.size());
          }
        }
        model.columns.push_back(column->name);
        model.types.push_back(column->dataType);
      }
      models_.push_back(model);
    }
  }

  // An unknown name records a failure and returns the first model so the caller can go on. This
  // needs models_ to be non-empty, which SetUp asserts.
  TableModel &model(const std::string &name) {
    for (TableModel &m : models_) {
      if (m.name == name) return m;
    }
    ADD_FAILURE() << "no table " << name;
    return models_.front();
  }

  // Runs a generated row statement; the generator must give one.
  void run_row_statement(char *(*generate)(const char *, RowObject *), const std::string &table, const Row &values) {
    const TableModel &m = model(table);
    qvtest::TestRow row;
    // Each text is converted with its column's dictionary type, taken by position.
    for (size_t i = 0; i < values.size(); ++i) row.value(values[i], m.types[i]);
    char *statement = generate(table.c_str(), row.row());
    ASSERT_NE(statement, nullptr) << table << "\n" << log_.messages();
    std::string error;
    const std::string text = statement;
    free(statement);
    ASSERT_TRUE(database_->execute(text, &error)) << error << "\n" << log_.messages();
  }

  // Matches on key columns only, so an update that changes other columns still finds the old row.
  Rows::iterator find_row(TableModel &m, const Row &values) {
    for (auto row = m.rows.begin(); row != m.rows.end(); ++row) {
      bool same = true;
      for (size_t k : m.key) same = same && (*row)[k] == values[k];
      if (same) return row;
    }
    ADD_FAILURE() << "no such row in " << m.name;
    return m.rows.end();
  }

  void insert(const std::string &table, const Row &values) {
    run_row_statement(GenerateInsertQuery, table, values);
    // Appends to the end, so the model's order is insertion order. insert_rows therefore inserts
    // each table in key order to match select_table's sort.
    model(table).rows.push_back(values);
  }
  void update(const std::string &table, const Row &values) {
    run_row_statement(GenerateUpdateQuery, table, values);
    auto row = find_row(model(table), values);
    // Replaces the whole row in the model, which is how the model follows an update.
    if (row != model(table).rows.end()) *row = values;
  }
  void remove(const std::string &table, const Row &values) {
    run_row_statement(GenerateDeleteQuery, table, values);
    auto row = find_row(model(table), values);
    if (row != model(table).rows.end()) model(table).rows.erase(row);
  }

  // Rows inserted by every test, each table in key order.
  void insert_rows() {
    // Values follow each table's dictionary column order. The keys sort as "ENG" < "OPS" <
    // kHostile (it starts with 'Q') < "RND", which is why the hostile department is model row 2.
    insert("DEPARTMENT", {"ENG", "Engineering", "3", "TRUE", "2019-03-01", "125000.5"});
    insert("DEPARTMENT", {"OPS", "Operations", "1", "FALSE", "2021-07-15", "99.25"});
    insert("DEPARTMENT", {kHostile, "Nasty's dept", kNull, "TRUE", kNull, kNull});
    insert("DEPARTMENT", {"RND", "Research", "4", "TRUE", "2023-05-05", "0.5"});
    insert("EMPLOYEE", {"1", "ENG", "Ada", "5", "5200.75", "4.5", "2020-01-15 09:30:00", "09:00:00", "likes maths"});
    insert("EMPLOYEE", {"2", "ENG", kHostile, "2", "1000.25", "3.25", "2018-06-01 08:00:00", "08:30:00", kHostile});
    insert("EMPLOYEE", {"3", "OPS", "Bob", kNull, "800", kNull, kNull, kNull, kNull});
    insert("EMPLOYEE", {"4", kHostile, "Eve", "1", "950", "1.5", "2022-02-02 10:00:00", "10:00:00", "temp"});
    insert("EMPLOYEE", {"5", "RND", "Zed", "4", "2000", "2.5", "2023-06-01 12:00:00", "12:00:00", "new"});
    insert("PROJECT", {"10", "ENG", "Compiler", "1000.5", "2.5", "long brief", "logo-bytes"});
    insert("PROJECT", {"11", "OPS", kHostile, kNull, kNull, kHostile, kHostile});
    insert("ASSIGNMENT", {"1", "10", "40", "TRUE"});
    insert("ASSIGNMENT", {"2", "10", "20", "FALSE"});
    insert("ASSIGNMENT", {"2", "11", "5", "TRUE"});
    insert("ASSIGNMENT", {"3", "11", kNull, "FALSE"});
    insert("TIMESHEET", {"100", "1", "10", "2024-01-05", "480", "TRUE", "ok"});
    insert("TIMESHEET", {"101", "2", "11", "2024-01-06", "30", "FALSE", kHostile});
    insert("TIMESHEET", {"102", "3", "11", kNull, "60", kNull, kNull});
  }

  // Runs a generated select; its rows.
  Rows select(SelectQuery *query, const char *table, const std::vector<std::string> &columns) {
    // The generated text is copied and freed before running it.
    char *text = GenerateSelectQuery(query);
    EXPECT_NE(text, nullptr) << log_.messages();
    // Generation failure is already recorded, so the caller compares an empty result.
    if (text == nullptr) return {};
    const std::string statement = text;
    free(text);
    Rows rows;
    std::string error;
    EXPECT_TRUE(database_->query(statement, table, columns, &rows, &error)) << error << "\n" << log_.messages();
    return rows;
  }

  // select * from the table in key order, optionally with a condition.
  Rows select_table(const TableModel &m, ConditionNode *(*condition)(SelectQuery *) = nullptr) {
    // No columns are added, so every column is selected. The key columns form the sort, which
    // passes 1, while the latest-first sorts in this file pass 0.
    Query q(CreateSelectQuery());
    AddTable(q.get(), CreateTableEntry(m.name.c_str(), nullptr, q->pool));
    Vector *order = CreateColumnList(q->pool);
    for (size_t k : m.key) {
      AddListColumn(q->pool,
                    CreateListColumn(m.name.c_str(), nullptr, m.columns[k].c_str(), nullptr, 0, m.types[k], 0, q->pool),
                    order);
    }
    SetSort(q.get(), CreateSort(order, 1, q->pool));
    // The condition builder gets the query so it allocates from the query's pool.
    if (condition != nullptr) SetCriteria(q.get(), condition(q.get()));
    return select(q.get(), m.name.c_str(), m.columns);
  }

  void expect_tables_as_written() {
    for (const TableModel &m : models_) {
      SCOPED_TRACE(m.name);
      // Every table read back must equal its model row for row.
      EXPECT_TRUE(same_rows(m.types, m.rows, select_table(m)));
    }
  }

  qvtest::LogCapture log_{3};
  std::unique_ptr<Database> database_;
  std::vector<TableModel> models_;
};

TEST_P(DialectDatabase, UpdatesAndDeletesChangeOnlyTheirRows) {
  // Updates kHostile rows among others, so the update's key condition must also carry the quoted
  // text.
  update("EMPLOYEE", {"2", "ENG", kHostile, "3", "1100.25", "3.5", "2018-06-01 08:00:00", "08:45:00", kNull});
  update("DEPARTMENT", {kHostile, "Still nasty", "2", "FALSE", "2020-02-02", "7.5"});
  update("TIMESHEET", {"102", "3", "11", "2024-02-01", "75", "TRUE", kHostile});
  update("ASSIGNMENT", {"3", "11", "12", "TRUE"});
  remove("TIMESHEET", {"101", "2", "11", "2024-01-06", "30", "FALSE", kHostile});
  remove("ASSIGNMENT", {"2", "10", "20", "FALSE"});
  remove("EMPLOYEE", {"4", kHostile, "Eve", "1", "950", "1.5", "2022-02-02 10:00:00", "10:00:00", "temp"});
  expect_tables_as_written();
}

// Of the employees over 900.5 (Ada, 2, Eve, Zed), all are in departments that are active. The left
// join gives Ada 1 row, employee 2 2 rows, and Eve and Zed 1 row each.
TEST_P(DialectDatabase, JoinedGroupedSortedAndPagedSelect) {
  // Department names with their employees' assignment rows, for employees
  // earning over 900.5 in an active department or named Bo...: the OR must
  // stay inside the AND, or Bob (800, inactive Operations) would be counted.
  Query q(CreateSelectQuery());
  SelectQuery *p = q.get();
  AddColumnToQuery(p, "DEPARTMENT", "D", "DEPT_NAME", nullptr, 0, NOR_SQL_STANDARD_CHAR, 0);
  AddColumnToQuery(p, nullptr, nullptr, nullptr, nullptr, 0, NOR_SQL_INT, QUERY_AGGREGATE_COUNT);
  const char *dept[] = {"DEPT_CODE"};
  ASSERT_EQ(AddJoinOnColumns(p, "EMPLOYEE", "E", "DEPARTMENT", "D", INNER_JOIN, 1, dept), TRUE);
  const char *emp[] = {"EMP_ID"};
  // LEFT_JOIN keeps Eve and Zed, who have no assignment, so each is counted once.
  ASSERT_EQ(AddJoinOnColumns(p, "EMPLOYEE", "E", "ASSIGNMENT", "A", LEFT_JOIN, 1, emp), TRUE);
  const double salary = 900.5;
  // The boolean value is passed as one byte with length 1.
  const unsigned char active = 1;
  const char *like = "Bo%";
  ConditionNode *earns = CreateCondition(CreateSelectColumn("EMPLOYEE", "E", "SALARY", nullptr, 0, NOR_SQL_DOUBLE, 0, p->pool),
                                         &salary, sizeof salary, QUERY_OPERATOR_GREATER, p->pool);
  ConditionNode *isActive = CreateCondition(
      CreateSelectColumn("DEPARTMENT", "D", "ACTIVE", nullptr, 0, NOR_SQL_BOOLEAN, 0, p->pool), &active, 1,
      QUERY_OPERATOR_EQUAL, p->pool);
  ConditionNode *named = CreateCondition(
      CreateSelectColumn("EMPLOYEE", "E", "EMP_NAME", nullptr, 0, NOR_SQL_STANDARD_CHAR, 0, p->pool), like,
      static_cast<int32_t>(std::strlen(like)), QUERY_OPERATOR_LIKE, p->pool);
  SetCriteria(p, CreateAndCondition(earns, CreateOrCondition(isActive, named, p->pool), p->pool));
  Vector *groups = CreateColumnList(p->pool);
  AddListColumn(p->pool, CreateListColumn("DEPARTMENT", "D", "DEPT_NAME", nullptr, 0, NOR_SQL_STANDARD_CHAR, 0, p->pool),
                groups);
  const int32_t one = 1;
  ConditionNode *having = CreateCondition(
      CreateSelectColumn(nullptr, nullptr, nullptr, nullptr, 0, NOR_SQL_INT, QUERY_AGGREGATE_COUNT, p->pool), &one,
      sizeof one, QUERY_OPERATOR_GREATER_EQUAL, p->pool);
  SetGroupBy(p, CreateGroupBy(groups, having, p->pool));
  Vector *order = CreateColumnList(p->pool);
  AddListColumn(p->pool, CreateListColumn("DEPARTMENT", "D", "DEPT_NAME", nullptr, 0, NOR_SQL_STANDARD_CHAR, 0, p->pool),
                order);
  SetSort(p, CreateSort(order, 0, p->pool));
  // Applied after the descending name sort: Research, Nasty's dept, Engineering. Offset 1 skips
  // Research, and limit 2 keeps the other two.
  p->limit = 2;
  p->offset = 1;
  // Research 1, Nasty's dept 1 (Eve), Engineering 3 (Ada once, the other twice); the first is skipped.
  EXPECT_TRUE(same_rows({NOR_SQL_STANDARD_CHAR, NOR_SQL_INT}, {{"Nasty's dept", "1"}, {"Engineering", "3"}},
                        select(p, nullptr, {"DEPT_NAME", "COUNT"})));

  // Employees hired before 2021 (a date record against a date-time column),
  // latest key first, one row.
  Query hired(CreateSelectQuery());
  AddTable(hired.get(), CreateTableEntry("EMPLOYEE", "E", hired->pool));
  // Bob's HIRED is null and is not matched. Ada (2020) and employee 2 (2018) qualify; with the
  // descending EMP_ID sort and limit 1, only employee 2, model row 1, remains.
  const NorDate before{2021, 1, 1};
  SetCriteria(hired.get(), CreateCondition(CreateSelectColumn("EMPLOYEE", "E", "HIRED", nullptr, 0, NOR_SQL_DATETIME, 0,
                                                              hired->pool),
                                           &before, NOR_DATE_SIZE, QUERY_OPERATOR_LESS, hired->pool));
  Vector *byId = CreateColumnList(hired->pool);
  AddListColumn(hired->pool, CreateListColumn("EMPLOYEE", "E", "EMP_ID", nullptr, 0, NOR_SQL_INT, 0, hired->pool),
                byId);
  SetSort(hired.get(), CreateSort(byId, 0, hired->pool));
  hired->limit = 1;
  const TableModel &employees = model("EMPLOYEE");
  EXPECT_TRUE(same_rows(employees.types, {employees.rows[1]}, select(hired.get(), "EMPLOYEE", employees.columns)));
}

// Matches only the DEPARTMENT row whose code is kHostile.
ConditionNode *hostile_department(SelectQuery *q) {
  return CreateCondition(CreateSelectColumn("DEPARTMENT", nullptr, "DEPT_CODE", nullptr, 0, NOR_SQL_CHAR, 0, q->pool),
                         kHostile.c_str(), static_cast<int32_t>(kHostile.size()), QUERY_OPERATOR_EQUAL, q->pool);
}

ConditionNode *hostile_project(SelectQuery *q) {
  const auto size = static_cast<int32_t>(kHostile.size());
  ConditionNode *title = CreateCondition(
      CreateSelectColumn("PROJECT", nullptr, "TITLE", nullptr, 0, NOR_SQL_STANDARD_CHAR, 0, q->pool), kHostile.c_str(),
      size, QUERY_OPERATOR_EQUAL, q->pool);
  // LOGO is compared as a blob with the same text, so the blob condition must quote the bytes as
  // well as the title.
  ConditionNode *logo = CreateCondition(CreateSelectColumn("PROJECT", nullptr, "LOGO", nullptr, 0, NOR_SQL_BLOB, 0, q->pool),
                                        kHostile.c_str(), size, QUERY_OPERATOR_EQUAL, q->pool);
  // Only project 11 has both values equal to kHostile.
  return CreateAndCondition(title, logo, q->pool);
}

ConditionNode *hostile_employee(SelectQuery *q) {
  return CreateCondition(
      CreateSelectColumn("EMPLOYEE", nullptr, "EMP_NAME", nullptr, 0, NOR_SQL_STANDARD_CHAR, 0, q->pool),
      kHostile.c_str(), static_cast<int32_t>(kHostile.size()), QUERY_OPERATOR_EQUAL, q->pool);
}

// A text with an apostrophe, a backslash, a semicolon and "' or 1=1 --" is
// stored and selected as it is, and selects and deletes exactly its own row.
TEST_P(DialectDatabase, HostileTextRoundTrips) {
  // rows[2] is the kHostile department, rows[1] the employee named kHostile, and the project's
  // rows[1] is project 11.
  const TableModel &departments = model("DEPARTMENT");
  EXPECT_TRUE(same_rows(departments.types, {departments.rows[2]}, select_table(departments, hostile_department)));
  const TableModel &employees = model("EMPLOYEE");
  EXPECT_TRUE(same_rows(employees.types, {employees.rows[1]}, select_table(employees, hostile_employee)));
  const TableModel &projects = model("PROJECT");
  EXPECT_TRUE(same_rows(projects.types, {projects.rows[1]}, select_table(projects, hostile_project)));

  // Employee 4's delete carries kHostile in a non-key column. The department's delete carries
  // kHostile as its key, so it must remove exactly that row.
  remove("EMPLOYEE", {"4", kHostile, "Eve", "1", "950", "1.5", "2022-02-02 10:00:00", "10:00:00", "temp"});
  remove("DEPARTMENT", {kHostile, "Nasty's dept", kNull, "TRUE", kNull, kNull});
  expect_tables_as_written();
}

// A floating value is stored as the very double the row holds, with every
// digit: 0.1234567891 is not rounded to six decimals, nor 1e-7 to 0.
TEST_P(DialectDatabase, DoublesAreStoredWithEveryDigit) {
  update("EMPLOYEE", {"1", "ENG", "Ada", "5", "0.1234567891", "4.5", "2020-01-15 09:30:00", "09:00:00", "likes maths"});
  update("EMPLOYEE", {"3", "OPS", "Bob", kNull, "0.0000001", kNull, kNull, kNull, kNull});
  std::string exact;
  // Each literal is the double the TestRow holds, printed with 17 significant digits so it
  // converts back to the same double. The equality matches both rows only if the stored values are
  // identical.
  for (const char *text : {"0.1234567891", "0.0000001"}) {
    qvtest::TestRow row;
    const double held = *static_cast<const double *>(row.value(text, NOR_SQL_DOUBLE).row()->values[0]);
    char literal[40];
    std::snprintf(literal, sizeof literal, "%.17g", held);
    exact += std::string(exact.empty() ? "" : " or ") + "SALARY = " + literal;
  }
  Rows rows;
  std::string error;
  // A written-out select with no table, so values are read by the result set's types.
  ASSERT_TRUE(database_->query("select EMP_ID from EMPLOYEE where " + exact + " order by EMP_ID", nullptr,
                               {"EMP_ID"}, &rows, &error))
      << error;
  EXPECT_TRUE(same_rows({NOR_SQL_INT}, {{"1"}, {"3"}}, rows));
}

// The label names each instance, e.g. EveryDatabase/DialectDatabase.HostileTextRoundTrips/SQLite.
INSTANTIATE_TEST_SUITE_P(EveryDatabase, DialectDatabase, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend> &info) { return std::string(info.param.label); });

}  // namespace
