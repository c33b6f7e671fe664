// Tables, views and results rendered as text: into the log as debug-level
// records, or into a new text.
//
// The text is a header of every column name followed by a tab, a line
// feed, then per row every value followed by a tab and a line feed. Values
// are rendered by their column's type; a type without a rendering writes
// nothing, not even the tab.
#include <stdlib.h>
#include <string.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "zorrel/runtime/log.h"
#include "zorrel/store/column_value.h"
#include "store/table_internal.h"

using zorrel::tables::Layout;

namespace {

// A floating value read at the width it was stored with (4 or 8 bytes).
double read_floating(const void *value, int32_t size) {
  if (size >= static_cast<int32_t>(sizeof(double))) {
    double number;
    memcpy(&number, value, sizeof number);
    return number;
  }
  if (size >= static_cast<int32_t>(sizeof(float))) {
    float number;
    memcpy(&number, value, sizeof number);
    return number;
  }
  return 0;
}

std::string formatted(const char *format, ...) ZORREL_PRINTF(1, 2);
std::string formatted(const char *format, ...) {
  char buffer[64];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<size_t>(length));
  } else if (length > 0) {
    // A wide rendering (a huge float in %f): format again at its full length.
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

// The rendering of one value, tab included; false when the type has none.
bool render_value(const void *value, int32_t size, unsigned char type, std::string &out) {
  if (value == nullptr) {
    out = "NULL\t";
    return true;
  }
  switch (type) {
    case NOR_SQL_TINYINT:
    case NOR_SQL_SMALLINT:
    case NOR_SQL_INT:
      out = formatted("%d\t", static_cast<int>(ReadNarrowInteger(value, size, 1)));
      return true;
    case NOR_SQL_UNSIGNED_TINYINT:
    case NOR_SQL_UNSIGNED_SMALLINT:
      out = formatted("%d\t", static_cast<int>(ReadNarrowInteger(value, size, 0)));
      return true;
    case NOR_SQL_UNSIGNED_INT:
      out = formatted("%u\t", static_cast<unsigned>(ReadNarrowInteger(value, size, 0)));
      return true;
    case NOR_SQL_LONG_INT:
      out = formatted("%d\t", static_cast<int>(static_cast<int32_t>(ReadNarrowInteger(value, size, 0))));
      return true;
    case NOR_SQL_FLOAT:
    case NOR_SQL_DOUBLE:
      out = formatted("%f\t", read_floating(value, size));
      return true;
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_TEXT: {
      const char *text = static_cast<const char *>(value);
      out.assign(text, size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0);
      out += '\t';
      return true;
    }
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME: {
      char *text = ValueToText(value, size, type);
      out = text != nullptr ? text : "";
      out += '\t';
      free(text);
      return true;
    }
    case NOR_SQL_BOOLEAN:
      out = formatted("%d\t", static_cast<int>(*static_cast<const unsigned char *>(value)));
      return true;
    default:
      return false;
  }
}

// Hands the pieces of a table's text, one by one, to `emit`.
template <typename Emit>
void render_header(const Layout &layout, Emit &&emit) {
  for (const VectorNode *link = layout.columns()->head; link != nullptr; link = link->next) {
    const char *name = layout.name_of(link);
    emit(std::string(name != nullptr ? name : "") + "\t");
  }
  emit(std::string("\n"));
}

template <typename Emit>
void render_row(const Layout &layout, int32_t columnCount, const RowObject *row, Emit &&emit) {
  std::string piece;
  int32_t index = 0;
  for (const VectorNode *link = layout.columns()->head; link != nullptr && index < columnCount;
       link = link->next, ++index) {
    const void *value = row->values != nullptr ? row->values[index] : nullptr;
    const int32_t size = row->sizes != nullptr ? row->sizes[index] : 0;
    if (render_value(value, size, layout.type_of(link), piece)) emit(piece);
  }
  emit(std::string("\n"));
}

void log_piece(const std::string &piece) { LogDebug("%s", piece.c_str()); }

// Writes a table or view whose layout is not empty to the log. Printing
// stops where memory runs out.
void print_table(const TableData *table) {
  const Layout layout = Layout::of(table);
  if (layout.empty()) return;
  try {
    render_header(layout, log_piece);
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
      render_row(layout, table->columnCount, row, log_piece);
    }
  } catch (const std::bad_alloc &) {
  }
}

// A view handed on by PrintTableData (already looked up).
void print_view(const TableData *view) {
  LogTrace("@@@ Inside PrintCustomViewData @@@\n");
  print_table(view);
}

// The text of a table or view; null for an empty layout or exhausted memory.
char *table_text(const TableData *table) {
  const Layout layout = Layout::of(table);
  if (layout.empty()) return nullptr;
  try {
    std::string text;
    auto append = [&text](const std::string &piece) { text += piece; };
    render_header(layout, append);
    for (const RowObject *row = table->firstRow; row != nullptr; row = row->next) {
      render_row(layout, table->columnCount, row, append);
    }
    auto *copy = static_cast<char *>(malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text.c_str(), text.size() + 1);
    LogTrace("String Value of Relvar Data\n %s\n", copy);
    return copy;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// A view handed on by ToStringTableData (already looked up).
char *view_text(const TableData *view) {
  LogTrace("@@@ Inside ToStringCustomViewData @@@\n");
  return table_text(view);
}

}  // namespace

void PrintTableData(const char *tableName) {
  LogTrace("@@@ Inside PrintTableData @@@\n");
  const TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return;
  if (table->kind == TABLE_KIND_VIEW) {
    print_view(table);
    return;
  }
  print_table(table);
}

void PrintCustomViewData(const char *viewName) {
  LogTrace("@@@ Inside PrintCustomViewData @@@\n");
  const TableData *view = GetTableDataByName(viewName);
  if (view != nullptr) print_table(view);
}

void PrintResultData(ResultData *result) {
  LogTrace("\t@@@@@ Inside PrintResultData() @@@@@\n");
  if (result == nullptr) return;
  const Layout layout = Layout::of(result);
  if (layout.empty()) return;
  try {
    render_header(layout, log_piece);
    for (const ResultLink *link = result->firstLink; link != nullptr; link = link->next) {
      const RowObject *row = link->row;
      if (row == nullptr || (row->state & ROW_STATE_DELETED)) continue;
      render_row(layout, result->columnCount, row, log_piece);
    }
  } catch (const std::bad_alloc &) {
  }
}

char *ToStringTableData(const char *tableName) {
  LogTrace("@@@ Inside ToStringTableData @@@\n");
  const TableData *table = GetTableDataByName(tableName);
  if (table == nullptr) return nullptr;
  if (table->kind == TABLE_KIND_VIEW) return view_text(table);
  return table_text(table);
}

char *ToStringCustomViewData(const char *viewName) {
  LogTrace("@@@ Inside ToStringCustomViewData @@@\n");
  const TableData *view = GetTableDataByName(viewName);
  return view != nullptr ? table_text(view) : nullptr;
}
