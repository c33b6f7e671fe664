/*
 * Tests the runtime's C string helpers against tables of expected results. The tables cover
 * substring search and removal, splitting, byte and string comparisons, bounded and plain copies,
 * single-character search, piece lists, tokenizing, number checks and conversions, big-endian byte
 * values, filters, trims and reversal. Helpers that return new text hand back heap memory that the
 * caller frees with free. Owned takes that memory over and Text wraps expected values, so a
 * missing result and a string compare through the same std::optional. PrintTo overloads let gtest
 * name a failing case by its inputs.
 */
#include "zorrel/runtime/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Takes ownership of a new text; nullopt for null.
std::optional<std::string> Owned(char *text) {
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

// Expected values take the same optional form, so null in a table means the helper must return
// null.
std::optional<std::string> Text(const char *text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

// ---- The substring family ------------------------------------------------

struct SubStringCase {
  // One text and pattern with the result each helper must give. Counts and indexes come from a
  // forward scan that resumes after each match, so occurrences never overlap.
  const char *text;
  const char *pattern;
  int32_t count;
  int32_t index;
  int32_t last_index;
  const char *prefix;
  const char *suffix;
  const char *after_last;  // null: the input pointer itself
  const char *remove_all;
  const char *remove_first;  // null: no occurrence
  const char *remove_last;
};

// Names a failing parameter by its text and pattern instead of a raw byte dump.
void PrintTo(const SubStringCase &c, std::ostream *os) { *os << '"' << c.text << "\" / \"" << c.pattern << '"'; }

// In "aaa" with "aa" the scan matches at 0 and resumes at 2, where one 'a' is left, so the count
// is 1 and both indexes are 0. In "::" the matches sit at 0 and 1, so the prefix is empty and the
// suffix after the first match is ":".
const SubStringCase kSubStringCases[] = {
    {"a:b:c", ":", 2, 1, 3, "a", "b:c", "c", "abc", "ab:c", "a:bc"},
    {"xabyabz", "ab", 2, 1, 4, "x", "yabz", "z", "xyz", "xyabz", "xabyz"},
    {"abc", "a", 1, 0, 0, "", "bc", "bc", "bc", "bc", "bc"},
    {"abc", "c", 1, 2, 2, "ab", "", "", "ab", "ab", "ab"},
    {"::", ":", 2, 0, 1, "", ":", "", "", ":", ":"},
    {"aaa", "aa", 1, 0, 0, "", "a", "a", "a", "a", "a"},
    // None found: index 0, and the suffix drops as many characters as the
    // pattern has.
    {"abc", "x", 0, 0, -1, "", "bc", nullptr, "abc", nullptr, nullptr},
    {"", ":", 0, 0, -1, "", "", nullptr, "", nullptr, nullptr},
    {"abc", "", 0, 0, -1, "", "abc", nullptr, "abc", nullptr, nullptr},
    // A failing character is not retried as a new start: "aab" holds no "ab".
    {"aab", "ab", 0, 0, -1, "", "b", nullptr, "aab", nullptr, nullptr},
    {"aabab", "ab", 1, 3, 3, "aab", "", "", "aab", "aab", "aab"},
    // Text shorter than the pattern: the suffix stops at the text's end.
    {"ab", "abcd", 0, 0, -1, "", "", nullptr, "ab", nullptr, nullptr},
};

class SubStringTest : public ::testing::TestWithParam<SubStringCase> {};

TEST_P(SubStringTest, EveryHelperAgreesWithTheForwardScan) {
  const SubStringCase &c = GetParam();
  EXPECT_EQ(CountSubString(c.text, c.pattern), c.count);
  EXPECT_EQ(IndexOfSubString(c.text, c.pattern), c.index);
  EXPECT_EQ(LastIndexOfSubString(c.text, c.pattern), c.last_index);
  EXPECT_EQ(Owned(PrefixBeforeSubString(c.text, c.pattern)), Text(c.prefix));
  EXPECT_EQ(Owned(SuffixAfterSubString(c.text, c.pattern)), Text(c.suffix));
  // When the pattern occurs, the suffix after its last match is a new allocation. When it does
  // not, the input pointer itself comes back and must not be freed.
  char *after_last = SuffixAfterLastSubString(c.text, c.pattern);
  if (c.after_last == nullptr) {
    EXPECT_EQ(after_last, c.text);
  } else {
    EXPECT_NE(after_last, c.text);
    EXPECT_EQ(Owned(after_last), Text(c.after_last));
  }
  EXPECT_EQ(Owned(RemoveAllSubStrings(c.text, c.pattern)), Text(c.remove_all));
  EXPECT_EQ(Owned(RemoveFirstSubString(c.text, c.pattern)), Text(c.remove_first));
  EXPECT_EQ(Owned(RemoveLastSubString(c.text, c.pattern)), Text(c.remove_last));
}

INSTANTIATE_TEST_SUITE_P(Cases, SubStringTest, ::testing::ValuesIn(kSubStringCases));

TEST(SubStringNullTest, NullTextsGiveTheirStatedResults) {
  // A null text or pattern gives -1 for counts and indexes and null for new texts.
  // SuffixAfterLastSubString is the exception: with a null pattern it returns the text pointer
  // unchanged.
  EXPECT_EQ(CountSubString(nullptr, ":"), -1);
  EXPECT_EQ(CountSubString("a", nullptr), -1);
  EXPECT_EQ(IndexOfSubString(nullptr, ":"), -1);
  EXPECT_EQ(LastIndexOfSubString("a:", nullptr), -1);
  EXPECT_EQ(PrefixBeforeSubString(nullptr, ":"), nullptr);
  EXPECT_EQ(SuffixAfterSubString("a", nullptr), nullptr);
  const char *text = "a:b";
  EXPECT_EQ(SuffixAfterLastSubString(text, nullptr), text);
  EXPECT_EQ(SuffixAfterLastSubString(nullptr, ":"), nullptr);
  EXPECT_EQ(RemoveAllSubStrings(nullptr, ":"), nullptr);
  EXPECT_EQ(RemoveFirstSubString("a", nullptr), nullptr);
  EXPECT_EQ(RemoveLastSubString(nullptr, "a"), nullptr);
  EXPECT_EQ(SplitString(nullptr, ":"), nullptr);
}

// The entries of a SplitString result; frees what the call allocated.
std::vector<std::string> TakeSplit(char **parts, const char *text) {
  // Entries equal to the input pointer were not allocated by the split, so they are skipped when
  // freeing; the array itself is freed.
  std::vector<std::string> result;
  for (char **part = parts; *part != nullptr; ++part) {
    result.emplace_back(*part);
    if (*part != text) std::free(*part);
  }
  std::free(parts);
  return result;
}

// Adjacent separators and separators at either end produce empty entries, and a separator may be
// longer than one character.
TEST(SplitStringTest, SplitsAtEverySeparator) {
  const struct {
    const char *text;
    const char *separator;
    std::vector<std::string> parts;
  } cases[] = {
      {"a:b:c", ":", {"a", "b", "c"}},
      {"a::b", ":", {"a", "", "b"}},
      {":a:", ":", {"", "a", ""}},
      {"k1=>v1=>v2", "=>", {"k1", "v1", "v2"}},
  };
  for (const auto &c : cases) {
    char **parts = SplitString(c.text, c.separator);
    ASSERT_NE(parts, nullptr) << c.text;
    // When a separator is found, every entry is a fresh copy, never the input pointer.
    for (char **part = parts; *part != nullptr; ++part) EXPECT_NE(*part, c.text);
    EXPECT_EQ(TakeSplit(parts, c.text), c.parts) << c.text;
  }
}

// A separator that does not occur, an empty separator and null all give a two-slot array holding
// the input pointer and the null terminator, so only the array is freed.
TEST(SplitStringTest, WithoutASeparatorTheOnlyEntryIsTheInput) {
  const char *text = "abc";
  for (const char *separator : {":", "", static_cast<const char *>(nullptr)}) {
    char **parts = SplitString(text, separator);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts[0], text);
    EXPECT_EQ(parts[1], nullptr);
    std::free(parts);
  }
}

// ---- Comparisons -----------------------------------------------------------

struct CompareCase {
  // One pair of texts with the result of each comparison; n is used only by the two N variants.
  const char *a;
  const char *b;
  int32_t n;
  int compare;          // CompareStrings
  int compare_no_case;  // CompareStringsNoCase
  int compare_n;        // CompareStringsN
  int compare_no_case_n;
};

void PrintTo(const CompareCase &c, std::ostream *os) {
  *os << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)") << " / " << c.n;
}

