/* Table rows from XML documents. Every element below the document's root is
 * one row of the table the element names (ignoring letter case), created in
 * the table registry from its dictionary definition on first sight; its
 * attributes are the row's column values, and nested elements inherit the
 * foreign-key and primary-key values of their ancestors. Attribute values of
 * the form table:column:number are symbolic references to generated
 * identifiers: every occurrence of one reference in a document receives the
 * same identifier. Elements that name no table but contain "List" are
 * containers whose children are still read.
 *
 * Documents are parsed without network access and without loading external
 * entities or DTDs; a document that declares an external entity, or whose
 * entity expansion runs far beyond its own size, is refused as not
 * well-formed. */
#ifndef ZORREL_STORE_XML_TABLE_READER_H
#define ZORREL_STORE_XML_TABLE_READER_H

#include "zorrel/runtime/hash_table.h"
#include "zorrel/runtime/status.h"
#include "zorrel/runtime/vector.h"

ZORREL_BEGIN_DECLS

/* libxml2's document and node records (xmlDoc, xmlNode). */
struct _xmlDoc;
struct _xmlNode;

/* One attribute of an element: copies of its name and of its text with
 * entities resolved. */
typedef struct doAttribute {
  char *name;
  char *value;
} doAttribute;

/* An element: a copy of its name and its attributes (doAttribute) in
 * document order. */
typedef struct doNode {
  char *name;
  Vector *attributes;
} doNode;

/* A new doNode of the element, or null for a null element or when memory
 * runs out. Free it with FreeDoNode. */
doNode *CreateDoNode(struct _xmlDoc *document, struct _xmlNode *element);

/* Frees the attribute pairs, the Vector's links, the name and the record.
 * No effect for null. */
void FreeDoNode(doNode *node);

/* Converts the text to the stored value of the data type into *value, with
 * its size in *size: codes 1 to 6 a 4-byte integer, 7 and 8 an 8-byte
 * integer, 9, 10 and 11 an 8-byte floating value, 12, 13, 14, 15, 20, 21 and
 * 22 a copy of the text, 16 a NorDate ("%d-%d-%d"), 17 a NorTime ("%d:%d:%d"), 18 a
 * NorDateTime ("%d-%d-%d %d:%d:%d"), 19 one byte (0 for "false" in any
 * case, else 1). Other codes store nothing and leave *value and *size as
 * they are. TRUE; FALSE for a null text, a null out pointer or exhausted
 * memory. */
ZStatus AllocateAndCopyColumnValue(void **value, int32_t *size, unsigned char dataType,
                                   const char *text);

/* Reads every element below the root of the XML file into tables. TRUE when
 * every element was read; FALSE when the file cannot be parsed or a row
 * cannot be built (rows added before stay in their tables). */
ZStatus ConstructTableDataFromXMLFile(const char *path);

/* As ConstructTableDataFromXMLFile for `length` bytes of XML text. */
ZStatus ConstructTableDataFromXMLBuffer(const char *buffer, int32_t length);

/* Reads the children of the element and all their descendants into tables
 * and returns the map of reference texts to identifiers filled on the way
 * (free it with FreeIDMap); null when a row cannot be built or an argument
 * is null. */
HashTable *ConstructTableDataFromNode(struct _xmlDoc *document, struct _xmlNode *element);

/* Frees an identifier map of ConstructTableDataFromNode: the identifiers,
 * the entries and the record. No effect for null. */
void FreeIDMap(HashTable *idMap);

ZORREL_END_DECLS

#endif
