/*
 * Tests the linked Vector, a chain of VectorNode links with head, tail and count. Links are added
 * with AddElement or AddElementData, placed by index with InsertElementAt, read with ElementAt and
 * GetNthElement, and removed with DeleteElement, DeleteElementAt or DeleteLCDVector. When
 * InitVector is given a comparator, inserts keep the chain sorted and refuse a link that compares
 * equal to one already present. Every test reads the chain through Elements, which also checks
 * that head, tail and count agree, and the fixture frees the Vector after each test.
 */
#include "zorrel/runtime/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zorrel/runtime/log.h"
#include "tests/support/temp_dir.h"

namespace {

// The elements of the Vector in link order, after checking that head, tail
// and count agree with the chain.
std::vector<void *> Elements(const Vector &vector) {
  std::vector<void *> elements;
  const VectorNode *last = nullptr;
  for (const VectorNode *link = vector.head; link != nullptr; link = link->next) {
    elements.push_back(link->element);
    last = link;
    if (elements.size() > static_cast<size_t>(vector.count)) break;  // a cycle or a wrong count
  }
  EXPECT_EQ(elements.size(), static_cast<size_t>(vector.count));
  EXPECT_EQ(vector.tail, last);
  if (vector.tail != nullptr) {
    EXPECT_EQ(vector.tail->next, nullptr);
  }
  return elements;
}

// Builds a link as a caller would for AddElement or InsertElementAt.
VectorNode *NewLink(void *element) {
  auto *link = static_cast<VectorNode *>(std::malloc(sizeof(VectorNode)));
  link->element = element;
  link->next = reinterpret_cast<VectorNode *>(0x1);  // AddElement must clear it
  return link;
}

// Returns -1, 0 or 1 by the ints the links point to; 0 is what makes an ordered Vector refuse the
// new link.
signed char CompareInts(VectorNode *newLink, VectorNode *existing) {
  const int a = *static_cast<int *>(newLink->element);
  const int b = *static_cast<int *>(existing->element);
  return static_cast<signed char>((a > b) - (a < b));
}

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with an unordered Vector, and values_ gives every element a fixed address,
    // so Elements compares by pointer.
    InitVector(&vector_, nullptr);
    for (int i = 0; i < 64; ++i) values_[i] = i;
  }
  void TearDown() override { FreeVector(&vector_); }

  // Re-initialises the Vector with CompareInts so that later inserts are kept sorted.
  void MakeOrdered() {
    VectorComparator comparator = CompareInts;
    InitVector(&vector_, &comparator);
  }

  Vector vector_{};
  int values_[64];
};

TEST_F(VectorTest, OrderedInsertsMatchASortedReferenceAndRefuseEqualLinks) {
  MakeOrdered();
  // 400 draws from 64 values must repeat. An insert succeeds exactly when the value is new to the
  // reference set, and the chain must end in ascending order.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> pick(0, 63);
  std::set<int> reference;
  for (int i = 0; i < 400; ++i) {
    const int value = pick(random);
    const bool fresh = reference.insert(value).second;
    ASSERT_EQ(AddElementData(&vector_, &values_[value]), fresh ? TRUE : FALSE) << "value " << value;
  }
  std::vector<int> linked;
  for (void *element : Elements(vector_)) linked.push_back(*static_cast<int *>(element));
  EXPECT_EQ(linked, std::vector<int>(reference.begin(), reference.end()));
}

