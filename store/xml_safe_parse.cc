/*
 * Bounds what attribute values expand to through internal entities, sends libxml2's messages to
 * the log, and builds expanded attribute text in one pass. ExpansionMeter walks a parsed tree and
 * sums, for each element's attributes, the written length and the expanded length. It stores each
 * entity's expanded length in lengths_ and marks the entity kTooLong while measuring it, so a
 * cycle ends. Every sum saturates at kTooLong through add and mul, so within_limits compares
 * without wrapping. ParserMessagesToLog saves libxml2's global handlers when built and restores
 * them when destroyed, so overlapping instances restore correctly only when they end in reverse
 * order.
 */
#include "store/xml_safe_parse.h"

#include <libxml/entities.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zorrel/runtime/log.h"

namespace zorrel::xml_safety {

namespace {

// The limit is written × 10 + 1 MiB: for 1000 written bytes, 10000 + 1048576 = 1058576 expanded
// bytes are allowed.
constexpr uint64_t kExpansionFactor = 10;
constexpr uint64_t kExpansionAllowance = uint64_t{1} << 20;
// Deeper nesting than libxml2 itself accepts is never legitimate.
constexpr int kMaxEntityDepth = 40;
// Saturation ceiling and cycle marker, a quarter of the range so that a sum or product clamped to
// it cannot wrap.
constexpr uint64_t kTooLong = UINT64_MAX / 4;

// Gives kTooLong in place of any sum above it, e.g. add(kTooLong - 1, 5) gives kTooLong.
uint64_t add(uint64_t a, uint64_t b) { return a > kTooLong - b ? kTooLong : a + b; }
// b must be non-zero; the only caller passes kExpansionFactor.
uint64_t mul(uint64_t a, uint64_t b) { return a > kTooLong / b ? kTooLong : a * b; }

uint64_t content_length(const xmlNode *node) {
  return node->content != nullptr ? std::strlen(reinterpret_cast<const char *>(node->content)) : 0;
}

// A reference counts as its written form "&name;", so "&amp;" gives 3 + 2 = 5; node types other
// than text, CDATA and references add nothing.
uint64_t written_length(const xmlNode *list) {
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

// The parsed content of the entity a reference names, or null. libxml2 parks
// -1 in children while it builds them.
const xmlNode *entity_children(xmlDoc *document, const xmlNode *reference, xmlEntity **entity) {
  *entity = xmlGetDocEntity(document, reference->name);
  if (*entity == nullptr) return nullptr;
  const xmlNode *children = (*entity)->children;
  if (children == reinterpret_cast<const xmlNode *>(intptr_t{-1})) return nullptr;
  return children;
}

// Output longer than the 1023 characters the buffer holds is cut off by vsnprintf; the context
// argument is ignored.
void log_generic_message(void *, const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  LogError("XML parser: %s", text);
}

// An undeclared reference contributes the reference node's own content. Declared entities are
// expanded recursively, and an entity met at depth kMaxEntityDepth or deeper contributes nothing.
void append_expanded(std::string &text, xmlDoc *document, const xmlNode *list, int depth) {
  for (const xmlNode *node = list; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) text += reinterpret_cast<const char *>(node->content);
    } else if (node->type == XML_ENTITY_REF_NODE) {
      xmlEntity *entity = nullptr;
      const xmlNode *children = entity_children(document, node, &entity);
      if (entity == nullptr) {
        if (node->content != nullptr) text += reinterpret_cast<const char *>(node->content);
      } else if (depth < kMaxEntityDepth) {
        append_expanded(text, document, children, depth + 1);
      }
    }
  }
}

}  // namespace

ParserMessagesToLog::ParserMessagesToLog() {
  // Initialises the library before its global handler variables are read, so the saved pair is the
  // one in force.
  xmlInitParser();
  structured_ = xmlStructuredError;
  structuredContext_ = xmlStructuredErrorContext;
  generic_ = xmlGenericError;
  genericContext_ = xmlGenericErrorContext;
  // The context is null because both handlers ignore it.
  xmlSetStructuredErrorFunc(nullptr, LogParserMessage);
  xmlSetGenericErrorFunc(nullptr, log_generic_message);
}

ParserMessagesToLog::~ParserMessagesToLog() {
  xmlSetStructuredErrorFunc(structuredContext_, structured_);
  xmlSetGenericErrorFunc(genericContext_, generic_);
}

