// How large tables keep their rows: packed values that read, change and free
// like any other, and equality indexes that follow every change of the rows
// while selections keep the table's order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorrel/runtime/date_time.h"
#include "tests/store/table_fixture.h"

namespace {

using namespace tabletest;

// Enough rows that most of them are packed.
constexpr int32_t kRows = 2000;

// Items: ID the key, NAME "n<i mod 10>", QTY i mod 7 (NULL when i mod 7 is
// 6), NOTE a 100-byte text on even rows, DAY a date-time record, RATE a float.
class StorageTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    define_table("Items",
                 {{"ID", "NOR_SQL_INT"},
                  {"NAME", "NOR_SQL_CHAR", nullptr, nullptr, 20},
                  {"QTY", "NOR_SQL_SMALLINT"},
                  {"NOTE", "NOR_SQL_TEXT"},
                  {"DAY", "NOR_SQL_DATETIME"},
                  {"RATE", "NOR_SQL_FLOAT"}},
                 {"ID"});
    ASSERT_EQ(CreateTable("Items"), TRUE);
    for (int32_t i = 0; i < kRows; ++i) {
      rows_.push_back(make_row({int_value(i), text_value("n" + std::to_string(i % 10)),
                                i % 7 == 6 ? null_value() : small_value(static_cast<int16_t>(i % 7)),
                                i % 2 == 0 ? text_value(std::string(100, static_cast<char>('a' + i % 26))) : null_value(),
                                date_time_value(i), float_value(static_cast<float>(i) / 2)}));
      ASSERT_EQ(AddNewRow("Items", rows_.back()), TRUE);
    }
  }

  static Value date_time_value(int32_t i) {
    auto *record = static_cast<NorDateTime *>(std::calloc(1, sizeof(NorDateTime)));
    record->date = static_cast<NorDate *>(std::calloc(1, sizeof(NorDate)));
    record->date->year = static_cast<uint16_t>(2000 + i % 20);
    record->date->month = 1;
    record->date->day = 1;
    return {record, NOR_DATE_TIME_SIZE};
  }

  static std::vector<int32_t> ids(const char *criteria) {
    ResultData *result = SelectRows("Items", criteria);
    EXPECT_NE(result, nullptr) << criteria;
    if (result == nullptr) return {};
    std::vector<int32_t> found = ints_of(result, "ID");
    FreeResultData(result);
    return found;
  }

  // The IDs from 0 below kRows for which keep(i) holds.
  template <typename Keep>
  static std::vector<int32_t> ids_where(Keep keep) {
    std::vector<int32_t> found;
    for (int32_t i = 0; i < kRows; ++i) {
      if (keep(i)) found.push_back(i);
    }
    return found;
  }

  std::vector<RowObject *> rows_;
};

TEST_F(StorageTest, EveryRowReadsAsItWasGiven) {
  for (int32_t i = 0; i < kRows; ++i) {
    const RowObject *row = rows_[static_cast<size_t>(i)];
    ASSERT_EQ(int_of(row->values[0]), i);
    const std::string name = "n" + std::to_string(i % 10);
    ASSERT_EQ(text_of(row->values[1], row->sizes[1]), name);
    ASSERT_EQ(static_cast<const char *>(row->values[1])[row->sizes[1]], '\0');
    if (i % 7 == 6) {
      ASSERT_EQ(row->values[2], nullptr);
    } else {
      int16_t qty;
      std::memcpy(&qty, row->values[2], sizeof qty);
      ASSERT_EQ(qty, i % 7);
      ASSERT_EQ(row->sizes[2], 2);
    }
    ASSERT_EQ(row->sizes[3], i % 2 == 0 ? 100 : 0);
    ASSERT_EQ(static_cast<const NorDateTime *>(row->values[4])->date->year, 2000 + i % 20);
  }
  EXPECT_EQ(GetTableDataByName("Items")->rowCount, kRows);
}

TEST_F(StorageTest, ChangedAndDeletedRowsFreeCleanly) {
  // Packed, long and record values replaced, made NULL, and their rows
  // deleted; the sanitizer build checks that each block is freed once.
  for (int32_t i = 0; i < kRows; i += 3) {
    RowObject *row = rows_[static_cast<size_t>(i)];
    ASSERT_EQ(UpdateRowObject("Items", row, "NAME", "renamed", 7), TRUE);
    ASSERT_EQ(UpdateRowObject("Items", row, "NOTE", i % 2 == 0 ? nullptr : "note", 4), TRUE);
    const Value day = date_time_value(i + 1);
    ASSERT_EQ(UpdateRowObject("Items", row, "DAY", day.bytes, day.size), TRUE);
    FreeNorDateTime(static_cast<NorDateTime *>(day.bytes));
    EXPECT_EQ(text_of(row->values[1], row->sizes[1]), "renamed");
  }
  ASSERT_EQ(DeleteRowObjectByCriteria("Items", "ID >= 1000"), TRUE);
  ASSERT_EQ(DeleteRowObject("Items", rows_[0]), TRUE);
  EXPECT_EQ(GetTableDataByName("Items")->rowCount, 999);
  EXPECT_EQ(ids("NAME = 'renamed' and ID < 10"), (std::vector<int32_t>{3, 6, 9}));
  // What remains is freed with the table.
}

