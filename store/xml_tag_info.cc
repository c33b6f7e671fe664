// Records of the dictionary loader's element tree.
#include "store/xml_tag_info.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Appends a copy of text to a counted array of texts; false (array as it
// was) when memory runs out.
bool append_text(char ***array, int32_t count, const char *text) {
  // The copy is made before growing, so a failed strdup leaves the array untouched.
  char *copy = strdup(text);
  if (copy == nullptr) return false;
  // Grows by exactly one slot per call, to count + 1 pointers; a null array makes realloc allocate
  // fresh.
  auto *grown = static_cast<char **>(realloc(*array, sizeof(char *) * static_cast<size_t>(count + 1)));
  if (grown == nullptr) {
    free(copy);
    return false;
  }
  // On realloc failure the old block is still valid, so *array is written only after success.
  grown[count] = copy;
  *array = grown;
  return true;
}

void free_texts(char **texts, int32_t count) {
  if (texts == nullptr) return;
  for (int32_t i = 0; i < count; ++i) free(texts[i]);
  free(texts);
}

}  // namespace

XmlTagInfo *CreateandInitXmlTagInfo(const char *tagName) {
  if (tagName == nullptr) return nullptr;
  // calloc leaves both counts at zero and every pointer null, which free_texts and
  // FreeXmlTagInfoList accept.
  auto *tag = static_cast<XmlTagInfo *>(calloc(1, sizeof(XmlTagInfo)));
  if (tag == nullptr) return nullptr;
  tag->tagName = strdup(tagName);
  if (tag->tagName == nullptr) {
    free(tag);
    return nullptr;
  }
  return tag;
}

ZStatus AllocateAndStrcpyAttrib(XmlTagInfo *tag, const char *name, const char *value) {
  if (tag == nullptr || name == nullptr || value == nullptr) return FALSE;
  if (!append_text(&tag->attributeNames, tag->attributeCount, name)) return FALSE;
  if (!append_text(&tag->attributeValues, tag->attributeCount, value)) {
    // Keep the two arrays parallel: drop the name just added.
    free(tag->attributeNames[tag->attributeCount]);
    return FALSE;
  }
  // Counted only after both copies succeed, so both arrays hold attributeCount valid entries.
  tag->attributeCount++;
  return TRUE;
}

ZStatus AddXmlTagText(XmlTagInfo *tag, const char *text) {
  if (tag == nullptr || text == nullptr) return FALSE;
  if (!append_text(&tag->textValues, tag->textValueCount, text)) return FALSE;
  tag->textValueCount++;
  return TRUE;
}

// Siblings are walked in the loop and children by recursion, so stack depth follows nesting depth;
// next is read before the record is freed.
void FreeXmlTagInfoList(XmlTagInfo *list) {
  while (list != nullptr) {
    XmlTagInfo *next = list->nextSibling;
    FreeXmlTagInfoList(list->firstChild);
    free(list->tagName);
    free_texts(list->attributeNames, list->attributeCount);
    free_texts(list->attributeValues, list->attributeCount);
    free_texts(list->textValues, list->textValueCount);
    free(list);
    list = next;
  }
}
