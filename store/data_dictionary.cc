// The process-wide dictionary of table definitions: records, lookups and
// their release. Loading from XML is in data_dictionary_loader.cc, printing
// in data_dictionary_print.cc.
#include "zorrel/store/data_dictionary.h"

#include <stdlib.h>
#include <string.h>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"

namespace {

// Zero-initialised, so the dictionary is a valid empty Vector even before
// InitDataDictionary runs.
Vector g_dictionary;

// New copy of text, or null for null text; *failed is set when the copy
// itself could not be made.
char *copy_optional(const char *text, bool *failed) {
  // Null text is not a failure: it returns null and leaves *failed alone, so optional fields
  // simply stay null.
  if (text == nullptr) return nullptr;
  char *copy = strdup(text);
  // The flag is only ever set, never cleared, so one flag shared by several copies reports whether
  // any of them failed.
  if (copy == nullptr) *failed = true;
  return copy;
}

// Frees the first count entries, then the array. On partial failure, passing the number already
// made frees exactly those.
void free_text_array(char **texts, int32_t count) {
  if (texts == nullptr) return;
  for (int32_t i = 0; i < count; ++i) free(texts[i]);
  free(texts);
}

// The column named exactly columnName in the table's definition. Writes the
// messages shared by the column lookups.
ColumnDefn *find_column(const char *tableName, const char *columnName) {
  if (tableName == nullptr || columnName == nullptr) {
    LogError("Cannot fetch default value;\n");
    return nullptr;
  }
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) {
    LogError("No definition found for table %s\n", tableName);
    return nullptr;
  }
  // A table with no column list gives null without a message.
  if (table->columns == nullptr) return nullptr;
  // Column names are compared with CompareStrings, while tables are looked up with
  // CompareStringsNoCase. The first match wins.
  for (VectorNode *link = table->columns->head; link != nullptr; link = link->next) {
    auto *column = static_cast<ColumnDefn *>(link->element);
    if (column != nullptr && CompareStrings(column->name, columnName) == 0) return column;
  }
  return nullptr;
}

struct TypeName {
  const char *name;
  unsigned char code;
};

// Searched in this order; names compare ignoring case.
constexpr TypeName kTypeNames[] = {
    {"NOR_SQL_NOT_SUPPORTED_TYPE", NOR_SQL_NOT_SUPPORTED_TYPE},
    {"NOR_SQL_TINYINT", NOR_SQL_TINYINT},
    {"NOR_SQL_UNSIGNED_TINYINT", NOR_SQL_UNSIGNED_TINYINT},
    {"NOR_SQL_SMALLINT", NOR_SQL_SMALLINT},
    {"NOR_SQL_UNSIGNED_SMALLINT", NOR_SQL_UNSIGNED_SMALLINT},
    {"NOR_SQL_INT", NOR_SQL_INT},
    {"BIGINT", NOR_SQL_INT},
    {"INTEGER", NOR_SQL_INT},
    {"LONG", NOR_SQL_INT},
    {"NOR_SQL_UNSIGNED_INT", NOR_SQL_UNSIGNED_INT},
    {"NOR_SQL_UNSIGNED_LONG_INT", NOR_SQL_UNSIGNED_LONG_INT},
    {"NOR_SQL_FLOAT", NOR_SQL_FLOAT},
    {"FLOAT", NOR_SQL_FLOAT},
    {"NOR_SQL_DOUBLE", NOR_SQL_DOUBLE},
    {"NOR_SQL_REAL", NOR_SQL_REAL},
    {"NOR_SQL_DECIMAL", NOR_SQL_DECIMAL},
    {"NOR_SQL_NUMERIC", NOR_SQL_NUMERIC},
    {"NOR_SQL_CHAR", NOR_SQL_CHAR},
    {"CHAR", NOR_SQL_STANDARD_CHAR},
    {"NCHAR", NOR_SQL_STANDARD_CHAR},
    {"NOR_SQL_DATE", NOR_SQL_DATE},
    {"DATE", NOR_SQL_DATE},
    {"NOR_SQL_TIME", NOR_SQL_TIME},
    {"TIME", NOR_SQL_TIME},
    {"NOR_SQL_DATETIME", NOR_SQL_DATETIME},
    {"DATETIME", NOR_SQL_DATETIME},
    {"TIMESTAMP", NOR_SQL_DATETIME},
    {"BOOLEAN", NOR_SQL_BOOLEAN},
    {"NOR_SQL_BLOB", NOR_SQL_BLOB},
    {"BLOB", NOR_SQL_BLOB},
    {"NOR_SQL_CLOB", NOR_SQL_CLOB},
    {"CLOB", NOR_SQL_CLOB},
    {"NOR_SQL_TEXT", NOR_SQL_TEXT},
    {"TEXT", NOR_SQL_TEXT},
};

