// Reading XML table-data documents: the element records, the walk over a
// document's elements in document order, and the three entry points.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "zorrel/runtime/log.h"
#include "store/xml_table_internal.h"

using zorrel::xml_tables::DocumentPtr;
using zorrel::xml_tables::ReadContext;

namespace {

// Frees the map's heap identifier values and then the table, through FreeIDMap.
struct IdMapDeleter {
  void operator()(HashTable *map) const { FreeIDMap(map); }
};
using IdMapPtr = std::unique_ptr<HashTable, IdMapDeleter>;

// Uses malloc so that FreeDoNode can release the copy with std::free. A failure throws bad_alloc
// so that CreateDoNode's handler unwinds the partly built node.
char *copy_text(const char *text) {
  const size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(size));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text, size);
  return copy;
}

// Accepts null and pairs left half-filled by calloc, since freeing a null name or value does
// nothing.
void free_attribute(doAttribute *attribute) {
  if (attribute == nullptr) return;
  std::free(attribute->name);
  std::free(attribute->value);
  std::free(attribute);
}

// Builds the row of every element below `top`, each before its children and
// in document order. Only elements are descended into: the children of an
// entity reference are the entity's own declaration. False at the first row
// that cannot be built (rows added before stay).
bool walk_elements(ReadContext &context, xmlNode *top) {
  // The walk starts at top's children, so top itself gets no row; read_document passes the root,
  // so the root element is never a row.
  xmlNode *node = top->children;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      bool built = false;
      // A bad_alloc from row construction is treated like a row the table refused, so it ends the
      // walk with the same log line.
      try {
        built = zorrel::xml_tables::ConstructElementRow(context, node);
      } catch (const std::bad_alloc &) {
        built = false;
      }
      if (!built) {
        LogError("Cannot create and add a new row while constructing tabledata from XML file.\n");
        return false;
      }
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != top && node->next == nullptr) node = node->parent;
    if (node == top) break;
    node = node->next;
  }
  return true;
}

// Reads a parsed document's elements below its root with a fresh map.
bool read_document(const DocumentPtr &document) {
  xmlNode *root = xmlDocGetRootElement(document.get());
  // A document without a root element reads as success with nothing added.
  if (root == nullptr) return true;
  // The map lives only for this read, and IdMapPtr frees it on every return path.
  IdMapPtr map;
  try {
    map.reset(zorrel::xml_tables::CreateIdMap());
  } catch (const std::bad_alloc &) {
    return false;
  }
  ReadContext context{document.get(), map.get()};
  return walk_elements(context, root);
}

}  // namespace

doNode *CreateDoNode(struct _xmlDoc *document, struct _xmlNode *element) {
  if (element == nullptr || element->name == nullptr) return nullptr;
  // calloc zeroes the fields so that FreeDoNode can release a node that failed halfway.
  auto *node = static_cast<doNode *>(std::calloc(1, sizeof(doNode)));
  if (node == nullptr) return nullptr;
  try {
    node->name = copy_text(reinterpret_cast<const char *>(element->name));
    node->attributes = CreateVector();
    if (node->attributes == nullptr) throw std::bad_alloc();
    for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
      auto *pair = static_cast<doAttribute *>(std::calloc(1, sizeof(doAttribute)));
      if (pair == nullptr) throw std::bad_alloc();
      // The pair is not yet owned by the vector, so a failure at any step frees it here before
      // rethrowing to free the node.
      try {
        pair->name = copy_text(zorrel::xml_tables::NameOf(attribute));
        pair->value = zorrel::xml_tables::AttributeText(document, attribute);
        if (AddElementData(node->attributes, pair) != TRUE) throw std::bad_alloc();
      } catch (...) {
        free_attribute(pair);
        throw;
      }
    }
  } catch (const std::bad_alloc &) {
    FreeDoNode(node);
    return nullptr;
  }
  return node;
}

// Frees each pair's name and value, then the vector's links, then the vector struct and the node.
void FreeDoNode(doNode *node) {
  if (node == nullptr) return;
  if (node->attributes != nullptr) {
    for (VectorNode *link = node->attributes->head; link != nullptr; link = link->next) {
      free_attribute(static_cast<doAttribute *>(link->element));
    }
    FreeVector(node->attributes);
    std::free(node->attributes);
  }
  std::free(node->name);
  std::free(node);
}

ZStatus ConstructTableDataFromXMLFile(const char *path) {
  DocumentPtr document = zorrel::xml_tables::ParseFile(path);
  if (document == nullptr) {
    LogError("error: could not parse file file.xml\n");
    return FALSE;
  }
  if (!read_document(document)) {
    LogError("Cannot construct table data from XML file.\n");
    return FALSE;
  }
  return TRUE;
}

ZStatus ConstructTableDataFromXMLBuffer(const char *buffer, int32_t length) {
  DocumentPtr document = zorrel::xml_tables::ParseMemory(buffer, length);
  if (document == nullptr) {
    LogError("error: could not parse file file.xml\n");
    return FALSE;
  }
  if (!read_document(document)) {
    LogError("Cannot construct table data from XML buffer.\n");
    return FALSE;
  }
  return TRUE;
}

// On success the caller owns the returned map and must release it with FreeIDMap. The result is
// null when either argument is null or any row fails, and rows added before a failure stay.
HashTable *ConstructTableDataFromNode(struct _xmlDoc *document, struct _xmlNode *element) {
  IdMapPtr map;
  bool read = false;
  if (document != nullptr && element != nullptr) {
    try {
      map.reset(zorrel::xml_tables::CreateIdMap());
      ReadContext context{document, map.get()};
      read = walk_elements(context, element);
    } catch (const std::bad_alloc &) {
      read = false;
    }
  }
  if (!read) {
    LogError("Cannot construct table data from buffer node.\n");
    return nullptr;
  }
  // release hands the map out so IdMapPtr does not free it.
  return map.release();
}
