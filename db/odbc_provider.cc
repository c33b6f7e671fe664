// The ODBC provider: connections, statements, queries converted into
// ResultSets, BLOB streaming and transactions, over the ODBC driver manager.
// Every driver-manager call goes through the call table of odbc_calls.h.
#include "zorrel/db/odbc_provider.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "db/odbc_calls.h"
#include "db/row_storage.h"
#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/object_lock.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_types.h"

namespace zorrel::odbc {
namespace {

const Calls kSystemCalls = {
    ::SQLAllocEnv,      ::SQLAllocConnect,  ::SQLDriverConnect, ::SQLDisconnect,    ::SQLFreeHandle,
    ::SQLAllocStmt,     ::SQLPrepare,       ::SQLExecute,       ::SQLExecDirect,    ::SQLRowCount,
    ::SQLFreeStmt,      ::SQLBindParameter, ::SQLParamData,     ::SQLPutData,       ::SQLNumResultCols,
    ::SQLDescribeCol,   ::SQLBindCol,       ::SQLFetch,         ::SQLGetData,       ::SQLCloseCursor,
    ::SQLSetConnectAttr, ::SQLEndTran,      ::SQLGetDiagRec,    ::SQLGetInfo,       ::SQLConfigDataSource,
    ::SQLGetConnectAttr,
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
  if (connection->updates != SQL_NULL_HSTMT) calls().free_handle(SQL_HANDLE_STMT, connection->updates);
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
  SQLSMALLINT cType = SQL_C_CHAR;  // what a bound column's area receives
  std::vector<char> buffer;        // bound columns only
  SQLLEN indicator = 0;
};

// A converted value on its way into its row: bytes the row copies into its
// block, or a date/time record the row takes over. A temporary block holding
// the bytes is freed once they are copied.
struct RowValue {
  bool isNull = true;
  const void *bytes = nullptr;
  int32_t size = 0;
  void *record = nullptr;
  void *temporary = nullptr;
  unsigned char inline_bytes[8] = {};

