// The ODBC provider: connections, statements, queries converted into
// ResultSets, BLOB streaming and transactions, over the ODBC driver manager.
// Every driver-manager call goes through the call table of odbc_calls.h.
#include "db/odbc_provider.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "db/odbc_calls.h"
#include "runtime/date_time.h"
#include "runtime/log.h"
#include "runtime/object_lock.h"
#include "store/column_value.h"
#include "store/data_types.h"

namespace zorrel::odbc {
namespace {

const Calls kSystemCalls = {
    ::SQLAllocEnv,      ::SQLAllocConnect,  ::SQLDriverConnect, ::SQLDisconnect,    ::SQLFreeHandle,
    ::SQLAllocStmt,     ::SQLPrepare,       ::SQLExecute,       ::SQLExecDirect,    ::SQLRowCount,
    ::SQLFreeStmt,      ::SQLBindParameter, ::SQLParamData,     ::SQLPutData,       ::SQLNumResultCols,
    ::SQLDescribeCol,   ::SQLBindCol,       ::SQLFetch,         ::SQLGetData,       ::SQLCloseCursor,
    ::SQLSetConnectAttr, ::SQLEndTran,      ::SQLGetDiagRec,    ::SQLGetInfo,       ::SQLConfigDataSource,
};

Calls g_calls = kSystemCalls;

}  // namespace

Calls &calls() { return g_calls; }

const Calls &system_calls() { return kSystemCalls; }

}  // namespace zorrel::odbc

namespace {

using zorrel::odbc::calls;
using zorrel::odbc::Connection;

// Output area of SQLDriverConnect.
constexpr SQLSMALLINT kConnectOutputSize = 1025;
// Column names are first described into an area of this size.
constexpr SQLSMALLINT kColumnNameSize = 99;
// BLOB values reach the sink in chunks of at most this many bytes.
constexpr SQLLEN kBlobChunkSize = 1024;
// Columns that report no size, or a larger one, are read in parts with
// SQLGetData instead of into a bound area of their full size.
constexpr SQLULEN kLargestBoundColumn = 65536;
// A column's size counts characters (or digits): its text may need more bytes
// (multi-byte characters; sign, point and exponent of numbers).
constexpr SQLULEN kBytesPerCharacter = 4;
constexpr SQLULEN kNumberTextExtra = 48;

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A statement that affects no rows may answer SQL_NO_DATA (ODBC 3 drivers).
bool executed(SQLRETURN rc) { return succeeded(rc) || rc == SQL_NO_DATA; }

Connection *connection_of(const ConnectionHandle *handle) {
  return handle != nullptr ? static_cast<Connection *>(handle->connection) : nullptr;
}

// Holds the object lock of a connection handle: statements on one handle
// (shared by the threads of a single-handle pool) run one after another.
class HandleLock {
 public:
  explicit HandleLock(const void *key) : key_(key) { LockObject(key_); }
  ~HandleLock() { UnlockObject(key_); }
  HandleLock(const HandleLock &) = delete;
  HandleLock &operator=(const HandleLock &) = delete;

 private:
  const void *key_;
};

// A statement handle, closed and freed when it goes out of scope.
class Statement {
 public:
  explicit Statement(SQLUSMALLINT closeOption) : close_option_(closeOption) {}
  ~Statement() {
    if (handle_ == SQL_NULL_HSTMT) return;
    if (cursor_open_) calls().close_cursor(handle_);
    calls().free_stmt(handle_, close_option_);
    calls().free_handle(SQL_HANDLE_STMT, handle_);
  }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  bool allocate(SQLHDBC connection) { return calls().alloc_stmt(connection, &handle_) == SQL_SUCCESS; }
  SQLHSTMT get() const { return handle_; }
  // A query ran: its cursor is closed before the statement is freed.
  void cursor_opened() { cursor_open_ = true; }

