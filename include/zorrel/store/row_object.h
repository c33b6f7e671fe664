/* One row of an in-memory table: a value buffer and a size per column. */
#ifndef ZORREL_STORE_ROW_OBJECT_H
#define ZORREL_STORE_ROW_OBJECT_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Row states (bit flags of RowObject.state). */
#define ROW_STATE_STORED 1  /* the row exists in the backing database */
#define ROW_STATE_NEW 2
#define ROW_STATE_UPDATED 4
#define ROW_STATE_DELETED 8 /* marked for deletion */

typedef struct RowObject {
  void **values;    /* one buffer per column (bytes + a zero byte); null is NULL */
  int32_t *sizes;   /* byte size of each value */
  unsigned char state;
  struct RowObject *next; /* next row of the table, or null */
} RowObject;

ZORREL_END_DECLS

#endif
