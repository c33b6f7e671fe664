/* Thread start and the worker-thread slot helpers. */
#ifndef ZORREL_RUNTIME_THREADS_H
#define ZORREL_RUNTIME_THREADS_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Entry point of a thread started with CreateNewThread. */
typedef unsigned (*ThreadRoutine)(void *argument);

/* A started thread: a heap record, released with free() (FreeThreadSlots does
 * this for the threads it holds). The thread runs detached; releasing the
 * record does not stop it. It carries the wait used to park the thread. */
typedef struct ThreadRecord ThreadRecord;

/* Worker slot: status 0 empty, 1 idle (parked, waiting for work), 2 busy. */
typedef struct ThreadSlot {
  unsigned char status;
  ThreadRecord *thread;
} ThreadSlot;

enum {
  THREAD_SLOT_EMPTY = 0,
  THREAD_SLOT_IDLE = 1,
  THREAD_SLOT_BUSY = 2,
};

/* Starts `routine(argument)` on a new thread at once. Null with the debug line
 * "Unable to create Thread\n" when it cannot be started. */
ThreadRecord *CreateNewThread(ThreadRoutine routine, void *argument);

/* Writes its trace line only. */
void InitThreadInfo(void);

/* Sets every slot's status to 0. */
void InitThreadSlots(ThreadSlot *slots, uint16_t count);

/* Empties every used slot and frees its thread record with free(). */
void FreeThreadSlots(ThreadSlot *slots, uint16_t count);

/* 1 with *index of the first idle slot; else 4 when count is below the
 * limit (the pool may grow), 5 when it is not. 0 for a null index or table. */
int CheckThreadPool(ThreadSlot *slots, uint16_t count, uint16_t *index, uint16_t limit);

/* Called by the slot's own worker: marks it idle, parks until ResumeThreadSlot,
 * then marks it busy. A resume that came first is not lost. */
void SuspendThreadSlot(ThreadSlot *slot);

/* Wakes the worker parked in the slot (or lets its next park return at once). */
void ResumeThreadSlot(ThreadSlot *slot);

ZORREL_END_DECLS

#endif
