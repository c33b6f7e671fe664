// Pieces shared by the XML table reader's files: safe parsing, attribute
// texts, the identifier map and the construction of one element's row.
// Internal helpers signal exhausted memory with std::bad_alloc; the C entry
// points catch it.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>

#include "zorrel/runtime/hash_table.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/xml_table_reader.h"

namespace zorrel::xml_tables {

struct DocumentDeleter {
  void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
using DocumentPtr = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Parse a document without network access and without loading external
// entities or DTDs. Null when the text is not well-formed, declares an
// external entity, or its attribute values expand far beyond their written
// size (see xml_document.cc).
DocumentPtr ParseMemory(const char *buffer, int32_t length);
DocumentPtr ParseFile(const char *path);

// A new malloc'd copy of the attribute's text with entities substituted.
char *AttributeText(xmlDoc *document, const xmlAttr *attribute);

// The element name as text.
inline const char *NameOf(const xmlNode *node) { return reinterpret_cast<const char *>(node->name); }
inline const char *NameOf(const xmlAttr *attribute) { return reinterpret_cast<const char *>(attribute->name); }

// What one document read shares: the document and the map of reference
// texts to heap copies of their identifiers.
struct ReadContext {
  xmlDoc *document;
  HashTable *idMap;
};

// A new identifier map (50 buckets).
HashTable *CreateIdMap();

// The identifier of the reference text in a column of a table, following the
// map, the column's generator, the referenced column's generator, the
// foreign-key chain from it, and finally the number written in the
// reference. Empty when the reference has no table or column part (the
// error line is then written).
std::optional<int32_t> ResolveReference(ReadContext &context, const TableDefn *table,
                                        ColumnDefn *column, const char *reference);

// The third colon-separated part of a reference, empty parts skipped (as the
// parts are counted everywhere in the reader); empty when there is none.
std::optional<std::string> ThirdReferencePart(const char *reference);

// Builds and adds the row of one element. False when the element names no
// table (and no "List" container) or the row cannot be added.
bool ConstructElementRow(ReadContext &context, xmlNode *element);

}  // namespace zorrel::xml_tables
