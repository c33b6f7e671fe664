// Result sets: building the lists, the cursor, lookups, printing, release.
#include "zorrel/db/result_set.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "zorrel/runtime/date_time.h"
#include "zorrel/store/data_types.h"
#include "tests/db/integer_widths.h"
#include "tests/store/log_capture.h"

namespace {

ResultSetColumn *make_columns(std::initializer_list<std::pair<const char *, unsigned char>> columns) {
  // Builds the column array that CreateResultSet takes, with the column count passed beside it.
  // Each name is duplicated with strdup. calloc zeroes every field the loop does not set. The
  // tests never free the array or the names themselves.
  auto *array = static_cast<ResultSetColumn *>(calloc(columns.size(), sizeof(ResultSetColumn)));
  size_t i = 0;
  for (const auto &[name, type] : columns) {
    array[i].name = strdup(name);
    array[i].dataType = type;
    ++i;
  }
  return array;
}

// Two rows of (ID int, NAME text): (1, "one") and (2, SQL NULL).
ResultSet *two_row_set() {
  const int32_t one = 1, two = 2;
  // Appending to nullptr starts a new list. Each call returns the list's head, which is why the
  // result is reassigned.
  ResultSetValue *first = AppendResultSetValue(nullptr, 4, &one);
  first = AppendResultSetValue(first, 3, "one");
  ResultSetValue *second = AppendResultSetValue(nullptr, 4, &two);
  // A size of 0 with no data is how a row holds an SQL NULL; the lookup test reads it back as
  // nullptr with size 0.
  second = AppendResultSetValue(second, 0, nullptr);
  ResultSetRow *rows = AppendResultSetRow(nullptr, first);
  rows = AppendResultSetRow(rows, second);
  // The count of 2 must match the two columns, and every row list carries one value per column.
  return CreateResultSet(rows, make_columns({{"ID", NOR_SQL_INT}, {"NAME", NOR_SQL_STANDARD_CHAR}}), 2);
}

TEST(ResultSet, AppendsKeepOrderAndCopyTheData) {
  char data[] = "abc";
  ResultSetValue *values = AppendResultSetValue(nullptr, 3, data);
  values = AppendResultSetValue(values, 7, nullptr);
  values = AppendResultSetValue(values, 2, "xy");
  data[0] = 'z';
  ASSERT_NE(values, nullptr);
  EXPECT_STREQ(static_cast<char *>(values->data), "abc");
  EXPECT_EQ(values->next->size, 0) << "a value without data has size 0 whatever size was given";
  EXPECT_EQ(values->next->data, nullptr);
  EXPECT_STREQ(static_cast<char *>(values->next->next->data), "xy");
  // A negative size is refused: the call returns nullptr and leaves the list untouched. `values`
  // is still the head, so the whole list is freed below.
  EXPECT_EQ(AppendResultSetValue(values, -1, "x"), nullptr);
  EXPECT_EQ(values->next->next->next, nullptr) << "a refused value leaves the list as it was";
  // Freed with no columns and a count of 0, since this list never joined a result set.
  FreeResultSetValues(values, nullptr, 0);
}

TEST(ResultSet, CursorWalksRowsThenStartsAgain) {
  ResultSet *set = two_row_set();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->rowCount, 2);
  // A new set has no current row; the first NextResultSetRow moves to the head of the rows.
  EXPECT_EQ(set->cursor, nullptr);
  ResultSetRow *first = NextResultSetRow(set);
  ResultSetRow *second = NextResultSetRow(set);
  EXPECT_EQ(first, set->rows);
  EXPECT_EQ(second, set->rows->next);
  // After the last row one call returns nullptr, and the call after that begins again at the first
  // row, just as ResetResultSetCursor does.
  EXPECT_EQ(NextResultSetRow(set), nullptr);
  EXPECT_EQ(NextResultSetRow(set), first);
  ResetResultSetCursor(set);
  EXPECT_EQ(NextResultSetRow(set), first);
  FreeResultSet(set);
}

TEST(ResultSet, EmptySetHasNoRows) {
  // With no rows, rowCount is 0 and stepping returns nullptr at once, but the column names can
  // still be read.
  ResultSet *set = CreateResultSet(nullptr, make_columns({{"A", NOR_SQL_INT}}), 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->rowCount, 0);
  EXPECT_EQ(NextResultSetRow(set), nullptr);
  EXPECT_STREQ(GetResultSetColumnName(0, set), "A");
  FreeResultSet(set);
}