 private:
  SQLUSMALLINT close_option_;
  bool cursor_open_ = false;
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

SQLCHAR *sql_text(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// The first diagnostic record of an ODBC handle, as three error lines
// (empty texts when there is none).
void log_diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLCHAR message[256] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  calls().get_diag_rec(handleType, handle, 1, state, &native, message, 255, &length);
  LogError("STATE: %s\n", reinterpret_cast<char *>(state));
  LogError("NAT: %ld\n", static_cast<long>(native));
  LogError("MSG: %s\n", reinterpret_cast<char *>(message));
}

void statement_failed(const char *text, SQLHSTMT statement) {
  LogError("%s", text);
  log_diagnostics(SQL_HANDLE_STMT, statement);
}

void free_connection(Connection *connection, bool connected) {
  if (connection == nullptr) return;
  if (connected) calls().disconnect(connection->connection);
  if (connection->connection != SQL_NULL_HDBC) calls().free_handle(SQL_HANDLE_DBC, connection->connection);
  if (connection->environment != SQL_NULL_HENV) calls().free_handle(SQL_HANDLE_ENV, connection->environment);
  free(connection);
}

// "DSN=<dsn>;UID=<user>;PWD=<password>;Driver={<provider>}", each absent
// part left out but its separator kept.
std::string assemble_connection_string(const ConnParamsEntry *entry) {
  std::string text;
  if (entry->dsn != nullptr) text.append("DSN=").append(entry->dsn);
  text += ';';
  if (entry->userId != nullptr) text.append("UID=").append(entry->userId);
  text += ';';
  if (entry->password != nullptr) text.append("PWD=").append(entry->password);
  text += ';';
  if (entry->providerName != nullptr) text.append("Driver={").append(entry->providerName).append("}");
  return text;
}

// Overwrites a text that may hold a password before its memory is released.
void wipe(std::string &text) { std::fill(text.begin(), text.end(), '\0'); }

// ---- queries ----

enum class ReadMode { kBound, kInParts, kToSink };

struct ColumnReader {
  unsigned char code = 0;
  ReadMode mode = ReadMode::kBound;
  std::vector<char> buffer;  // bound columns only
  SQLLEN indicator = 0;
};

// Reads the whole text of a column of the current row with SQLGetData.
// False when the driver reports an error.
bool read_text_in_parts(SQLHSTMT statement, SQLUSMALLINT column, std::string &text, bool &isNull) {
  text.clear();
  isNull = false;
  char chunk[8192];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = calls().get_data(statement, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) return true;
    if (!succeeded(rc)) return false;
    if (indicator == SQL_NULL_DATA) {
      isNull = true;
      return true;
    }
    const SQLLEN room = static_cast<SQLLEN>(sizeof chunk) - 1;
    const SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
    text.append(chunk, static_cast<size_t>(std::max<SQLLEN>(got, 0)));
    if (rc == SQL_SUCCESS || got < room) return true;
  }
}

// Streams a binary column of the current row to the sink in chunks, then the
// closing call. False when the driver reports an error.
bool stream_blob(SQLHSTMT statement, SQLUSMALLINT column, BlobSink sink, void *context) {
  char chunk[kBlobChunkSize];
  bool ok = true;
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = calls().get_data(statement, column, SQL_C_BINARY, chunk, sizeof chunk, &indicator);
    if (!succeeded(rc)) {
      ok = rc == SQL_NO_DATA;
      break;
    }
    if (indicator == SQL_NULL_DATA) break;
    const SQLLEN length = (indicator == SQL_NO_TOTAL || indicator > kBlobChunkSize) ? kBlobChunkSize : indicator;
    if (length > 0 && sink != nullptr) sink(chunk, static_cast<int32_t>(length), context);
    if (rc == SQL_SUCCESS) break;
  }
  if (sink != nullptr) sink(nullptr, 0, context);
  return ok;
}

// The date/time value of a fetched text: always a NorDateTime, holding the
// parts the column's type has. Text after the last field is ignored.
void *date_time_value(const char *text, unsigned char code) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto *value = static_cast<NorDateTime *>(calloc(1, sizeof(NorDateTime)));
  if (value == nullptr) return nullptr;
  if (code == NOR_SQL_DATE) {
    sscanf(text, "%d-%d-%d", &year, &month, &day);
  } else if (code == NOR_SQL_TIME) {
    sscanf(text, "%d:%d:%d", &hour, &minute, &second);
  } else {
    sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  }
  if (code != NOR_SQL_TIME) {
    value->date = CreateNorDate(year, month, day);
    if (value->date == nullptr) {
      FreeNorDateTime(value);
      return nullptr;
    }
  }
  if (code != NOR_SQL_DATE) {
    value->time = CreateNorTime(hour, minute, second);
    if (value->time == nullptr) {
      FreeNorDateTime(value);
      return nullptr;
    }
  }
  return value;
}

