// Saving rows: SaveTable and SaveDataObject against a bare ODBC loop on the
// same data source (SQLPrepare once, bind, SQLExecute per row, auto-commit
// off, one commit), on a SQLite file on disk or, with
// QV_BENCH_DATABASE=postgresql, on a throwaway PostgreSQL server of the
// benchmark's own with fsync on; and how saving deletes and appending rows to
// a data object grow with the table.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/dataobjects/table_save.h"
#include "zorrel/db/connections.h"
#include "zorrel/db/library_init.h"
#include "zorrel/db/provider.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"
#include "zorrel/store/table_model.h"
#include "tests/support/database_servers.h"
#include "tests/support/odbc_config.h"
#include "tests/support/temp_dir.h"

namespace {

// Rows saved by the insert benchmarks and held by the table for the update benchmark.
constexpr int32_t kRows = 100000;
// Rows changed per update round; kRows / kUpdates gives a step of 10.
constexpr int32_t kUpdates = 10000;
// Matches the five dictionary columns in the order ID, NAME, QTY, SCORE, DAY used by new_row and
// the bare binds.
constexpr int32_t kColumns = 5;
// Kept as text: ConvertTextToValue parses it for the library, and the bare loop binds its ten
// characters as SQL_C_CHAR.
constexpr const char *kDay = "2026-12-13";

// Every table of the benchmark has these columns.
const char *const kTableNames[] = {"SaveRows", "SaveObjects", "SaveDeletes", "BareRows"};
// Builds one table element per name in kTableNames, all with the same five columns and ID as
// primary key, for the tables.xml file written at startup.
std::string dictionary() {
  std::string xml = "<?xml version=\"1.0\"?>\n<data-dictionary>\n";
  for (const char *name : kTableNames) {
    xml += std::string("<table name=\"") + name +
           "\"><columns>"
           "<column name=\"ID\"><data-type>NOR_SQL_INT</data-type></column>"
           "<column name=\"NAME\"><data-type>NOR_SQL_CHAR</data-type><max-size>40</max-size></column>"
           "<column name=\"QTY\"><data-type>NOR_SQL_INT</data-type></column>"
           "<column name=\"SCORE\"><data-type>NOR_SQL_DOUBLE</data-type></column>"
           "<column name=\"DAY\"><data-type>NOR_SQL_DATE</data-type></column>"
           "</columns><primary-key><primary-key-column>ID</primary-key-column></primary-key></table>\n";
  }
  return xml + "</data-dictionary>\n";
}

// NAME and SCORE are derived from the ID, so every path writes identical values; id 8 gives "row
// number 8" and 2.1.
std::string row_name(int32_t id) { return "row number " + std::to_string(id); }
double row_score(int32_t id) { return id * 0.25 + 0.1; }

void *copy_of(const void *bytes, size_t size) {
  // The extra zeroed byte terminates copied text; on a failed allocation the value stays null.
  void *copy = calloc(1, size + 1);
  if (copy != nullptr) memcpy(copy, bytes, size);
  return copy;
}

// A new row of the benchmark's columns, owning its values.
RowObject *new_row(int32_t id, int32_t quantity) {
  // Both arrays are zeroed, so any slot left unset stays null or 0.
  auto **values = static_cast<void **>(calloc(kColumns, sizeof(void *)));
  auto *sizes = static_cast<int32_t *>(calloc(kColumns, sizeof(int32_t)));
  const std::string name = row_name(id);
  const double score = row_score(id);
  values[0] = copy_of(&id, sizeof id);
  sizes[0] = sizeof id;
  values[1] = copy_of(name.data(), name.size());
  sizes[1] = static_cast<int32_t>(name.size());
  values[2] = copy_of(&quantity, sizeof quantity);
  sizes[2] = sizeof quantity;
  values[3] = copy_of(&score, sizeof score);
  sizes[3] = sizeof score;
  // The length is passed by address and read back after the conversion, so the stored size is
  // whatever ConvertTextToValue leaves there.
  int32_t length = static_cast<int32_t>(strlen(kDay));
  values[4] = ConvertTextToValue(kDay, &length, NOR_SQL_DATE);
  sizes[4] = length;
  return CreateNewRowObject(values, sizes);
}

// The same row's values in the data object's pool, which keeps them (a row
// unit borrows its values).
void **pool_values(DataObject *object, int32_t id, int32_t quantity, int32_t **lengths) {
  // A heap row is built only to reuse new_row's conversions; each value is copied into the pool
  // and the row is then freed.
  RowObject *row = new_row(id, quantity);
  auto **values = static_cast<void **>(apr_pcalloc(object->pool, kColumns * sizeof(void *)));
  *lengths = static_cast<int32_t *>(apr_pcalloc(object->pool, kColumns * sizeof(int32_t)));
  // Must follow the dictionary's column order, as pool_typed_value converts each value by this
  // type.
  const int types[kColumns] = {NOR_SQL_INT, NOR_SQL_CHAR, NOR_SQL_INT, NOR_SQL_DOUBLE, NOR_SQL_DATE};
  for (int32_t i = 0; i < kColumns; ++i) {
    // Sizes are taken before FreeRowObject releases the row below.
    values[i] = zorrel::dataobjects::pool_typed_value(row->values[i], row->sizes[i], types[i], object->pool);
    (*lengths)[i] = row->sizes[i];
  }
  FreeRowObject(row, kColumns);
  return values;
}

// The library started on the data source, and a bare connection of its own
// to the same source.
class SaveLibrary {
 public:
  SaveLibrary() {
    // Unset or any value other than "postgresql" selects the SQLite file.
    const char *kind = getenv("QV_BENCH_DATABASE");
    std::string dsn = qvtest::OdbcConfig::kMainDsn;
    std::string connparams = "F 1 mydsn NULL NULL x main ODBC SQLITE NO\n";
    std::string bareLogin = "DSN=mydsn;";
    if (kind != nullptr && std::string(kind) == "postgresql") {
      server_ = std::make_unique<qvtest::PostgresFixture>(true);
      qvtest::odbc_config().add_data_source("benchpg", qvtest::OdbcConfig::kPostgresDriver,
                                            {{"Servername", "127.0.0.1"},
                                             {"Port", std::to_string(server_->port())},
                                             {"Database", "postgres"}});
      connparams = "F 1 benchpg postgres NULL x main ODBC PGSQL NO\n";
      bareLogin = "DSN=benchpg;UID=postgres;";
    } else {
      // Removes the previous SQLite file so every run starts from an empty database.
      std::filesystem::remove(qvtest::odbc_config().path("main.db"));
    }
    // Every file below must exist before InitZorrel, which reads the configuration from this root.
    const std::string data = root_.str() + "/data";
    std::filesystem::create_directories(data);
    std::ofstream(data + "/datadictionary.txt") << "tables.xml\n";
    std::ofstream(data + "/tables.xml") << dictionary();
    std::ofstream(data + "/connparams.txt") << connparams;
    std::string map, list;
    for (const char *name : kTableNames) {
      // Every benchmark table is mapped to the one connection named "main".
      map += std::string(name) + " main\n";
      list += std::string(name) + "\n";
    }
    std::ofstream(data + "/dsn_table_map.txt") << map;
    std::ofstream(data + "/loadtablelist.txt") << list;
    if (InitZorrel(rootText_.c_str()) != TRUE) throw std::runtime_error("the library did not start");
    // Logging is lowered before any save runs.
    SetLogLevel(1);  // errors only: the saves write debug lines per row
    // The bare connection is opened after the library, on the same data source as its connection.
    connect_bare(bareLogin);
  }
  ~SaveLibrary() {
    // The bare handles are freed in reverse order of allocation, before the library is shut down.
    SQLDisconnect(bare_);
    SQLFreeHandle(SQL_HANDLE_DBC, bare_);
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    DeInitZorrel();
  }

