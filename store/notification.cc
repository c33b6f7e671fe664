// Change notifications: the listener registry and the delivery of row
// changes to the listeners.
#include "zorrel/store/notification.h"

#include <stdlib.h>

#include "zorrel/runtime/copy_helpers.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/column_value.h"
#include "store/notification_internal.h"
#include "store/table_internal.h"

namespace {

// In registration order; a zeroed Vector is an empty one.
Vector listeners;

// Linear search in registration order, ignoring case. The first listener whose name matches wins,
// and a null name matches nothing.
VectorNode *find_listener(const char *name) {
  if (name == nullptr) return nullptr;
  for (VectorNode *link = listeners.head; link != nullptr; link = link->next) {
    const auto *listener = static_cast<const NotificationListener *>(link->element);
    if (listener != nullptr && CompareStringsNoCase(listener->name, name) == 0) return link;
  }
  return nullptr;
}

// The named listener's link; null when there are no listeners, or after the
// error line when none has that name.
VectorNode *existing_listener(const char *name) {
  // With no listeners registered the lookup fails without logging, so disabling or removing then
  // returns FALSE silently.
  if (listeners.count == 0) return nullptr;
  VectorNode *link = find_listener(name);
  if (link == nullptr) LogError("Listener with name %s doesn't exists\n", name != nullptr ? name : "(null)");
  return link;
}

void free_listener(NotificationListener *listener) {
  if (listener == nullptr) return;
  // Only the name and the record are freed; the tables array is left untouched.
  free(listener->name);
  free(listener);
}

// Orders the null-terminated array in place ignoring case: each position in
// turn receives the smallest of the entries from there on.
void sort_tables(char **tables) {
  if (tables == nullptr) return;
  // The binary search in IsListContains depends on this order. Example: {"b", "A", "c"} at j 0
  // finds "b" > "A" and swaps to {"A", "b", "c"}; no later comparison swaps.
  for (int32_t j = 0; tables[j] != nullptr; ++j) {
    for (int32_t k = j; tables[k] != nullptr; ++k) {
      if (CompareStringsNoCase(tables[j], tables[k]) > 0) {
        char *swap = tables[j];
        tables[j] = tables[k];
        tables[k] = swap;
      }
    }
  }
}

// A listener of eventType e hears a row in state s when e is 0, or s is e
// alone or with the deleted, updated or stored bit added.
bool wants_state(unsigned char eventType, unsigned char state) {
  // Only one extra bit is tolerated: a state holding eventType plus two of those bits does not
  // match.
  if (eventType == 0) return true;
  return state == eventType || state == (eventType | ROW_STATE_DELETED) ||
         state == (eventType | ROW_STATE_UPDATED) || state == (eventType | ROW_STATE_STORED);
}

// The notification of a row of a known table; null when memory runs out.
IMDSNotification *create_notification(const RowObject *row, const TableData *table) {
  if (row == nullptr || table == nullptr) return nullptr;
  auto *notification = static_cast<IMDSNotification *>(calloc(1, sizeof(IMDSNotification)));
  if (notification == nullptr) return nullptr;
  // A negative column count is treated as zero, and entries stays at least 1 so each calloc below
  // asks for a nonzero size.
  const int32_t count = table->columnCount > 0 ? table->columnCount : 0;
  notification->columnCount = count;
  const size_t entries = count > 0 ? static_cast<size_t>(count) : 1;
  notification->row = static_cast<RowObject *>(calloc(1, sizeof(RowObject)));
  notification->dataTypes = static_cast<unsigned char *>(calloc(entries, 1));
  // Every member starts zeroed by calloc, so FreeIMDSNotification can undo a partly built
  // notification at any failure point.
  if (notification->row == nullptr || notification->dataTypes == nullptr ||
      AllocateAndCopyString(&notification->tableName, table->name) != TRUE) {
    FreeIMDSNotification(notification);
    return nullptr;
  }
  RowObject *copy = notification->row;
  // The state is copied so that deliver can filter listeners by event type.
  copy->state = row->state;
  copy->values = static_cast<void **>(calloc(entries, sizeof(void *)));
  copy->sizes = static_cast<int32_t *>(calloc(entries, sizeof(int32_t)));
  if (copy->values == nullptr || copy->sizes == nullptr) {
    FreeIMDSNotification(notification);
    return nullptr;
  }
  const zorrel::tables::Layout layout = zorrel::tables::Layout::of(table);
  const VectorNode *link = layout.columns() != nullptr ? layout.columns()->head : nullptr;
  // The layout link advances with i and turns null once the layout has fewer columns than
  // columnCount.
  for (int32_t i = 0; i < count; ++i, link = link != nullptr ? link->next : nullptr) {
    const unsigned char type = layout.type_of(link);
    const void *value = row->values != nullptr ? row->values[i] : nullptr;
    const int32_t size = row->sizes != nullptr ? row->sizes[i] : 0;
    notification->dataTypes[i] = type;
    copy->sizes[i] = size;
    if (value != nullptr) {
      // CopyValue returns null on memory failure and for a negative size; either case is caught
      // below and the whole notification is dropped.
      copy->values[i] = zorrel::tables::CopyValue(value, size, type);
    } else {
      // An empty value: zero bytes enough for the size given and for an
      // empty date-time record, so it is freed like any value of its type.
      const size_t bytes = size > 0 ? static_cast<size_t>(size) + 1 : 1;
      // Example: a size of 10 asks for 11 bytes, raised to sizeof(NorDateTime) when that is
      // larger.
      copy->values[i] = calloc(1, bytes > sizeof(NorDateTime) ? bytes : sizeof(NorDateTime));
    }
    if (copy->values[i] == nullptr) {
      FreeIMDSNotification(notification);
      return nullptr;
    }
  }
  notification->timestamp = GetCurrentNorDateTime();
  if (notification->timestamp == nullptr) {
    FreeIMDSNotification(notification);
    return nullptr;
  }
  return notification;
}

// Hands the notification to every listener that wants it.
void deliver(IMDSNotification *notification, const char *tableName) {
  // Every listener receives the same notification object, so callbacks share it.
  const unsigned char state = notification->row->state;
  VectorNode *link = listeners.head;
  while (link != nullptr) {
    // A callback may remove its own listener.
    VectorNode *next = link->next;
    const auto *listener = static_cast<const NotificationListener *>(link->element);
    // Checks run in order: enabled flag, then table list, then event type. A listener passing them
    // all but lacking a callback is skipped silently.
    if (listener->enabled == 0) {
      LogDebug("Listener %s  disabled\n", listener->name);
    } else if (IsListContains(listener->tables, tableName) != TRUE) {
      LogDebug("Listener not registered for %s table\n", tableName);
    } else if (!wants_state(listener->eventType, state)) {
      LogDebug("Listener not registered for Eventype %d\n", state);
    } else if (listener->callback != nullptr) {
      listener->callback(notification, listener->name);
    }
    link = next;
  }
}

}  // namespace

