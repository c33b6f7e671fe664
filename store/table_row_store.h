// What a table keeps beside its row chain: an arena its rows are packed into
// for scanning, and the equality indexes of its columns.
//
// Rows past the first few of a table are packed when appended: the values
// array, the sizes and the bytes of every short value are copied into one
// record of the table's arena, in insertion order, and the caller's blocks
// are freed. A value replaced later gets a heap block of its own. Whoever
// frees a value or an array of a table row asks OwnsRowMemory first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "zorrel/store/criteria.h"
#include "zorrel/store/table_model.h"

namespace zorrel::tables {

// Records allocated one after another from large blocks, all released with
// the arena.
class RowArena {
 public:
  RowArena() = default;
  RowArena(const RowArena &) = delete;
  RowArena &operator=(const RowArena &) = delete;
  ~RowArena();

  // bytes of 8-byte aligned memory; null when memory runs out.
  void *allocate(size_t bytes);
  // Whether the pointer lies in one of the arena's blocks.
  bool owns(const void *pointer) const;

 private:
  struct Block {
    char *begin;
    char *end;
  };
  std::vector<Block> blocks_;  // ordered by address, for owns()
  char *next_ = nullptr;       // free space of the newest block
  char *limit_ = nullptr;
  size_t block_size_ = 0;
};

// A row of an index with its place in the table's order.
struct IndexEntry {
  RowObject *row;
  uint64_t order;  // grows along the row chain
};

// Equality index of one integer or text column: a hash table of the
// column's distinct values, each with its rows in table order. Keys are
// read from the rows themselves, compared as criteria compare them
// (integers widened to 64 bits, texts up to their zero byte); NULL values
// form a group of their own so that every row of the table is in the index.
// Appended rows wait in a list until the index is next read or changed
// otherwise, and are then placed together: the table grows once to its new
// size and each row's slot is fetched into the cache ahead of its use, so a
// load does not stall on every row's slot or regrow the table again and
// again. Operations that need memory throw std::bad_alloc.
class ColumnIndex {
 public:
  ColumnIndex(int32_t column, unsigned char type);
  ColumnIndex(const ColumnIndex &) = delete;
  ColumnIndex &operator=(const ColumnIndex &) = delete;
  ~ColumnIndex();

  int32_t column() const { return column_; }
  unsigned char type() const { return type_; }

  // Adds the row under its current value of the column (the value must not
  // change other than through erase and insert).
  void insert(RowObject *row, uint64_t order);
  // Takes the row out of the group of its current value; its order in
  // *order. False when the row is not in the index.
  bool erase(RowObject *row, uint64_t *order);
  // Places the rows appended since the last placing.
  void flush();
  // The rows whose value equals the converted literal of a resolved
  // comparison node of this column, in table order.
  const IndexEntry *find(const CriteriaNode *node, size_t *count);

  // Whether the column's type can be indexed.
  static bool indexable(unsigned char type);

 private:
  struct Key;
  struct Slot;
  Key key_of(const void *value, int32_t size) const;
  bool same_key(const Key &key, const Slot &slot) const;
  struct Waiting {
    RowObject *row;
    uint64_t order;
    uint64_t hash;
  };
  Slot *find_slot(const Key &key);
  void place(const Waiting &waiting);
  // Rehashes into a table of at least `slots` places (a power of two).
  void grow_to(size_t slots);
  void remove_slot(size_t position);
  bool erase_from(Slot &slot, RowObject *row, uint64_t *order);

  int32_t column_;
  unsigned char type_;
  std::vector<Slot> slots_;  // open addressing, linear probing; a power of two
  size_t used_ = 0;
  std::vector<Waiting> appended_;  // rows not yet placed, in table order
};

// Whether a value or array of a table row lies in the table's arena, and so
// is released with the table rather than on its own.
bool OwnsRowMemory(const TableData *table, const void *pointer);

// Packs a row about to be appended into the table's arena (see above). The
// row keeps its own blocks when the table is small or memory runs out.
void PackRow(TableData *table, RowObject *row);

// Index upkeep for a row appended to, or unlinked from, the table's chain.
void IndexRowAdded(TableData *table, RowObject *row);
void IndexRowRemoved(TableData *table, RowObject *row);

// Index upkeep around the replacement of one value of a row: the row leaves
// the column's index before the value changes and comes back after.
class IndexedValueChange {
 public:
  IndexedValueChange(TableData *table, RowObject *row, int32_t column);
  IndexedValueChange(const IndexedValueChange &) = delete;
  IndexedValueChange &operator=(const IndexedValueChange &) = delete;
  // Indexes the row under its new value.
  void done();

 private:
  TableData *table_;
  RowObject *row_;
  int32_t column_;
  bool indexed_ = false;
  uint64_t order_ = 0;
};

// Starts an equality index on the column (primary-key columns get one when
// the table's store is made). False for a view, a column out of the layout or
// of a type without an index, or exhausted memory.
bool IndexColumn(TableData *table, int32_t column);

// The rows a resolved tree can only select among, when it is an indexed
// equality or an `and` holding one: the smallest such group, in table order.
// False when no index applies (every row must be evaluated).
bool IndexedCandidates(TableData *table, const CriteriaNode *tree, const IndexEntry **entries,
                       size_t *count);

// Releases the arena and the indexes; the rows must be freed first.
void FreeRowStore(TableData *table);

}  // namespace zorrel::tables
