// Identifier sequences reserved in SeqGenState, on SQLite through ODBC.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zorrel/store/sequence_generator.h"
#include "tests/dataobjects/db_helpers.h"
#include "tests/dataobjects/library_fixture.h"

namespace {

using namespace qvtest;

// Each test starts the library from a folder whose loadtablelist.txt is empty, and shuts it down
// in TearDown, so every test begins with freshly reserved sequences.
class SequenceTest : public ::testing::Test {
 protected:
  explicit SequenceTest(int logLevel = 4) : folder_(logLevel) {}
  void SetUp() override {
    folder_.write("loadtablelist.txt", "");
    // On a failed init, the assertion prints the captured log, so the reason shows in the test
    // output.
    ASSERT_EQ(folder_.init(), TRUE) << folder_.log().messages();
  }
  // DeInitZorrel after each test lets the next test's init start the library again in the same
  // process.
  void TearDown() override { DeInitZorrel(); }
  // Reads the stored batch end of one sequence row through query_int; the sequence name is pasted
  // between quotes in the SQL text.
  static int stored_end(const char *sequence) {
    return query_int(std::string("select CURRENTBATCHEND from SeqGenState where SEQNAME = '") + sequence + "'");
  }

  LibraryFolder folder_;
};

// Batches hold 300 IDs: the start stores 300, IDs 1 to 300 come from memory, and ID 301 reserves
// the next batch, writing 600 and logging the update query.
TEST_F(SequenceTest, BatchesOfThreeHundredAreReservedAhead) {
  ColumnDefn *column = GetColumnDefnEntry("Item", "ITEM_ID");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(stored_end("ItemSeq"), 300) << "the start inserted the sequence";
  for (int expected = 1; expected <= 300; ++expected) ASSERT_EQ(GenerateID("Item", column), expected);
  EXPECT_EQ(stored_end("ItemSeq"), 300) << "no database access within a batch";
  EXPECT_EQ(GenerateID("Item", column), 301);
  EXPECT_EQ(stored_end("ItemSeq"), 600);
  EXPECT_NE(folder_.log().messages().find(
                "Update Query update SeqGenState set CURRENTBATCHEND = 600 where SEQNAME = 'ItemSeq';\n"),
            std::string::npos);

  // Setting the row to 900 and then reserving makes the batch 901 to 1200, so the next Owner ID is
  // 901 and the row holds 1200.
  ASSERT_EQ(run_update("update SeqGenState set CURRENTBATCHEND = 900 where SEQNAME = 'OwnerSeq'"), TRUE);
  ASSERT_EQ(UpdateSeqGen("Owner", "OwnerSeq"), TRUE);
  EXPECT_EQ(GenerateID("Owner", GetColumnDefnEntry("Owner", "OWNER_ID")), 901);
  EXPECT_EQ(stored_end("OwnerSeq"), 1200);

  // For a sequence with no row yet, UpdateSeqGen inserts it with its first batch end, 300.
  EXPECT_EQ(UpdateSeqGen("NotMapped", "Fresh"), TRUE) << "a table without map entry uses the default connection";
  EXPECT_EQ(stored_end("Fresh"), 300);
}

// SharedSeq serves two columns and is stored as 600 after the start, two batches of 300; the test
// expects RIGHT_ID to get the second batch and start at 301.
TEST_F(SequenceTest, SharedSequenceAdvancesOncePerColumn) {
  EXPECT_EQ(stored_end("SharedSeq"), 600);
  EXPECT_EQ(GenerateID("Twin", GetColumnDefnEntry("Twin", "RIGHT_ID")), 301);
}

TEST_F(SequenceTest, UnknownSequenceYieldsMinusOneWithoutDatabase) {
  ColumnDefn column{};
  column.name = const_cast<char *>("X");
  column.generatorName = const_cast<char *>("NoSuchSeq");
  // Only log text written after this offset is searched, so messages from the start cannot satisfy
  // the checks.
  const size_t queries = folder_.log().messages().size();
  EXPECT_EQ(GenerateID("Item", &column), -1);
  const std::string after = folder_.log().messages().substr(queries);
  EXPECT_NE(after.find("Cannot generate ID for key NoSuchSeq.\n"), std::string::npos);
  // No "Query " text after the offset shows that an unknown generator name never reaches the
  // database.
  EXPECT_EQ(after.find("Query "), std::string::npos);
  EXPECT_EQ(GenerateInstanceID(), -1);

  // With the table dropped, the reservation fails, but the batch reserved at the start still hands
  // out ID 1.
  ASSERT_EQ(run_update("drop table SeqGenState"), TRUE);
  EXPECT_EQ(UpdateSeqGen("Item", "ItemSeq"), FALSE);
  EXPECT_NE(folder_.log().messages().find("Table doesn't Exists for UpdateSeqGen\n"), std::string::npos);
  EXPECT_EQ(GenerateID("Item", GetColumnDefnEntry("Item", "ITEM_ID")), 1) << "the batch in memory stays";
}

// Each unreadable value (NULL, text, empty text) must fail the reservation without inserting a
// second OwnerSeq row, so the count stays 1.
TEST_F(SequenceTest, UnreadableBatchEndFailsTheBatchAndNeverRestarts) {
  ColumnDefn *column = GetColumnDefnEntry("Owner", "OWNER_ID");
  ASSERT_NE(column, nullptr);
  for (const char *unreadable : {"NULL", "'abc'", "''"}) {
    SCOPED_TRACE(unreadable);
    ASSERT_EQ(run_update(std::string("update SeqGenState set CURRENTBATCHEND = ") + unreadable +
                         " where SEQNAME = 'OwnerSeq'"),
              TRUE);
    const size_t before = folder_.log().messages().size();
    EXPECT_EQ(UpdateSeqGen("Owner", "OwnerSeq"), FALSE);
    EXPECT_NE(folder_.log().messages().find("CURRENTBATCHEND of sequence OwnerSeq cannot be read; no batch reserved\n",
                                            before),
              std::string::npos);
    EXPECT_EQ(folder_.log().messages().find("Insert Query", before), std::string::npos) << "no second row";
    EXPECT_EQ(query_int("select count(*) from SeqGenState where SEQNAME = 'OwnerSeq'"), 1);
  }
  // The batch reserved at the start is handed out to its end, then no more.
  for (int expected = 1; expected <= 300; ++expected) ASSERT_EQ(GenerateID("Owner", column), expected);
  // Once the start's 300 IDs are used up and no new batch could be reserved, GenerateID returns
  // -1.
  EXPECT_EQ(GenerateID("Owner", column), -1);
  EXPECT_EQ(query_int("select count(*) from SeqGenState where SEQNAME = 'OwnerSeq'"), 1);
}

class SequenceThreadsTest : public SequenceTest {
 protected:
  // Passes 2 as the folder's log level in place of the default 4.
  SequenceThreadsTest() : SequenceTest(2) {}
};

// Four threads take 10000 IDs each. All 40000 must be distinct and none -1. After a restart, 500
// more IDs, spanning two batches of 300, must all be new.
TEST_F(SequenceThreadsTest, ConcurrentCallersAndRestartsNeverRepeat) {
  ColumnDefn *column = GetColumnDefnEntry("Item", "ITEM_ID");
  std::vector<std::vector<int32_t>> handed(4);
  std::vector<std::thread> threads;
  for (auto &mine : handed) {
    threads.emplace_back([&mine, column] {
      for (int n = 0; n < 10000; ++n) mine.push_back(GenerateID("Item", column));
    });
  }
  for (std::thread &thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto &mine : handed) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 40000u);
  EXPECT_EQ(all.count(-1), 0u);

  // The restart reads the stored batch end again, so IDs handed out before it must lie below what
  // the new batches cover.
  DeInitZorrel();
  ASSERT_EQ(folder_.init(), TRUE);
  column = GetColumnDefnEntry("Item", "ITEM_ID");
  for (int n = 0; n < 500; ++n) {
    const int32_t identifier = GenerateID("Item", column);
    ASSERT_NE(identifier, -1);
    EXPECT_TRUE(all.insert(identifier).second) << identifier << " was handed out before the restart";
  }
}

}  // namespace
