// The memory-pool facility over APR, and copies into pool memory.
//
// APR's own start/stop count is not thread-safe, so the library keeps its own
// count under a mutex and starts APR on the first start, stops it on the last.
// A pool without an abort function (the library installs none) answers an
// exhausted allocation with null, which the copies report as FALSE.

#include "zorrel/runtime/mem_pool.h"

#include <apr_general.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex g_pool_facility_mutex;
int g_pool_facility_users = 0;

}  // namespace

extern "C" {

ZStatus InitializeMemPool(void) {
  std::lock_guard guard(g_pool_facility_mutex);
  if (g_pool_facility_users == 0 && apr_initialize() != APR_SUCCESS) {
    apr_terminate();  // undoes APR's own count of the failed start
    return FALSE;
  }
  ++g_pool_facility_users;
  return TRUE;
}

void TerminateMemPool(void) {
  std::lock_guard guard(g_pool_facility_mutex);
  if (g_pool_facility_users == 0) return;
  if (--g_pool_facility_users == 0) apr_terminate();
}

ZStatus PoolCopyBytes(void **out, const void *source, size_t n, apr_pool_t *pool) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  if (pool == nullptr || (source == nullptr && n > 0) || n == SIZE_MAX) return FALSE;
  auto *copy = static_cast<char *>(apr_palloc(pool, n + 1));
  if (copy == nullptr) return FALSE;
  if (n > 0) std::memcpy(copy, source, n);
  copy[n] = '\0';
  *out = copy;
  return TRUE;
}

ZStatus PoolCopyString(char **out, const char *source, apr_pool_t *pool) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  if (source == nullptr) return FALSE;
  void *copy = nullptr;
  if (PoolCopyBytes(&copy, source, std::strlen(source), pool) != TRUE) return FALSE;
  *out = static_cast<char *>(copy);
  return TRUE;
}

}  // extern "C"
