/* HashTable: a string-keyed map of untyped pointers with chained buckets.
 * It owns its entries and key copies, never the values. Not locked. */
#ifndef ZORREL_RUNTIME_HASH_TABLE_H
#define ZORREL_RUNTIME_HASH_TABLE_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

typedef struct HashEntry {
  char *key; /* null in an empty head entry */
  void *value;
  struct HashEntry *next;
} HashEntry;

typedef struct HashTable {
  HashEntry **buckets; /* one allocated head entry per bucket */
  int32_t bucketCount; /* grows (to four times plus one) once the entries
                          outnumber the buckets and 256, so that a look-up
                          stays short however many keys are stored */
  int32_t entryCount;  /* entries stored, kept by HashPut and HashRemove */
} HashTable;

/* Allocates `bucketCount` buckets (0 means 10). FALSE when memory runs out
 * (nothing is left allocated). */
ZStatus InitHashTable(HashTable *table, int32_t bucketCount);

/* Stores `value` under a copy of `key`, replacing the value of an equal key.
 * FALSE for a null table or key, or when memory runs out. */
ZStatus HashPut(HashTable *table, const char *key, void *value);

ZStatus HashContains(HashTable *table, const char *key);

/* The stored value, or null. */
void *HashGet(HashTable *table, const char *key);

/* The entry holding `key`, or null. */
HashEntry *HashGetEntry(HashTable *table, const char *key);

/* TRUE when an entry was removed. */
ZStatus HashRemove(HashTable *table, const char *key);

/* Number of stored entries; 0 for null. */
int32_t HashCount(HashTable *table);

/* New null-terminated array of the stored key pointers (not copies) in bucket
 * order; the caller frees the array only. Null when memory runs out. */
char **HashKeys(HashTable *table);

/* Puts every key of `source` absent from `target` into `target`. FALSE when
 * either table is null or memory runs out. */
ZStatus HashMergeInto(HashTable *source, HashTable *target);

/* Frees entries, key copies and the bucket array; values are untouched. */
void FreeHashTable(HashTable *table);

ZORREL_END_DECLS

#endif
