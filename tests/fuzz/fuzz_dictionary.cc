// Loads arbitrary bytes as a data-dictionary document, looks up every table,
// column and foreign key that loaded, prints them (the log is closed), and
// frees the dictionary. The corpus holds documents of a few hundred KB of
// entity references, so that libFuzzer's default input length (that of the
// longest seed) lets mutations reach the expansion bound.
#include <cstddef>
#include <cstdint>

#include "zorrel/store/data_dictionary.h"
#include "store/data_dictionary_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  InitDataDictionary();
  zorrel::LoadDataDictFromXMLMemory(reinterpret_cast<const char *>(data),
                                    static_cast<int32_t>(size), "fuzz.xml");
  for (VectorNode *link = GetTableDefnList()->head; link != nullptr; link = link->next) {
    auto *table = static_cast<TableDefn *>(link->element);
    GetTableDefn(table->name);
    for (VectorNode *c = table->columns->head; c != nullptr; c = c->next) {
      const auto *column = static_cast<const ColumnDefn *>(c->element);
      unsigned char found = 0;
      GetColumnDataType(table->name, column->name);
      GetDefaultValue(table->name, column->name, &found);
      GetForeignKeyDefn(table, column->name);
    }
  }
  PrintAllTableDefns();
  FreeAllTableDefns();
  return 0;
}