void LogParserMessage(void *, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  const char *message = error->message;
  const size_t length = std::strlen(message);
  // Adds a newline only when the message lacks one, so each message ends in exactly one.
  const char *end = length > 0 && message[length - 1] == '\n' ? "" : "\n";
  if (error->line > 0) {
    LogError("XML parser: line %d: %s%s", error->line, message, end);
  } else {
    LogError("XML parser: %s%s", message, end);
  }
}

// Calls accumulate into the same totals. Each attribute's children are counted once as written and
// once as expanded.
void ExpansionMeter::add_element(const xmlNode *element) {
  for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    written_ = add(written_, written_length(attribute->children));
    expanded_ = add(expanded_, expanded_length(attribute->children, 0));
  }
}

// Iterative pre-order walk: it descends into element children, otherwise climbs through parents
// until a next sibling exists, and stops on returning to root, so siblings of root are never
// visited. The entity check runs only until it first finds elements.
void ExpansionMeter::add_tree(const xmlNode *root) {
  const xmlNode *node = root;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      add_element(node);
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    } else if (node->type == XML_ENTITY_REF_NODE && !elements_in_entities_) {
      // Its children are the entity itself: not walked here.
      elements_in_entities_ = entity_holds_elements(node, 0);
    }
    while (node != root && node->next == nullptr) node = node->parent;
    if (node == root) break;
    node = node->next;
  }
}

// A saturated expanded_ (overflow, a cycle or nesting too deep) is refused whatever written_ is.
bool ExpansionMeter::within_limits() const {
  return expanded_ < kTooLong && expanded_ <= add(mul(written_, kExpansionFactor), kExpansionAllowance);
}

uint64_t ExpansionMeter::expanded_length(const xmlNode *list, int depth) {
  uint64_t total = 0;
  // Stops early once the total has saturated.
  for (const xmlNode *node = list; node != nullptr && total < kTooLong; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      total = add(total, content_length(node));
    } else if (node->type == XML_ENTITY_REF_NODE) {
      total = add(total, entity_length(node, depth));
    }
  }
  return total;
}

uint64_t ExpansionMeter::entity_length(const xmlNode *reference, int depth) {
  xmlEntity *entity = nullptr;
  const xmlNode *children = entity_children(document_, reference, &entity);
  if (entity == nullptr) {
    // Written back as "&name;" at most.
    return reference->name != nullptr ? std::strlen(reinterpret_cast<const char *>(reference->name)) + 2 : 0;
  }
  // Each entity is measured once per meter, so entities that each reference the next one ten times
  // cost one measurement per entity, not one per expansion.
  const auto known = lengths_.find(entity);
  if (known != lengths_.end()) return known->second;
  // Nesting beyond the limit counts as too long, so the document is refused.
  if (depth >= kMaxEntityDepth) return kTooLong;
  // Marks the entity while it is measured, so that a loop ends here.
  lengths_[entity] = kTooLong;
  const uint64_t length = expanded_length(children, depth + 1);
  lengths_[entity] = length;
  return length;
}

// Undeclared entities hold nothing. Results are stored per entity. Nesting too deep counts as
// holding elements, as does a cycle, because the entity reads as true while its own children are
// walked.
bool ExpansionMeter::entity_holds_elements(const xmlNode *reference, int depth) {
  xmlEntity *entity = nullptr;
  const xmlNode *children = entity_children(document_, reference, &entity);
  if (entity == nullptr) return false;
  const auto known = holds_elements_.find(entity);
  if (known != holds_elements_.end()) return known->second;
  // Markup in the declared text counts even when libxml2 built no children.
  bool holds = depth >= kMaxEntityDepth ||
               (entity->content != nullptr && std::strchr(reinterpret_cast<const char *>(entity->content), '<'));
  holds_elements_[entity] = true;  // a loop ends here, refused
  // Stops at the first element found; a reference's answer replaces holds only while it is still
  // false.
  for (const xmlNode *node = children; node != nullptr && !holds; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) holds = true;
    if (node->type == XML_ENTITY_REF_NODE) holds = entity_holds_elements(node, depth + 1);
  }
  holds_elements_[entity] = holds;
  return holds;
}

std::string ExpandedText(xmlDoc *document, const xmlNode *list) {
  std::string text;
  append_expanded(text, document, list, 0);
  return text;
}

}  // namespace zorrel::xml_safety
