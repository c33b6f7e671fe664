// Connection parameters, the data-source map, connection handles and the
// pools that hand them to threads.
#include "zorrel/db/connections.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <new>
#include <string>

#include "db/config_words.h"
#include "zorrel/db/provider.h"
#include "platform/kernel.h"
#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/object_lock.h"
#include "zorrel/runtime/text.h"

extern "C" {

// Registries of connection parameter entries, connection pools and table-to-connection map
// entries. Each holds pointers to heap records that the Free functions of this file release.
Vector gv_connParamsVect;
Vector gv_connectionPoolVect;
Vector gv_dataSourceMapVect;

}  // extern "C"

namespace {

// Owner keys of a handle.
constexpr int32_t kFreeOwner = -1;
constexpr int32_t kSharedOwner = 1;  // every thread's key in a single-handle pool

// Number of handles per pool when EstablishDBConnectionPool is asked for zero.
constexpr int32_t kDefaultPoolSize = 5;

// Clock used for handle ages; null means the system time from GetCurrentTimeSeconds. It is atomic
// so SetConnectionClock may change it while other threads read it.
std::atomic<ConnectionClock> g_clock{nullptr};

int64_t now_seconds() {
  ConnectionClock clock = g_clock.load();
  return clock != nullptr ? clock() : GetCurrentTimeSeconds();
}

// Substitute text for null names in log messages.
const char *text_or_null(const char *text) { return text != nullptr ? text : "(null)"; }

// *out receives a copy of text, or null for null text. False when the copy fails.
bool copy_optional(char **out, const char *text) {
  *out = nullptr;
  // A null source is not an error: the field simply stays null.
  if (text == nullptr) return true;
  *out = strdup(text);
  return *out != nullptr;
}

// Holds the lock of one pool: claims and releases of its handles (and the
// renewal of a handle) happen one at a time. The key is the pool's own
// address, which differs from that of its handle Vector (locked by the
// Vector operations themselves).
class PoolLock {
 public:
  // Locks on construction and unlocks on destruction, so every return after the lock in
  // GetConnectionHandle and ReleaseConnectionHandle gives it back.
  explicit PoolLock(ConnectionPool *pool) : pool_(pool) { LockObject(pool_); }
  ~PoolLock() { UnlockObject(pool_); }
  PoolLock(const PoolLock &) = delete;
  PoolLock &operator=(const PoolLock &) = delete;

 private:
  ConnectionPool *pool_;
};

// Linear search for a CompareStrings match on the pool name; null when no pool has that name.
ConnectionPool *find_pool(const char *name) {
  for (VectorNode *link = gv_connectionPoolVect.head; link != nullptr; link = link->next) {
    auto *pool = static_cast<ConnectionPool *>(link->element);
    if (CompareStrings(pool->name, name) == 0) return pool;
  }
  return nullptr;
}

// Returns the first handle whose owner equals the key; with kFreeOwner it finds an unclaimed
// handle.
ConnectionHandle *find_owned(ConnectionPool *pool, int32_t key) {
  for (VectorNode *link = pool->handles.head; link != nullptr; link = link->next) {
    auto *handle = static_cast<ConnectionHandle *>(link->element);
    if (handle->owner == key) return handle;
  }
  return nullptr;
}

// Frees only the record and its name; the connection itself is left to the provider.
void free_handle_record(ConnectionHandle *handle) {
  free(handle->connectionName);
  free(handle);
}

// Closes the handle's connection through its provider and frees the handle,
// leaving the provider slot as it is.
void close_and_free(ConnectionHandle *handle) {
  // With no provider for the handle, the close is skipped and only the record is freed.
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider != nullptr && provider->close != nullptr) provider->close(handle);
  free_handle_record(handle);
}

// A new pool holding no handles yet, or null with the allocation message.
ConnectionPool *new_pool(const ConnParamsEntry *entry) {
  // calloc leaves the name and handle vector zeroed, so free(pool) is enough when the name copy
  // fails.
  auto *pool = static_cast<ConnectionPool *>(calloc(1, sizeof(ConnectionPool)));
  if (pool == nullptr || !copy_optional(&pool->name, entry->connectionName)) {
    LogError("Unable to allocate memory for connection pool\n");
    free(pool);
    return nullptr;
  }
  InitVector(&pool->handles, nullptr);
  return pool;
}