// Character columns this long or longer are held as long text.
constexpr int32_t kLongTextSize = 256;

}  // namespace

// Any definitions already recorded are freed before the list is reset, so calling this again drops
// the old dictionary.
void InitDataDictionary(void) {
  FreeAllTableDefns();
  InitVector(&g_dictionary, nullptr);
}

// Returns the global list itself, so callers see and can change the live dictionary.
Vector *GetTableDefnList(void) { return &g_dictionary; }

TableDefn *GetTableDefn(const char *tableName) {
  if (tableName == nullptr) {
    LogError("Table Name is NULL.\n");
    return nullptr;
  }
  // A linear search that ignores case and returns the first match, so "orders" finds a table named
  // "ORDERS".
  for (VectorNode *link = g_dictionary.head; link != nullptr; link = link->next) {
    auto *table = static_cast<TableDefn *>(link->element);
    if (table != nullptr && CompareStringsNoCase(table->name, tableName) == 0) return table;
  }
  return nullptr;
}

ColumnDefn *GetColumnDefnEntry(const char *tableName, const char *columnName) {
  LogTrace("@@@@ Inside GetColumnDefnEntry @@@@\n");
  return find_column(tableName, columnName);
}

unsigned char GetColumnDataType(const char *tableName, const char *columnName) {
  ColumnDefn *column = GetColumnDefnEntry(tableName, columnName);
  // Gives 0 when the table or column is missing.
  return column == nullptr ? 0 : column->dataType;
}

void *GetDefaultValue(const char *tableName, const char *columnName, unsigned char *found) {
  LogTrace("@@@@ Inside GetDefaultValue @@@@\n");
  ColumnDefn *column = find_column(tableName, columnName);
  if (column == nullptr) return nullptr;
  // *found is written only on success and only to 1, so the caller must preset it. It separates a
  // present column whose default is null from a missing one.
  if (found != nullptr) *found = 1;
  return column->defaultValue;
}

ForeignKeyDefn *GetForeignKeyDefn(TableDefn *tableDefn, const char *localColumn) {
  if (tableDefn == nullptr || localColumn == nullptr) return nullptr;
  if (tableDefn->constraints == nullptr) {
    LogError("No constraint Definition \n");
    return nullptr;
  }
  if (tableDefn->constraints->foreignKeys == nullptr) {
    LogError("No Foreignkey Entries in Definition \n");
    return nullptr;
  }
  for (VectorNode *link = tableDefn->constraints->foreignKeys->head; link != nullptr;
       link = link->next) {
    auto *key = static_cast<ForeignKeyDefn *>(link->element);
    // Local column names compare ignoring case, and the first matching key is returned.
    if (key != nullptr && CompareStringsNoCase(key->localColumn, localColumn) == 0) return key;
  }
  return nullptr;
}

unsigned char GetDataTypeCode(const char *typeName) {
  if (typeName == nullptr) {
    LogError("Column data type not supported - Error while creating column definition.\n");
    return NOR_SQL_NOT_SUPPORTED_TYPE;
  }
  // Table order matters only in that the first match wins. "NOR_SQL_CHAR" gives NOR_SQL_CHAR while
  // "CHAR" gives NOR_SQL_STANDARD_CHAR, and "Timestamp" gives NOR_SQL_DATETIME. An unknown name
  // gives NOR_SQL_NOT_SUPPORTED_TYPE without a message.
  for (const TypeName &entry : kTypeNames) {
    if (CompareStringsNoCase(typeName, entry.name) == 0) return entry.code;
  }
  return NOR_SQL_NOT_SUPPORTED_TYPE;
}

TableDefn *CreateTableDefn(const char *name, const char *description, Vector *columns,
                           ConstraintDefn *constraints) {
  // The table takes columns and constraints only when it is returned. On any null result they
  // remain the caller's.
  if (name == nullptr) return nullptr;
  auto *table = static_cast<TableDefn *>(calloc(1, sizeof(TableDefn)));
  if (table == nullptr) return nullptr;
  bool failed = false;
  table->name = copy_optional(name, &failed);
  table->description = copy_optional(description, &failed);
  // Either copy may be null, and free of null does nothing, so both are freed without checks.
  if (failed) {
    free(table->name);
    free(table->description);
    free(table);
    return nullptr;
  }
  table->columns = columns;
  table->constraints = constraints;
  return table;
}

