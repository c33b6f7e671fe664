// The four dialects' generator tables. Their SQL operations are not part of
// the library yet: every slot is empty, so the generation entry points of
// query_generation.cc produce no text for any dialect and the dialects'
// names still resolve.
#include "db/dialects.h"

namespace zorrel {

const QueryGenerator kPgsqlGenerator = {"PGSQL", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const QueryGenerator kMysqlGenerator = {"MYSQL", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const QueryGenerator kSqliteGenerator = {"SQLITE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const QueryGenerator kFirebirdGenerator = {"FIREBIRD", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace zorrel
