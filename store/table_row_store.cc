// A table's row arena and equality indexes, and their upkeep as rows are
// appended, changed and unlinked.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "zorrel/store/column_value.h"
#include "store/table_internal.h"
#include "store/table_row_store.h"

// Everything a table keeps beside its chain; made with the table's first row
// or first index.
struct TableRowStore {
  zorrel::tables::RowArena arena;
  std::vector<unsigned char> types;  // type code of each column of the layout
  std::vector<std::unique_ptr<zorrel::tables::ColumnIndex>> indexes;
  uint64_t next_order = 0;
};

namespace zorrel::tables {

namespace {

// A table's first rows keep their own blocks: so few rows are scanned from
// the cache whatever their layout, and a table that stays that small (most
// of them) needs no arena block.
constexpr int32_t kRowsBeforePacking = 256;
// Values up to this size are copied into the arena; longer ones, like the
// date-time records with separately allocated parts, keep their blocks.
constexpr int32_t kLargestPackedValue = 64;

constexpr size_t kFirstBlockBytes = 16 * 1024;
constexpr size_t kLargestBlockBytes = 4 * 1024 * 1024;

size_t aligned(size_t bytes) { return (bytes + 7) & ~static_cast<size_t>(7); }

bool packable(const void *value, int32_t size, unsigned char type) {
  return value != nullptr && size >= 0 && size <= kLargestPackedValue && !IsDateTimeRecord(size, type);
}

// Drops an index that could not follow a change: selections then scan.
void drop_index(TableRowStore *store, size_t position) {
  store->indexes.erase(store->indexes.begin() + static_cast<std::ptrdiff_t>(position));
}

// Builds an index over the rows already in the chain, in chain order.
bool add_index(TableData *table, TableRowStore *store, int32_t column) {
  for (const auto &index : store->indexes) {
    if (index->column() == column) return true;
  }
  if (column < 0 || static_cast<size_t>(column) >= store->types.size() ||
      !ColumnIndex::indexable(store->types[static_cast<size_t>(column)])) {
    return false;
  }
  try {
    auto index = std::make_unique<ColumnIndex>(column, store->types[static_cast<size_t>(column)]);
    for (RowObject *row = table->firstRow; row != nullptr; row = row->next) index->insert(row, store->next_order++);
    store->indexes.push_back(std::move(index));
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The table's store, made on first use with an index on each primary-key
// column. Null when memory runs out.
TableRowStore *store_of(TableData *table) {
  if (table->rowStore != nullptr) return table->rowStore;
  auto *store = new (std::nothrow) TableRowStore;
  if (store == nullptr) return nullptr;
  try {
    const Layout layout = Layout::of(table);
    if (layout.columns() != nullptr) {
      for (const VectorNode *link = layout.columns()->head; link != nullptr; link = link->next) {
        store->types.push_back(layout.type_of(link));
      }
    }
  } catch (const std::bad_alloc &) {
    delete store;
    return nullptr;
  }
  table->rowStore = store;
  const ConstraintDefn *constraints = table->tableDefn != nullptr ? table->tableDefn->constraints : nullptr;
  if (table->kind == TABLE_KIND_TABLE && constraints != nullptr && constraints->primaryKeyColumns != nullptr) {
    for (int32_t i = 0; i < constraints->primaryKeyCount; ++i) {
      const char *key = constraints->primaryKeyColumns[i];
      if (key != nullptr) add_index(table, store, Layout::of(table).index_of(key));
    }
  }
  return store;
}

}  // namespace

RowArena::~RowArena() {
  for (const Block &block : blocks_) free(block.begin);
}

void *RowArena::allocate(size_t bytes) {
  bytes = aligned(bytes);
  if (static_cast<size_t>(limit_ - next_) < bytes) {
    block_size_ = block_size_ == 0 ? kFirstBlockBytes : std::min(block_size_ * 2, kLargestBlockBytes);
    const size_t size = std::max(block_size_, bytes);
    auto *begin = static_cast<char *>(malloc(size));
    if (begin == nullptr) return nullptr;
    const Block block{begin, begin + size};
    try {
      blocks_.insert(std::upper_bound(blocks_.begin(), blocks_.end(), block,
                                      [](const Block &a, const Block &b) { return a.begin < b.begin; }),
                     block);
    } catch (const std::bad_alloc &) {
      free(begin);
      return nullptr;
    }
    next_ = begin;
    limit_ = begin + size;
  }
  void *record = next_;
  next_ += bytes;
  return record;
}

bool RowArena::owns(const void *pointer) const {
  const char *at = static_cast<const char *>(pointer);
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), at,
                                [](const char *p, const Block &block) { return p < block.begin; });
  if (after == blocks_.begin()) return false;
  --after;
  return at < after->end;
}

bool OwnsRowMemory(const TableData *table, const void *pointer) {
  return table != nullptr && table->rowStore != nullptr && pointer != nullptr &&
         table->rowStore->arena.owns(pointer);
}

void PackRow(TableData *table, RowObject *row) {
  if (table->rowCount < kRowsBeforePacking || row->values == nullptr || row->sizes == nullptr) return;
  TableRowStore *store = store_of(table);
  if (store == nullptr) return;
  const size_t columns = static_cast<size_t>(table->columnCount);
  if (columns == 0 || store->types.size() < columns) return;

  // The values array first, then the value bytes, then the sizes: a scan
  // reading values touches the fewest cache lines.
  size_t bytes = columns * sizeof(void *);
  for (size_t i = 0; i < columns; ++i) {
    if (packable(row->values[i], row->sizes[i], store->types[i])) bytes += aligned(static_cast<size_t>(row->sizes[i]) + 1);
  }
  const size_t sizes_at = bytes;
  bytes += aligned(columns * sizeof(int32_t));
  auto *record = static_cast<char *>(store->arena.allocate(bytes));
  if (record == nullptr) return;
  auto **values = reinterpret_cast<void **>(record);
  auto *sizes = reinterpret_cast<int32_t *>(record + sizes_at);
  char *bytes_at = record + columns * sizeof(void *);
  for (size_t i = 0; i < columns; ++i) {
    void *value = row->values[i];
    const int32_t size = row->sizes[i];
    sizes[i] = size;
    if (!packable(value, size, store->types[i])) {
      values[i] = value;
      continue;
    }
    memcpy(bytes_at, value, static_cast<size_t>(size));
    bytes_at[size] = 0;
    values[i] = bytes_at;
    bytes_at += aligned(static_cast<size_t>(size) + 1);
    FreeColumnValue(value, size, store->types[i]);
  }
  free(row->values);
  free(row->sizes);
  row->values = values;
  row->sizes = sizes;
}

void IndexRowAdded(TableData *table, RowObject *row) {
  TableRowStore *store = table->rowStore;
  if (store == nullptr) {
    // A keyed table gets its store, and so its key's index, with its first row.
    if (table->kind != TABLE_KIND_TABLE || table->tableDefn == nullptr || table->tableDefn->constraints == nullptr ||
        table->tableDefn->constraints->primaryKeyCount <= 0) {
      return;
    }
    store = store_of(table);
    // Made now, the store indexed the chain, this row included.
    return;
  }
  const uint64_t order = store->next_order++;
  for (size_t i = store->indexes.size(); i-- > 0;) {
    try {
      store->indexes[i]->insert(row, order);
    } catch (const std::bad_alloc &) {
      drop_index(store, i);
    }
  }
}

void IndexRowRemoved(TableData *table, RowObject *row) {
  TableRowStore *store = table->rowStore;
  if (store == nullptr) return;
  for (size_t i = store->indexes.size(); i-- > 0;) {
    ColumnIndex &index = *store->indexes[i];
    uint64_t order = 0;
    try {
      if (index.erase(row, &order)) continue;
    } catch (const std::bad_alloc &) {
    }
    drop_index(store, i);
  }
}

namespace {

// The position of the column's index in the store, or -1.
std::ptrdiff_t index_position(const TableRowStore *store, int32_t column) {
  if (store == nullptr) return -1;
  for (size_t i = 0; i < store->indexes.size(); ++i) {
    if (store->indexes[i]->column() == column) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

}  // namespace

IndexedValueChange::IndexedValueChange(TableData *table, RowObject *row, int32_t column)
    : table_(table), row_(row), column_(column) {
  const std::ptrdiff_t position = index_position(table->rowStore, column);
  if (position < 0) return;
  try {
    indexed_ = table->rowStore->indexes[static_cast<size_t>(position)]->erase(row, &order_);
  } catch (const std::bad_alloc &) {
  }
  if (!indexed_) drop_index(table->rowStore, static_cast<size_t>(position));
}

void IndexedValueChange::done() {
  if (!indexed_) return;
  indexed_ = false;
  // The index cannot have gone in between: nothing else ran on the table.
  const std::ptrdiff_t position = index_position(table_->rowStore, column_);
  if (position < 0) return;
  try {
    table_->rowStore->indexes[static_cast<size_t>(position)]->insert(row_, order_);
  } catch (const std::bad_alloc &) {
    drop_index(table_->rowStore, static_cast<size_t>(position));
  }
}

bool IndexColumn(TableData *table, int32_t column) {
  if (table == nullptr || table->kind != TABLE_KIND_TABLE) return false;
  TableRowStore *store = store_of(table);
  return store != nullptr && add_index(table, store, column);
}

namespace {

// Looks for indexed equalities among the comparisons every selected row
// must satisfy (the node itself, or the operands of `and` nodes below it),
// keeping the smallest group found.
void smallest_group(const TableRowStore &store, const CriteriaNode *node, const IndexEntry **entries,
                    size_t *count, bool *found) {
  if (node == nullptr) return;
  if (node->column == nullptr || node->literal == nullptr) {
    if (node->operatorCode == CRITERIA_AND) {
      smallest_group(store, node->left, entries, count, found);
      smallest_group(store, node->right, entries, count, found);
    }
    return;
  }
  if (node->operatorCode != CRITERIA_EQ || node->dataType == 0 || node->literalValue == nullptr ||
      node->literalType != node->dataType) {
    return;
  }
  for (const auto &index : store.indexes) {
    if (index->column() != node->columnIndex || index->type() != node->dataType) continue;
    size_t rows = 0;
    const IndexEntry *group = index->find(node, &rows);
    if (!*found || rows < *count) {
      *entries = group;
      *count = rows;
      *found = true;
    }
  }
}

}  // namespace

bool IndexedCandidates(TableData *table, const CriteriaNode *tree, const IndexEntry **entries,
                       size_t *count) {
  TableRowStore *store = table->rowStore;
  if (store == nullptr) return false;
  for (size_t i = store->indexes.size(); i-- > 0;) {
    try {
      store->indexes[i]->flush();
    } catch (const std::bad_alloc &) {
      drop_index(store, i);
    }
  }
  if (store->indexes.empty()) return false;
  bool found = false;
  smallest_group(*store, tree, entries, count, &found);
  return found;
}

void FreeRowStore(TableData *table) {
  delete table->rowStore;
  table->rowStore = nullptr;
}

}  // namespace zorrel::tables