ColumnDefn *CreateColumnDefn(const char *name, const char *dataTypeName, const char *defaultText,
                             int32_t defaultSize, unsigned char unique, const char *generatorName,
                             const char *description, int32_t maxSize, unsigned char nullable,
                             AllowedValues *allowedValues) {
  if (name == nullptr) return nullptr;
  auto *column = static_cast<ColumnDefn *>(calloc(1, sizeof(ColumnDefn)));
  if (column == nullptr) return nullptr;
  bool failed = false;
  column->name = copy_optional(name, &failed);
  column->generatorName = copy_optional(generatorName, &failed);
  column->description = copy_optional(description, &failed);

  // The declared type is used both to convert the default and to free it on failure, so both use
  // the same code.
  const unsigned char declared = GetDataTypeCode(dataTypeName);
  if (!failed && defaultText != nullptr) {
    // The size goes in by address, so the converter may change it. A null result records size 0.
    int32_t size = defaultSize;
    column->defaultValue = ConvertTextToValue(defaultText, &size, declared);
    column->defaultSize = column->defaultValue != nullptr ? size : 0;
  }
  if (failed) {
    FreeColumnValue(column->defaultValue, column->defaultSize, declared);
    free(column->name);
    free(column->generatorName);
    free(column->description);
    free(column);
    return nullptr;
  }
  column->dataType = declared;
  // A declared CHAR with maxSize 300 is stored as NOR_SQL_TEXT, while 255 stays CHAR. The default
  // was already converted with the declared type before this switch.
  if ((declared == NOR_SQL_CHAR || declared == NOR_SQL_STANDARD_CHAR) && maxSize >= kLongTextSize) {
    column->dataType = NOR_SQL_TEXT;
  }
  column->unique = unique;
  column->maxSize = maxSize;
  column->nullable = nullable;
  column->allowedValues = allowedValues;
  return column;
}

AllowedValues *CreateAllowedValues(const char *const *values, int32_t count, unsigned char isRange) {
  // Rejects negative counts, a missing array for a nonzero count, and ranges with anything other
  // than two ends.
  if (count < 0 || (count > 0 && values == nullptr) || (isRange && count != 2)) return nullptr;
  auto *allowed = static_cast<AllowedValues *>(calloc(1, sizeof(AllowedValues)));
  if (allowed == nullptr) return nullptr;
  // A list is closed by a null entry; a range holds exactly its two ends.
  const int32_t slots = isRange ? 2 : count + 1;
  allowed->values = static_cast<char **>(calloc(static_cast<size_t>(slots), sizeof(char *)));
  if (allowed->values == nullptr) {
    free(allowed);
    return nullptr;
  }
  allowed->isRange = isRange ? 1 : 0;
  for (int32_t i = 0; i < count; ++i) {
    // Null entries become empty strings, so the only null in a list stays its terminator.
    allowed->values[i] = strdup(values[i] != nullptr ? values[i] : "");
    if (allowed->values[i] == nullptr) {
      free_text_array(allowed->values, i);
      free(allowed);
      return nullptr;
    }
  }
  return allowed;
}

ConstraintDefn *CreateConstraintDefn(const char *const *primaryKeyColumns, int32_t count) {
  if (count < 0 || (count > 0 && primaryKeyColumns == nullptr)) return nullptr;
  auto *constraints = static_cast<ConstraintDefn *>(calloc(1, sizeof(ConstraintDefn)));
  if (constraints == nullptr) return nullptr;
  // A count of 0 leaves primaryKeyColumns null with primaryKeyCount 0.
  if (count > 0) {
    constraints->primaryKeyColumns =
        static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (constraints->primaryKeyColumns == nullptr) {
      free(constraints);
      return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
      const char *name = primaryKeyColumns[i] != nullptr ? primaryKeyColumns[i] : "";
      constraints->primaryKeyColumns[i] = strdup(name);
      if (constraints->primaryKeyColumns[i] == nullptr) {
        free_text_array(constraints->primaryKeyColumns, i);
        free(constraints);
        return nullptr;
      }
    }
  }
  // The count is set only once every name is copied. FreeConstraintDefn frees exactly that many.
  constraints->primaryKeyCount = count;
  return constraints;
}

ForeignKeyDefn *CreateForeignKeyDefn(const char *localColumn, const char *refColumn,
                                     const char *refTable, unsigned char onDeleteCascade,
                                     unsigned char isBidirectional) {
  if (localColumn == nullptr || refColumn == nullptr || refTable == nullptr) return nullptr;
  auto *key = static_cast<ForeignKeyDefn *>(calloc(1, sizeof(ForeignKeyDefn)));
  if (key == nullptr) return nullptr;
  bool failed = false;
  key->localColumn = copy_optional(localColumn, &failed);
  key->refColumn = copy_optional(refColumn, &failed);
  key->refTable = copy_optional(refTable, &failed);
  if (failed) {
    // Frees whatever copies were made. Fields still null from calloc are harmless to free.
    FreeForeignKeyDefn(key);
    return nullptr;
  }
  key->onDeleteCascade = onDeleteCascade;
  key->isBidirectional = isBidirectional;
  return key;
}

