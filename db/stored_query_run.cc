// Generating one stored query's SQL, and running every stored query with a
// database layer started from the data folder alone.
#include <stdlib.h>

#include <new>

#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/db/stored_query.h"
#include "db/stored_query_fetch.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/data_dictionary.h"

namespace {

using zorrel::stored_query::IdList;
using zorrel::stored_query::ResultSetPtr;
using zorrel::stored_query::TableHandle;

// Builds the stored query from its definition in the order columns, tables,
// joins, group-by, sort, criteria.
void load_stored_query(int32_t queryId, SelectQuery *query) {
  LoadStoredQueryColumns(queryId, query, query->pool);
  LoadStoredQueryTables(queryId, query, query->pool);
  LoadStoredQueryJoins(queryId, query, query->pool);
  LoadStoredQueryGroupBy(queryId, query, query->pool);
  LoadStoredQuerySort(queryId, query, query->pool);
  LoadStoredQueryCriteria(queryId, query, query->pool);
}

// Ends the pool facility's start on every way out.
class PoolFacility {
 public:
  PoolFacility() : started_(InitializeMemPool() == TRUE) {}
  ~PoolFacility() {
    if (started_) TerminateMemPool();
  }
  PoolFacility(const PoolFacility &) = delete;
  PoolFacility &operator=(const PoolFacility &) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

}  // namespace

extern "C" {

ZStatus GenerateStoredQuery(int32_t queryId) {
  const PoolFacility pools;
  if (!pools.started()) return FALSE;
  SelectQuery *query = CreateSelectQuery();
  if (query == nullptr) return FALSE;
  load_stored_query(queryId, query);
  free(GenerateSelectQuery(query));
  FreeSelectQuery(query);
  return TRUE;
}

ZStatus RunAllStoredQueries(void) {
  // The layer's start, each step's result unchecked: what fails shows in the
  // statements that follow.
  SetDefaultLogParams();
  CreateLogFile();
  const PoolFacility pools;
  InitDBProvider();
  InitDataDictionary();
  InitQueryGenerators();
  LoadDBProvider("FIREBIRD");
  LoadAllDataDictFiles();
  PrintAllTableDefns();
  LoadDataSourceMapEntryFromFile("../data/dsn_table_map.txt");
  LoadConnParamsEntryFromFile("../data/connparams.txt");
  EstablishDBConnections();

  try {
    const TableHandle details("QueryDetails");
    const auto ids = IdList(details.get(), "SELECT QUERY_ID FROM QueryDetails");
    if (!ids.has_value()) {
      LogError("Query failed\n");
      return FALSE;
    }
    for (const int32_t id : *ids) {
      SelectQuery *query = CreateSelectQuery();
      if (query == nullptr) continue;
      load_stored_query(id, query);
      char *text = GenerateSelectQuery(query);
      const ResultSetPtr set(ExecuteQuery(details.get(), text));
      PrintResultSet(set.get());
      free(text);
      FreeSelectQuery(query);
    }
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