// Results are differences of bytes read as unsigned, so "abc" against "ABC" gives 'a' - 'A' = 32
// and a byte above 127 stays positive. A shorter text compares its terminator, giving 'c' or -'c'.
// The no-case form folds case before subtracting ('B' against 'a' gives 1). The no-case N form
// returns only the sign of the raw difference ('B' against 'a' gives -1), unless the bytes differ
// by exactly 32. Null sorts before any text and equals null.
const CompareCase kCompareCases[] = {
    {"abc", "abc", 3, 0, 0, 0, 0},
    {"abc", "abd", 3, -1, -1, -1, -1},
    {"abc", "ABC", 3, 32, 0, 32, 0},
    {"abc", "ab", 2, 'c', 'c', 0, 0},
    {"abc", "ab", 5, 'c', 'c', 'c', 1},
    {"ab", "abc", 5, -'c', -'c', -'c', -1},
    {"B", "a", 1, 'B' - 'a', 1, 'B' - 'a', -1},
    {"\xe9", "a", 1, 0xe9 - 'a', 0xe9 - 'a', 0xe9 - 'a', 1},
    // Bytes 32 apart are equal to the no-case N comparison, letters or not.
    {"a!", "aA", 2, '!' - 'A', '!' - 'a', '!' - 'A', 0},
    {"ab\0x", "ab\0y", 4, 0, 0, 0, 0},
    {"", "", 4, 0, 0, 0, 0},
    {nullptr, nullptr, 1, 0, 0, 0, 0},
    {nullptr, "a", 1, -1, -1, -1, -1},
    {"a", nullptr, 1, 1, 1, 1, 1},
};

class CompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, OrdersAsStated) {
  const CompareCase &c = GetParam();
  EXPECT_EQ(CompareStrings(c.a, c.b), c.compare);
  EXPECT_EQ(CompareStringsNoCase(c.a, c.b), c.compare_no_case);
  EXPECT_EQ(CompareStringsN(c.a, c.b, c.n), c.compare_n);
  EXPECT_EQ(CompareStringsNoCaseN(c.a, c.b, c.n), c.compare_no_case_n);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareTest, ::testing::ValuesIn(kCompareCases));

// Unlike the string comparisons, CompareBytes continues past zero bytes, but only within n: with n
// 3 the third bytes differ, and with n 2 they are not reached.
TEST(CompareBytesTest, ComparesWithinNBytesPastZeros) {
  EXPECT_EQ(CompareBytes("a\0b", "a\0c", 3), 'b' - 'c');
  EXPECT_EQ(CompareBytes("a\0b", "a\0c", 2), 0);
  EXPECT_EQ(CompareBytes("\xff", "\x01", 1), 0xff - 1);
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 1), 0);
  EXPECT_EQ(CompareBytes(nullptr, "a", 1), -1);
  EXPECT_EQ(CompareBytes("a", nullptr, 1), 1);
}

// ---- Copies ----------------------------------------------------------------

struct BoundedCase {
  // Each case resets the destination to its text, then copies or appends the source into a buffer
  // given the size; the results are the lengths the helpers return.
  const char *destination;
  const char *source;
  int32_t size;
  const char *copied;
  int32_t copy_result;
  const char *appended;
  int32_t append_result;
};

void PrintTo(const BoundedCase &c, std::ostream *os) {
  *os << '"' << c.destination << "\" + \"" << c.source << "\" size " << c.size;
}

// The copy returns the source length and stores at most size - 1 characters plus a terminator, so
// "abcdef" in size 4 becomes "abc" and returns 6. The append returns the old destination length
// plus the source length and fills up to size - 1, so "xy" + "abcdef" in 6 gives "xyabc" and
// returns 2 + 6 = 8. A size of 0 or less returns 0 and writes nothing.
const BoundedCase kBoundedCases[] = {
    {"", "abcdef", 4, "abc", 6, "abc", 6},
    {"xy", "abcdef", 6, "abcde", 6, "xyabc", 8},
    {"xy", "ab", 10, "ab", 2, "xyab", 4},
    {"xyz", "ab", 3, "ab", 2, "xyz", 5},  // destination already fills size
    {"xy", "ab", 1, "", 2, "xy", 4},
    {"xy", "ab", 0, "xy", 0, "xy", 0},
    {"xy", "ab", -1, "xy", 0, "xy", 0},
};

