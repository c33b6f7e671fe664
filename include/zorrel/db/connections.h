/* Named database connections: the connection parameters read from
 * connparams.txt, the data-source map read from dsn_table_map.txt (which
 * connection serves which table), connection handles and the pools that hand
 * them to threads. */
#ifndef ZORREL_DB_CONNECTIONS_H
#define ZORREL_DB_CONNECTIONS_H

#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"

ZORREL_BEGIN_DECLS

/* The parameters of one named connection. Texts are owned; a text field may
 * be null. */
typedef struct ConnParamsEntry {
  char *firstField;            /* stored only */
  int16_t number;              /* stored only */
  char *dsn;                   /* ODBC data source name */
  char *userId;                /* ODBC "UID" */
  char *password;              /* ODBC "PWD"; null for the word "NULL" */
  int32_t reserved;            /* always 0 */
  char *connectionName;        /* the key of the entry (case-sensitive) */
  unsigned char useConnectionString; /* 1: connect with connectionString verbatim */
  char *connectionString;      /* set only with the flag */
  char *providerName;          /* the DBProvider that opens it ("ODBC") */
  char *databaseType;          /* "MYSQL", "PGSQL", "FIREBIRD" or "SQLITE" */
} ConnParamsEntry;

/* An open connection, made by a provider's open and completed by
 * OpenDBConnection. */
typedef struct ConnectionHandle {
  void *connection;     /* the provider's own connection record */
  char *connectionName; /* owned copy of the entry's name */
  int32_t providerSlot; /* index into gv_dbProviders */
  int32_t owner;        /* -1 free; 1 claimed in a single-handle pool; else the claiming thread's id */
  unsigned char inTransaction; /* 1 between a successful begin and its commit or rollback */
  uint32_t openedAt;    /* seconds since 1970 when the connection was opened */
  unsigned char connectionLost; /* 1 once the provider found the connection dead; renewed at the next claim */
} ConnectionHandle;

/* The handles opened from one entry. */
typedef struct ConnectionPool {
  char *name;     /* owned copy of the entry's connection name */
  Vector handles; /* of ConnectionHandle */
} ConnectionPool;

/* One line of dsn_table_map.txt: the connection that serves a table. */
typedef struct DataSourceMapEntry {
  char *tableName;      /* owned */
  char *connectionName; /* owned */
} DataSourceMapEntry;

extern Vector gv_connParamsVect;     /* of ConnParamsEntry, in file order */
extern Vector gv_connectionPoolVect; /* of ConnectionPool, in entry order */
extern Vector gv_dataSourceMapVect;  /* of DataSourceMapEntry, in file order */

/* Seconds a handle may be used after its opening; an older handle gets a new
 * connection at its next claim. */
#define CONNECTION_RENEWAL_SECONDS 27900

/* --- Connection parameters --- */

/* Appends an entry per line of the file: ten blank-separated words (first
 * field, number, DSN, user id, password, a discarded word, connection name,
 * provider name, database type, connection-string flag) and the rest of the
 * line, the connection string when the flag is "YES" (any case). When the
 * path cannot be opened, "<root>/data/connparams.txt" is tried; neither:
 * "Cannot open Connection Parameters File.\n", FALSE. Reading stops at the
 * first incomplete entry; TRUE otherwise. */
ZStatus LoadConnParamsEntryFromFile(const char *path);

/* New entry with copies of the given texts (the password "NULL" leaves the
 * password null). Null when memory runs out. */
ConnParamsEntry *CreateConnParamsEntry(const char *firstField, int16_t number, const char *dsn,
                                       const char *userId, const char *password, int32_t reserved,
                                       const char *connectionName, unsigned char useConnectionString,
                                       const char *connectionString, const char *providerName,
                                       const char *databaseType);

/* Appends the entry (the list then owns it). FALSE for null or exhausted memory. */
ZStatus AddConnParamsEntry(ConnParamsEntry *entry);

/* Removes and frees the entry of that connection name. TRUE when found. */
ZStatus DeleteConnParamsEntry(const char *connectionName);