  void set_inline(const void *from, int32_t n) {
    memcpy(inline_bytes, from, static_cast<size_t>(n));
    bytes = inline_bytes;
    size = n;
    isNull = false;
  }
  void release() {
    if (record != nullptr) FreeNorDateTime(static_cast<NorDateTime *>(record));
    free(temporary);
    record = nullptr;
    temporary = nullptr;
  }
};

// The C type a column of the library code is bound as: integers and floating
// values arrive as numbers (the text form would cost a conversion in the
// driver and one back here, and rounds doubles to 15 digits); everything
// else arrives as text.
SQLSMALLINT bound_c_type(unsigned char code) {
  switch (code) {
    case NOR_SQL_SMALLINT: return SQL_C_SSHORT;
    case NOR_SQL_INT: return SQL_C_SLONG;
    case NOR_SQL_LONG_INT: return SQL_C_SBIGINT;
    case NOR_SQL_FLOAT:
    case NOR_SQL_DOUBLE: return SQL_C_DOUBLE;
    default: return SQL_C_CHAR;
  }
}

// Puts a number fetched into its native area into the value form of the code.
void native_value(const ColumnReader &reader, RowValue &value) {
  const char *area = reader.buffer.data();
  switch (reader.cType) {
    case SQL_C_SSHORT: value.set_inline(area, 2); break;
    case SQL_C_SLONG: value.set_inline(area, 4); break;
    case SQL_C_SBIGINT: value.set_inline(area, 8); break;
    default: {
      double number;
      memcpy(&number, area, sizeof number);
      if (reader.code == NOR_SQL_DOUBLE) {
        value.set_inline(&number, sizeof number);
      } else {
        const float narrow = number > FLT_MAX    ? std::numeric_limits<float>::infinity()
                             : number < -FLT_MAX ? -std::numeric_limits<float>::infinity()
                                                 : static_cast<float>(number);
        value.set_inline(&narrow, sizeof narrow);
      }
    }
  }
}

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
// drivers print very large and very small numbers): read here, since the
// plain decimal reading of column values would store 0 for it. False for any
// other text.
bool floating_value_with_exponent(const char *text, unsigned char code, RowValue &value) {
  if (strpbrk(text, "eEiInN") == nullptr) return false;
  char *end = nullptr;
  const double number = strtod(text, &end);
  if (end == text || *end != '\0') return false;
  if (code == NOR_SQL_DOUBLE) {
    value.set_inline(&number, sizeof number);
  } else {
    const auto narrow = static_cast<float>(number);
    value.set_inline(&narrow, sizeof narrow);
  }
  return true;
}

// Converts a fetched text into the column's value form. False when the
// conversion gives nothing.
bool convert_text(const char *text, size_t length, unsigned char code, RowValue &value) {
  if (length > static_cast<size_t>(INT32_MAX)) return false;
  value.isNull = false;
  switch (code) {
    case NOR_SQL_BOOLEAN: {
      const unsigned char flag = strcmp(text, "1") == 0 ? 1 : 0;  // the value of "TRUE" or "FALSE"
      value.set_inline(&flag, 1);
      return true;
    }
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME:
      value.record = date_time_value(text, code);
      value.size = NOR_DATE_TIME_SIZE;
      return value.record != nullptr;
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_TEXT:
      // The whole text, up to its terminator.
      value.bytes = text;
      value.size = static_cast<int32_t>(strlen(text));
      return true;
    case NOR_SQL_NOT_SUPPORTED_TYPE:
    case NOR_SQL_BLOB:
    case NOR_SQL_CLOB:
      // The fetched bytes; the size is that of their text.
      value.bytes = text;
      value.size = static_cast<int32_t>(strnlen(text, length));
      return true;
    case NOR_SQL_DECIMAL:
    case NOR_SQL_NUMERIC:
      value.bytes = text;
      value.size = static_cast<int32_t>(length);
      return true;
    case NOR_SQL_FLOAT:
    case NOR_SQL_DOUBLE:
    case NOR_SQL_REAL:
      if (floating_value_with_exponent(text, code, value)) return true;
      break;
    default:
      break;
  }
  int32_t size = static_cast<int32_t>(length);
  value.temporary = ConvertTextToValue(text, &size, code);
  value.bytes = value.temporary;
  value.size = size;
  return value.temporary != nullptr;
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

// Values of a row's block start at this alignment, as a malloc block would
// for the numbers they hold.
constexpr size_t kValueAlignment = 8;

size_t aligned(size_t n) { return (n + kValueAlignment - 1) & ~(kValueAlignment - 1); }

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
    values_.resize(static_cast<size_t>(count));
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
    // The run counted its rows: the set is made empty and given them, which
    // spares a walk over every row.
    ResultSet *set = CreateResultSet(nullptr, columns_, column_count_);
    if (set != nullptr) {
      set->rows = rows_;
      set->rowCount = row_count_;
      set->storage = storage_.release();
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
    reader.cType = bound_c_type(reader.code);
    if (reader.cType == SQL_C_CHAR && (size == 0 || size > kLargestBoundColumn || later_columns_in_parts_)) {
      // Unbound columns must follow the bound ones for drivers that read
      // only in column order.
      reader.mode = ReadMode::kInParts;
      later_columns_in_parts_ = true;
      return true;
    }
    if (later_columns_in_parts_) {
      reader.mode = ReadMode::kInParts;
      reader.cType = SQL_C_CHAR;
      return true;
    }
    SQLULEN bytes = sizeof(double);
    if (reader.cType == SQL_C_CHAR) {
      bytes = (is_character_type(sqlType) ? size * kBytesPerCharacter : size + kNumberTextExtra) + 1;
    }
    reader.buffer.assign(bytes, 0);
    if (!succeeded(calls().bind_col(statement, index, reader.cType, reader.buffer.data(),
                                    static_cast<SQLLEN>(reader.buffer.size()), &reader.indicator))) {
      statement_failed("SQLBindCol failed \n", statement);
      return false;
    }
    return true;
  }

  // Reads one column of the current row into its RowValue. False after
  // logging a failure.
  bool read_column(SQLHSTMT statement, SQLUSMALLINT index) {
    ColumnReader &reader = readers_[index - 1];
    RowValue &value = values_[index - 1];
    value = RowValue();
    if (reader.mode == ReadMode::kToSink) {
      // The value itself goes to the sink; the row keeps an empty one.
      if (!stream_blob(statement, index, sink_, context_)) return failed("SQLGetData failed\n", statement);
      return true;
    }
    std::string &text = parts_[index - 1];
    bool isNull = false;
    if (reader.mode == ReadMode::kInParts) {
      if (!read_text_in_parts(statement, index, text, isNull)) return failed("SQLGetData failed\n", statement);
      return isNull || convert_text(text.c_str(), text.size(), reader.code, value) || failed(nullptr, statement);
    }
    if (reader.indicator == SQL_NULL_DATA) return true;
    if (reader.cType != SQL_C_CHAR) {
      native_value(reader, value);
      return true;
    }
    if (reader.indicator >= 0 && static_cast<size_t>(reader.indicator) < reader.buffer.size()) {
      return convert_text(reader.buffer.data(), static_cast<size_t>(reader.indicator), reader.code, value) ||
             failed(nullptr, statement);
    }
    // A value longer than its area: the whole text again with SQLGetData
    // when the driver allows it on bound columns, else the part that fitted.
    if (reads_bound_columns_ < 0) reads_bound_columns_ = driver_reads_bound_columns(connection_->connection);
    if (reads_bound_columns_ == 1) {
      if (!read_text_in_parts(statement, index, text, isNull)) return failed("SQLGetData failed\n", statement);
      return isNull || convert_text(text.c_str(), text.size(), reader.code, value) || failed(nullptr, statement);
    }
    LogError("Value of column %s truncated to %zu bytes\n", columns_[index - 1].name, reader.buffer.size() - 1);
    return convert_text(reader.buffer.data(), strlen(reader.buffer.data()), reader.code, value) ||
           failed(nullptr, statement);
  }

  // Builds the row as one block: the row, its values and their bytes.
  bool convert_row(SQLHSTMT statement) {
    if (parts_.size() != values_.size()) parts_.resize(values_.size());
    for (SQLUSMALLINT i = 1; i <= column_count_; ++i) {
      if (!read_column(statement, i)) {
        release_values();
        return false;
      }
    }
    const size_t count = static_cast<size_t>(column_count_);
    size_t total = aligned(sizeof(ResultSetRow) + count * sizeof(ResultSetValue));
    for (const RowValue &value : values_) {
      if (!value.isNull && value.record == nullptr) total += aligned(static_cast<size_t>(value.size) + 1);
    }
    char *block = storage_.allocate(total);
    if (block == nullptr) {
      LogError("Unable to allocate memory\n");
      release_values();
      return false;
    }
    auto *row = reinterpret_cast<ResultSetRow *>(block);
    auto *nodes = reinterpret_cast<ResultSetValue *>(block + sizeof(ResultSetRow));
    char *bytes = block + aligned(sizeof(ResultSetRow) + count * sizeof(ResultSetValue));
    *row = ResultSetRow{count > 0 ? nodes : nullptr, nullptr, nullptr, 1};
    for (size_t i = 0; i < count; ++i) {
      RowValue &value = values_[i];
      ResultSetValue &node = nodes[i];
      node = ResultSetValue{0, nullptr, i + 1 < count ? &nodes[i + 1] : nullptr};
      if (value.isNull) continue;
      node.size = value.size;
      if (value.record != nullptr) {
        node.data = value.record;
        value.record = nullptr;
      } else {
        if (value.size > 0) memcpy(bytes, value.bytes, static_cast<size_t>(value.size));
        bytes[value.size] = '\0';
        node.data = bytes;
        bytes += aligned(static_cast<size_t>(value.size) + 1);
      }
      value.release();
    }
    if (rows_ == nullptr) {
      rows_ = row;
    } else {
      rows_->last->next = row;
    }
    rows_->last = row;
    ++row_count_;
    return true;
  }

  bool failed(const char *text, SQLHSTMT statement) {
    if (text != nullptr) statement_failed(text, statement);
    return false;
  }

  void release_values() {
    for (RowValue &value : values_) value.release();
  }

  zorrel::RowStorage storage_;  // declared first: freed after the rows that lie in it
  Connection *connection_;
  bool to_sink_;
  BlobSink sink_;
  void *context_;
  ResultSetColumn *columns_ = nullptr;
  int32_t column_count_ = 0;
  ResultSetRow *rows_ = nullptr;
  int32_t row_count_ = 0;
  std::vector<ColumnReader> readers_;
  std::vector<RowValue> values_;
  std::vector<std::string> parts_;  // texts read in parts, per column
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

// Ends the transaction and puts the connection back in auto-commit, also
// when the end fails: a commit that fails is rolled back, so that no later
// statement joins a transaction nobody will end.
ZStatus end_transaction(ConnectionHandle *handle, SQLSMALLINT completion, const char *failureText) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr) return FALSE;
  ZStatus result = TRUE;
  if (calls().end_tran(SQL_HANDLE_DBC, connection->connection, completion) != SQL_SUCCESS) {
    LogError("%s", failureText);
    ODBCPrintDiagnostics(connection->connection);
    if (completion == SQL_COMMIT) calls().end_tran(SQL_HANDLE_DBC, connection->connection, SQL_ROLLBACK);
    result = FALSE;
  }
  if (calls().set_connect_attr(connection->connection, SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_INTEGER) != SQL_SUCCESS) {
    LogError("Error in setting SQL_AUTOCOMMIT_ON\n");
    ODBCPrintDiagnostics(connection->connection);
    return FALSE;
  }
  return result;
}

// After a failed statement: when the driver reports the connection dead (the
// server went away), the handle is marked so that its next claim opens a new
// connection instead of failing forever on the old one.
template <typename Result>
Result noting_lost_connection(ConnectionHandle *handle, Result result) {
  if (result) return result;
  Connection *connection = connection_of(handle);
  if (connection == nullptr) return result;
  HandleLock lock(handle);
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (succeeded(calls().get_connect_attr(connection->connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
      dead == SQL_CD_TRUE) {
    LogError("%s : Connection lost\n", handle->connectionName != nullptr ? handle->connectionName : "(null)");
    handle->connectionLost = 1;
  }
  return result;
}

// Allocates the statement on the connection and prepares the text; false
// after logging the failure.
bool prepare_on(const Connection *connection, const char *text, Statement &prepared) {
  if (!prepared.allocate(connection->connection)) {
    LogError("Allocating Statement Handle failed\n");
    return false;
  }
  if (!succeeded(calls().prepare(prepared.get(), sql_text(text), SQL_NTS))) {
    statement_failed("SQLPrepare failed\n", prepared.get());
    return false;
  }
  return true;
}

// The result of an executed update: its execution (`failureText` when it
// failed), then its row count.
ZStatus update_ended(SQLRETURN rc, SQLHSTMT statement, const char *failureText) {
  if (!executed(rc)) {
    statement_failed(failureText, statement);
    return FALSE;
  }
  SQLLEN rows = 0;
  if (!succeeded(calls().row_count(statement, &rows))) {
    LogError("No Rows Affected \n");
    return FALSE;
  }
  return TRUE;
}

// The connection's update statement, reused by every update (the handle
// lock is held): allocating and freeing one per row costs the driver
// manager more than many a statement. The run closes its result and unbinds
// its parameters when it ends.
class UpdateRun {
 public:
  explicit UpdateRun(Connection *connection) : connection_(connection) {
    if (connection->updates == SQL_NULL_HSTMT &&
        calls().alloc_stmt(connection->connection, &connection->updates) != SQL_SUCCESS) {
      connection->updates = SQL_NULL_HSTMT;
      LogError("Allocating Statement Handle failed\n");
    }
  }
  ~UpdateRun() {
    if (connection_->updates == SQL_NULL_HSTMT) return;
    calls().free_stmt(connection_->updates, SQL_CLOSE);
    if (bound_) calls().free_stmt(connection_->updates, SQL_RESET_PARAMS);
  }
  UpdateRun(const UpdateRun &) = delete;
  UpdateRun &operator=(const UpdateRun &) = delete;

  SQLHSTMT get() const { return connection_->updates; }
  void parameters_bound() { bound_ = true; }

 private:
  Connection *connection_;
  bool bound_ = false;
};

// Updates run with SQLExecDirect: one round trip, where a prepared statement
// costs the server a prepare and a deallocation per row.
ZStatus execute_update(ConnectionHandle *handle, const char *statement) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr || statement == nullptr) return FALSE;
  HandleLock lock(handle);
  UpdateRun direct(connection);
  if (direct.get() == SQL_NULL_HSTMT) return FALSE;
  return update_ended(calls().exec_direct(direct.get(), sql_text(statement), SQL_NTS), direct.get(),
                      "SQLExecDirect failed\n");
}

ZStatus execute_update_blob(ConnectionHandle *handle, const char *statement, BlobSource source, void *context) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr || statement == nullptr || source == nullptr) return FALSE;
  Statement prepared(SQL_CLOSE);
  if (!prepare_on(connection, statement, prepared)) return FALSE;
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
  return update_ended(rc, prepared.get(), "SQLExecute failed\n");
}

