/*
 * Passes received messages through a Vector. AddRcvdMsgToQueue wraps each message pointer in a
 * calloc'd node for AddElement, and ReadMsgFromQueueForProcessing unlinks the head node under the
 * queue's object lock, frees it and returns the message. The message itself is never copied or
 * freed here.
 */
#include "zorrel/runtime/message_queue.h"

#include <cstdlib>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/object_lock.h"
#include "runtime/trace_entry.h"

ZStatus AddRcvdMsgToQueue(Vector *queue, void *message) {
  zorrel::TraceEntry("AddRcvdMsgToQueue");
  auto *link = static_cast<VectorNode *>(std::calloc(1, sizeof(VectorNode)));
  if (link == nullptr) {
    LogError("Buffer allocation is failed !!!\n");
    return FALSE;
  }
  link->element = message;
  const ZStatus status = AddElement(queue, link);
  // The node is freed only when AddElement rejects it; otherwise it stays linked until it is read.
  if (status != TRUE) std::free(link);
  return status;
}

void *ReadMsgFromQueueForProcessing(Vector *queue) {
  zorrel::TraceEntry("ReadMsgFromQueueForProcessing");
  if (queue == nullptr) return nullptr;
  LockObject(queue);
  VectorNode *first = queue->head;
  if (first == nullptr) {
    UnlockObject(queue);
    return nullptr;
  }
  queue->head = first->next;
  // When the last node leaves, tail follows head to null.
  if (queue->tail == first) queue->tail = queue->head;
  --queue->count;
  UnlockObject(queue);
  void *message = first->element;
  std::free(first);
  return message;
}
