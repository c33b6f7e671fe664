/*
 * Tests the pool copy helpers on APR pools and the facility they run under. InitializeMemPool and
 * TerminateMemPool count users: the facility stays up until every Initialize is matched by a
 * Terminate, and it can start again after a full stop. PoolCopyBytes and PoolCopyString allocate
 * from the pool they are given and add a terminating zero after the copy. On a refusal they return
 * FALSE and set the result to null.
 */
#include "zorrel/runtime/mem_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class MemPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The facility is started before the pool is made, and TearDown undoes the two steps in
    // reverse order.
    ASSERT_EQ(InitializeMemPool(), TRUE);
    ASSERT_EQ(apr_pool_create(&pool_, nullptr), APR_SUCCESS);
  }
  void TearDown() override {
    apr_pool_destroy(pool_);
    TerminateMemPool();
  }
  apr_pool_t *pool_ = nullptr;
};

TEST_F(MemPoolTest, CopyBytesKeepsEmbeddedZerosAndTerminates) {
  const unsigned char source[] = {'a', 0, 'b', 0xff};
  void *copy = nullptr;
  ASSERT_EQ(PoolCopyBytes(&copy, source, sizeof source, pool_), TRUE);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, static_cast<const void *>(source));
  EXPECT_EQ(std::memcmp(copy, source, sizeof source), 0);
  // One extra zero byte follows the copy, even for binary data.
  EXPECT_EQ(static_cast<unsigned char *>(copy)[sizeof source], 0);
  // The copy starts on an 8-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 8, 0u);

  void *empty = nullptr;
  // A null source is accepted when the size is 0, and the result is then a lone zero byte.
  ASSERT_EQ(PoolCopyBytes(&empty, nullptr, 0, pool_), TRUE);
  EXPECT_EQ(static_cast<char *>(empty)[0], 0);
}

TEST_F(MemPoolTest, CopyStringCopiesTheTextAndItsTerminator) {
  char source[] = "select * from t";
  char *copy = nullptr;
  ASSERT_EQ(PoolCopyString(&copy, source, pool_), TRUE);
  // Changing the source afterwards leaves the copy unchanged, so the bytes live in the pool.
  source[0] = 'X';
  EXPECT_STREQ(copy, "select * from t");
  ASSERT_EQ(PoolCopyString(&copy, "", pool_), TRUE);
  EXPECT_STREQ(copy, "");
}

TEST_F(MemPoolTest, RefusedCopiesReportFalseAndClearTheResult) {
  char byte = 'x';
  void *copy = &byte;
  // A null pool is refused, and the result that held &byte is cleared to null.
  EXPECT_EQ(PoolCopyBytes(&copy, "abc", 3, nullptr), FALSE);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(PoolCopyBytes(&copy, nullptr, 3, pool_), FALSE);
  EXPECT_EQ(PoolCopyBytes(nullptr, "abc", 3, pool_), FALSE);
  // Sizes the pool cannot hand out: the pool answers null, the copy FALSE.
  EXPECT_EQ(PoolCopyBytes(&copy, &byte, SIZE_MAX, pool_), FALSE);
  EXPECT_EQ(PoolCopyBytes(&copy, &byte, SIZE_MAX - 1, pool_), FALSE);
  EXPECT_EQ(copy, nullptr);
  char *text = &byte;
  EXPECT_EQ(PoolCopyString(&text, nullptr, pool_), FALSE);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(PoolCopyString(&text, "abc", nullptr), FALSE);
  EXPECT_EQ(PoolCopyString(nullptr, "abc", pool_), FALSE);
}

// The facility stays up while any user remains, also when users come and go
// on several threads at once.
TEST(MemPoolFacilityTest, StaysUpUntilTheLastUserTerminates) {
  // This user holds the facility up while the threads start and stop it many times over.
  ASSERT_EQ(InitializeMemPool(), TRUE);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(InitializeMemPool(), TRUE);
        apr_pool_t *pool = nullptr;
        ASSERT_EQ(apr_pool_create(&pool, nullptr), APR_SUCCESS);
        char *copy = nullptr;
        ASSERT_EQ(PoolCopyString(&copy, "kept", pool), TRUE);
        ASSERT_STREQ(copy, "kept");
        apr_pool_destroy(pool);
        TerminateMemPool();
      }
    });
  }
  for (std::thread &thread : threads) thread.join();

  apr_pool_t *pool = nullptr;
  ASSERT_EQ(apr_pool_create(&pool, nullptr), APR_SUCCESS);
  char *copy = nullptr;
  EXPECT_EQ(PoolCopyString(&copy, "still up", pool), TRUE);
  apr_pool_destroy(pool);
  TerminateMemPool();
  // The surplus Terminate is ignored.
  TerminateMemPool();  // one too many: ignored

  ASSERT_EQ(InitializeMemPool(), TRUE);  // starts again after a full stop
  ASSERT_EQ(apr_pool_create(&pool, nullptr), APR_SUCCESS);
  EXPECT_EQ(PoolCopyString(&copy, "restarted", pool), TRUE);
  apr_pool_destroy(pool);
  TerminateMemPool();
}

}  // namespace
