// Replacing a text in any letter case, as the resource-ID lookup does when
// the registry names the computer's domain differently.
#include <stdio.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qvagent/agent/resource_id.h"
#include "zorrel/runtime/text.h"

namespace {

// Lets the trace lines print a null argument without passing null to %s.
const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

// Returns a malloc copy the caller frees, or null for null input or a failed allocation.
char *copy_of(const char *text) {
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

std::string lower_case(const char *text) {
  std::string lowered(text);
  for (char &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

}  // namespace

char *FindAndReplaceWithNoCase(const char *input, const char *oldString, const char *newString) {
  printf("FindAndReplaceWithNoCase : Input String : %s \n", shown(input));
  printf("FindAndReplaceWithNoCase : oldString String : %s \n", shown(oldString));
  printf("FindAndReplaceWithNoCase : newString String : %s \n", shown(newString));
  // Input of one character or less is returned as an unchanged copy; the same holds for a search
  // text of one character or less, so a one-letter search never replaces anything.
  if (input == nullptr || std::strlen(input) <= 1) {
    printf("FindAndReplaceWithNoCase : The input string is either NULL or empty string \n");
    return copy_of(input);
  }
  if (oldString == nullptr || std::strlen(oldString) <= 1) {
    printf("FindAndReplaceWithNoCase : The string to find is either NULL or empty string \n");
    return copy_of(input);
  }
  // A null replacement, or one equal to the search text in any letter case, also yields an
  // unchanged copy.
  if (newString == nullptr) return copy_of(input);
  if (CompareStringsNoCase(oldString, newString) == 0) {
    printf("FindAndReplaceWithNoCase : Both the old string and new strings are same , we are sending the "
           "input string as output ..\n");
    return copy_of(input);
  }
  try {
    // The search runs over a lower-case copy edited in step with the result,
    // so positions in both stay the same.
    std::string result(input);
    std::string search = lower_case(input);
    const std::string find = lower_case(oldString);
    const size_t replacement_length = std::strlen(newString);
    size_t position = 0;
    for (;;) {
      // Example: input "Data/CORP/x", search "corp", replacement "Ad": the match at 5 turns the
      // result into "Data/Ad/x" and the search copy into "data/Ad/x".
      const size_t match = search.find(find, position);
      if (match == std::string::npos) break;
      result.replace(match, find.size(), newString);
      search.replace(match, find.size(), newString);
      // Moving past the inserted replacement stops a replacement that contains the search text
      // from being matched again.
      position = match + replacement_length;
    }
    return copy_of(result.c_str());
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
