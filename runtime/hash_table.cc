// HashTable: string keys to caller-owned pointers in chained buckets. Every
// bucket starts with an allocated head entry; an empty bucket is a head entry
// whose key is null. A head entry never has followers while it is empty.

#include "zorrel/runtime/hash_table.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDefaultBucketCount = 10;
// A table grows only past this many entries: a small one keeps the buckets it
// was given, and with them the order HashKeys gives.
constexpr int32_t kGrowAfterEntries = 256;

bool usable(const HashTable *table) {
  return table != nullptr && table->buckets != nullptr && table->bucketCount > 0;
}

// h = (h * 26 + c) mod bucketCount over the key's bytes taken unsigned.
int32_t bucket_of(const HashTable *table, const char *key) {
  int64_t hash = 0;
  for (const auto *byte = reinterpret_cast<const unsigned char *>(key); *byte != 0; ++byte) {
    hash = (hash * 26 + *byte) % table->bucketCount;
  }
  return static_cast<int32_t>(hash);
}

char *copy_key(const char *key) {
  const size_t size = std::strlen(key) + 1;
  auto *copy = static_cast<char *>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, key, size);
  return copy;
}

// Links `entry`, which holds its key and value, into its key's bucket (no
// equal key is there): into the head entry when the bucket is empty (the
// entry is then freed), else behind it.
void place(HashTable *table, HashEntry *entry) {
  HashEntry *head = table->buckets[bucket_of(table, entry->key)];
  if (head->key == nullptr) {
    head->key = entry->key;
    head->value = entry->value;
    std::free(entry);
    return;
  }
  entry->next = head->next;
  head->next = entry;
}

// Moves every entry into four times as many buckets plus one (an odd count
// keeps the key's earlier bytes weighing in h * 26; few, large steps keep
// the head entries made along the way few), reusing the entries. Left as it
// is when memory runs out: the table stays correct, only slower.
void grow(HashTable *table) {
  if (table->bucketCount > (1 << 27)) return;
  HashTable grown{nullptr, 0, 0};
  if (InitHashTable(&grown, table->bucketCount * 4 + 1) != TRUE) return;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    HashEntry *head = table->buckets[i];
    for (HashEntry *entry = head->next; entry != nullptr;) {
      HashEntry *next = entry->next;
      place(&grown, entry);
      entry = next;
    }
    if (head->key != nullptr) {
      place(&grown, head);
    } else {
      std::free(head);
    }
  }
  std::free(table->buckets);
  table->buckets = grown.buckets;
  table->bucketCount = grown.bucketCount;
}

void free_chain(HashEntry *entry) {
  while (entry != nullptr) {
    HashEntry *next = entry->next;
    std::free(entry->key);
    std::free(entry);
    entry = next;
  }
}

}  // namespace