namespace zorrel::tables {

// Unlike SendNotification, this needs no lookup by name. Nothing is copied when there are no
// listeners or the table is null.
void NotifyRowChange(const RowObject *row, const TableData *table) {
  LogTrace("In send notification\n");
  if (listeners.count == 0 || table == nullptr) return;
  LogTrace("In CreateIMDSNotification \n");
  IMDSNotification *notification = create_notification(row, table);
  if (notification == nullptr) return;
  deliver(notification, table->name);
  // The notification lives only for this delivery, so callbacks cannot keep pointers into it.
  FreeIMDSNotification(notification);
}

}  // namespace zorrel::tables

// Hands out the registry itself, not a copy, so changes made through it affect delivery.
Vector *GetNotificationListeners(void) { return &listeners; }

void InitNotification(void) {
  // Frees any listeners left from an earlier initialisation before resetting, so repeated calls do
  // not leak them.
  while (listeners.head != nullptr) {
    auto *listener = static_cast<NotificationListener *>(listeners.head->element);
    DeleteElement(&listeners, listeners.head);
    free_listener(listener);
  }
  InitVector(&listeners, nullptr);
}

ZStatus AddNotificationListener(const char *name, unsigned char eventType,
                                NotificationCallback callback, unsigned char enabled,
                                char **tables) {
  LogTrace("In Add notification Listener\n");
  if (name == nullptr) return FALSE;
  // A duplicate name (ignoring case) logs an error yet returns TRUE, and the existing listener's
  // settings stay unchanged.
  if (listeners.count != 0 && find_listener(name) != nullptr) {
    LogError("Listener with same name exists %s\n", name);
    return TRUE;
  }
  auto *listener = static_cast<NotificationListener *>(calloc(1, sizeof(NotificationListener)));
  if (listener == nullptr || AllocateAndCopyString(&listener->name, name) != TRUE) {
    LogError("Buffer Allocation is failed for listener!!!\n");
    free(listener);
    return FALSE;
  }
  auto *link = static_cast<VectorNode *>(calloc(1, sizeof(VectorNode)));
  if (link == nullptr) {
    LogError("Buffer allocation is failed for nodePtr !!!\n");
    free_listener(listener);
    return FALSE;
  }
  // The caller's array is sorted in place and kept by pointer, so it must stay alive and unchanged
  // while the listener is registered.
  sort_tables(tables);
  listener->tables = tables;
  listener->enabled = enabled;
  listener->eventType = eventType;
  listener->callback = callback;
  link->element = listener;
  // If the registry refuses the link, both allocations are released so nothing is left half
  // registered.
  if (AddElement(&listeners, link) != TRUE) {
    free(link);
    free_listener(listener);
    return FALSE;
  }
  LogDebug("Listener with name %s added\n", listener->name);
  return TRUE;
}

