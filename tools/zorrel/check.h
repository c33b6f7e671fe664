// The pieces of `zorrel check`: a report of located problems, XML reading
// that keeps line numbers, the test of a text against a column's type, and
// one check per kind of data-folder file. Each check reports every problem
// it finds and goes on; none opens a database connection.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zorrel/data_folder.h"

namespace zorrel_tool::check {

// Writes each problem to standard error as "path:line: message" and counts
// them.
class Report {
 public:
  void problem(const std::string &path, long line, const std::string &message);
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// ---- XML ----

struct XmlDocumentFree {
  void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentFree>;

// Parses the file without network access or external entities; null, after
// reporting the parser's first error at its line, when it is not well-formed.
XmlDocument read_xml(const std::string &path, Report &report);

// True for an element whose name equals `name` ignoring case, as the
// library's readers compare names.
bool is_element(const xmlNode *node, const char *name);

// The element children of a node, all of them or only those named `name`.
std::vector<const xmlNode *> child_elements(const xmlNode *node, const char *name = nullptr);

// The text directly inside an element (character data and the written value
// of entity references, not expanded further).
std::string text_of(const xmlNode *element);

// The attribute's value, or nothing when the element has no such attribute.
std::optional<std::string> attribute_of(const xmlNode *element, const char *name);

long line_of(const xmlNode *node);

// "\"text\"", for naming a value in a message.
std::string quoted(const std::string &text);

// ---- text ----

std::string lower_case(std::string text);

// The blank-separated words of a line, each with the offset just past it.
struct LineWord {
  std::string text;
  size_t end = 0;
};
std::vector<LineWord> words_of(const std::string &line);

// ---- values ----

// Why the text does not convert to a value of the column type (a data type
// code; max_size bounds character types when above 0), as the end of a
// sentence about the text ("is not an integer"); nothing when it converts.
std::optional<std::string> value_problem(const std::string &text, int type, int max_size);

// ---- the checks, in the order run_check runs them ----

// Where a dictionary table is defined.
struct TableLocation {
  std::string name;
  std::string path;
  long line = 0;
};

// Loads the dictionary files and checks their definitions: data types,
// sizes, defaults, primary and foreign keys, tables defined twice. Returns
// the tables defined, in load order.
std::vector<TableLocation> check_dictionary(const DataFolder &folder, Report &report);

// Checks connparams.txt; returns its connection names with their lines.
std::map<std::string, long> check_connections(const DataFolder &folder, Report &report);

// Checks dsn_table_map.txt against the dictionary and the connection names,
// and reports dictionary tables that it maps to no connection.
void check_table_map(const DataFolder &folder, const std::map<std::string, long> &connections,
                     const std::vector<TableLocation> &tables, Report &report);

// Checks loadtablelist.txt and savetableslist.txt (each optional).
void check_table_lists(const DataFolder &folder, Report &report);

// Checks defaultdata.txt (optional) and the table-data documents it names.
void check_default_data(const DataFolder &folder, Report &report);

}  // namespace zorrel_tool::check