  // Runs a statement on the library's connection.
  static bool run(const std::string &statement) {
    const ZStatus result = ExecuteUpdate(GetConnectionHandle("main"), statement.c_str());
    // The handle is released whatever the result of the update.
    ReleaseConnectionHandle("main");
    return result == TRUE;
  }

  SQLHDBC bare() const { return bare_; }

 private:
  void connect_bare(const std::string &login) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
    // The ODBC version must be set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment_, &bare_);
    std::string text = login;
    if (!SQL_SUCCEEDED(SQLDriverConnect(bare_, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr,
                                        0, nullptr, SQL_DRIVER_NOPROMPT))) {
      throw std::runtime_error("the bare connection failed");
    }
    // With auto-commit off, nothing the bare loop does is durable until commit() ends the
    // transaction.
    SQLSetConnectAttr(bare_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  }

  std::unique_ptr<qvtest::PostgresFixture> server_;
  qvtest::TempDir root_;
  // Initialised from root_, which is declared just above it and therefore constructed first.
  std::string rootText_ = root_.str();
  SQLHENV environment_ = SQL_NULL_HENV;
  SQLHDBC bare_ = SQL_NULL_HDBC;
};

SaveLibrary &library() {
  static SaveLibrary started;
  return started;
}

int32_t count_stored(const TableData *table) {
  int32_t stored = 0;
  // Only rows in the stored state are counted; new, updated or deleted rows are not.
  for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
    if (row->state == ROW_STATE_STORED) ++stored;
  }
  return stored;
}

