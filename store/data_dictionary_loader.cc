// Loading the data dictionary: the "datadictionary.txt" lists, and the XML
// definition files read with libxml2's streaming reader. Each table element
// is read into an XmlTagInfo tree, checked against the definition format as
// it is read, and then turned into a TableDefn. A table the document
// describes out of format is left out with an error line; the tables around
// it still load.
#include "store/data_dictionary_loader.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/data_dictionary.h"
#include "store/xml_safe_parse.h"
#include "store/xml_tag_info.h"

namespace {

constexpr const char *kListFileName = "datadictionary.txt";
constexpr const char *kRelativeDataFolder = "../data/";

// The attributes the loader reads, in the order it reads them; the first one
// present becomes a table's or column's name.
constexpr const char *kAttributeNames[] = {"name", "system", "reference-table-name",
                                           "isbidirectional"};

struct TagListDeleter {
  void operator()(XmlTagInfo *tag) const { FreeXmlTagInfoList(tag); }
};
using TagPtr = std::unique_ptr<XmlTagInfo, TagListDeleter>;

struct ReaderDeleter {
  void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderDeleter>;

bool same_name(const char *a, const char *b) { return CompareStringsNoCase(a, b) == 0; }

const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

// Appends a new record as the last child of parent; throws on exhaustion.
XmlTagInfo *append_child(XmlTagInfo *parent, const char *tagName) {
  XmlTagInfo *tag = CreateandInitXmlTagInfo(tagName);
  if (tag == nullptr) throw std::bad_alloc();
  XmlTagInfo **slot = &parent->firstChild;
  while (*slot != nullptr) slot = &(*slot)->nextSibling;
  *slot = tag;
  return tag;
}

void add_text(XmlTagInfo *tag, const std::string &text) {
  if (AddXmlTagText(tag, text.c_str()) != TRUE) throw std::bad_alloc();
}

// The first text of a record, or null.
const char *text_of(const XmlTagInfo *tag) {
  return tag != nullptr && tag->textValueCount > 0 ? tag->textValues[0] : nullptr;
}

// The value of the named attribute of a record, or null.
const char *attribute_of(const XmlTagInfo *tag, const char *name) {
  for (int32_t i = 0; i < tag->attributeCount; ++i) {
    if (CompareStrings(tag->attributeNames[i], name) == 0) return tag->attributeValues[i];
  }
  return nullptr;
}

const char *first_attribute(const XmlTagInfo *tag) {
  return tag->attributeCount > 0 ? tag->attributeValues[0] : nullptr;
}

bool is_blank(const std::string &text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The streaming reader under the bound every XML reader of the library
// shares: each element's attributes are measured as soon as the reader
// reaches it, before anything expands them, and the document's nodes are
// kept until the reader is freed, so that libxml2 never expands an ID
// attribute again while it frees the nodes behind the reader (freeing the
// whole document drops the ID table first).
class SafeReader {
 public:
  explicit SafeReader(xmlTextReaderPtr reader) : reader_(reader) {}
  xmlTextReaderPtr get() const { return reader_; }

  // xmlTextReaderRead; -1 also (after an error line) when the document's
  // entities expand far beyond its written text.
  int read() {
    const int result = xmlTextReaderRead(reader_);
    if (result != 1) return result;
    xmlNode *node = xmlTextReaderCurrentNode(reader_);
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return result;
    if (!root_kept_) {
      xmlTextReaderPreserve(reader_);
      root_kept_ = true;
    }
    xmlDoc *document = node->doc;
    if (node->properties == nullptr || document == nullptr || document->intSubset == nullptr ||
        document->intSubset->entities == nullptr) {
      return result;
    }
    if (!meter_) meter_.emplace(document);
    meter_->add_element(node);
    if (meter_->within_limits()) return result;
    LogError("XML document refused: its entities expand far beyond its written text\n");
    return -1;
  }

 private:
  xmlTextReaderPtr reader_;
  bool root_kept_ = false;
  std::optional<zorrel::xml_safety::ExpansionMeter> meter_;
};

// The named attribute of the element under the reader with entities
// substituted, as xmlTextReaderGetAttribute gives it (a default declared in
// the document's DTD included), but expanded in one pass. Empty when the
// element has no such attribute.
std::optional<std::string> attribute_value(xmlTextReaderPtr reader, const char *name) {
  xmlNode *node = xmlTextReaderCurrentNode(reader);
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return std::nullopt;
  xmlAttr *attribute = xmlHasNsProp(node, BAD_CAST name, nullptr);
  if (attribute == nullptr) return std::nullopt;
  if (attribute->type == XML_ATTRIBUTE_DECL) {
    const xmlChar *declared = reinterpret_cast<xmlAttribute *>(attribute)->defaultValue;
    return std::string(declared != nullptr ? reinterpret_cast<const char *>(declared) : "");
  }
  return zorrel::xml_safety::ExpandedText(node->doc, attribute->children);
}

// How reading one table ended.
enum class Step {
  kOk,          // the table element was read whole
  kRejected,    // out of format: the table is left out, reading goes on
  kReadFailed,  // the XML reader failed: the document ends here
};

// Reads the elements of one table into an XmlTagInfo tree, checking the
// order of the definition format on the way.
class TableReader {
 public:
  explicit TableReader(SafeReader &reader) : source_(reader), reader_(reader.get()) {}

  // Reads the table element under the reader into *tree (a "table" record).
  // On kRejected the reader is left inside the table.
  Step read(TagPtr *tree) {
    tree->reset(CreateandInitXmlTagInfo(name()));
    if (*tree == nullptr) throw std::bad_alloc();
    read_attributes(tree->get());
    table_name_ = shown(first_attribute(tree->get()));
    LogTrace("@@@@Parsing Table Info : %s @@@@\n", table_name_.c_str());
    return read_table(tree->get());
  }

  // Moves the reader to the end of the table element that starts at
  // `depth`, wherever inside it the reader stands. False when reading fails.
  bool skip_to_end(int depth) {
    for (;;) {
      const int type = xmlTextReaderNodeType(reader_);
      const int here = xmlTextReaderDepth(reader_);
      if (here == depth && type == XML_READER_TYPE_END_ELEMENT) return true;
      if (here == depth && type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(reader_)) {
        return true;
      }
      if (source_.read() != 1) return false;
    }
  }

 private:
  const char *name() const {
    const xmlChar *value = xmlTextReaderConstName(reader_);
    return value != nullptr ? reinterpret_cast<const char *>(value) : "";
  }
  bool is(const char *tagName) const { return same_name(name(), tagName); }
  int type() const { return xmlTextReaderNodeType(reader_); }

  // Copies the known attributes of the element under the reader into tag
  // (only counts them for a null tag), logging when it carries others.
  void read_attributes(XmlTagInfo *tag) {
    int read = 0;
    for (const char *attribute : kAttributeNames) {
      const std::optional<std::string> value = attribute_value(reader_, attribute);
      if (!value) continue;
      if (tag != nullptr && AllocateAndStrcpyAttrib(tag, attribute, value->c_str()) != TRUE) throw std::bad_alloc();
      ++read;
    }
    if (xmlTextReaderAttributeCount(reader_) > read) LogError("\n Not all Attributes were read\n");
  }
  void check_attributes() { read_attributes(nullptr); }

  // A record for the element under the reader, appended to parent.
  XmlTagInfo *open_record(XmlTagInfo *parent) {
    XmlTagInfo *record = append_child(parent, name());
    read_attributes(record);
    return record;
  }

  Step unexpected_element() {
    LogError("\nUnexpected element %s in table %s\n", name(), table_name_.c_str());
    return Step::kRejected;
  }
  Step unexpected_content(const char *container) {
    LogError("\nUnexpected content in %s of table %s\n", container, table_name_.c_str());
    return Step::kRejected;
  }

  // Calls on_child with the reader on each child element of the current
  // element; on_child leaves the reader on that child's end. Whitespace,
  // comments and processing instructions between children are skipped.
  template <typename OnChild>
  Step for_each_child(OnChild on_child) {
    if (xmlTextReaderIsEmptyElement(reader_)) return Step::kOk;
    const std::string container = name();
    const int depth = xmlTextReaderDepth(reader_);
    for (;;) {
      if (source_.read() != 1) {
        LogError("\nxmlTextReaderRead returned error \n");
        return Step::kReadFailed;
      }
      switch (type()) {
        case XML_READER_TYPE_END_ELEMENT:
          if (xmlTextReaderDepth(reader_) == depth) return Step::kOk;
          return unexpected_content(container.c_str());
        case XML_READER_TYPE_ELEMENT: {
          const Step step = on_child();
          if (step != Step::kOk) return step;
          break;
        }
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        case XML_READER_TYPE_COMMENT:
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
          break;
        default:
          return unexpected_content(container.c_str());
      }
    }
  }

  // Reads the character data of a leaf element into *text; *has_text is
  // false for an empty or blank one. A child element or entity reference
  // inside it logs `error_line` (or the generic line when null).
  Step read_leaf(std::string *text, bool *has_text, const char *error_line) {
    text->clear();
    *has_text = false;
    if (xmlTextReaderIsEmptyElement(reader_)) return Step::kOk;
    const int depth = xmlTextReaderDepth(reader_);
    for (;;) {
      if (source_.read() != 1) {
        LogError("\nxmlTextReaderRead returned error \n");
        return Step::kReadFailed;
      }
      const int node_type = type();
      if (node_type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(reader_) == depth) break;
      if (node_type == XML_READER_TYPE_TEXT || node_type == XML_READER_TYPE_CDATA ||
          node_type == XML_READER_TYPE_WHITESPACE ||
          node_type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
        const xmlChar *value = xmlTextReaderConstValue(reader_);
        if (value != nullptr) text->append(reinterpret_cast<const char *>(value));
        continue;
      }
      if (node_type == XML_READER_TYPE_COMMENT ||
          node_type == XML_READER_TYPE_PROCESSING_INSTRUCTION) {
        continue;
      }
      if (error_line != nullptr) {
        LogError("%s", error_line);
        return Step::kRejected;
      }
      return unexpected_element();
    }
    *has_text = !is_blank(*text);
    return Step::kOk;
  }

  // A leaf becomes a record holding its text (none when empty).
  Step read_leaf_record(XmlTagInfo *parent, const char *error_line) {
    XmlTagInfo *record = open_record(parent);
    std::string text;
    bool has_text = false;
    const Step step = read_leaf(&text, &has_text, error_line);
    if (step == Step::kOk && has_text) add_text(record, text);
    return step;
  }

  // A leaf whose position counts (key columns, allowed values): its record
  // always holds a text, the empty text when the element has none.
  Step read_leaf_into(XmlTagInfo *record, const char *error_line) {
    std::string text;
    bool has_text = false;
    const Step step = read_leaf(&text, &has_text, error_line);
    if (step == Step::kOk) add_text(record, has_text ? text : std::string());
    return step;
  }

  Step read_table(XmlTagInfo *table) {
    // 0 nothing yet, 1 description, 2 columns, 3 primary-key, 4 foreign-keys
    int stage = 0;
    return for_each_child([&]() -> Step {
      if (is("description")) {
        if (stage != 0) {
          LogError("\nDescription tag ambiguity \n");
          return Step::kRejected;
        }
        stage = 1;
        return read_leaf_record(table, nullptr);
      }
      if (is("columns")) {
        if (stage > 1) return unexpected_element();
        stage = 2;
        return read_columns(open_record(table));
      }
      if (is("primary-key")) {
        if (stage != 2) return unexpected_element();
        stage = 3;
        return read_primary_key(open_record(table));
      }
      if (is("foreign-keys")) {
        if (stage != 2 && stage != 3) return unexpected_element();
        stage = 4;
        return read_foreign_keys(open_record(table));
      }
      return unexpected_element();
    });
  }

  Step read_columns(XmlTagInfo *columns) {
    return for_each_child([&]() -> Step {
      if (!is("column")) return unexpected_element();
      return read_column(open_record(columns));
    });
  }

  Step read_column(XmlTagInfo *column) {
    return for_each_child([&]() -> Step {
      if (is("description") || is("data-type") || is("nullable") || is("max-size") ||
          is("default-value") || is("unique")) {
        return read_leaf_record(column, nullptr);
      }
      if (is("uniquevalue-generation")) {
        check_attributes();
        return for_each_child([&]() -> Step {
          if (!is("generator-name")) return unexpected_element();
          return read_leaf_record(column, nullptr);
        });
      }
      if (is("allowed-values")) return read_allowed_values(column);
      return unexpected_element();
    });
  }

  // The values of a list gather in one "value" record; from and to become
  // records of their own. All sit directly under the column.
  Step read_allowed_values(XmlTagInfo *column) {
    check_attributes();
    XmlTagInfo *values = nullptr;
    return for_each_child([&]() -> Step {
      if (is("value")) {
        if (values == nullptr) {
          values = open_record(column);
        } else {
          check_attributes();
        }
        return read_leaf_into(values, "\n No ending Value tag\n");
      }
      if (is("from")) return read_leaf_into(open_record(column), "\nNo Ending FROM tag \n");
      if (is("to")) return read_leaf_into(open_record(column), "\nNo ending TO tag \n");
      return unexpected_element();
    });
  }

  Step read_primary_key(XmlTagInfo *key) {
    return for_each_child([&]() -> Step {
      if (!is("primary-key-column")) return unexpected_element();
      return read_leaf_into(open_record(key), "\nMissing primary-key-column end tag\n");
    });
  }

  Step read_foreign_keys(XmlTagInfo *keys) {
    return for_each_child([&]() -> Step {
      if (!is("foreign-key")) return unexpected_element();
      return read_foreign_key(open_record(keys));
    });
  }

  Step read_foreign_key(XmlTagInfo *key) {
    int index = 0;
    return for_each_child([&]() -> Step {
      const int position = index++;
      if (position == 0) {
        if (!is("fk-columns")) {
          LogDebug("fk-columns tag not found \n");
          return unexpected_element();
        }
        return read_fk_columns(open_record(key));
      }
      if (position == 1 && is("fk-constraints")) {
        return read_leaf_record(key, "\nMissing endof FK-CONSTRAINTS tag\n");
      }
      return unexpected_element();
    });
  }

  Step read_fk_columns(XmlTagInfo *columns) {
    return for_each_child([&]() -> Step {
      if (!is("fk-column")) {
        LogError("\nMissing end FK-COLUMNS\n");
        return Step::kRejected;
      }
      return read_fk_column(open_record(columns));
    });
  }

  Step read_fk_column(XmlTagInfo *pair) {
    int index = 0;
    const Step step = for_each_child([&]() -> Step {
      const int position = index++;
      if (position == 0 && is("fk-local-column")) {
        return read_leaf_into(open_record(pair), "\n Missing endof FK-LOCAL-COLUMN tag\n");
      }
      if (position == 1 && is("fk-reference-column")) {
        return read_leaf_into(open_record(pair), "\nMissing endof FK-REFERENCE-COLUMN\n");
      }
      return unexpected_element();
    });
    if (step == Step::kOk && index != 2) {
      LogError("\nMissing element %s in table %s\n",
               index == 0 ? "fk-local-column" : "fk-reference-column", table_name_.c_str());
      return Step::kRejected;
    }
    return step;
  }

  SafeReader &source_;
  xmlTextReaderPtr reader_;
  std::string table_name_;
};

// Owns the pieces of a definition while it is built.
struct DefinitionParts {
  Vector *columns = nullptr;
  ConstraintDefn *constraints = nullptr;

  DefinitionParts() = default;
  DefinitionParts(const DefinitionParts &) = delete;
  DefinitionParts &operator=(const DefinitionParts &) = delete;
  ~DefinitionParts() {
    if (columns != nullptr) {
      for (VectorNode *link = columns->head; link != nullptr; link = link->next) {
        FreeColumnDefn(static_cast<ColumnDefn *>(link->element));
      }
      FreeVector(columns);
      free(columns);
    }
    FreeConstraintDefn(constraints);
  }
};

void memory_failure() { LogError("MEMORY_ALLOCATION_FAILURE\n"); }

std::vector<const char *> texts_of(const XmlTagInfo *tag) {
  return std::vector<const char *>(tag->textValues, tag->textValues + tag->textValueCount);
}

// Builds one column from its record and appends it. False (with an error
// line) when the table must be left out.
bool add_column(const XmlTagInfo *record, Vector *columns, const char *table_name) {
  const char *name = first_attribute(record);
  if (name == nullptr) {
    LogError("\nColumn without a name in table %s\n", table_name);
    return false;
  }
  const char *data_type = nullptr;
  const char *description = nullptr;
  const char *default_text = nullptr;
  const char *generator = nullptr;
  unsigned char nullable = 1;
  unsigned char unique = 0;
  int32_t max_size = 0;
  std::unique_ptr<AllowedValues, void (*)(AllowedValues *)> allowed(nullptr, FreeAllowedValues);

  for (const XmlTagInfo *child = record->firstChild; child != nullptr; child = child->nextSibling) {
    const char *tag = child->tagName;
    const char *text = text_of(child);
    if (same_name(tag, "data-type")) {
      data_type = text;
    } else if (same_name(tag, "nullable")) {
      nullable = same_name(text != nullptr ? text : "", "true") ? 1 : 0;
    } else if (same_name(tag, "max-size")) {
      max_size = static_cast<int32_t>(StringToInteger(text != nullptr ? text : ""));
    } else if (same_name(tag, "description")) {
      description = text;
    } else if (same_name(tag, "default-value")) {
      default_text = text;
    } else if (same_name(tag, "generator-name")) {
      generator = text;
    } else if (same_name(tag, "unique")) {
      unique = CompareStrings(text, "true") == 0 ? 1 : 0;
    } else if (same_name(tag, "value")) {
      const std::vector<const char *> values = texts_of(child);
      allowed.reset(CreateAllowedValues(values.data(), static_cast<int32_t>(values.size()), 0));
      if (allowed == nullptr) {
        LogError("Cannot copy allowed values.\n");
        return false;
      }
    } else if (same_name(tag, "from")) {
      const XmlTagInfo *to = child->nextSibling;
      if (to == nullptr || !same_name(to->tagName, "to")) {
        LogError("In the allowed values attribute, 'to' tag is missing.\n");
        return false;
      }
      const char *range[2] = {text_of(child), text_of(to)};
      allowed.reset(CreateAllowedValues(range, 2, 1));
      if (allowed == nullptr) {
        LogError("Cannot copy allowed values.\n");
        return false;
      }
      child = to;
    }
  }

  const int32_t default_size = default_text != nullptr ? StringLength(default_text) : 0;
  ColumnDefn *column = CreateColumnDefn(name, data_type, default_text, default_size, unique,
                                        generator, description, max_size, nullable, allowed.get());
  if (column == nullptr) {
    memory_failure();
    return false;
  }
  allowed.release();
  if (AddElementData(columns, column) != TRUE) {
    FreeColumnDefn(column);
    memory_failure();
    return false;
  }
  return true;
}

// Adds one column pair per fk-column of a foreign-key record.
bool add_foreign_key(const XmlTagInfo *record, ConstraintDefn *constraints, const char *table_name) {
  const char *ref_table = attribute_of(record, "reference-table-name");
  if (ref_table == nullptr) {
    LogError("\nforeign-key without reference-table-name in table %s\n", table_name);
    return false;
  }
  const unsigned char bidirectional =
      CompareStrings(attribute_of(record, "isbidirectional"), "true") == 0 ? 1 : 0;
  const XmlTagInfo *columns = record->firstChild;
  if (columns == nullptr || !same_name(columns->tagName, "fk-columns")) {
    LogDebug("fk-columns tag not found \n");
    return true;
  }
  const XmlTagInfo *rules = columns->nextSibling;
  const unsigned char cascade =
      rules != nullptr && same_name(rules->tagName, "fk-constraints") &&
              CompareStrings(text_of(rules), "ON-DELETE-CASCADE") == 0
          ? 1
          : 0;
  for (const XmlTagInfo *pair = columns->firstChild; pair != nullptr; pair = pair->nextSibling) {
    const XmlTagInfo *local = pair->firstChild;
    const XmlTagInfo *reference = local != nullptr ? local->nextSibling : nullptr;
    ForeignKeyDefn *key = CreateForeignKeyDefn(text_of(local) ? text_of(local) : "",
                                               text_of(reference) ? text_of(reference) : "",
                                               ref_table, cascade, bidirectional);
    if (key == nullptr || AddForeignKeyDefn(constraints, key) != TRUE) {
      FreeForeignKeyDefn(key);
      memory_failure();
      return false;
    }
  }
  return true;
}

// Turns a table record into a definition; null (with an error line) when
// the table is left out.
TableDefn *build_table_defn(const XmlTagInfo *table) {
  if (table == nullptr || !same_name(table->tagName, "table")) {
    LogError("\nTABLE tag missing\n");
    return nullptr;
  }
  const char *name = first_attribute(table);
  if (name == nullptr) {
    LogError("\nTable without a name\n");
    return nullptr;
  }
  DefinitionParts parts;
  parts.columns = CreateVector();
  if (parts.columns == nullptr) {
    memory_failure();
    return nullptr;
  }
  const char *description = nullptr;
  const XmlTagInfo *child = table->firstChild;
  if (child != nullptr && same_name(child->tagName, "description")) {
    description = text_of(child);
    child = child->nextSibling;
  }
  if (child != nullptr && same_name(child->tagName, "columns")) {
    for (const XmlTagInfo *column = child->firstChild; column != nullptr;
         column = column->nextSibling) {
      if (!add_column(column, parts.columns, name)) return nullptr;
    }
    child = child->nextSibling;
  }
  std::vector<const char *> key_columns;
  if (child != nullptr && same_name(child->tagName, "primary-key")) {
    for (const XmlTagInfo *key = child->firstChild; key != nullptr; key = key->nextSibling) {
      key_columns.push_back(text_of(key) != nullptr ? text_of(key) : "");
    }
    child = child->nextSibling;
  }
  parts.constraints =
      CreateConstraintDefn(key_columns.data(), static_cast<int32_t>(key_columns.size()));
  if (parts.constraints == nullptr) {
    memory_failure();
    return nullptr;
  }
  if (child != nullptr && same_name(child->tagName, "foreign-keys")) {
    for (const XmlTagInfo *key = child->firstChild; key != nullptr; key = key->nextSibling) {
      if (!add_foreign_key(key, parts.constraints, name)) return nullptr;
    }
  }
  TableDefn *defn = CreateTableDefn(name, description, parts.columns, parts.constraints);
  if (defn == nullptr) {
    memory_failure();
    return nullptr;
  }
  parts.columns = nullptr;
  parts.constraints = nullptr;
  return defn;
}

// Reads the table under the reader and adds its definition. False when the
// XML reader failed and the document cannot be read further.
bool load_table(SafeReader &reader) {
  const int depth = xmlTextReaderDepth(reader.get());
  TableReader table_reader(reader);
  TagPtr tree;
  Step step = Step::kRejected;
  try {
    step = table_reader.read(&tree);
  } catch (const std::bad_alloc &) {
    memory_failure();
  }
  if (step == Step::kReadFailed) return false;
  if (step == Step::kRejected) return table_reader.skip_to_end(depth);

  TableDefn *defn = build_table_defn(tree.get());
  if (defn == nullptr) return true;
  if (AddTableDefn(defn) != TRUE) {
    FreeTableDefn(defn);
    memory_failure();
    return true;
  }
  LogTrace("\t@@@@ Loaded Table definition Successfully @@@@\n");
  return true;
}

// Reads past a description element outside the tables; false when the
// reader fails inside it.
bool skip_element(SafeReader &source) {
  xmlTextReaderPtr reader = source.get();
  if (xmlTextReaderIsEmptyElement(reader)) return true;
  const int depth = xmlTextReaderDepth(reader);
  for (;;) {
    if (source.read() != 1) return false;
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT &&
        xmlTextReaderDepth(reader) == depth) {
      return true;
    }
  }
}

// The parser's own messages go to the log; the loader reports a failed
// read with its own line besides.
void parse_document(xmlTextReaderPtr reader, const char *path) {
  xmlTextReaderSetStructuredErrorHandler(reader, zorrel::xml_safety::LogParserMessage, nullptr);
  SafeReader source(reader);
  for (;;) {
    const int result = source.read();
    if (result == 0) return;
    if (result < 0) {
      LogError("%s : failed to parse\n", path);
      return;
    }
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    const char *name = reinterpret_cast<const char *>(xmlTextReaderConstName(reader));
    if (same_name(name, "table")) {
      if (!load_table(source)) {
        LogError("%s : failed to parse\n", path);
        return;
      }
    } else if (same_name(name, "description")) {
      if (!skip_element(source)) {
        LogError("\nNo Description end tag\n");
        return;
      }
    }
  }
}

// Loads the definition files named in a list file; `folder` ends with '/'.
void load_listed_files(std::ifstream &list, const std::string &folder) {
  std::string word;
  while (list >> word) {
    const std::string path = folder + word;
    LogDebug("Opening %s\n", path.c_str());
    LoadDataDictFromXMLFile(path.c_str());
  }
}

}  // namespace

ZStatus LoadDataDictFromXMLFile(const char *path) {
  LogTrace("\nInside LoadDataDictFromXMLFile() \n\n");
  if (path == nullptr) return FALSE;
  LogTrace("\n Inside XmlDataParser\n");
  zorrel::xml_safety::ParserMessagesToLog messages;
  const int fd = plat::open_descriptor_for_reading(path);
  if (fd < 0) {
    LogError("Unable to open %s\n", path);
    return TRUE;
  }
  ReaderPtr reader(xmlReaderForFd(fd, path, nullptr, zorrel::xml_safety::kParseOptions));
  if (reader == nullptr) {
    LogError("Unable to open %s\n", path);
  } else {
    try {
      parse_document(reader.get(), path);
    } catch (const std::bad_alloc &) {
      memory_failure();
    }
  }
  reader.reset();
  close(fd);
  return TRUE;
}

namespace zorrel {

ZStatus LoadDataDictFromXMLMemory(const char *buffer, int32_t size, const char *name) {
  if (buffer == nullptr || name == nullptr || size < 0) return FALSE;
  LogTrace("\n Inside XmlDataParser\n");
  zorrel::xml_safety::ParserMessagesToLog messages;
  ReaderPtr reader(xmlReaderForMemory(buffer, size, name, nullptr, zorrel::xml_safety::kParseOptions));
  if (reader == nullptr) {
    LogError("Unable to open %s\n", name);
    return TRUE;
  }
  try {
    parse_document(reader.get(), name);
  } catch (const std::bad_alloc &) {
    memory_failure();
  }
  return TRUE;
}

}  // namespace zorrel

ZStatus LoadAllDataDictFiles(void) {
  LogTrace("\t@@@@@ Inside LoadAllDataDictFiles() @@@@@\n");
  try {
    std::string folder = kRelativeDataFolder;
    std::ifstream list(folder + kListFileName);
    if (!list.is_open()) {
      if (gv_zorrelRoot == nullptr) {
        LogError("Cannot open DataDictionary File.\n");
        return FALSE;
      }
      folder = std::string(gv_zorrelRoot) + "/data/";
      const std::string path = folder + kListFileName;
      LogDebug("Opening %s\n", path.c_str());
      list.open(path);
      if (!list.is_open()) {
        LogError("Cannot open DataDictionary File.\n");
        return FALSE;
      }
    }
    load_listed_files(list, folder);
    return TRUE;
  } catch (const std::bad_alloc &) {
    memory_failure();
    return FALSE;
  }
}

ZStatus LoadDataDictFiles(const char *folder) {
  LogTrace("\t@@@@@ Inside LoadDataDictFiles() @@@@@\n");
  if (folder == nullptr) return FALSE;
  try {
    const std::string prefix = std::string(folder) + "/";
    std::ifstream list(prefix + kListFileName);
    if (!list.is_open()) return FALSE;
    load_listed_files(list, prefix);
    return TRUE;
  } catch (const std::bad_alloc &) {
    memory_failure();
    return FALSE;
  }
}