TEST_F(VectorTest, OrderedInsertsOfEveryOrderOfSixValues) {
  // All 720 orders of six values are inserted, and each must give the same sorted chain.
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  do {
    MakeOrdered();
    for (int value : order) ASSERT_EQ(AddElementData(&vector_, &values_[value]), TRUE);
    std::vector<int> linked;
    for (void *element : Elements(vector_)) linked.push_back(*static_cast<int *>(element));
    ASSERT_EQ(linked, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Each value again, now at the head, middle and tail positions: refused.
    for (int value : order) ASSERT_EQ(AddElementData(&vector_, &values_[value]), FALSE);
    ASSERT_EQ(vector_.count, 6);
    // Freed before MakeOrdered re-initialises the Vector for the next order.
    FreeVector(&vector_);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(VectorTest, OrderedVectorKeepsOneOfTwoEqualLinks) {
  MakeOrdered();
  int same = 7;
  ASSERT_EQ(AddElementData(&vector_, &values_[7]), TRUE);
  // A different element with the same value 7 compares equal, so this link is refused even though
  // its pointer is new.
  VectorNode *equal = NewLink(&same);
  EXPECT_EQ(AddElement(&vector_, equal), FALSE);
  std::free(equal);  // a refused link stays the caller's
  EXPECT_EQ(Elements(vector_), std::vector<void *>{&values_[7]});
}

// Random inserts and deletes at both ends and in the middle, checked against
// a reference list after every step; appends after deletes show a stale tail.
TEST_F(VectorTest, HeadTailAndCountStayRightThroughInsertsAndDeletes) {
  std::mt19937 random(7);
  std::list<void *> reference;
  for (int step = 0; step < 3000; ++step) {
    void *element = &values_[step % 64];
    const int size = static_cast<int>(reference.size());
    // The index runs from 0 to size, one past the last link, so inserts may append and deletes may
    // miss.
    const int index = size == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(size + 1));
    switch (random() % 6) {
      case 0:
        ASSERT_EQ(AddElementData(&vector_, element), TRUE);
        reference.push_back(element);
        break;
      case 1: {
        const int at = random() % 3 == 0 ? size : index;  // often exactly at the end
        ASSERT_EQ(InsertElementAt(&vector_, NewLink(element), at), TRUE);
        reference.insert(std::next(reference.begin(), at), element);
        break;
      }
      case 2:
      case 3: {
        const int at = random() % 3 == 0 ? size - 1 : index;  // often the last link
        const bool exists = at >= 0 && at < size;
        // Deleting at size, or at -1 when an empty Vector picks the last link, must return FALSE
        // and leave the chain unchanged.
        ASSERT_EQ(DeleteElementAt(&vector_, at), exists ? TRUE : FALSE);
        if (exists) reference.erase(std::next(reference.begin(), at));
        break;
      }
      default: {
        if (size == 0) {
          // With no links the head is null, and deleting null is refused.
          ASSERT_EQ(DeleteElement(&vector_, vector_.head), FALSE);
          break;
        }
        const int at = random() % 3 == 0 ? size - 1 : std::min(index, size - 1);
        ASSERT_EQ(DeleteElement(&vector_, ElementAt(&vector_, at)), TRUE);
        reference.erase(std::next(reference.begin(), at));
        break;
      }
    }
    ASSERT_EQ(Elements(vector_), std::vector<void *>(reference.begin(), reference.end())) << "step " << step;
  }
}

TEST_F(VectorTest, IndexEdgesOnEmptyAndFilledVectors) {
  EXPECT_EQ(DeleteElement(&vector_, nullptr), FALSE);
  VectorNode stray{nullptr, nullptr};
  EXPECT_EQ(DeleteElement(&vector_, &stray), FALSE);
  EXPECT_EQ(DeleteElementAt(&vector_, 0), FALSE);
  EXPECT_EQ(ElementAt(&vector_, 0), nullptr);
  EXPECT_EQ(GetNthElement(&vector_, 0, vector_.head), nullptr);

  VectorNode *first = NewLink(&values_[0]);
  // On an empty Vector only index 0 inserts; index 1 is past the count.
  EXPECT_EQ(InsertElementAt(&vector_, first, 1), FALSE);
  ASSERT_EQ(InsertElementAt(&vector_, first, 0), TRUE);  // index == count on an empty Vector
  EXPECT_EQ(vector_.head, first);
  EXPECT_EQ(vector_.tail, first);
  EXPECT_EQ(first->next, nullptr);

  ASSERT_EQ(AddElementData(&vector_, &values_[1]), TRUE);
  ASSERT_EQ(AddElementData(&vector_, &values_[2]), TRUE);
  EXPECT_EQ(ElementAt(&vector_, 3), nullptr);
  EXPECT_EQ(ElementAt(&vector_, -1), nullptr);
  EXPECT_EQ(ElementAt(&vector_, 2)->element, &values_[2]);
  EXPECT_EQ(GetNthElement(&vector_, 2, vector_.head), vector_.tail);
  // GetNthElement counts from the link it is given, so two steps from the second link go past the
  // tail.
  EXPECT_EQ(GetNthElement(&vector_, 2, vector_.head->next), nullptr);  // runs off the end
  EXPECT_EQ(GetNthElement(&vector_, 3, vector_.head), nullptr);
  EXPECT_EQ(GetNthElement(&vector_, -1, vector_.head), nullptr);
  // Inserts refuse indexes below 0 or above the count of 3, and deletes refuse indexes below 0 or
  // equal to the count.
  EXPECT_EQ(InsertElementAt(&vector_, &stray, -1), FALSE);
  EXPECT_EQ(InsertElementAt(&vector_, &stray, 4), FALSE);
  EXPECT_EQ(DeleteElementAt(&vector_, 3), FALSE);
  EXPECT_EQ(DeleteElementAt(&vector_, -1), FALSE);

  // A link that is not in the Vector: TRUE, nothing changes.
  EXPECT_EQ(DeleteElement(&vector_, &stray), TRUE);
  EXPECT_EQ(Elements(vector_), (std::vector<void *>{&values_[0], &values_[1], &values_[2]}));
}

TEST_F(VectorTest, NullArgumentsAreRefused) {
  VectorNode link{nullptr, nullptr};
  InitVector(nullptr, nullptr);
  EXPECT_EQ(AddElement(nullptr, &link), FALSE);
  EXPECT_EQ(AddElement(&vector_, nullptr), FALSE);
  EXPECT_EQ(AddElementData(nullptr, &link), FALSE);
  EXPECT_EQ(InsertElementAt(nullptr, &link, 0), FALSE);
  EXPECT_EQ(InsertElementAt(&vector_, nullptr, 0), FALSE);
  EXPECT_EQ(DeleteElement(nullptr, &link), FALSE);
  EXPECT_EQ(DeleteElementAt(nullptr, 0), FALSE);
  EXPECT_EQ(ElementAt(nullptr, 0), nullptr);
  EXPECT_EQ(GetNthElement(nullptr, 0, &link), nullptr);
  EXPECT_EQ(MergeVector(nullptr, &vector_), FALSE);
  EXPECT_EQ(MergeVector(&vector_, nullptr), FALSE);
  EXPECT_EQ(DeleteLCDVector(nullptr, &link), FALSE);
  EXPECT_EQ(CloneVector(nullptr), nullptr);
  FreeVector(nullptr);
  EXPECT_EQ(vector_.count, 0);
}

TEST_F(VectorTest, DeleteLCDVectorMatchesThePointerNotTheText) {
  // Two arrays with equal text but different addresses.
  char first[] = "same";
  char second[] = "same";
  ASSERT_EQ(AddElementData(&vector_, first), TRUE);
  EXPECT_EQ(DeleteLCDVector(&vector_, second), FALSE);
  EXPECT_EQ(vector_.count, 1);
  ASSERT_EQ(AddElementData(&vector_, second), TRUE);
  EXPECT_EQ(DeleteLCDVector(&vector_, second), TRUE);  // the tail
  EXPECT_EQ(Elements(vector_), std::vector<void *>{first});
  // After the tail is deleted, the next append must follow the first link, which shows the tail
  // was moved back.
  ASSERT_EQ(AddElementData(&vector_, second), TRUE);  // appends after the new tail
  EXPECT_EQ(Elements(vector_), (std::vector<void *>{first, second}));
}

TEST_F(VectorTest, MergeMovesElementsInOrderAndEmptiesTheSource) {
  Vector source;
  InitVector(&source, nullptr);
  ASSERT_EQ(AddElementData(&vector_, &values_[9]), TRUE);
  for (int i : {3, 1, 2}) ASSERT_EQ(AddElementData(&source, &values_[i]), TRUE);
  // Source links move to the end of the destination in their own order, after 9.
  ASSERT_EQ(MergeVector(&vector_, &source), TRUE);
  EXPECT_EQ(Elements(vector_), (std::vector<void *>{&values_[9], &values_[3], &values_[1], &values_[2]}));
  EXPECT_EQ(source.head, nullptr);
  EXPECT_EQ(source.tail, nullptr);
  EXPECT_EQ(source.count, 0);
  // Merging a Vector into itself is refused and changes nothing.
  EXPECT_EQ(MergeVector(&vector_, &vector_), FALSE);
  EXPECT_EQ(vector_.count, 4);
}

TEST_F(VectorTest, MergeIntoAnOrderedVectorSortsAndDropsEqualElements) {
  MakeOrdered();
  Vector source;
  InitVector(&source, nullptr);
  ASSERT_EQ(AddElementData(&vector_, &values_[2]), TRUE);
  for (int i : {5, 2, 0, 4}) ASSERT_EQ(AddElementData(&source, &values_[i]), TRUE);
  // In an ordered Vector each moved element is placed by CompareInts; the second 2 equals the one
  // present and is dropped, yet the source still ends empty.
  ASSERT_EQ(MergeVector(&vector_, &source), TRUE);
  EXPECT_EQ(Elements(vector_), (std::vector<void *>{&values_[0], &values_[2], &values_[4], &values_[5]}));
  EXPECT_EQ(source.count, 0);
}

TEST_F(VectorTest, CloneCopiesEveryTextInOrder) {
  char texts[3][8] = {"alpha", "", "gamma"};
  for (char *text : texts) ASSERT_EQ(AddElementData(&vector_, text), TRUE);
  Vector *clone = CloneVector(&vector_);
  ASSERT_NE(clone, nullptr);
  // The clone has no comparator and holds a heap copy of each text. The copies are freed one by
  // one before FreeVector, and the clone itself is freed last.
  EXPECT_EQ(clone->comparator, nullptr);
  std::vector<void *> copies = Elements(*clone);
  ASSERT_EQ(copies.size(), 3u);
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_NE(copies[i], texts[i]);
    EXPECT_STREQ(static_cast<char *>(copies[i]), texts[i]);
    std::free(copies[i]);
  }
  FreeVector(clone);
  std::free(clone);
}

TEST_F(VectorTest, FreedVectorIsEmptyAndUsable) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddElementData(&vector_, &values_[i]), TRUE);
  // FreeVector leaves an empty Vector that takes appends without a new InitVector.
  FreeVector(&vector_);
  EXPECT_EQ(Elements(vector_), std::vector<void *>{});
  ASSERT_EQ(AddElementData(&vector_, &values_[6]), TRUE);
  EXPECT_EQ(Elements(vector_), std::vector<void *>{&values_[6]});
}

