// The system code page on POSIX is UTF-8: its conversions are the lenient
// UTF-8 ones.
#include <new>

#include "platform/code_page.h"
#include "platform/win32_error.h"

namespace plat {

std::uint32_t system_to_utf16(std::string_view text, std::u16string *out) {
  try {
    *out = utf8_to_utf16(text);
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

std::uint32_t utf16_to_system(std::u16string_view text, std::string *out) {
  try {
    *out = utf16_to_utf8(text);
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

}  // namespace plat
