#include "agent/text_conversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32_error.h"
#include "tests/agent/log_capture.h"

namespace {

using qvtest::LogCapture;

class TextConversionsTest : public ::testing::Test {
 protected:
  LogCapture log_;
};

TEST_F(TextConversionsTest, GetErrorMessageTakesTheSystemsTextThenTheProgramsOwn) {
  struct Case {
    uint32_t code;
    const char *text;
    const char *log;
  };
  const Case cases[] = {
      {0, "The operation completed successfully.", "[INFO] Message : The operation completed successfully. \n"},
      {2, "The system cannot find the file specified.",
       "[ERROR] Error Code : 2 , Error Message : The system cannot find the file specified. \n"},
      {17025, "OfficeUpdateError: Patch already installed.",
       "[ERROR] Error Code : 17025 , Error Message : OfficeUpdateError: Patch already installed. \n"},
      {2359303, "Patch already Uninstalled and the changes will not be effective until the system is rebooted.",
       "[ERROR] Error Code : 2359303 , Error Message : Patch already Uninstalled and the changes will not be "
       "effective until the system is rebooted. \n"},
      {424242, "Unknown Error. Code : 424242", "[ERROR] Error Code : 424242 , Error Message : Unknown Error. Code : 424242 \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    log_.clear();
    char *text = GetErrorMessage(c.code);
    EXPECT_STREQ(text, c.text);
    free(text);
    EXPECT_EQ(log_.messages(), c.log);
    log_.clear();
    LogErrorMessage(c.code);
    EXPECT_EQ(log_.messages(), c.log);
  }
}

TEST_F(TextConversionsTest, LogLastErrorMessageLogsTheThreadsLastError) {
  plat::set_last_error(5);
  LogLastErrorMessage();
  plat::set_last_error(17025);
  LogLastErrorMessage();
  EXPECT_EQ(log_.messages(),
            "[ERROR]  Error Message: Access is denied.\n"
            "[ERROR]  Error Message: OfficeUpdateError: Patch already installed.\n");
}

TEST_F(TextConversionsTest, ConversionsRoundTripAndReplaceInvalidSequences) {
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
    wide = nullptr;
    ASSERT_EQ(ChangeToWideStr(c.utf8, &wide), TRUE);
    EXPECT_EQ(std::u16string(wide), c.wide);
    free(wide);
    back = nullptr;
    ASSERT_EQ(ChangeAnsiToUTF8Str(c.utf8, &back), TRUE);
    EXPECT_STREQ(back, c.back);
    free(back);
  }
  EXPECT_EQ(log_.messages(), "");

  // A unpaired surrogate becomes U+FFFD.
  char *back = nullptr;
  ASSERT_EQ(ChangeWideToUtf8Str(u"a\xD800z", &back), TRUE);
  EXPECT_STREQ(back, "a\xEF\xBF\xBDz");
  free(back);
}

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
            "[ERROR]  Error Message: The parameter is incorrect.\n");
}

}  // namespace
