/* The memory-pool facility (APR pools) and copies into pool memory. */
#ifndef ZORREL_RUNTIME_MEM_POOL_H
#define ZORREL_RUNTIME_MEM_POOL_H

#include <apr_pools.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Starts the pool facility (reference-counted: each call needs one
 * TerminateMemPool). TRUE, or FALSE when it cannot start. */
ZStatus InitializeMemPool(void);

/* Ends one InitializeMemPool; the last one destroys every pool. */
void TerminateMemPool(void);

/* *out receives n + 1 bytes from the pool: the n source bytes and a zero.
 * TRUE; FALSE for a null out, pool or source (with n > 0) or an exhausted pool. */
ZStatus PoolCopyBytes(void **out, const void *source, size_t n, apr_pool_t *pool);

/* *out receives a pool copy of the text. TRUE; FALSE as PoolCopyBytes. */
ZStatus PoolCopyString(char **out, const char *source, apr_pool_t *pool);

ZORREL_END_DECLS

#endif
