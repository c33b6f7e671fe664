// Copy helpers, hexadecimal and integer conversions, 64-bit counters, letter
// case, the XOR scrambler and the directory test.
#include "zorrel/runtime/conversions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "zorrel/runtime/copy_helpers.h"
#include "zorrel/runtime/directory.h"
#include "tests/support/temp_dir.h"

namespace {

// Blocks returned by the helpers are released with std::free.
struct FreeBlock {
  void operator()(void *block) const { std::free(block); }
};
using Text = std::unique_ptr<char, FreeBlock>;

// Takes ownership of a returned text, frees it and returns a copy. A null result becomes "(null)",
// so a failed comparison shows a value instead of building a std::string from null.
std::string take(char *text) {
  Text owned(text);
  return owned ? owned.get() : "(null)";
}

TEST(CopyHelpers, CopyBytesWithATerminatingZero) {
  void *copy = nullptr;
  // The 3 bytes, inner zero included, are copied and a terminating zero is appended, so 4 bytes
  // compare equal.
  ASSERT_EQ(AllocateAndCopyBytes(&copy, "a\0b", 3), TRUE);
  EXPECT_EQ(std::memcmp(copy, "a\0b\0", 4), 0);
  std::free(copy);

  // A null source with length 0 still succeeds and gives a one-byte empty text.
  ASSERT_EQ(AllocateAndCopyBytes(&copy, nullptr, 0), TRUE);
  EXPECT_EQ(static_cast<char *>(copy)[0], '\0');
  std::free(copy);

  // copy starts non-null (its own address). A null source with nonzero length must fail and write
  // null back.
  copy = &copy;
  EXPECT_EQ(AllocateAndCopyBytes(&copy, nullptr, 4), FALSE);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(AllocateAndCopyBytes(nullptr, "x", 1), FALSE);

  char *text = nullptr;
  ASSERT_EQ(AllocateAndCopyString(&text, "hello"), TRUE);
  EXPECT_STREQ(text, "hello");
  std::free(text);
  // A null string fails and clears the output pointer.
  EXPECT_EQ(AllocateAndCopyString(&text, nullptr), FALSE);
  EXPECT_EQ(text, nullptr);
}

TEST(CopyHelpers, ReallocateReplacesTheTextEvenFromItsOwnBytes) {
  char *text = nullptr;
  ASSERT_EQ(AllocateAndCopyString(&text, "replace me"), TRUE);
  // text + 8 points at the "me" inside the block being replaced. The result shows those two bytes
  // survive the replacement.
  ASSERT_EQ(ReallocateAndSetString(&text, text + 8, 2), TRUE);
  EXPECT_STREQ(text, "me");
  ASSERT_EQ(ReallocateAndSetString(&text, "abc", 3), TRUE);
  EXPECT_STREQ(text, "abc");
  std::free(text);
}

TEST(HexDigits, ValuesOfDigitsAndOtherCharacters) {
  struct Case {
    char character;
    int hex_value;
    int decimal;
  };
  // Hex digits of either case map to their values in both functions. For a non-hex character,
  // GetHexValue returns the character itself ('g' gives 'g'), while ConvertToDecimalFromHexa
  // returns 0.
  const Case cases[] = {{'0', 0, 0}, {'9', 9, 9}, {'a', 10, 10}, {'F', 15, 15},
                        {'f', 15, 15}, {'g', 'g', 0}, {'G', 'G', 0}, {' ', ' ', 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(GetHexValue(c.character), c.hex_value) << c.character;
    EXPECT_EQ(ConvertToDecimalFromHexa(c.character), c.decimal) << c.character;
  }
}

TEST(HexDigits, PairsBecomeBytesOverTheText) {
  char even[] = "0aFF10";
  // Converts in place, two digits per byte, and returns the same buffer. "0aFF10" fills the first
  // three bytes with 0x0A, 0xFF, 0x10.
  EXPECT_EQ(ConvertToHexValue(even, 6), even);
  EXPECT_EQ(std::vector<unsigned char>(even, even + 3), (std::vector<unsigned char>{0x0A, 0xFF, 0x10}));

  char odd[] = "ABC";
  // With an odd count, the last digit becomes a high nibble with a zero low nibble: "ABC" gives
  // 0xAB, 0xC0.
  ConvertToHexValue(odd, 3);
  EXPECT_EQ(std::vector<unsigned char>(odd, odd + 2), (std::vector<unsigned char>{0xAB, 0xC0}));

  // At most 64 digits are converted: byte 32 onward keeps its digits.
  std::string long_text(70, '1');
  ConvertToHexValue(long_text.data(), 70);
  // 64 digits fill bytes 0 to 31: byte 31 comes from "11" and is 0x11. The remaining 38 characters
  // stay '1'.
  EXPECT_EQ(static_cast<unsigned char>(long_text[31]), 0x11);
  EXPECT_EQ(long_text.substr(32), std::string(38, '1'));

  unsigned char nibbles[4];
  const unsigned char bytes[] = {0xAB, 0x01};
  // The reverse writes two nibble values, not characters, per byte, so 2 bytes need 4 slots: 0xAB
  // gives 10, 11 and 0x01 gives 0, 1.
  ConvertToStringFromHex(nibbles, bytes, 2);
  EXPECT_EQ(std::vector<unsigned char>(nibbles, nibbles + 4), (std::vector<unsigned char>{10, 11, 0, 1}));
}

TEST(IntegerTexts, DecimalFormsAndKinds) {
  const int32_t values[] = {0, 42, -7, INT32_MIN, INT32_MAX};
  // Results must match std::to_string across the range, INT32_MIN included.
  for (int32_t value : values) {
    EXPECT_EQ(take(ConvertToStringFromInteger(&value)), std::to_string(value));
  }
  const uint32_t max = UINT32_MAX;
  int32_t length = 0;
  // The length output receives the digit count, 10 for UINT32_MAX.
  EXPECT_EQ(take(ConvertToStringFromUnsignedInteger(&max, &length)), "4294967295");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(ConvertToStringFromInteger(nullptr), nullptr);

  const int32_t number = -15;
  // Kind 0 gives the decimal text. Kind 1 gives TRUE for a value and FALSE for a null pointer.
  // Kind 2 gives null.
  EXPECT_EQ(take(ToString(&number, 4, 0)), "-15");
  EXPECT_EQ(take(ToString(&number, 0, 1)), "TRUE");
  EXPECT_EQ(take(ToString(nullptr, 0, 1)), "FALSE");
  EXPECT_EQ(ToString(&number, 4, 2), nullptr);
}

TEST(Counter64, DecodesBigEndianBytesIntoHalves) {
  struct Case {
    std::vector<unsigned char> bytes;
    uint32_t high;
    uint32_t low;
  };
  // Bytes are read big-endian into the two halves. 3 bytes fill only the low half; 6 bytes put the
  // first two in the high half. The 9-byte case starts with a zero byte that leaves the value
  // unchanged.
  const Case cases[] = {
      {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x01020304, 0x05060708},
      {{0x0A, 0x0B, 0x0C}, 0, 0x0A0B0C},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x0102, 0x03040506},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF},
      {{}, 0, 0},
  };
  for (const Case &c : cases) {
    // Starting both halves at 99 shows that every case, empty input included, overwrites both.
    Counter64 counter{99, 99};
    // The return value is the low half.
    EXPECT_EQ(ConvertToCounter64(&counter, c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.low);
    EXPECT_EQ(counter.high, c.high);
    EXPECT_EQ(counter.low, c.low);
  }
}

TEST(Counter64, HalvesAndTextOfTheFullUnsignedValue) {
  // Splits into the high and low 32 bits; ConvertToULongLongFromCounter64 joins them back.
  const Counter64 halves = ConvertToCounter64FromULongLong(0x0123456789ABCDEFull);
  EXPECT_EQ(halves.high, 0x01234567u);
  EXPECT_EQ(halves.low, 0x89ABCDEFu);
  EXPECT_EQ(ConvertToULongLongFromCounter64(halves.high, halves.low), 0x0123456789ABCDEFull);
  // The text is of the unsigned 64-bit value: all bits set prints 20 digits with no sign.
  EXPECT_EQ(take(ConvertToStringFromCounter64(Counter64{0xFFFFFFFF, 0xFFFFFFFF})), "18446744073709551615");
  EXPECT_EQ(take(ConvertToStringFromCounter64(Counter64{0, 7})), "7");
}

TEST(LetterCase, ChangesOnlyAsciiLetters) {
  // Only ASCII letters change case; bytes above 0x7F pass through unchanged.
  EXPECT_EQ(take(CopyToLower("MiXeD 123-Z\xC3\x9C")), "mixed 123-z\xC3\x9C");
  EXPECT_EQ(take(CopyToUpper("MiXeD 123-z\xC3\xBC")), "MIXED 123-Z\xC3\xBC");
  EXPECT_EQ(CopyToLower(nullptr), nullptr);
  EXPECT_EQ(CopyToUpper(nullptr), nullptr);
}

TEST(EncryptDecryptKey, XorsWithTheDerivedKeyAndRestoresOnASecondPass) {
  struct Case {
    int32_t value;
    unsigned char mask;
  };
  // The key byte is value + 9, reduced mod 255 only when it exceeds 255. So 246 gives 255, but 247
  // gives 256 % 255 = 1. For INT32_MAX the sum is 0x80000008, and its low byte, 8, is the mask.
  const Case cases[] = {
      {10, 19},          // 10 + 9
      {300, 54},         // 309 % 255
      {246, 255},        // 255 stays below 256
      {247, 1},          // 256 % 255
      {-9, 0},           // a zero key changes nothing
      {INT32_MAX, 8},    // the sum wraps to a negative key; its low 8 bits apply
  };
  const std::vector<unsigned char> input = {0x00, 0x13, 0x7F, 0x80, 0xFF};
  for (const Case &c : cases) {
    std::vector<unsigned char> bytes = input;
    // Returns the number of bytes processed. Because XOR is its own inverse, a second pass with
    // the same value restores the input.
    EXPECT_EQ(EncryptDecryptKey(bytes.data(), 5, c.value), 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_EQ(bytes[i], input[i] ^ c.mask) << "value " << c.value << " byte " << i;
    }
    EncryptDecryptKey(bytes.data(), 5, c.value);
    EXPECT_EQ(bytes, input) << "value " << c.value;
  }
}

TEST(IsDirectory, OnlyExistingDirectories) {
  qvtest::TempDir folder;
  const std::string file = folder / "file";
  // A regular file that exists beside the folder shows that existence alone is not enough.
  qvtest::write_file(file, "");

  EXPECT_EQ(IsDirectory(folder.str().c_str()), TRUE);
  EXPECT_EQ(IsDirectory(file.c_str()), FALSE);
  EXPECT_EQ(IsDirectory((folder / "missing").c_str()), FALSE);
  // Missing paths and null both give FALSE.
  EXPECT_EQ(IsDirectory(nullptr), FALSE);
}

TEST(ConversionTraces, EntryLinesAndTheirOwnTexts) {
  LogCapture log;
  unsigned char byte = 1;
  EncryptDecryptKey(&byte, 1, 0);
  const int32_t number = 12;
  std::free(ConvertToStringFromInteger(&number));
  std::free(ConvertToStringFromCounter64(Counter64{0, 5}));
  const std::string text = log.Text();
  // The exact trace texts, tabs and spaces included, are matched. The Counter64 conversion logs
  // its result at DEBUG level but writes no entry line.
  EXPECT_NE(text.find("[TRACE] \t\t@@@@@ Inside EncryptDecryptKey() @@@@@\n"), std::string::npos);
  EXPECT_NE(text.find("[TRACE] \n\t@@@@@ Inside ConvertToStringFromInteger() @@@@@ \n"), std::string::npos);
  EXPECT_NE(text.find("[TRACE] The string is 12\n"), std::string::npos);
  EXPECT_NE(text.find("[DEBUG] The String is : 5\n"), std::string::npos);
  EXPECT_EQ(text.find("Inside ConvertToStringFromCounter64"), std::string::npos);
}

}  // namespace
