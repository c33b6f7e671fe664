// Parsing table-data documents safely. The parser never touches the network
// (XML_PARSE_NONET), never loads an external DTD, and substitutes no entity
// while parsing (no XML_PARSE_NOENT), so external entities are never read;
// a document that declares one is refused outright. libxml2's own limits on
// entity expansion stay in force. Internal entities in attribute values are
// expanded only when the reader asks for an attribute's text, so before the
// document is handed out the expansion of every attribute is measured (from
// the entity tree, without building it) and a document whose expansion runs
// far beyond its written text is refused.
#include <fcntl.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "store/xml_table_internal.h"

namespace zorrel::xml_tables {

namespace {

constexpr int kParseOptions = XML_PARSE_NONET;

// Expanded attribute text may reach this many times the written attribute
// text, plus a fixed allowance for documents with a few long entities.
constexpr uint64_t kExpansionFactor = 10;
constexpr uint64_t kExpansionAllowance = uint64_t{1} << 20;
// Deeper nesting than libxml2 itself accepts is never legitimate.
constexpr int kMaxEntityDepth = 40;
constexpr uint64_t kTooLong = UINT64_MAX / 4;

struct ParserDeleter {
  void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
};
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserDeleter>;

// Set when the document declares something the reader never accepts.
struct ParseGuard {
  bool refused = false;
};

void refuse(void *userData) {
  auto *context = static_cast<xmlParserCtxt *>(userData);
  if (context->_private != nullptr) static_cast<ParseGuard *>(context->_private)->refused = true;
  xmlStopParser(context);
}

void on_entity_declaration(void *userData, const xmlChar *name, int type, const xmlChar *publicId,
                           const xmlChar *systemId, xmlChar *content) {
  if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY || type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
      type == XML_EXTERNAL_PARAMETER_ENTITY || systemId != nullptr) {
    refuse(userData);
    return;
  }
  xmlSAX2EntityDecl(userData, name, type, publicId, systemId, content);
}

void on_unparsed_entity_declaration(void *userData, const xmlChar *, const xmlChar *, const xmlChar *,
                                    const xmlChar *) {
  refuse(userData);
}

// Nothing outside the document is ever resolved.
xmlParserInputPtr resolve_nothing(void *, const xmlChar *, const xmlChar *) { return nullptr; }
void ignore_external_subset(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}

// Parse errors are reported by the reader's own line, not on stderr.
void silence(void *, xmlErrorPtr) {}

ParserPtr new_parser(ParseGuard *guard) {
  xmlInitParser();
  ParserPtr context(xmlNewParserCtxt());
  if (context == nullptr || context->sax == nullptr) return nullptr;
  context->_private = guard;
  xmlSAXHandler *sax = context->sax;
  sax->entityDecl = on_entity_declaration;
  sax->unparsedEntityDecl = on_unparsed_entity_declaration;
  sax->resolveEntity = resolve_nothing;
  sax->externalSubset = ignore_external_subset;
  sax->serror = silence;
  sax->warning = nullptr;
  sax->error = nullptr;
  return context;
}

// Measures what the attributes' texts expand to, as xmlNodeListGetString
// would build them, without building them.
class ExpansionMeter {
 public:
  explicit ExpansionMeter(xmlDoc *document) : document_(document) {}

  // Written and expanded sizes of every attribute of every element.
  void measure_tree(const xmlNode *root) {
    const xmlNode *node = root;
    while (node != nullptr) {
      if (node->type == XML_ELEMENT_NODE) {
        for (const xmlAttr *attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
          written_ = add(written_, written_length(attribute->children));
          expanded_ = add(expanded_, expanded_length(attribute->children, 0));
        }
        if (node->children != nullptr) {
          node = node->children;
          continue;
        }
      }
      while (node != root && node->next == nullptr) node = node->parent;
      if (node == root) break;
      node = node->next;
    }
  }

  bool within_limits() const {
    return expanded_ < kTooLong && expanded_ <= add(mul(written_, kExpansionFactor), kExpansionAllowance);
  }

 private:
  static uint64_t add(uint64_t a, uint64_t b) { return a > kTooLong - b ? kTooLong : a + b; }
  static uint64_t mul(uint64_t a, uint64_t b) { return a > kTooLong / b ? kTooLong : a * b; }

  static uint64_t content_length(const xmlNode *node) {
    return node->content != nullptr ? std::strlen(reinterpret_cast<const char *>(node->content)) : 0;
  }

