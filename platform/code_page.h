// Code pages: wide texts are UTF-16 in char16_t (wchar_t-sized on Windows).
// Conversions between UTF-8 and UTF-16, the same everywhere; between the
// system code page (the ANSI code page on Windows, UTF-8 on POSIX) and
// UTF-16; and the case folding the registry store uses to compare names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// System code page to UTF-16, as MultiByteToWideChar(CP_ACP) does (bytes
// without a mapping become the code page's default character). 0, or the
// Win32 code of the failure with *out unspecified.
std::uint32_t system_to_utf16(std::string_view text, std::u16string *out);

// UTF-16 to the system code page, as WideCharToMultiByte(CP_ACP) does
// (characters the code page lacks become its default character). 0, or the
// Win32 code of the failure with *out unspecified.
std::uint32_t utf16_to_system(std::u16string_view text, std::string *out);

// UTF-8 to UTF-16. Lenient (the platform's default): a byte sequence that is
// not valid UTF-8 becomes U+FFFD. Never fails except for memory (bad_alloc).
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8. Lenient: an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Strict UTF-16 to UTF-8: false (and `out` unspecified) for an unpaired
// surrogate.
bool utf16_to_utf8_strict(std::u16string_view text, std::string *out);

// The text with every letter mapped to its upper-case form (ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic), so that two names that differ only
// in case fold to the same bytes. Invalid UTF-8 bytes are kept as they are.
std::string fold_case(std::string_view text);

}  // namespace plat
