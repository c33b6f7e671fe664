// Reading the stored-query definition tables: a handle of a table's
// connection held for the statements on that table, and the statements that
// yield one value (the first value of the first row) or a list of ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorrel/db/connections.h"
#include "zorrel/db/result_set.h"
#include "zorrel/runtime/status.h"

namespace zorrel::stored_query {

// The handle of the connection that the data-source map assigns to a table,
// claimed on construction and released on destruction; when handles nest on
// one connection, the outermost holder releases it. get() is null when no
// handle could be claimed (statements on it then yield nothing).
class TableHandle {
 public:
  explicit TableHandle(const char *tableName);
  ~TableHandle();
  TableHandle(const TableHandle &) = delete;
  TableHandle &operator=(const TableHandle &) = delete;

  ConnectionHandle *get() const { return handle_; }

 private:
  const char *connectionName_;  // borrowed from the data-source map; may be null
  ConnectionHandle *handle_;
};

struct FreeSet {
  void operator()(ResultSet *set) const { FreeResultSet(set); }
};
using ResultSetPtr = std::unique_ptr<ResultSet, FreeSet>;

// Runs the statement (printf format and arguments) on the handle; null when
// it yields no result. Throws std::bad_alloc.
ResultSetPtr Query(ConnectionHandle *handle, const char *format, ...) ZORREL_PRINTF(2, 3);

// The text of a fetched value (size bytes), or nothing for an SQL NULL.
std::optional<std::string> TextOf(const void *data, int32_t size);

// The id held in a fetched value: its first four bytes. Nothing for an SQL
// NULL or a value shorter than four bytes.
std::optional<int32_t> IdOf(const void *data, int32_t size);

// The first value of the first row of the statement, as text; nothing when
// the statement yields no result, no rows or an SQL NULL. Throws std::bad_alloc.
std::optional<std::string> FirstValue(ConnectionHandle *handle, const char *format, ...) ZORREL_PRINTF(2, 3);

// The ids in the first column of the statement's rows, in row order (rows
// whose value is not an id are passed over); nothing when the statement yields
// no result. Throws std::bad_alloc.
std::optional<std::vector<int32_t>> IdList(ConnectionHandle *handle, const char *format, ...) ZORREL_PRINTF(2, 3);

// The text for a C argument: null for nothing.
inline const char *OrNull(const std::optional<std::string> &text) {
  return text.has_value() ? text->c_str() : nullptr;
}

// Conditions nest at most this deep; a deeper id counts as an invalid one.
constexpr std::size_t kMaxConditionDepth = 256;

}  // namespace zorrel::stored_query