TEST_F(StorageTest, IndexTableColumnTakesIntegerAndTextColumnsOfTables) {
  struct Case {
    const char *table;
    const char *column;
    ZStatus indexed;
  };
  const Case cases[] = {
      {"Items", "NAME", TRUE}, {"items", "qty", TRUE},  {"Items", "NAME", TRUE},  // twice: still one index
      {"Items", "ID", TRUE},   {"Items", "RATE", FALSE}, {"Items", "DAY", FALSE},
      {"Items", "NOSUCH", FALSE}, {"Items", nullptr, FALSE}, {"Missing", "NAME", FALSE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IndexTableColumn(c.table, c.column), c.indexed) << c.table << "." << (c.column ? c.column : "(null)");
  }
}

TEST_F(StorageTest, IndexedSelectionsFollowChangesInTableOrder) {
  ASSERT_EQ(IndexTableColumn("Items", "NAME"), TRUE);
  ASSERT_EQ(IndexTableColumn("Items", "QTY"), TRUE);
  EXPECT_EQ(ids("NAME = 'n3'"), ids_where([](int32_t i) { return i % 10 == 3; }));
  EXPECT_EQ(ids("QTY = 2 and NAME = 'n5'"), ids_where([](int32_t i) { return i % 7 == 2 && i % 10 == 5; }));
  EXPECT_EQ(ids("ID = 1234"), std::vector<int32_t>{1234});
  EXPECT_EQ(ids("NAME = 'none'"), std::vector<int32_t>{});
  EXPECT_EQ(ids("NAME = 'n3' or QTY = 0"), ids_where([](int32_t i) { return i % 10 == 3 || i % 7 == 0; }));

  // Rows moved into a value's group land in table order, wherever they were.
  for (int32_t i : {1999, 4, 1000, 0}) {
    ASSERT_EQ(UpdateRowObject("Items", rows_[static_cast<size_t>(i)], "NAME", "n3", 2), TRUE);
  }
  const auto renamed = [](int32_t i) { return i == 0 || i == 4 || i == 1000 || i == 1999; };
  EXPECT_EQ(ids("NAME = 'n3'"), ids_where([&](int32_t i) { return i % 10 == 3 || renamed(i); }));
  EXPECT_EQ(ids("NAME = 'n9'"), ids_where([&](int32_t i) { return i % 10 == 9 && !renamed(i); }));
  // A NULL made a value again, and a value made NULL.
  ASSERT_EQ(UpdateRowObject("Items", rows_[6], "QTY", "\x02\x00", 2), TRUE);
  ASSERT_EQ(UpdateRowObject("Items", rows_[2], "QTY", nullptr, 0), TRUE);
  EXPECT_EQ(ids("QTY = 2 and ID < 20"), (std::vector<int32_t>{6, 9, 16}));

  // Deleted rows leave their groups; rows added later join them at the end.
  ASSERT_EQ(DeleteRowObjectByCriteria("Items", "NAME = 'n3' and ID < 1000"), TRUE);
  RowObject *added = make_row({int_value(5000), text_value("n3"), small_value(1), null_value(), null_value(),
                               null_value()});
  ASSERT_EQ(AddNewRow("Items", added), TRUE);
  std::vector<int32_t> expected = ids_where([&](int32_t i) { return i >= 1000 && (i % 10 == 3 || renamed(i)); });
  expected.push_back(5000);
  EXPECT_EQ(ids("NAME = 'n3'"), expected);
  // Marked rows stay selectable until they are unlinked.
  added->state = ROW_STATE_STORED;
  ASSERT_EQ(DeleteRowObject("Items", added), TRUE);
  EXPECT_EQ(ids("ID = 5000"), std::vector<int32_t>{5000});
  added->state = ROW_STATE_DELETED;
  ASSERT_EQ(DeleteRowObject("Items", added), TRUE);
  EXPECT_EQ(ids("ID = 5000"), std::vector<int32_t>{});
}

}  // namespace
