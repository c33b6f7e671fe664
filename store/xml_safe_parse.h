// What every XML reader of the library shares so that no document can do
// more than its size allows: the parser options, libxml2's messages routed
// into the log, the bound on what internal entities expand to, and the
// expansion of attribute texts in time linear in their length. The table
// reader, the personality and default-data readers (whole documents) and the
// dictionary loader (a streaming reader) all read through these.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace zorrel::xml_safety {

// No network access; no XML_PARSE_NOENT and no XML_PARSE_DTDLOAD, so that
// external entities and DTDs are never loaded.
constexpr int kParseOptions = XML_PARSE_NONET;

// While alive, libxml2's messages on this thread (parse errors, encoding and
// input errors, warnings) are written to the log at error level instead of
// standard error; the handlers in place before are restored at the end.
class ParserMessagesToLog {
 public:
  ParserMessagesToLog();
  ~ParserMessagesToLog();
  ParserMessagesToLog(const ParserMessagesToLog &) = delete;
  ParserMessagesToLog &operator=(const ParserMessagesToLog &) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void *structuredContext_;
  xmlGenericErrorFunc generic_;
  void *genericContext_;
};

// The structured error handler of a parser or reader: one log line at error
// level per message.
void LogParserMessage(void *userData, xmlErrorPtr error);

// Measures, element by element, what the attributes' texts expand to against
// what is written, without building the texts. Expanded text may reach ten
// times the written attribute text plus a fixed allowance of 1 MiB for
// documents with a few long entities; a document beyond that is refused.
class ExpansionMeter {
 public:
  explicit ExpansionMeter(xmlDoc *document) : document_(document) {}

  // Adds the written and expanded sizes of the element's attributes.
  void add_element(const xmlNode *element);
  // add_element for every element of the tree under root, root included.
  void add_tree(const xmlNode *root);
  bool within_limits() const;
  // True when an entity reference met in element content expands to
  // elements: rows the readers would never see.
  bool elements_in_entities() const { return elements_in_entities_; }

 private:
  uint64_t expanded_length(const xmlNode *list, int depth);
  uint64_t entity_length(const xmlNode *reference, int depth);
  bool entity_holds_elements(const xmlNode *reference, int depth);

  xmlDoc *document_;
  std::unordered_map<const xmlEntity *, uint64_t> lengths_;
  std::unordered_map<const xmlEntity *, bool> holds_elements_;
  uint64_t written_ = 0;
  uint64_t expanded_ = 0;
  bool elements_in_entities_ = false;
};

// The text of an attribute's children with entities substituted, as
// xmlNodeListGetString(document, list, 1) gives it, built in one pass.
// Throws std::bad_alloc when memory runs out.
std::string ExpandedText(xmlDoc *document, const xmlNode *list);

}  // namespace zorrel::xml_safety
