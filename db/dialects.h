// The query generators of the four SQL dialects, registered by
// InitQueryGenerators in this order: "PGSQL", "MYSQL", "SQLITE", "FIREBIRD".
#pragma once

#include "db/provider.h"

namespace zorrel {

extern const QueryGenerator kPgsqlGenerator;
extern const QueryGenerator kMysqlGenerator;
extern const QueryGenerator kSqliteGenerator;
extern const QueryGenerator kFirebirdGenerator;

}  // namespace zorrel