// Closes every handle before freeing the vector that lists them, then the name and the pool
// itself.
void free_pool(ConnectionPool *pool) {
  for (VectorNode *link = pool->handles.head; link != nullptr; link = link->next) {
    close_and_free(static_cast<ConnectionHandle *>(link->element));
  }
  FreeVector(&pool->handles);
  free(pool->name);
  free(pool);
}

// Gives the claimed handle a new connection in place: callers that still hold
// the handle (all threads of a single-handle pool, an outer claim of the same
// thread) keep a valid handle. The handle's lock waits for a statement
// running on the old connection to finish before it is closed.
bool renew_connection(ConnectionHandle *handle) {
  // Parameters are looked up again by the handle's connection name, so after DeleteConnParamsEntry
  // for that name renewal fails.
  ConnParamsEntry *entry = GetConnParamsEntry(handle->connectionName);
  if (entry == nullptr) {
    LogError("Cannot return connection handle. Error in fetching connection parameters.\n");
    return false;
  }
  // The new connection is opened before the old one is closed, so a failed open leaves the handle
  // with its old connection, and the handle lock is held only for the swap.
  ConnectionHandle *fresh = OpenDBConnection(entry);
  if (fresh == nullptr) {
    LogError("Cannot return connection handle. Error in opening connection while re-establishing connection "
             "hanlde.\n");
    return false;
  }
  LockObject(handle);
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider != nullptr && provider->close != nullptr) provider->close(handle);
  // Only the connection, provider slot, open time and lost flag are moved over; the owner and
  // transaction state of the claimed handle are kept.
  handle->connection = fresh->connection;
  handle->providerSlot = fresh->providerSlot;
  handle->openedAt = fresh->openedAt;
  handle->connectionLost = 0;
  UnlockObject(handle);
  // The temporary record is freed without closing, because its connection now belongs to the
  // claimed handle.
  free_handle_record(fresh);
  LogDebug(" %s : Connection Established\n", text_or_null(handle->connectionName));
  return true;
}

}  // namespace

