// The received-message queue.
#include "zorrel/runtime/message_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(MessageQueue, FirstInFirstOut) {
  // A zero-initialised Vector already serves as an empty queue.
  Vector queue{};
  int messages[3] = {1, 2, 3};
  for (int &message : messages) ASSERT_EQ(AddRcvdMsgToQueue(&queue, &message), TRUE);
  EXPECT_EQ(queue.count, 3);
  EXPECT_EQ(ReadMsgFromQueueForProcessing(&queue), &messages[0]);
  EXPECT_EQ(ReadMsgFromQueueForProcessing(&queue), &messages[1]);
  EXPECT_EQ(queue.count, 1);

  // The queue stays usable after running empty.
  int later = 4;
  ASSERT_EQ(AddRcvdMsgToQueue(&queue, &later), TRUE);
  EXPECT_EQ(ReadMsgFromQueueForProcessing(&queue), &messages[2]);
  EXPECT_EQ(ReadMsgFromQueueForProcessing(&queue), &later);
  // An empty queue answers nullptr and has a null head, so a message pointer must never be null.
  EXPECT_EQ(ReadMsgFromQueueForProcessing(&queue), nullptr);
  EXPECT_EQ(queue.count, 0);
  EXPECT_EQ(queue.head, nullptr);

  ASSERT_EQ(AddRcvdMsgToQueue(&queue, &later), TRUE);
  EXPECT_EQ(ReadMsgFromQueueForProcessing(&queue), &later);
}

TEST(MessageQueue, NullQueue) {
  int message = 1;
  EXPECT_EQ(AddRcvdMsgToQueue(nullptr, &message), FALSE);
  EXPECT_EQ(ReadMsgFromQueueForProcessing(nullptr), nullptr);
}

TEST(MessageQueue, ProducersAndAConsumerOnOtherThreads) {
  // Producers send the values 1 to 2000 and 2001 to 4000. None is 0, so no message reads as the
  // empty answer.
  constexpr std::uintptr_t kPerProducer = 2000;
  Vector queue{};
  auto produce = [&queue](std::uintptr_t first) {
    for (std::uintptr_t i = 0; i < kPerProducer; ++i) {
      ASSERT_EQ(AddRcvdMsgToQueue(&queue, reinterpret_cast<void *>(first + i)), TRUE);
    }
  };
  std::vector<std::uintptr_t> received;
  std::thread consumer([&queue, &received] {
    // The consumer polls and yields until all 4000 messages have arrived. It never stops on an
    // empty read, because the producers may not have added anything yet.
    while (received.size() < 2 * kPerProducer) {
      void *message = ReadMsgFromQueueForProcessing(&queue);
      if (message != nullptr) received.push_back(reinterpret_cast<std::uintptr_t>(message));
      else std::this_thread::yield();
    }
  });
  std::thread first(produce, 1);
  std::thread second(produce, 1 + kPerProducer);
  first.join();
  second.join();
  consumer.join();

  ASSERT_EQ(received.size(), 2 * kPerProducer);
  EXPECT_EQ(std::set<std::uintptr_t>(received.begin(), received.end()).size(), 2 * kPerProducer);
  // Each producer's messages come out in the order it put them in.
  std::uintptr_t last_low = 0, last_high = kPerProducer;
  for (std::uintptr_t value : received) {
    // Values up to 2000 came from the first producer. The second producer's tracker starts at
    // 2000, so its first value, 2001, passes.
    std::uintptr_t &last = value <= kPerProducer ? last_low : last_high;
    EXPECT_GT(value, last);
    last = value;
  }
  EXPECT_EQ(queue.count, 0);
}

}  // namespace