/* The entry of that connection name (case-sensitive), or null. Not a copy. */
ConnParamsEntry *GetConnParamsEntry(const char *connectionName);

/* The first entry's connection name, or null ("Connection Name IS NULL\n"
 * when the first entry has none). Not a copy. */
char *GetDefaultConnectionName(void);

/* Frees every entry and empties the list. */
void FreeAllConnParamsEntries(void);

/* Frees one entry that is not in the list. No effect for null. */
void FreeConnParamsEntry(ConnParamsEntry *entry);

/* The provider name / database type name of the named connection, or null.
 * Not copies. */
char *GetProviderNameForConnection(const char *connectionName);
char *GetDBTypeForConnection(const char *connectionName);

/* --- Data-source map --- */

/* Appends an entry per pair of blank-separated words (table name, connection
 * name). Fallback path "<root>/data/dsn_table_map.txt"; neither opens:
 * "Cannot open DataSourceMap Entry File.\n", FALSE. TRUE otherwise. */
ZStatus LoadDataSourceMapEntryFromFile(const char *path);

/* New entry with copies of both names; null for a null name or exhausted memory. */
DataSourceMapEntry *CreateDataSourceMapEntry(const char *tableName, const char *connectionName);

/* Appends the entry (the map then owns it). FALSE for null or exhausted memory. */
ZStatus AddDataSourceMapEntry(DataSourceMapEntry *entry);

/* Removes and frees the first entry of that table (letter case ignored). TRUE when found. */
ZStatus DeleteDataSourceMapEntry(const char *tableName);

/* The first entry of that table (letter case ignored), or null. Not a copy. */
DataSourceMapEntry *GetDataSourceMapEntry(const char *tableName);

/* Frees every entry and empties the map. */
void FreeAllDataSourceMapEntries(void);

/* The connection name that serves the table, or null after "No DataSourceMap
 * Entry for Table name %s \n". Not a copy. */
char *GetConnectionNameForTable(const char *tableName);

/* --- Connections and pools --- */

/* Opens a connection with the loaded provider named by the entry. The handle
 * is free (owner -1), outside a transaction, stamped with the current time.
 * Null when the provider is not loaded or the open fails. Release it with
 * CloseDBConnection (or through a pool). */
ConnectionHandle *OpenDBConnection(ConnParamsEntry *entry);

/* Closes the connection, frees the handle and empties the handle's provider
 * slot (the provider must be loaded again before it opens anything). FALSE
 * when the slot is already empty (the handle is then left as it is). */
ZStatus CloseDBConnection(ConnectionHandle *handle);

/* Opens one handle per entry, each in a pool of its own. FALSE when there are
 * no entries or an open fails (later entries are not opened). */
ZStatus EstablishDBConnections(void);

/* Opens `count` handles (5 when 0) per entry into one pool per entry; failed
 * opens are skipped. FALSE when there are no entries. */
ZStatus EstablishDBConnectionPool(int32_t count);

/* Claims a handle of the named pool (with no name: the only pool) for the
 * calling thread and returns it: the one the thread already holds, else a
 * free one. A pool of one handle is shared by every thread. A connection
 * older than CONNECTION_RENEWAL_SECONDS, or one the provider found dead, is
 * replaced by a new one inside the same handle (not while the handle is in a
 * transaction). Null when there is
 * no such pool, no free handle, or the renewal fails. */
ConnectionHandle *GetConnectionHandle(const char *connectionName);

/* Gives back the calling thread's handle of the named pool (with no name: the
 * first pool). TRUE when one was released. */
ZStatus ReleaseConnectionHandle(const char *connectionName);

/* Closes every handle and frees every pool; the provider slots the handles
 * used are emptied. */
void FreeAllConnectionPools(void);

/* Runs "create database <name>" on the default connection. TRUE when it ran. */
ZStatus CreateDB(const char *databaseName);

/* The clock of the handles' opening times and renewal, in seconds since 1970.
 * Null restores the system clock. For tests. */
typedef int64_t (*ConnectionClock)(void);
void SetConnectionClock(ConnectionClock clock);

ZORREL_END_DECLS

#endif
