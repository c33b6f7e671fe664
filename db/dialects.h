// The query generators of the four SQL dialects, registered by
// InitQueryGenerators in this order: "PGSQL", "MYSQL", "SQLITE", "FIREBIRD".
#pragma once

#include "zorrel/db/provider.h"

namespace zorrel::dialect {
struct DialectWords;
}  // namespace zorrel::dialect

namespace zorrel {

extern const QueryGenerator kPgsqlGenerator;
extern const QueryGenerator kMysqlGenerator;
extern const QueryGenerator kSqliteGenerator;
extern const QueryGenerator kFirebirdGenerator;

// The words of each dialect, for the statements written outside its
// generator table (bound BLOB values, the look-up of a row by its key).
extern const dialect::DialectWords &kPgsqlDialect;
extern const dialect::DialectWords &kMysqlDialect;
extern const dialect::DialectWords &kSqliteDialect;
extern const dialect::DialectWords &kFirebirdDialect;

}  // namespace zorrel