ZStatus AddTableDefn(TableDefn *tableDefn) {
  if (tableDefn == nullptr) return FALSE;
  // On success the dictionary holds the pointer, and RemoveTableDefn or FreeAllTableDefns free it
  // later. The result is TRUE only when AddElementData gives TRUE.
  return AddElementData(&g_dictionary, tableDefn) == TRUE ? TRUE : FALSE;
}

ZStatus AddForeignKeyDefn(ConstraintDefn *constraints, ForeignKeyDefn *foreignKey) {
  if (constraints == nullptr || foreignKey == nullptr) return FALSE;
  bool created = false;
  // The vector is made on first use. The created flag lets a failed add undo only a vector made
  // here, leaving an earlier one and its keys in place.
  if (constraints->foreignKeys == nullptr) {
    constraints->foreignKeys = CreateVector();
    if (constraints->foreignKeys == nullptr) return FALSE;
    created = true;
  }
  if (AddElementData(constraints->foreignKeys, foreignKey) != TRUE) {
    if (created) {
      free(constraints->foreignKeys);
      constraints->foreignKeys = nullptr;
    }
    return FALSE;
  }
  return TRUE;
}

ZStatus RemoveTableDefn(const char *tableName) {
  // Lookup ignores case and removes only the first match. The table is taken out of the dictionary
  // before it is freed.
  TableDefn *table = GetTableDefn(tableName);
  if (table == nullptr) return FALSE;
  DeleteLCDVector(&g_dictionary, table);
  FreeTableDefn(table);
  return TRUE;
}

void FreeAllTableDefns(void) {
  // Each table is freed first, then the list's links. g_dictionary itself is static, so the struct
  // is not freed.
  for (VectorNode *link = g_dictionary.head; link != nullptr; link = link->next) {
    FreeTableDefn(static_cast<TableDefn *>(link->element));
  }
  FreeVector(&g_dictionary);
}

void FreeAllowedValues(AllowedValues *allowedValues) {
  if (allowedValues == nullptr) return;
  if (allowedValues->values != nullptr) {
    // A range holds exactly two slots and no terminator, so its ends are freed by index.
    if (allowedValues->isRange) {
      free(allowedValues->values[0]);
      free(allowedValues->values[1]);
    } else {
      // A list is walked up to its null terminator.
      for (char **value = allowedValues->values; *value != nullptr; ++value) free(*value);
    }
    free(allowedValues->values);
  }
  free(allowedValues);
}

void FreeColumnDefn(ColumnDefn *columnDefn) {
  if (columnDefn == nullptr) return;
  // The default is freed using the column's stored type.
  FreeColumnValue(columnDefn->defaultValue, columnDefn->defaultSize, columnDefn->dataType);
  free(columnDefn->name);
  free(columnDefn->generatorName);
  free(columnDefn->description);
  FreeAllowedValues(columnDefn->allowedValues);
  free(columnDefn);
}

void FreeForeignKeyDefn(ForeignKeyDefn *foreignKey) {
  if (foreignKey == nullptr) return;
  free(foreignKey->localColumn);
  free(foreignKey->refColumn);
  free(foreignKey->refTable);
  free(foreignKey);
}

void FreeConstraintDefn(ConstraintDefn *constraints) {
  if (constraints == nullptr) return;
  free_text_array(constraints->primaryKeyColumns, constraints->primaryKeyCount);
  if (constraints->foreignKeys != nullptr) {
    for (VectorNode *link = constraints->foreignKeys->head; link != nullptr; link = link->next) {
      FreeForeignKeyDefn(static_cast<ForeignKeyDefn *>(link->element));
    }
    // FreeVector handles the links, and the heap-allocated vector struct is then freed separately,
    // unlike the static dictionary.
    FreeVector(constraints->foreignKeys);
    free(constraints->foreignKeys);
  }
  free(constraints);
}

void FreeTableDefn(TableDefn *tableDefn) {
  if (tableDefn == nullptr) return;
  // Every column is freed, then the list's links, then the vector struct itself.
  if (tableDefn->columns != nullptr) {
    for (VectorNode *link = tableDefn->columns->head; link != nullptr; link = link->next) {
      FreeColumnDefn(static_cast<ColumnDefn *>(link->element));
    }
    FreeVector(tableDefn->columns);
    free(tableDefn->columns);
  }
  FreeConstraintDefn(tableDefn->constraints);
  free(tableDefn->name);
  free(tableDefn->description);
  free(tableDefn);
}