ZStatus DisableNotificationListener(const char *name) {
  LogTrace("In Disable notification\n");
  VectorNode *link = existing_listener(name);
  if (link == nullptr) return FALSE;
  auto *listener = static_cast<NotificationListener *>(link->element);
  // The listener stays registered; from now on deliver only logs it and skips it.
  listener->enabled = 0;
  LogDebug("Listener with name %s disabled\n", listener->name);
  return TRUE;
}

ZStatus RemoveNotificationListener(const char *name) {
  LogTrace("In Remove notification\n");
  VectorNode *link = existing_listener(name);
  if (link == nullptr) return FALSE;
  auto *listener = static_cast<NotificationListener *>(link->element);
  DeleteElement(&listeners, link);
  LogDebug("Listener with name %s removed\n", listener->name);
  free_listener(listener);
  return TRUE;
}

void DeInitNotification(void) {
  LogTrace("In DeInit notification\n");
  // Same teardown as InitNotification, but the registry is not reinitialised afterwards.
  while (listeners.head != nullptr) {
    auto *listener = static_cast<NotificationListener *>(listeners.head->element);
    DeleteElement(&listeners, listeners.head);
    LogTrace("Listener with name %s removed\n", listener->name);
    free_listener(listener);
  }
}

void SendNotification(const RowObject *row, const char *tableName) {
  LogTrace("In send notification\n");
  if (listeners.count == 0) return;
  // The table is looked up by name; an unknown name yields no notification, so nothing is
  // delivered.
  IMDSNotification *notification = CreateIMDSNotification(row, tableName);
  if (notification == nullptr) return;
  deliver(notification, tableName);
  FreeIMDSNotification(notification);
}

IMDSNotification *CreateIMDSNotification(const RowObject *row, const char *tableName) {
  LogTrace("In CreateIMDSNotification \n");
  // A null row returns null before any table lookup.
  if (row == nullptr) return nullptr;
  return create_notification(row, GetTableDataByName(tableName));
}

void FreeIMDSNotification(IMDSNotification *notification) {
  if (notification == nullptr) return;
  RowObject *row = notification->row;
  if (row != nullptr) {
    if (row->values != nullptr) {
      // Each value is freed by the type recorded for its column; a missing type or size array
      // falls back to 0.
      for (int32_t i = 0; i < notification->columnCount; ++i) {
        const unsigned char type = notification->dataTypes != nullptr ? notification->dataTypes[i] : 0;
        FreeColumnValue(row->values[i], row->sizes != nullptr ? row->sizes[i] : 0, type);
      }
    }
    free(row->values);
    free(row->sizes);
    free(row);
  }
  FreeNorDateTime(notification->timestamp);
  free(notification->dataTypes);
  free(notification->tableName);
  free(notification);
}

// Binary search over the null-terminated list, which must be sorted ignoring case, as sort_tables
// leaves it; low and high are 1-based positions. Example: {"A", "B", "C"} and "c": middle 2 gives
// "B" < "c", so low becomes 3; middle 3 matches and returns TRUE.
ZStatus IsListContains(char **tables, const char *tableName) {
  LogTrace("@@@ Inside IsListContains @@@\n");
  if (tables != nullptr && tableName != nullptr) {
    int32_t count = 0;
    while (tables[count] != nullptr) ++count;
    int32_t low = 1;
    int32_t high = count;
    while (high >= low) {
      const int32_t middle = (low + high) / 2;
      const int order = CompareStringsNoCase(tables[middle - 1], tableName);
      if (order == 0) return TRUE;
      if (order > 0) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
  }
  // Reached on a miss, and also when either argument is null.
  LogDebug("List doesn't contains key \n");
  return FALSE;
}
