// StringBuffer: a terminated text block that grows by whole increments.

#include "zorrel/runtime/string_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kDefaultCapacity = 10000;
constexpr int32_t kDefaultIncrement = 1000;

}  // namespace

extern "C" {

ZStatus InitStringBuffer(StringBuffer *buffer, int32_t capacity, int32_t increment) {
  if (buffer == nullptr || capacity < 0 || capacity == INT32_MAX) return FALSE;
  auto *text = static_cast<char *>(std::calloc(static_cast<size_t>(capacity) + 1, 1));
  if (text == nullptr) return ZORREL_NO_MEMORY;
  buffer->length = 0;
  buffer->text = text;
  buffer->capacity = capacity;
  buffer->increment = increment;
  return TRUE;
}

ZStatus InitDefaultStringBuffer(StringBuffer *buffer) {
  return InitStringBuffer(buffer, kDefaultCapacity, kDefaultIncrement);
}

ZStatus AppendToStringBuffer(StringBuffer *buffer, const char *text) {
  if (buffer == nullptr || buffer->text == nullptr || text == nullptr) return FALSE;
  const size_t added = std::strlen(text);
  const int64_t needed = static_cast<int64_t>(buffer->length) + static_cast<int64_t>(added);
  if (needed > buffer->capacity) {
    // The smallest whole number of increments that holds the text. A buffer
    // set up without a positive increment grows to exactly what it needs.
    int64_t capacity = needed;
    if (buffer->increment > 0) {
      const int64_t steps = (needed - buffer->capacity + buffer->increment - 1) / buffer->increment;
      capacity = buffer->capacity + steps * buffer->increment;
    }
    if (capacity >= INT32_MAX) return ZORREL_NO_MEMORY;
    // A new block rather than realloc: `text` may point into the old one.
    auto *grown = static_cast<char *>(std::malloc(static_cast<size_t>(capacity) + 1));
    if (grown == nullptr) return ZORREL_NO_MEMORY;
    std::memcpy(grown, buffer->text, static_cast<size_t>(buffer->length));
    std::memcpy(grown + buffer->length, text, added);
    grown[needed] = '\0';
    std::free(buffer->text);
    buffer->text = grown;
    buffer->capacity = static_cast<int32_t>(capacity);
  } else {
    std::memmove(buffer->text + buffer->length, text, added);
    buffer->text[needed] = '\0';
  }
  buffer->length = static_cast<int32_t>(needed);
  return TRUE;
}

}  // extern "C"