class BoundedCopyTest : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedCopyTest, CopiesAndAppendsWhatFits) {
  const BoundedCase &c = GetParam();
  // 16 bytes hold every case, since no destination or result is longer than five characters.
  char buffer[16];
  std::strcpy(buffer, c.destination);
  EXPECT_EQ(CopyStringBounded(buffer, c.source, c.size), c.copy_result);
  EXPECT_STREQ(buffer, c.copied);
  std::strcpy(buffer, c.destination);
  EXPECT_EQ(AppendStringBounded(buffer, c.source, c.size), c.append_result);
  EXPECT_STREQ(buffer, c.appended);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedCopyTest, ::testing::ValuesIn(kBoundedCases));

TEST(CopyTest, PlainCopiesAndFills) {
  char buffer[8] = "XXXXXXX";
  EXPECT_EQ(CopyStringN(buffer, "ab", 5), buffer);
  EXPECT_EQ(std::memcmp(buffer, "ab\0XXXX", 8), 0);  // stops after the terminator
  // Copying 2 of 6 characters writes only "ab" and no terminator; the zero at index 2 is left over
  // from the previous copy.
  EXPECT_EQ(CopyStringN(buffer, "abcdef", 2), buffer);
  EXPECT_EQ(std::memcmp(buffer, "ab\0XXXX", 8), 0);
  EXPECT_EQ(CopyString(buffer, "hi"), buffer);
  EXPECT_EQ(AppendString(buffer, "!!"), buffer);
  EXPECT_STREQ(buffer, "hi!!");
  EXPECT_EQ(CopyString(buffer, nullptr), nullptr);
  EXPECT_EQ(AppendString(nullptr, "x"), nullptr);
  EXPECT_EQ(FillBytes(buffer, 'z', 3), buffer);
  EXPECT_STREQ(buffer, "zzz!");
  // The destination overlaps the source by two bytes.
  EXPECT_EQ(CopyBytes(buffer + 1, buffer, 3), buffer + 1);  // overlapping
  EXPECT_STREQ(buffer, "zzzz");
  EXPECT_EQ(CopyBytes(buffer, nullptr, 2), nullptr);
  EXPECT_EQ(StringLength("abc"), 3);
  EXPECT_EQ(StringLength(nullptr), 0);
}

// ---- Searching single characters -----------------------------------------

TEST(CharSearchTest, FindsCountsAndSpans) {
  const char bytes[] = "a,b\0,c";  // 6 bytes before the terminator
  // The count bounds the search: with n 1 only "a" is examined.
  EXPECT_EQ(GetIndex(bytes, 6, ','), 1);
  EXPECT_EQ(GetIndex(bytes, 1, ','), -1);
  EXPECT_EQ(CountChar(bytes, 6, ','), 2);
  // Counting runs past the embedded zero byte, which itself counts once.
  EXPECT_EQ(CountChar(bytes, 6, 0), 1);
  unsigned char found = 9;
  // Returns the position just after the match (b at 2 gives 3) and sets found to 1; with no match
  // it returns n and sets found to 0.
  EXPECT_EQ(PositionAfterChar(bytes, 6, 'b', &found), 3);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(PositionAfterChar(bytes, 6, 'x', &found), 6);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(FindByte(bytes, 'c', 6), bytes + 5);
  EXPECT_EQ(FindByte(bytes, 'c', 5), nullptr);
  const char *text = "abc";
  EXPECT_EQ(FindChar(text, 'c'), text + 2);
  // The terminator is a character that FindChar can find.
  EXPECT_EQ(FindChar(text, 0), text + 3);
  EXPECT_EQ(FindChar(text, 'x'), nullptr);
  EXPECT_EQ(FindAnyChar(text, "xc"), text + 2);
  EXPECT_EQ(FindAnyChar(text, "xy"), nullptr);
  EXPECT_EQ(SpanOfChars("aabx", "ab"), 3);
  EXPECT_EQ(SpanOfChars("xab", "ab"), 0);
  const char *haystack = "xabc";
  EXPECT_EQ(SubString(haystack, "bc"), haystack + 2);
  // A needle longer than the haystack is not found.
  EXPECT_EQ(SubString("ab", "abc"), nullptr);
  EXPECT_EQ(SubString(nullptr, "a"), nullptr);
  EXPECT_EQ(FindSubString("aab", "ab"), TRUE);  // a full search, unlike the scan helpers
  EXPECT_EQ(FindSubString("aab", "ba"), FALSE);
  // A text shorter than the prefix fails, and an empty prefix matches.
  EXPECT_EQ(HasBytePrefix("abc", 3, "ab", 2), TRUE);
  EXPECT_EQ(HasBytePrefix("abc", 1, "ab", 2), FALSE);
  EXPECT_EQ(HasBytePrefix("abc", 3, "ac", 2), FALSE);
  EXPECT_EQ(HasBytePrefix("abc", 3, "", 0), TRUE);
}

