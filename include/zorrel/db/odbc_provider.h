/* The ODBC provider: connections through the ODBC driver manager, statements,
 * queries converted into ResultSets, BLOB streaming in chunks, transactions,
 * and ODBC data sources made through the ODBC installer. Reached through the
 * framework operations of db/provider.h and db/connections.h. */
#ifndef ZORREL_DB_ODBC_PROVIDER_H
#define ZORREL_DB_ODBC_PROVIDER_H

#include "zorrel/db/provider.h"
#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* The provider's operation table, registered as "ODBC". */
extern const DBProvider gv_odbcProvider;

/* Connects with the entry's connection string when its flag is set, else with
 * "DSN=<dsn>;UID=<user>;PWD=<password>;Driver={<provider>}" (absent parts
 * left empty). The DSN is required either way. A new handle, or null. */
ConnectionHandle *ODBCOpenConnection(ConnParamsEntry *entry);

/* Runs a statement under the handle's lock. TRUE when it ran. */
ZStatus ODBCExecuteUpdate(ConnectionHandle *handle, const char *statement);

/* Runs a statement whose one parameter marker receives a binary value from
 * the source, chunk by chunk (gathered first for drivers that must know a
 * long value's length before its data). TRUE when it ran. */
ZStatus ODBCExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, BlobSource source,
                              void *context);

/* Runs a statement under the handle's lock with each parameter marker bound
 * to the next binary value, whole. TRUE when it ran. */
ZStatus ODBCExecuteUpdateBinary(ConnectionHandle *handle, const char *statement, const BinaryParameter *parameters,
                                int32_t count);

/* Runs a query under the handle's lock; a new ResultSet of converted values
 * (an empty one when no rows came), or null. Integer and floating columns are
 * fetched as numbers, all others as text converted by the column's type;
 * values longer than their column's declared size are read whole. */
ResultSet *ODBCExecuteQuery(ConnectionHandle *handle, const char *query);

/* As ODBCExecuteQuery, but BLOB values go to the sink in chunks of at most
 * 1024 bytes, each value closed by a call with no data and length 0; their
 * values in the set are empty. */
ResultSet *ODBCExecuteQueryBlob(ConnectionHandle *handle, const char *query, BlobSink sink, void *context);

/* Disconnects and frees the connection and its environment (the handle record
 * itself stays with the caller). TRUE; FALSE for no handle. */
ZStatus ODBCCloseConnection(ConnectionHandle *handle);

/* Switch auto-commit off / commit or roll back and switch it on again. TRUE
 * when every call succeeded; a failure logs the connection's diagnostics. */
ZStatus ODBCBeginTransaction(ConnectionHandle *handle);
ZStatus ODBCCommitTransaction(ConnectionHandle *handle);
ZStatus ODBCRollbackTransaction(ConnectionHandle *handle);

/* Logs the first diagnostic record of an ODBC connection handle (SQLHDBC). */
void ODBCPrintDiagnostics(void *odbcConnection);

/* Creates one data source per line of the file: DSN name, description,
 * server, user id, password, database (a word "NULL" leaves the attribute
 * out) and the rest of the line, the driver name. FALSE when the file cannot
 * be opened; a failing line is logged and skipped. */
ZStatus CreateDSNsFromFile(const char *path);

/* Adds a data source through the ODBC installer (ODBC_ADD_DSN); an argument
 * that is "NULL" (any case) or null is left out. TRUE when it was created. */
ZStatus CreateDSN(const char *dsnName, const char *description, const char *server, const char *userId,
                  const char *password, const char *database, const char *driver);

ZORREL_END_DECLS

#endif
