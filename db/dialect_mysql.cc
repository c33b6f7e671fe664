// The "MYSQL" dialect: paging at the end as "limit [offset ,] limit",
// booleans as 1 and 0, backslashes escaped in quoted texts, key values always
// quoted, no where clause without key values, an INDEX line after each
// foreign key and InnoDB tables.
#include "db/dialect_common.h"
#include "db/dialects.h"

namespace zorrel {
namespace {

using namespace dialect;

extern const DialectWords kMysqlWords;

char *MysqlGenerateColumnsStr(Vector *columns, apr_pool_t *pool) {
  return GenerateColumnsStr(kMysqlWords, columns, pool);
}
char *MysqlGenerateJoinsStr(Vector *joins, apr_pool_t *pool) {
  return GenerateJoinsStr(kMysqlWords, joins, pool);
}
char *MysqlGenerateTableListStr(Vector *tables, apr_pool_t *pool) {
  return GenerateTableListStr(kMysqlWords, tables, pool);
}
char *MysqlGenerateCriteriaStr(ConditionNode *criteria, apr_pool_t *pool) {
  return GenerateCriteriaStr(kMysqlWords, criteria, pool);
}
char *MysqlGenerateGroupByStr(GroupBySpec *groupBy, apr_pool_t *pool) {
  return GenerateGroupByStr(kMysqlWords, groupBy, pool);
}
char *MysqlGenerateSortColumnStr(SortSpec *sort, apr_pool_t *pool) {
  return GenerateSortColumnStr(kMysqlWords, sort, pool);
}
bool MysqlGenCriteriaString(ConditionNode *node, std::string &text, apr_pool_t *pool) {
  return GenCriteriaString(kMysqlWords, node, text, pool);
}

char *MysqlGenSelectQuery(SelectQuery *query) {
  return GenSelectQuery(kMysqlWords, query);
}
char *MysqlGenUpdateQuery(const char *tableName, RowObject *row) {
  return GenUpdateQuery(kMysqlWords, tableName, row);
}
char *MysqlGenInsertQuery(const char *tableName, RowObject *row) {
  return GenInsertQuery(kMysqlWords, tableName, row);
}
char *MysqlGenDeleteQuery(const char *tableName, RowObject *row) {
  return GenDeleteQuery(kMysqlWords, tableName, row);
}
char *MysqlGenCreateQuery(const char *tableName) {
  return GenCreateQuery(kMysqlWords, tableName);
}
RowObject *MysqlConvResultsetToRowobject(ResultSet *set, const char *tableName) {
  return ConvResultsetToRowobject(kMysqlWords, set, tableName);
}

const SelectClauses kMysqlClauses = {
    /* columns */ MysqlGenerateColumnsStr,
    /* joins */ MysqlGenerateJoinsStr,
    /* tableList */ MysqlGenerateTableListStr,
    /* criteria */ MysqlGenerateCriteriaStr,
    /* groupBy */ MysqlGenerateGroupByStr,
    /* sort */ MysqlGenerateSortColumnStr,
    /* criteriaNode */ MysqlGenCriteriaString,
};

// Column types of its own: 64-bit and unsigned 64-bit integers, floating and
// decimal types, sizes without the extra byte, datetime, tinyint booleans
// and blob large objects with a default.
constexpr ColumnTypeOverride kMysqlTypes[] = {
    {NOR_SQL_LONG_INT, {"bigint", SizeForm::kNone, DefaultForm::kNumber, ""}},
    // Unsigned 64-bit: natural choice.
    {NOR_SQL_UNSIGNED_LONG_INT, {"bigint unsigned", SizeForm::kNone, DefaultForm::kNumber, ""}},
    // Floating and decimal types: natural choices.
    {NOR_SQL_FLOAT, {"float", SizeForm::kNone, DefaultForm::kNumber, ""}},
    {NOR_SQL_DOUBLE, {"double", SizeForm::kNone, DefaultForm::kNumber, ""}},
    {NOR_SQL_REAL, {"float", SizeForm::kNone, DefaultForm::kNumber, ""}},
    {NOR_SQL_DECIMAL, {"decimal(18,4)", SizeForm::kNone, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_NUMERIC, {"decimal(18,4)", SizeForm::kNone, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_CHAR, {"varchar", SizeForm::kMaxSize, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_STANDARD_CHAR, {"varchar", SizeForm::kMaxSize, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_DATETIME, {"datetime", SizeForm::kNone, DefaultForm::kNone, ""}},
    {NOR_SQL_BOOLEAN, {"tinyint", SizeForm::kNone, DefaultForm::kBooleanDigits, " "}},
    {NOR_SQL_BLOB, {"blob", SizeForm::kNone, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_CLOB, {"blob", SizeForm::kNone, DefaultForm::kQuotedText, ""}},
};

const DialectWords kMysqlWords = {
    /* name */ "MYSQL",
    /* prefix */ "Mysql",
    /* clauses */ &kMysqlClauses,
    /* paging */ Paging::kLimitCommaLimit,
    /* selectHeaderBeforeBuffer */ false,
    /* tableAliasWord */ " as ",
    /* joinAliasWord */ "as ",
    /* joinBaseOnlyWhenPresent */ true,
    /* booleans */ BooleanForm::kDigits,
    /* backslashEscapes */ true,
    /* blobBackslashesDoubled: already doubled */ false,
    /* statementHeaders */ true,
    /* deleteOperationName: the name its header line has always carried */ "GenDelteQuery",
    /* keyQuoting */ KeyQuoting::kAlways,
    /* bufferFailureMessage */ true,
    /* updateTraceGap */ " ",
    /* insertClosing */ ")",
    /* insertTrace */ true,
    /* rowDatesFromText */ false,
    /* typeOverrides */ kMysqlTypes,
    /* typeOverrideCount */ sizeof kMysqlTypes / sizeof kMysqlTypes[0],
    /* uniqueOnKeyColumns */ true,
    /* foreignKeyGroupTraces */ false,
    /* foreignKeyIndexLines */ true,
    // The table type is named with ENGINE: the servers no longer know TYPE.
    /* createClosing */ "\n) ENGINE = InnoDB;\n\n",
};

}  // namespace

const dialect::DialectWords &kMysqlDialect = kMysqlWords;

const QueryGenerator kMysqlGenerator = {
    /* name */ "MYSQL",
    /* generateSelect */ MysqlGenSelectQuery,
    /* generateUpdate */ MysqlGenUpdateQuery,
    /* generateInsert */ MysqlGenInsertQuery,
    /* generateDelete */ MysqlGenDeleteQuery,
    /* generateCreateTable */ MysqlGenCreateQuery,
    /* convertResultRow */ MysqlConvResultsetToRowobject,
};

}  // namespace zorrel
