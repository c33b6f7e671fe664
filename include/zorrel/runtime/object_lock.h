/* The per-address object lock that guards the library's shared structures. */
#ifndef ZORREL_RUNTIME_OBJECT_LOCK_H
#define ZORREL_RUNTIME_OBJECT_LOCK_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Returns when the caller holds `key`; waits while someone else holds it.
 * Not re-entrant: a thread must not take a key it already holds.
 * A null key is never held: the call returns at once. */
void LockObject(const void *key);

/* Releases `key`, whichever thread took it. A key nobody holds is ignored. */
void UnlockObject(const void *key);

/* Forgets every held key. Only for use while no other thread uses the locks. */
void ResetObjectLocks(void);

/* The lock's bookkeeping is statically initialised, so this only writes its
 * trace line; it returns a non-null token for callers that test it. */
void *InitMutex(void);

ZORREL_END_DECLS

#endif
