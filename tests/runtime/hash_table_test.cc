/*
 * Tests the chained hash table from outside, checking its answers against std::map and reading its
 * buckets directly. A table is set up with InitHashTable, filled and searched through the Hash*
 * calls, and released with FreeHashTable. The tests look into bucketCount, buckets and each
 * HashEntry's key, value and next. They rely on three behaviours of the table: it keeps its own
 * copy of each key; a lone head entry that is removed is emptied rather than unlinked; and
 * HashKeys lists keys bucket by bucket.
 */
#include "zorrel/runtime/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Turns HashKeys' null-terminated array into strings. Only the array itself is released with free;
// the strings it points to are not freed here. A null result is recorded as a failure and gives an
// empty list.
std::vector<std::string> Keys(HashTable *table) {
  char **keys = HashKeys(table);
  std::vector<std::string> result;
  if (keys == nullptr) {
    ADD_FAILURE() << "HashKeys returned null";
    return result;
  }
  for (char **key = keys; *key != nullptr; ++key) result.emplace_back(*key);
  std::free(keys);
  return result;
}

// Puts and removes random keys against a reference map. Small bucket counts
// put many keys in one chain, so every HashRemove case (chain entry, head with
// followers, lone head) is met many times.
class HashTableBucketsTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(HashTableBucketsTest, AgreesWithAReferenceMapThroughPutsAndRemoves) {
  HashTable table;
  ASSERT_EQ(InitHashTable(&table, GetParam()), TRUE);
  // Seeding from the parameter gives each bucket count its own fixed sequence, so a failure
  // repeats exactly. Parameter 0 uses seed 1.
  std::mt19937 random(GetParam() + 1);
  std::map<std::string, void *> reference;
  int values[16];
  for (int step = 0; step < 2000; ++step) {
    // Only 40 distinct keys, so puts often replace an existing key and removes often miss.
    const std::string key = "k" + std::to_string(random() % 40);
    if (random() % 3 == 0) {
      // HashRemove must give TRUE exactly when the reference held the key, and FALSE for an absent
      // one.
      ASSERT_EQ(HashRemove(&table, key.c_str()), reference.erase(key) == 1 ? TRUE : FALSE) << key;
    } else {
      void *value = &values[random() % 16];
      ASSERT_EQ(HashPut(&table, key.c_str(), value), TRUE);
      reference[key] = value;
    }
    // Checking the count after every step pins a wrong count to the step that caused it.
    ASSERT_EQ(HashCount(&table), static_cast<int32_t>(reference.size()));
  }
  for (int i = 0; i < 40; ++i) {
    const std::string key = "k" + std::to_string(i);
    const auto found = reference.find(key);
    EXPECT_EQ(HashContains(&table, key.c_str()), found != reference.end() ? TRUE : FALSE) << key;
    EXPECT_EQ(HashGet(&table, key.c_str()), found != reference.end() ? found->second : nullptr) << key;
  }
  std::vector<std::string> keys = Keys(&table);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expected;
  for (const auto &[key, value] : reference) expected.push_back(key);
  EXPECT_EQ(keys, expected);
  FreeHashTable(&table);
}

// 1 and 2 force all 40 keys into one or two chains. 0 takes the default, which is 10 buckets per
// the bucket-order test. 97 spreads the keys out.
INSTANTIATE_TEST_SUITE_P(BucketCounts, HashTableBucketsTest, ::testing::Values(1, 2, 0, 97));

// A table given few buckets grows as keys arrive, so that a look-up walks a
// short chain however many keys it holds (a data object keys every row).
TEST(HashTableTest, GrowsSoThatChainsStayShort) {
  HashTable table;
  ASSERT_EQ(InitHashTable(&table, 0), TRUE);
  std::vector<int> values(20000);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(HashPut(&table, ("row|" + std::to_string(i) + "|").c_str(), &values[i]), TRUE);
  }
  EXPECT_EQ(HashCount(&table), 20000);
  // Starting from 10 buckets, 20000 keys must have raised the count to at least 10000.
  EXPECT_GE(table.bucketCount, 20000 / 2);
  int longest = 0;
  for (int32_t b = 0; b < table.bucketCount; ++b) {
    int length = 0;
    // Entries with a null key are emptied heads left in place by HashRemove, so they do not count
    // toward a chain's length.
    for (const HashEntry *entry = table.buckets[b]; entry != nullptr; entry = entry->next) length += entry->key != nullptr;
    longest = std::max(longest, length);
  }
  EXPECT_LE(longest, 16);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(HashGet(&table, ("row|" + std::to_string(i) + "|").c_str()), &values[i]) << i;
  }
  FreeHashTable(&table);
}

TEST(HashTableTest, KeysComeInBucketOrderOfTheBase26Hash) {
  HashTable table;
  ASSERT_EQ(InitHashTable(&table, 0), TRUE);
  // The bucket arithmetic below only holds with exactly 10 buckets.
  ASSERT_EQ(table.bucketCount, 10);
  // Buckets of 10: "a" 97 -> 7, "b" 98 -> 8, "ab" (7 * 26 + 98) -> 0,
  // "\xff" 255 -> 5 (bytes count unsigned), "q" 113 -> 3, "k" 107 -> 7 after "a".
  int value = 0;
  for (const char *key : {"b", "k", "\xff", "a", "q", "ab"}) ASSERT_EQ(HashPut(&table, key, &value), TRUE);
  // Within bucket 7, "k" comes before "a" because it was put first.
  EXPECT_EQ(Keys(&table), (std::vector<std::string>{"ab", "q", "\xff", "k", "a", "b"}));
  FreeHashTable(&table);
}

