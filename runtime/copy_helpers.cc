#include "zorrel/runtime/copy_helpers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zorrel/runtime/log.h"

namespace {

// Copies into a new zero-terminated block; TRUE, FALSE for a missing source,
// ZORREL_NO_MEMORY (with its error line) when the block cannot be had.
ZStatus copy_into_new_block(char **out, const void *bytes, size_t n) {
  if (bytes == nullptr && n > 0) return FALSE;
  char *block = n < SIZE_MAX ? static_cast<char *>(std::calloc(n + 1, 1)) : nullptr;
  if (block == nullptr) {
    LogError("Unable to allocate memory\n");
    return ZORREL_NO_MEMORY;
  }
  if (n > 0) std::memcpy(block, bytes, n);
  *out = block;
  return TRUE;
}

}  // namespace

ZStatus AllocateAndCopyBytes(void **out, const void *bytes, size_t n) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  char *block = nullptr;
  const ZStatus status = copy_into_new_block(&block, bytes, n);
  *out = block;
  return status;
}

ZStatus AllocateAndCopyString(char **out, const char *text) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  if (text == nullptr) return FALSE;
  const size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(n));
  if (copy == nullptr) return ZORREL_NO_MEMORY;
  std::memcpy(copy, text, n);
  *out = copy;
  return TRUE;
}

ZStatus ReallocateAndSetString(char **text, const void *bytes, size_t n) {
  if (text == nullptr) return FALSE;
  char *block = nullptr;
  const ZStatus status = copy_into_new_block(&block, bytes, n);
  if (status != TRUE) return status;
  // The old text goes only after the copy: the source may lie inside it.
  std::free(*text);
  *text = block;
  return TRUE;
}
