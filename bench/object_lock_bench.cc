// An uncontended LockObject/UnlockObject pair against a std::mutex pair.
#include <mutex>

#include "bench/ratio_reporter.h"
#include "zorrel/runtime/object_lock.h"

namespace {

void BM_ObjectLockPair(benchmark::State &state) {
  // Only the address matters, as the lock's key; being static, it stays the same on every run.
  static int key;
  for (auto _ : state) {
    LockObject(&key);
    // Keeps the compiler from merging or moving the lock and unlock across the loop body.
    benchmark::ClobberMemory();
    UnlockObject(&key);
  }
}
BENCHMARK(BM_ObjectLockPair);

void BM_StdMutexPair(benchmark::State &state) {
  static std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutexPair);

// The object lock pair may cost at most twice the mutex pair.
qvbench::RegisterRatio lock_ratio("BM_ObjectLockPair", "BM_StdMutexPair", 2.0);

}  // namespace
