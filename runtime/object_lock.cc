// The per-address object lock.
//
// Keys hash to a fixed table of buckets. A bucket's word holds 0 (free), the
// one key held in it (the fast path: one compare-and-swap to take, one to
// give back), or kShared, meaning the bucket's held keys live in a list
// guarded by the bucket's mutex. Waiters only ever wait in shared mode, so a
// release that finds kShared takes the mutex and wakes them; an uncontended
// pair costs about what a mutex lock/unlock pair costs.

#include "zorrel/runtime/object_lock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/kernel.h"
#include "zorrel/runtime/log.h"

namespace {

constexpr std::uintptr_t kFree = 0;
constexpr std::uintptr_t kShared = ~static_cast<std::uintptr_t>(0);  // never an object's address
constexpr std::size_t kBucketCount = 1024;

struct alignas(64) Bucket {
  std::atomic<std::uintptr_t> word{kFree};
  std::mutex mutex;                 // guards `held` and the kShared transitions
  std::condition_variable released;
  std::vector<std::uintptr_t> held;  // the bucket's held keys in shared mode
  int waiters = 0;
};

std::array<Bucket, kBucketCount> g_buckets;

Bucket &bucket_of(std::uintptr_t key) {
  // Fibonacci hashing of the address without its alignment bits.
  const std::uint64_t mixed = static_cast<std::uint64_t>(key >> 3) * 0x9E3779B97F4A7C15ull;
  return g_buckets[mixed >> (64 - 10)];
}

bool holds(const Bucket &bucket, std::uintptr_t key) {
  return std::find(bucket.held.begin(), bucket.held.end(), key) != bucket.held.end();
}

// Takes `key` under the bucket's mutex, waiting while it is held.
[[gnu::noinline]] void lock_slow(Bucket &bucket, std::uintptr_t key) {
  std::unique_lock guard(bucket.mutex);
  for (;;) {
    std::uintptr_t word = bucket.word.load(std::memory_order_acquire);
    if (word == kFree) {
      if (bucket.word.compare_exchange_weak(word, key, std::memory_order_acquire)) return;
      continue;
    }
    if (word != kShared) {
      // One key held on the fast path: move it into the list so that its
      // release comes through the mutex and wakes whoever waits here.
      try {
        bucket.held.reserve(bucket.held.size() + 2);
      } catch (const std::bad_alloc &) {
        guard.unlock();
        plat::sleep_milliseconds(1);
        guard.lock();
        continue;
      }
      if (bucket.word.compare_exchange_weak(word, kShared, std::memory_order_acq_rel)) {
        bucket.held.push_back(word);
      }
      continue;
    }
    if (holds(bucket, key)) {
      ++bucket.waiters;
      bucket.released.wait(guard);
      --bucket.waiters;
      continue;
    }
    try {
      bucket.held.push_back(key);
      return;
    } catch (const std::bad_alloc &) {
      guard.unlock();
      plat::sleep_milliseconds(1);
      guard.lock();
    }
  }
}

[[gnu::noinline]] void unlock_slow(Bucket &bucket, std::uintptr_t key) {
  std::lock_guard guard(bucket.mutex);
  for (;;) {
    std::uintptr_t word = bucket.word.load(std::memory_order_acquire);
    if (word == key) {
      if (bucket.word.compare_exchange_weak(word, kFree, std::memory_order_release)) return;
      continue;
    }
    if (word != kShared) return;  // not held
    auto found = std::find(bucket.held.begin(), bucket.held.end(), key);
    if (found == bucket.held.end()) return;
    bucket.held.erase(found);
    if (bucket.held.empty()) bucket.word.store(kFree, std::memory_order_release);
    if (bucket.waiters > 0) bucket.released.notify_all();
    return;
  }
}

}  // namespace

extern "C" {

void LockObject(const void *key) {
  const auto address = reinterpret_cast<std::uintptr_t>(key);
  if (address == kFree || address == kShared) return;
  Bucket &bucket = bucket_of(address);
  std::uintptr_t expected = kFree;
  if (bucket.word.compare_exchange_strong(expected, address, std::memory_order_acquire)) return;
  lock_slow(bucket, address);
}

void UnlockObject(const void *key) {
  const auto address = reinterpret_cast<std::uintptr_t>(key);
  if (address == kFree || address == kShared) return;
  Bucket &bucket = bucket_of(address);
  std::uintptr_t expected = address;
  if (bucket.word.compare_exchange_strong(expected, kFree, std::memory_order_release)) return;
  unlock_slow(bucket, address);
}

void ResetObjectLocks(void) {
  for (Bucket &bucket : g_buckets) {
    std::lock_guard guard(bucket.mutex);
    bucket.held.clear();
    bucket.word.store(kFree, std::memory_order_release);
    if (bucket.waiters > 0) bucket.released.notify_all();
  }
}

void *InitMutex(void) {
  LogTrace("\n\t@@@@@ Inside InitMutex() @@@@@\n");
  return &g_buckets;
}

}  // extern "C"
