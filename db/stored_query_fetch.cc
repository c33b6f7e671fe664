// Statements on the stored-query definition tables and the values they yield.
#include "db/stored_query_fetch.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <utility>

#include "zorrel/db/provider.h"

namespace zorrel::stored_query {
namespace {

// The statement text of a format and its arguments; nothing when memory runs
// out (the callers end their argument list before they throw).
std::optional<std::string> statement_text(const char *format, va_list arguments) noexcept {
  try {
    va_list measure;
    va_copy(measure, arguments);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

ResultSetPtr run(ConnectionHandle *handle, const std::optional<std::string> &statement) {
  if (!statement.has_value()) throw std::bad_alloc();
  return ResultSetPtr(ExecuteQuery(handle, statement->c_str()));
}

// The first value of a row, or null.
const ResultSetValue *first_value_of(const ResultSetRow *row) { return row != nullptr ? row->values : nullptr; }

}  // namespace

// The handles this thread holds through TableHandles, with the number of
// holders of each. A condition read claims the handle of RelationalExp while
// the one of BooleanExp is held, and both may be the same handle: only the
// last holder gives it back, so that no other thread can claim a handle
// that is still in use here.
namespace {
thread_local std::vector<std::pair<ConnectionHandle *, int>> t_held;
}  // namespace

TableHandle::TableHandle(const char *tableName)
    : connectionName_(GetConnectionNameForTable(tableName)), handle_(GetConnectionHandle(connectionName_)) {
  if (handle_ == nullptr) return;
  for (auto &[handle, holders] : t_held) {
    if (handle == handle_) {
      ++holders;
      return;
    }
  }
  try {
    t_held.emplace_back(handle_, 1);
  } catch (...) {
    ReleaseConnectionHandle(connectionName_);
    throw;
  }
}

TableHandle::~TableHandle() {
  if (handle_ == nullptr) return;
  for (auto held = t_held.begin(); held != t_held.end(); ++held) {
    if (held->first != handle_) continue;
    if (--held->second == 0) {
      t_held.erase(held);
      ReleaseConnectionHandle(connectionName_);
    }
    return;
  }
}

ResultSetPtr Query(ConnectionHandle *handle, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::optional<std::string> statement = statement_text(format, arguments);
  va_end(arguments);
  return run(handle, statement);
}

std::optional<std::string> TextOf(const void *data, int32_t size) {
  if (data == nullptr || size < 0) return std::nullopt;
  return std::string(static_cast<const char *>(data), static_cast<size_t>(size));
}

std::optional<int32_t> IdOf(const void *data, int32_t size) {
  if (data == nullptr || size < static_cast<int32_t>(sizeof(int32_t))) return std::nullopt;
  int32_t id = 0;
  memcpy(&id, data, sizeof id);
  return id;
}

std::optional<std::string> FirstValue(ConnectionHandle *handle, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::optional<std::string> statement = statement_text(format, arguments);
  va_end(arguments);
  ResultSetPtr set = run(handle, statement);
  if (set == nullptr) return std::nullopt;
  const ResultSetValue *value = first_value_of(NextResultSetRow(set.get()));
  if (value == nullptr) return std::nullopt;
  return TextOf(value->data, value->size);
}

std::optional<std::vector<int32_t>> IdList(ConnectionHandle *handle, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::optional<std::string> statement = statement_text(format, arguments);
  va_end(arguments);
  ResultSetPtr set = run(handle, statement);
  if (set == nullptr) return std::nullopt;
  std::vector<int32_t> ids;
  for (const ResultSetRow *row = NextResultSetRow(set.get()); row != nullptr; row = NextResultSetRow(set.get())) {
    const ResultSetValue *value = first_value_of(row);
    if (value == nullptr) continue;
    if (const std::optional<int32_t> id = IdOf(value->data, value->size)) ids.push_back(*id);
  }
  return ids;
}

}  // namespace zorrel::stored_query
