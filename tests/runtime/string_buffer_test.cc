/*
 * Tests a growable text buffer. InitStringBuffer sets the capacity, the increment and an empty
 * text, and AppendToStringBuffer copies text in, growing the capacity by whole increments until
 * the new length fits. A table of growth cases pins the capacity after two appends. Further tests
 * cover many small appends, appending the buffer's own text, the default sizes, growth that
 * overflows and null arguments. The caller frees buffer.text with free.
 */
#include "zorrel/runtime/string_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// One growth scenario: the start capacity and increment, two appends of held and then appended
// characters, and the capacity expected after both.
struct GrowthCase {
  const char *name;
  int32_t capacity;
  int32_t increment;
  int held;      // characters appended first
  int appended;  // characters appended next
  int32_t expected_capacity;
};

// Worked case: capacity 10 with increment 4 and 17 characters; 10 and 14 are too small, so it
// grows twice to 18. A length equal to the capacity does not grow (6 + 4 in 10). A zero increment
// grows exactly to fit (2 + 5 gives 7). From capacity 0, 11 characters take three increments of 5
// to reach 15.
const GrowthCase kGrowthCases[] = {
    {"TwoIncrementsFor17", 10, 4, 0, 17, 18},
    {"FillsExactly", 10, 4, 6, 4, 10},
    {"OneOverTakesOneIncrement", 10, 4, 10, 1, 14},
    {"ExactlyOneIncrement", 10, 4, 10, 4, 14},
    {"JustOverOneIncrement", 10, 4, 10, 5, 18},
    {"FromZeroCapacity", 0, 5, 0, 11, 15},
    {"LargeIncrement", 2, 1000, 2, 1, 1002},
    {"EmptyTextNeverGrows", 0, 5, 0, 0, 0},
    {"ZeroIncrementGrowsToFit", 3, 0, 2, 5, 7},
};

class StringBufferGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(StringBufferGrowthTest, GrowsByWholeIncrementsAndKeepsTheText) {
  const GrowthCase &c = GetParam();
  StringBuffer buffer;
  ASSERT_EQ(InitStringBuffer(&buffer, c.capacity, c.increment), TRUE);
  const std::string first(static_cast<size_t>(c.held), 'a');
  const std::string second(static_cast<size_t>(c.appended), 'b');
  ASSERT_EQ(AppendToStringBuffer(&buffer, first.c_str()), TRUE);
  ASSERT_EQ(AppendToStringBuffer(&buffer, second.c_str()), TRUE);
  EXPECT_EQ(buffer.capacity, c.expected_capacity);
  EXPECT_EQ(buffer.length, c.held + c.appended);
  EXPECT_EQ(std::string(buffer.text), first + second);  // terminated right after the text
  std::free(buffer.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringBufferGrowthTest, ::testing::ValuesIn(kGrowthCases),
                         [](const ::testing::TestParamInfo<GrowthCase> &info) { return info.param.name; });

TEST(StringBufferTest, ManyAppendsBuildTheSameTextAsAString) {
  StringBuffer buffer;
  ASSERT_EQ(InitStringBuffer(&buffer, 1, 3), TRUE);
  std::string reference;
  for (int i = 0; i < 500; ++i) {
    const std::string piece = std::to_string(i * 7919) + (i % 3 == 0 ? "" : ",");
    ASSERT_EQ(AppendToStringBuffer(&buffer, piece.c_str()), TRUE);
    reference += piece;
    // After every append the length stays within the capacity.
    ASSERT_LE(buffer.length, buffer.capacity);
  }
  EXPECT_EQ(std::string(buffer.text), reference);
  EXPECT_EQ(buffer.length, static_cast<int32_t>(reference.size()));
  std::free(buffer.text);
}

TEST(StringBufferTest, AppendsItsOwnTextWhileGrowing) {
  StringBuffer buffer;
  ASSERT_EQ(InitStringBuffer(&buffer, 4, 2), TRUE);
  ASSERT_EQ(AppendToStringBuffer(&buffer, "abc"), TRUE);
  ASSERT_EQ(AppendToStringBuffer(&buffer, buffer.text), TRUE);  // grows: the source is the old block
  EXPECT_STREQ(buffer.text, "abcabc");
  ASSERT_EQ(AppendToStringBuffer(&buffer, buffer.text + 3), TRUE);
  EXPECT_STREQ(buffer.text, "abcabcabc");
  std::free(buffer.text);
}

TEST(StringBufferTest, DefaultBufferHoldsTenThousandCharacters) {
  StringBuffer buffer;
  ASSERT_EQ(InitDefaultStringBuffer(&buffer), TRUE);
  EXPECT_EQ(buffer.capacity, 10000);
  EXPECT_EQ(buffer.increment, 1000);
  EXPECT_EQ(buffer.length, 0);
  EXPECT_STREQ(buffer.text, "");
  const std::string text(10001, 'x');
  ASSERT_EQ(AppendToStringBuffer(&buffer, text.c_str()), TRUE);
  // 10001 characters exceed 10000 by one, so exactly one increment of 1000 is added.
  EXPECT_EQ(buffer.capacity, 11000);
  std::free(buffer.text);
}

TEST(StringBufferTest, GrowthBeyondTheLargestCapacityFailsAndLeavesTheBuffer) {
  StringBuffer buffer;
  // With an increment of INT32_MAX, any growth from capacity 4 goes past the largest int32_t
  // capacity.
  ASSERT_EQ(InitStringBuffer(&buffer, 4, INT32_MAX), TRUE);
  ASSERT_EQ(AppendToStringBuffer(&buffer, "abc"), TRUE);
  char *block = buffer.text;
  // Six characters do not fit in 4, and the failed growth is reported as ZORREL_NO_MEMORY rather
  // than FALSE.
  EXPECT_EQ(AppendToStringBuffer(&buffer, "def"), ZORREL_NO_MEMORY);
  EXPECT_EQ(buffer.text, block);
  EXPECT_STREQ(buffer.text, "abc");
  EXPECT_EQ(buffer.length, 3);
  EXPECT_EQ(buffer.capacity, 4);
  std::free(buffer.text);
}

TEST(StringBufferTest, NullArgumentsAreRefused) {
  // Zero-initialised so that the append below sees an empty buffer rather than indeterminate
  // fields.
  StringBuffer buffer{};
  EXPECT_EQ(InitStringBuffer(nullptr, 4, 4), FALSE);
  // A negative capacity is refused.
  EXPECT_EQ(InitStringBuffer(&buffer, -1, 4), FALSE);
  EXPECT_EQ(AppendToStringBuffer(&buffer, "x"), FALSE);  // never initialised
  ASSERT_EQ(InitStringBuffer(&buffer, 4, 4), TRUE);
  EXPECT_EQ(AppendToStringBuffer(&buffer, nullptr), FALSE);
  EXPECT_EQ(AppendToStringBuffer(nullptr, "x"), FALSE);
  EXPECT_EQ(buffer.length, 0);
  std::free(buffer.text);
}

}  // namespace
