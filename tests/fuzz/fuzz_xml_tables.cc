// Reads arbitrary bytes as an XML table-data document over the reader's
// fixture dictionary (tests/fixtures/xmlreader), renders every table that
// received rows, so that each stored value is read back by its type, and
// unloads the tables. Inputs of odd length run with an identifier generator
// installed, so that both the generator and the fallback roads are taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/id_generator.h"
#include "zorrel/store/table_model.h"
#include "zorrel/store/xml_table_reader.h"

namespace {

int32_t g_next = 1000;

int32_t counting_generator(const char *, ColumnDefn *) { return g_next++; }

bool load_dictionary() {
  InitDataDictionary();
  return LoadDataDictFiles(QV_XMLREADER_FIXTURES) == TRUE && GetTableDefn("Child") != nullptr;
}

void unload_tables() {
  Vector *registry = GetTableDataList();
  while (registry->head != nullptr) {
    auto *table = static_cast<TableData *>(registry->head->element);
    DeleteLCDVector(registry, table);
    FreeTableData(table);
    std::free(table);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool loaded = load_dictionary();
  if (!loaded) std::abort();
  if (size > 1 << 20) return 0;
  SetIdentifierGenerator(size % 2 == 1 ? counting_generator : nullptr);
  ConstructTableDataFromXMLBuffer(reinterpret_cast<const char *>(data), static_cast<int32_t>(size));
  for (VectorNode *link = GetTableDataList()->head; link != nullptr; link = link->next) {
    free(ToStringTableData(static_cast<TableData *>(link->element)->name));
  }
  unload_tables();
  SetIdentifierGenerator(nullptr);
  return 0;
}