extern "C" {

void SetConnectionClock(ConnectionClock clock) { g_clock.store(clock); }

// ---- connection parameters ----

ZStatus LoadConnParamsEntryFromFile(const char *path) {
  // Reads the given path, or else connparams.txt under the root's data directory.
  std::optional<std::string> content = zorrel::read_data_file(path, "connparams.txt");
  if (!content) {
    LogError("Cannot open Connection Parameters File.\n");
    return FALSE;
  }
  try {
    zorrel::ConfigWords words(std::move(*content));
    for (;;) {
      // Each entry is ten words, then the rest of the line. The words are: word[0] the first
      // field, word[1] a decimal number, word[2] the DSN, word[3] the user, word[4] the password,
      // word[5] not used, word[6] the connection name, word[7] the provider, word[8] the database
      // type, and word[9] the connection-string flag.
      std::string word[10];
      for (std::string &w : word) {
        std::optional<std::string> next = words.word();
        // A file ending in the middle of an entry ends reading with TRUE; the partial entry is
        // dropped.
        if (!next) return TRUE;
        w = std::move(*next);
      }
      const std::optional<long> number = zorrel::decimal_number(word[1]);
      std::optional<std::string> rest = words.rest_of_line();
      // A non-numeric second word or an overlong rest also ends reading, still with TRUE; entries
      // read before stay registered.
      if (!number || !rest) return TRUE;
      // Compared case-insensitively, so "yes" and "Yes" count as well.
      const bool useConnectionString = strcasecmp(word[9].c_str(), "YES") == 0;
      // The rest starts with the blank that separates it from the flag.
      const std::string connectionString = rest->empty() ? std::string() : rest->substr(1);
      ConnParamsEntry *entry = CreateConnParamsEntry(
          word[0].c_str(), static_cast<int16_t>(*number), word[2].c_str(), word[3].c_str(), word[4].c_str(), 0,
          word[6].c_str(), useConnectionString ? 1 : 0,
          useConnectionString && !rest->empty() ? connectionString.c_str() : nullptr, word[7].c_str(),
          word[8].c_str());
      // An entry the registry does not accept is freed; a null entry is skipped without a message.
      if (entry != nullptr && AddConnParamsEntry(entry) != TRUE) FreeConnParamsEntry(entry);
    }
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    return TRUE;
  }
}

ConnParamsEntry *CreateConnParamsEntry(const char *firstField, int16_t number, const char *dsn,
                                       const char *userId, const char *password, int32_t reserved,
                                       const char *connectionName, unsigned char useConnectionString,
                                       const char *connectionString, const char *providerName,
                                       const char *databaseType) {
  // calloc zeroes every string field, so FreeConnParamsEntry can be called on a partly filled
  // entry.
  auto *entry = static_cast<ConnParamsEntry *>(calloc(1, sizeof(ConnParamsEntry)));
  if (entry == nullptr) return nullptr;
  entry->number = number;
  entry->reserved = reserved;
  entry->useConnectionString = useConnectionString;
  // Copying stops at the first failed strdup. The literal password "NULL" is stored as a null
  // password.
  const bool copied =
      copy_optional(&entry->firstField, firstField) && copy_optional(&entry->dsn, dsn) &&
      copy_optional(&entry->userId, userId) &&
      copy_optional(&entry->password, password != nullptr && strcmp(password, "NULL") == 0 ? nullptr : password) &&
      copy_optional(&entry->connectionName, connectionName) &&
      copy_optional(&entry->connectionString, connectionString) &&
      copy_optional(&entry->providerName, providerName) && copy_optional(&entry->databaseType, databaseType);
  if (!copied) {
    FreeConnParamsEntry(entry);
    return nullptr;
  }
  return entry;
}

ZStatus AddConnParamsEntry(ConnParamsEntry *entry) {
  if (entry == nullptr) return FALSE;
  return AddElementData(&gv_connParamsVect, entry) == TRUE ? TRUE : FALSE;
}

// Removes and frees only the first entry with that connection name; pools and handles opened from
// it are left as they are.
ZStatus DeleteConnParamsEntry(const char *connectionName) {
  if (connectionName == nullptr) return FALSE;
  for (VectorNode *link = gv_connParamsVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<ConnParamsEntry *>(link->element);
    if (CompareStrings(entry->connectionName, connectionName) == 0) {
      DeleteElement(&gv_connParamsVect, link);
      FreeConnParamsEntry(entry);
      return TRUE;
    }
  }
  return FALSE;
}

ConnParamsEntry *GetConnParamsEntry(const char *connectionName) {
  if (connectionName == nullptr) return nullptr;
  for (VectorNode *link = gv_connParamsVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<ConnParamsEntry *>(link->element);
    if (CompareStrings(entry->connectionName, connectionName) == 0) return entry;
  }
  return nullptr;
}

// The default connection is the one named by the first entry in the parameter registry.
char *GetDefaultConnectionName(void) {
  const VectorNode *first = gv_connParamsVect.head;
  if (first == nullptr) return nullptr;
  char *name = static_cast<ConnParamsEntry *>(first->element)->connectionName;
  if (name == nullptr) LogError("Connection Name IS NULL\n");
  return name;
}

void FreeConnParamsEntry(ConnParamsEntry *entry) {
  if (entry == nullptr) return;
  free(entry->firstField);
  free(entry->dsn);
  free(entry->userId);
  // The password is overwritten with zeros before its memory is freed.
  if (entry->password != nullptr) {
    memset(entry->password, 0, strlen(entry->password));
    free(entry->password);
  }
  free(entry->connectionName);
  free(entry->connectionString);
  free(entry->providerName);
  free(entry->databaseType);
  free(entry);
}

// Frees each entry, then the vector's own nodes through FreeVector.
void FreeAllConnParamsEntries(void) {
  for (VectorNode *link = gv_connParamsVect.head; link != nullptr; link = link->next) {
    FreeConnParamsEntry(static_cast<ConnParamsEntry *>(link->element));
  }
  FreeVector(&gv_connParamsVect);
}

char *GetProviderNameForConnection(const char *connectionName) {
  ConnParamsEntry *entry = GetConnParamsEntry(connectionName);
  return entry != nullptr ? entry->providerName : nullptr;
}

char *GetDBTypeForConnection(const char *connectionName) {
  ConnParamsEntry *entry = GetConnParamsEntry(connectionName);
  return entry != nullptr ? entry->databaseType : nullptr;
}

// ---- data-source map ----

ZStatus LoadDataSourceMapEntryFromFile(const char *path) {
  LogTrace("@@@ Inside LoadDataSourceMapEntryFromFile @@@\n");
  std::optional<std::string> content = zorrel::read_data_file(path, "dsn_table_map.txt");
  if (!content) {
    LogError("Cannot open DataSourceMap Entry File.\n");
    return FALSE;
  }
  try {
    zorrel::ConfigWords words(std::move(*content));
    for (;;) {
      // Entries are pairs of words, table name then connection name, and a pair may span lines; a
      // lone last word is ignored.
      std::optional<std::string> table = words.word();
      std::optional<std::string> connection = table ? words.word() : std::nullopt;
      if (!connection) return TRUE;
      DataSourceMapEntry *entry = CreateDataSourceMapEntry(table->c_str(), connection->c_str());
      if (entry != nullptr && AddDataSourceMapEntry(entry) != TRUE) {
        free(entry->tableName);
        free(entry->connectionName);
        free(entry);
      }
    }
  } catch (const std::bad_alloc &) {
    LogError("Unable to allocate memory\n");
    return TRUE;
  }
}

DataSourceMapEntry *CreateDataSourceMapEntry(const char *tableName, const char *connectionName) {
  LogTrace("@@@ Inside CreateDataSourceMapEntry @@@\n");
  if (tableName == nullptr || connectionName == nullptr) return nullptr;
  auto *entry = static_cast<DataSourceMapEntry *>(calloc(1, sizeof(DataSourceMapEntry)));
  if (entry == nullptr) return nullptr;
  entry->tableName = strdup(tableName);
  entry->connectionName = strdup(connectionName);
  if (entry->tableName == nullptr || entry->connectionName == nullptr) {
    free(entry->tableName);
    free(entry->connectionName);
    free(entry);
    return nullptr;
  }
  return entry;
}

ZStatus AddDataSourceMapEntry(DataSourceMapEntry *entry) {
  LogTrace("@@@ Inside AddDataSourceMapEntry @@@\n");
  if (entry == nullptr) return FALSE;
  return AddElementData(&gv_dataSourceMapVect, entry) == TRUE ? TRUE : FALSE;
}

ZStatus DeleteDataSourceMapEntry(const char *tableName) {
  LogTrace("@@@ Inside DeleteDataSourceMapEntry @@@\n");
  if (tableName == nullptr) return FALSE;
  for (VectorNode *link = gv_dataSourceMapVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<DataSourceMapEntry *>(link->element);
    // Table names are matched with CompareStringsNoCase, while connection and pool names in this
    // file are matched with CompareStrings.
    if (CompareStringsNoCase(entry->tableName, tableName) == 0) {
      DeleteElement(&gv_dataSourceMapVect, link);
      free(entry->tableName);
      free(entry->connectionName);
      free(entry);
      return TRUE;
    }
  }
  return FALSE;
}

// Returns the first matching entry, so a table listed twice maps to its first connection.
DataSourceMapEntry *GetDataSourceMapEntry(const char *tableName) {
  LogTrace("@@@ Inside GetDataSourceMapEntry @@@\n");
  if (tableName == nullptr) return nullptr;
  for (VectorNode *link = gv_dataSourceMapVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<DataSourceMapEntry *>(link->element);
    if (CompareStringsNoCase(entry->tableName, tableName) == 0) return entry;
  }
  return nullptr;
}

void FreeAllDataSourceMapEntries(void) {
  LogTrace("@@@ Inside FreeAllDataSourceMapEntries @@@\n");
  for (VectorNode *link = gv_dataSourceMapVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<DataSourceMapEntry *>(link->element);
    free(entry->tableName);
    free(entry->connectionName);
    free(entry);
  }
  FreeVector(&gv_dataSourceMapVect);
}

// Unlike GetDataSourceMapEntry, a missing entry is logged as an error here.
char *GetConnectionNameForTable(const char *tableName) {
  DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
  if (entry == nullptr) {
    LogError("No DataSourceMap Entry for Table name %s \n", text_or_null(tableName));
    return nullptr;
  }
  return entry->connectionName;
}

// ---- connections and pools ----

ConnectionHandle *OpenDBConnection(ConnParamsEntry *entry) {
  LogTrace("## Inside OpenDBConnection ##\n");
  if (entry == nullptr) return nullptr;
  int32_t slot = 0;
  // Scans the slots in order and stops at the first empty one, so a provider registered after an
  // empty slot is not found.
  for (; slot < DB_PROVIDER_SLOTS && gv_dbProviders[slot] != nullptr; ++slot) {
    if (CompareStrings(gv_dbProviders[slot]->name, entry->providerName) == 0) break;
  }
  // Null when no provider matches the name or the matching one has no open function.
  if (slot == DB_PROVIDER_SLOTS || gv_dbProviders[slot] == nullptr || gv_dbProviders[slot]->open == nullptr) {
    return nullptr;
  }
  ConnectionHandle *handle = gv_dbProviders[slot]->open(entry);
  if (handle == nullptr) return nullptr;
  // The new handle is stamped with its slot, marked unowned and outside a transaction, and given
  // the current time as its opening time, which GetConnectionHandle uses for its age.
  handle->providerSlot = slot;
  handle->owner = kFreeOwner;
  handle->inTransaction = 0;
  handle->openedAt = static_cast<uint32_t>(now_seconds());
  return handle;
}

ZStatus CloseDBConnection(ConnectionHandle *handle) {
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider == nullptr) return FALSE;
  // The slot is read before close_and_free frees the handle.
  const int32_t slot = handle->providerSlot;
  close_and_free(handle);
  // Closing through this function also empties the provider's entry in gv_dbProviders.
  gv_dbProviders[slot] = nullptr;
  return TRUE;
}