// ---- Splitting bytes and matching lists ----------------------------------

TEST(SplitByCharTest, PiecesAndLengthsIncludeEmptyPieces) {
  const struct {
    const char *bytes;
    int32_t n;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,bc,", 6, {"a", "", "bc", ""}},
      {"a,b,c", 3, {"a", "b"}},  // only the first n bytes
      {"abc", 0, {""}},
      {"abc", 3, {"abc"}},
  };
  for (const auto &c : cases) {
    int16_t count = -1;
    int32_t *lengths = nullptr;
    // Returns the pieces and their count, with a lengths array through the last argument. n
    // separators make n + 1 pieces, so a trailing comma adds an empty last piece and n 0 gives one
    // empty piece.
    char **pieces = SplitByChar(c.bytes, c.n, ',', &count, &lengths);
    ASSERT_NE(pieces, nullptr) << c.bytes;
    ASSERT_EQ(count, static_cast<int16_t>(c.pieces.size())) << c.bytes;
    for (int16_t i = 0; i < count; ++i) {
      EXPECT_EQ(pieces[i], c.pieces[i]);
      EXPECT_EQ(lengths[i], static_cast<int32_t>(c.pieces[i].size()));
    }
    // The pieces are freed with FreeStringArray and the lengths array with free.
    FreeStringArray(pieces, count);
    std::free(lengths);
  }
  int16_t count = 0;
  // A null input gives null, here with no lengths pointer passed.
  EXPECT_EQ(SplitByChar(nullptr, 3, ',', &count, nullptr), nullptr);
}

// Only a whole comma-separated piece matches, so "gree" and "greens" fail, and the empty piece
// between two commas matches "". The list length limits which pieces exist: 2 bytes hold only
// "re".
TEST(IsStringMatchedTest, MatchesWholePiecesOnly) {
  const char *list = "red,green,,blue";
  const int32_t length = static_cast<int32_t>(std::strlen(list));
  EXPECT_EQ(IsStringMatched(list, length, "green", 5), TRUE);
  EXPECT_EQ(IsStringMatched(list, length, "blue", 4), TRUE);
  EXPECT_EQ(IsStringMatched(list, length, "", 0), TRUE);
  EXPECT_EQ(IsStringMatched(list, length, "gree", 4), FALSE);
  EXPECT_EQ(IsStringMatched(list, length, "greens", 6), FALSE);
  EXPECT_EQ(IsStringMatched(list, 3, "red", 3), TRUE);
  EXPECT_EQ(IsStringMatched(list, 2, "red", 3), FALSE);
  EXPECT_EQ(IsStringMatched(nullptr, 0, "red", 3), FALSE);
}

