/*
 * Tests the agent's text conversion functions: turning an error code into a message and logging
 * it, converting between UTF-8, UTF-16 and the system's narrow code page, and refusing null input.
 * Each test compares the captured log text exactly, so any change in log wording breaks them. The
 * texts the functions return are heap memory that the tests release with free. Expected system
 * texts come from system_error_text, so the same expectations hold on Windows, Wine and POSIX.
 */
#include "qvagent/agent/text_conversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32_error.h"
#include "tests/agent/log_capture.h"
#include "tests/agent/test_system.h"

namespace {

using qvtest::LogCapture;
using qvtest::system_error_text;

class TextConversionsTest : public ::testing::Test {
 protected:
  LogCapture log_;
};

// Codes 0 and 2 take the system's text, with 0 logged at INFO and the others at ERROR. 17025 and
// 2359303 take the program's own text. A code with no text, such as 424242, gets "Unknown Error.
// Code : 424242".
TEST_F(TextConversionsTest, GetErrorMessageTakesTheSystemsTextThenTheProgramsOwn) {
  struct Case {
    uint32_t code;
    std::string text;
    std::string log;
  };
  const Case cases[] = {
      {0, system_error_text(0), "[INFO] Message : " + system_error_text(0) + " \n"},
      {2, system_error_text(2), "[ERROR] Error Code : 2 , Error Message : " + system_error_text(2) + " \n"},
      {17025, "OfficeUpdateError: Patch already installed.",
       "[ERROR] Error Code : 17025 , Error Message : OfficeUpdateError: Patch already installed. \n"},
      {2359303, "Patch already Uninstalled and the changes will not be effective until the system is rebooted.",
       "[ERROR] Error Code : 2359303 , Error Message : Patch already Uninstalled and the changes will not be "
       "effective until the system is rebooted. \n"},
      {424242, "Unknown Error. Code : 424242", "[ERROR] Error Code : 424242 , Error Message : Unknown Error. Code : 424242 \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    // The log is cleared before each call so it holds only that call's line, because
    // GetErrorMessage and LogErrorMessage must each log the same line.
    log_.clear();
    char *text = GetErrorMessage(c.code);
    // A null result becomes "<null>", so it fails the comparison instead of crashing std::string.
    EXPECT_EQ(std::string(text != nullptr ? text : "<null>"), c.text);
    free(text);
    EXPECT_EQ(log_.messages(), c.log);
    log_.clear();
    LogErrorMessage(c.code);
    EXPECT_EQ(log_.messages(), c.log);
  }
}

// set_last_error sets the thread's last error, which LogLastErrorMessage reads. Its line has a
// different layout from LogErrorMessage: two spaces after the tag and no space before the line
// end.
TEST_F(TextConversionsTest, LogLastErrorMessageLogsTheThreadsLastError) {
  plat::set_last_error(5);
  LogLastErrorMessage();
  plat::set_last_error(17025);
  LogLastErrorMessage();
  EXPECT_EQ(log_.messages(),
            "[ERROR]  Error Message: " + system_error_text(5) + "\n"
            "[ERROR]  Error Message: OfficeUpdateError: Patch already installed.\n");
}

// In the invalid case, byte C3 begins a two-byte sequence but '(' cannot continue it, so C3
// becomes U+FFFD, which encodes back as EF BF BD. Successful conversions must log nothing.
TEST_F(TextConversionsTest, Utf8ConversionsRoundTripAndReplaceInvalidSequences) {
  struct Case {
    const char *utf8;
    std::u16string wide;
    const char *back;
  };
  const Case cases[] = {
      {"", u"", ""},
      {"plain", u"plain", "plain"},
      {"Größe €", u"Größe €", "Größe €"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"bad\xC3(", u"bad\uFFFD(", "bad\xEF\xBF\xBD("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.utf8);
    char16_t *wide = nullptr;
    ASSERT_EQ(ChangeUtf8ToWideStr(c.utf8, &wide), TRUE);
    EXPECT_EQ(std::u16string(wide), c.wide);
    char *back = nullptr;
    ASSERT_EQ(ChangeWideToUtf8Str(wide, &back), TRUE);
    EXPECT_STREQ(back, c.back);
    free(back);
    free(wide);
  }
  EXPECT_EQ(log_.messages(), "");

  // A unpaired surrogate becomes U+FFFD.
  char *back = nullptr;
  // 0xD800 is a high surrogate followed by 'z' rather than a low surrogate, so it has no pair.
  ASSERT_EQ(ChangeWideToUtf8Str(u"a\xD800z", &back), TRUE);
  EXPECT_STREQ(back, "a\xEF\xBF\xBDz");
  free(back);
}

// The "ANSI" conversions read the system code page: UTF-8 on POSIX, the ANSI
// code page on Windows (Western European under Wine).
TEST_F(TextConversionsTest, AnsiConversionsReadTheSystemCodePage) {
  struct Case {
    std::uint32_t code_page;  // 0: any
    const char *ansi;
    std::u16string wide;
    const char *utf8;
  };
  const Case cases[] = {
      {0, "", u"", ""},
      {0, "plain", u"plain", "plain"},
      {65001, "Größe €", u"Größe €", "Größe €"},
      {65001, "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {65001, "bad\xC3(", u"bad\uFFFD(", "bad\xEF\xBF\xBD("},
      {1252, "Gr\xF6\xDF" "e \x80", u"Größe €", "Größe €"},
  };
  const std::uint32_t code_page = qvtest::system_code_page();
  int run = 0;
  for (const Case &c : cases) {
    // On code page 65001 five cases run; on 1252 the two any-page cases and the 1252 case run,
    // which is three.
    if (c.code_page != 0 && c.code_page != code_page) continue;
    ++run;
    SCOPED_TRACE(c.utf8);
    char16_t *wide = nullptr;
    ASSERT_EQ(ChangeToWideStr(c.ansi, &wide), TRUE);
    EXPECT_EQ(std::u16string(wide), c.wide);
    free(wide);
    char *utf8 = nullptr;
    ASSERT_EQ(ChangeAnsiToUTF8Str(c.ansi, &utf8), TRUE);
    EXPECT_STREQ(utf8, c.utf8);
    free(utf8);
  }
  // More than two runs means at least one code-page-specific case ran, so an unexpected code page
  // fails here instead of passing on "" and "plain" alone.
  EXPECT_GT(run, 2) << "no cases for code page " << code_page;
  EXPECT_EQ(log_.messages(), "");
}

// Stack markers show any write to the out pointers, since a rejected call must leave them holding
// the marker. The last expected line shows that ChangeWideToUtf8Str logs the system text of code
// 87 rather than a message of its own.
TEST_F(TextConversionsTest, NoInputFailsAndLeavesTheOutTextAlone) {
  char16_t marker_wide[] = u"x";
  char marker[] = "x";
  char16_t *wide = marker_wide;
  char *text = marker;
  EXPECT_EQ(ChangeUtf8ToWideStr(nullptr, &wide), FALSE);
  EXPECT_EQ(ChangeToWideStr(nullptr, &wide), FALSE);
  EXPECT_EQ(wide, marker_wide);
  EXPECT_EQ(ChangeAnsiToUTF8Str(nullptr, &text), FALSE);
  EXPECT_EQ(ChangeWideToUtf8Str(nullptr, &text), FALSE);
  EXPECT_EQ(text, marker);
  EXPECT_EQ(log_.messages(),
            "[ERROR] ChangeUtf8ToWideStr: utf8 is empty! \n"
            "[ERROR] ChangeToWideStr: AnsiString is empty! \n"
            "[ERROR] ChangeAnsiToUTF8Str: ansiString is empty! \n"
            "[ERROR]  Error Message: " + system_error_text(87) + "\n");
}

}  // namespace