// A floating value written with an exponent, or as infinity or NaN (as
// drivers print very large and very small numbers): converted here, since
// the plain decimal reading of column values would store 0 for it. Null for
// any other text.
void *floating_value_with_exponent(const char *text, unsigned char code, int32_t *size) {
  if (strpbrk(text, "eEiInN") == nullptr) return nullptr;
  char *end = nullptr;
  const double number = strtod(text, &end);
  if (end == text || *end != '\0') return nullptr;
  if (code == NOR_SQL_DOUBLE) {
    auto *value = static_cast<char *>(calloc(1, sizeof number + 1));
    if (value != nullptr) memcpy(value, &number, sizeof number);
    *size = sizeof number;
    return value;
  }
  const auto narrow = static_cast<float>(number);
  auto *value = static_cast<char *>(calloc(1, sizeof narrow + 1));
  if (value != nullptr) memcpy(value, &narrow, sizeof narrow);
  *size = sizeof narrow;
  return value;
}

// Converts a fetched text into the column's value form; null when the
// conversion gives nothing.
void *convert_text(const char *text, size_t length, unsigned char code, int32_t *size) {
  if (code == NOR_SQL_FLOAT || code == NOR_SQL_DOUBLE || code == NOR_SQL_REAL) {
    if (void *value = floating_value_with_exponent(text, code, size)) return value;
  }
  if (code == NOR_SQL_BOOLEAN) {
    *size = 0;
    return ConvertTextToValue(strcmp(text, "1") == 0 ? "TRUE" : "FALSE", size, NOR_SQL_BOOLEAN);
  }
  if (code == NOR_SQL_DATE || code == NOR_SQL_TIME || code == NOR_SQL_DATETIME) {
    *size = NOR_DATE_TIME_SIZE;
    return date_time_value(text, code);
  }
  if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
  *size = static_cast<int32_t>(length);
  void *value = ConvertTextToValue(text, size, code);
  if (value != nullptr && (code == NOR_SQL_NOT_SUPPORTED_TYPE || code > NOR_SQL_BOOLEAN)) {
    *size = static_cast<int32_t>(strlen(static_cast<const char *>(value)));
  }
  return value;
}

bool driver_reads_bound_columns(SQLHDBC connection) {
  SQLUINTEGER extensions = 0;
  if (!succeeded(calls().get_info(connection, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr))) {
    return false;
  }
  return (extensions & SQL_GD_BOUND) != 0;
}

// Drivers answering "Y" must know a long value's length before its data.
bool driver_needs_length_first(SQLHDBC connection) {
  char answer[4] = {0};
  SQLSMALLINT length = 0;
  if (!succeeded(calls().get_info(connection, SQL_NEED_LONG_DATA_LEN, answer, sizeof answer, &length))) return true;
  return answer[0] == 'Y' || answer[0] == 'y';
}

bool is_stream_type(SQLSMALLINT sqlType) {
  return sqlType == SQL_LONGVARCHAR || sqlType == SQL_BINARY || sqlType == SQL_VARBINARY ||
         sqlType == SQL_LONGVARBINARY;
}

