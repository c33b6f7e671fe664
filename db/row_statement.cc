// One row's change written to its database (see row_statement.h).
#include "db/row_statement.h"

#include <stdlib.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "db/dialect_common.h"
#include "db/dialects.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/data_types.h"

namespace zorrel {
namespace {

using dialect::DialectWords;
using dialect::HeapText;

// The words of one of the four dialects; null for a generator registered by
// a caller, whose statements are written by its own table.
const DialectWords *words_of(const QueryGenerator *generator) {
  if (generator == &kPgsqlGenerator) return &kPgsqlDialect;
  if (generator == &kMysqlGenerator) return &kMysqlDialect;
  if (generator == &kSqliteGenerator) return &kSqliteDialect;
  if (generator == &kFirebirdGenerator) return &kFirebirdDialect;
  return nullptr;
}

// Rows whose last statement ended with the connection lost, by the caller's
// row record, with the look-up that identifies the row: an address reused by
// another row of other key values is not taken for it.
struct Unsettled {
  std::string tableName;
  std::string lookup;
};
std::mutex g_unsettledLock;
std::unordered_map<const void *, Unsettled> g_unsettled;

// The look-up remembered for the row, or empty when the row is settled.
std::string unsettled_lookup(const void *identity, const char *tableName) {
  std::lock_guard<std::mutex> guard(g_unsettledLock);
  const auto entry = g_unsettled.find(identity);
  if (entry == g_unsettled.end() || entry->second.tableName != tableName) return std::string();
  return entry->second.lookup;
}

void remember_unsettled(const void *identity, const char *tableName, const std::string &lookup) {
  try {
    std::lock_guard<std::mutex> guard(g_unsettledLock);
    g_unsettled[identity] = Unsettled{tableName, lookup};
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
  }
}

void settle(const void *identity) {
  std::lock_guard<std::mutex> guard(g_unsettledLock);
  g_unsettled.erase(identity);
}

// The look-up statement of the row, or empty when it cannot be written.
std::string lookup_of(const DialectWords *words, const char *tableName, RowObject *row) {
  if (words == nullptr) return std::string();
  HeapText text(dialect::GenKeySelectQuery(*words, tableName, row));
  try {
    return text != nullptr ? std::string(text.get()) : std::string();
  } catch (const std::bad_alloc &) {
    return std::string();
  }
}

// A row converted from a look-up, freed with its values.
void free_stored(RowObject *row, const TableDefn *table, int32_t count) {
  if (row == nullptr) return;
  int32_t i = 0;
  for (const VectorNode *link = table->columns->head; link != nullptr && i < count; link = link->next, ++i) {
    FreeColumnValue(row->values[i], row->sizes[i], static_cast<const ColumnDefn *>(link->element)->dataType);
  }
  free(row->values);
  free(row->sizes);
  free(row);
}

StoredRow look_up(ConnectionHandle *handle, const DialectWords &words, const char *tableName, RowObject *row,
                  const std::string &lookup) {
  const TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr || table->columns == nullptr) return StoredRow::kUnknown;
  ResultSet *set = ExecuteQuery(handle, lookup.c_str());
  if (set == nullptr) return StoredRow::kUnknown;
  if (NextResultSetRow(set) == nullptr) {
    FreeResultSet(set);
    return StoredRow::kAbsent;
  }
  const int32_t count = set->columnCount;
  RowObject *stored = dialect::ConvResultsetToRowobject(words, set, tableName);
  FreeResultSet(set);
  if (stored == nullptr) return StoredRow::kUnknown;
  // A table without a key knows a row only by its values: a row holding
  // other values is another row, and BLOB values, which cannot be compared
  // as read back, are taken to match.
  const bool keyed = table->constraints != nullptr && table->constraints->primaryKeyCount > 0;
  bool same = count == table->columns->count;
  int32_t i = 0;
  for (const VectorNode *link = table->columns->head; same && link != nullptr; link = link->next, ++i) {
    const int type = static_cast<const ColumnDefn *>(link->element)->dataType;
    if (!keyed && type == NOR_SQL_BLOB) continue;
    same = dialect::SameRowValue(row->values[i], row->sizes[i], stored->values[i], stored->sizes[i], type);
  }
  free_stored(stored, table, count);
  if (same) return StoredRow::kSame;
  return keyed ? StoredRow::kDifferent : StoredRow::kAbsent;
}

// GenerateRowStatement with the table's dialect already resolved.
bool generate_with(const QueryGenerator *generator, RowChange change, const char *tableName, RowObject *row,
                   RowStatement *statement) {
  if (generator == nullptr || statement == nullptr) return false;
  statement->blobs.clear();
  const DialectWords *words = words_of(generator);
  // A generator registered by a caller writes its own statements, BLOBs as text.
  const auto own = [&](char *(*operation)(const char *, RowObject *)) {
    return operation != nullptr ? operation(tableName, row) : nullptr;
  };
  char *text = nullptr;
  const char *generated = nullptr;
  switch (change) {
    case RowChange::kUpdate:
      text = words != nullptr ? dialect::GenUpdateQuery(*words, tableName, row, &statement->blobs)
                              : own(generator->generateUpdate);
      generated = "Generated Update Query: %s\n";
      break;
    case RowChange::kDelete:
      text = own(generator->generateDelete);
      generated = "Generated Delete Query: %s\n";
      break;
    case RowChange::kInsert:
      text = words != nullptr ? dialect::GenInsertQuery(*words, tableName, row, &statement->blobs)
                              : own(generator->generateInsert);
      generated = "Generated Insert Query: %s\n";
      break;
  }
  HeapText owned(text);
  if (generated != nullptr) LogDebug(generated, dialect::Shown(text));
  if (text == nullptr) return false;
  try {
    statement->text = text;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

}  // namespace

bool GenerateRowStatement(RowChange change, const char *tableName, RowObject *row, RowStatement *statement) {
  return generate_with(GeneratorForTable(tableName), change, tableName, row, statement);
}

ZStatus ExecuteRowStatement(ConnectionHandle *handle, const RowStatement &statement) {
  return ExecuteUpdateBinary(handle, statement.text.c_str(), statement.blobs.data(),
                             static_cast<int32_t>(statement.blobs.size()));
}

StoredRow FindStoredRow(ConnectionHandle *handle, const char *tableName, RowObject *row) {
  const DialectWords *words = words_of(GeneratorForTable(tableName));
  const std::string lookup = lookup_of(words, tableName, row);
  if (lookup.empty()) return StoredRow::kUnknown;
  return look_up(handle, *words, tableName, row, lookup);
}

RowWrite WriteRowChange(ConnectionHandle *handle, const char *tableName, RowObject *row, RowChange change,
                        const void *identity) {
  const QueryGenerator *generator = GeneratorForTable(tableName);
  const DialectWords *words = words_of(generator);
  const std::string remembered = unsettled_lookup(identity, tableName);
  if (!remembered.empty() && remembered == lookup_of(words, tableName, row)) {
    // The last statement may have been committed before the connection was
    // lost: sending it again could insert the row twice.
    switch (look_up(handle, *words, tableName, row, remembered)) {
      case StoredRow::kUnknown:
        LogError("Row of table %s cannot be checked after its connection was lost; it is not sent again\n",
                 tableName);
        return RowWrite::kFailed;
      case StoredRow::kSame:
        if (change == RowChange::kDelete) break;
        settle(identity);
        return RowWrite::kWritten;
      case StoredRow::kDifferent:
        if (change == RowChange::kInsert) change = RowChange::kUpdate;
        break;
      case StoredRow::kAbsent:
        if (change != RowChange::kDelete) break;
        settle(identity);
        return RowWrite::kWritten;
    }
  }
  RowStatement statement;
  if (!generate_with(generator, change, tableName, row, &statement)) return RowWrite::kNoStatement;
  if (ExecuteRowStatement(handle, statement) == TRUE) {
    if (!remembered.empty()) settle(identity);
    return RowWrite::kWritten;
  }
  LogError("Error in executing update query \n");
  LogError("QUERY : %s\n", statement.text.c_str());
  if (handle != nullptr && handle->connectionLost != 0) RememberUnsettled(tableName, row, identity);
  return RowWrite::kFailed;
}

void RememberUnsettled(const char *tableName, RowObject *row, const void *identity) {
  const std::string lookup = lookup_of(words_of(GeneratorForTable(tableName)), tableName, row);
  if (!lookup.empty()) remember_unsettled(identity, tableName, lookup);
}

}  // namespace zorrel