// Builds a pool holding one handle for each parameter entry; such a pool is shared by all threads
// through kSharedOwner.
ZStatus EstablishDBConnections(void) {
  if (gv_connParamsVect.count == 0) return FALSE;
  for (VectorNode *link = gv_connParamsVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<ConnParamsEntry *>(link->element);
    ConnectionPool *pool = new_pool(entry);
    // A failure stops at that entry and returns FALSE; pools already added for earlier entries
    // stay registered.
    if (pool == nullptr) return FALSE;
    ConnectionHandle *handle = OpenDBConnection(entry);
    if (handle == nullptr) {
      LogError("Cannot establish connection.\n");
      free_pool(pool);
      return FALSE;
    }
    if (AddElementData(&pool->handles, handle) != TRUE) {
      close_and_free(handle);
      free_pool(pool);
      LogError("Unable to allocate memory for connection pool\n");
      return FALSE;
    }
    LogDebug(" %s : Connection Established\n", text_or_null(handle->connectionName));
    if (AddElementData(&gv_connectionPoolVect, pool) != TRUE) {
      free_pool(pool);
      LogError("Unable to allocate memory for connection pool\n");
      return FALSE;
    }
  }
  return TRUE;
}

ZStatus EstablishDBConnectionPool(int32_t count) {
  if (gv_connParamsVect.count == 0) {
    LogError("There is no entry in data source vector\n");
    return FALSE;
  }
  // Zero means kDefaultPoolSize; other values are used as given.
  if (count == 0) count = kDefaultPoolSize;
  for (VectorNode *link = gv_connParamsVect.head; link != nullptr; link = link->next) {
    auto *entry = static_cast<ConnParamsEntry *>(link->element);
    ConnectionPool *pool = new_pool(entry);
    if (pool == nullptr) return FALSE;
    for (int32_t i = 0; i < count; ++i) {
      ConnectionHandle *handle = OpenDBConnection(entry);
      // A handle that fails to open or to be added is skipped, so a pool may end with fewer
      // handles than asked, even none. The pool is registered anyway.
      if (handle == nullptr) continue;
      if (AddElementData(&pool->handles, handle) != TRUE) {
        close_and_free(handle);
        continue;
      }
      LogDebug(" %d : %s : Connection Established\n", i, text_or_null(handle->connectionName));
    }
    if (AddElementData(&gv_connectionPoolVect, pool) != TRUE) {
      free_pool(pool);
      LogError("Unable to allocate memory for connection pool\n");
      return FALSE;
    }
  }
  return TRUE;
}