TEST(ResultSet, LookupsIgnoreLetterCaseAndWorkOnTheCurrentRow) {
  ResultSet *set = two_row_set();
  // The -5 is a marker: a failed lookup with no current row must leave the size as it was.
  int32_t size = -5;
  EXPECT_EQ(GetResultSetValue("name", &size, set), nullptr) << "no current row before the first step";
  EXPECT_EQ(size, -5);
  NextResultSetRow(set);
  EXPECT_STREQ(static_cast<char *>(GetResultSetValue("name", &size, set)), "one");
  EXPECT_EQ(size, 3);
  NextResultSetRow(set);
  EXPECT_EQ(*static_cast<int32_t *>(GetResultSetValue("Id", &size, set)), 2);
  // NULL and missing columns both return nullptr. Only the size tells them apart, and this test
  // checks it only for the NULL.
  EXPECT_EQ(GetResultSetValue("NAME", &size, set), nullptr);
  EXPECT_EQ(size, 0) << "an SQL NULL";
  EXPECT_EQ(GetResultSetValue("missing", &size, set), nullptr);
  EXPECT_EQ(GetResultSetColumnType("nAmE", set), NOR_SQL_STANDARD_CHAR);
  // A column name that is not found gives type 0.
  EXPECT_EQ(GetResultSetColumnType("missing", set), 0);
  EXPECT_STREQ(GetResultSetColumnName(1, set), "NAME");
  // Valid indexes run from 0 to the column count minus one; both ends outside that range give
  // nullptr.
  EXPECT_EQ(GetResultSetColumnName(2, set), nullptr) << "the column count is past the last column";
  EXPECT_EQ(GetResultSetColumnName(-1, set), nullptr);
  FreeResultSet(set);
}

TEST(ResultSet, PrintWritesNamesAndValuesByType) {
  qvtest::LogCapture log(3);
  const int16_t small = -2;  // shorter than four bytes: read only as far as it goes, with its sign
  NorDateTime *when = CreateNorDateTime(2021, 3, 4, 5, 6, 7);
  ResultSetValue *values = AppendResultSetValue(nullptr, 2, &small);
  values = AppendResultSetValue(values, 0, nullptr);
  // The date-time is adopted rather than appended, and the test does not free `when` itself.
  values = AdoptResultSetValue(values, NOR_DATE_TIME_SIZE, when);
  values = AppendResultSetValue(values, 5, "hello");
  ResultSet *set = CreateResultSet(
      AppendResultSetRow(nullptr, values),
      make_columns({{"S", NOR_SQL_SMALLINT}, {"N", NOR_SQL_INT}, {"W", NOR_SQL_DATETIME}, {"T", NOR_SQL_CHAR}}), 4);
  PrintResultSet(set);
  // Each name and each value is followed by a tab, and each line ends in a newline. A NULL prints
  // as "NULL", and the date-time prints as year-month-day hour:minute:second.
  EXPECT_EQ(log.messages(), "S\tN\tW\tT\t\n-2\tNULL\t2021-03-04 05:06:07\thello\t\n");
  FreeResultSet(set);
}

TEST(ResultSet, PrintWidensShortIntegersByTheirCodesSign) {
  // Each case supplies a type code, a byte size, the bytes and the text the printed value must
  // show.
  for (const auto &c : qvtest::kIntegerWidthCases) {
    qvtest::LogCapture log(3);
    ResultSet *set = CreateResultSet(AppendResultSetRow(nullptr, AppendResultSetValue(nullptr, c.size, c.bytes)),
                                     make_columns({{"V", c.type}}), 1);
    PrintResultSet(set);
    EXPECT_EQ(log.messages(), std::string("V\t\n") + c.printed + "\t\n") << "type " << int{c.type} << " size " << c.size;
    FreeResultSet(set);
  }
}

TEST(ResultSet, FreeOfNoneDoesNothing) {
  // Both free functions accept nullptr without touching anything.
  FreeResultSet(nullptr);
  FreeResultSetRows(nullptr, nullptr, 0);
}

}  // namespace
