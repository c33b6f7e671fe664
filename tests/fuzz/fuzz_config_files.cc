// Feeds arbitrary text to the readers of the library's configuration files:
// connparams.txt, dsn_table_map.txt and the DSN definition file (whose data
// sources go to a stand-in for the ODBC installer, so nothing is installed).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zorrel/db/connections.h"
#include "db/odbc_calls.h"
#include "zorrel/db/odbc_provider.h"

namespace {

BOOL refuse_data_source(HWND, WORD, LPCSTR, LPCSTR attributes) {
  // Walk the attribute list the way the installer would.
  for (const char *pair = attributes; *pair != '\0'; pair += std::char_traits<char>::length(pair) + 1) {
  }
  return FALSE;
}

// The file each input is written to, removed when the fuzzer ends.
struct InputFile {
  InputFile() {
    char pattern[] = "/tmp/fuzz_config_files.XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    path = pattern;
    zorrel::odbc::calls().config_data_source = refuse_data_source;
  }
  ~InputFile() { unlink(path.c_str()); }
  std::string path;
};

const std::string &input_path() {
  static const InputFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = input_path();
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  LoadConnParamsEntryFromFile(path.c_str());
  for (VectorNode *link = gv_connParamsVect.head; link != nullptr; link = link->next) {
    const auto *entry = static_cast<const ConnParamsEntry *>(link->element);
    GetConnParamsEntry(entry->connectionName);
  }
  FreeAllConnParamsEntries();

  LoadDataSourceMapEntryFromFile(path.c_str());
  for (VectorNode *link = gv_dataSourceMapVect.head; link != nullptr; link = link->next) {
    GetConnectionNameForTable(static_cast<const DataSourceMapEntry *>(link->element)->tableName);
  }
  FreeAllDataSourceMapEntries();

  CreateDSNsFromFile(path.c_str());
  return 0;
}
