// zorrel check: loads the data folder's files the way the library does,
// without a database, and reports on standard error each thing that would
// make the library misbehave, naming the file and line at fault.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/zorrel/commands.h"
#include "tools/zorrel/data_folder.h"
#include "tools/zorrel/tool_error.h"

namespace zorrel_tool {
namespace {

class Report {
 public:
  void problem(const std::string &path, long line, const std::string &message) {
    std::fprintf(stderr, "%s\n", located(path, line, message).c_str());
    ++count_;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

void check_dictionary(const DataFolder &folder, Report &report) {
  const std::string list = folder.path("datadictionary.txt");
  for (const DictionaryFile &file : load_dictionary(folder)) {
    if (!file.readable) {
      report.problem(list, file.entry.line, "\"" + file.entry.word + "\" cannot be read");
      continue;
    }
    for (const TableDefn *table : file.tables) {
      for (VectorNode *link = table->columns->head; link != nullptr; link = link->next) {
        const auto *column = static_cast<const ColumnDefn *>(link->element);
        if (column->dataType == 0) {
          report.problem(file.path, 0,
                         std::string("table ") + table->name + ", column " + column->name +
                             ": unknown data type");
        }
      }
    }
  }
}

}  // namespace

int run_check(const CommonOptions &common) {
  const DataFolder folder(common.root);
  Report report;
  check_dictionary(folder, report);
  if (report.count() == 0) {
    std::printf("%s: no problems found\n", folder.data().c_str());
    return 0;
  }
  std::fprintf(stderr, "%d problem%s found\n", report.count(), report.count() == 1 ? "" : "s");
  return 1;
}

}  // namespace zorrel_tool
