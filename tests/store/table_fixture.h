// Tables for the table-model tests: definitions made by hand in the data
// dictionary, rows built from typed values, and a fixture that starts and
// ends each test with an empty dictionary, registry and listener registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/notification.h"
#include "zorrel/store/table_model.h"

namespace tabletest {

struct Column {
  const char *name;
  const char *type;  // a data-type name of the dictionary
  const char *default_text = nullptr;
  const char *generator = nullptr;
  int32_t max_size = 0;
};

// Adds a definition of the table to the dictionary.
inline void define_table(const char *name, std::initializer_list<Column> columns,
                         std::vector<const char *> key = {}) {
  Vector *vector = CreateVector();
  ASSERT_NE(vector, nullptr);
  for (const Column &c : columns) {
    const int32_t default_size = c.default_text != nullptr ? static_cast<int32_t>(std::strlen(c.default_text)) : 0;
    ColumnDefn *column = CreateColumnDefn(c.name, c.type, c.default_text, default_size, 0, c.generator,
                                          nullptr, c.max_size, 1, nullptr);
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(AddElementData(vector, column), TRUE);
  }
  ConstraintDefn *constraints = CreateConstraintDefn(key.data(), static_cast<int32_t>(key.size()));
  TableDefn *table = CreateTableDefn(name, nullptr, vector, constraints);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(AddTableDefn(table), TRUE);
}

// Unregisters and frees every table and view.
inline void unload_tables() {
  Vector *registry = GetTableDataList();
  while (registry->head != nullptr) {
    auto *table = static_cast<TableData *>(registry->head->element);
    DeleteLCDVector(registry, table);
    FreeTableData(table);
    std::free(table);
  }
}

// A value as a row holds it: its bytes and a zero byte, with its size.
struct Value {
  void *bytes;
  int32_t size;
};

inline Value bytes_value(const void *bytes, size_t size) {
  auto *copy = static_cast<unsigned char *>(std::malloc(size + 1));
  std::memcpy(copy, bytes, size);
  copy[size] = 0;
  return {copy, static_cast<int32_t>(size)};
}
inline Value int_value(int32_t number) { return bytes_value(&number, sizeof number); }
inline Value tiny_value(int8_t number) { return bytes_value(&number, sizeof number); }
inline Value small_value(int16_t number) { return bytes_value(&number, sizeof number); }
inline Value float_value(float number) { return bytes_value(&number, sizeof number); }
inline Value text_value(const std::string &text) { return bytes_value(text.data(), text.size()); }
inline Value null_value() { return {nullptr, 0}; }

// A new row (state 2) of the values.
inline RowObject *make_row(std::initializer_list<Value> values) {
  auto **array = static_cast<void **>(std::calloc(values.size(), sizeof(void *)));
  auto *sizes = static_cast<int32_t *>(std::calloc(values.size(), sizeof(int32_t)));
  size_t i = 0;
  for (const Value &v : values) {
    array[i] = v.bytes;
    sizes[i] = v.size;
    ++i;
  }
  return CreateNewRowObject(array, sizes);
}

inline int32_t int_of(const void *value) {
  int32_t number;
  std::memcpy(&number, value, sizeof number);
  return number;
}

inline std::string text_of(const void *value, int32_t size) {
  return std::string(static_cast<const char *>(value), static_cast<size_t>(size));
}

// The integer column of every row of a result, in result order.
inline std::vector<int32_t> ints_of(ResultData *result, const char *column) {
  std::vector<int32_t> numbers;
  ResetResultDataCursor(result);
  while (GotoNextRowObject(result) != nullptr) {
    int32_t size = 0;
    const void *value = GetColumnValueByName(column, &size, result);
    numbers.push_back(value != nullptr ? int_of(value) : -999);
  }
  ResetResultDataCursor(result);
  return numbers;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDataDictionary();
    unload_tables();
    InitNotification();
  }
  void TearDown() override {
    unload_tables();
    DeInitNotification();
    FreeAllTableDefns();
  }
};

}  // namespace tabletest
