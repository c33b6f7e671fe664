// Parsing whole documents safely (table data, personalities, default data).
// The parser never touches the network (XML_PARSE_NONET), never loads an
// external DTD, and substitutes no entity while parsing (no XML_PARSE_NOENT),
// so external entities are never read; a document that declares one is
// refused outright. libxml2's own limits on entity expansion stay in force.
// Internal entities in attribute values are expanded only when a reader asks
// for an attribute's text, so before the document is handed out the
// expansion of every attribute is measured (xml_safe_parse.h) and a document
// whose expansion runs far beyond its written text is refused. So is one
// whose entity references in element content carry elements: the readers
// walk elements only and would skip those rows without a word.
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/files.h"
#include "zorrel/runtime/log.h"
#include "store/xml_safe_parse.h"
#include "store/xml_table_internal.h"

namespace zorrel::xml_tables {

namespace {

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
  sax->serror = xml_safety::LogParserMessage;
  sax->warning = nullptr;
  sax->error = nullptr;
  return context;
}

DocumentPtr accept(ParserPtr &context, const ParseGuard &guard, xmlDoc *parsed) {
  DocumentPtr document(parsed);
  if (document == nullptr || guard.refused || !context->wellFormed) return nullptr;
  // Only entities declared in the document's own DTD can expand.
  const xmlDtd *declarations = document->intSubset;
  const bool has_entities = declarations != nullptr && declarations->entities != nullptr;
  const xmlNode *root = xmlDocGetRootElement(document.get());
  if (root != nullptr && has_entities) {
    xml_safety::ExpansionMeter meter(document.get());
    meter.add_tree(root);
    if (!meter.within_limits()) {
      LogError("XML document refused: its entities expand far beyond its written text\n");
      return nullptr;
    }
    if (meter.elements_in_entities()) {
      LogError("XML document refused: elements inside entities are not read\n");
      return nullptr;
    }
  }
  return document;
}

}  // namespace

DocumentPtr ParseMemory(const char *buffer, int32_t length) {
  if (buffer == nullptr || length < 0) return nullptr;
  xml_safety::ParserMessagesToLog messages;
  ParseGuard guard;
  ParserPtr context = new_parser(&guard);
  if (context == nullptr) return nullptr;
  xmlDoc *parsed = xmlCtxtReadMemory(context.get(), buffer, length, nullptr, nullptr, xml_safety::kParseOptions);
  return accept(context, guard, parsed);
}

DocumentPtr ParseFile(const char *path) {
  if (path == nullptr) return nullptr;
  // Opened here so that the path is only ever a file name: never a URL, a
  // compressed file or standard input.
  const int fd = plat::open_descriptor_for_reading(path);
  if (fd < 0) return nullptr;
  xml_safety::ParserMessagesToLog messages;
  ParseGuard guard;
  ParserPtr context = new_parser(&guard);
  DocumentPtr document;
  if (context != nullptr) {
    xmlDoc *parsed = xmlCtxtReadFd(context.get(), fd, nullptr, nullptr, xml_safety::kParseOptions);
    document = accept(context, guard, parsed);
  }
  close(fd);
  return document;
}

char *AttributeText(xmlDoc *document, const xmlAttr *attribute) {
  const xmlNode *first = attribute->children;
  std::string built;
  const char *plain = "";
  if (first != nullptr && first->next == nullptr && first->type == XML_TEXT_NODE) {
    // A lone text child is the whole text.
    if (first->content != nullptr) plain = reinterpret_cast<const char *>(first->content);
  } else if (first != nullptr) {
    built = xml_safety::ExpandedText(document, first);
    plain = built.c_str();
  }
  const size_t size = std::strlen(plain) + 1;
  auto *copy = static_cast<char *>(std::malloc(size));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, plain, size);
  return copy;
}

}  // namespace zorrel::xml_tables
