/* Stored queries: select queries kept in the database as rows of fourteen
 * definition tables (QueryDetails, QueryvsColumns, ColumnDetails,
 * QueryvsTables, TableDetails, QueryvsJoins, JoinDetails, QueryvsGB,
 * GroupByDetails, QueryvsSort, SortDetails, QueryvsCriteria, BooleanExp,
 * RelationalExp), read by query id into a SelectQuery. Every statement runs on
 * the connection the data-source map assigns to the table it reads; missing
 * rows leave the affected part of the query out. Ids are integer columns. */
#ifndef ZORREL_DB_STORED_QUERY_H
#define ZORREL_DB_STORED_QUERY_H

#include <apr_pools.h>

#include "zorrel/db/connections.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Adds the output columns of the stored query (QueryvsColumns, ColumnDetails)
 * to the query, with the dictionary type of each column (14 when its table or
 * column is not in the dictionary) and the aggregate named by FUNCTIONNAME.
 * TRUE; FALSE only when memory runs out. */
ZStatus LoadStoredQueryColumns(int32_t queryId, SelectQuery *query, apr_pool_t *pool);

/* Adds the plain tables of the stored query (QueryvsTables, TableDetails).
 * TRUE; FALSE only when memory runs out. */
ZStatus LoadStoredQueryTables(int32_t queryId, SelectQuery *query, apr_pool_t *pool);

/* Adds the joins of the stored query (QueryvsJoins, JoinDetails), each on one
 * column pair. TRUE; FALSE only when memory runs out. */
ZStatus LoadStoredQueryJoins(int32_t queryId, SelectQuery *query, apr_pool_t *pool);

/* Sets the group-by of the stored query (QueryvsGB, GroupByDetails) when it
 * has group rows. TRUE; FALSE only when memory runs out. */
ZStatus LoadStoredQueryGroupBy(int32_t queryId, SelectQuery *query, apr_pool_t *pool);

/* Sets the sort of the stored query (QueryvsSort, SortDetails) when it has
 * sort rows; the first byte of the last SORTTYPE read is the ascending flag.
 * TRUE; FALSE only when memory runs out. */
ZStatus LoadStoredQuerySort(int32_t queryId, SelectQuery *query, apr_pool_t *pool);

/* Sets the query's criteria to the condition tree whose root QueryvsCriteria
 * names (the first B_ID). TRUE, also when the query has no condition. */
ZStatus LoadStoredQueryCriteria(int32_t queryId, SelectQuery *query, apr_pool_t *pool);

/* The condition tree of an id: an AND/OR node for a BooleanExp row (OPERATOR
 * "AND" gives AND, any other text OR) read on `handle`, else the comparison of
 * the RelationalExp row. An id found in neither table, or one that repeats an
 * id of its own ancestors, gives "\nInvalid ID\n" and null; an AND/OR that
 * loses one operand that way is the operand it kept. Nodes live in the pool. */
ConditionNode *BuildStoredCondition(int32_t conditionId, apr_pool_t *pool, ConnectionHandle *handle);

/* The comparison of a RelationalExp row: column LIDENTIFIER (type 15, no
 * table), value RIDENTIFIER, operator named by OPERATOR. Null with
 * "\nInvalid ID\n" when there is no such row. */
ConditionNode *BuildStoredComparison(int32_t relationalId, apr_pool_t *pool);

/* Writes the condition of the stored query as "\n<text>\n" to the debug log,
 * the text being its identifiers and operators in order without separators.
 * TRUE. */
ZStatus PrintStoredCriteria(int32_t queryId, apr_pool_t *pool);

/* Builds the stored query on the established connections and generates its
 * SQL, which GenerateSelectQuery logs; the text is then freed. TRUE; FALSE
 * when the pool facility or the query cannot be made. */
ZStatus GenerateStoredQuery(int32_t queryId);

/* Starts the database layer on its own from "../data" (log, pools, provider,
 * dialects, dictionary, data-source map, connection parameters, connections),
 * then builds, generates and runs every query of QueryDetails, writing each
 * result to the debug log. The started layer stays up for the caller to take
 * down; not for use while the library is started. FALSE with "Query failed\n"
 * when QueryDetails cannot be read; TRUE otherwise. */
ZStatus RunAllStoredQueries(void);

ZORREL_END_DECLS

#endif
