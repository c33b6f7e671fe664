// In-memory tables and views: registration, rows and their states,
// selections and results, ordering, views and rendering.
#include "zorrel/store/table_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorrel/runtime/date_time.h"
#include "tests/store/log_capture.h"
#include "tests/store/table_fixture.h"

namespace {

using namespace tabletest;

// People: ID is the key, AGE and CITY have defaults, SERIAL names an
// identifier sequence.
class PeopleTest : public TableTest {
 protected:
  // People is keyed on ID. AGE and CITY have default texts, and SERIAL names a generator but has
  // no default. Tests that need other column types define their own tables on TableTest instead.
  void SetUp() override {
    TableTest::SetUp();
    define_table("People",
                 {{"ID", "NOR_SQL_INT"},
                  {"NAME", "NOR_SQL_CHAR", nullptr, nullptr, 40},
                  {"AGE", "NOR_SQL_INT", "30"},
                  {"CITY", "NOR_SQL_CHAR", "Oslo", nullptr, 40},
                  {"SERIAL", "NOR_SQL_INT", nullptr, "PeopleSeq"}},
                 {"ID"});
    ASSERT_EQ(CreateTable("People"), TRUE);
  }

  // Adds a person; a negative age or an empty city is left NULL.
  RowObject *add(int32_t id, const std::string &name, int32_t age = -1, const std::string &city = "") {
    // Values follow the column order ID, NAME, AGE, CITY, SERIAL, and SERIAL is always left NULL.
    // The lowercase table name checks that lookup ignores case. The row returned stays owned by
    // the table.
    RowObject *row = make_row({int_value(id), text_value(name), age >= 0 ? int_value(age) : null_value(),
                               city.empty() ? null_value() : text_value(city), null_value()});
    EXPECT_EQ(AddNewRow("people", row), TRUE);
    return row;
  }

  // Selects rows, reads ID from each result row in order, checks that rowCount agrees with the
  // number read, and frees the result. On a failed selection it returns an empty list after the
  // expectation has already failed.
  std::vector<int32_t> ids(const char *criteria) {
    ResultData *result = SelectRows("People", criteria);
    EXPECT_NE(result, nullptr) << (criteria != nullptr ? criteria : "(null)");
    if (result == nullptr) return {};
    std::vector<int32_t> found = ints_of(result, "ID");
    EXPECT_EQ(result->rowCount, static_cast<int32_t>(found.size()));
    FreeResultData(result);
    return found;
  }

  // Registers the view "Adults" over People with the columns NAME and AGE.
  void create_view() {
    TableData *people = GetTableDataByName("People");
    Vector *columns = CreateVector();
    // View columns are taken in the table's own column order, which puts NAME before AGE no matter
    // how the names are listed in the if.
    for (const VectorNode *link = people->tableDefn->columns->head; link != nullptr; link = link->next) {
      auto *column = static_cast<ColumnDefn *>(link->element);
      if (std::strcmp(column->name, "NAME") == 0 || std::strcmp(column->name, "AGE") == 0) {
        AddElementData(columns, CreateViewColumnDefn(column->name, 0, 0, column));
      }
    }
    // The view lists two base names. GetTableNameOfView reports the first one, "People".
    auto **names = static_cast<char **>(std::malloc(2 * sizeof(char *)));
    names[0] = strdup("People");
    names[1] = strdup("Other");
    CustomViewDefn *view = CreateCustomViewDefn(2, names, columns);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(CreateCustomViewData("Adults", view), TRUE);
  }
};

TEST_F(PeopleTest, RegistryFindsTablesIgnoringCaseAndRefusesDuplicates) {
  TableData *table = GetTableDataByName("PEOPLE");
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->name, "People");
  // All five dictionary columns are counted, and a new table starts with no rows and an empty
  // chain.
  EXPECT_EQ(table->kind, TABLE_KIND_TABLE);
  EXPECT_EQ(table->columnCount, 5);
  EXPECT_EQ(table->rowCount, 0);
  EXPECT_EQ(table->firstRow, nullptr);

  // Registering the same name again in another case is refused, just like a name missing from the
  // dictionary or a null name. The count check below confirms that nothing was added.
  EXPECT_EQ(CreateTable("people"), FALSE);  // already registered
  EXPECT_EQ(CreateTable("Missing"), FALSE);  // not in the dictionary
  EXPECT_EQ(CreateTable(nullptr), FALSE);
  EXPECT_EQ(GetTableDataByName("Missing"), nullptr);
  EXPECT_EQ(GetTableDataByName(nullptr), nullptr);
  EXPECT_EQ(GetTableDataList()->count, 1);

