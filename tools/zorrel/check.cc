// zorrel check: loads the data folder's files the way the library does,
// without a database, and reports on standard error each thing that would
// make the library misbehave, naming the file and line at fault.
#include <cstdio>

#include "tools/zorrel/check.h"
#include "tools/zorrel/commands.h"

namespace zorrel_tool {

int run_check(const CommonOptions &common) {
  const DataFolder folder(common.root);
  check::Report report;
  const std::vector<check::TableLocation> tables = check::check_dictionary(folder, report);
  const std::map<std::string, long> connections = check::check_connections(folder, report);
  check::check_table_map(folder, connections, tables, report);
  check::check_table_lists(folder, report);
  check::check_default_data(folder, report);
  if (report.count() == 0) {
    std::printf("%s: no problems found\n", folder.data().c_str());
    return 0;
  }
  std::fprintf(stderr, "%d problem%s found\n", report.count(), report.count() == 1 ? "" : "s");
  return 1;
}

}  // namespace zorrel_tool
