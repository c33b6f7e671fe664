// Copies of data objects: merging one object's changed rows into another,
// and deep clones in a pool of their own.
#include <cstring>
#include <new>
#include <string>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/runtime/log.h"

using namespace zorrel::dataobjects;

namespace {

// Inserts a copy of the source row, made in the target's pool; the copy, or
// null when it cannot be made or inserted.
RowUnit *add_copy(const RowUnit *row, const RowCollection *sourceCollection, DataObject *target) {
  RowUnit *copy = copy_row(row, name_count(sourceCollection->columnNames), sourceCollection->columnTypes,
                           target->pool);
  if (copy == nullptr) return nullptr;
  // The copy must not keep the source row's link, or the target's row list would run on into the
  // source's rows.
  copy->next = nullptr;
  // InsertRowUnit gives the copy state NEW and enters its key in the target's key hash; when the
  // key is already there the copy stays unused in the target's pool and null is returned.
  return InsertRowUnit(copy, target) == TRUE ? copy : nullptr;
}

// Merges the rows of a source collection the target already has a
// collection for.
void merge_rows(const RowCollection *sourceCollection, DataObject *target) {
  std::string key;
  for (RowUnit *row = sourceCollection->firstRow; row != nullptr; row = row->next) {
    // Only four exact states act: STORED|UPDATED updates, NEW or NEW|UPDATED inserts,
    // STORED|DELETED removes; any other state, such as plain STORED or NEW|DELETED, has nothing to
    // merge and is skipped.
    const unsigned char state = row->state;
    const bool update = state == (ROW_STATE_STORED | ROW_STATE_UPDATED);
    const bool insert = state == ROW_STATE_NEW || state == (ROW_STATE_NEW | ROW_STATE_UPDATED);
    const bool remove = state == (ROW_STATE_STORED | ROW_STATE_DELETED);
    if (!update && !insert && !remove) continue;
    // A row whose key string cannot be built is skipped.
    if (!row_key(row, sourceCollection, &key)) continue;
    // One key hash serves every collection of the target, so the key alone finds the stored row.
    auto *stored = static_cast<RowUnit *>(HashGet(target->keyHash, key.c_str()));
    if (stored == nullptr) {
      RowUnit *added = add_copy(row, sourceCollection, target);
      // InsertRowUnit has just set NEW; a removed row gets back STORED|DELETED so saving deletes
      // it instead of inserting it, while updated and inserted rows stay NEW.
      if (added != nullptr && remove) added->state = state;
      continue;
    }
    if (update) {
      // The values are copied into the target's pool first, so the stored row takes arrays that
      // live as long as the target; the row shell of the copy is left unused.
      RowUnit *copy = copy_row(row, name_count(sourceCollection->columnNames), sourceCollection->columnTypes,
                               target->pool);
      if (copy == nullptr) continue;
      stored->values = copy->values;
      stored->lengths = copy->lengths;
      // OR keeps the stored row's NEW or STORED bit, so a new row stays an insert.
      stored->state |= ROW_STATE_UPDATED;
    } else if (insert) {
      // An insert whose key already exists leaves the target row as it is.
      LogError("Cannot Insert Row with keystring %s.  Row already exists.", printable_key(key.c_str()).c_str());
    } else {
      // Only the DELETED flag is set; the row stays in the target's list and hash.
      DeleteRowUnit(stored, target);
    }
  }
}

}  // namespace

extern "C" {

DataObject *MergeDataObject(DataObject *target, DataObject *source) {
  LogTrace("@@@@  Inside MergeDataObject @@@@\n");
  // A null target or source returns the target unchanged, which is null when the target is.
  if (target == nullptr || source == nullptr) return target;
  apr_pool_t *pool = target->pool;
  // bad_alloc can come from the key strings used in merge_rows.
  try {
    for (RowCollection *sourceCollection = source->firstCollection; sourceCollection != nullptr;
         sourceCollection = sourceCollection->next) {
      // A table the target already holds is merged row by row by key; any other table is copied
      // whole as a new collection.
      if (find_collection(target, sourceCollection->tableName) != nullptr) {
        merge_rows(sourceCollection, target);
        continue;
      }
      const int32_t count = name_count(sourceCollection->columnNames);
      // Both arrays get one zeroed slot more than the columns, so the name list ends in a null.
      auto **names = static_cast<char **>(apr_pcalloc(pool, (static_cast<size_t>(count) + 1) * sizeof(char *)));
      auto *types = static_cast<unsigned char *>(apr_pcalloc(pool, static_cast<size_t>(count) + 1));
      RowCollection *collection = nullptr;
      if (names != nullptr && types != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
          names[i] = pool_text(sourceCollection->columnNames[i], pool);
          types[i] = sourceCollection->columnTypes[i];
        }
        collection = CreateRowCollection(sourceCollection->tableName, names, types, pool);
      }
      if (collection == nullptr) {
        LogError("tempRowCollection is NULL\n");
        // Null is returned here, but collections handled before this one are already merged into
        // the target.
        return nullptr;
      }
      // The collection is added before its rows, because InsertRowUnit looks the row's table up in
      // the target.
      AddRowCollectionToDO(target, collection);
      for (RowUnit *row = sourceCollection->firstRow; row != nullptr; row = row->next) {
        // A row both new and deleted was never stored and so is left out.
        if (row->state == (ROW_STATE_NEW | ROW_STATE_DELETED)) continue;
        // The copy keeps the source row's state: a stored or updated row
        // becomes no insert, so saving the merged object writes only changes.
        RowUnit *added = add_copy(row, sourceCollection, target);
        if (added != nullptr) added->state = row->state;
      }
    }
  } catch (const std::bad_alloc &) {
    // Null signals failure; changes made before the throw stay in the target.
    return nullptr;
  }
  return target;
}

