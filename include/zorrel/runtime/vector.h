/* Vector: the library's counted, singly linked list of untyped element
 * pointers. Users walk the links directly (head, next). A Vector owns its
 * links, never its elements. Locked operations hold the object lock keyed by
 * the Vector's address. */
#ifndef ZORREL_RUNTIME_VECTOR_H
#define ZORREL_RUNTIME_VECTOR_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

typedef struct VectorNode {
  void *element; /* first field: a link may be read as a pointer to its element */
  struct VectorNode *next;
} VectorNode;

/* Ordering of an ordered Vector: negative when `newLink` sorts before
 * `existing`, zero when equal, positive when after. */
typedef signed char (*VectorComparator)(VectorNode *newLink, VectorNode *existing);

typedef struct Vector {
  VectorNode *head;
  int32_t count;
  VectorNode *tail;
  VectorComparator comparator;
} Vector;

/* Clears the Vector; copies *comparator when given. Leaks nothing only on an
 * empty Vector: existing links are not freed. */
void InitVector(Vector *vector, VectorComparator *comparator);

/* New empty unordered Vector (free it with free() after FreeVector); null when
 * memory is exhausted. */
Vector *CreateVector(void);

/* Links a caller-allocated link (malloc'd: delete operations free() it).
 * TRUE; FALSE for null arguments or when an ordered Vector holds an equal link. */
ZStatus AddElement(Vector *vector, VectorNode *link);

/* Allocates a link for `element` and adds it; FALSE when that fails. */
ZStatus AddElementData(Vector *vector, void *element);

/* Links `link` at `index` (0..count). FALSE for an index out of range. */
ZStatus InsertElementAt(Vector *vector, VectorNode *link, int32_t index);

/* Unlinks and frees `link` when present. TRUE whether or not it was found;
 * FALSE for an empty Vector or a null link. */
ZStatus DeleteElement(Vector *vector, VectorNode *link);

/* Unlinks and frees the link at `index`; FALSE when there is none. */
ZStatus DeleteElementAt(Vector *vector, int32_t index);

/* The link at `index`, or null. */
VectorNode *ElementAt(Vector *vector, int32_t index);

/* The link `n` steps after `start` (unlocked), or null when n is negative or
 * not below count, or the walk runs off the end. */
VectorNode *GetNthElement(Vector *vector, int32_t n, VectorNode *start);

/* Adds every element of `source`, in order, to `target` on new links (an
 * ordered target drops elements equal to ones it holds) and empties `source`.
 * 1; FALSE for a null Vector or target == source; ZORREL_NO_MEMORY when a link
 * cannot be allocated: merging stops there, the source keeps its links. */
ZStatus MergeVector(Vector *target, Vector *source);

/* Removes the link whose element is this very pointer. TRUE when found. */
ZStatus DeleteLCDVector(Vector *vector, void *element);

/* New unordered Vector of fresh copies of every text element, in order (a
 * null element stays null); null on failure (nothing is left allocated). */
Vector *CloneVector(Vector *vector);

/* Frees every link; leaves the Vector empty. Elements are untouched. */
void FreeVector(Vector *vector);

ZORREL_END_DECLS

#endif
