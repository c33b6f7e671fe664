/* StringBuffer: a growable, always terminated text buffer. */
#ifndef ZORREL_RUNTIME_STRING_BUFFER_H
#define ZORREL_RUNTIME_STRING_BUFFER_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

typedef struct StringBuffer {
  int32_t length;   /* characters held */
  char *text;       /* capacity + 1 bytes, always terminated; owner frees it */
  int32_t capacity;
  int32_t increment; /* growth step */
} StringBuffer;

/* 1, or ZORREL_NO_MEMORY when the block (capacity + 1 zero bytes) cannot be
 * allocated; FALSE for a null buffer or a negative capacity. */
ZStatus InitStringBuffer(StringBuffer *buffer, int32_t capacity, int32_t increment);

/* Capacity 10000, increment 1000. */
ZStatus InitDefaultStringBuffer(StringBuffer *buffer);

/* Appends `text`, growing by the fewest whole increments that hold it (to
 * exactly the length needed when the increment is not positive). 1, or
 * ZORREL_NO_MEMORY (the buffer is then unchanged); FALSE for a null text or
 * an uninitialised buffer. */
ZStatus AppendToStringBuffer(StringBuffer *buffer, const char *text);

ZORREL_END_DECLS

#endif
