// The dictionary check: the library loads the definition files as it does
// at start-up, and each file is read once more as a document to find the
// line of each element at fault.
#include <strings.h>

#include <algorithm>

#include "tools/zorrel/check.h"
#include "zorrel/runtime/text.h"
#include "zorrel/store/data_dictionary.h"

namespace zorrel_tool::check {
namespace {

// strcasecmp ignores case in both arguments.
bool same_ignoring_case(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool contains_ignoring_case(const std::vector<std::string> &names, const std::string &name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string &each) { return same_ignoring_case(each, name); });
}

// Walks the loaded table's linked list of column definitions; table must be non-null.
bool has_column(const TableDefn *table, const std::string &name) {
  for (const VectorNode *link = table->columns->head; link != nullptr; link = link->next) {
    if (same_ignoring_case(static_cast<const ColumnDefn *>(link->element)->name, name)) return true;
  }
  return false;
}

// The `table` elements of a definition file, found at any depth outside
// another table, as the loader's reader finds them.
void collect_tables(const xmlNode *node, std::vector<const xmlNode *> &tables) {
  // Recursion stops at a table element, so tables nested inside one are not collected.
  // child_elements yields elements only, so text and comments are skipped.
  for (const xmlNode *child : child_elements(node)) {
    if (is_element(child, "table")) {
      tables.push_back(child);
    } else {
      collect_tables(child, tables);
    }
  }
}

// Checks one table's definition element; `path` is its file.
class TableCheck {
 public:
  TableCheck(const std::string &path, const std::string &name, Report &report)
      : path_(path), name_(name), report_(report) {}

  // Columns are gathered into columns_ before the keys are checked, so a key can name any column
  // of the table, whatever the order of elements in the file.
  void run(const xmlNode *table) {
    for (const xmlNode *columns : child_elements(table, "columns")) {
      for (const xmlNode *column : child_elements(columns, "column")) check_column(column);
    }
    for (const xmlNode *key : child_elements(table, "primary-key")) {
      for (const xmlNode *column : child_elements(key, "primary-key-column")) {
        check_own_column(column, "primary-key column ");
      }
    }
    for (const xmlNode *keys : child_elements(table, "foreign-keys")) {
      for (const xmlNode *key : child_elements(keys, "foreign-key")) check_foreign_key(key);
    }
  }

 private:
  void problem(const xmlNode *at, const std::string &message) {
    report_.problem(path_, line_of(at), "table " + name_ + ": " + message);
  }

  void column_problem(const xmlNode *at, const std::string &column, const std::string &message) {
    report_.problem(path_, line_of(at), "table " + name_ + ", column " + column + ": " + message);
  }

  // A column without a name is not checked further. A repeated name is reported but still added,
  // and later repeats are reported again.
  void check_column(const xmlNode *column) {
    const std::optional<std::string> name = attribute_of(column, "name");
    if (!name) {
      problem(column, "a column without a name");
      return;
    }
    if (contains_ignoring_case(columns_, *name)) column_problem(column, *name, "defined twice in the table");
    columns_.push_back(*name);

    // As in the loader, the last of repeated elements is the one that counts.
    const std::vector<const xmlNode *> types = child_elements(column, "data-type");
    // Without a type, no default can be tested, so the rest of the column is skipped.
    if (types.empty()) {
      column_problem(column, *name, "no data type");
      return;
    }
    const std::string type_name = text_of(types.back());
    const int type = GetDataTypeCode(type_name.c_str());
    if (type == NOR_SQL_NOT_SUPPORTED_TYPE) column_problem(types.back(), *name, "unknown data type " + quoted(type_name));

    // max-size stays 0, which means no bound, unless an element sets it; the last element wins. A
    // result of -1 from text other than "-1" is taken as a failed conversion: "abc" is reported,
    // "-1" is not.
    int max_size = 0;
    for (const xmlNode *size : child_elements(column, "max-size")) {
      const std::string text = text_of(size);
      max_size = static_cast<int>(StringToInteger(text.c_str()));
      if (max_size == -1 && text != "-1") column_problem(size, *name, "max-size " + quoted(text) + " is not a number");
    }
    for (const xmlNode *allowed : child_elements(column, "allowed-values")) {
      const std::vector<const xmlNode *> bounds = child_elements(allowed);
      for (size_t i = 0; i < bounds.size(); ++i) {
        // A from must be followed directly by a to among the element children. In from, from, to,
        // the first from is reported, and so is a from at the end.
        if (is_element(bounds[i], "from") && (i + 1 == bounds.size() || !is_element(bounds[i + 1], "to"))) {
          column_problem(bounds[i], *name, "allowed values: a from without a to after it");
        }
      }
    }
    for (const xmlNode *value : child_elements(column, "default-value")) {
      const std::string text = text_of(value);
      // An empty default or an unknown type leaves nothing to test against.
      if (text.empty() || type == NOR_SQL_NOT_SUPPORTED_TYPE) continue;
      if (const std::optional<std::string> why = value_problem(text, type, max_size)) {
        column_problem(value, *name, "default " + quoted(text) + " " + *why);
      }
    }
  }

