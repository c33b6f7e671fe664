// Vector: a counted singly linked list of caller-owned element pointers.
//
// Locked operations hold the object lock keyed by the Vector's own address.
// That lock is not re-entrant, so nothing here calls a locked operation on a
// Vector whose lock it already holds: ordered insertion walks with the
// unlocked GetNthElement, and the composite operations (merge, clone,
// delete-by-element) take the lock through the operations they call.

#include "zorrel/runtime/vector.h"

#include <cstdlib>
#include <cstring>

#include "zorrel/runtime/log.h"
#include "zorrel/runtime/object_lock.h"

namespace {

// Holds the object lock of one Vector for a scope.
class VectorLock {
 public:
  explicit VectorLock(const Vector *vector) : key_(vector) { LockObject(key_); }
  ~VectorLock() { UnlockObject(key_); }
  VectorLock(const VectorLock &) = delete;
  VectorLock &operator=(const VectorLock &) = delete;

 private:
  const void *key_;
};

// Links `link` after `previous`, keeping the tail right. Caller holds the lock.
void link_after(Vector *vector, VectorNode *previous, VectorNode *link) {
  link->next = previous->next;
  previous->next = link;
  if (vector->tail == previous) vector->tail = link;
}

// Links `link` as the new head. Caller holds the lock.
void link_as_head(Vector *vector, VectorNode *link) {
  link->next = vector->head;
  vector->head = link;
  if (vector->tail == nullptr) vector->tail = link;
}

// Unlinks `link`, whose predecessor is `previous` (null for the head), and
// frees it. Caller holds the lock.
void unlink_and_free(Vector *vector, VectorNode *previous, VectorNode *link) {
  if (previous == nullptr) {
    vector->head = link->next;
  } else {
    previous->next = link->next;
  }
  if (vector->tail == link) vector->tail = previous;
  vector->count--;
  std::free(link);
}

// Places `link` in an ordered Vector by binary search over positions.
// Caller holds the lock; the Vector is not empty.
ZStatus add_ordered(Vector *vector, VectorNode *link) {
  const VectorComparator compare = vector->comparator;
  int32_t low = 0;
  int32_t high = vector->count;
  VectorNode *low_link = vector->head;
  VectorNode *high_link = nullptr;

  while (high - low != 1) {
    const int32_t middle = low + (high - low + 1) / 2;
    VectorNode *probe = GetNthElement(vector, middle - low, low_link);
    if (probe == nullptr) return FALSE;  // count disagrees with the links
    const signed char order = compare(link, probe);
    if (order == 0) return FALSE;
    if (order > 0) {
      low = middle;
      low_link = probe;
    } else {
      high = middle;
      high_link = probe;
    }
  }

  const signed char order = compare(link, low_link);
  if (order == 0) return FALSE;
  if (order < 0) {
    link_as_head(vector, link);
  } else {
    if (high_link == nullptr) high_link = low_link->next;
    if (high_link == nullptr) {
      link_after(vector, low_link, link);
    } else {
      const signed char high_order = compare(link, high_link);
      // Only an inconsistent comparator gets here with anything but a
      // negative order; an equal link is still refused.
      if (high_order == 0) return FALSE;
      link_after(vector, high_order < 0 ? low_link : high_link, link);
    }
  }
  vector->count++;
  return TRUE;
}

}  // namespace

