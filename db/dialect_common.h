// The clause building shared by the four SQL dialects. Every statement is
// written once here; a dialect is a DialectWords record of what differs
// (words, quoting, paging, headers, type names) plus its own operation
// tables in db/dialect_<name>.cc, whose entries bear the dialect's prefix and
// call into these functions with the dialect's record.
//
// Texts are built in growing std::string buffers: no clause or statement is
// ever cut at a fixed size. Clause texts of a select are copied into the
// query's pool; statements are returned as malloc blocks the caller frees.
#pragma once

#include <apr_pools.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "zorrel/db/provider.h"
#include "zorrel/db/result_set.h"
#include "zorrel/db/select_query.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/row_object.h"

namespace zorrel::dialect {

// The select-building operations of one dialect. The select generator calls
// the clauses through this table, so each clause's trace line names the
// dialect's own operation.
struct SelectClauses {
  // <Prefix>GenerateColumnsStr: the output column list, or null.
  char *(*columns)(Vector *columns, apr_pool_t *pool);
  // <Prefix>GenerateJoinsStr: the join list, or null (an unknown join type).
  char *(*joins)(Vector *joins, apr_pool_t *pool);
  // <Prefix>GenerateTableListStr: the plain table list, or null.
  char *(*tableList)(Vector *tables, apr_pool_t *pool);
  // <Prefix>GenerateCriteriaStr: "where " and the condition tree, or null.
  char *(*criteria)(ConditionNode *criteria, apr_pool_t *pool);
  // <Prefix>GenerateGroupByStr: the group-by clause with its having part, or null.
  char *(*groupBy)(GroupBySpec *groupBy, apr_pool_t *pool);
  // <Prefix>GenerateSortColumnStr: the order-by clause, or null.
  char *(*sort)(SortSpec *sort, apr_pool_t *pool);
  // <Prefix>GenCriteriaString: appends the node's subtree to `text`; false
  // when a value has no text in the dialect.
  bool (*criteriaNode)(ConditionNode *node, std::string &text, apr_pool_t *pool);
};

// Where the paging words go.
enum class Paging {
  kLimitOffset,     // at the end: "limit L" and, with a limit, " offset O"
  kFirstSkipPrefix, // right after "select ": "first L " and "skip O "
  kLimitCommaLimit, // at the end: "limit", " O ," when there is an offset, " L"
};

// How a boolean value is written in statements and conditions.
enum class BooleanForm {
  kQuotedLetters, // 't' / 'f'
  kDigits,        // 1 / 0
};

// How the value of a key column is written in an update's or delete's
// where clause.
enum class KeyQuoting {
  kByType, // quoted when its type is a quoted type, else bare
  kAlways, // always quoted (booleans excepted)
};

// How a create-table column definition takes its default.
enum class DefaultForm {
  kNone,           // no default part at all
  kNumber,         // "DEFAULT n" with the value's text
  kQuotedText,     // "DEFAULT 'text'" with the dialect's quoting
  kBooleanLetters, // "DEFAULT 't'" / "DEFAULT 'f'"
  kBooleanDigits,  // "DEFAULT 1" / "DEFAULT 0"
};

// How a character column's declared size is written.
enum class SizeForm {
  kNone,          // no size
  kMaxSize,       // the maximum size
  kMaxSizePlusOne // the maximum size + 1
};

// The create-table definition of one data type code:
// "\t<name> <words>" [" <default part>"] <suffix>, where words may hold one
// %d for the size.
struct ColumnTypeWords {
  const char *words;
  SizeForm size;
  DefaultForm defaultForm; // kNone: no default slot, the suffix follows the words
  const char *suffix;
};

// A dialect's definition of one type code, replacing the shared one.
struct ColumnTypeOverride {
  unsigned char type;
  ColumnTypeWords words;
};

// Everything one dialect changes in the shared statements.
struct DialectWords {
  const char *name;   // the database type name ("PGSQL")
  const char *prefix; // names the dialect's operations in trace lines ("Pgsql")
  const SelectClauses *clauses;

  // Select.
  Paging paging;
  bool selectHeaderBeforeBuffer;  // the select's trace line comes before its buffer is made
  const char *tableAliasWord;     // before an alias in the table list (" as " / " "); a blank follows it
  const char *joinAliasWord;      // before an alias in the join list ("as " / ""); a blank follows it
  bool joinBaseOnlyWhenPresent;   // the first join's base table is skipped when it has no name

  // Values.
  BooleanForm booleans;
  bool backslashEscapes;        // quoted texts also double their backslashes
  bool blobBackslashesDoubled;  // quoted BLOB texts double their backslashes (binary escape input)

  // Update, insert, delete and row conversion.
  bool statementHeaders;          // "@@@ Inside <Prefix>Gen...Query @@@" lines
  const char *deleteOperationName; // the delete's name in its header line
  KeyQuoting keyQuoting;
  bool bufferFailureMessage;      // a failed buffer logs the statement buffer's failure text
  const char *updateTraceGap;     // between "Update query is @@@" and the statement
  const char *insertClosing;
  bool insertTrace;               // "Insert query is @@@%s\n"
  bool rowDatesFromText;          // row conversion parses date/time texts by the definition's types