  // A view may not take a registered name either.
  auto *view = CreateCustomViewDefn(0, nullptr, CreateVector());
  // When the name is refused the view definition is not kept, so the test frees it itself.
  EXPECT_EQ(CreateCustomViewData("PEOPLE", view), FALSE);
  FreeCustomViewDefn(view);

  unload_tables();
  EXPECT_EQ(GetTableDataByName("People"), nullptr);
}

TEST_F(PeopleTest, SortTableByNameOrdersByCaseSensitiveName) {
  TableData a{}, b{};
  a.name = const_cast<char *>("Beta");
  b.name = const_cast<char *>("alpha");
  VectorNode first{&a, nullptr}, second{&b, nullptr};
  // The comparison is case-sensitive byte order: 'B' is 0x42 and 'a' is 0x61, so "Beta" sorts
  // first.
  EXPECT_LT(SortTableByName(&first, &second), 0);  // 'B' sorts before 'a'
  EXPECT_GT(SortTableByName(&second, &first), 0);
  EXPECT_EQ(SortTableByName(&first, &first), 0);
}

TEST_F(PeopleTest, EmptyTableGivesEmptyResults) {
  ResultData *all = SelectRows("People", nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->rowCount, 0);
  EXPECT_EQ(GotoNextRowObject(all), nullptr);
  FreeResultData(all);

  // On an empty table index 1 gives an empty result rather than null. On a filled table an index
  // past the end gives null, as SelectRowByRowIdxCountsFromOne shows.
  ResultData *first = SelectRowByRowIdx("People", 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->rowCount, 0);
  FreeResultData(first);

  EXPECT_TRUE(ids("AGE > 1").empty());
  EXPECT_EQ(SelectRows("Missing", nullptr), nullptr);
  EXPECT_EQ(SelectRowByRowIdx("Missing", 1), nullptr);
}

