// The "PGSQL" dialect: the shared statements in their plain form. Its
// booleans are 't' and 'f' everywhere, inserts included (the database takes
// no bare 1 or 0 for a boolean), and a BLOB is binary, whose quoted input
// doubles its backslashes.
#include "db/dialect_common.h"
#include "db/dialects.h"

namespace zorrel {
namespace {

using namespace dialect;

extern const DialectWords kPgsqlWords;

char *PgsqlGenerateColumnsStr(Vector *columns, apr_pool_t *pool) {
  return GenerateColumnsStr(kPgsqlWords, columns, pool);
}
char *PgsqlGenerateJoinsStr(Vector *joins, apr_pool_t *pool) {
  return GenerateJoinsStr(kPgsqlWords, joins, pool);
}
char *PgsqlGenerateTableListStr(Vector *tables, apr_pool_t *pool) {
  return GenerateTableListStr(kPgsqlWords, tables, pool);
}
char *PgsqlGenerateCriteriaStr(ConditionNode *criteria, apr_pool_t *pool) {
  return GenerateCriteriaStr(kPgsqlWords, criteria, pool);
}
char *PgsqlGenerateGroupByStr(GroupBySpec *groupBy, apr_pool_t *pool) {
  return GenerateGroupByStr(kPgsqlWords, groupBy, pool);
}
char *PgsqlGenerateSortColumnStr(SortSpec *sort, apr_pool_t *pool) {
  return GenerateSortColumnStr(kPgsqlWords, sort, pool);
}
bool PgsqlGenCriteriaString(ConditionNode *node, std::string &text, apr_pool_t *pool) {
  return GenCriteriaString(kPgsqlWords, node, text, pool);
}

char *PgsqlGenSelectQuery(SelectQuery *query) {
  return GenSelectQuery(kPgsqlWords, query);
}
char *PgsqlGenUpdateQuery(const char *tableName, RowObject *row) {
  return GenUpdateQuery(kPgsqlWords, tableName, row);
}
char *PgsqlGenInsertQuery(const char *tableName, RowObject *row) {
  return GenInsertQuery(kPgsqlWords, tableName, row);
}
char *PgsqlGenDeleteQuery(const char *tableName, RowObject *row) {
  return GenDeleteQuery(kPgsqlWords, tableName, row);
}
char *PgsqlGenCreateQuery(const char *tableName) {
  return GenCreateQuery(kPgsqlWords, tableName);
}
RowObject *PgsqlConvResultsetToRowobject(ResultSet *set, const char *tableName) {
  return ConvResultsetToRowobject(kPgsqlWords, set, tableName);
}

const SelectClauses kPgsqlClauses = {
    /* columns */ PgsqlGenerateColumnsStr,
    /* joins */ PgsqlGenerateJoinsStr,
    /* tableList */ PgsqlGenerateTableListStr,
    /* criteria */ PgsqlGenerateCriteriaStr,
    /* groupBy */ PgsqlGenerateGroupByStr,
    /* sort */ PgsqlGenerateSortColumnStr,
    /* criteriaNode */ PgsqlGenCriteriaString,
};

const DialectWords kPgsqlWords = {
    /* name */ "PGSQL",
    /* prefix */ "Pgsql",
    /* clauses */ &kPgsqlClauses,
    /* paging */ Paging::kLimitOffset,
    /* selectHeaderBeforeBuffer */ false,
    /* tableAliasWord */ " as ",
    /* joinAliasWord */ "as ",
    /* joinBaseOnlyWhenPresent */ false,
    /* booleans */ BooleanForm::kQuotedLetters,
    /* backslashEscapes */ false,
    /* blobBackslashesDoubled */ true,
    /* statementHeaders */ true,
    /* deleteOperationName */ "GenDeleteQuery",
    /* keyQuoting */ KeyQuoting::kByType,
    /* bufferFailureMessage */ false,
    /* updateTraceGap */ "",
    /* insertClosing */ ");",
    /* insertTrace */ false,
    /* rowDatesFromText */ false,
    /* typeOverrides */ nullptr,
    /* typeOverrideCount */ 0,
    /* uniqueOnKeyColumns */ true,
    /* foreignKeyGroupTraces */ true,
    /* foreignKeyIndexLines */ false,
    /* createClosing */ "\n);\n\n",
};

}  // namespace

const dialect::DialectWords &kPgsqlDialect = kPgsqlWords;

const QueryGenerator kPgsqlGenerator = {
    /* name */ "PGSQL",
    /* generateSelect */ PgsqlGenSelectQuery,
    /* generateUpdate */ PgsqlGenUpdateQuery,
    /* generateInsert */ PgsqlGenInsertQuery,
    /* generateDelete */ PgsqlGenDeleteQuery,
    /* generateCreateTable */ PgsqlGenCreateQuery,
    /* convertResultRow */ PgsqlConvResultsetToRowobject,
};

}  // namespace zorrel
