// Writing a personality definition to the log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorrel/dataobjects/personality.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/string_buffer.h"

namespace {

// Lets the printf-style formats print a missing text as "(null)".
const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

// Appends the formatted text; false when the buffer cannot grow.
template <typename... Args>
bool append(StringBuffer *buffer, const char *format, Args... args) {
  // The first pass only measures the formatted text; the second pass writes it into a string of
  // exactly that size.
  const int length = snprintf(nullptr, 0, format, args...);
  if (length < 0) return false;
  std::string text(static_cast<size_t>(length), '\0');
  snprintf(text.data(), text.size() + 1, format, args...);
  // The formatted piece counts as added only when AppendToStringBuffer returns TRUE.
  return AppendToStringBuffer(buffer, text.c_str()) == TRUE;
}

}  // namespace

extern "C" {

ZStatus PrintPersonalityDefn(const char *personalityName) {
  LogTrace("@@@@  Inside PrintPersonalityDefn @@@@\n");
  if (personalityName == nullptr) {
    LogError("Cannot print personality definition.  PersonalityName is NULL\n");
    return FALSE;
  }
  const PersonalityDefn *personality = GetPersonalityDefn(personalityName);
  if (personality == nullptr) {
    LogError("Cannot print PersonalityDefn.  personalityDefnPtr is NULL\n");
    return FALSE;
  }
  StringBuffer buffer{};
  // A buffer that cannot be set up is reported as no memory, not as FALSE.
  if (InitDefaultStringBuffer(&buffer) != TRUE) return ZORREL_NO_MEMORY;
  bool ok = false;
  try {
    // Each append runs only when the one before it succeeded.
    ok = append(&buffer, "\nPersonality Name: %s\n", shown(personality->personalityname)) &&
         append(&buffer, "Description: %s\n", shown(personality->description)) &&
         append(&buffer, "Dominant Table: %s\n\n", shown(personality->dominanttableid)) &&
         append(&buffer, "%s", "Constituent Table Information\n");
    const Vector *list = personality->constituentTableVect;
    // The loop stops at the first constituent whose text could not be appended.
    for (VectorNode *link = list != nullptr ? list->head : nullptr; ok && link != nullptr; link = link->next) {
      const auto *constituent = static_cast<const ConstituentTable *>(link->element);
      ok = append(&buffer, "Constituent Table Name: %s\n", shown(constituent->tableid)) &&
           append(&buffer, "Constituent Table Index: %d\n", constituent->tableindex) &&
           append(&buffer, "Foreign Key: %s\n", shown(constituent->fkconstraint_id)) &&
           append(&buffer, "Mandatory Status: %u\n\n", static_cast<unsigned>(constituent->mandatory));
    }
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  // Nothing is logged unless the whole text was built.
  if (ok) LogDebug("\n%s\n", buffer.text);
  // The buffer text is released on success and failure alike.
  free(buffer.text);
  return ok ? TRUE : ZORREL_NO_MEMORY;
}

}  // extern "C"
