// Thread start and the worker-thread slots. POSIX has no thread suspension,
// so a parked worker waits on its own record's condition variable; a resume
// that arrives before the park is remembered and not lost.

#include "zorrel/runtime/threads.h"

#include <pthread.h>
#include <stdlib.h>

#include "zorrel/runtime/log.h"

// Per-thread parking record. resumePending is read and written only under mutex, and it carries a
// resume that arrives while the worker is not yet waiting.
struct ThreadRecord {
  pthread_t thread;
  pthread_mutex_t mutex;
  pthread_cond_t resumed;
  int resumePending;
};

namespace {

struct StartBlock {
  ThreadRoutine routine;
  void *argument;
};

void *run_thread(void *raw) {
  // The new thread copies its start block and frees it, so the creator hands over ownership and
  // need not keep the block alive.
  StartBlock start = *static_cast<StartBlock *>(raw);
  free(raw);
  // The routine's result is discarded; the thread is detached and nothing joins it.
  start.routine(start.argument);
  return nullptr;
}

void set_status(ThreadSlot *slot, unsigned char status) {
  // Release on store and acquire on load mean that a reader who sees a status also sees the writes
  // made before it was set.
  __atomic_store_n(&slot->status, status, __ATOMIC_RELEASE);
}

unsigned char status_of(const ThreadSlot *slot) {
  return __atomic_load_n(&slot->status, __ATOMIC_ACQUIRE);
}

}  // namespace

extern "C" {

ThreadRecord *CreateNewThread(ThreadRoutine routine, void *argument) {
  LogTrace("\n\t@@@@@ Inside CreateNewThread() @@@@@\n");
  // The record is released with free() by its owner, so it holds only
  // plain-data members with static initialisers.
  auto *record = static_cast<ThreadRecord *>(calloc(1, sizeof(ThreadRecord)));
  auto *start = static_cast<StartBlock *>(malloc(sizeof(StartBlock)));
  pthread_attr_t attributes;
  bool attributes_ready = false;
  if (record != nullptr && start != nullptr && routine != nullptr) {
    record->mutex = PTHREAD_MUTEX_INITIALIZER;
    record->resumed = PTHREAD_COND_INITIALIZER;
    *start = StartBlock{routine, argument};
    attributes_ready = pthread_attr_init(&attributes) == 0 &&
                       pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    // On success the start block belongs to run_thread, and only the attributes are released here.
    if (attributes_ready && pthread_create(&record->thread, &attributes, run_thread, start) == 0) {
      pthread_attr_destroy(&attributes);
      return record;
    }
  }
  if (attributes_ready) pthread_attr_destroy(&attributes);
  // Every failure path ends here, where the start block has not been handed over, so both
  // allocations are freed.
  free(start);
  free(record);
  LogDebug("Unable to create Thread\n");
  return nullptr;
}

void InitThreadInfo(void) { LogTrace("\n\t@@@@@ Inside InitThreadInfo() @@@@@\n"); }

void InitThreadSlots(ThreadSlot *slots, uint16_t count) {
  if (slots == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) set_status(&slots[i], THREAD_SLOT_EMPTY);
}

void FreeThreadSlots(ThreadSlot *slots, uint16_t count) {
  if (slots == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) {
    if (status_of(&slots[i]) == THREAD_SLOT_EMPTY) continue;
    set_status(&slots[i], THREAD_SLOT_EMPTY);
    // Only the record is freed; the thread it describes is not stopped or joined here.
    free(slots[i].thread);
    slots[i].thread = nullptr;
  }
}

int CheckThreadPool(ThreadSlot *slots, uint16_t count, uint16_t *index, uint16_t limit) {
  LogTrace("\n\t@@@@@ Inside CheckThreadPool() @@@@@\n");
  if (index == nullptr || (slots == nullptr && count > 0)) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (status_of(&slots[i]) == THREAD_SLOT_IDLE) {
      *index = i;
      return 1;
    }
  }
  // No idle slot: 4 when fewer than limit slots exist, otherwise 5.
  return count < limit ? 4 : 5;
}

void SuspendThreadSlot(ThreadSlot *slot) {
  if (slot == nullptr || slot->thread == nullptr) return;
  ThreadRecord *record = slot->thread;
  // IDLE is published before waiting, so CheckThreadPool can hand this slot out while the worker
  // is parked.
  set_status(slot, THREAD_SLOT_IDLE);
  pthread_mutex_lock(&record->mutex);
  while (!record->resumePending) pthread_cond_wait(&record->resumed, &record->mutex);
  // Consuming the flag means several resumes sent before one park wake the worker only once.
  record->resumePending = 0;
  pthread_mutex_unlock(&record->mutex);
  set_status(slot, THREAD_SLOT_BUSY);
}

void ResumeThreadSlot(ThreadSlot *slot) {
  if (slot == nullptr || slot->thread == nullptr) return;
  ThreadRecord *record = slot->thread;
  pthread_mutex_lock(&record->mutex);
  // The flag is set under the mutex, so a resume sent before the worker waits is kept rather than
  // lost.
  record->resumePending = 1;
  pthread_cond_signal(&record->resumed);
  pthread_mutex_unlock(&record->mutex);
}

}  // extern "C"
