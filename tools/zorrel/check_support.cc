// What the checks of `zorrel check` share: the report and XML reading that
// keeps line numbers.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/zorrel/check.h"
#include "tools/zorrel/tool_error.h"

namespace zorrel_tool::check {
namespace {

// Only the first error of level XML_ERR_ERROR or above is kept; read_xml reports its line and
// message when a parse fails.
struct FirstError {
  bool seen = false;
  long line = 0;
  std::string message;
};

// Warnings are skipped, and every error after the first is ignored. Trailing newlines and spaces
// are trimmed because Report::problem ends each message with its own line break.
void remember_first_error(void *context, xmlErrorPtr error) {
  auto *first = static_cast<FirstError *>(context);
  if (first->seen || error == nullptr || error->level < XML_ERR_ERROR) return;
  first->seen = true;
  first->line = error->line;
  first->message = error->message != nullptr ? error->message : "unknown error";
  while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == ' ')) {
    first->message.pop_back();
  }
}

// The document being parsed. The parser opens it through the entity loader
// too; any other resource (an external DTD or entity) is refused.
const char *g_document_path = nullptr;
// The loader that was in place before ParseHooks; load_document_only passes the document itself on
// to it.
xmlExternalEntityLoader g_default_loader = nullptr;

// Only a URL equal, byte for byte, to the path given to xmlCtxtReadFile is loaded. Every other URL
// gets nullptr, which makes the parser refuse that resource.
xmlParserInputPtr load_document_only(const char *url, const char *id, xmlParserCtxtPtr context) {
  if (url == nullptr || g_document_path == nullptr || std::strcmp(url, g_document_path) != 0) return nullptr;
  return g_default_loader(url, id, context);
}

// The parser's error and entity-loading hooks are process-wide; they are
// ours for one parse and then given back.
class ParseHooks {
 public:
  // The current loader is saved before it is replaced, so that the destructor can put it back.
  // g_document_path points into the caller's string, so that string must outlive the hooks, as
  // path does in read_xml.
  ParseHooks(const std::string &path, FirstError *first) : loader_(xmlGetExternalEntityLoader()) {
    g_document_path = path.c_str();
    g_default_loader = loader_;
    xmlSetStructuredErrorFunc(first, remember_first_error);
    xmlSetExternalEntityLoader(load_document_only);
  }
  // After this, g_document_path is null, so load_document_only refuses every URL until the next
  // ParseHooks.
  ~ParseHooks() {
    xmlSetExternalEntityLoader(loader_);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    g_document_path = nullptr;
  }
  // Copying is deleted because each copy's destructor would restore the hooks again.
  ParseHooks(const ParseHooks &) = delete;
  ParseHooks &operator=(const ParseHooks &) = delete;

 private:
  xmlExternalEntityLoader loader_;
};

// The text of a run of sibling nodes as written: character data, and the
// replacement text of entity references without expanding the references
// inside it (so that a document cannot make this text grow without bound).
std::string written_text(const xmlNode *first) {
  std::string text;
  // Elements, comments and other node kinds add nothing. With an entity a whose text is "x&b;",
  // "1&a;" gives "1x&b;".
  for (const xmlNode *node = first; node != nullptr; node = node->next) {
    if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content != nullptr) {
      text += reinterpret_cast<const char *>(node->content);
    } else if (node->type == XML_ENTITY_REF_NODE) {
      // An entity the document does not define adds nothing.
      const xmlEntity *entity = xmlGetDocEntity(node->doc, node->name);
      if (entity != nullptr && entity->content != nullptr) text += reinterpret_cast<const char *>(entity->content);
    }
  }
  return text;
}

}  // namespace

// Each problem is printed as one line on standard error, and count_ counts them.
void Report::problem(const std::string &path, long line, const std::string &message) {
  std::fprintf(stderr, "%s\n", located(path, line, message).c_str());
  ++count_;
}

// Returns nullptr after reporting when the file is not well-formed XML or has no root. It throws
// only when no parser context can be made.
XmlDocument read_xml(const std::string &path, Report &report) {
  FirstError first;
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (context == nullptr) throw ToolError(path + ": out of memory");
  XmlDocument document;
  {
    // The hooks are scoped to the parse alone, so the process-wide handlers are given back before
    // anything is reported.
    const ParseHooks hooks(path, &first);
    // NONET forbids network fetches. BIG_LINES keeps line numbers above 65535 correct for line_of.
    document.reset(xmlCtxtReadFile(context.get(), path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES));
  }
  // A document can come back with wellFormed false, so both cases count as a failure. first.line
  // is 0 when the error handler caught nothing.
  if (document == nullptr || !context->wellFormed) {
    report.problem(path, first.line,
                   "not well-formed XML: " + (first.seen ? first.message : std::string("cannot be parsed")));
    return nullptr;
  }
  if (xmlDocGetRootElement(document.get()) == nullptr) {
    report.problem(path, 0, "the document has no root element");
    return nullptr;
  }
  return document;
}

// Names are compared without case, so is_element(n, "row") matches <Row>.
bool is_element(const xmlNode *node, const char *name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         strcasecmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// A null name takes every element child; text, comment and other nodes are skipped.
std::vector<const xmlNode *> child_elements(const xmlNode *node, const char *name) {
  std::vector<const xmlNode *> children;
  for (const xmlNode *child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && (name == nullptr || is_element(child, name))) children.push_back(child);
  }
  return children;
}

std::string text_of(const xmlNode *element) { return written_text(element->children); }

// Unlike is_element, this compares the name with case. An absent attribute gives nullopt; an
// attribute written as x="" gives an empty string.
std::optional<std::string> attribute_of(const xmlNode *element, const char *name) {
  for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (xmlStrEqual(attribute->name, reinterpret_cast<const xmlChar *>(name))) {
      return written_text(attribute->children);
    }
  }
  return std::nullopt;
}

long line_of(const xmlNode *node) { return xmlGetLineNo(node); }

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

std::string lower_case(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Each word comes with the offset just past it: "  ab\tc" gives "ab" ending at 4 and "c" ending at
// 6. A line break is not a blank here.
std::vector<LineWord> words_of(const std::string &line) {
  static const char kBlanks[] = " \t\v\f\r";
  std::vector<LineWord> words;
  size_t at = line.find_first_not_of(kBlanks);
  while (at != std::string::npos) {
    const size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
    words.push_back({line.substr(at, end - at), end});
    at = line.find_first_not_of(kBlanks, end);
  }
  return words;
}

}  // namespace zorrel_tool::check