// Each thread appends 2000 times and deletes the head after every second append, 1000 deletes, so
// 4 threads leave 4 * 1000 = 4000 links. A thread deletes only when its own appends outnumber its
// deletes, so the Vector is not empty then and every delete must succeed.
TEST_F(VectorTest, ConcurrentAppendsAndDeletesKeepTheChainWhole) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ASSERT_EQ(AddElementData(&vector_, &values_[t]), TRUE);
        if (i % 2 == 1) {
          ASSERT_EQ(DeleteElementAt(&vector_, 0), TRUE);
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(Elements(vector_).size(), static_cast<size_t>(kThreads * kPerThread / 2));
}

TEST_F(VectorTest, OperationsNameThemselvesInTheTraceLog) {
  qvtest::TempDir folder;
  // Drops any log state left from earlier so that the new log file goes to the temporary folder.
  CloseLogFile();
  FreeLogParams();
  ASSERT_EQ(SetDefaultLogParams(), TRUE);
  ASSERT_EQ(SetLogDirectory(folder.str().c_str()), TRUE);
  SetLogLevel(4);
  ASSERT_EQ(CreateLogFile(), TRUE);

  MakeOrdered();
  // Inserting 1 after 0 and 2 makes the ordered insert place a link between two others.
  for (int i : {0, 2, 1}) ASSERT_EQ(AddElementData(&vector_, &values_[i]), TRUE);
  EXPECT_EQ(CloneVector(nullptr), nullptr);
  CloseLogFile();
  FreeLogParams();

  const std::string log = qvtest::read_text_file(folder / "zorrel.log");
  EXPECT_NE(log.find("[TRACE] \n\t@@@@@ Inside AddElement() @@@@@ \n"), std::string::npos);
  // The ordered insert probes with the unlocked walk.
  EXPECT_NE(log.find("[TRACE] \n\t@@@@@ Inside GetNthElement() @@@@@ \n"), std::string::npos);
  EXPECT_NE(log.find("[TRACE] @@@@ Inside CloneVector @@@@\n"), std::string::npos);
  // CloneVector with null logs this error as well as returning null.
  EXPECT_NE(log.find("[ERROR] Cannot clone vector.  Vector is NULL.\n"), std::string::npos);
}

}  // namespace
