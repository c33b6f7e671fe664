// Tables of the table-store benchmarks: a dictionary definition made by hand
// and rows of ID, NAME, AGE and SCORE built as the store holds them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/table_model.h"

namespace qvbench {

// Defines "<name>" (ID int, NAME text, AGE int, SCORE float; ID the key
// unless keyed is false) unless the dictionary has it, and registers an
// empty table of it.
inline bool create_people_table(const char *name, bool keyed = true) {
  if (GetTableDefn(name) == nullptr) {
    Vector *columns = CreateVector();
    AddElementData(columns, CreateColumnDefn("ID", "NOR_SQL_INT", nullptr, 0, 0, nullptr, nullptr, 0, 1, nullptr));
    AddElementData(columns, CreateColumnDefn("NAME", "NOR_SQL_CHAR", nullptr, 0, 0, nullptr, nullptr, 40, 1, nullptr));
    AddElementData(columns, CreateColumnDefn("AGE", "NOR_SQL_INT", nullptr, 0, 0, nullptr, nullptr, 0, 1, nullptr));
    AddElementData(columns, CreateColumnDefn("SCORE", "NOR_SQL_FLOAT", nullptr, 0, 0, nullptr, nullptr, 0, 1, nullptr));
    const char *key[] = {"ID"};
    if (AddTableDefn(CreateTableDefn(name, nullptr, columns, CreateConstraintDefn(key, keyed ? 1 : 0))) != TRUE) {
      return false;
    }
  }
  return CreateTable(name) == TRUE;
}

// Row i's values: NAME is "x123" for every thousandth row, otherwise a
// 12-character text; AGE runs over 0..99; SCORE is i modulo 1000 in
// quarters.
struct PersonValues {
  int32_t id;
  std::string name;
  int32_t age;
  float score;
};

inline PersonValues person(int32_t i) {
  char name[32];
  if (i % 1000 == 123) {
    std::snprintf(name, sizeof name, "x123");
  } else {
    std::snprintf(name, sizeof name, "name-%07d", i % 10000000);
  }
  return {i, name, static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u >> 8) % 100),
          static_cast<float>(i % 1000) / 4};
}

inline void *value_block(const void *bytes, size_t size) {
  auto *copy = static_cast<unsigned char *>(std::malloc(size + 1));
  std::memcpy(copy, bytes, size);
  copy[size] = 0;
  return copy;
}

// A new row of the store (one heap block per value).
inline RowObject *person_row(const PersonValues &p) {
  auto **values = static_cast<void **>(std::malloc(4 * sizeof(void *)));
  auto *sizes = static_cast<int32_t *>(std::malloc(4 * sizeof(int32_t)));
  values[0] = value_block(&p.id, 4);
  sizes[0] = 4;
  values[1] = value_block(p.name.data(), p.name.size());
  sizes[1] = static_cast<int32_t>(p.name.size());
  values[2] = value_block(&p.age, 4);
  sizes[2] = 4;
  values[3] = value_block(&p.score, 4);
  sizes[3] = 4;
  return CreateNewRowObject(values, sizes);
}

// Unregisters and frees a table.
inline void drop_table(const char *name) {
  TableData *table = GetTableDataByName(name);
  if (table == nullptr) return;
  DeleteLCDVector(GetTableDataList(), table);
  FreeTableData(table);
  std::free(table);
}

}  // namespace qvbench
