// Rows for the dialect tests: values made from texts the way the library
// makes them (ConvertTextToValue), owned and freed by the row.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zorrel/store/column_value.h"
#include "zorrel/store/row_object.h"

namespace qvtest {

// Holds the values of one row and owns them: the destructor frees each one with its own size and
// type. Copying is deleted because two copies would free the same values twice.
class TestRow {
 public:
  TestRow() = default;
  TestRow(const TestRow &) = delete;
  TestRow &operator=(const TestRow &) = delete;
  ~TestRow() {
    for (size_t i = 0; i < values_.size(); ++i) FreeColumnValue(values_[i], sizes_[i], types_[i]);
  }

  TestRow &value(const char *text, int type) {
    int32_t length = static_cast<int32_t>(std::strlen(text));
    // ConvertTextToValue gets the text's length through the pointer and may write back another
    // size; the size pushed is whatever it leaves there.
    void *value = ConvertTextToValue(text, &length, type);
    // This check does not stop the test, so a failed conversion still pushes a nullptr value.
    EXPECT_NE(value, nullptr) << text;
    return push(value, length, type);
  }
  TestRow &value(const std::optional<std::string> &text, int type) {
    // An empty optional becomes an SQL NULL of the same type.
    return text.has_value() ? value(text->c_str(), type) : null(type);
  }
  TestRow &null(int type) { return push(nullptr, 0, type); }

  RowObject *row() {
    // The pointers are taken again on each call because push_back may reallocate the vectors. Call
    // row() after the last value() and keep the TestRow alive while the RowObject is in use. Each
    // call also sets the state back to ROW_STATE_NEW.
    row_.values = values_.data();
    row_.sizes = sizes_.data();
    row_.state = ROW_STATE_NEW;
    return &row_;
  }

 private:
  TestRow &push(void *value, int32_t size, int type) {
    values_.push_back(value);
    sizes_.push_back(size);
    types_.push_back(type);
    return *this;
  }
  // The three vectors run in parallel: index i gives one value, its size and its type.
  std::vector<void *> values_;
  std::vector<int32_t> sizes_;
  std::vector<int> types_;
  RowObject row_{};
};

}  // namespace qvtest
