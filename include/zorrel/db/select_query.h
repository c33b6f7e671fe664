/* The select-query model: a select statement described independently of any
 * SQL dialect (columns, tables, joins, a condition tree, grouping, sorting and
 * paging), turned into SQL text by the dialect generators. Every part of a
 * query lives in the query's own memory pool and goes with it: parts are
 * never freed one by one. The pool facility (InitializeMemPool) must be
 * running while queries exist. */
#ifndef ZORREL_DB_SELECT_QUERY_H
#define ZORREL_DB_SELECT_QUERY_H

#include <apr_pools.h>

#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"

ZORREL_BEGIN_DECLS

/* Aggregate codes of SelectColumn.aggregate. */
enum {
  QUERY_AGGREGATE_NONE = 0,
  QUERY_AGGREGATE_DISTINCT = 1,
  QUERY_AGGREGATE_COUNT = 2,
  QUERY_AGGREGATE_MIN = 3,
  QUERY_AGGREGATE_MAX = 4,
  QUERY_AGGREGATE_SUM = 5,
  QUERY_AGGREGATE_AVG = 6
};

/* Operator codes of ConditionNode.operatorCode. */
enum {
  QUERY_OPERATOR_LESS = 1,
  QUERY_OPERATOR_GREATER = 2,
  QUERY_OPERATOR_LESS_EQUAL = 3,
  QUERY_OPERATOR_GREATER_EQUAL = 4,
  QUERY_OPERATOR_EQUAL = 5,
  QUERY_OPERATOR_NOT_EQUAL = 6,
  QUERY_OPERATOR_AND = 7,
  QUERY_OPERATOR_OR = 8,
  QUERY_OPERATOR_LIKE = 9,
  QUERY_OPERATOR_BETWEEN = 10
};

/* Join types of JoinSpec.joinType. */
enum { INNER_JOIN = 0, LEFT_JOIN = 1 };

/* A column of the output, of a join, group-by or sort list, or of a condition. */
typedef struct SelectColumn {
  char *tableName;   /* or null */
  char *tableAlias;  /* or null; preferred to the name as prefix */
  char *columnName;  /* null only for an aggregate over all rows */
  char *columnAlias; /* output name, or null */
  int32_t number;    /* stored only */
  unsigned char dataType;  /* NorSqlType code, at most 21 */
  unsigned char aggregate; /* QUERY_AGGREGATE_* */
} SelectColumn;

/* A comparison (column, value, operator; no children) or an AND/OR node
 * (no column; two children whose parent it is). */
typedef struct ConditionNode {
  SelectColumn *column;
  void *value;          /* pool copy of valueLength bytes and a zero byte */
  int32_t valueLength;
  unsigned char operatorCode; /* QUERY_OPERATOR_* */
  struct ConditionNode *left;
  struct ConditionNode *right;
  struct ConditionNode *parent;
} ConditionNode;

/* The i-th base column is compared for equality with the i-th joined column. */
typedef struct JoinSpec {
  char *baseTable;
  char *baseAlias;
  char *joinedTable;
  char *joinedAlias;
  unsigned char joinType; /* INNER_JOIN or LEFT_JOIN */
  Vector *baseColumns;    /* of SelectColumn, or null */
  Vector *joinedColumns;  /* of SelectColumn, or null */
} JoinSpec;

typedef struct GroupBySpec {
  Vector *columns;       /* of SelectColumn */
  ConditionNode *having; /* or null; its column carries the aggregate */
} GroupBySpec;

typedef struct SortSpec {
  Vector *columns;         /* of SelectColumn */
  unsigned char ascending; /* not 0 ascending, 0 descending */
} SortSpec;

typedef struct TableEntry {
  char *tableName;
  char *alias;
} TableEntry;

typedef struct SelectQuery {
  apr_pool_t *pool;      /* owner of every part */
  Vector *columns;       /* of SelectColumn; empty means all columns */
  Vector *joins;         /* of JoinSpec */
  ConditionNode *criteria;
  GroupBySpec *groupBy;
  SortSpec *sort;
  Vector *tables;        /* of TableEntry */
  int32_t limit;         /* rows wanted; 0 no limit. Set directly by the user */
  int32_t offset;        /* rows skipped. Set directly by the user */
} SelectQuery;

/* New empty query with its own pool; null with
 * "\nMEMORY ALLOCATION FOR SELECTQUERYPTR FAILED\n" when it cannot be made. */
SelectQuery *CreateSelectQuery(void);

/* Destroys the query's pool (every part) and frees the query. Null is allowed. */
void FreeSelectQuery(SelectQuery *query);

/* New column in the pool with pool copies of the texts. Null with
 * "\nColumn Name is NULL\n" when there is no column name and no aggregate,
 * "\nInvalid Data Type\n" for a type above 21, or when the pool is exhausted. */
