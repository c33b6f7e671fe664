/* The received-message queue: a Vector whose elements are the caller's
 * messages, first in, first out. Producers and one consumer may run on
 * different threads: both sides take the Vector's object lock. */
#ifndef ZORREL_RUNTIME_MESSAGE_QUEUE_H
#define ZORREL_RUNTIME_MESSAGE_QUEUE_H

#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"

ZORREL_BEGIN_DECLS

/* Appends the message (not copied: the queue holds the pointer). The result
 * of AddElement (FALSE for a null queue); FALSE with "Buffer allocation is
 * failed !!!\n" (error level) when no link can be allocated. */
ZStatus AddRcvdMsgToQueue(Vector *queue, void *message);

/* Removes and returns the oldest message; null when the queue is empty or null. */
void *ReadMsgFromQueueForProcessing(Vector *queue);

ZORREL_END_DECLS

#endif
