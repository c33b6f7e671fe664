// The provider registry and its two slots, the statement and transaction
// entries that dispatch to a handle's provider, and the dialect registry.
#include "zorrel/db/provider.h"

#include "db/dialects.h"
#include "zorrel/db/odbc_provider.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"

extern "C" {

// Registered providers, kept in registration order; FindDBProvider walks it from the head and
// returns the first entry whose name matches by CompareStrings.
Vector gv_dbProviderRegistry;
// Providers in use, loaded into the lowest empty slot first; a handle's providerSlot indexes this
// array. LoadDBProvider and UnloadDBProvider both rely on the filled slots running from index 0
// with no gap.
const DBProvider *gv_dbProviders[DB_PROVIDER_SLOTS];
// Query generators, searched in registration order by a case-insensitive name match.
Vector gv_queryGeneratorVect;

}  // extern "C"

namespace {

// Lets the log calls below print a null statement, query or type as "(null)" instead of passing a
// null pointer to %s.
const char *text_or_null(const char *text) { return text != nullptr ? text : "(null)"; }

}  // namespace

extern "C" {

ZStatus InitDBProvider(void) {
  // A filled slot 0 is the sign of an earlier successful call, so a second call fails here and
  // leaves the loaded slots as they are.
  if (gv_dbProviders[0] != nullptr) {
    LogError("InitDBProvider Failed as already initialized\n");
    return FALSE;
  }
  for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
  // A provider registered by an earlier start stays registered.
  if (FindDBProvider(gv_odbcProvider.name) == nullptr) RegisterDBProvider(&gv_odbcProvider);
  // The results are not checked. If "ODBC" is found it takes slot 0. A name that is not registered
  // leaves its slot empty, so the next name found moves down into it.
  LoadDBProvider("ODBC");
  LoadDBProvider("SQLITE");
  // The connection parameter and pool lists start empty again on every successful start.
  InitVector(&gv_connParamsVect, nullptr);
  InitVector(&gv_connectionPoolVect, nullptr);
  return TRUE;
}

ZStatus RegisterDBProvider(const DBProvider *provider) {
  if (provider == nullptr || provider->name == nullptr) return FALSE;
  if (FindDBProvider(provider->name) != nullptr) {
    LogError("DB provider %s is already registered\n", provider->name);
    return FALSE;
  }
  // Collapses any status other than TRUE from AddElementData into FALSE. The cast is only for the
  // list's element type.
  return AddElementData(&gv_dbProviderRegistry, const_cast<DBProvider *>(provider)) == TRUE ? TRUE : FALSE;
}

const DBProvider *FindDBProvider(const char *name) {
  if (name == nullptr) return nullptr;
  for (VectorNode *link = gv_dbProviderRegistry.head; link != nullptr; link = link->next) {
    const auto *provider = static_cast<const DBProvider *>(link->element);
    if (CompareStrings(provider->name, name) == 0) return provider;
  }
  return nullptr;
}

// The same name loaded twice takes two slots, since nothing checks for duplicates.
ZStatus LoadDBProvider(const char *name) {
  for (const DBProvider *&slot : gv_dbProviders) {
    if (slot != nullptr) continue;
    // A name that is not found writes nullptr back, so the slot stays free. The call returns FALSE
    // without trying a later slot.
    slot = FindDBProvider(name);
    return slot != nullptr ? TRUE : FALSE;
  }
  // Reached only when all DB_PROVIDER_SLOTS slots are filled.
  return FALSE;
}

ZStatus LoadDefaultDBProvider(void) {
  const VectorNode *first = gv_connParamsVect.head;
  if (first == nullptr) {
    LogError("Cannot Load DB provider.\n");
    return FALSE;
  }
  // Only the first connection parameter entry decides the provider. A null databaseType finds
  // nothing, so the call logs "(null)" and fails.
  const char *type = static_cast<const ConnParamsEntry *>(first->element)->databaseType;
  if (LoadDBProvider(type) != TRUE) {
    LogError("Cannot Load %s provider.\n", text_or_null(type));
    return FALSE;
  }
  return TRUE;
}

ZStatus UnloadDBProvider(const char *name) {
  if (name == nullptr) return FALSE;
  for (const DBProvider *&slot : gv_dbProviders) {
    // The first empty slot ends the search, because slots are filled from 0 upward.
    if (slot == nullptr) return FALSE;
    if (CompareStrings(slot->name, name) == 0) {
      slot = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

const DBProvider *GetHandleProvider(const ConnectionHandle *handle) {
  // A negative or too-large providerSlot yields null, so every dispatch below fails instead of
  // indexing out of range.
  if (handle == nullptr || handle->providerSlot < 0 || handle->providerSlot >= DB_PROVIDER_SLOTS) return nullptr;
  return gv_dbProviders[handle->providerSlot];
}

ZStatus ExecuteUpdate(ConnectionHandle *handle, const char *statement) {
  if (handle == nullptr) {
    LogError("ConnectionHandle NULL in ExecuteUpdate for Query %s \n", text_or_null(statement));
    return FALSE;
  }
  if (statement == nullptr) {
    LogError(" No Query To be Updated \n");
    return FALSE;
  }
  const DBProvider *provider = GetHandleProvider(handle);
  // A provider without this entry makes the call fail with nothing logged.
  if (provider == nullptr || provider->executeUpdate == nullptr) return FALSE;
  return provider->executeUpdate(handle, statement);
}

ZStatus ExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, BlobSource source, void *context) {
  if (handle == nullptr) {
    LogError("ConnectionHandle NULL in ExecuteUpdateBlob for Query %s \n", text_or_null(statement));
    return FALSE;
  }
  if (statement == nullptr) {
    LogError(" No Query To be Updated \n");
    return FALSE;
  }
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider == nullptr || provider->executeUpdateBlob == nullptr) return FALSE;
  return provider->executeUpdateBlob(handle, statement, source, context);
}

ZStatus ExecuteUpdateBinary(ConnectionHandle *handle, const char *statement, const BinaryParameter *parameters,
                            int32_t count) {
  // With nothing to bind, the plain update runs instead. For example, count 0 runs as
  // ExecuteUpdate, which also logs a null handle or statement.
  if (count <= 0 || parameters == nullptr || handle == nullptr || statement == nullptr) {
    return ExecuteUpdate(handle, statement);
  }
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider == nullptr) return FALSE;
  // Binding has no fallback: a provider without the binary entry fails, and the statement is not
  // run unbound.
  if (provider->executeUpdateBinary == nullptr) {
    LogError("Provider %s cannot bind binary values\n", text_or_null(provider->name));
    return FALSE;
  }
  return provider->executeUpdateBinary(handle, statement, parameters, count);
}

ResultSet *ExecuteQuery(ConnectionHandle *handle, const char *query) {
  if (handle == nullptr) {
    LogError("ConnectionHandle NULL in ExecuteQuery for Query %s \n", text_or_null(query));
    return nullptr;
  }
  if (query == nullptr) {
    LogError(" No Query To be Executed \n");
    return nullptr;
  }
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider == nullptr || provider->executeQuery == nullptr) return nullptr;
  return provider->executeQuery(handle, query);
}