  static uint64_t written_length(const xmlNode *list) {
    uint64_t total = 0;
    for (const xmlNode *node = list; node != nullptr; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        total = add(total, content_length(node));
      } else if (node->type == XML_ENTITY_REF_NODE && node->name != nullptr) {
        total = add(total, std::strlen(reinterpret_cast<const char *>(node->name)) + 2);
      }
    }
    return total;
  }

  uint64_t expanded_length(const xmlNode *list, int depth) {
    uint64_t total = 0;
    for (const xmlNode *node = list; node != nullptr && total < kTooLong; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        total = add(total, content_length(node));
      } else if (node->type == XML_ENTITY_REF_NODE) {
        total = add(total, entity_length(node, depth));
      }
    }
    return total;
  }

  uint64_t entity_length(const xmlNode *reference, int depth) {
    xmlEntity *entity = xmlGetDocEntity(document_, reference->name);
    if (entity == nullptr) {
      // Written back as "&name;".
      return reference->name != nullptr ? std::strlen(reinterpret_cast<const char *>(reference->name)) + 2 : 0;
    }
    const auto known = lengths_.find(entity);
    if (known != lengths_.end()) return known->second;
    if (depth >= kMaxEntityDepth) return kTooLong;
    // Marks the entity while it is measured, so that a loop ends here.
    lengths_[entity] = kTooLong;
    // libxml2 parks -1 in children while it builds them.
    const xmlNode *children = entity->children;
    if (children == reinterpret_cast<const xmlNode *>(intptr_t{-1})) children = nullptr;
    const uint64_t length = expanded_length(children, depth + 1);
    lengths_[entity] = length;
    return length;
  }

  xmlDoc *document_;
  std::unordered_map<const xmlEntity *, uint64_t> lengths_;
  uint64_t written_ = 0;
  uint64_t expanded_ = 0;
};

DocumentPtr accept(ParserPtr &context, const ParseGuard &guard, xmlDoc *parsed) {
  DocumentPtr document(parsed);
  if (document == nullptr || guard.refused || !context->wellFormed) return nullptr;
  // Only entities declared in the document's own DTD can expand.
  const xmlDtd *declarations = document->intSubset;
  const bool has_entities = declarations != nullptr && declarations->entities != nullptr;
  const xmlNode *root = xmlDocGetRootElement(document.get());
  if (root != nullptr && has_entities) {
    ExpansionMeter meter(document.get());
    meter.measure_tree(root);
    if (!meter.within_limits()) return nullptr;
  }
  return document;
}

}  // namespace

DocumentPtr ParseMemory(const char *buffer, int32_t length) {
  if (buffer == nullptr || length < 0) return nullptr;
  ParseGuard guard;
  ParserPtr context = new_parser(&guard);
  if (context == nullptr) return nullptr;
  xmlDoc *parsed = xmlCtxtReadMemory(context.get(), buffer, length, nullptr, nullptr, kParseOptions);
  return accept(context, guard, parsed);
}

DocumentPtr ParseFile(const char *path) {
  if (path == nullptr) return nullptr;
  // Opened here so that the path is only ever a file name: never a URL, a
  // compressed file or standard input.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ParseGuard guard;
  ParserPtr context = new_parser(&guard);
  DocumentPtr document;
  if (context != nullptr) {
    xmlDoc *parsed = xmlCtxtReadFd(context.get(), fd, nullptr, nullptr, kParseOptions);
    document = accept(context, guard, parsed);
  }
  close(fd);
  return document;
}

char *AttributeText(xmlDoc *document, const xmlAttr *attribute) {
  const xmlNode *first = attribute->children;
  const char *plain = "";
  xmlChar *built = nullptr;
  if (first != nullptr && first->next == nullptr && first->type == XML_TEXT_NODE) {
    // A lone text child is what xmlNodeListGetString would return anyway.
    if (first->content != nullptr) plain = reinterpret_cast<const char *>(first->content);
  } else if (first != nullptr) {
    built = xmlNodeListGetString(document, first, 1);
    if (built != nullptr) plain = reinterpret_cast<const char *>(built);
  }
  const size_t size = std::strlen(plain) + 1;
  auto *copy = static_cast<char *>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, plain, size);
  if (built != nullptr) xmlFree(built);
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

}  // namespace zorrel::xml_tables
