// Parses arbitrary text as criteria; every tree that parses is resolved
// against a layout with one column of each type and evaluated on two rows,
// then freed. Failing texts must free all they built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorrel/store/column_value.h"
#include "zorrel/store/criteria.h"
#include "zorrel/store/data_dictionary.h"

namespace {

struct Layout {
  Vector columns{};
  std::vector<std::vector<void *>> values;
  std::vector<std::vector<int32_t>> sizes;
  std::vector<RowObject> rows;
};

// Column names c0 .. c23 carry type codes 0 .. 23; two rows hold values made
// from two texts (the second row's c5 is NULL).
Layout *make_layout() {
  static const char *kTypeNames[] = {
      "NONE",         "NOR_SQL_TINYINT", "NOR_SQL_UNSIGNED_TINYINT", "NOR_SQL_SMALLINT",
      "NOR_SQL_UNSIGNED_SMALLINT", "NOR_SQL_INT", "NOR_SQL_UNSIGNED_INT", "NOR_SQL_LONG_INT",
      "NOR_SQL_UNSIGNED_LONG_INT", "NOR_SQL_FLOAT", "NOR_SQL_DOUBLE", "NOR_SQL_REAL",
      "NOR_SQL_DECIMAL", "NOR_SQL_NUMERIC", "NOR_SQL_CHAR", "CHAR", "DATE", "TIME", "DATETIME",
      "BOOLEAN", "BLOB", "CLOB", "TEXT"};
  auto *layout = new Layout();
  const int count = static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0]);
  for (int i = 0; i < count; ++i) {
    const std::string name = "c" + std::to_string(i);
    AddElementData(&layout->columns, CreateColumnDefn(name.c_str(), kTypeNames[i], nullptr, 0, 0,
                                                      nullptr, nullptr, 0, 1, nullptr));
  }
  const char *texts[] = {"42", "2012-05-06 10:20:30"};
  for (int r = 0; r < 2; ++r) {
    std::vector<void *> values;
    std::vector<int32_t> sizes;
    int i = 0;
    for (VectorNode *link = layout->columns.head; link != nullptr; link = link->next, ++i) {
      const auto *column = static_cast<const ColumnDefn *>(link->element);
      int32_t size = static_cast<int32_t>(std::strlen(texts[r]));
      void *value = (r == 1 && i == 5) ? nullptr : ConvertTextToValue(texts[r], &size, column->dataType);
      values.push_back(value);
      sizes.push_back(value != nullptr ? size : 0);
    }
    layout->values.push_back(std::move(values));
    layout->sizes.push_back(std::move(sizes));
  }
  for (int r = 0; r < 2; ++r) {
    layout->rows.push_back(RowObject{layout->values[r].data(), layout->sizes[r].data(), 2, nullptr});
  }
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Layout *layout = make_layout();
  const std::string text(reinterpret_cast<const char *>(data), size);
  LockCriteria();
  CriteriaNode *tree = ParseCriteria(text.c_str());
  if (tree != nullptr) {
    ResolveCriteriaColumns(&layout->columns, tree);
    for (const RowObject &row : layout->rows) EvaluateCriteria(&row, tree);
    FreeCriteriaTree(tree);
  }
  UnlockCriteria();
  return 0;
}
