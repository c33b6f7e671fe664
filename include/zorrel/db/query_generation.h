/* Choosing the SQL dialect of a statement and generating its text: through
 * the data-source map (each table's connection has a database type) or, when
 * the map is not in use, through one default database type. Also creating
 * the dictionary's tables in their databases. */
#ifndef ZORREL_DB_QUERY_GENERATION_H
#define ZORREL_DB_QUERY_GENERATION_H

#include "zorrel/db/result_set.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/status.h"
#include "zorrel/store/row_object.h"

ZORREL_BEGIN_DECLS

/* Database type indexes (positions in the list of dialect names). */
enum { DB_TYPE_MYSQL = 0, DB_TYPE_PGSQL = 1, DB_TYPE_FIREBIRD = 2, DB_TYPE_SQLITE = 3, DB_TYPE_COUNT = 4 };

/* 1: each table's dialect comes from the data-source map; 0: every statement
 * uses gv_defaultDBType. Initially 0. */
extern unsigned char gv_dsnMapValid;
/* Index of the default database type; initially 0 ("MYSQL"). */
extern unsigned char gv_defaultDBType;

/* The name of a database type index ("MYSQL", "PGSQL", "FIREBIRD", "SQLITE"),
 * or null past the last. */
const char *GetDBTypeName(int index);

/* Status 1 turns the map on; status 0 turns it off with the default type at
 * `index` (and tries to load a provider of that name). Any other status (or an
 * index past the last type): "\nInvalid Status\n", nothing changes. */
void SetDSNMapValid(unsigned char status, unsigned char index);

/* New statement texts in the chosen dialect, or null (no dialect, no map
 * entry, or the dialect gives none). Free with free(). */
char *GenerateSelectQuery(SelectQuery *query);
char *GenerateUpdateQuery(const char *tableName, RowObject *row);
char *GenerateInsertQuery(const char *tableName, RowObject *row);
char *GenerateDeleteQuery(const char *tableName, RowObject *row);
char *GenerateCreateTableQuery(const char *tableName);

/* Creates the table through the named connection. TRUE when the statement ran. */
ZStatus CreateTableInDB(const char *tableName, const char *connectionName);

/* Creates every table of the data dictionary, in dictionary order, each on its
 * mapped connection. FALSE at the first failure (later tables are not tried). */
ZStatus CreateAllTables(void);

/* New RowObject from the set's current row through the named dialect, or null. */
RowObject *ConvResultsetToRowobject(ResultSet *set, const char *databaseType, const char *tableName);

ZORREL_END_DECLS

#endif