  // A key element naming a column of this table; what = "primary-key column ".
  void check_own_column(const xmlNode *element, const std::string &what) {
    const std::string name = text_of(element);
    if (!contains_ignoring_case(columns_, name)) problem(element, what + quoted(name) + " is not a column of the table");
  }

  // The local columns are checked even when the referenced table is missing or unknown. The
  // reference columns need a loaded table to look in, so they are not.
  void check_foreign_key(const xmlNode *key) {
    const std::optional<std::string> table = attribute_of(key, "reference-table-name");
    const TableDefn *referenced = nullptr;
    if (!table) {
      problem(key, "a foreign key without reference-table-name");
    } else if ((referenced = GetTableDefn(table->c_str())) == nullptr) {
      problem(key, "foreign key to table " + quoted(*table) + ", which is not in the dictionary");
    }
    for (const xmlNode *pairs : child_elements(key, "fk-columns")) {
      for (const xmlNode *pair : child_elements(pairs, "fk-column")) {
        for (const xmlNode *local : child_elements(pair, "fk-local-column")) {
          check_own_column(local, "foreign-key column ");
        }
        if (referenced == nullptr) continue;
        for (const xmlNode *column : child_elements(pair, "fk-reference-column")) {
          const std::string name = text_of(column);
          if (!has_column(referenced, name)) {
            problem(column, "foreign key to column " + quoted(name) + ", which table " + referenced->name +
                                " does not have");
          }
        }
      }
    }
  }

  // This is a reference, so the path must outlive the check; check_table builds each TableCheck as
  // a temporary from file.path.
  const std::string &path_;
  const std::string name_;
  Report &report_;
  std::vector<std::string> columns_;
};

// False when the library's load of this file produced no table of that name, which means the
// loader dropped it.
bool loaded_from(const DictionaryFile &file, const std::string &name) {
  return std::any_of(file.tables.begin(), file.tables.end(),
                     [&](const TableDefn *table) { return same_ignoring_case(table->name, name); });
}

// Checks the definition files one after the other, remembering where each
// table the library took in is first defined.
class DictionaryCheck {
 public:
  explicit DictionaryCheck(Report &report) : report_(report) {}

  // A null document has already been reported by read_xml. A root that is itself a table makes a
  // file with one table; otherwise tables are searched below the root.
  void check_file(const DictionaryFile &file) {
    const XmlDocument document = read_xml(file.path, report_);
    if (document == nullptr) return;
    std::vector<const xmlNode *> elements;
    const xmlNode *root = xmlDocGetRootElement(document.get());
    if (is_element(root, "table")) {
      elements.push_back(root);
    } else {
      collect_tables(root, elements);
    }
    for (const xmlNode *element : elements) check_table(file, element);
  }

  std::vector<TableLocation> tables() const { return tables_; }

 private:
  // A named table ends up in one of three cases: dropped by the loader, recorded as the first
  // definition, or reported as a repeat that points to the earlier one. Its contents are checked
  // in every case.
  void check_table(const DictionaryFile &file, const xmlNode *element) {
    const std::optional<std::string> name = attribute_of(element, "name");
    if (!name) {
      report_.problem(file.path, line_of(element), "a table without a name");
      return;
    }
    const TableLocation here{*name, file.path, line_of(element)};
    if (!loaded_from(file, *name)) {
      report_.problem(here.path, here.line,
                      "table " + *name + ": the library leaves this malformed definition out of the dictionary");
    } else if (const auto [first, added] = first_definition_.emplace(lower_case(*name), tables_.size()); added) {
      tables_.push_back(here);
    } else {
      const TableLocation &earlier = tables_[first->second];
      report_.problem(here.path, here.line,
                      "table " + *name + " is defined again; the library uses the first definition, at " +
                          earlier.path + ":" + std::to_string(earlier.line));
    }
    TableCheck(file.path, *name, report_).run(element);
  }

  Report &report_;
  std::vector<TableLocation> tables_;
  std::map<std::string, size_t> first_definition_;  // lower-case name -> index in tables_
};

}  // namespace

// The returned locations are first definitions in load order, which check_table_map tests against
// dsn_table_map.txt.
std::vector<TableLocation> check_dictionary(const DataFolder &folder, Report &report) {
  const std::string list = folder.path("datadictionary.txt");
  if (!file_exists(list)) {
    report.problem(list, 0, "cannot be read; the library does not start without it");
    return {};
  }
  DictionaryCheck check(report);
  for (const DictionaryFile &file : load_dictionary(folder)) {
    if (file.readable) {
      check.check_file(file);
    } else {
      // An unreadable definition file is reported at its entry's line in datadictionary.txt, since
      // the file itself has no lines to point to.
      report.problem(list, file.entry.line, quoted(file.entry.word) + " cannot be read");
    }
  }
  return check.tables();
}

}  // namespace zorrel_tool::check