// TokenizeString skips leading delimiters, ends each token at the next delimiter and keeps the
// place to resume in position; a null text continues from there. Runs of delimiters yield no empty
// tokens, and position becomes null once the text is used up.
TEST(TokenizeStringTest, ContinuesFromTheSavedPosition) {
  char text[] = "  a,b,, c ";
  char *position = text;
  std::vector<std::string> tokens;
  for (char *token = TokenizeString(text, " ,", &position); token != nullptr;
       token = TokenizeString(nullptr, " ,", &position)) {
    tokens.emplace_back(token);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(position, nullptr);
  EXPECT_EQ(TokenizeString(nullptr, " ,", &position), nullptr);

  // Passing a text restarts the scan even though position is still null from before.
  char last[] = "x,y";
  EXPECT_STREQ(TokenizeString(last, ",", &position), "x");
  EXPECT_STREQ(TokenizeString(nullptr, ",", &position), "y");
  EXPECT_EQ(position, nullptr);  // the text ended inside the token
  char empty[] = ",,";
  // Text made only of delimiters holds no token.
  EXPECT_EQ(TokenizeString(empty, ",", &position), nullptr);
}

// ---- Numbers ---------------------------------------------------------------

struct NumberCase {
  // One text, whether it passes each check, and its integer and double values.
  const char *text;
  bool integer_text;
  bool decimal_text;
  int64_t integer;
  double real;
};

void PrintTo(const NumberCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

// IsIntegerText allows an optional leading sign before digits; IsDecimalText allows digits with at
// most one dot and no sign. StringToInteger gives -1 for text that fails the integer check.
// StringToDouble takes the parts before and after the first dot separately, each counting 0 unless
// it is plain digits, so "-12" is 0 and ".25" is 0 + 0.25.
const NumberCase kNumberCases[] = {
    {"12", true, true, 12, 12.0},
    {"007", true, true, 7, 7.0},
    {"-12", true, false, -12, 0.0},
    {"+7", true, false, 7, 0.0},
    {"-", true, false, 0, 0.0},  // a sign alone passes and is worth 0
    {"", true, true, 0, 0.0},
    {"12a", false, false, -1, 0.0},
    {"1.5", false, true, -1, 1.5},
    {".25", false, true, -1, 0.25},
    {"3.", false, true, -1, 3.0},
    {"1.2.3", false, false, -1, 1.0},  // a bad fraction adds nothing
    {"-1.5", false, false, -1, 0.5},   // a bad integer part counts 0
    {"1 2", false, false, -1, 0.0},
    {"9223372036854775807", true, true, INT64_MAX, 9223372036854775807.0},
};

class NumberTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, ClassifiesAndConverts) {
  const NumberCase &c = GetParam();
  const int32_t length = StringLength(c.text);
  EXPECT_EQ(IsIntegerText(c.text, length), c.integer_text ? TRUE : FALSE);
  EXPECT_EQ(IsDecimalText(c.text, length), c.decimal_text ? TRUE : FALSE);
  EXPECT_EQ(StringToInteger(c.text), c.integer);
  EXPECT_DOUBLE_EQ(StringToDouble(c.text), c.real);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberTextTest, ::testing::ValuesIn(kNumberCases));

TEST(NumberTextTest, PrefixesNullsAndPowers) {
  // Only the first length characters are checked, so the later 'a' does not matter.
  EXPECT_EQ(IsIntegerText("12a", 2), TRUE);
  EXPECT_EQ(IsIntegerText("12", 5), FALSE);  // stops at the terminator
  EXPECT_EQ(IsDecimalText("1.5x", 3), TRUE);
  // A null text passes with length 0 and fails with a positive length.
  EXPECT_EQ(IsIntegerText(nullptr, 0), TRUE);
  EXPECT_EQ(IsIntegerText(nullptr, 1), FALSE);
  EXPECT_EQ(StringToInteger(nullptr), -1);
  EXPECT_EQ(StringToDouble(nullptr), 0.0);
  // An exponent of 0 or below gives 1.
  EXPECT_EQ(IntegerPower(2, 10), 1024);
  EXPECT_EQ(IntegerPower(-3, 3), -27);
  EXPECT_EQ(IntegerPower(5, 0), 1);
  EXPECT_EQ(IntegerPower(5, -2), 1);
}

// Bytes are read most significant first. The signed value is sign-extended from the top bit of the
// first byte, and the unsigned value is not.
struct BytesCase {
  std::vector<unsigned char> bytes;
  int32_t signed_value;
  uint32_t unsigned_value;
};

void PrintTo(const BytesCase &c, std::ostream *os) { *os << c.bytes.size() << " bytes"; }

class BytesValueTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(BytesValueTest, ReadsBigEndian) {
  const BytesCase &c = GetParam();
  const int32_t n = static_cast<int32_t>(c.bytes.size());
  EXPECT_EQ(ConvertToInteger(c.bytes.data(), n), c.signed_value);
  EXPECT_EQ(BytesToUnsigned(c.bytes.data(), n), c.unsigned_value);
}

// 0xfe alone reads as -2 because its top bit is set, and an empty array reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BytesValueTest,
    ::testing::Values(BytesCase{{0xff, 0xff}, -1, 0xffff}, BytesCase{{0x01, 0x02}, 258, 258},
                      BytesCase{{0xfe}, -2, 0xfe}, BytesCase{{0x80, 0, 0, 0}, INT32_MIN, 0x80000000u},
                      BytesCase{{0x7f, 0xff, 0xff, 0xff}, INT32_MAX, 0x7fffffffu},
                      BytesCase{{1, 2, 3, 4, 5}, -1, 0x02030405u},  // five bytes: -1; earlier ones shift out
                      BytesCase{{}, 0, 0}));