extern "C" {

void InitVector(Vector *vector, VectorComparator *comparator) {
  LogTrace("\n\t@@@@@ Inside InitVector() @@@@@ \n");
  if (vector == nullptr) return;
  vector->head = nullptr;
  vector->count = 0;
  vector->tail = nullptr;
  vector->comparator = comparator != nullptr ? *comparator : nullptr;
}

Vector *CreateVector(void) {
  auto *vector = static_cast<Vector *>(std::calloc(1, sizeof(Vector)));
  if (vector == nullptr) LogError("MEMORY_ALLOCATION_FAILURE\n");
  return vector;
}

ZStatus AddElement(Vector *vector, VectorNode *link) {
  LogTrace("\n\t@@@@@ Inside AddElement() @@@@@ \n");
  if (vector == nullptr || link == nullptr) return FALSE;
  VectorLock lock(vector);
  link->next = nullptr;
  if (vector->head == nullptr) {
    vector->head = link;
    vector->tail = link;
    vector->count = 1;
    return TRUE;
  }
  if (vector->comparator == nullptr) {
    vector->tail->next = link;
    vector->tail = link;
    vector->count++;
    return TRUE;
  }
  return add_ordered(vector, link);
}

ZStatus AddElementData(Vector *vector, void *element) {
  if (vector == nullptr) return FALSE;
  auto *link = static_cast<VectorNode *>(std::malloc(sizeof(VectorNode)));
  if (link == nullptr) return FALSE;
  link->element = element;
  link->next = nullptr;
  const ZStatus status = AddElement(vector, link);
  if (status != TRUE) std::free(link);
  return status;
}

ZStatus InsertElementAt(Vector *vector, VectorNode *link, int32_t index) {
  LogTrace("\n\t@@@@@ Inside InsertElementAt() @@@@@ \n");
  if (vector == nullptr || link == nullptr) return FALSE;
  VectorLock lock(vector);
  if (index < 0 || index > vector->count) return FALSE;
  if (index == 0) {
    link_as_head(vector, link);
  } else {
    VectorNode *previous = vector->head;
    for (int32_t i = 1; i < index; ++i) previous = previous->next;
    link_after(vector, previous, link);
  }
  vector->count++;
  return TRUE;
}

ZStatus DeleteElement(Vector *vector, VectorNode *link) {
  LogTrace("\n\t@@@@@ Inside DeleteElement() @@@@@ \n");
  if (vector == nullptr || link == nullptr) return FALSE;
  VectorLock lock(vector);
  if (vector->head == nullptr) return FALSE;
  VectorNode *previous = nullptr;
  for (VectorNode *current = vector->head; current != nullptr; current = current->next) {
    if (current == link) {
      unlink_and_free(vector, previous, current);
      break;
    }
    previous = current;
  }
  return TRUE;
}

ZStatus DeleteElementAt(Vector *vector, int32_t index) {
  LogTrace("\n\t@@@@@ Inside DeleteElementAt() @@@@@ \n");
  if (vector == nullptr) return FALSE;
  VectorLock lock(vector);
  if (index < 0 || index >= vector->count || vector->head == nullptr) return FALSE;
  VectorNode *previous = nullptr;
  VectorNode *current = vector->head;
  for (int32_t i = 0; i < index && current != nullptr; ++i) {
    previous = current;
    current = current->next;
  }
  if (current == nullptr) return FALSE;
  unlink_and_free(vector, previous, current);
  return TRUE;
}

VectorNode *ElementAt(Vector *vector, int32_t index) {
  LogTrace("\n\t@@@@@ Inside ElementAt() @@@@@ \n");
  if (vector == nullptr) return nullptr;
  VectorLock lock(vector);
  if (index < 0 || index >= vector->count) return nullptr;
  VectorNode *current = vector->head;
  for (int32_t i = 0; i < index && current != nullptr; ++i) current = current->next;
  return current;
}

VectorNode *GetNthElement(Vector *vector, int32_t n, VectorNode *start) {
  LogTrace("\n\t@@@@@ Inside GetNthElement() @@@@@ \n");
  if (vector == nullptr || vector->count == 0 || n < 0 || n >= vector->count) return nullptr;
  VectorNode *current = start;
  for (int32_t i = 0; i < n && current != nullptr; ++i) current = current->next;
  return current;
}

ZStatus MergeVector(Vector *target, Vector *source) {
  LogTrace("\n\t@@@@@ Inside MergeVector() @@@@@ \n");
  // Merging a Vector into itself would free the links it just gained.
  if (target == nullptr || source == nullptr || target == source) return FALSE;
  // The source is walked by its links, in index order, rather than by index:
  // one pass instead of one walk per element.
  for (VectorNode *current = source->head; current != nullptr; current = current->next) {
    auto *link = static_cast<VectorNode *>(std::malloc(sizeof(VectorNode)));
    if (link == nullptr) return ZORREL_NO_MEMORY;
    link->element = current->element;
    // An ordered target refuses an element equal to one it holds; that
    // element is then dropped with the source's links.
    if (AddElement(target, link) != TRUE) std::free(link);
  }
  FreeVector(source);
  return TRUE;
}

ZStatus DeleteLCDVector(Vector *vector, void *element) {
  LogTrace("\n\t@@@@@ Inside DeleteLCDVector() @@@@@ \n");
  if (vector == nullptr) return FALSE;
  VectorLock lock(vector);
  VectorNode *previous = nullptr;
  for (VectorNode *current = vector->head; current != nullptr; current = current->next) {
    if (current->element == element) {
      unlink_and_free(vector, previous, current);
      return TRUE;
    }
    previous = current;
  }
  return FALSE;
}

Vector *CloneVector(Vector *vector) {
  LogTrace("@@@@ Inside CloneVector @@@@\n");
  if (vector == nullptr) {
    LogError("Cannot clone vector.  Vector is NULL.\n");
    return nullptr;
  }
  Vector *clone = CreateVector();
  if (clone == nullptr) return nullptr;
  for (VectorNode *current = vector->head; current != nullptr; current = current->next) {
    char *copy = nullptr;
    if (current->element != nullptr) {
      const auto *text = static_cast<const char *>(current->element);
      const size_t size = std::strlen(text) + 1;
      copy = static_cast<char *>(std::malloc(size));
      if (copy != nullptr) std::memcpy(copy, text, size);
    }
    if ((current->element != nullptr && copy == nullptr) || AddElementData(clone, copy) != TRUE) {
      std::free(copy);
      for (VectorNode *made = clone->head; made != nullptr; made = made->next) std::free(made->element);
      FreeVector(clone);
      std::free(clone);
      return nullptr;
    }
  }
  return clone;
}

void FreeVector(Vector *vector) {
  LogTrace("\n\t@@@@@ Inside FreeVector() @@@@@ \n");
  if (vector == nullptr) return;
  VectorLock lock(vector);
  VectorNode *current = vector->head;
  while (current != nullptr) {
    VectorNode *next = current->next;
    std::free(current);
    current = next;
  }
  vector->head = nullptr;
  vector->tail = nullptr;
  vector->count = 0;
}

}  // extern "C"