bool is_character_type(SQLSMALLINT sqlType) {
  return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR || sqlType == SQL_WCHAR ||
         sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// One query run: the description of its columns, their bindings and the
// rows built so far. Whatever it still holds is freed with it.
class QueryRun {
 public:
  QueryRun(Connection *connection, bool toSink, BlobSink sink, void *context)
      : connection_(connection), to_sink_(toSink), sink_(sink), context_(context) {}
  ~QueryRun() {
    FreeResultSetRows(rows_, columns_, column_count_);
    FreeResultSetColumns(columns_, column_count_);
  }
  QueryRun(const QueryRun &) = delete;
  QueryRun &operator=(const QueryRun &) = delete;

  // Describes and binds every column. False after logging the failure.
  bool describe(SQLHSTMT statement) {
    SQLSMALLINT count = 0;
    if (!succeeded(calls().num_result_cols(statement, &count))) {
      statement_failed("SQLNumResultCols Failed\n", statement);
      return false;
    }
    columns_ = static_cast<ResultSetColumn *>(calloc(count > 0 ? count : 1, sizeof(ResultSetColumn)));
    if (columns_ == nullptr) return false;
    column_count_ = count;
    readers_.resize(static_cast<size_t>(count));
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      if (!describe_column(statement, i)) return false;
    }
    return true;
  }

  // Fetches and converts every row. False after logging the failure.
  bool fetch_all(SQLHSTMT statement) {
    for (;;) {
      const SQLRETURN rc = calls().fetch(statement);
      if (rc == SQL_NO_DATA) return true;
      if (!succeeded(rc)) {
        statement_failed("SQLFetch failed\n", statement);
        return false;
      }
      if (!convert_row(statement)) return false;
    }
  }

  // The finished set; the run no longer owns its parts.
  ResultSet *take_set() {
    ResultSet *set = CreateResultSet(rows_, columns_, column_count_);
    if (set != nullptr) {
      rows_ = nullptr;
      columns_ = nullptr;
      column_count_ = 0;
    }
    return set;
  }

 private:
  bool describe_column(SQLHSTMT statement, SQLUSMALLINT index) {
    std::vector<SQLCHAR> name(kColumnNameSize);
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN rc = calls().describe_col(statement, index, name.data(), kColumnNameSize, &nameLength, &sqlType,
                                        &size, &digits, &nullable);
    if (succeeded(rc) && nameLength >= kColumnNameSize) {
      // A longer name than the first area holds: describe again into one that fits.
      name.assign(static_cast<size_t>(nameLength) + 1, 0);
      rc = calls().describe_col(statement, index, name.data(), static_cast<SQLSMALLINT>(nameLength + 1),
                                &nameLength, &sqlType, &size, &digits, &nullable);
    }
    if (!succeeded(rc)) {
      statement_failed("SQLDescribeCol failed\n", statement);
      return false;
    }
    ResultSetColumn &column = columns_[index - 1];
    column.name = strdup(reinterpret_cast<char *>(name.data()));
    if (column.name == nullptr) return false;
    ColumnReader &reader = readers_[index - 1];
    reader.code = zorrel::odbc::library_type_of(sqlType);
    column.dataType = reader.code;
    if (to_sink_ && is_stream_type(sqlType)) {
      reader.mode = ReadMode::kToSink;
      return true;
    }
    if (size == 0 || size > kLargestBoundColumn || later_columns_in_parts_) {
      // Unbound columns must follow the bound ones for drivers that read
      // only in column order.
      reader.mode = ReadMode::kInParts;
      later_columns_in_parts_ = true;
      return true;
    }
    const SQLULEN bytes = is_character_type(sqlType) ? size * kBytesPerCharacter : size + kNumberTextExtra;
    reader.buffer.assign(bytes + 1, 0);
    if (!succeeded(calls().bind_col(statement, index, SQL_C_CHAR, reader.buffer.data(),
                                    static_cast<SQLLEN>(reader.buffer.size()), &reader.indicator))) {
      statement_failed("SQLBindCol failed \n", statement);
      return false;
    }
    return true;
  }

  bool convert_row(SQLHSTMT statement) {
    ResultSetValue *values = nullptr;
    for (SQLUSMALLINT i = 1; i <= column_count_; ++i) {
      ColumnReader &reader = readers_[i - 1];
      const char *text = nullptr;
      size_t length = 0;
      bool isNull = false;
      if (reader.mode == ReadMode::kToSink) {
        if (!stream_blob(statement, i, sink_, context_)) return fail_row(values, "SQLGetData failed\n", statement);
        isNull = true;  // the value itself went to the sink
      } else if (reader.mode == ReadMode::kInParts) {
        if (!read_text_in_parts(statement, i, parts_, isNull)) {
          return fail_row(values, "SQLGetData failed\n", statement);
        }
        text = parts_.c_str();
        length = parts_.size();
      } else if (reader.indicator == SQL_NULL_DATA) {
        isNull = true;
      } else if (reader.indicator >= 0 && static_cast<size_t>(reader.indicator) < reader.buffer.size()) {
        text = reader.buffer.data();
        length = static_cast<size_t>(reader.indicator);
      } else if (!read_truncated(statement, i, reader, text, length, isNull)) {
        return fail_row(values, "SQLGetData failed\n", statement);
      }
      ResultSetValue *appended = nullptr;
      if (isNull) {
        appended = AdoptResultSetValue(values, 0, nullptr);
      } else {
        int32_t size = 0;
        void *data = convert_text(text, length, reader.code, &size);
        if (data == nullptr) return fail_row(values, nullptr, statement);
        appended = AdoptResultSetValue(values, size, data);
        if (appended == nullptr) FreeColumnValue(data, size, reader.code);
      }
      if (appended == nullptr) return fail_row(values, nullptr, statement);
      values = appended;
    }
    ResultSetRow *rows = AppendResultSetRow(rows_, values);
    if (rows == nullptr) return fail_row(values, nullptr, statement);
    rows_ = rows;
    return true;
  }

  // A bound value longer than its area: the whole text again with SQLGetData
  // when the driver allows it on bound columns, else the part that fitted.
  bool read_truncated(SQLHSTMT statement, SQLUSMALLINT index, ColumnReader &reader, const char *&text,
                      size_t &length, bool &isNull) {
    if (reads_bound_columns_ < 0) reads_bound_columns_ = driver_reads_bound_columns(connection_->connection);
    if (reads_bound_columns_ == 1) {
      if (!read_text_in_parts(statement, index, parts_, isNull)) return false;
      text = parts_.c_str();
      length = parts_.size();
      return true;
    }
    LogError("Value of column %s truncated to %zu bytes\n", columns_[index - 1].name, reader.buffer.size() - 1);
    text = reader.buffer.data();
    length = strlen(text);
    return true;
  }

  bool fail_row(ResultSetValue *values, const char *text, SQLHSTMT statement) {
    if (text != nullptr) statement_failed(text, statement);
    FreeResultSetValues(values, columns_, column_count_);
    return false;
  }

  Connection *connection_;
  bool to_sink_;
  BlobSink sink_;
  void *context_;
  ResultSetColumn *columns_ = nullptr;
  int32_t column_count_ = 0;
  ResultSetRow *rows_ = nullptr;
  std::vector<ColumnReader> readers_;
  std::string parts_;
  bool later_columns_in_parts_ = false;
  int reads_bound_columns_ = -1;
};

