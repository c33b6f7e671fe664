/*
 * Tests thread slots. CheckThreadPool scans a slot array and reports a slot through an index, and
 * a dispatcher loop uses it with ResumeThreadSlot to wake a worker that parks itself in
 * SuspendThreadSlot. The worker counts one round per resume and leaves once a stop flag is set,
 * after which FreeThreadSlots returns the slot to empty.
 */
#include "zorrel/runtime/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ThreadSlotTest, CheckThreadPoolAnswers) {
  struct Case {
    std::vector<unsigned char> statuses;
    uint16_t limit;
    int answer;
    uint16_t index;
  };
  // A slot with status 1 gives answer 1 and its index. With no such slot, the answer is 4 while
  // there are fewer slots than the limit and 5 once the count reaches it, zero slots with limit
  // zero included.
  const Case cases[] = {
      {{2, 1, 1}, 5, 1, 1},
      {{2, 2, 2}, 5, 4, 0},
      {{2, 2, 2, 2, 2}, 5, 5, 0},
      {{}, 0, 5, 0},
  };
  for (const Case &c : cases) {
    std::vector<ThreadSlot> slots(c.statuses.size());
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = ThreadSlot{c.statuses[i], nullptr};
    uint16_t index = 0;
    EXPECT_EQ(CheckThreadPool(slots.data(), static_cast<uint16_t>(slots.size()), &index, c.limit), c.answer);
    EXPECT_EQ(index, c.index);
  }
  uint16_t index = 0;
  // A null slot array gives 0.
  EXPECT_EQ(CheckThreadPool(nullptr, 3, &index, 5), 0);
}

struct Worker {
  ThreadSlot *slot;
  std::atomic<int> rounds{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> placed{false};  // the slot holds the thread's record
};

unsigned worker_main(void *raw) {
  // The slot's thread field is set only after CreateNewThread returns, so the worker waits for
  // placed before it suspends on that slot.
  auto *worker = static_cast<Worker *>(raw);
  while (!worker->placed) std::this_thread::yield();
  for (;;) {
    SuspendThreadSlot(worker->slot);  // idle until the dispatcher wakes us
    if (worker->stop) break;
    ++worker->rounds;
  }
  // The 1000 marks the exit: after three rounds the test waits for 1003 to know the loop has
  // ended.
  worker->rounds += 1000;
  return 0;
}

TEST(ThreadSlotTest, DispatcherWakesAParkedWorker) {
  ThreadSlot slots[2];
  InitThreadSlots(slots, 2);
  Worker worker;
  worker.slot = &slots[0];
  slots[0].thread = CreateNewThread(worker_main, &worker);
  ASSERT_NE(slots[0].thread, nullptr);
  worker.placed = true;
  for (int round = 1; round <= 3; ++round) {
    // Polls until the pool reports the worker's slot with answer 1, the state in which the test
    // resumes it.
    uint16_t index = 99;
    while (CheckThreadPool(slots, 1, &index, 2) != 1) std::this_thread::yield();
    EXPECT_EQ(index, 0);
    // After the resume, the test waits for the worker to count this round before starting the next
    // one.
    ResumeThreadSlot(&slots[index]);
    while (worker.rounds < round) std::this_thread::yield();
  }
  worker.stop = true;
  uint16_t index = 0;
  while (CheckThreadPool(slots, 1, &index, 2) != 1) std::this_thread::yield();
  ResumeThreadSlot(&slots[0]);
  while (worker.rounds < 1003) std::this_thread::yield();
  FreeThreadSlots(slots, 2);
  EXPECT_EQ(slots[0].status, THREAD_SLOT_EMPTY);
  EXPECT_EQ(slots[0].thread, nullptr);
}

TEST(ThreadSlotTest, NullRoutineIsRefused) { EXPECT_EQ(CreateNewThread(nullptr, nullptr), nullptr); }

}  // namespace
