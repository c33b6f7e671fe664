/*
 * Tests locking by address: LockObject and UnlockObject work on any pointer used as a key. Holders
 * of one key exclude each other, while different keys are independent even when they share a
 * bucket of the lock table. Releasing a key nobody holds, or a null key, changes nothing, and
 * ResetObjectLocks forgets every held key.
 */
#include "zorrel/runtime/object_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>


namespace {

TEST(ObjectLockTest, HoldersOfOneKeyNeverOverlap) {
  int key = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  long counter = 0;
  auto worker = [&] {
    for (int i = 0; i < 20000; ++i) {
      LockObject(&key);
      // A nonzero count on entry means another thread was inside under the same key.
      if (inside.fetch_add(1) != 0) overlapped = true;
      // The counter is a plain long, so the total is exact only if the lock excludes the other
      // threads.
      ++counter;
      inside.fetch_sub(1);
      UnlockObject(&key);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  for (std::thread &thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, 4 * 20000);
}

TEST(ObjectLockTest, DifferentKeysDoNotWaitForEachOther) {
  // Many keys, so that some share a bucket of the lock table.
  std::vector<int> keys(4096);
  // The main thread keeps 4096 keys held while another thread locks 64 addresses of its own.
  for (int &key : keys) LockObject(&key);
  std::atomic<int> taken{0};
  std::thread other([&] {
    int mine[64];
    for (int &key : mine) {
      LockObject(&key);
      ++taken;
    }
    for (int &key : mine) UnlockObject(&key);
  });
  other.join();  // would hang if an unrelated held key blocked it
  EXPECT_EQ(taken, 64);
  for (int &key : keys) UnlockObject(&key);
}

TEST(ObjectLockTest, OneThreadMayHoldManyKeysSharingABucket) {
  std::vector<long> keys(20000);
  for (long &key : keys) LockObject(&key);
  for (long &key : keys) UnlockObject(&key);
  for (long &key : keys) LockObject(&key);  // all free again
  for (long &key : keys) UnlockObject(&key);
}

TEST(ObjectLockTest, WaiterProceedsWhenTheHolderReleases) {
  int key = 0;
  LockObject(&key);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    LockObject(&key);
    acquired = true;
    UnlockObject(&key);
  });
  // The pause gives the waiter time to reach LockObject and block.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);
  UnlockObject(&key);
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST(ObjectLockTest, ReleaseOfAKeyNobodyHoldsChangesNothing) {
  int held = 0;
  int other = 0;
  LockObject(&held);
  UnlockObject(&other);
  UnlockObject(nullptr);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    LockObject(&held);
    acquired = true;
    UnlockObject(&held);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(acquired);  // still held
  UnlockObject(&held);
  waiter.join();
  LockObject(nullptr);  // a null key is never held
  LockObject(nullptr);
}

TEST(ObjectLockTest, ResetForgetsHeldKeys) {
  int key = 0;
  LockObject(&key);
  ResetObjectLocks();
  LockObject(&key);  // would wait forever without the reset
  UnlockObject(&key);
  EXPECT_NE(InitMutex(), nullptr);
}

}  // namespace