DataObject *CloneDataObject(DataObject *source) {
  LogTrace("@@@@  Inside CloneDataObject @@@@\n");
  if (source == nullptr) return nullptr;
  // The clone has its own pool; everything copied below is allocated there.
  DataObject *clone = CreateDataObject();
  if (clone == nullptr) return nullptr;
  clone->tableCount = source->tableCount;
  // selectQuery is set to the source's own pointer, while table names and collections are copied
  // into the clone's pool.
  clone->selectQuery = source->selectQuery;
  for (VectorNode *link = source->tableList->head; link != nullptr; link = link->next) {
    if (AddElementData(clone->tableList, pool_text(static_cast<const char *>(link->element), clone->pool)) != TRUE) {
      // Any failure frees the whole clone, so the caller gets either a full copy or null.
      FreeDataObject(clone);
      return nullptr;
    }
  }
  RowCollection *last = nullptr;
  for (RowCollection *collection = source->firstCollection; collection != nullptr; collection = collection->next) {
    // Rows are keyed through the source's collection, which is why the source is passed along.
    RowCollection *copy = CloneRowCollection(collection, clone, source);
    if (copy == nullptr) {
      FreeDataObject(clone);
      return nullptr;
    }
    // Collections are linked directly in source order, with last as the tail, instead of through
    // AddRowCollectionToDO.
    if (last == nullptr) {
      clone->firstCollection = copy;
    } else {
      last->next = copy;
    }
    last = copy;
  }
  return clone;
}

RowCollection *CloneRowCollection(RowCollection *rowCollection, DataObject *newObject, DataObject *source) {
  LogTrace("@@@@ Inside CloneRowCollection  @@@@\n");
  if (rowCollection == nullptr || newObject == nullptr) return nullptr;
  apr_pool_t *pool = newObject->pool;
  const int32_t count = name_count(rowCollection->columnNames);
  // All three blocks are zeroed, so the copied name list ends in a null and unset row links are
  // null.
  auto *copy = static_cast<RowCollection *>(apr_pcalloc(pool, sizeof(RowCollection)));
  char **names = static_cast<char **>(apr_pcalloc(pool, (static_cast<size_t>(count) + 1) * sizeof(char *)));
  auto *types = static_cast<unsigned char *>(apr_pcalloc(pool, static_cast<size_t>(count) + 1));
  if (copy == nullptr || names == nullptr || types == nullptr) {
    LogError("MEMEORY_ALLOCATION_FAILURE.\n");
    return nullptr;
  }
  copy->tableName = pool_text(rowCollection->tableName, pool);
  // The table definition is looked up again by name, not taken from the source collection.
  copy->tableDefn = GetTableDefn(rowCollection->tableName);
  if (copy->tableDefn == nullptr) {
    LogError("No Table Definition found for table %s.\n", rowCollection->tableName);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    names[i] = pool_text(rowCollection->columnNames[i], pool);
    types[i] = rowCollection->columnTypes[i];
  }
  copy->columnNames = names;
  copy->columnTypes = types;
  RowUnit *last = nullptr;
  // Rows are cloned in order and each is entered in newObject's key hash; a failure returns null
  // with the keys of the rows before it already entered.
  for (RowUnit *row = rowCollection->firstRow; row != nullptr; row = row->next) {
    RowUnit *rowCopy = CloneRowUnit(row, newObject, source);
    if (rowCopy == nullptr) return nullptr;
    if (last == nullptr) {
      copy->firstRow = rowCopy;
    } else {
      last->next = rowCopy;
    }
    last = rowCopy;
  }
  // lastRow stays null when the source has no rows.
  copy->lastRow = last;
  return copy;
}

RowUnit *CloneRowUnit(RowUnit *rowUnit, DataObject *newObject, DataObject *source) {
  LogTrace("@@@@ Inside CloneRowUnit @@@@\n");
  // The collection is found in the source by the row's table name, so column types come from the
  // source.
  RowCollection *collection =
      rowUnit != nullptr && source != nullptr ? find_collection(source, rowUnit->tableName) : nullptr;
  if (collection == nullptr || newObject == nullptr) return nullptr;
  // The row is copied with its own valueCount rather than the collection's column count.
  RowUnit *copy = copy_row(rowUnit, rowUnit->valueCount, collection->columnTypes, newObject->pool);
  if (copy == nullptr) return nullptr;
  // Cleared so the clone does not link into the source's rows; CloneRowCollection sets the link.
  copy->next = nullptr;
  // Keys come from the source collection's columns, which the copy shares.
  char *key = collection_key_string(copy, collection, newObject);
  // A missing key string or a refused key entry fails this row and, through CloneRowCollection,
  // the whole clone.
  if (key == nullptr || CheckForPKEntry(key, copy, newObject) != TRUE) {
    LogError("Cannot add the newRowUnit into hash table.\n");
    return nullptr;
  }
  return copy;
}

}  // extern "C"
