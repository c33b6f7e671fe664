/*
 * Turns error codes into one-line messages and converts text between the system code page, UTF-8
 * and UTF-16. Messages come from the system first, then from the program's own table of installer
 * and patch codes, then from an "Unknown Error" fallback. Every converted or returned text is a
 * new malloc block that the caller releases with free. A failed conversion sets the platform's
 * last error, and LogLastErrorMessage then logs the message for that code.
 */
#include "qvagent/agent/text_conversions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace {

// One row of the program's own message table: a result code and its fixed text.
struct OwnText {
  std::uint32_t code;
  const char *text;
};

// Texts of the codes the system has no text for: installer and patch results.
constexpr OwnText kOwnTexts[] = {
    {1508, "The requested operation is successful. Changes will not be effective until the browser is rebooted."},
    {17021, "OfficeUpdateError: Creating temp folder."},
    {17023, "OfficeUpdateError: User cancelled installation."},
    {17024, "OfficeUpdateError: Creating folder failed."},
    {17025, "OfficeUpdateError: Patch already installed."},
    {17026, "OfficeUpdateError: Patch already installed to admin installation."},
    {17027, "OfficeUpdateError: Installation source requires full file update."},
    {17028, "OfficeUpdateError: No product installed for contained patch."},
    {17029, "OfficeUpdateError: Patch failed to install."},
    {17030, "OfficeUpdateError: Invalid CIF format."},
    {17031, "OfficeUpdateError: Invalid baseline."},
    {17034, "OfficeUpdateError: Required patch does not apply to the machine."},
    {17038, "OfficeUpdateError: You do not have sufficient privileges to complete this installation for all users of the machine. Log on as administrator and then retry this installation."},
    {17044, "OfficeUpdateError: Installer was unable to run detection for this package."},
    {17048, "OfficeUpdateError : This installation requires Windows Installer 3.1 or greater."},
    {17301, "OfficeUpdateError: General Detection error"},
    {17302, "OfficeUpdateError: Applying patch."},
    {17303, "OfficeUpdateError: Extracting file."},
    {20001, "Patch update delayed since application is used by another process"},
    {2359302, "Patch already Installed and the changes will not be effective until the system is rebooted."},
    {2359303, "Patch already Uninstalled and the changes will not be effective until the system is rebooted."},
};

// The system's text of the code on one line without surrounding spaces;
// false when the system has none.
bool system_text(std::uint32_t code, std::string *text) {
  // Only null counts as having no system text; an empty message still goes on to the cleanup
  // below.
  const char *found = plat::system_message(code);
  if (found == nullptr) return false;
  // The system's text is in the system code page; ours is UTF-8.
  std::u16string wide;
  const std::string utf8 =
      plat::system_to_utf16(found, &wide) == plat::kErrorSuccess ? plat::utf16_to_utf8(wide) : std::string(found);
  text->clear();
  // Carriage returns are dropped and line feeds become spaces, so "Access is denied.\r\n" becomes
  // "Access is denied. " and the trim below leaves "Access is denied.".
  for (const char *c = utf8.c_str(); *c != '\0'; ++c) {
    if (*c == '\r') continue;
    text->push_back(*c == '\n' ? ' ' : *c);
  }
  const std::size_t start = text->find_first_not_of(' ');
  // A message made only of spaces and line breaks ends up empty, but it still counts as found, so
  // own_text is not consulted.
  if (start == std::string::npos) {
    text->clear();
    return true;
  }
  text->erase(0, start);
  // find_last_not_of cannot return npos here, because the check above proved a non-space character
  // exists.
  text->erase(text->find_last_not_of(' ') + 1);
  return true;
}

// The program's own text of the code, or "Unknown Error. Code : <code>".
std::string own_text(std::uint32_t code) {
  // Linear search of the table; the first matching code wins.
  for (const OwnText &entry : kOwnTexts) {
    if (entry.code == code) return entry.text;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Unknown Error. Code : %d", static_cast<int>(code));
  return buffer;
}

// Copies the text into a new malloc block; null (last error set) when memory runs out.
template <typename Char>
Char *new_text(std::basic_string_view<Char> text, std::size_t extra_bytes = 0) {
  // calloc zeroes the block, so the terminator and any extra_bytes are already zero. For example,
  // "abc" as char16_t takes (3 + 1) * 2 = 8 bytes.
  void *block = std::calloc(1, (text.size() + 1) * sizeof(Char) + extra_bytes);
  if (block == nullptr) {
    plat::set_last_error(plat::kErrorNotEnoughMemory);
    return nullptr;
  }
  // Skipping memcpy for an empty view avoids passing a possibly null data pointer; the block is
  // then just a terminator.
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * sizeof(Char));
  return static_cast<Char *>(block);
}