TEST(HashTableTest, FreshTableIsEmptyAndPutReplacesTheValueOfAnEqualKey) {
  HashTable table;
  ASSERT_EQ(InitHashTable(&table, 0), TRUE);
  EXPECT_EQ(HashCount(&table), 0);
  EXPECT_EQ(Keys(&table), std::vector<std::string>{});
  EXPECT_EQ(HashRemove(&table, "absent"), FALSE);

  int first = 1;
  int second = 2;
  char key[] = "Key";
  ASSERT_EQ(HashPut(&table, key, &first), TRUE);
  // The second put below still finds "Key", so changing the caller's buffer did not change the
  // stored key.
  key[0] = 'X';  // the table holds its own copy
  // An equal key replaces the value and leaves the count at 1.
  ASSERT_EQ(HashPut(&table, "Key", &second), TRUE);
  EXPECT_EQ(HashCount(&table), 1);
  EXPECT_EQ(HashGet(&table, "Key"), &second);
  EXPECT_EQ(HashGet(&table, "key"), nullptr);  // case-sensitive
  HashEntry *entry = HashGetEntry(&table, "Key");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->key, "Key");
  EXPECT_EQ(entry->value, &second);
  FreeHashTable(&table);
}

TEST(HashTableTest, RemovingAHeadEntryKeepsItsFollowers) {
  HashTable table;
  // A single bucket puts all three keys in one chain, with "head" at its front.
  ASSERT_EQ(InitHashTable(&table, 1), TRUE);
  int values[3];
  ASSERT_EQ(HashPut(&table, "head", &values[0]), TRUE);
  ASSERT_EQ(HashPut(&table, "middle", &values[1]), TRUE);
  ASSERT_EQ(HashPut(&table, "end", &values[2]), TRUE);
  ASSERT_EQ(HashRemove(&table, "head"), TRUE);
  EXPECT_EQ(Keys(&table), (std::vector<std::string>{"middle", "end"}));
  EXPECT_EQ(HashGet(&table, "end"), &values[2]);
  ASSERT_EQ(HashRemove(&table, "end"), TRUE);
  // Removing the last remaining key leaves bucket 0 holding an entry whose key is null, as the
  // next two checks show. The put after that reuses the bucket.
  ASSERT_EQ(HashRemove(&table, "middle"), TRUE);  // now a lone head: emptied, not freed
  EXPECT_EQ(HashCount(&table), 0);
  ASSERT_NE(table.buckets[0], nullptr);
  EXPECT_EQ(table.buckets[0]->key, nullptr);
  ASSERT_EQ(HashPut(&table, "again", &values[0]), TRUE);
  EXPECT_EQ(Keys(&table), std::vector<std::string>{"again"});
  FreeHashTable(&table);
}

TEST(HashTableTest, MergeIntoAddsOnlyAbsentKeys) {
  HashTable source;
  HashTable target;
  ASSERT_EQ(InitHashTable(&source, 3), TRUE);
  ASSERT_EQ(InitHashTable(&target, 5), TRUE);
  int values[3];
  ASSERT_EQ(HashPut(&source, "shared", &values[0]), TRUE);
  ASSERT_EQ(HashPut(&source, "new", &values[1]), TRUE);
  ASSERT_EQ(HashPut(&target, "shared", &values[2]), TRUE);
  // "shared" already exists in the target, so it keeps its own value there. Only "new" is added,
  // and the source keeps both of its keys.
  EXPECT_EQ(HashMergeInto(&source, &target), TRUE);
  EXPECT_EQ(HashCount(&target), 2);
  EXPECT_EQ(HashGet(&target, "shared"), &values[2]);
  EXPECT_EQ(HashGet(&target, "new"), &values[1]);
  EXPECT_EQ(HashCount(&source), 2);
  EXPECT_EQ(HashMergeInto(nullptr, &target), FALSE);
  EXPECT_EQ(HashMergeInto(&source, nullptr), FALSE);
  FreeHashTable(&source);
  FreeHashTable(&target);
}

TEST(HashTableTest, NullAndUninitialisedTablesAreRefused) {
  // Zero-initialised, so the calls before InitHashTable see a table with no buckets and refuse it.
  HashTable table{};
  int value = 0;
  EXPECT_EQ(InitHashTable(nullptr, 4), FALSE);
  // A negative bucket count is refused, while 0 selects the default.
  EXPECT_EQ(InitHashTable(&table, -1), FALSE);
  EXPECT_EQ(HashPut(&table, "key", &value), FALSE);
  EXPECT_EQ(HashPut(nullptr, "key", &value), FALSE);
  EXPECT_EQ(HashContains(nullptr, "key"), FALSE);
  EXPECT_EQ(HashGet(&table, "key"), nullptr);
  EXPECT_EQ(HashRemove(nullptr, "key"), FALSE);
  EXPECT_EQ(HashCount(nullptr), 0);
  EXPECT_EQ(HashKeys(nullptr), nullptr);
  ASSERT_EQ(InitHashTable(&table, 4), TRUE);
  EXPECT_EQ(HashPut(&table, nullptr, &value), FALSE);
  EXPECT_EQ(HashGet(&table, nullptr), nullptr);
  EXPECT_EQ(HashRemove(&table, nullptr), FALSE);
  FreeHashTable(&table);
  FreeHashTable(&table);  // a freed table is left without buckets
  FreeHashTable(nullptr);
}

}  // namespace