// Empties the table in memory and in the database, without statements per row.
bool empty_table(const char *name) {
  TableData *table = GetTableDataByName(name);
  if (table == nullptr || !SaveLibrary::run(std::string("delete from ") + name)) return false;
  // This runs only after the SQL delete succeeded; every row is marked new before it is dropped
  // from memory.
  for (RowObject *row = table->firstRow; row != nullptr; row = row->next) row->state = ROW_STATE_NEW;
  return DeleteAllTableRowObjects(name) == TRUE;
}

// Makes the table hold exactly `rows` stored rows, IDs 0 to rows - 1, in
// memory and in the database.
bool fill_table(const char *name, int32_t rows) {
  const TableData *table = GetTableDataByName(name);
  if (table == nullptr) return false;
  // A table already holding exactly `rows` stored rows is reused, so benchmarks that share it skip
  // the refill; only counts are checked, not the IDs.
  if (table->rowCount == rows && count_stored(table) == rows) return true;
  if (!empty_table(name)) return false;
  for (int32_t id = 0; id < rows; ++id) {
    if (AddNewRow(name, new_row(id, id % 100)) != TRUE) return false;
  }
  // The rows are added in memory first and written by a single SaveTable.
  return SaveTable(name) == TRUE;
}

// The bare loop: one statement prepared once, its parameters bound to one
// row's buffers, executed per row, one commit.
class BareLoop {
 public:
  explicit BareLoop(const char *text) {
    SQLAllocHandle(SQL_HANDLE_STMT, library().bare(), &statement_);
    // A failed prepare leaves ok_ false, so every later bind and run returns false.
    ok_ = SQL_SUCCEEDED(SQLPrepare(statement_, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)), SQL_NTS));
  }
  ~BareLoop() { SQLFreeHandle(SQL_HANDLE_STMT, statement_); }

  // Binds ID, NAME, QTY, SCORE, DAY in that order from the first parameter,
  // or NAME, QTY, SCORE, DAY then ID (`keyLast`, for updates).
  void bind(bool keyLast) {
    SQLUSMALLINT at = 1;
    // Parameter numbers start at 1; with keyLast, ID goes to 5 to match "where ID = ?" after the
    // four set columns.
    if (!keyLast) bind_id(at++);
    ok_ = ok_ && SQL_SUCCEEDED(SQLBindParameter(statement_, at++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                                 name_, sizeof name_, &nameLength_));
    ok_ = ok_ && SQL_SUCCEEDED(SQLBindParameter(statement_, at++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                 &quantity_, 0, nullptr));
    ok_ = ok_ && SQL_SUCCEEDED(SQLBindParameter(statement_, at++, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                                 &score_, 0, nullptr));
    ok_ = ok_ && SQL_SUCCEEDED(SQLBindParameter(statement_, at++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0,
                                                 const_cast<char *>(kDay), 11, &dayLength_));
    if (keyLast) bind_id(at);
  }

  bool run(int32_t id, int32_t quantity) {
    id_ = id;
    quantity_ = quantity;
    score_ = row_score(id);
    const std::string name = row_name(id);
    // The copy includes the terminator; the longest name, "row number 99999", fits the 41-byte
    // buffer.
    memcpy(name_, name.c_str(), name.size() + 1);
    nameLength_ = static_cast<SQLLEN>(name.size());
    // Nothing is committed here; commit() ends the transaction once for all rows.
    return ok_ && SQL_SUCCEEDED(SQLExecute(statement_));
  }

  static bool commit() { return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, library().bare(), SQL_COMMIT)); }

 private:
  void bind_id(SQLUSMALLINT at) {
    ok_ = ok_ && SQL_SUCCEEDED(SQLBindParameter(statement_, at, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                 &id_, 0, nullptr));
  }

  SQLHSTMT statement_ = SQL_NULL_HSTMT;
  bool ok_ = false;
  int32_t id_ = 0;
  int32_t quantity_ = 0;
  double score_ = 0;
  char name_[41] = {0};
  SQLLEN nameLength_ = 0;
  SQLLEN dayLength_ = 10;
};