// Converts a terminated text from the system code page (`from_system`) or
// from UTF-8 to a new UTF-16 text. False with the last error set on failure.
bool convert_to_wide(const char *text, bool from_system, char16_t **wide_text) {
  try {
    std::u16string wide;
    if (from_system) {
      const std::uint32_t code = plat::system_to_utf16(text, &wide);
      // On failure *wide_text is left untouched, and the conversion's own code becomes the last
      // error.
      if (code != plat::kErrorSuccess) {
        plat::set_last_error(code);
        return false;
      }
    } else {
      wide = plat::utf8_to_utf16(text);
    }
    char16_t *result = new_text<char16_t>(wide);
    if (result == nullptr) return false;
    *wide_text = result;
    return true;
  } catch (const std::bad_alloc &) {
    plat::set_last_error(plat::kErrorNotEnoughMemory);
    return false;
  }
}

}  // namespace

extern "C" {

ZStatus ChangeToWideStr(const char *ansiText, char16_t **wideText) {
  // A null input logs an error and returns FALSE without setting the last error.
  if (ansiText == nullptr) {
    LogError("ChangeToWideStr: AnsiString is empty! \n");
    return FALSE;
  }
  if (!convert_to_wide(ansiText, true, wideText)) {
    LogLastErrorMessage();
    return FALSE;
  }
  return TRUE;
}

ZStatus ChangeUtf8ToWideStr(const char *utf8Text, char16_t **wideText) {
  if (utf8Text == nullptr) {
    LogError("ChangeUtf8ToWideStr: utf8 is empty! \n");
    return FALSE;
  }
  if (!convert_to_wide(utf8Text, false, wideText)) {
    LogLastErrorMessage();
    return FALSE;
  }
  return TRUE;
}

ZStatus ChangeWideToUtf8Str(const char16_t *wideText, char **utf8Text) {
  if (wideText == nullptr) {
    // Unlike the other converters, a null input sets the invalid-parameter error before logging
    // it.
    plat::set_last_error(plat::kErrorInvalidParameter);
    LogLastErrorMessage();
    return FALSE;
  }
  try {
    const std::string text = plat::utf16_to_utf8(std::u16string_view(wideText));
    // One byte more than the converted size with its terminator.
    char *result = new_text<char>(text, 1);
    if (result == nullptr) {
      LogLastErrorMessage();
      return FALSE;
    }
    *utf8Text = result;
    return TRUE;
  } catch (const std::bad_alloc &) {
    plat::set_last_error(plat::kErrorNotEnoughMemory);
    LogLastErrorMessage();
    return FALSE;
  }
}

ZStatus ChangeAnsiToUTF8Str(const char *ansiText, char **utf8Text) {
  if (ansiText == nullptr) {
    LogError("ChangeAnsiToUTF8Str: ansiString is empty! \n");
    return FALSE;
  }
  char16_t *wide = nullptr;
  // The text goes through UTF-16. The intermediate wide text is freed on both success and failure
  // of the second step.
  if (ChangeToWideStr(ansiText, &wide) != TRUE) return FALSE;
  const ZStatus result = ChangeWideToUtf8Str(wide, utf8Text);
  std::free(wide);
  return result;
}

char *GetErrorMessage(uint32_t errorCode) {
  try {
    std::string text;
    // The result is the system text when there is one, otherwise the table text or "Unknown Error.
    // Code : <code>".
    if (!system_text(errorCode, &text)) text = own_text(errorCode);
    // Code 0 is logged as information rather than as an error.
    if (errorCode != 0) {
      LogError("Error Code : %d , Error Message : %s \n", static_cast<int>(errorCode), text.c_str());
    } else {
      LogInfo("Message : %s \n", text.c_str());
    }
    // The caller frees the returned text; it is null when the copy cannot be allocated.
    return new_text<char>(text);
  } catch (const std::bad_alloc &) {
    plat::set_last_error(plat::kErrorNotEnoughMemory);
    return nullptr;
  }
}

// Called only for its logging; the message is built and released right away.
void LogErrorMessage(uint32_t errorCode) { std::free(GetErrorMessage(errorCode)); }

void LogLastErrorMessage(void) {
  // The last error is read before any other call can overwrite it.
  const std::uint32_t code = plat::last_error();
  const char *text = plat::system_message(code);
  // The system text is logged raw here, without the line-break cleanup or the code-page conversion
  // that GetErrorMessage applies.
  if (text != nullptr) {
    LogError(" Error Message: %s\n", text);
    return;
  }
  try {
    LogError(" Error Message: %s\n", own_text(code).c_str());
  } catch (const std::bad_alloc &) {
    // If even building the fallback text fails, an empty message is still logged.
    LogError(" Error Message: %s\n", "");
  }
}

}  // extern "C"
