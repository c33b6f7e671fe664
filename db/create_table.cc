// CREATE TABLE statements from the data dictionary, written once for the
// four dialects: the shared column types below are the "PGSQL" ones, and a
// dialect replaces single entries through its type overrides.
#include <stdlib.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "db/dialect_common.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/data_types.h"

namespace zorrel::dialect {
namespace {

constexpr const char *kRule = "---------------------------------------\n\n";
constexpr const char *kStars = "********************************\n";

// Column definitions by type code. Codes that the statement has no words for
// (the unsigned integers, the floating and decimal types, BLOB, CLOB and the
// unsupported code 0) take the database's natural type, so that every
// dictionary table can be created.
constexpr ColumnTypeWords kSharedTypes[] = {
    /* 0 not supported: natural choice, a text */ {"text", SizeForm::kNone, DefaultForm::kNone, ""},
    /* 1 tinyint */ {"int", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 2 unsigned tinyint: natural choice */ {"smallint", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 3 smallint */ {"int", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 4 unsigned smallint: natural choice */ {"int", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 5 int */ {"int", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 6 unsigned int: natural choice */ {"bigint", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 7 long int */ {"int", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 8 unsigned long int (a natural choice where a dialect has no words) */
    {"bigint", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 9 float: natural choice */ {"real", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 10 double: natural choice */ {"double precision", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 11 real: natural choice */ {"real", SizeForm::kNone, DefaultForm::kNumber, ""},
    /* 12 decimal: natural choice */ {"numeric", SizeForm::kNone, DefaultForm::kQuotedText, ""},
    /* 13 numeric: natural choice */ {"numeric", SizeForm::kNone, DefaultForm::kQuotedText, ""},
    /* 14 char */ {"varchar", SizeForm::kMaxSizePlusOne, DefaultForm::kQuotedText, ""},
    /* 15 standard char */ {"varchar", SizeForm::kMaxSizePlusOne, DefaultForm::kQuotedText, ""},
    /* 16 date */ {"date", SizeForm::kNone, DefaultForm::kNone, ""},
    /* 17 time */ {"time", SizeForm::kNone, DefaultForm::kNone, ""},
    /* 18 date-time */ {"timestamp", SizeForm::kNone, DefaultForm::kNone, ""},
    /* 19 boolean */ {"boolean", SizeForm::kNone, DefaultForm::kBooleanLetters, " "},
    /* 20 BLOB: natural choice, binary */ {"bytea", SizeForm::kNone, DefaultForm::kNone, ""},
    /* 21 CLOB: natural choice */ {"text", SizeForm::kNone, DefaultForm::kNone, ""},
    /* 22 text */ {"text", SizeForm::kNone, DefaultForm::kNone, " "},
};
static_assert(sizeof kSharedTypes / sizeof kSharedTypes[0] == NOR_SQL_LAST_TYPE + 1);

// The dialect's definition of the type, or null for a code past the table.
const ColumnTypeWords *type_words(const DialectWords &dialect, unsigned char type) {
  for (int i = 0; i < dialect.typeOverrideCount; ++i) {
    if (dialect.typeOverrides[i].type == type) return &dialect.typeOverrides[i].words;
  }
  return type <= NOR_SQL_LAST_TYPE ? &kSharedTypes[type] : nullptr;
}

// The default part of a column definition; a blank when there is none.
std::string default_part(const DialectWords &dialect, const ColumnTypeWords &words, const ColumnDefn *column) {
  if (column->defaultValue == nullptr) return " ";
  const unsigned char flag = *static_cast<const unsigned char *>(column->defaultValue);
  switch (words.defaultForm) {
    case DefaultForm::kBooleanLetters:
      if (flag == 1) return "DEFAULT 't'";
      return flag == 0 ? "DEFAULT 'f'" : " ";
    case DefaultForm::kBooleanDigits:
      if (flag == 1) return "DEFAULT 1";
      return flag == 0 ? "DEFAULT 0" : " ";
    case DefaultForm::kNumber:
    case DefaultForm::kQuotedText: {
      HeapText text(ValueToText(column->defaultValue, column->defaultSize, column->dataType));
      if (text == nullptr) return " ";
      if (words.defaultForm == DefaultForm::kNumber) return "DEFAULT " + std::string(text.get());
      return "DEFAULT " + QuoteText(text.get(), dialect.backslashEscapes);
    }
    case DefaultForm::kNone:
      break;
  }
  return " ";
}

std::string column_definition(const DialectWords &dialect, const ColumnDefn *column) {
  const ColumnTypeWords *words = type_words(dialect, column->dataType);
  if (words == nullptr) return std::string();
  std::string text = "\t" + std::string(column->name) + " " + words->words;
  if (words->size == SizeForm::kMaxSize) text += Format("(%d)", column->maxSize);
  if (words->size == SizeForm::kMaxSizePlusOne) text += Format("(%d)", column->maxSize + 1);
  if (words->defaultForm != DefaultForm::kNone) text += " " + default_part(dialect, *words, column);
  return text + words->suffix;
}

// Foreign-key entries that make one FOREIGN KEY definition: an entry joins
// the group of the entry before it while it names the group's referenced
// table and a referenced column other than the group's first.
struct ForeignKeyGroup {
  std::string localColumns;
  std::string refColumns;
  const char *refTable;
};

std::vector<ForeignKeyGroup> foreign_key_groups(const Vector *foreignKeys) {
  std::vector<ForeignKeyGroup> groups;
  const ForeignKeyDefn *first = nullptr;
  for (const VectorNode *link = foreignKeys->head; link != nullptr; link = link->next) {
    const auto *key = static_cast<const ForeignKeyDefn *>(link->element);
    if (first != nullptr && CompareStringsNoCase(key->refTable, first->refTable) == 0 &&
        CompareStringsNoCase(key->refColumn, first->refColumn) != 0) {
      groups.back().localColumns += std::string(",") + key->localColumn;
      groups.back().refColumns += std::string(",") + key->refColumn;
      continue;
    }
    first = key;
    groups.push_back({key->localColumn, key->refColumn, key->refTable});
  }
  return groups;
}

}  // namespace

char *GenCreateQuery(const DialectWords &dialect, const char *tableName) {
  if (dialect.statementHeaders) LogTrace("@@@ Inside %sGenCreateQuery @@@\n", dialect.prefix);
  try {
    std::string text;
    text.reserve(512);
    const TableDefn *table = GetTableDefn(tableName);
    if (table == nullptr || table->columns == nullptr || table->columns->head == nullptr) return nullptr;
    LogTrace("Table Name : %s\n", tableName);
    LogTrace("Description: %s\n", Shown(table->description));
    LogTrace("%s", kRule);
    const ConstraintDefn *constraints = table->constraints;
    const int32_t keyCount = constraints != nullptr ? constraints->primaryKeyCount : 0;

    text += Format("CREATE TABLE %s(\n", tableName);
    for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next) {
      const auto *column = static_cast<const ColumnDefn *>(link->element);
      LogTrace("Column Name : %s\n", column->name);
      LogTrace("Column Type : %d\n", column->dataType);
      LogTrace("Unique Flag : %s\n", column->unique ? "TRUE" : "FALSE");
      LogTrace("Description : %s\n", Shown(column->description));
      LogTrace("%s", kRule);
      text += column_definition(dialect, column);
      if (!column->nullable) text += " NOT NULL";
      if (column->unique && (dialect.uniqueOnKeyColumns || !IsPrimaryKeyColumn(table, column->name))) {
        text += " UNIQUE";
      }
      if (link->next != nullptr) {
        text += ",\n";
      } else {
        text += keyCount > 0 ? ",\n" : "\n";
      }
    }

    if (constraints != nullptr) {
      if (keyCount > 0) {
        text += "\tPRIMARY KEY(";
        for (int32_t i = 0; i < keyCount; ++i) {
          if (i > 0) text += ", ";
          text += constraints->primaryKeyColumns[i];
          LogTrace("Primary key : %s\n\n", constraints->primaryKeyColumns[i]);
        }
        text += ")";
      }
      if (constraints->foreignKeys != nullptr && constraints->foreignKeys->head != nullptr) {
        LogTrace("Foreign key Constraints\n");
        LogTrace("%s", kStars);
        text += ",\n";
        const std::vector<ForeignKeyGroup> groups = foreign_key_groups(constraints->foreignKeys);
        for (size_t n = 0; n < groups.size(); ++n) {
          const ForeignKeyGroup &group = groups[n];
          if (dialect.foreignKeyGroupTraces) {
            LogTrace("Column Name : %s\n", group.localColumns.c_str());
            LogTrace("Ref Column  : %s\n", group.refColumns.c_str());
            LogTrace("Tablename : %s\n", group.refTable);
          }
          if (n > 0) text += ",\n";
          text += Format("\tFOREIGN KEY(%s) REFERENCES %s (%s) ON DELETE CASCADE", group.localColumns.c_str(),
                         group.refTable, group.refColumns.c_str());
          if (dialect.foreignKeyIndexLines) {
            text += ",\n" + Format("\tINDEX %s_IDX%d (%s)", tableName, static_cast<int>(n),
                                   group.localColumns.c_str());
          }
        }
        LogTrace("%s", kStars);
      }
    }

    text += dialect.createClosing;
    LogTrace("Create query is\n%s\n", text.c_str());
    char *copy = CopyToHeap(text);
    if (copy == nullptr) LogError("@@@ Query String Copy falied @@@\n");
    return copy;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace zorrel::dialect
