// The "FIREBIRD" dialect: paging as "first L skip O" right after "select ",
// aliases without "as", booleans as SMALLINT 1 and 0, and no UNIQUE on a
// primary-key column (the database refuses a second constraint on it).
#include "db/dialect_common.h"
#include "db/dialects.h"

namespace zorrel {
namespace {

using namespace dialect;

extern const DialectWords kFirebirdWords;

char *FirebirdGenerateColumnsStr(Vector *columns, apr_pool_t *pool) {
  return GenerateColumnsStr(kFirebirdWords, columns, pool);
}
char *FirebirdGenerateJoinsStr(Vector *joins, apr_pool_t *pool) {
  return GenerateJoinsStr(kFirebirdWords, joins, pool);
}
char *FirebirdGenerateTableListStr(Vector *tables, apr_pool_t *pool) {
  return GenerateTableListStr(kFirebirdWords, tables, pool);
}
char *FirebirdGenerateCriteriaStr(ConditionNode *criteria, apr_pool_t *pool) {
  return GenerateCriteriaStr(kFirebirdWords, criteria, pool);
}
char *FirebirdGenerateGroupByStr(GroupBySpec *groupBy, apr_pool_t *pool) {
  return GenerateGroupByStr(kFirebirdWords, groupBy, pool);
}
char *FirebirdGenerateSortColumnStr(SortSpec *sort, apr_pool_t *pool) {
  return GenerateSortColumnStr(kFirebirdWords, sort, pool);
}
bool FirebirdGenCriteriaString(ConditionNode *node, std::string &text, apr_pool_t *pool) {
  return GenCriteriaString(kFirebirdWords, node, text, pool);
}

char *FirebirdGenSelectQuery(SelectQuery *query) {
  return GenSelectQuery(kFirebirdWords, query);
}
char *FirebirdGenUpdateQuery(const char *tableName, RowObject *row) {
  return GenUpdateQuery(kFirebirdWords, tableName, row);
}
char *FirebirdGenInsertQuery(const char *tableName, RowObject *row) {
  return GenInsertQuery(kFirebirdWords, tableName, row);
}
char *FirebirdGenDeleteQuery(const char *tableName, RowObject *row) {
  return GenDeleteQuery(kFirebirdWords, tableName, row);
}
char *FirebirdGenCreateQuery(const char *tableName) {
  return GenCreateQuery(kFirebirdWords, tableName);
}
RowObject *FirebirdConvResultsetToRowobject(ResultSet *set, const char *tableName) {
  return ConvResultsetToRowobject(kFirebirdWords, set, tableName);
}

const SelectClauses kFirebirdClauses = {
    /* columns */ FirebirdGenerateColumnsStr,
    /* joins */ FirebirdGenerateJoinsStr,
    /* tableList */ FirebirdGenerateTableListStr,
    /* criteria */ FirebirdGenerateCriteriaStr,
    /* groupBy */ FirebirdGenerateGroupByStr,
    /* sort */ FirebirdGenerateSortColumnStr,
    /* criteriaNode */ FirebirdGenCriteriaString,
};

// Column types of its own: floating and decimal types, sizes without the
// extra byte, SMALLINT booleans, and blobs for the large objects and long
// texts (the database has no text type).
constexpr ColumnTypeOverride kFirebirdTypes[] = {
    // Unsupported code 0: natural choice, a text blob.
    {NOR_SQL_NOT_SUPPORTED_TYPE, {"blob sub_type text", SizeForm::kNone, DefaultForm::kNone, ""}},
    // Floating and decimal types: natural choices.
    {NOR_SQL_FLOAT, {"float", SizeForm::kNone, DefaultForm::kNumber, ""}},
    {NOR_SQL_REAL, {"float", SizeForm::kNone, DefaultForm::kNumber, ""}},
    {NOR_SQL_DECIMAL, {"numeric(18,4)", SizeForm::kNone, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_NUMERIC, {"numeric(18,4)", SizeForm::kNone, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_CHAR, {"varchar", SizeForm::kMaxSize, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_STANDARD_CHAR, {"varchar", SizeForm::kMaxSize, DefaultForm::kQuotedText, ""}},
    {NOR_SQL_BOOLEAN, {"SMALLINT", SizeForm::kNone, DefaultForm::kBooleanDigits, " "}},
    // BLOB and CLOB: natural choices.
    {NOR_SQL_BLOB, {"blob", SizeForm::kNone, DefaultForm::kNone, ""}},
    {NOR_SQL_CLOB, {"blob sub_type text", SizeForm::kNone, DefaultForm::kNone, ""}},
    {NOR_SQL_TEXT, {"blob sub_type text", SizeForm::kNone, DefaultForm::kNone, " "}},
};

const DialectWords kFirebirdWords = {
    /* name */ "FIREBIRD",
    /* prefix */ "Firebird",
    /* clauses */ &kFirebirdClauses,
    /* paging */ Paging::kFirstSkipPrefix,
    /* selectHeaderBeforeBuffer */ false,
    /* tableAliasWord */ " ",
    /* joinAliasWord */ "",
    /* joinBaseOnlyWhenPresent */ false,
    /* booleans: SMALLINT columns take digits */ BooleanForm::kDigits,
    /* backslashEscapes */ false,
    /* blobBackslashesDoubled */ false,
    /* statementHeaders */ true,
    /* deleteOperationName */ "GenDeleteQuery",
    /* keyQuoting */ KeyQuoting::kByType,
    /* bufferFailureMessage */ false,
    /* updateTraceGap */ "",
    /* insertClosing */ ");",
    /* insertTrace */ false,
    /* rowDatesFromText */ false,
    /* typeOverrides */ kFirebirdTypes,
    /* typeOverrideCount */ sizeof kFirebirdTypes / sizeof kFirebirdTypes[0],
    /* uniqueOnKeyColumns */ false,
    /* foreignKeyGroupTraces */ true,
    /* foreignKeyIndexLines */ false,
    /* createClosing */ "\n);\n\n",
};

}  // namespace

const dialect::DialectWords &kFirebirdDialect = kFirebirdWords;

const QueryGenerator kFirebirdGenerator = {
    /* name */ "FIREBIRD",
    /* generateSelect */ FirebirdGenSelectQuery,
    /* generateUpdate */ FirebirdGenUpdateQuery,
    /* generateInsert */ FirebirdGenInsertQuery,
    /* generateDelete */ FirebirdGenDeleteQuery,
    /* generateCreateTable */ FirebirdGenCreateQuery,
    /* convertResultRow */ FirebirdConvResultsetToRowobject,
};

}  // namespace zorrel