// Each value is bound whole as a binary parameter, so that every byte,
// zero bytes included, reaches the database.
ZStatus execute_update_binary(ConnectionHandle *handle, const char *statement, const BinaryParameter *parameters,
                              int32_t count) {
  Connection *connection = connection_of(handle);
  if (connection == nullptr || statement == nullptr) return FALSE;
  HandleLock lock(handle);
  UpdateRun direct(connection);
  if (direct.get() == SQL_NULL_HSTMT) return FALSE;
  direct.parameters_bound();
  std::vector<SQLLEN> lengths;
  try {
    lengths.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    return FALSE;
  }
  for (int32_t i = 0; i < count; ++i) {
    const BinaryParameter &parameter = parameters[i];
    lengths[i] = parameter.length > 0 ? parameter.length : 0;
    const SQLULEN columnSize = lengths[i] > 0 ? static_cast<SQLULEN>(lengths[i]) : 1;
    if (!succeeded(calls().bind_parameter(direct.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                          SQL_C_BINARY, SQL_LONGVARBINARY, columnSize, 0,
                                          const_cast<void *>(parameter.data), lengths[i], &lengths[i]))) {
      statement_failed("SQLBindParameter failed\n", direct.get());
      return FALSE;
    }
  }
  return update_ended(calls().exec_direct(direct.get(), sql_text(statement), SQL_NTS), direct.get(),
                      "SQLExecDirect failed\n");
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
    /* executeUpdateBinary */ ODBCExecuteUpdateBinary,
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
  return noting_lost_connection(handle, execute_update(handle, statement));
}