ConnectionHandle *GetConnectionHandle(const char *connectionName) {
  // With no pools at all nothing can be claimed.
  if (gv_connectionPoolVect.count == 0) return nullptr;
  const int64_t now = now_seconds();
  // Handles of a pool with several handles are owned per thread, keyed by thread id.
  int32_t key = plat::current_thread_id();
  ConnectionPool *pool = nullptr;
  if (connectionName == nullptr) {
    // A null name is resolved only when exactly one pool exists.
    if (gv_connectionPoolVect.count != 1) return nullptr;
    pool = static_cast<ConnectionPool *>(gv_connectionPoolVect.head->element);
  } else {
    pool = find_pool(connectionName);
    if (pool == nullptr) return nullptr;
  }
  PoolLock lock(pool);
  // A pool of one handle is shared: every thread uses kSharedOwner, so they all receive the same
  // handle.
  if (pool->handles.count == 1) key = kSharedOwner;
  // A thread that already owns a handle gets it again. Otherwise it claims the first free one, and
  // null comes back when all are claimed.
  ConnectionHandle *handle = find_owned(pool, key);
  int32_t previousOwner = key;
  if (handle == nullptr) {
    handle = find_owned(pool, kFreeOwner);
    if (handle == nullptr) return nullptr;
    previousOwner = kFreeOwner;
    handle->owner = key;
  }
  // Unsigned subtraction keeps the age right across a wrap of the 32-bit seconds: openedAt
  // 4294967290 and now 10 after the wrap give an age of 16.
  const uint32_t age = static_cast<uint32_t>(now) - handle->openedAt;
  // A handle inside a transaction keeps its connection until the transaction ends.
  const bool renew = age > CONNECTION_RENEWAL_SECONDS || handle->connectionLost;
  if (!renew || handle->inTransaction) return handle;
  if (!renew_connection(handle)) {
    // On a failed renewal the handle returns to its previous owner. It is free again when it was
    // just claimed, and stays the thread's when it was already owned.
    handle->owner = previousOwner;
    return nullptr;
  }
  return handle;
}

