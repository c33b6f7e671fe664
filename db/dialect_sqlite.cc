// The "SQLITE" dialect: no header lines on its statements, booleans as 1
// and 0 (what its inserts store), dates kept as texts, and result rows whose
// date and time texts are read back into records by the table's definition.
#include "db/dialect_common.h"
#include "db/dialects.h"

namespace zorrel {
namespace {

using namespace dialect;

extern const DialectWords kSqliteWords;

char *SqliteGenerateColumnsStr(Vector *columns, apr_pool_t *pool) {
  return GenerateColumnsStr(kSqliteWords, columns, pool);
}
char *SqliteGenerateJoinsStr(Vector *joins, apr_pool_t *pool) {
  return GenerateJoinsStr(kSqliteWords, joins, pool);
}
char *SqliteGenerateTableListStr(Vector *tables, apr_pool_t *pool) {
  return GenerateTableListStr(kSqliteWords, tables, pool);
}
char *SqliteGenerateCriteriaStr(ConditionNode *criteria, apr_pool_t *pool) {
  return GenerateCriteriaStr(kSqliteWords, criteria, pool);
}
char *SqliteGenerateGroupByStr(GroupBySpec *groupBy, apr_pool_t *pool) {
  return GenerateGroupByStr(kSqliteWords, groupBy, pool);
}
char *SqliteGenerateSortColumnStr(SortSpec *sort, apr_pool_t *pool) {
  return GenerateSortColumnStr(kSqliteWords, sort, pool);
}
bool SqliteGenCriteriaString(ConditionNode *node, std::string &text, apr_pool_t *pool) {
  return GenCriteriaString(kSqliteWords, node, text, pool);
}

char *SqliteGenSelectQuery(SelectQuery *query) {
  return GenSelectQuery(kSqliteWords, query);
}
char *SqliteGenUpdateQuery(const char *tableName, RowObject *row) {
  return GenUpdateQuery(kSqliteWords, tableName, row);
}
char *SqliteGenInsertQuery(const char *tableName, RowObject *row) {
  return GenInsertQuery(kSqliteWords, tableName, row);
}
char *SqliteGenDeleteQuery(const char *tableName, RowObject *row) {
  return GenDeleteQuery(kSqliteWords, tableName, row);
}
char *SqliteGenCreateQuery(const char *tableName) {
  return GenCreateQuery(kSqliteWords, tableName);
}
RowObject *SqliteConvResultsetToRowobject(ResultSet *set, const char *tableName) {
  return ConvResultsetToRowobject(kSqliteWords, set, tableName);
}

const SelectClauses kSqliteClauses = {
    /* columns */ SqliteGenerateColumnsStr,
    /* joins */ SqliteGenerateJoinsStr,
    /* tableList */ SqliteGenerateTableListStr,
    /* criteria */ SqliteGenerateCriteriaStr,
    /* groupBy */ SqliteGenerateGroupByStr,
    /* sort */ SqliteGenerateSortColumnStr,
    /* criteriaNode */ SqliteGenCriteriaString,
};

// Column types of its own: sizes without the extra byte, dates as texts, and
// a blob for BLOB values (natural choice).
constexpr ColumnTypeOverride kSqliteTypes[] = {
    {NOR_SQL_CHAR, {"varchar", SizeForm::kMaxSize, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_STANDARD_CHAR, {"varchar", SizeForm::kMaxSize, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_DATE, {"varchar(30)", SizeForm::kNone, DefaultForm::kNone, ""}},
    {NOR_SQL_TIME, {"varchar(30)", SizeForm::kNone, DefaultForm::kNone, ""}},
    {NOR_SQL_DATETIME, {"varchar(30)", SizeForm::kNone, DefaultForm::kNone, ""}},
    {NOR_SQL_BLOB, {"blob", SizeForm::kNone, DefaultForm::kNone, ""}},
};

const DialectWords kSqliteWords = {
    /* name */ "SQLITE",
    /* prefix */ "Sqlite",
    /* clauses */ &kSqliteClauses,
    /* paging */ Paging::kLimitOffset,
    /* selectHeaderBeforeBuffer */ true,
    /* tableAliasWord */ " as ",
    /* joinAliasWord */ "as ",
    /* joinBaseOnlyWhenPresent */ false,
    /* booleans: as its inserts store them */ BooleanForm::kDigits,
    /* backslashEscapes */ false,
    /* blobBackslashesDoubled */ false,
    /* statementHeaders */ false,
    /* deleteOperationName */ "GenDeleteQuery",
    /* keyQuoting */ KeyQuoting::kByType,
    /* bufferFailureMessage */ false,
    /* updateTraceGap */ "",
    /* insertClosing */ ");",
    /* insertTrace */ false,
    /* rowDatesFromText */ true,
    /* typeOverrides */ kSqliteTypes,
    /* typeOverrideCount */ sizeof kSqliteTypes / sizeof kSqliteTypes[0],
    /* uniqueOnKeyColumns */ true,
    /* foreignKeyGroupTraces */ true,
    /* foreignKeyIndexLines */ false,
    /* createClosing */ "\n);\n\n",
};

}  // namespace

const dialect::DialectWords &kSqliteDialect = kSqliteWords;

const QueryGenerator kSqliteGenerator = {
    /* name */ "SQLITE",
    /* generateSelect */ SqliteGenSelectQuery,
    /* generateUpdate */ SqliteGenUpdateQuery,
    /* generateInsert */ SqliteGenInsertQuery,
    /* generateDelete */ SqliteGenDeleteQuery,
    /* generateCreateTable */ SqliteGenCreateQuery,
    /* convertResultRow */ SqliteConvResultsetToRowobject,
};

}  // namespace zorrel