  // Create table.
  const ColumnTypeOverride *typeOverrides;
  int typeOverrideCount;
  bool uniqueOnKeyColumns;        // " UNIQUE" also on primary-key columns
  bool foreignKeyGroupTraces;     // the trace lines of each foreign-key group
  bool foreignKeyIndexLines;      // an "INDEX <table>_IDX<n> (<columns>)" line after each foreign key
  const char *createClosing;
};

// The shared statements, written in the dialect's words.
char *GenSelectQuery(const DialectWords &dialect, SelectQuery *query);
// With `blobs`, the update and the insert write each BLOB value (outside the
// key) as a parameter marker and append the value, pointing into the row, to
// `blobs` in marker order; without it every value is written as text.
char *GenUpdateQuery(const DialectWords &dialect, const char *tableName, RowObject *row,
                     std::vector<BinaryParameter> *blobs = nullptr);
char *GenInsertQuery(const DialectWords &dialect, const char *tableName, RowObject *row,
                     std::vector<BinaryParameter> *blobs = nullptr);
char *GenDeleteQuery(const DialectWords &dialect, const char *tableName, RowObject *row);
char *GenCreateQuery(const DialectWords &dialect, const char *tableName);
// "select * from <table> where ..." of the row's key values (every value a
// condition can compare when the table has no key); null when there is none.
char *GenKeySelectQuery(const DialectWords &dialect, const char *tableName, RowObject *row);
// Whether two values of the type hold the same thing as a statement would
// write them (both absent counts as the same; BLOBs never compare the same).
bool SameRowValue(const void *left, int32_t leftSize, const void *right, int32_t rightSize, int type);
RowObject *ConvResultsetToRowobject(const DialectWords &dialect, ResultSet *set, const char *tableName);

// The shared select clauses.
char *GenerateColumnsStr(const DialectWords &dialect, Vector *columns, apr_pool_t *pool);
char *GenerateJoinsStr(const DialectWords &dialect, Vector *joins, apr_pool_t *pool);
char *GenerateTableListStr(const DialectWords &dialect, Vector *tables, apr_pool_t *pool);
char *GenerateCriteriaStr(const DialectWords &dialect, ConditionNode *criteria, apr_pool_t *pool);
char *GenerateGroupByStr(const DialectWords &dialect, GroupBySpec *groupBy, apr_pool_t *pool);
char *GenerateSortColumnStr(const DialectWords &dialect, SortSpec *sort, apr_pool_t *pool);
bool GenCriteriaString(const DialectWords &dialect, ConditionNode *node, std::string &text, apr_pool_t *pool);

// The names of the aggregate codes ("INVALID TYPE" 0 to "AVG" 6) and of the
// operator codes ("INVALID OPERATOR" 0 to "BETWEEN" 10); a code past the
// last gives the name of code 0.
const char *aggregate_name(unsigned char code);
const char *operator_name(unsigned char code);

// The code whose name equals `name` exactly (letter case counts), or 0 for
// null and names not listed.
unsigned char aggregate_code(const char *name);
unsigned char operator_code(const char *name);

// Helpers shared with table creation.

// printf into a new std::string (throws std::bad_alloc).
std::string Format(const char *format, ...) ZORREL_PRINTF(1, 2);

// The text between apostrophes, each apostrophe doubled (and backslashes
// doubled when `doubleBackslashes`), apostrophes included.
std::string QuoteText(const char *text, bool doubleBackslashes);

// The SQL text of a value of a date, time or date-time column: a NorDate
// (size 4) or NorTime (size 3) record by its own form, and a NorDateTime by
// the part the column's type names (both parts for date-time). Null when
// memory runs out or the record is empty.
char *DateValueText(const void *value, int32_t size, int type);

// The value of a date, time or date-time column read from its text
// ("%d-%d-%d", "%d:%d:%d", or both): a new NorDate, NorTime or NorDateTime
// (freed as a date-time value) with its recorded size in *size. Null when
// memory runs out.
void *ParseDateText(const char *text, int type, int32_t *size);

// Whether a fetched value of the result column type `setType` must be
// converted to be held in a column of the dictionary type `definedType`:
// booleans and numbers given as another type (a text, a number of another
// width), as some databases and drivers give them.
bool NeedsDictionaryForm(int setType, int definedType);

// That value in the form the table model reads for definedType (free with
// free()): a boolean is one byte, 1 or 0 (an integer is true when not 0, a
// text when it is "1", "t", "true", "y", "yes" or "on" in any letter case);
// a number has its type's width. *size becomes the new size. Null for a
// text that is not a number, or when memory runs out.
void *ValueInDictionaryForm(const void *data, int32_t size, int setType, int definedType, int32_t *newSize);

// True when the name is one of the table's primary-key columns (ignoring case).
bool IsPrimaryKeyColumn(const TableDefn *table, const char *columnName);

// The log's text for a possibly absent text.
inline const char *Shown(const char *text) { return text != nullptr ? text : "(null)"; }

// A new malloc copy of the text, or null.
char *CopyToHeap(const std::string &text);

// A malloc'd text freed with its owner.
struct FreeText {
  void operator()(char *text) const { free(text); }
};
using HeapText = std::unique_ptr<char, FreeText>;

}  // namespace zorrel::dialect