// Prints the driver's first diagnostic of the handle, for a failed step.
void print_diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  // Five SQLSTATE characters plus the terminator; only the first diagnostic record is read.
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
    std::fprintf(stderr, "%s: %s\n", state, message);
  }
}

bool bare_statement(const std::string &text) {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, library().bare(), &statement);
  const SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str())), SQL_NTS);
  // A searched delete that matches no rows returns SQL_NO_DATA under ODBC 3, which is not a
  // failure.
  const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;  // a delete of no rows
  if (!ok) print_diagnostic(SQL_HANDLE_STMT, statement);
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  // With auto-commit off, even the single statement has to be committed.
  return ok && BareLoop::commit();
}

bool bare_insert_all() {
  BareLoop loop("insert into BareRows (ID, NAME, QTY, SCORE, DAY) values (?, ?, ?, ?, ?)");
  loop.bind(false);
  for (int32_t id = 0; id < kRows; ++id) {
    if (!loop.run(id, id % 100)) return false;
  }
  return BareLoop::commit();
}

// The rows changed by the update benchmarks: every tenth.
constexpr int32_t kUpdateStep = kRows / kUpdates;

void BM_SaveTableInsert(benchmark::State &state) {
  // Forces the one-time setup before the loop, so it is never inside a timed iteration.
  library();
  for (auto _ : state) {
    state.PauseTiming();
    if (!empty_table("SaveRows")) return state.SkipWithError("the table could not be emptied");
    // Emptying and filling the table in memory are untimed; only SaveTable is measured.
    for (int32_t id = 0; id < kRows; ++id) AddNewRow("SaveRows", new_row(id, id % 100));
    state.ResumeTiming();
    if (SaveTable("SaveRows") != TRUE) return state.SkipWithError("SaveTable failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareInsert(benchmark::State &state) {
  library();
  for (auto _ : state) {
    state.PauseTiming();
    // Only the delete is untimed; preparing, binding, executing every row and committing are all
    // measured.
    if (!bare_statement("delete from BareRows")) return state.SkipWithError("the table could not be emptied");
    state.ResumeTiming();
    if (!bare_insert_all()) return state.SkipWithError("the bare insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SaveTableUpdate(benchmark::State &state) {
  library();
  // Filled once, outside the loop; every round then changes rows that are already stored.
  if (!fill_table("SaveRows", kRows)) return state.SkipWithError("the table could not be filled");
  int32_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    int32_t id = 0;
    // The counter is the position in the row list, not the row's stored ID.
    for (RowObject *row = GetTableDataByName("SaveRows")->firstRow; row != nullptr; row = row->next, ++id) {
      if (id % kUpdateStep != 0) continue;
      // The round number makes each round write new values; round 2 at position 30 gives 2030.
      const int32_t quantity = round * 1000 + id % 100;
      UpdateRowObject("SaveRows", row, "QTY", &quantity, sizeof quantity);
    }
    state.ResumeTiming();
    if (SaveTable("SaveRows") != TRUE) return state.SkipWithError("SaveTable failed");
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}

void BM_BareUpdate(benchmark::State &state) {
  library();
  if (!bare_statement("delete from BareRows") || !bare_insert_all()) {
    return state.SkipWithError("the table could not be filled");
  }
  int32_t round = 0;
  for (auto _ : state) {
    ++round;
    // The statement is prepared inside the timed loop, so every round pays for the preparation as
    // SaveTable would.
    BareLoop loop("update BareRows set NAME = ?, QTY = ?, SCORE = ?, DAY = ? where ID = ?");
    loop.bind(true);
    // IDs 0, 10, 20 … 99,990: 10,000 updates per round.
    for (int32_t id = 0; id < kRows; id += kUpdateStep) {
      if (!loop.run(id, round * 1000 + id % 100)) return state.SkipWithError("the bare update failed");
    }
    if (!BareLoop::commit()) return state.SkipWithError("the commit failed");
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}

// The same change as BM_SaveTableUpdate, made in a data object of the same
// rows and saved with SaveDataObject.
void BM_SaveDataObjectUpdate(benchmark::State &state) {
  library();
  // The table is emptied before the object's rows are inserted, so the first save below only
  // inserts.
  if (!empty_table("SaveObjects")) return state.SkipWithError("the table could not be emptied");
  DataObject *object = CreateDataObject();
  if (object == nullptr || AddEmptyRowCollection(object, "SaveObjects", nullptr) != TRUE) {
    return state.SkipWithError("no data object");
  }
  for (int32_t id = 0; id < kRows; ++id) {
    int32_t *lengths = nullptr;
    void **values = pool_values(object, id, id % 100, &lengths);
    if (InsertRowIntoDO(object, "SaveObjects", values, lengths) != TRUE) return state.SkipWithError("no row");
  }
  // The initial save is untimed; every timed round then only updates rows.
  if (SaveDataObject(object) != TRUE) return state.SkipWithError("the data object could not be saved");
  int32_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    int32_t id = 0;
    for (RowUnit *row = GetFirstRowUnit("SaveObjects", object); row != nullptr; row = row->next, ++id) {
      if (id % kUpdateStep != 0) continue;
      *static_cast<int32_t *>(row->values[2]) = round * 1000 + id % 100;
      row->state = ROW_STATE_STORED | ROW_STATE_UPDATED;
    }
    state.ResumeTiming();
    // The result is not checked, so a failed save still counts as a timed round.
    SaveDataObject(object);
  }
  FreeDataObject(object);
  state.SetItemsProcessed(state.iterations() * kUpdates);
}

// Saving `deletes` deleted rows out of `rows` (the deleted rows are put back,
// untimed, after each save).
void BM_SaveTableDeletes(benchmark::State &state) {
  library();
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto deletes = static_cast<int32_t>(state.range(1));
  // 10,000/1,000 and 100,000/10,000 both give a step of 10, so IDs 0, 10, 20 … are deleted.
  const int32_t step = rows / deletes;
  if (!fill_table("SaveDeletes", rows)) return state.SkipWithError("the table could not be filled");
  for (auto _ : state) {
    state.PauseTiming();
    for (RowObject *row = GetTableDataByName("SaveDeletes")->firstRow; row != nullptr; row = row->next) {
      // The test reads the stored ID value, not the position, so the put-back rows select the same
      // IDs in later rounds.
      if (*static_cast<const int32_t *>(row->values[0]) % step == 0) DeleteRowObject("SaveDeletes", row);
    }
    state.ResumeTiming();
    if (SaveTable("SaveDeletes") != TRUE) return state.SkipWithError("SaveTable failed");
    state.PauseTiming();
    // Puts back exactly the IDs deleted above and saves them, all untimed, so every round starts
    // from the full table.
    for (int32_t back = 0; back < rows; back += step) AddNewRow("SaveDeletes", new_row(back, back % 100));
    if (SaveTable("SaveDeletes") != TRUE) return state.SkipWithError("the rows could not be put back");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * deletes);
}

// Appending `rows` rows to a new data object (their values are made in the
// object's pool beforehand, untimed).
void BM_InsertRowIntoDO(benchmark::State &state) {
  library();
  const auto rows = static_cast<int32_t>(state.range(0));
  // The vectors are sized once; each round refills them with values from that round's pool.
  std::vector<void **> values(static_cast<size_t>(rows));
  std::vector<int32_t *> lengths(static_cast<size_t>(rows));
  for (auto _ : state) {
    state.PauseTiming();
    DataObject *object = CreateDataObject();
    if (object == nullptr || AddEmptyRowCollection(object, "SaveObjects", nullptr) != TRUE) {
      return state.SkipWithError("no data object");
    }
    // Values are rebuilt every round because FreeDataObject releases the pool that holds them.
    for (int32_t id = 0; id < rows; ++id) values[id] = pool_values(object, id, id % 100, &lengths[id]);
    state.ResumeTiming();
    for (int32_t id = 0; id < rows; ++id) {
      if (InsertRowIntoDO(object, "SaveObjects", values[id], lengths[id]) != TRUE) {
        return state.SkipWithError("InsertRowIntoDO failed");
      }
    }
    state.PauseTiming();
    // Freeing the object is untimed, so only the appends are measured.
    FreeDataObject(object);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

// A fixed iteration count and UseRealTime make names like
// "BM_SaveTableInsert/iterations:5/real_time", which the ratios below must match.
BENCHMARK(BM_SaveTableInsert)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInsert)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTableUpdate)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUpdate)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDataObjectUpdate)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
// Each Args pair gives (rows, deletes) and adds both numbers to the name.
BENCHMARK(BM_SaveTableDeletes)
    ->Args({10000, 1000})
    ->Args({100000, 10000})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// MinTime(2) adds "min_time:2.000" to the name rather than an iteration count.
BENCHMARK(BM_InsertRowIntoDO)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);

// Saves within 1.5 times the bare loop; growth at most 12 times for ten
// times the rows; a data object's save within 1.2 times the table's.
qvbench::RegisterRatio save_insert("BM_SaveTableInsert/iterations:5/real_time", "BM_BareInsert/iterations:5/real_time",
                                   1.5);
// A name that matches no run is silently skipped by the reporter, so these strings must equal the
// generated names.
qvbench::RegisterRatio save_update("BM_SaveTableUpdate/iterations:10/real_time", "BM_BareUpdate/iterations:10/real_time",
                                   1.5);
// Compares the data object's save with the table's save of the same 10,000 changes.
qvbench::RegisterRatio object_update("BM_SaveDataObjectUpdate/iterations:10/real_time",
                                     "BM_SaveTableUpdate/iterations:10/real_time", 1.2);
// Ten times the rows and deletes may take at most 12 times as long.
qvbench::RegisterRatio delete_growth("BM_SaveTableDeletes/100000/10000/iterations:5/real_time",
                                     "BM_SaveTableDeletes/10000/1000/iterations:5/real_time", 12);
// Appending ten times the rows may take at most 12 times as long.
qvbench::RegisterRatio append_growth("BM_InsertRowIntoDO/100000/min_time:2.000",
                                     "BM_InsertRowIntoDO/10000/min_time:2.000", 12);
