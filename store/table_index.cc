// Equality indexes of table columns: open addressing with linear probing
// over the column's distinct values, each value's rows kept in table order.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "zorrel/runtime/log.h"
#include "store/criteria_values.h"
#include "store/table_internal.h"
#include "store/table_row_store.h"

namespace zorrel::tables {

namespace {

// Capacities stay powers of two so that hash & (size - 1) picks a slot.
constexpr size_t kFirstCapacity = 64;
constexpr uint64_t kNullHash = 0x9e3779b97f4a7c15ull;

// Scrambles all 64 input bits into the low bits the slot mask keeps, so nearby integers land far
// apart.
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// Hashes 8 bytes at a time, seeded with the length; the 0 to 7 remaining bytes are zero-padded
// into one last word. Example: length 11 mixes one full word and a 3-byte tail.
uint64_t hash_text(const char *text, size_t length) {
  uint64_t h = 0x84222325cbf29ce4ull ^ length;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, text + i, sizeof word);
    h = mix(h ^ word);
  }
  uint64_t tail = 0;
  memcpy(&tail, text + i, length - i);
  return mix(h ^ tail);
}

}  // namespace

// A decoded value: null, an integer, or text pointing into a row's value without copying it.
struct ColumnIndex::Key {
  bool is_null;
  int64_t integer;
  const char *text;
  size_t length;
  uint64_t hash;
};

// One distinct value. A value with one row holds it in `single`; a value
// with more holds them all, ordered, in `group`. Empty: neither. Aligned so
// that no slot straddles two cache lines.
struct alignas(32) ColumnIndex::Slot {
  uint64_t hash;
  IndexEntry single;
  std::vector<IndexEntry> *group;

  bool empty() const { return single.row == nullptr && group == nullptr; }
  const RowObject *first_row() const { return group != nullptr ? group->front().row : single.row; }
};

ColumnIndex::ColumnIndex(int32_t column, unsigned char type) : column_(column), type_(type) {}

// Only groups are heap-allocated; singles live inside the slot.
ColumnIndex::~ColumnIndex() {
  for (Slot &slot : slots_) delete slot.group;
}

bool ColumnIndex::indexable(unsigned char type) {
  return criteria::IsSignedIntegerType(type) || criteria::IsUnsignedIntegerType(type) ||
         criteria::IsTextType(type);
}

ColumnIndex::Key ColumnIndex::key_of(const void *value, int32_t size) const {
  Key key{};
  if (value == nullptr) {
    key.is_null = true;
    key.hash = kNullHash;
  } else if (criteria::IsTextType(type_)) {
    key.text = static_cast<const char *>(value);
    key.length = strlen(key.text);
    key.hash = hash_text(key.text, key.length);
  } else {
    // Integers of either signedness are widened to int64_t, so the hash depends on the value, not
    // on its stored size.
    key.integer = criteria::IntegerOf(value, size, criteria::IsSignedIntegerType(type_));
    key.hash = mix(static_cast<uint64_t>(key.integer));
  }
  return key;
}

// The hash check filters cheaply. A match is confirmed by decoding the value of the slot's first
// row, since all of its rows share that value.
bool ColumnIndex::same_key(const Key &key, const Slot &slot) const {
  if (slot.hash != key.hash) return false;
  const RowObject *row = slot.first_row();
  const void *value = row->values != nullptr ? row->values[column_] : nullptr;
  const Key other = key_of(value, row->sizes != nullptr ? row->sizes[column_] : 0);
  if (key.is_null || other.is_null) return key.is_null == other.is_null;
  // Text is compared byte for byte, so matching is case-sensitive.
  if (key.text != nullptr) return other.length == key.length && memcmp(other.text, key.text, key.length) == 0;
  return other.integer == key.integer;
}

ColumnIndex::Slot *ColumnIndex::find_slot(const Key &key) {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  // The probe ends at an empty slot, which exists because the table is kept at most half full.
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    Slot &slot = slots_[i];
    if (slot.empty()) return nullptr;
    if (same_key(key, slot)) return &slot;
  }
}