ResultSet *ExecuteQueryBlob(ConnectionHandle *handle, const char *query, BlobSink sink, void *context) {
  if (handle == nullptr) {
    LogError("ConnectionHandle NULL in ExecuteQueryBlob for Query %s \n", text_or_null(query));
    return nullptr;
  }
  if (query == nullptr) {
    LogError(" No Query To be Executed \n");
    return nullptr;
  }
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider == nullptr || provider->executeQueryBlob == nullptr) return nullptr;
  return provider->executeQueryBlob(handle, query, sink, context);
}

ZStatus BeginTransaction(ConnectionHandle *handle) {
  const DBProvider *provider = GetHandleProvider(handle);
  // A null handle fails here through GetHandleProvider, before the handle is dereferenced.
  if (provider == nullptr || provider->beginTransaction == nullptr) return FALSE;
  const ZStatus result = provider->beginTransaction(handle);
  // The flag is set only on success, so commit and rollback refuse a handle whose begin failed.
  if (result == TRUE) handle->inTransaction = 1;
  return result;
}

ZStatus CommitTransaction(ConnectionHandle *handle) {
  const DBProvider *provider = GetHandleProvider(handle);
  // Fails without calling the provider unless a transaction was begun through BeginTransaction.
  if (provider == nullptr || handle->inTransaction != 1 || provider->commitTransaction == nullptr) return FALSE;
  const ZStatus result = provider->commitTransaction(handle);
  // The flag is cleared even when the commit fails, so a later rollback on the same handle returns
  // FALSE.
  handle->inTransaction = 0;
  return result;
}

ZStatus RollbackTransaction(ConnectionHandle *handle) {
  const DBProvider *provider = GetHandleProvider(handle);
  if (provider == nullptr || handle->inTransaction != 1 || provider->rollbackTransaction == nullptr) return FALSE;
  const ZStatus result = provider->rollbackTransaction(handle);
  // The flag is cleared whatever the rollback returns, as in CommitTransaction.
  handle->inTransaction = 0;
  return result;
}

void InitQueryGenerators(void) {
  // Emptying the list first lets this run again without hitting the duplicate-name errors in
  // RegisterQueryGenerator.
  FreeVector(&gv_queryGeneratorVect);
  InitVector(&gv_queryGeneratorVect, nullptr);
  // The order of these calls sets the search order for GetQueryGenerator.
  RegisterQueryGenerator(&zorrel::kPgsqlGenerator);
  RegisterQueryGenerator(&zorrel::kMysqlGenerator);
  RegisterQueryGenerator(&zorrel::kSqliteGenerator);
  RegisterQueryGenerator(&zorrel::kFirebirdGenerator);
}

ZStatus RegisterQueryGenerator(const QueryGenerator *generator) {
  if (generator == nullptr || generator->name == nullptr) return FALSE;
  // Names are compared without case, so a generator whose name differs only in case from one
  // already listed is refused.
  if (GetQueryGenerator(generator->name) != nullptr) {
    LogError("Query generator %s is already registered\n", generator->name);
    return FALSE;
  }
  return AddElementData(&gv_queryGeneratorVect, const_cast<QueryGenerator *>(generator)) == TRUE ? TRUE : FALSE;
}

const QueryGenerator *GetQueryGenerator(const char *name) {
  if (name == nullptr) return nullptr;
  for (VectorNode *link = gv_queryGeneratorVect.head; link != nullptr; link = link->next) {
    const auto *generator = static_cast<const QueryGenerator *>(link->element);
    if (CompareStringsNoCase(generator->name, name) == 0) return generator;
  }
  return nullptr;
}

void FreeQueryGenerators(void) { FreeVector(&gv_queryGeneratorVect); }

}  // extern "C"
