/*
 * Converts between the ANSI code page and UTF-16 with the Win32 functions, two calls each. The
 * first call passes no buffer and returns the size needed, the string is resized to it, the second
 * call fills it, and the string is then cut to the count written. Each failure is reported through
 * GetLastError.
 */
#include <windows.h>

#include <climits>
#include <new>

#include "platform/code_page.h"
#include "platform/win32_error.h"

namespace plat {

// Both functions below reinterpret char16_t buffers as wchar_t buffers, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide texts are UTF-16 code units");

std::uint32_t system_to_utf16(std::string_view text, std::u16string *out) {
  out->clear();
  // The system calls count in int; an empty text needs no call (they refuse it).
  if (text.empty()) return kErrorSuccess;
  // The Win32 calls take int lengths, so a longer text cannot be passed and gets 87 here.
  if (text.size() > INT_MAX) return kErrorInvalidParameter;
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return GetLastError();
  try {
    out->resize(static_cast<std::size_t>(needed));
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length,
                                          reinterpret_cast<wchar_t *>(out->data()), needed);
  if (written <= 0) return GetLastError();
  out->resize(static_cast<std::size_t>(written));
  return kErrorSuccess;
}

std::uint32_t utf16_to_system(std::u16string_view text, std::string *out) {
  out->clear();
  if (text.empty()) return kErrorSuccess;
  if (text.size() > INT_MAX) return kErrorInvalidParameter;
  const int length = static_cast<int>(text.size());
  const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
  // The two nulls at the end leave out a default character of ours, so the code page's own is
  // used, and skip reporting whether it was used.
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return GetLastError();
  try {
    out->resize(static_cast<std::size_t>(needed));
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  const int written = WideCharToMultiByte(CP_ACP, 0, wide, length, out->data(), needed, nullptr, nullptr);
  if (written <= 0) return GetLastError();
  out->resize(static_cast<std::size_t>(written));
  return kErrorSuccess;
}

}  // namespace plat
