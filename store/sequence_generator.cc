// Identifier sequences reserved in batches in the SeqGenState table.
#include "zorrel/store/sequence_generator.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/result_set.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/object_lock.h"
#include "zorrel/store/id_generator.h"

// Maps each sequence name to its SequencePair of next identifier and batch end. Null buckets mean
// the map is not initialised, and every public entry point checks that first.
HashTable gv_sequenceMap = {nullptr, 0, 0};

namespace {

constexpr const char *kInstanceSequence = "INSTANCE_ID";
// Statements longer than this are truncated by snprintf.
constexpr size_t kStatementSize = 1024;

// The sequence name as it stands between apostrophes in a statement.
std::string quoted(const char *text) {
  // Apostrophes are doubled, so O'Neil becomes O''Neil. The text must not be null.
  std::string out;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == '\'') out += '\'';
    out += *c;
  }
  return out;
}

// CURRENTBATCHEND of the current row: drivers deliver an integer column as a
// 4- or 8-byte number, or as text. False for a NULL or a text that is no
// decimal number.
bool read_batch_end(ResultSet *set, int32_t *batchEnd) {
  int32_t size = 0;
  const void *data = GetResultSetValue("CURRENTBATCHEND", &size, set);
  if (data == nullptr) return false;
  // The value's size picks how it is read; an 8-byte number is narrowed to 32 bits.
  if (size == static_cast<int32_t>(sizeof(int32_t))) {
    memcpy(batchEnd, data, sizeof(int32_t));
  } else if (size == static_cast<int32_t>(sizeof(int64_t))) {
    int64_t wide = 0;
    memcpy(&wide, data, sizeof(wide));
    *batchEnd = static_cast<int32_t>(wide);
  } else {
    const char *text = static_cast<const char *>(data);
    char *end = nullptr;
    errno = 0;
    const long number = strtol(text, &end, 10);
    while (end != text && isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == text || *end != '\0' || errno != 0) return false;
    *batchEnd = static_cast<int32_t>(number);
  }
  return true;
}

// Stores the pair for the sequence: an existing pair is overwritten in place,
// so that the map entry (whose address is the sequence's lock key) stays.
bool store_pair(const char *sequenceName, int32_t next, int32_t batchEnd) {
  if (auto *pair = static_cast<SequencePair *>(HashGet(&gv_sequenceMap, sequenceName))) {
    pair->next = next;
    pair->batchEnd = batchEnd;
    return true;
  }
  auto *pair = static_cast<SequencePair *>(malloc(sizeof(SequencePair)));
  if (pair == nullptr) return false;
  pair->next = next;
  pair->batchEnd = batchEnd;
  // On a failed insert the new pair is freed and the map is left as it was.
  if (HashPut(&gv_sequenceMap, sequenceName, pair) != TRUE) {
    free(pair);
    return false;
  }
  return true;
}

// Reserves the next batch on the handle; the caller releases it.
ZStatus refresh_on(ConnectionHandle *handle, const char *sequenceName) {
  char statement[kStatementSize];
  const std::string name = quoted(sequenceName);
  snprintf(statement, sizeof statement, "select * from SeqGenState where SEQNAME = '%s';", name.c_str());
  LogTrace("Query %s\n", statement);
  ResultSet *set = ExecuteQuery(handle, statement);
  if (set == nullptr) {
    LogError("Table doesn't Exists for UpdateSeqGen\n");
    return FALSE;
  }
  int32_t batchEnd = 0;
  const bool stored = set->rowCount > 0;
  // More than zero rows means the sequence is stored; only the first row is read.
  const bool readable = stored && NextResultSetRow(set) != nullptr && read_batch_end(set, &batchEnd);
  // The result set is released before any update is issued.
  FreeResultSet(set);
  if (stored && !readable) {
    // The sequence exists: inserting it again would start a second row at 1
    // and hand out identifiers already in use.
    LogError("CURRENTBATCHEND of sequence %s cannot be read; no batch reserved\n", sequenceName);
    return FALSE;
  }
  if (stored) {
    // Example: a stored end of 100 becomes 100 + SEQUENCE_BATCH_SIZE in the table, and identifiers
    // from 101 onward are handed out in memory.
    snprintf(statement, sizeof statement, "update SeqGenState set CURRENTBATCHEND = %d where SEQNAME = '%s';",
             batchEnd + SEQUENCE_BATCH_SIZE, name.c_str());
    LogTrace("Update Query %s\n", statement);
    if (ExecuteUpdate(handle, statement) == FALSE) {
      LogError("ExecuteUpdate Failed for update\n");
      return FALSE;
    }
    // The map changes only after the database update succeeds, so memory never hands out
    // identifiers the table has not reserved.
    if (!store_pair(sequenceName, batchEnd + 1, batchEnd + SEQUENCE_BATCH_SIZE)) {
      LogError("Memory allocation Failed\n");
      return FALSE;
    }
    return TRUE;
  }
  // A new sequence reserves identifiers 1 through SEQUENCE_BATCH_SIZE.
  snprintf(statement, sizeof statement, "insert into SeqGenState values ('%s',%d);", name.c_str(),
           SEQUENCE_BATCH_SIZE);
  LogTrace("Insert Query %s\n", statement);
  if (ExecuteUpdate(handle, statement) == FALSE) {
    LogError("ExecuteUpdate Failed for insert\n");
    return FALSE;
  }
  if (!store_pair(sequenceName, 1, SEQUENCE_BATCH_SIZE)) {
    LogError("Memory allocation Failed\n");
    return FALSE;
  }
  return TRUE;
}