SelectColumn *CreateSelectColumn(const char *tableName, const char *tableAlias, const char *columnName,
                                 const char *columnAlias, int32_t number, unsigned char dataType,
                                 unsigned char aggregate, apr_pool_t *pool);

/* Appends the column to the output columns. FALSE for null or exhausted memory. */
ZStatus AddSelectColumn(SelectQuery *query, SelectColumn *column);

/* Unlinks every output column with that name (and that table when the column
 * has a table), ignoring letter case. TRUE when one was removed; otherwise
 * "Invalid Column Name" and FALSE. */
ZStatus RemoveSelectColumn(SelectQuery *query, const char *columnName, const char *tableName);

/* New comparison node with a pool copy of valueLength bytes of value. Null
 * with "\nEmpty Column Assigned\n" without a column, or when the pool is
 * exhausted or the length is negative. */
ConditionNode *CreateCondition(SelectColumn *column, const void *value, int32_t valueLength,
                               unsigned char operatorCode, apr_pool_t *pool);

/* New AND (OR) node over the two nodes, which become its children. Null when
 * the pool is exhausted. */
ConditionNode *CreateAndCondition(ConditionNode *left, ConditionNode *right, apr_pool_t *pool);
ConditionNode *CreateOrCondition(ConditionNode *left, ConditionNode *right, apr_pool_t *pool);

/* The node becomes the query's criteria; returns the query. */
SelectQuery *SetCriteria(SelectQuery *query, ConditionNode *node);

/* New join with pool copies of the texts; the column lists are used as they
 * are. Null when the pool is exhausted. */
JoinSpec *CreateJoin(const char *baseTable, const char *baseAlias, const char *joinedTable,
                     const char *joinedAlias, unsigned char joinType, Vector *baseColumns,
                     Vector *joinedColumns, apr_pool_t *pool);

/* Appends the join. FALSE for null or exhausted memory. */
ZStatus AddJoin(SelectQuery *query, JoinSpec *join);

/* New group-by over the column list with an optional having node; null when
 * the pool is exhausted. */
GroupBySpec *CreateGroupBy(Vector *columns, ConditionNode *having, apr_pool_t *pool);

/* Sets the query's group-by. TRUE (FALSE for a null query). */
ZStatus SetGroupBy(SelectQuery *query, GroupBySpec *groupBy);

/* New sort over the column list; null when the pool is exhausted. */
SortSpec *CreateSort(Vector *columns, unsigned char ascending, apr_pool_t *pool);

/* Sets the query's sort. TRUE (FALSE for a null query). */
ZStatus SetSort(SelectQuery *query, SortSpec *sort);

/* New table entry with pool copies of the texts; null when the pool is exhausted. */
TableEntry *CreateTableEntry(const char *tableName, const char *alias, apr_pool_t *pool);

/* Appends the table entry. FALSE for null or exhausted memory. */
ZStatus AddTable(SelectQuery *query, TableEntry *entry);

/* New empty Vector living as long as the pool (its links go with the pool). */
Vector *CreateColumnList(apr_pool_t *pool);

/* As CreateSelectColumn, except that the column name is always required. */
SelectColumn *CreateListColumn(const char *tableName, const char *tableAlias, const char *columnName,
                               const char *columnAlias, int32_t number, unsigned char dataType,
                               unsigned char aggregate, apr_pool_t *pool);

/* Appends the column to the list. FALSE for null or exhausted memory. */
ZStatus AddListColumn(apr_pool_t *pool, SelectColumn *column, Vector *list);

/* CreateSelectColumn with the query's pool, then AddSelectColumn. */
ZStatus AddColumnToQuery(SelectQuery *query, const char *tableName, const char *tableAlias,
                         const char *columnName, const char *columnAlias, int32_t number,
                         unsigned char dataType, unsigned char aggregate);

/* CreateJoin with the query's pool, then AddJoin. */
ZStatus AddJoinToQuery(SelectQuery *query, const char *baseTable, const char *baseAlias,
                       const char *joinedTable, const char *joinedAlias, unsigned char joinType,
                       Vector *baseColumns, Vector *joinedColumns);

/* Adds a join comparing the equally named columns of the two tables: one list
 * of count columns (type 5, no table, no aggregate) serves both sides. FALSE
 * when a column cannot be made. */
ZStatus AddJoinOnColumns(SelectQuery *query, const char *baseTable, const char *baseAlias,
                         const char *joinedTable, const char *joinedAlias, unsigned char joinType,
                         int32_t count, const char *const *columnNames);

/* New Vector in the pool of pool copies of the count names, in order; null
 * when the pool is exhausted. */
Vector *MakeColumnVector(apr_pool_t *pool, int32_t count, const char *const *columnNames);

/* New Vector in the pool of columns of that table (type 5, no aggregate), one
 * per name; null when a column cannot be made. */
Vector *MakeColumnVectorForJoin(apr_pool_t *pool, const char *tableName, int32_t count,
                                const char *const *columnNames);

ZORREL_END_DECLS

#endif