// The query operations share everything but how the statement runs and
// whether stream columns go to a sink.
ResultSet *run_query(ConnectionHandle *handle, const char *query, bool toSink, BlobSink sink, void *context) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr || query == nullptr) return nullptr;
  try {
    QueryRun run(connection, toSink, sink, context);
    Statement statement(SQL_UNBIND);
    if (!statement.allocate(connection->connection)) {
      LogError("Allocating Statement Handle failed\n");
      return nullptr;
    }
    if (toSink) {
      if (!succeeded(calls().prepare(statement.get(), sql_text(query), SQL_NTS))) {
        statement_failed("SQLPrepare failed\n", statement.get());
        return nullptr;
      }
      if (!executed(calls().execute(statement.get()))) {
        statement_failed("SQLExecute failed\n", statement.get());
        return nullptr;
      }
    } else if (!executed(calls().exec_direct(statement.get(), sql_text(query), SQL_NTS))) {
      statement_failed("SQLExecDirect failed\n", statement.get());
      return nullptr;
    }
    statement.cursor_opened();
    SQLLEN rowCount = 0;
    if (!succeeded(calls().row_count(statement.get(), &rowCount))) {
      LogError("No Rows Affected\n");
      return nullptr;
    }
    if (!run.describe(statement.get()) || !run.fetch_all(statement.get())) return nullptr;
    return run.take_set();
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    return nullptr;
  }
}