// Hands out the next identifier of the sequence whose map entry is `entry`,
// refreshing the batch through the table's connection when it is used up.
int32_t next_identifier(const char *tableName, const char *key) {
  for (;;) {
    // The entry is fetched again on each pass, because a refresh may have changed the map.
    HashEntry *entry = HashGetEntry(&gv_sequenceMap, key);
    // Only refresh_on creates pairs, so a sequence that was never refreshed yields -1 here.
    if (entry == nullptr) {
      LogTrace("Cannot generate ID for key %s.\n", key);
      return -1;
    }
    // The entry's address is the lock key, which is why store_pair overwrites pairs in place.
    LockObject(entry);
    auto *pair = static_cast<SequencePair *>(entry->value);
    if (pair == nullptr) {
      LogError("No Value for AutoId key %s \n", key);
      UnlockObject(entry);
      return -1;
    }
    // Example: next 101 with end 100 means the batch is used up. After the refresh, next stays 101
    // and the loop hands it out.
    if (pair->batchEnd < pair->next) {
      const ZStatus refreshed = UpdateSeqGen(tableName, key);
      UnlockObject(entry);
      if (refreshed != TRUE) return -1;
      continue;
    }
    // The identifier is taken and advanced under the lock, so two threads never get the same
    // identifier from one batch.
    const int32_t identifier = pair->next++;
    UnlockObject(entry);
    LogTrace("AutoId Key %s\n", key);
    LogTrace("AutoGenerated Value %d \n", identifier);
    return identifier;
  }
}

void free_pairs() {
  // Only the pairs are freed here; the entries themselves are left to FreeHashTable.
  if (gv_sequenceMap.buckets == nullptr) return;
  for (int32_t bucket = 0; bucket < gv_sequenceMap.bucketCount; ++bucket) {
    for (HashEntry *entry = gv_sequenceMap.buckets[bucket]; entry != nullptr; entry = entry->next) {
      free(entry->value);
      entry->value = nullptr;
    }
  }
}

}  // namespace

extern "C" {

ZStatus InitSequenceMap(void) {
  // Clearing first lets InitSequenceMap be called again. The generator is installed only once the
  // map exists.
  FreeSequenceMap();
  if (InitHashTable(&gv_sequenceMap, SEQUENCE_MAP_BUCKETS) != TRUE) return FALSE;
  SetIdentifierGenerator(GenerateID);
  return TRUE;
}

void FreeSequenceMap(void) {
  // The generator is uninstalled before the pairs are freed, so GenerateIdentifier stops reaching
  // the map first.
  SetIdentifierGenerator(nullptr);
  free_pairs();
  if (gv_sequenceMap.buckets != nullptr) FreeHashTable(&gv_sequenceMap);
  gv_sequenceMap.buckets = nullptr;
  gv_sequenceMap.bucketCount = 0;
}

ZStatus UpdateSeqGen(const char *tableName, const char *sequenceName) {
  LogTrace("Inside UpdateSeqGen \n");
  if (sequenceName == nullptr || gv_sequenceMap.buckets == nullptr) return FALSE;
  char *connectionName = tableName != nullptr ? GetConnectionNameForTable(tableName) : nullptr;
  ConnectionHandle *handle = GetConnectionHandle(connectionName);
  const ZStatus result = handle != nullptr ? refresh_on(handle, sequenceName) : FALSE;
  // The connection is released even when no handle was obtained.
  ReleaseConnectionHandle(connectionName);
  return result;
}

int32_t GenerateID(const char *tableName, ColumnDefn *column) {
  LogTrace("Inside GenerateID \n");
  if (column == nullptr || column->generatorName == nullptr || gv_sequenceMap.buckets == nullptr) return -1;
  return next_identifier(tableName, column->generatorName);
}

int32_t GenerateInstanceID(void) {
  LogTrace("Inside GenerateInstanceID \n");
  if (gv_sequenceMap.buckets == nullptr) return -1;
  // There is no table name, so the connection is looked up with a null name.
  return next_identifier(nullptr, kInstanceSequence);
}

ZStatus SequenceGenerator(void) {
  LogTrace("Inside SequenceGenerator\n");
  Vector *tables = GetTableDefnList();
  if (tables == nullptr) return TRUE;
  for (VectorNode *link = tables->head; link != nullptr; link = link->next) {
    auto *table = static_cast<TableDefn *>(link->element);
    // A table without columns stops the scan with FALSE, leaving later tables without reserved
    // batches; a failed refresh is not reported.
    if (table->columns == nullptr || table->columns->count <= 0) return FALSE;
    for (VectorNode *columnLink = table->columns->head; columnLink != nullptr; columnLink = columnLink->next) {
      auto *column = static_cast<ColumnDefn *>(columnLink->element);
      if (column->generatorName == nullptr) continue;
      // The map object is locked around each refresh.
      LockObject(&gv_sequenceMap);
      UpdateSeqGen(table->name, column->generatorName);
      UnlockObject(&gv_sequenceMap);
    }
  }
  return TRUE;
}

}  // extern "C"