// ---- Filters, trims, reversal ---------------------------------------------

TEST(FilterTest, KeepsOrStripsLettersAndDigits) {
  // Only ASCII letters and digits count, so the byte 0xe9 is kept by StripAlphaNumerics along with
  // '-' and '_'.
  EXPECT_EQ(Owned(KeepLetters("a1-B2_c\xe9")), "aBc");
  EXPECT_EQ(Owned(KeepAlphaNumerics("a1-B2_c\xe9")), "a1B2c");
  EXPECT_EQ(Owned(StripAlphaNumerics("a1-B2_c\xe9")), "-_\xe9");
  EXPECT_EQ(KeepLetters(nullptr), nullptr);
  EXPECT_EQ(KeepAlphaNumerics(nullptr), nullptr);
  EXPECT_EQ(StripAlphaNumerics(nullptr), nullptr);
}

struct TrimCase {
  const char *text;
  char character;
  const char *leading;  // null: no result
  const char *trailing;
  const char *both;
};

void PrintTo(const TrimCase &c, std::ostream *os) {
  *os << (c.text ? c.text : "(null)") << " trimmed of '" << c.character << "'";
}

// Each trim removes the whole run of the character at its end or ends: "xxaxx" loses two x's on
// each side. A text made only of the character trims to empty. One-character texts give no
// trailing or both-sides result, and empty or null text gives no result at all.
const TrimCase kTrimCases[] = {
    {"xxaxx", 'x', "axx", "xxa", "a"},
    {" a ", ' ', "a ", " a", "a"},
    {"abc", 'x', "abc", "abc", "abc"},
    {"xx", 'x', "", "", ""},
    {"xxa", 'x', "a", "xxa", "a"},
    {"axx", 'x', "axx", "a", "a"},
    {"x", 'x', "", nullptr, nullptr},  // under two characters: no trailing trim
    {"a", 'x', "a", nullptr, nullptr},
    {"", 'x', nullptr, nullptr, nullptr},
    {nullptr, 'x', nullptr, nullptr, nullptr},
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsAsStated) {
  const TrimCase &c = GetParam();
  EXPECT_EQ(Owned(TrimLeadingChar(c.text, c.character)), Text(c.leading));
  EXPECT_EQ(Owned(TrimTrailingChar(c.text, c.character)), Text(c.trailing));
  EXPECT_EQ(Owned(TrimChar(c.text, c.character)), Text(c.both));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest, ::testing::ValuesIn(kTrimCases));

TEST(ReverseStringTest, ReversesTheFirstNCharactersInPlace) {
  char text[] = "abcdef";
  ReverseString(text, 3);
  EXPECT_STREQ(text, "cbadef");
  ReverseString(text, 6);
  EXPECT_STREQ(text, "fedabc");
  char short_text[8] = "ab";
  ReverseString(short_text, 7);  // never past the terminator
  EXPECT_STREQ(short_text, "ba");
  // An n of 0 and a null text change nothing.
  ReverseString(short_text, 0);
  ReverseString(nullptr, 3);
  EXPECT_STREQ(short_text, "ba");
}

}  // namespace