ZStatus end_transaction(ConnectionHandle *handle, SQLSMALLINT completion, const char *failureText) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr) return FALSE;
  if (calls().end_tran(SQL_HANDLE_DBC, connection->connection, completion) != SQL_SUCCESS) {
    LogError("%s", failureText);
    ODBCPrintDiagnostics(connection->connection);
    return FALSE;
  }
  if (calls().set_connect_attr(connection->connection, SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_INTEGER) != SQL_SUCCESS) {
    LogError("Error in setting SQL_AUTOCOMMIT_ON\n");
    ODBCPrintDiagnostics(connection->connection);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" {

const DBProvider gv_odbcProvider = {
    /* name */ "ODBC",
    /* open */ ODBCOpenConnection,
    /* executeUpdate */ ODBCExecuteUpdate,
    /* executeQuery */ ODBCExecuteQuery,
    /* close */ ODBCCloseConnection,
    /* beginTransaction */ ODBCBeginTransaction,
    /* commitTransaction */ ODBCCommitTransaction,
    /* rollbackTransaction */ ODBCRollbackTransaction,
    /* executeUpdateBlob */ ODBCExecuteUpdateBlob,
    /* executeQueryBlob */ ODBCExecuteQueryBlob,
};

ConnectionHandle *ODBCOpenConnection(ConnParamsEntry *entry) {
  if (entry == nullptr || entry->dsn == nullptr) {
    LogError("ODBC connection Parameter missing\n");
    return nullptr;
  }
  SQLHENV environment = SQL_NULL_HENV;
  if (calls().alloc_env(&environment) != SQL_SUCCESS) {
    LogError("Allocating Env Handle failed\n");
    return nullptr;
  }
  auto *connection = static_cast<Connection *>(calloc(1, sizeof(Connection)));
  if (connection == nullptr) {
    LogError("Error in allocating SQLHDBC\n");
    calls().free_handle(SQL_HANDLE_ENV, environment);
    return nullptr;
  }
  connection->environment = environment;
  if (calls().alloc_connect(environment, &connection->connection) != SQL_SUCCESS) {
    LogError("Allocating connection Handle failed\n");
    connection->connection = SQL_NULL_HDBC;
    free_connection(connection, false);
    return nullptr;
  }
  std::string text;
  try {
    if (entry->useConnectionString) {
      if (entry->connectionString == nullptr) {
        free_connection(connection, false);
        return nullptr;
      }
      text = entry->connectionString;
    } else {
      text = assemble_connection_string(entry);
    }
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    free_connection(connection, false);
    return nullptr;
  }
  SQLCHAR output[kConnectOutputSize] = {0};
  SQLSMALLINT outputLength = 0;
  const SQLRETURN rc = calls().driver_connect(connection->connection, nullptr, sql_text(text.c_str()), SQL_NTS,
                                              output, kConnectOutputSize, &outputLength, SQL_DRIVER_NOPROMPT);
  wipe(text);
  std::fill(std::begin(output), std::end(output), 0);
  if (!succeeded(rc)) {
    LogError("Connecting to driver failed\n");
    log_diagnostics(SQL_HANDLE_DBC, connection->connection);
    free_connection(connection, false);
    return nullptr;
  }
  auto *handle = static_cast<ConnectionHandle *>(calloc(1, sizeof(ConnectionHandle)));
  char *name = entry->connectionName != nullptr ? strdup(entry->connectionName) : nullptr;
  if (handle == nullptr || (entry->connectionName != nullptr && name == nullptr)) {
    LogError("Unable to allocate memory\n");
    free(handle);
    free(name);
    free_connection(connection, true);
    return nullptr;
  }
  handle->connection = connection;
  handle->connectionName = name;
  return handle;
}

ZStatus ODBCExecuteUpdate(ConnectionHandle *handle, const char *statement) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr || statement == nullptr) return FALSE;
  HandleLock lock(handle);
  Statement prepared(SQL_CLOSE);
  if (!prepared.allocate(connection->connection)) {
    LogError("Allocating Statement Handle failed\n");
    return FALSE;
  }
  if (!succeeded(calls().prepare(prepared.get(), sql_text(statement), SQL_NTS))) {
    statement_failed("SQLPrepare failed\n", prepared.get());
    return FALSE;
  }
  if (!executed(calls().execute(prepared.get()))) {
    statement_failed("SQLExecute failed\n", prepared.get());
    return FALSE;
  }
  SQLLEN rows = 0;
  if (!succeeded(calls().row_count(prepared.get(), &rows))) {
    LogError("No Rows Affected \n");
    return FALSE;
  }
  return TRUE;
}

