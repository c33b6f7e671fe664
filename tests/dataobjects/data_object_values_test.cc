// Values of every kind survive a data object's read, change and save: dates
// read back from a database that keeps them as texts, BLOB bytes including
// zero bytes, and text holding a zero byte, which is refused rather than
// cut. Run on SQLite (unit) and on throwaway PostgreSQL and MariaDB servers
// (server).
#include <gtest/gtest.h>

#include <apr_strings.h>

#include <string>
#include <vector>

#include "zorrel/dataobjects/data_object.h"
#include "tests/dataobjects/do_fixture.h"
#include "tests/dataobjects/server_choice.h"

namespace {

using qvtest::column;
using qvtest::define_table;

class DataObjectValuesTest : public qvtest::ServerChoiceTest, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    InitDataDictionary();
    define_table("EVENT",
                 {column("ID", "INTEGER"), column("DAY", "DATE"), column("AT", "TIME"), column("STAMP", "DATETIME"),
                  column("NOTE", "NOR_SQL_CHAR")},
                 {"ID"});
    define_table("DOC", {column("ID", "INTEGER"), column("NAME", "NOR_SQL_CHAR"), column("DATA", "BLOB")}, {"ID"});
    define_table("FLAG", {column("ID", "INTEGER"), column("ACTIVE", "BOOLEAN"), column("NOTE", "NOR_SQL_CHAR")},
                 {"ID"});
    ASSERT_NO_FATAL_FAILURE(connect_main(GetParam()));
    for (const char *table : {"EVENT", "DOC", "FLAG"}) {
      run(std::string("drop table if exists ") + table);
      ASSERT_EQ(CreateTableInDB(table, "main"), TRUE) << table << "\n" << log_.messages();
    }
  }

  void TearDown() override {
    FreeDataObject(object_);
    FreeSelectQuery(query_);
    FreeAllTableDefns();
    DatabaseTest::TearDown();
  }

  static void run(const std::string &statement) { qvtest::run_on("main", statement); }
  static int64_t count(const std::string &query) { return qvtest::integer_of("main", query); }

  // The bytes of the BLOB column DATA of the DOC row with that ID.
  static std::string blob_of(int32_t id) {
    std::string bytes;
    const std::string query = "select DATA from DOC where ID = " + std::to_string(id);
    ResultSet *set = ExecuteQueryBlob(
        GetConnectionHandle("main"), query.c_str(),
        [](const void *data, int32_t length, void *context) {
          if (length > 0) static_cast<std::string *>(context)->append(static_cast<const char *>(data), length);
        },
        &bytes);
    ReleaseConnectionHandle("main");
    EXPECT_NE(set, nullptr);
    FreeResultSet(set);
    return bytes;
  }

  // Reads every row of the table into object_.
  void read(const char *table) {
    query_ = CreateSelectQuery();
    ASSERT_EQ(AddTable(query_, CreateTableEntry(table, nullptr, query_->pool)), TRUE);
    object_ = GetDataObject(query_);
    ASSERT_NE(object_, nullptr) << log_.messages();
  }

  // Gives a row's column a new value and marks the row updated.
  void change(RowUnit *row, int index, const void *value, int32_t length) {
    row->values[index] = apr_pmemdup(object_->pool, value, static_cast<size_t>(length) + 1);
    static_cast<char *>(row->values[index])[length] = '\0';
    row->lengths[index] = length;
    row->state |= ROW_STATE_UPDATED;
  }

  // A new DOC row in object_, its values in the object's pool.
  void insert_doc(int32_t id, const char *name, const std::string &data) {
    apr_pool_t *pool = object_->pool;
    auto **values = static_cast<void **>(apr_pcalloc(pool, 3 * sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(apr_pcalloc(pool, 3 * sizeof(int32_t)));
    values[0] = apr_pmemdup(pool, &id, 4);
    values[1] = apr_pstrdup(pool, name);
    values[2] = apr_pmemdup(pool, data.c_str(), data.size() + 1);
    lengths[0] = 4;
    lengths[1] = static_cast<int32_t>(strlen(name));
    lengths[2] = static_cast<int32_t>(data.size());
    ASSERT_EQ(InsertRowIntoDO(object_, "DOC", values, lengths), TRUE);
  }

  std::vector<int> states(const char *table) {
    std::vector<int> out;
    for (RowUnit *row = GetFirstRowUnit(table, object_); row != nullptr; row = row->next) out.push_back(row->state);
    return out;
  }

  SelectQuery *query_ = nullptr;
  DataObject *object_ = nullptr;
};

// Dates, times and date-times read into a data object are written back as
// such when another column of their row changes, and a row holding them can
// be deleted.
TEST_P(DataObjectValuesTest, RowsWithDateAndTimeColumnsAreUpdatedAndDeleted) {
  run("insert into EVENT values (1, '2024-01-05', '09:30:00', '2024-01-05 09:30:15', 'first')");
  run("insert into EVENT values (2, '2023-12-31', '23:59:59', '2023-12-31 23:59:59', 'second')");
  ASSERT_NO_FATAL_FAILURE(read("EVENT"));
  RowUnit *first = GetFirstRowUnit("EVENT", object_);
  ASSERT_NE(first, nullptr);
  change(first, 4, "changed", 7);
  ASSERT_EQ(DeleteRowUnit(first->next, object_), TRUE);
  EXPECT_EQ(SaveDataObject(object_), TRUE);
  EXPECT_FALSE(log_.has("ERROR", "Error in executing update query \n")) << log_.messages();
  EXPECT_EQ(states("EVENT"), (std::vector<int>{1, 1}));
  EXPECT_EQ(count("select count(*) from EVENT where ID = 1 and NOTE = 'changed' and DAY = '2024-01-05' and "
                  "AT = '09:30:00' and STAMP = '2024-01-05 09:30:15'"),
            1);
  EXPECT_EQ(count("select count(*) from EVENT"), 1);
}

// BLOB values keep every byte, zero bytes included, when inserted and when
// updated; a text holding a zero byte is refused instead of being cut.
TEST_P(DataObjectValuesTest, BlobsKeepEveryByteAndTextWithAZeroByteIsRefused) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  const std::string leadingText("ab\0cd", 5);
  run("insert into DOC values (3, 'third', NULL)");
  ASSERT_NO_FATAL_FAILURE(read("DOC"));
  insert_doc(1, "all", everyByte);
  insert_doc(2, "leading", leadingText);
  change(GetFirstRowUnit("DOC", object_), 2, "\0\xff\0", 3);
  EXPECT_EQ(SaveDataObject(object_), TRUE);
  EXPECT_EQ(states("DOC"), (std::vector<int>{1, 1, 1})) << log_.messages();
  EXPECT_EQ(blob_of(1), everyByte);
  EXPECT_EQ(blob_of(2), leadingText);
  EXPECT_EQ(blob_of(3), std::string("\0\xff\0", 3));

  const std::string cut("abc\0def", 7);
  RowUnit *named = GetFirstRowUnit("DOC", object_);
  change(named, 1, cut.data(), 7);
  EXPECT_EQ(SaveRowUnit(named, object_), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Value of column NAME holds a zero byte and cannot be written\n")) << log_.messages();
  EXPECT_EQ(named->state, 5);
  EXPECT_EQ(count("select count(*) from DOC where NAME = 'third'"), 1);
}

// Booleans are read as the one byte the library holds them as, whatever
// type the database and its driver give them (SQLite's driver: a text), so
// a false stays false when another column of its row is saved.
TEST_P(DataObjectValuesTest, BooleansReadAsTheirValueAndSurviveASave) {
  run("insert into FLAG values (1, '1', 'on')");
  run("insert into FLAG values (2, '0', 'off')");
  ASSERT_NO_FATAL_FAILURE(read("FLAG"));
  RowUnit *on = GetFirstRowUnit("FLAG", object_);
  ASSERT_NE(on, nullptr);
  ASSERT_NE(on->next, nullptr);
  RowUnit *off = on->next;
  ASSERT_EQ(off->lengths[1], 1);
  EXPECT_EQ(*static_cast<const unsigned char *>(on->values[1]), 1);
  EXPECT_EQ(*static_cast<const unsigned char *>(off->values[1]), 0);
  change(on, 2, "still on", 8);
  change(off, 2, "still off", 9);
  EXPECT_EQ(SaveDataObject(object_), TRUE) << log_.messages();
  EXPECT_EQ(count("select count(*) from FLAG where ID = 1 and ACTIVE = '1' and NOTE = 'still on'"), 1);
  EXPECT_EQ(count("select count(*) from FLAG where ID = 2 and ACTIVE = '0' and NOTE = 'still off'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, DataObjectValuesTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return info.param; });

}  // namespace
