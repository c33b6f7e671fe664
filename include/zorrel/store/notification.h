/* Change notifications of in-memory tables. A listener names the tables it
 * wants (a null-terminated array), the row state it wants (0: every change)
 * and a callback; whenever a row of one of those tables is added, updated or
 * unlinked, every enabled listener that wants it is called with a private
 * copy of the row, stamped with the current local date and time. Callbacks
 * run on the changing thread, inside the table operation, and must copy
 * what they keep: the notification is freed when they return. */
#ifndef ZORREL_STORE_NOTIFICATION_H
#define ZORREL_STORE_NOTIFICATION_H

#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"
#include "zorrel/store/row_object.h"

ZORREL_BEGIN_DECLS

/* One change of one row. */
typedef struct IMDSNotification {
  char *tableName;        /* copy of the table's name */
  RowObject *row;         /* copy: every value copied (a NULL value becomes an
                             empty value), the sizes, the state; no successor */
  NorDateTime *timestamp; /* local date and time of the change */
  int32_t columnCount;    /* entries of the row's arrays */
  unsigned char *dataTypes; /* the column type codes, for freeing the copy */
} IMDSNotification;

/* Called for each matching change with the listener's name; the result is
 * ignored. */
typedef ZStatus (*NotificationCallback)(IMDSNotification *notification, const char *listenerName);

typedef struct NotificationListener {
  char *name;           /* the registry's own copy */
  char **tables;        /* null-terminated; the caller's, sorted on registration */
  unsigned char enabled; /* 0: disabled */
  unsigned char eventType; /* row state wanted; 0: every change */
  NotificationCallback callback;
} NotificationListener;

/* The listener registry (a Vector of NotificationListener, in registration
 * order). */
Vector *GetNotificationListeners(void);

/* Makes the listener registry empty, freeing any listeners it held. */
void InitNotification(void);

/* Registers a listener under a copy of name (the caller keeps its text)
 * and sorts the tables array in place, ignoring case; the array stays the
 * caller's and must outlive the listener. TRUE when added, and also without
 * adding when a listener of that name (ignoring case) exists; FALSE for a
 * null name or when memory runs out. */
ZStatus AddNotificationListener(const char *name, unsigned char eventType,
                                NotificationCallback callback, unsigned char enabled,
                                char **tables);

/* Disables the listener of that name (ignoring case) for good. FALSE when
 * the registry is empty or holds no such listener. */
ZStatus DisableNotificationListener(const char *name);

/* Removes and frees the listener of that name (not its tables array).
 * FALSE when the registry is empty or holds no such listener. */
ZStatus RemoveNotificationListener(const char *name);

/* Removes and frees every listener. */
void DeInitNotification(void);

/* Calls every enabled listener that wants this change of a row of the
 * table: the row's state s is wanted by a listener of eventType e when e is
 * 0 or s is e, or e with bit 8, 4 or 1 added. */
void SendNotification(const RowObject *row, const char *tableName);

/* A new notification of the row of the registered table; null when the row
 * is null, the table is not registered or memory runs out. Free it with
 * FreeIMDSNotification. */
IMDSNotification *CreateIMDSNotification(const RowObject *row, const char *tableName);

/* Frees the notification with its copies. No effect for null. */
void FreeIMDSNotification(IMDSNotification *notification);

/* TRUE when tableName is in the sorted, null-terminated array, ignoring
 * case (binary search). */
ZStatus IsListContains(char **tables, const char *tableName);

ZORREL_END_DECLS

#endif