ZStatus ODBCExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, BlobSource source,
                              void *context) {
  LogTrace("Inside ODBCExecuteUpdateBlob\n");
  Connection *connection = connection_of(handle);
  if (connection == nullptr || statement == nullptr || source == nullptr) return FALSE;
  Statement prepared(SQL_CLOSE);
  if (!prepared.allocate(connection->connection)) {
    LogError("Allocating Statement Handle failed\n");
    return FALSE;
  }
  if (!succeeded(calls().prepare(prepared.get(), sql_text(statement), SQL_NTS))) {
    statement_failed("SQLPrepare failed\n", prepared.get());
    return FALSE;
  }
  SQLRETURN rc = SQL_ERROR;
  if (driver_needs_length_first(connection->connection)) {
    // The driver wants the value's length before its data: gather the chunks
    // first and pass the whole value.
    std::string value;
    try {
      void *data = nullptr;
      int32_t length = 0;
      while (source(&data, &length, context) != BLOB_SOURCE_END) {
        if (length > 0) value.append(static_cast<const char *>(data), static_cast<size_t>(length));
      }
    } catch (const std::bad_alloc &) {
      LogError("Unable to allocate memory\n");
      return FALSE;
    }
    SQLLEN indicator = static_cast<SQLLEN>(value.size());
    if (!succeeded(calls().bind_parameter(prepared.get(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                          value.size(), 0, value.data(), indicator, &indicator))) {
      statement_failed("SQLBindParameter failed\n", prepared.get());
      return FALSE;
    }
    rc = calls().execute(prepared.get());
  } else {
    // Data at execution: the value is asked for after SQLExecute and sent
    // chunk by chunk as the source delivers it.
    SQLLEN indicator = SQL_LEN_DATA_AT_EXEC(0);
    if (!succeeded(calls().bind_parameter(prepared.get(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0,
                                          0, reinterpret_cast<SQLPOINTER>(1), 0, &indicator))) {
      statement_failed("SQLBindParameter failed\n", prepared.get());
      return FALSE;
    }
    rc = calls().execute(prepared.get());
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      rc = calls().param_data(prepared.get(), &token);
      if (rc != SQL_NEED_DATA) break;
      void *data = nullptr;
      int32_t length = 0;
      while (source(&data, &length, context) != BLOB_SOURCE_END) {
        if (!succeeded(calls().put_data(prepared.get(), data, length))) {
          statement_failed("SQLPutData failed\n", prepared.get());
          return FALSE;
        }
      }
    }
  }
  if (!executed(rc)) {
    statement_failed("SQLExecute failed\n", prepared.get());
    return FALSE;
  }
  SQLLEN rows = 0;
  if (!succeeded(calls().row_count(prepared.get(), &rows))) {
    LogError("No Rows Affected \n");
    return FALSE;
  }
  return TRUE;
}

ResultSet *ODBCExecuteQuery(ConnectionHandle *handle, const char *query) {
  LogTrace("Inside ODBCExecuteQuery\n");
  if (handle == nullptr) return nullptr;
  HandleLock lock(handle);
  return run_query(handle, query, false, nullptr, nullptr);
}

ResultSet *ODBCExecuteQueryBlob(ConnectionHandle *handle, const char *query, BlobSink sink, void *context) {
  LogTrace("Inside ODBCExecuteQuery\n");
  if (handle == nullptr) return nullptr;
  return run_query(handle, query, true, sink, context);
}

ZStatus ODBCCloseConnection(ConnectionHandle *handle) {
  if (handle == nullptr) return FALSE;
  free_connection(connection_of(handle), true);
  handle->connection = nullptr;
  return TRUE;
}

ZStatus ODBCBeginTransaction(ConnectionHandle *handle) {
  LogTrace("\t@@@@@ ODBCBeginTransaction() @@@@@\n");
  Connection *connection = connection_of(handle);
  if (connection == nullptr) return FALSE;
  if (calls().set_connect_attr(connection->connection, SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_INTEGER) != SQL_SUCCESS) {
    LogError("Error in setting SQL_AUTOCOMMIT_OFF\n");
    ODBCPrintDiagnostics(connection->connection);
    return FALSE;
  }
  return TRUE;
}

ZStatus ODBCCommitTransaction(ConnectionHandle *handle) {
  LogTrace("\t@@@@@ ODBCCommitTransaction() @@@@@\n");
  return end_transaction(handle, SQL_COMMIT, "Error in commiting transaction\n");
}

ZStatus ODBCRollbackTransaction(ConnectionHandle *handle) {
  LogTrace("\t@@@@@ ODBCRollbackTransaction() @@@@@\n");
  return end_transaction(handle, SQL_ROLLBACK, "Error in rollbacking transaction\n");
}

void ODBCPrintDiagnostics(void *odbcConnection) {
  LogError("Error in starting transaction\n");
  log_diagnostics(SQL_HANDLE_DBC, static_cast<SQLHDBC>(odbcConnection));
}

}  // extern "C"