extern "C" {

ZStatus InitHashTable(HashTable *table, int32_t bucketCount) {
  if (table == nullptr || bucketCount < 0) return FALSE;
  if (bucketCount == 0) bucketCount = kDefaultBucketCount;
  auto **buckets = static_cast<HashEntry **>(std::calloc(static_cast<size_t>(bucketCount), sizeof(HashEntry *)));
  if (buckets == nullptr) return FALSE;
  for (int32_t i = 0; i < bucketCount; ++i) {
    buckets[i] = static_cast<HashEntry *>(std::calloc(1, sizeof(HashEntry)));
    if (buckets[i] == nullptr) {
      for (int32_t j = 0; j < i; ++j) std::free(buckets[j]);
      std::free(buckets);
      return FALSE;
    }
  }
  table->buckets = buckets;
  table->bucketCount = bucketCount;
  table->entryCount = 0;
  return TRUE;
}

ZStatus HashPut(HashTable *table, const char *key, void *value) {
  if (!usable(table) || key == nullptr) return FALSE;
  HashEntry *entry = table->buckets[bucket_of(table, key)];
  if (entry->key == nullptr) {
    char *copy = copy_key(key);
    if (copy == nullptr) return FALSE;
    entry->key = copy;
    entry->value = value;
    ++table->entryCount;
    return TRUE;
  }
  for (;;) {
    if (std::strcmp(entry->key, key) == 0) {
      entry->value = value;
      return TRUE;
    }
    if (entry->next == nullptr) break;
    entry = entry->next;
  }
  auto *added = static_cast<HashEntry *>(std::malloc(sizeof(HashEntry)));
  if (added == nullptr) return FALSE;
  added->key = copy_key(key);
  if (added->key == nullptr) {
    std::free(added);
    return FALSE;
  }
  added->value = value;
  added->next = nullptr;
  entry->next = added;
  if (++table->entryCount > table->bucketCount && table->entryCount > kGrowAfterEntries) grow(table);
  return TRUE;
}

HashEntry *HashGetEntry(HashTable *table, const char *key) {
  if (!usable(table) || key == nullptr) return nullptr;
  for (HashEntry *entry = table->buckets[bucket_of(table, key)]; entry != nullptr; entry = entry->next) {
    if (entry->key != nullptr && std::strcmp(entry->key, key) == 0) return entry;
  }
  return nullptr;
}

ZStatus HashContains(HashTable *table, const char *key) {
  return HashGetEntry(table, key) != nullptr ? TRUE : FALSE;
}

void *HashGet(HashTable *table, const char *key) {
  HashEntry *entry = HashGetEntry(table, key);
  return entry != nullptr ? entry->value : nullptr;
}

ZStatus HashRemove(HashTable *table, const char *key) {
  if (!usable(table) || key == nullptr) return FALSE;
  HashEntry **slot = &table->buckets[bucket_of(table, key)];
  HashEntry *head = *slot;
  if (head->key == nullptr) return FALSE;
  if (std::strcmp(head->key, key) == 0) {
    if (head->next != nullptr) {
      *slot = head->next;
      std::free(head->key);
      std::free(head);
    } else {
      std::free(head->key);
      head->key = nullptr;
      head->value = nullptr;
    }
    --table->entryCount;
    return TRUE;
  }
  for (HashEntry *previous = head; previous->next != nullptr; previous = previous->next) {
    HashEntry *entry = previous->next;
    if (std::strcmp(entry->key, key) == 0) {
      previous->next = entry->next;
      std::free(entry->key);
      std::free(entry);
      --table->entryCount;
      return TRUE;
    }
  }
  return FALSE;
}

int32_t HashCount(HashTable *table) {
  if (!usable(table)) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    for (HashEntry *entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      if (entry->key != nullptr) ++count;
    }
  }
  return count;
}

char **HashKeys(HashTable *table) {
  if (!usable(table)) return nullptr;
  const int32_t count = HashCount(table);
  auto **keys = static_cast<char **>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(char *)));
  if (keys == nullptr) return nullptr;
  int32_t next = 0;
  for (int32_t i = 0; i < table->bucketCount; ++i) {
    for (HashEntry *entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      if (entry->key != nullptr) keys[next++] = entry->key;
    }
  }
  keys[next] = nullptr;
  return keys;
}

ZStatus HashMergeInto(HashTable *source, HashTable *target) {
  if (!usable(source) || !usable(target)) return FALSE;
  if (source == target) return TRUE;
  for (int32_t i = 0; i < source->bucketCount; ++i) {
    for (HashEntry *entry = source->buckets[i]; entry != nullptr; entry = entry->next) {
      if (entry->key == nullptr || HashContains(target, entry->key)) continue;
      if (HashPut(target, entry->key, entry->value) != TRUE) return FALSE;
    }
  }
  return TRUE;
}

void FreeHashTable(HashTable *table) {
  if (table == nullptr || table->buckets == nullptr) return;
  for (int32_t i = 0; i < table->bucketCount; ++i) free_chain(table->buckets[i]);
  std::free(table->buckets);
  table->buckets = nullptr;
  table->bucketCount = 0;
  table->entryCount = 0;
}

}  // extern "C"