ZStatus ReleaseConnectionHandle(const char *connectionName) {
  if (gv_connectionPoolVect.count == 0) return FALSE;
  // Unlike GetConnectionHandle, a null name here takes the first pool even when several exist.
  ConnectionPool *pool = connectionName == nullptr
                             ? static_cast<ConnectionPool *>(gv_connectionPoolVect.head->element)
                             : find_pool(connectionName);
  if (pool == nullptr) return FALSE;
  PoolLock lock(pool);
  // The key is computed as in GetConnectionHandle so the thread finds the handle it claimed.
  const int32_t key = pool->handles.count == 1 ? kSharedOwner : plat::current_thread_id();
  ConnectionHandle *handle = find_owned(pool, key);
  if (handle == nullptr) return FALSE;
  // One release frees the handle however many times the same thread claimed it.
  handle->owner = kFreeOwner;
  return TRUE;
}

void FreeAllConnectionPools(void) {
  // Closing a connection empties its provider's slot; every handle is closed
  // first, then the slots they used are emptied.
  bool usedSlot[DB_PROVIDER_SLOTS] = {};
  for (VectorNode *link = gv_connectionPoolVect.head; link != nullptr; link = link->next) {
    auto *pool = static_cast<ConnectionPool *>(link->element);
    for (VectorNode *handleLink = pool->handles.head; handleLink != nullptr; handleLink = handleLink->next) {
      const auto *handle = static_cast<const ConnectionHandle *>(handleLink->element);
      // The slot is recorded before free_pool frees the handle that holds it.
      if (GetHandleProvider(handle) != nullptr) usedSlot[handle->providerSlot] = true;
    }
    free_pool(pool);
  }
  // The pool vector's nodes are freed only after every pool.
  FreeVector(&gv_connectionPoolVect);
  // Only slots that served some handle are cleared; other registered providers stay.
  for (int32_t slot = 0; slot < DB_PROVIDER_SLOTS; ++slot) {
    if (usedSlot[slot]) gv_dbProviders[slot] = nullptr;
  }
}

ZStatus CreateDB(const char *databaseName) {
  LogTrace("@@ Inside CreateDB @@\n");
  // Uses the only pool, so with several pools no handle is had and FALSE is returned.
  ConnectionHandle *handle = GetConnectionHandle(nullptr);
  if (handle == nullptr) {
    LogError("Cannot create DB.  Connection not established.\n");
    return FALSE;
  }
  ZStatus result = FALSE;
  if (databaseName != nullptr) {
    try {
      const std::string statement = std::string("create database ") + databaseName;
      result = ExecuteUpdate(handle, statement.c_str());
    } catch (const std::bad_alloc &) {
      result = FALSE;
    }
  }
  // The handle is released whether or not the statement ran, including for a null database name.
  ReleaseConnectionHandle(nullptr);
  if (result != TRUE) {
    LogError("Cannot create database %s.\n", text_or_null(databaseName));
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
