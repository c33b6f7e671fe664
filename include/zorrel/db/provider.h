/* The pluggable operation tables of database access: providers (DBProvider),
 * which run SQL on a connection, and SQL dialects (QueryGenerator), which
 * write SQL text. Each table is a const record defined once and registered by
 * name; registering a name twice is refused. Loaded providers sit in two
 * slots; statements and transactions on a handle go to the provider of its
 * slot. */
#ifndef ZORREL_DB_PROVIDER_H
#define ZORREL_DB_PROVIDER_H

#include "zorrel/db/connections.h"
#include "zorrel/db/result_set.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/row_object.h"

ZORREL_BEGIN_DECLS

/* Supplies a BLOB parameter in chunks: each call that returns anything but
 * BLOB_SOURCE_END delivers *data and *length; the call returning
 * BLOB_SOURCE_END ends the value (its outputs are ignored). */
typedef unsigned char (*BlobSource)(void **data, int32_t *length, void *context);
#define BLOB_SOURCE_END 2

/* Receives one BLOB column value in chunks, in order, then one call with no
 * data and length 0 that ends the value. */
typedef void (*BlobSink)(const void *data, int32_t length, void *context);

/* One binary value for a statement's parameter marker: its bytes and their
 * number. */
typedef struct BinaryParameter {
  const void *data;
  int32_t length;
} BinaryParameter;

typedef struct DBProvider {
  /* The provider's registered name ("ODBC"). */
  const char *name;
  /* Opens a connection for the entry; a new handle with its connection and
   * connection name set, or null. */
  ConnectionHandle *(*open)(ConnParamsEntry *entry);
  /* Runs a statement that returns no rows. TRUE/FALSE. */
  ZStatus (*executeUpdate)(ConnectionHandle *handle, const char *statement);
  /* Runs a query; a new ResultSet (possibly without rows) or null. */
  ResultSet *(*executeQuery)(ConnectionHandle *handle, const char *query);
  /* Closes the connection and frees the provider's record; the caller frees
   * the handle itself. TRUE/FALSE. */
  ZStatus (*close)(ConnectionHandle *handle);
  /* Leaves auto-commit. TRUE/FALSE. */
  ZStatus (*beginTransaction)(ConnectionHandle *handle);
  /* Commits and returns to auto-commit. TRUE/FALSE. */
  ZStatus (*commitTransaction)(ConnectionHandle *handle);
  /* Rolls back and returns to auto-commit. TRUE/FALSE. */
  ZStatus (*rollbackTransaction)(ConnectionHandle *handle);
  /* Runs a statement with one parameter marker fed from the BLOB source. */
  ZStatus (*executeUpdateBlob)(ConnectionHandle *handle, const char *statement, BlobSource source,
                               void *context);
  /* Runs a query whose BLOB column values go to the sink (their values in
   * the set are empty); a new ResultSet or null. */
  ResultSet *(*executeQueryBlob)(ConnectionHandle *handle, const char *query, BlobSink sink, void *context);
  /* Runs a statement whose parameter markers take the binary values in
   * order; count 0 is a plain update. TRUE/FALSE. May be null. */
  ZStatus (*executeUpdateBinary)(ConnectionHandle *handle, const char *statement, const BinaryParameter *parameters,
                                 int32_t count);
} DBProvider;

typedef struct QueryGenerator {
  /* The dialect's database type name ("PGSQL" ...). */
  const char *name;
  /* New select statement text for the query, or null. */
  char *(*generateSelect)(SelectQuery *query);
  /* New update statement for the row of the table (keys in the where clause), or null. */
  char *(*generateUpdate)(const char *tableName, RowObject *row);
  /* New insert statement for the row, or null. */
  char *(*generateInsert)(const char *tableName, RowObject *row);
  /* New delete statement for the row, or null. */
  char *(*generateDelete)(const char *tableName, RowObject *row);
  /* New create-table statement from the table's dictionary definition, or null. */
  char *(*generateCreateTable)(const char *tableName);
  /* New RowObject from the set's current row, or null. */
  RowObject *(*convertResultRow)(ResultSet *set, const char *tableName);
} QueryGenerator;

/* Registered providers (of const DBProvider) and the two provider slots; a
 * slot search stops at the first empty slot. */
#define DB_PROVIDER_SLOTS 2
extern Vector gv_dbProviderRegistry;
extern const DBProvider *gv_dbProviders[DB_PROVIDER_SLOTS];

/* Registered dialects (of const QueryGenerator), in registration order. */
extern Vector gv_queryGeneratorVect;

/* Empties both slots, registers and loads the ODBC provider, and empties the
 * connection-parameter and pool lists. FALSE with "InitDBProvider Failed as
 * already initialized\n" when slot 0 is taken. */
ZStatus InitDBProvider(void);

/* Appends the provider to the registry. FALSE for null, a nameless table, a
 * name already registered (logged), or exhausted memory. */
ZStatus RegisterDBProvider(const DBProvider *provider);

/* The registered provider of that name (case-sensitive), or null. */
const DBProvider *FindDBProvider(const char *name);

/* Puts the registered provider into the first empty slot. FALSE when both
 * slots are taken or the name is not registered. */
ZStatus LoadDBProvider(const char *name);

/* LoadDBProvider with the first entry's database type. FALSE with
 * "Cannot Load DB provider.\n" without entries, "Cannot Load %s provider.\n"
 * when the load fails. */
ZStatus LoadDefaultDBProvider(void);

/* Empties the slot holding the provider of that name (case-sensitive). TRUE
 * when one was emptied. */
ZStatus UnloadDBProvider(const char *name);

/* The provider in the handle's slot, or null. */
const DBProvider *GetHandleProvider(const ConnectionHandle *handle);

/* Statement entries: check handle and text, then call the handle's provider.
 * Without a handle or text they log their texts and return FALSE (null for
 * the queries); an empty slot gives FALSE (null). Returned sets belong to the
 * caller (FreeResultSet). */
ZStatus ExecuteUpdate(ConnectionHandle *handle, const char *statement);
ZStatus ExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, BlobSource source, void *context);
/* ExecuteUpdate of a statement whose parameter markers take the binary
 * values in order (none: ExecuteUpdate itself); FALSE with "Provider %s
 * cannot bind binary values\n" for a provider without the operation. */
ZStatus ExecuteUpdateBinary(ConnectionHandle *handle, const char *statement, const BinaryParameter *parameters,
                            int32_t count);
ResultSet *ExecuteQuery(ConnectionHandle *handle, const char *query);
ResultSet *ExecuteQueryBlob(ConnectionHandle *handle, const char *query, BlobSink sink, void *context);

/* Begin sets the handle's in-transaction flag when the provider succeeds.
 * Commit and rollback need the flag (else FALSE without calling anything),
 * clear it whatever the outcome and return the provider's result. */
ZStatus BeginTransaction(ConnectionHandle *handle);
ZStatus CommitTransaction(ConnectionHandle *handle);
ZStatus RollbackTransaction(ConnectionHandle *handle);

/* Empties the dialect list and registers "PGSQL", "MYSQL", "SQLITE" and
 * "FIREBIRD" in that order. */
void InitQueryGenerators(void);

/* Appends the dialect. FALSE for null, a nameless table, a name already
 * registered (letter case ignored; logged) or exhausted memory. */
ZStatus RegisterQueryGenerator(const QueryGenerator *generator);

/* The dialect of that name (letter case ignored), or null. */
const QueryGenerator *GetQueryGenerator(const char *name);

/* Empties the dialect list (the tables themselves are static). */
void FreeQueryGenerators(void);

ZORREL_END_DECLS

#endif
