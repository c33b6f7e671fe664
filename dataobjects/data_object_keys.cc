// Key strings: the one place where a row's primary key becomes the text that
// identifies it in its object's key hash.
//
// A key string is the table name followed, for each primary-key column in
// key order, by the separator byte 0x1F and the value's text. Inside the
// table name and the value texts the bytes 0x1E and 0x1F are escaped with a
// leading 0x1E, and a NULL value is written 0x1E 0x1C, so the string can be
// split back into its parts: table T1 with key 23 and table T12 with key 3,
// or the keys (1, 23) and (12, 3), give different strings.
#include <cstdlib>
#include <cstring>
#include <new>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/runtime/log.h"
#include "zorrel/store/column_value.h"

namespace zorrel::dataobjects {
namespace {

constexpr char kSeparator = '\x1f';
constexpr char kEscape = '\x1e';
constexpr char kNullMark = '\x1c';

void append_escaped(std::string *key, const char *text, size_t length) {
  for (size_t n = 0; n < length; ++n) {
    if (text[n] == kSeparator || text[n] == kEscape) key->push_back(kEscape);
    key->push_back(text[n]);
  }
}

// The text of one key value as the table store prints it; the raw bytes
// when the type has no text form.
void append_value(std::string *key, const void *value, int32_t length, unsigned char type) {
  key->push_back(kSeparator);
  if (value == nullptr) {
    key->push_back(kEscape);
    key->push_back(kNullMark);
    return;
  }
  char *text = ValueToText(value, length, type);
  if (text != nullptr) {
    append_escaped(key, text, strlen(text));
    free(text);
  } else {
    append_escaped(key, static_cast<const char *>(value), length > 0 ? static_cast<size_t>(length) : 0);
  }
}

}  // namespace

bool build_key_string(const TableDefn *table, const RowUnit *row, const std::vector<int32_t> &rowPositions,
                      std::string *key) {
  const ConstraintDefn *constraints = table->constraints;
  if (constraints == nullptr || constraints->primaryKeyCount <= 0) return false;
  key->clear();
  append_escaped(key, row->tableName, strlen(row->tableName));
  for (int32_t k = 0; k < constraints->primaryKeyCount; ++k) {
    const int32_t keyPosition = dictionary_position(table, constraints->primaryKeyColumns[k]);
    if (keyPosition < 0) return false;
    const ColumnDefn *column = column_at(table, keyPosition);
    const void *value = nullptr;
    int32_t length = 0;
    for (size_t i = 0; i < rowPositions.size(); ++i) {
      if (rowPositions[i] != keyPosition || row->values == nullptr) continue;
      value = row->values[i];
      length = row->lengths != nullptr ? row->lengths[i] : 0;
      break;
    }
    append_value(key, value, length, column->dataType);
  }
  return true;
}

std::string printable_key(const char *key) {
  std::string text;
  for (const char *p = key; p != nullptr && *p != '\0'; ++p) {
    if (*p == kEscape && p[1] == kNullMark) {
      text += "NULL";
      ++p;
    } else if (*p == kEscape && p[1] != '\0') {
      text.push_back(*++p);
    } else {
      text.push_back(*p == kSeparator ? '|' : *p);
    }
  }
  return text;
}

namespace {

// GenerateKeyString over a list of the row's column names.
char *key_string_for_names(RowUnit *row, const std::vector<const char *> &names, apr_pool_t *pool) {
  TableDefn *table = GetTableDefn(row->tableName);
  if (table == nullptr) {
    LogError("No Table Definition found for table %s.\n", row->tableName);
    return nullptr;
  }
  if (table->constraints == nullptr || table->constraints->primaryKeyCount <= 0) {
    LogError("No Primary Keys mentioned for table %s. \n", row->tableName);
    return nullptr;
  }
  std::vector<int32_t> positions;
  positions.reserve(names.size());
  for (const char *name : names) positions.push_back(dictionary_position(table, name));
  std::string key;
  if (!build_key_string(table, row, positions, &key)) {
    LogError("No Primary Keys mentioned for table %s. \n", row->tableName);
    return nullptr;
  }
  char *copy = static_cast<char *>(pool_value(key.data(), static_cast<int32_t>(key.size()), pool));
  if (copy != nullptr) LogTrace("KeyStr %s\n", printable_key(copy).c_str());
  return copy;
}

}  // namespace

bool row_key(const RowUnit *row, const RowCollection *collection, std::string *key) {
  if (row == nullptr || row->tableName == nullptr) return false;
  const TableDefn *table = GetTableDefn(row->tableName);
  if (table == nullptr) return false;
  std::vector<int32_t> positions;
  for (int32_t i = 0; collection->columnNames != nullptr && collection->columnNames[i] != nullptr; ++i) {
    positions.push_back(dictionary_position(table, collection->columnNames[i]));
  }
  return build_key_string(table, row, positions, key);
}

char *collection_key_string(RowUnit *row, RowCollection *collection, DataObject *object) {
  try {
    std::vector<const char *> names;
    for (int32_t i = 0; collection->columnNames != nullptr && collection->columnNames[i] != nullptr; ++i) {
      names.push_back(collection->columnNames[i]);
    }
    return key_string_for_names(row, names, object->pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace zorrel::dataobjects

using namespace zorrel::dataobjects;

extern "C" {

char *GenerateKeyString(RowUnit *rowUnit, SelectQuery *selectQuery, Vector *columnList, apr_pool_t *pool) {
  LogTrace("@@@@  Inside GenerateKeyString @@@@\n");
  if (selectQuery == nullptr && columnList == nullptr) {
    LogError("Cannot construct keystring.  Both selectQueryPtr and columnList are NULL");
    return nullptr;
  }
  if (rowUnit == nullptr || rowUnit->tableName == nullptr || pool == nullptr) return nullptr;
  try {
    if (columnList == nullptr) {
      TableDefn *table = GetTableDefn(rowUnit->tableName);
      if (table == nullptr) {
        LogError("No Table Definition found for table %s.\n", rowUnit->tableName);
        return nullptr;
      }
      columnList = GetColumnListFromSelectQuery(selectQuery, rowUnit->tableName, pool);
      if (columnList == nullptr) return nullptr;
    }
    return key_string_for_names(rowUnit, vector_texts(columnList), pool);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

ZStatus CheckForPKEntry(const char *keyString, RowUnit *rowUnit, DataObject *dataObject) {
  LogTrace("@@@@  Inside CheckForPKEntry @@@@\n");
  if (keyString == nullptr || dataObject == nullptr || dataObject->keyHash == nullptr) return FALSE;
  try {
  if (HashContains(dataObject->keyHash, keyString) == TRUE) {
    LogDebug("HashKey %s Not Inserted\n", printable_key(keyString).c_str());
    return FALSE;
  }
  if (HashPut(dataObject->keyHash, keyString, rowUnit) != TRUE) {
    LogError("HashKey %s Not Inserted\n", printable_key(keyString).c_str());
    return FALSE;
  }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  LogTrace("HashKey Inserted\n");
  return TRUE;
}

}  // extern "C"
