// The table lists of the data folder (loadtablelist.txt, savetableslist.txt,
// defaultdata.txt) and the table-data documents defaultdata.txt names. All
// three lists are optional: the library starts without them.
#include <strings.h>
#include <unistd.h>

#include "tools/zorrel/check.h"
#include "zorrel/store/data_dictionary.h"

namespace zorrel_tool::check {
namespace {

// The library reads the line lists in pieces of at most this many
// characters; the rest of a longer line becomes an entry of its own.
constexpr size_t kLongestListLine = 254;

class ListCheck {
 public:
  ListCheck(const std::string &path, const ListLine &line, Report &report)
      : path_(path), line_(line), report_(report) {}

  void problem(const std::string &message) { report_.problem(path_, line_.number, message); }

  void check_length() {
    if (line_.text.size() > kLongestListLine) {
      problem("the line is " + std::to_string(line_.text.size()) + " characters long; the library reads " +
              std::to_string(kLongestListLine) + " at a time and takes the rest for another entry");
    }
  }

  void check_table(const std::string &name) {
    if (name.empty()) {
      problem("no table name before the first space");
    } else if (GetTableDefn(name.c_str()) == nullptr) {
      problem("table " + quoted(name) + " is not in the dictionary");
    }
  }

 private:
  const std::string &path_;
  const ListLine &line_;
  Report &report_;
};

bool is_blank(const std::string &text) { return words_of(text).empty(); }

// Each line: a table name, optionally a space and a select statement.
void check_load_list(const std::string &path, Report &report) {
  for (const ListLine &line : read_lines(path)) {
    ListCheck check(path, line, report);
    check.check_length();
    if (is_blank(line.text)) continue;
    const size_t space = line.text.find(' ');
    check.check_table(line.text.substr(0, space));
    if (space == std::string::npos) continue;
    const std::string rest = line.text.substr(space + 1);
    if (!is_blank(rest) && rest.find("select") == std::string::npos && rest.find("SELECT") == std::string::npos) {
      check.problem("the text after the table name is no select statement (it has neither \"select\" nor "
                    "\"SELECT\"); the library ignores it and loads the whole table");
    }
  }
}

// Each line: a table name; the library ignores what follows a space.
void check_save_list(const std::string &path, Report &report) {
  for (const ListLine &line : read_lines(path)) {
    ListCheck check(path, line, report);
    check.check_length();
    if (!is_blank(line.text)) check.check_table(line.text.substr(0, line.text.find(' ')));
  }
}

const ColumnDefn *column_named(const TableDefn *table, const char *name) {
  for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    if (strcasecmp(column->name, name) == 0) return column;
  }
  return nullptr;
}

// The text the table-data reader converts for an attribute value, or nothing
// for a reference to a generated identifier (table:column:number), which is
// no value of its own.
std::optional<std::string> converted_text(const std::string &value, int type) {
  const size_t first = value.find(':');
  const size_t second = first == std::string::npos ? first : value.find(':', first + 1);
  if (second == std::string::npos) return value;
  switch (type) {
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
    case NOR_SQL_TEXT:
    case NOR_SQL_BLOB:
      return value.substr(second + 1);
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME:
      return value;
    default:
      return std::nullopt;
  }
}

// One element of a table-data document that is a row of the table.
void check_row(const std::string &path, const xmlNode *element, const TableDefn *table, Report &report) {
  const std::string subject = std::string("table ") + table->name;
  for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    const char *name = reinterpret_cast<const char *>(attribute->name);
    const ColumnDefn *column = column_named(table, name);
    if (column == nullptr) {
      report.problem(path, line_of(element), subject + ": attribute " + name + " names no column; it is ignored");
      continue;
    }
    if (column->dataType == NOR_SQL_NOT_SUPPORTED_TYPE) continue;
    const std::optional<std::string> value = attribute_of(element, name);
    const std::optional<std::string> text = converted_text(value.value_or(""), column->dataType);
    if (!text) continue;
    if (const std::optional<std::string> why = value_problem(*text, column->dataType, column->maxSize)) {
      report.problem(path, line_of(element), subject + ", column " + column->name + ": " + quoted(*text) + " " + *why);
    }
  }
}

// Every element below the root is a row of the table it names, or a
// container whose name holds "List" (compared with case, as the reader does).
void check_rows(const std::string &path, const xmlNode *parent, Report &report) {
  for (const xmlNode *element : child_elements(parent)) {
    const char *name = reinterpret_cast<const char *>(element->name);
    if (const TableDefn *table = GetTableDefn(name)) {
      check_row(path, element, table, report);
    } else if (std::string(name).find("List") == std::string::npos) {
      report.problem(path, line_of(element),
                     std::string("element ") + name + " is no table of the dictionary and no \"List\" container");
    }
    check_rows(path, element, report);
  }
}

}  // namespace

void check_table_lists(const DataFolder &folder, Report &report) {
  const std::string load = folder.path("loadtablelist.txt");
  if (file_exists(load)) check_load_list(load, report);
  const std::string save = folder.path("savetableslist.txt");
  if (file_exists(save)) check_save_list(save, report);
}

void check_default_data(const DataFolder &folder, Report &report) {
  const std::string list = folder.path("defaultdata.txt");
  if (!file_exists(list)) return;
  for (const ListWord &entry : read_words(list)) {
    const std::string path = folder.path(entry.word);
    if (!file_exists(path) || access(path.c_str(), R_OK) != 0) {
      report.problem(list, entry.line, quoted(entry.word) + " cannot be read");
      continue;
    }
    const XmlDocument document = read_xml(path, report);
    if (document != nullptr) check_rows(path, xmlDocGetRootElement(document.get()), report);
  }
}

}  // namespace zorrel_tool::check