void ColumnIndex::grow_to(size_t slots) {
  // Example: starting at 64 with 200 slots asked for, capacity doubles to 256. A request at or
  // below the current size leaves it alone, so the index never shrinks.
  size_t capacity = slots_.empty() ? kFirstCapacity : slots_.size();
  while (capacity < slots) capacity *= 2;
  if (capacity == slots_.size()) return;
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  // Distinct values stay distinct: each moves to the first free place. The
  // new home of a slot a few places on is fetched ahead.
  constexpr size_t kAhead = 8;
  for (size_t k = 0; k < old.size(); ++k) {
    if (k + kAhead < old.size() && !old[k + kAhead].empty()) {
      __builtin_prefetch(&slots_[old[k + kAhead].hash & mask], 1);
    }
    const Slot &slot = old[k];
    if (slot.empty()) continue;
    size_t i = slot.hash & mask;
    while (!slots_[i].empty()) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// Rows wait in appended_ until the next flush, find or erase; order is the row's table position.
void ColumnIndex::insert(RowObject *row, uint64_t order) { appended_.push_back(Waiting{row, order, 0}); }

void ColumnIndex::flush() {
  if (appended_.empty()) return;
  // Room for every appended row as a value of its own, at most half full.
  grow_to((used_ + appended_.size()) * 2);
  for (Waiting &waiting : appended_) {
    const RowObject *row = waiting.row;
    waiting.hash = key_of(row->values != nullptr ? row->values[column_] : nullptr,
                          row->sizes != nullptr ? row->sizes[column_] : 0)
                       .hash;
  }
  // Placed in table order, each slot fetched a few rows ahead; on a failure
  // the rows not yet placed stay appended.
  constexpr size_t kAhead = 16;
  const size_t mask = slots_.size() - 1;
  size_t placed = 0;
  try {
    for (; placed < appended_.size(); ++placed) {
      if (placed + kAhead < appended_.size()) __builtin_prefetch(&slots_[appended_[placed + kAhead].hash & mask], 1);
      // place can throw std::bad_alloc while growing the slots or a group.
      place(appended_[placed]);
    }
  } catch (const std::bad_alloc &) {
    appended_.erase(appended_.begin(), appended_.begin() + static_cast<std::ptrdiff_t>(placed));
    throw;
  }
  appended_.clear();
}

void ColumnIndex::place(const Waiting &waiting) {
  // Keeps the half-full rule for every new value.
  if ((used_ + 1) * 2 > slots_.size()) grow_to((used_ + 1) * 2);
  RowObject *row = waiting.row;
  const uint64_t order = waiting.order;
  Key key{};
  key.hash = waiting.hash;
  bool key_read = false;
  const size_t mask = slots_.size() - 1;
  size_t i = key.hash & mask;
  for (; !slots_[i].empty(); i = (i + 1) & mask) {
    Slot &slot = slots_[i];
    if (slot.hash != key.hash) continue;
    // The key itself is read only when a hash matches.
    if (!key_read) {
      const void *value = row->values != nullptr ? row->values[column_] : nullptr;
      key = key_of(value, row->sizes != nullptr ? row->sizes[column_] : 0);
      key_read = true;
    }
    if (!same_key(key, slot)) continue;
    if (slot.group == nullptr) {
      // A second row for a value turns the single into a group holding both rows.
      slot.group = new std::vector<IndexEntry>{slot.single};
      slot.single = IndexEntry{};
    }
    std::vector<IndexEntry> &rows = *slot.group;
    const IndexEntry entry{row, order};
    // Rows usually arrive in order and are appended. Otherwise upper_bound puts the row after
    // those with equal or smaller order.
    if (rows.back().order < order) {
      rows.push_back(entry);
    } else {
      rows.insert(std::upper_bound(rows.begin(), rows.end(), entry,
                                   [](const IndexEntry &a, const IndexEntry &b) { return a.order < b.order; }),
                  entry);
    }
    return;
  }
  // No slot matched, so the value takes the first empty slot on its probe path.
  slots_[i].hash = key.hash;
  slots_[i].single = IndexEntry{row, order};
  slots_[i].group = nullptr;
  ++used_;
}

// Backward-shift deletion: the slots after the hole that probed past it
// move up, so that no search stops early at the hole.
void ColumnIndex::remove_slot(size_t position) {
  const size_t mask = slots_.size() - 1;
  size_t hole = position;
  for (size_t next = (hole + 1) & mask; !slots_[next].empty(); next = (next + 1) & mask) {
    const size_t home = slots_[next].hash & mask;
    // A slot stays when its home lies cyclically in (hole, next], since moving it would put it
    // before its home. Example: mask 7, hole 6, next 1: home 7 or 0 stays, home 6 moves.
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot{};
  --used_;
}

// Reports the removed row's order through order; returns false when the row is not in this slot.
bool ColumnIndex::erase_from(Slot &slot, RowObject *row, uint64_t *order) {
  if (slot.group == nullptr) {
    if (slot.single.row != row) return false;
    *order = slot.single.order;
    remove_slot(static_cast<size_t>(&slot - slots_.data()));
    return true;
  }
  std::vector<IndexEntry> &rows = *slot.group;
  auto found = std::find_if(rows.begin(), rows.end(), [row](const IndexEntry &e) { return e.row == row; });
  if (found == rows.end()) return false;
  *order = found->order;
  rows.erase(found);
  if (rows.empty()) {
    // Once its last row is gone, the value's slot is removed entirely.
    delete slot.group;
    slot.group = nullptr;
    remove_slot(static_cast<size_t>(&slot - slots_.data()));
  }
  return true;
}

bool ColumnIndex::erase(RowObject *row, uint64_t *order) {
  // Pending rows are placed first; otherwise a row still waiting could not be found.
  flush();
  const void *value = row->values != nullptr ? row->values[column_] : nullptr;
  Slot *slot = find_slot(key_of(value, row->sizes != nullptr ? row->sizes[column_] : 0));
  if (slot != nullptr && erase_from(*slot, row, order)) return true;
  // A value changed without the table knowing: look everywhere.
  for (Slot &any : slots_) {
    if (!any.empty() && erase_from(any, row, order)) return true;
  }
  return false;
}

// The returned entries live inside the index in table order, and the next flush or erase may move
// them. No match gives null and a count of 0.
const IndexEntry *ColumnIndex::find(const CriteriaNode *node, size_t *count) {
  flush();
  *count = 0;
  const Slot *slot = find_slot(key_of(node->literalValue, node->literalSize));
  if (slot == nullptr) return nullptr;
  if (slot->group == nullptr) {
    *count = 1;
    return &slot->single;
  }
  *count = slot->group->size();
  return slot->group->data();
}

}  // namespace zorrel::tables

ZStatus IndexTableColumn(const char *tableName, const char *columnName) {
  LogTrace("@@@ Inside IndexTableColumn @@@\n");
  TableData *table = GetTableDataByName(tableName);
  if (table == nullptr || columnName == nullptr) return FALSE;
  // An unknown column name gives -1, which is passed on to IndexColumn as it is.
  const int32_t column = zorrel::tables::Layout::of(table).index_of(columnName);
  return zorrel::tables::IndexColumn(table, column) ? TRUE : FALSE;
}
