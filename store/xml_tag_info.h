/* The dictionary loader's intermediate tree: one record per element of a
 * table definition, with its attributes and text. Records and every text
 * they hold are malloc blocks owned by the tree. */
#ifndef ZORREL_STORE_XML_TAG_INFO_H
#define ZORREL_STORE_XML_TAG_INFO_H

#include "zorrel/runtime/status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XmlTagInfo {
  char *tagName;
  char **attributeNames;  /* parallel to attributeValues */
  char **attributeValues;
  int32_t attributeCount;
  char **textValues;
  int32_t textValueCount;
  struct XmlTagInfo *firstChild;
  struct XmlTagInfo *nextSibling;
} XmlTagInfo;

/* New record with a copy of the tag name and nothing else; null when memory
 * runs out. */
XmlTagInfo *CreateandInitXmlTagInfo(const char *tagName);

/* Appends copies of an attribute's name and value. TRUE; FALSE for null
 * arguments or exhausted memory (the record is unchanged). */
ZStatus AllocateAndStrcpyAttrib(XmlTagInfo *tag, const char *name, const char *value);

/* Appends a copy of a text value. TRUE; FALSE as AllocateAndStrcpyAttrib. */
ZStatus AddXmlTagText(XmlTagInfo *tag, const char *text);

/* Frees the record, its children and every following sibling. No effect for
 * null. */
void FreeXmlTagInfoList(XmlTagInfo *list);

#ifdef __cplusplus
}
#endif

#endif