ZStatus ODBCExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, BlobSource source,
                              void *context) {
  LogTrace("Inside ODBCExecuteUpdateBlob\n");
  return noting_lost_connection(handle, execute_update_blob(handle, statement, source, context));
}

ZStatus ODBCExecuteUpdateBinary(ConnectionHandle *handle, const char *statement, const BinaryParameter *parameters,
                                int32_t count) {
  return noting_lost_connection(handle, execute_update_binary(handle, statement, parameters, count));
}

ResultSet *ODBCExecuteQuery(ConnectionHandle *handle, const char *query) {
  LogTrace("Inside ODBCExecuteQuery\n");
  if (handle == nullptr) return nullptr;
  ResultSet *set = nullptr;
  {
    HandleLock lock(handle);
    set = run_query(handle, query, false, nullptr, nullptr);
  }
  return noting_lost_connection(handle, set);
}

ResultSet *ODBCExecuteQueryBlob(ConnectionHandle *handle, const char *query, BlobSink sink, void *context) {
  LogTrace("Inside ODBCExecuteQuery\n");
  if (handle == nullptr) return nullptr;
  return noting_lost_connection(handle, run_query(handle, query, true, sink, context));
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
  return noting_lost_connection(handle, end_transaction(handle, SQL_COMMIT, "Error in commiting transaction\n"));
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
