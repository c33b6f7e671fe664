/* Filling in-memory tables from the database: single tables, tables by
 * statement, views, and the tables named in loadtablelist.txt; unloading
 * them again. */
#ifndef ZORREL_DATAOBJECTS_TABLE_LOAD_H
#define ZORREL_DATAOBJECTS_TABLE_LOAD_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Loads every entry of "../data/loadtablelist.txt" (else
 * "<root>/data/loadtablelist.txt"): a table name alone loads the whole
 * table; a name, a space and a text holding "select" or "SELECT" loads the
 * statement's rows. TRUE when the list was opened, whatever happened to
 * single tables; FALSE with "Cannot open LoadTableList Entry File.\n". */
ZStatus LoadAllTables(void);

/* The same for the list file at path. FALSE (no message) when it cannot be
 * opened. */
ZStatus LoadTablesFromListFile(const char *path);

/* Loads all rows of the database table into a new in-memory table of that
 * name. FALSE when the query fails, the dictionary has no definition, the
 * database table's column count differs from the definition's (no table is
 * left behind), the table cannot be created or a row cannot be converted
 * (rows added before stay). */
ZStatus LoadTable(const char *tableName);

/* Loads the rows the statement returns into a new in-memory table of that
 * name (no column-count check; a failed statement leaves the table empty).
 * FALSE when the table cannot be created or a row cannot be converted. */
ZStatus LoadTableByQuery(const char *tableName, const char *query);

/* Registers a view named viewName over every column of baseTableName and
 * fills it with the statement's rows. FALSE without a definition of the base
 * table, when the view cannot be registered or memory runs out. */
ZStatus LoadViewByQuery(const char *viewName, const char *baseTableName, const char *query);

/* Frees every loaded table and view and empties the registry. TRUE. */
ZStatus UnLoadAllTable(void);

/* Removes the named table from the registry and frees it. FALSE when no
 * such table is loaded. */
ZStatus UnLoadTable(const char *tableName);

/* UnLoadAllTable, then LoadAllTables; the result of the latter. */
ZStatus ReloadTableData(void);

ZORREL_END_DECLS

#endif