TEST_F(PeopleTest, AddNewRowAppendsInOrderAndFillsDefaults) {
  add(1, "Ann", 41, "Bergen");
  RowObject *bob = add(2, "Bob");
  add(3, "Cid", 7);

  TableData *table = GetTableDataByName("People");
  EXPECT_EQ(table->rowCount, 3);
  EXPECT_EQ(ids(nullptr), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(table->lastRow->next, nullptr);

  EXPECT_EQ(bob->state, ROW_STATE_NEW);
  ASSERT_NE(bob->values[2], nullptr);  // AGE default
  // The AGE default is stored as the text "30" but is filled in as a 4-byte int.
  EXPECT_EQ(int_of(bob->values[2]), 30);
  EXPECT_EQ(bob->sizes[2], 4);
  ASSERT_NE(bob->values[3], nullptr);  // CITY default
  EXPECT_EQ(text_of(bob->values[3], bob->sizes[3]), "Oslo");
  // Filled text values carry a zero byte after their last character, here after the 4 bytes of
  // "Oslo".
  EXPECT_EQ(static_cast<char *>(bob->values[3])[4], '\0');
  // A copy: the dictionary's default stays the dictionary's.
  EXPECT_NE(bob->values[3], GetColumnDefnEntry("People", "CITY")->defaultValue);
  // SERIAL names a sequence but has no default: it stays NULL.
  EXPECT_EQ(bob->values[4], nullptr);

  // Values given are kept.
  ResultData *ann = SelectRows("People", "ID = 1");
  // A result's cursor starts before the first row, so it must be advanced before any value is
  // read.
  ASSERT_NE(GotoNextRowObject(ann), nullptr);
  int32_t size = 0;
  // Column names match regardless of case.
  EXPECT_EQ(int_of(GetColumnValueByName("age", &size, ann)), 41);
  const void *city = GetColumnValueByName("City", &size, ann);
  EXPECT_EQ(text_of(city, size), "Bergen");
  FreeResultData(ann);

  // A row that was refused is still owned by the caller and is freed with its column count, 5.
  RowObject *stray = make_row({int_value(9), null_value(), null_value(), null_value(), null_value()});
  EXPECT_EQ(AddNewRow("Missing", stray), FALSE);
  FreeRowObject(stray, 5);
  EXPECT_EQ(AddNewRow("People", nullptr), FALSE);
}

TEST_F(PeopleTest, AddNewRowTracesEntryLookupAndNotification) {
  qvtest::LogCapture log;
  add(1, "Ann");
  // messages() strips the log prefixes, so this is the exact order of entry traces for one add.
  // The send happens even though no listener is registered.
  EXPECT_EQ(log.messages(),
            "@@@ Inside CreateNewRowObject @@@\n"
            "@@@ Inside AddNewRow @@@\n"
            "@@@ Inside GetTableDataByName @@@\n"
            "In send notification\n");
}

ZStatus ignore_change(IMDSNotification *, const char *) { return TRUE; }

// Counts occurrences of line in text. The search resumes one character after each match, so
// overlapping matches are counted as well.
size_t count_of(const std::string &text, const std::string &line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST_F(PeopleTest, EachCallLooksTheTableUpOnce) {
  char people[] = "People";
  char *tables[] = {people, nullptr};
  ASSERT_EQ(AddNotificationListener("watch", 0, ignore_change, 1, tables), TRUE);
  const std::string lookup = "@@@ Inside GetTableDataByName @@@\n";
  {
    qvtest::LogCapture log;
    add(1, "Ann", 41);  // notified: the notification does not look the table up again
    EXPECT_EQ(count_of(log.messages(), lookup), 1u);
  }
  add(2, "Bob", 41);
  add(3, "Cid", 17);
  {
    qvtest::LogCapture log;
    // Rows 1 and 2 match. The table is looked up once, and DeleteRowObject then runs once for each
    // of the 2 matched rows.
    EXPECT_EQ(DeleteRowObjectByCriteria("People", "AGE = 41"), TRUE);
    EXPECT_EQ(count_of(log.messages(), lookup), 1u);
    EXPECT_EQ(count_of(log.messages(), "@@@ Inside DeleteRowObject @@@\n"), 2u);
  }
  {
    qvtest::LogCapture log;
    EXPECT_EQ(DeleteAllTableRowObjects("People"), TRUE);
    EXPECT_EQ(count_of(log.messages(), lookup), 1u);
  }
  // Every row was still new, so deleting them unlinked them all instead of marking them.
  EXPECT_EQ(GetTableDataByName("People")->rowCount, 0);
}

TEST_F(PeopleTest, SelectRowsFiltersByCriteria) {
  add(1, "Ann", 41);
  add(2, "Bob", 17);
  add(3, "Cid", 30);
  add(4, "ann", 65);

  EXPECT_EQ(ids("AGE >= 30"), (std::vector<int32_t>{1, 3, 4}));
  // Column names ignore case but values are compared case-sensitively, so "ann" (ID 4) does not
  // match.
  EXPECT_EQ(ids("name = 'Ann'"), (std::vector<int32_t>{1}));  // values match case-sensitively
  EXPECT_EQ(ids("AGE < 30 or NAME = 'ann'"), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(ids("NOSUCH = 1"), (std::vector<int32_t>{}));  // an unknown column selects nothing
  // A criteria string that does not parse returns null, and so does an empty string, while a null
  // criteria selects every row.
  EXPECT_EQ(SelectRows("People", "AGE >"), nullptr);       // does not parse
  EXPECT_EQ(SelectRows("People", ""), nullptr);

  // The lock is released after every selection, failed or not.
  EXPECT_EQ(ids("ID != 2"), (std::vector<int32_t>{1, 3, 4}));
}

TEST_F(PeopleTest, CursorAndColumnValues) {
  add(1, "Ann", 41);
  add(2, "Bob");
  ResultData *result = SelectRows("People", nullptr);
  // The size is preset to 77 to show that a failed read resets it to 0.
  int32_t size = 77;
  EXPECT_EQ(GetColumnValueByName("NAME", &size, result), nullptr);  // before the first row
  EXPECT_EQ(size, 0);

  ASSERT_NE(GotoNextRowObject(result), nullptr);
  void *name = GetColumnValueByName("name", &size, result);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(text_of(name, size), "Ann");
  // The value returned points into the stored row, so it is only valid while that row lives.
  EXPECT_EQ(name, result->cursor->row->values[1]);  // not a copy
  EXPECT_EQ(GetColumnValueByName("NOSUCH", &size, result), nullptr);
  // A NULL column value reads as null, which cannot be told apart from an unknown column.
  EXPECT_EQ(GetColumnValueByName("SERIAL", &size, result), nullptr);  // NULL value

  ASSERT_NE(GotoNextRowObject(result), nullptr);
  EXPECT_EQ(GotoNextRowObject(result), nullptr);
  EXPECT_EQ(GotoNextRowObject(result), nullptr);  // stays at the end
  // The reset sets the cursor back to null, so the next call starts again at the first row.
  ResetResultDataCursor(result);
  EXPECT_EQ(result->cursor, nullptr);
  ASSERT_NE(GotoNextRowObject(result), nullptr);
  EXPECT_EQ(int_of(GetColumnValueByName("ID", &size, result)), 1);
  FreeResultData(result);

  EXPECT_EQ(GotoNextRowObject(nullptr), nullptr);
  EXPECT_EQ(GetColumnValueByName("ID", &size, nullptr), nullptr);
}

TEST_F(PeopleTest, SelectRowByRowIdxCountsFromOne) {
  add(10, "Ann");
  add(20, "Bob");
  add(30, "Cid");
  struct Case {
    int32_t n;
    int32_t id;  // 0: null result
  };
  // Any index of 1 or less gives the first row, so -5 and 0 both give ID 10. Indexes 4 and 100 are
  // past the 3 rows and give null.
  const Case cases[] = {{-5, 10}, {0, 10}, {1, 10}, {2, 20}, {3, 30}, {4, 0}, {100, 0}};
  for (const Case &c : cases) {
    ResultData *result = SelectRowByRowIdx("People", c.n);
    if (c.id == 0) {
      EXPECT_EQ(result, nullptr) << c.n;
      continue;
    }
    ASSERT_NE(result, nullptr) << c.n;
    EXPECT_EQ(ints_of(result, "ID"), std::vector<int32_t>{c.id}) << c.n;
    // ints_of resets the cursor after reading, so it is null again here.
    EXPECT_EQ(result->cursor, nullptr);
    FreeResultData(result);
  }
}

TEST_F(PeopleTest, GetColumnValueReadsTheFirstSelectedRow) {
  add(1, "Ann", 41);
  add(2, "Bob", 41);
  int32_t size = 0;
  // Both Ann and Bob match, and the value comes from the first selected row.
  const void *name = GetColumnValue("People", "NAME", "AGE = 41", &size);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(text_of(name, size), "Ann");

  qvtest::LogCapture log;
  EXPECT_EQ(GetColumnValue("People", "NAME", "AGE = 5", &size), nullptr);
  EXPECT_TRUE(log.has("TRACE", "No such row available in the People for AGE = 5"));
  EXPECT_EQ(GetColumnValue("People", "NAME", "AGE =", &size), nullptr);
  EXPECT_TRUE(log.has("ERROR", "Error in executing SelectRows(People,AGE =)\n"));
  // A NULL value in a row that exists is logged as an error and returned as null.
  EXPECT_EQ(GetColumnValue("People", "SERIAL", "ID = 2", &size), nullptr);
  EXPECT_TRUE(log.has("ERROR", "columnValue is NULL for :SERIAL\n"));
}

TEST_F(PeopleTest, UpdateRowObjectRefusesKeyColumnsInAnyCase) {
  RowObject *row = add(1, "Ann", 41);
  for (const char *column : {"ID", "id", "Id"}) {
    qvtest::LogCapture log;
    const int32_t other = 2;
    // The key column is refused whatever its case. The row's value and state are left untouched,
    // as the checks after the loop confirm.
    EXPECT_EQ(UpdateRowObject("People", row, column, &other, 4), FALSE) << column;
    EXPECT_TRUE(log.has("ERROR", "@@@ UpdateRowObject Failed as PrimaryKey is being updated @@@\n"));
  }
  EXPECT_EQ(int_of(row->values[0]), 1);
  EXPECT_EQ(row->state, ROW_STATE_NEW);
}

TEST_F(PeopleTest, UpdateRowObjectReplacesTheValue) {
  RowObject *row = add(1, "Ann", 41);
  row->state = ROW_STATE_STORED;
  // On a stored row an update adds the updated bit. The 7 given bytes are copied with a zero byte
  // after them.
  ASSERT_EQ(UpdateRowObject("People", row, "name", "Annabel", 7), TRUE);
  EXPECT_EQ(row->state, ROW_STATE_STORED | ROW_STATE_UPDATED);
  EXPECT_EQ(text_of(row->values[1], row->sizes[1]), "Annabel");
  EXPECT_EQ(static_cast<char *>(row->values[1])[7], '\0');

  // A null value with a nonzero size makes the column NULL and sets its size to 0.
  ASSERT_EQ(UpdateRowObject("People", row, "AGE", nullptr, 4), TRUE);  // made NULL
  EXPECT_EQ(row->values[2], nullptr);
  EXPECT_EQ(row->sizes[2], 0);

  EXPECT_EQ(UpdateRowObject("People", row, "NOSUCH", "x", 1), FALSE);
  EXPECT_EQ(UpdateRowObject("Missing", row, "NAME", "x", 1), FALSE);
  EXPECT_EQ(UpdateRowObject("People", row, nullptr, "x", 1), FALSE);

  qvtest::LogCapture log;
  EXPECT_EQ(UpdateRowObject("People", nullptr, "NAME", "x", 1), FALSE);
  EXPECT_TRUE(log.has("ERROR", "\t@@@@@ rowPtr passed as parameter in NULL @@@@@ \n"));
}

TEST_F(PeopleTest, DeleteRowObjectMarksStoredRowsAndUnlinksNewOnes) {
  RowObject *first = add(1, "Ann");
  RowObject *middle = add(2, "Bob");
  RowObject *last = add(3, "Cid");
  first->state = ROW_STATE_STORED;
  TableData *table = GetTableDataByName("People");

  // A stored row is only marked as deleted and stays in the chain and in rowCount.
  EXPECT_EQ(DeleteRowObject("People", first), TRUE);
  EXPECT_EQ(first->state, ROW_STATE_STORED | ROW_STATE_DELETED);
  EXPECT_EQ(table->rowCount, 3);
  // A second call after the database dropped the row unlinks it.
  first->state &= static_cast<unsigned char>(~ROW_STATE_STORED);
  EXPECT_EQ(DeleteRowObject("People", first), TRUE);
  EXPECT_EQ(table->rowCount, 2);

  // Unlinking the tail moves lastRow back to the middle row, so the next add is appended after it.
  EXPECT_EQ(DeleteRowObject("People", last), TRUE);
  EXPECT_EQ(table->rowCount, 1);
  EXPECT_EQ(table->firstRow, middle);
  EXPECT_EQ(table->lastRow, middle);
  add(4, "Dan");  // appends after the new end
  EXPECT_EQ(ids(nullptr), (std::vector<int32_t>{2, 4}));

  RowObject *outsider = make_row({int_value(9), null_value(), null_value(), null_value(), null_value()});
  // A row that is not in the table's chain is refused and remains the caller's to free.
  EXPECT_EQ(DeleteRowObject("People", outsider), FALSE);  // not in the chain
  EXPECT_EQ(DeleteRowObject("Missing", outsider), FALSE);
  FreeRowObject(outsider, 5);
  EXPECT_EQ(DeleteRowObject("People", nullptr), FALSE);
}

TEST_F(PeopleTest, DeleteRowObjectByCriteriaDeletesMatchingRows) {
  add(1, "Ann", 41)->state = ROW_STATE_STORED;
  add(2, "Bob", 41);
  add(3, "Cid", 17);
  add(4, "Dan", 41);
  // Rows 1, 2 and 4 match. The new rows 2 and 4 are unlinked, while the stored row 1 stays in
  // place, marked as deleted.
  EXPECT_EQ(DeleteRowObjectByCriteria("People", "AGE = 41"), TRUE);
  EXPECT_EQ(ids(nullptr), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(GetTableDataByName("People")->firstRow->state, ROW_STATE_STORED | ROW_STATE_DELETED);
  EXPECT_EQ(GetTableDataByName("People")->lastRow->next, nullptr);
  add(5, "Eve");
  EXPECT_EQ(ids(nullptr), (std::vector<int32_t>{1, 3, 5}));

  // Unlike SelectRows, a null criteria is refused here. A view is refused as a target too.
  EXPECT_EQ(DeleteRowObjectByCriteria("People", nullptr), FALSE);
  EXPECT_EQ(DeleteRowObjectByCriteria("People", "AGE ="), FALSE);
  EXPECT_EQ(DeleteRowObjectByCriteria("Missing", "AGE = 1"), FALSE);
  create_view();
  EXPECT_EQ(DeleteRowObjectByCriteria("Adults", "AGE = 1"), FALSE);
}

TEST_F(PeopleTest, DeleteAllTableRowObjects) {
  add(1, "Ann")->state = ROW_STATE_STORED;
  add(2, "Bob");
  add(3, "Cid");
  EXPECT_EQ(DeleteAllTableRowObjects("people"), TRUE);
  TableData *table = GetTableDataByName("People");
  // The two new rows are unlinked, and only the stored row remains, marked as deleted.
  EXPECT_EQ(table->rowCount, 1);
  EXPECT_EQ(table->firstRow, table->lastRow);
  EXPECT_EQ(table->firstRow->state, ROW_STATE_STORED | ROW_STATE_DELETED);

  qvtest::LogCapture log;
  EXPECT_EQ(DeleteAllTableRowObjects(nullptr), FALSE);
  EXPECT_TRUE(log.has("ERROR", "\t tableName NULL \n"));
  EXPECT_EQ(DeleteAllTableRowObjects("Missing"), FALSE);
  EXPECT_TRUE(log.has("ERROR", "\t GetTableDataByName returned NULL \n"));
  create_view();
  EXPECT_EQ(DeleteAllTableRowObjects("Adults"), FALSE);
}

TEST_F(PeopleTest, SortResultSetOrdersByIntegerKeyWithNullsFirst) {
  add(1, "Ann", 41);
  add(2, "Bob", 17);
  add(3, "Cid", 65);
  add(4, "Dan", 17);
  add(5, "Eve", 30);
  RowObject *eve = GetTableDataByName("People")->lastRow;
  // The value is freed and cleared directly, which gives Eve a NULL age without going through an
  // update.
  std::free(eve->values[2]);  // Eve's age NULL
  eve->values[2] = nullptr;

  ResultData *result = SelectRows("People", nullptr);
  // A direction of 1 sorts ascending by age, with NULL first: 5, then 2 and 4 (both 17, kept in
  // their order), then 1 (41) and 3 (65). With 0 the order is descending, yet NULL still comes
  // first and the tied 2 and 4 still keep their order.
  ASSERT_EQ(SortResultSet(result, "age", 1), TRUE);
  EXPECT_EQ(ints_of(result, "ID"), (std::vector<int32_t>{5, 2, 4, 1, 3}));
  ASSERT_EQ(SortResultSet(result, "AGE", 0), TRUE);
  EXPECT_EQ(ints_of(result, "ID"), (std::vector<int32_t>{5, 3, 1, 2, 4}));
  EXPECT_EQ(result->rowCount, 5);

  EXPECT_EQ(SortResultSet(result, "NOSUCH", 1), FALSE);
  EXPECT_EQ(SortResultSet(result, nullptr, 1), FALSE);
  EXPECT_EQ(SortResultSet(nullptr, "AGE", 1), FALSE);
  FreeResultData(result);

  // Level 3 still keeps the DEBUG lines checked here.
  qvtest::LogCapture log(3);
  ResultData *one = SelectRows("People", "ID = 3");
  // Sorting a single row succeeds and logs a DEBUG note, while an empty result makes the sort
  // fail.
  EXPECT_EQ(SortResultSet(one, "AGE", 1), TRUE);
  EXPECT_TRUE(log.has("DEBUG", "Number of Rows is 1 for the Relvar to be Sorted \n"));
  EXPECT_EQ(ints_of(one, "ID"), std::vector<int32_t>{3});
  FreeResultData(one);
  ResultData *none = SelectRows("People", "ID = 99");
  EXPECT_EQ(SortResultSet(none, "AGE", 1), FALSE);
  FreeResultData(none);
}

TEST_F(TableTest, SortResultSetWidensShortSignedValues) {
  define_table("Small", {{"ID", "NOR_SQL_INT"}, {"T", "NOR_SQL_TINYINT"}});
  ASSERT_EQ(CreateTable("Small"), TRUE);
  const int8_t values[] = {5, -3, 100, -128, 0};
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(AddNewRow("Small", make_row({int_value(i), tiny_value(values[i])})), TRUE);
  ResultData *result = SelectRows("Small", nullptr);
  // One-byte values are compared as signed, giving -128 (ID 3), -3 (1), 0 (4), 5 (0), 100 (2).
  ASSERT_EQ(SortResultSet(result, "T", 1), TRUE);
  EXPECT_EQ(ints_of(result, "ID"), (std::vector<int32_t>{3, 1, 4, 0, 2}));
  FreeResultData(result);
}

TEST_F(PeopleTest, ResultLayoutQueries) {
  add(1, "Ann", 41);
  ResultData *result = SelectRows("People", nullptr);
  EXPECT_EQ(GetColumnTypeByName("name", result), NOR_SQL_CHAR);
  EXPECT_EQ(GetColumnTypeByName("AGE", result), NOR_SQL_INT);
  // An unknown column gives type 0, and an index outside 0 to 4 gives null.
  EXPECT_EQ(GetColumnTypeByName("NOSUCH", result), 0);
  EXPECT_STREQ(GetColumnNameByIndex(0, result), "ID");
  EXPECT_STREQ(GetColumnNameByIndex(4, result), "SERIAL");
  EXPECT_EQ(GetColumnNameByIndex(5, result), nullptr);
  EXPECT_EQ(GetColumnNameByIndex(-1, result), nullptr);
  EXPECT_STREQ(GetTableNameFromResultData(result), "People");
  FreeResultData(result);
  EXPECT_EQ(GetTableNameFromResultData(nullptr), nullptr);
  EXPECT_EQ(GetColumnTypeByName("ID", nullptr), 0);
}

TEST_F(PeopleTest, ViewsHoldRowsButCannotBeFiltered) {
  create_view();
  TableData *view = GetTableDataByName("adults");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->kind, TABLE_KIND_VIEW);
  EXPECT_EQ(view->columnCount, 2);
  // For a view this gives its first base name. A table name, or any unknown name, is returned as
  // it was given.
  EXPECT_STREQ(GetTableNameOfView("ADULTS"), "People");
  EXPECT_STREQ(GetTableNameOfView("People"), "People");
  EXPECT_STREQ(GetTableNameOfView("Missing"), "Missing");

  // No defaults are filled into view rows.
  ASSERT_EQ(AddNewRow("Adults", make_row({text_value("Ann"), null_value()})), TRUE);
  ASSERT_EQ(AddNewRow("Adults", make_row({text_value("Bob"), int_value(50)})), TRUE);
  // The first view row's AGE stays NULL because no defaults are filled into view rows.
  EXPECT_EQ(view->firstRow->values[1], nullptr);

  // Criteria are refused on views, while a null criteria still returns every row.
  EXPECT_EQ(SelectRows("Adults", "AGE > 1"), nullptr);
  ResultData *all = SelectRows("Adults", nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->rowCount, 2);
  EXPECT_EQ(all->kind, TABLE_KIND_VIEW);
  // A view result reports its base table's name, but its column types and names come from the
  // view's layout.
  EXPECT_STREQ(GetTableNameFromResultData(all), "People");
  EXPECT_EQ(GetColumnTypeByName("age", all), NOR_SQL_INT);
  EXPECT_STREQ(GetColumnNameByIndex(1, all), "AGE");
  ASSERT_NE(GotoNextRowObject(all), nullptr);
  ASSERT_NE(GotoNextRowObject(all), nullptr);
  int32_t size = 0;
  EXPECT_EQ(int_of(GetColumnValueByName("Age", &size, all)), 50);
  FreeResultData(all);

  // Updates of views find the column in the view's layout, with no key check.
  RowObject *ann = view->firstRow;
  const int32_t age = 33;
  EXPECT_EQ(UpdateRowObject("Adults", ann, "AGE", &age, 4), TRUE);
  EXPECT_EQ(int_of(ann->values[1]), 33);
  // ID exists in People but is not a column of the view.
  EXPECT_EQ(UpdateRowObject("Adults", ann, "ID", &age, 4), FALSE);  // not a view column
}

TEST_F(PeopleTest, FreeTableDataEmptiesTheRecord) {
  add(1, "Ann", 41);
  create_view();
  ASSERT_EQ(AddNewRow("Adults", make_row({text_value("Ann"), int_value(50)})), TRUE);
  for (const char *name : {"People", "Adults"}) {
    TableData *table = GetTableDataByName(name);
    // Each record is taken out of the registry before it is freed, and the struct itself is then
    // freed by the test.
    ASSERT_EQ(DeleteLCDVector(GetTableDataList(), table), TRUE);
    qvtest::LogCapture log;
    FreeTableData(table);
    // Calling rfind with a start position of 0 checks that the log begins with these lines.
    EXPECT_EQ(log.messages().rfind("\t@@@@@ Inside FreeTableData() @@@@@\n\t " + std::string(name) +
                                       " is being freed\n@@@ Inside FreeRowObject @@@\n",
                                   0),
              0u)
        << log.messages();
    EXPECT_EQ(table->name, nullptr);
    EXPECT_EQ(table->firstRow, nullptr);
    EXPECT_EQ(table->viewDefn, nullptr);
    std::free(table);
  }
  FreeTableData(nullptr);
}

TEST_F(TableTest, RowsHoldDateTimeValuesWithTheirParts) {
  define_table("Events", {{"ID", "NOR_SQL_INT"}, {"AT", "NOR_SQL_DATETIME", "2024-02-29 13:05:09"}});
  ASSERT_EQ(CreateTable("Events"), TRUE);
  ASSERT_EQ(AddNewRow("Events", make_row({int_value(1), null_value()})), TRUE);
  RowObject *row = GetTableDataByName("Events")->firstRow;
  const auto *at = static_cast<const NorDateTime *>(row->values[1]);
  ASSERT_NE(at, nullptr);
  ASSERT_NE(at->date, nullptr);
  ASSERT_NE(at->time, nullptr);
  // The default text is parsed into separate date and time parts.
  EXPECT_EQ(at->date->day, 29);
  // The default's parts are copied, not shared.
  const auto *fallback = static_cast<const NorDateTime *>(GetColumnDefnEntry("Events", "AT")->defaultValue);
  EXPECT_NE(at->date, fallback->date);

  NorDateTime *later = CreateNorDateTime(2025, 1, 2, 3, 4, 5);
  // The update copies the value, so freeing the caller's copy right after is allowed.
  ASSERT_EQ(UpdateRowObject("Events", row, "AT", later, NOR_DATE_TIME_SIZE), TRUE);
  FreeNorDateTime(later);  // the row holds its own copy
  char *text = ToStringTableData("Events");
  ASSERT_NE(text, nullptr);
  // Column names come first with a tab after each one, then one line per row in the same form.
  EXPECT_STREQ(text, "ID\tAT\t\n1\t2025-01-02 03:04:05\t\n");
  std::free(text);
}

TEST_F(TableTest, ToStringRendersEveryValueByType) {
  define_table("Mixed", {{"I", "NOR_SQL_INT"},
                         {"T", "NOR_SQL_TINYINT"},
                         {"S", "NOR_SQL_UNSIGNED_SMALLINT"},
                         {"U", "NOR_SQL_UNSIGNED_INT"},
                         {"F", "NOR_SQL_FLOAT"},
                         {"D", "NOR_SQL_DOUBLE"},
                         {"C", "NOR_SQL_CHAR", nullptr, nullptr, 10},
                         {"L", "NOR_SQL_TEXT"},
                         {"B", "BOOLEAN"},
                         {"DT", "DATE"},
                         {"X", "NOR_SQL_BLOB"}});
  ASSERT_EQ(CreateTable("Mixed"), TRUE);
  const double wide = 1e300;  // renders wider than any fixed work area
  const unsigned char yes = 1;
  const uint16_t small = 65535;
  const uint32_t big = 4000000000u;
  NorDateTime *day = CreateNorDateTime(2024, 3, 1, 0, 0, 0);
  // The date-time is handed over as a Value of NOR_DATE_TIME_SIZE bytes without a copy, so the row
  // takes over that allocation.
  ASSERT_EQ(AddNewRow("Mixed", make_row({int_value(-7), tiny_value(-2), bytes_value(&small, 2), bytes_value(&big, 4),
                                         float_value(1.5f), bytes_value(&wide, 8), text_value("abc"),
                                         text_value(std::string(300, 'z')), bytes_value(&yes, 1),
                                         {day, NOR_DATE_TIME_SIZE}, text_value("blob")})),
            TRUE);
  ASSERT_EQ(AddNewRow("Mixed", make_row({null_value(), null_value(), null_value(), null_value(), null_value(),
                                         null_value(), null_value(), null_value(), null_value(), null_value(),
                                         null_value()})),
            TRUE);

  qvtest::LogCapture log;
  char *text = ToStringTableData("mixed");
  ASSERT_NE(text, nullptr);
  char wide_text[400];
  // The expected text for the double is built with the same "%f" format.
  std::snprintf(wide_text, sizeof wide_text, "%f", wide);
  const std::string expected = "I\tT\tS\tU\tF\tD\tC\tL\tB\tDT\tX\t\n"
                               "-7\t-2\t65535\t4000000000\t1.500000\t" + std::string(wide_text) + "\tabc\t" +
                               std::string(300, 'z') +
                               "\t1\t2024-03-01 00:00:00\t\n"
                               "NULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\t\n";
  EXPECT_EQ(text, expected);
  // The whole rendering is also logged in one TRACE record.
  EXPECT_TRUE(log.has("TRACE", "String Value of Relvar Data\n " + expected + "\n"));
  std::free(text);

  // The log records hold the same pieces, one record each.
  qvtest::LogCapture printed(3);
  PrintTableData("Mixed");
  // Once the prefixes are stripped, the separate records join up into the same text.
  EXPECT_EQ(printed.messages(), expected);

  EXPECT_EQ(ToStringTableData("Missing"), nullptr);
}

TEST_F(PeopleTest, ViewsAndResultsRender) {
  add(1, "Ann", 41);
  add(2, "Bob", 17)->state = ROW_STATE_STORED | ROW_STATE_DELETED;
  create_view();
  ASSERT_EQ(AddNewRow("Adults", make_row({text_value("Ann"), int_value(41)})), TRUE);

  char *view = ToStringTableData("Adults");
  ASSERT_NE(view, nullptr);
  // ToStringTableData renders views as well, using only the view's own columns.
  EXPECT_STREQ(view, "NAME\tAGE\t\nAnn\t41\t\n");
  std::free(view);
  char *same = ToStringCustomViewData("adults");
  EXPECT_STREQ(same, "NAME\tAGE\t\nAnn\t41\t\n");
  std::free(same);

  qvtest::LogCapture log(3);
  PrintCustomViewData("Adults");
  EXPECT_EQ(log.messages(), "NAME\tAGE\t\nAnn\t41\t\n");

  // Rows marked deleted are left out of printed results.
  qvtest::LogCapture result_log(3);
  ResultData *result = SelectRows("People", nullptr);
  PrintResultData(result);
  // Bob is marked deleted and is left out. Ann shows CITY's default and NULL for SERIAL.
  EXPECT_EQ(result_log.messages(), "ID\tNAME\tAGE\tCITY\tSERIAL\t\n1\tAnn\t41\tOslo\tNULL\t\n");
  FreeResultData(result);
}

}  // namespace
