// Data objects built from queries and results: rows split by table and
// identified by key, result positions, foreign-key order, key strings,
// lookups, navigation, retrieval by row and by criteria, printing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <apr_strings.h>

#include "zorrel/dataobjects/data_object.h"
#include "tests/db/integer_widths.h"
#include "tests/dataobjects/do_fixture.h"
#include "tests/store/log_capture.h"

namespace {

using qvtest::DataObjectTest;
using qvtest::int_value;

// The join returns three result rows, each carrying DEPT 10, but the data object keeps one DEPT
// row and one row per employee.
TEST_F(DataObjectTest, JoinKeepsOneDepartmentRowAndEveryEmployee) {
  fill_one_department();
  SelectQuery *query = join_query({{"DEPT", "DEPTNO"}, {"DEPT", "DNAME"}, {"EMP", "EMPNO"}, {"EMP", "SAL"}});
  DataObject *object = GetDataObject(query);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(names(GetTableList(object)), (std::vector<std::string>{"DEPT", "EMP"}));
  EXPECT_EQ(object->tableCount, 2);
  EXPECT_EQ(rows("DEPT", object), 1);
  EXPECT_EQ(rows("EMP", object), 3);
  // keyHash holds one entry per distinct row key: DEPT|10 once plus the three EMP keys gives 4,
  // not the 6 key values the join returned.
  EXPECT_EQ(HashCount(object->keyHash), 4);
  // The second and third result rows repeat DEPT key 10, so their inserts into keyHash are refused
  // and logged; the message shows a bar between table name and key value.
  EXPECT_TRUE(log_.has("DEBUG", "HashKey DEPT|10 Not Inserted\n"));

  RowUnit *dept = GetFirstRowUnit("DEPT", object);
  // State 1 is what a row read from the database carries; PrintDataObject prints ROW_STATE_STORED
  // as 1 too.
  EXPECT_EQ(dept->state, 1);
  EXPECT_EQ(int_value(dept->values[0]), 10);
  EXPECT_STREQ(static_cast<char *>(dept->values[1]), "ACCOUNTING");
  RowCollection *emp = GetRowCollection("EMP", object);
  // columnNames holds only the selected EMP columns, in query order, ended by a null entry.
  EXPECT_STREQ(emp->columnNames[0], "EMPNO");
  EXPECT_STREQ(emp->columnNames[1], "SAL");
  EXPECT_EQ(emp->columnNames[2], nullptr);
  // A database NULL is an empty value of length 0.
  RowUnit *clark = GetNthRowUnit(3, "EMP", object);
  // CLARK is the third employee, and his salary was inserted as NULL.
  EXPECT_EQ(int_value(clark->values[0]), 3);
  EXPECT_EQ(clark->values[1], nullptr);
  EXPECT_EQ(clark->lengths[1], 0);
  FreeDataObject(object);
  FreeSelectQuery(query);
}

// DEPT's only selected column is DNAME, without its key DEPTNO, so DEPT gets an empty collection
// with no definition while EMP is still filled.
TEST_F(DataObjectTest, TableWithoutItsKeySelectedStaysEmpty) {
  fill_one_department();
  SelectQuery *query = join_query({{"DEPT", "DNAME"}, {"EMP", "EMPNO"}, {"EMP", "ENAME"}});
  DataObject *object = GetDataObject(query);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(log_.has("ERROR", "\nALL PRIMARY KEY COLUMNS SHOULD BE SELECTED FOR DEPT\n"));
  RowCollection *dept = GetRowCollection("DEPT", object);
  ASSERT_NE(dept, nullptr);
  EXPECT_EQ(dept->firstRow, nullptr);
  EXPECT_EQ(dept->tableDefn, nullptr);
  EXPECT_EQ(dept->columnNames[0], nullptr);
  EXPECT_EQ(rows("EMP", object), 3);
  // values[1] is ENAME because the EMP columns were selected as EMPNO, ENAME.
  EXPECT_STREQ(static_cast<char *>(GetNthRowUnit(2, "EMP", object)->values[1]), "BLAKE");
  FreeDataObject(object);
  FreeSelectQuery(query);
}

TEST_F(DataObjectTest, AllColumnsTakeTheSecondTablesValuesAfterTheFirstTables) {
  // One result row of 3 DEPT and 4 EMP values: 0 to 6.
  ResultSetValue *values = nullptr;
  // Seven 4-byte integers, 0 to 6, form a single result row.
  for (int32_t n = 0; n < 7; ++n) values = AppendResultSetValue(values, sizeof n, &n);
  // calloc leaves every other ResultSetColumn field zero; only name and type are set.
  auto *columns = static_cast<ResultSetColumn *>(calloc(7, sizeof(ResultSetColumn)));
  for (int n = 0; n < 7; ++n) {
    columns[n].name = strdup(("C" + std::to_string(n)).c_str());
    columns[n].dataType = NOR_SQL_INT;
  }
  // The query names the two tables but no columns, so each table takes as many result values as
  // its definition has columns.
  ResultSet *set = CreateResultSet(AppendResultSetRow(nullptr, values), columns, 7);
  SelectQuery *query = CreateSelectQuery();
  ASSERT_EQ(AddTable(query, CreateTableEntry("DEPT", nullptr, query->pool)), TRUE);
  ASSERT_EQ(AddTable(query, CreateTableEntry("EMP", nullptr, query->pool)), TRUE);
  DataObject *object = CreateDataObjectFromResultSet(set, query);
  ASSERT_NE(object, nullptr);
  RowUnit *dept = GetFirstRowUnit("DEPT", object);
  RowUnit *emp = GetFirstRowUnit("EMP", object);
  // DEPT has 3 defined columns and EMP 4, so the row splits as positions 0-2 and 3-6.
  ASSERT_EQ(dept->valueCount, 3);
  ASSERT_EQ(emp->valueCount, 4);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(int_value(dept->values[n]), n);
  // EMP's values start where DEPT's end: position 3, 4, 5, 6.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(int_value(emp->values[n]), 3 + n);
  // The offset starts again for the next object built.
  ResultSetValue *second = nullptr;
  for (int32_t n = 10; n < 17; ++n) second = AppendResultSetValue(second, sizeof n, &n);
  auto *columns2 = static_cast<ResultSetColumn *>(calloc(7, sizeof(ResultSetColumn)));
  for (int n = 0; n < 7; ++n) {
    columns2[n].name = strdup("C");
    columns2[n].dataType = NOR_SQL_INT;
  }
  DataObject *again = CreateDataObjectFromResultSet(CreateResultSet(AppendResultSetRow(nullptr, second), columns2, 7),
                                                    query);
  // With values 10 to 16, EMP's first value is 13 (10 plus DEPT's 3 columns), not a position
  // carried over from the earlier object.
  EXPECT_EQ(int_value(GetFirstRowUnit("EMP", again)->values[0]), 13);
  FreeDataObject(again);
  FreeDataObject(object);
  FreeSelectQuery(query);
}

// SortTableByFK puts each table after the tables its foreign keys refer to; A and B refer to each
// other, and SELFREF refers to itself and to EMP.
TEST_F(DataObjectTest, TablesAreOrderedAfterTheTablesTheyReferTo) {
  qvtest::define_table("A", {qvtest::column("ID", "INTEGER"), qvtest::column("B_ID", "INTEGER")}, {"ID"},
                       {{"B_ID", "B", "ID"}});
  qvtest::define_table("B", {qvtest::column("ID", "INTEGER"), qvtest::column("A_ID", "INTEGER")}, {"ID"},
                       {{"A_ID", "A", "ID"}});
  qvtest::define_table("SELFREF", {qvtest::column("ID", "INTEGER"), qvtest::column("PARENT", "INTEGER")}, {"ID"},
                       {{"PARENT", "SELFREF", "ID"}, {"PARENT", "EMP", "EMPNO"}});
  struct Case {
    std::vector<const char *> input;
    std::vector<std::string> expected;
  };
  // In the mutual A/B case, the table listed second comes first in both orders. A self-reference
  // does not hold a table back, and a table without a definition goes last.
  const Case cases[] = {
      {{"EMP", "DEPT"}, {"DEPT", "EMP"}},
      {{"DEPT", "EMP"}, {"DEPT", "EMP"}},
      {{"A", "B"}, {"B", "A"}},  // referring to each other: ends, with a definite order
      {{"B", "A"}, {"A", "B"}},
      {{"SELFREF", "EMP", "DEPT"}, {"DEPT", "EMP", "SELFREF"}},
      {{"DEPT", "SELFREF"}, {"DEPT", "SELFREF"}},
      {{"NODEF", "EMP", "DEPT"}, {"DEPT", "EMP", "NODEF"}},  // no definition: last
  };
  apr_pool_t *pool = nullptr;
  ASSERT_EQ(apr_pool_create(&pool, nullptr), APR_SUCCESS);
  for (const Case &c : cases) {
    Vector *input = CreateVector();
    for (const char *name : c.input) AddElementData(input, const_cast<char *>(name));
    // Streaming the first input name identifies which case failed.
    EXPECT_EQ(names(SortTableByFK(input, pool)), c.expected) << c.input[0];
    FreeVector(input);
    free(input);
  }
  EXPECT_TRUE(log_.has("ERROR", "No Table Definition found for table NODEF.\n"));
  // found is not reset between calls, so each expected 0 also relies on the calls before it
  // leaving the flag at 0.
  unsigned char found = 0;
  // Following A.B_ID to B and B.A_ID back to A finds no SELFREF.ID, and the search still returns.
  CompareRootRefTable("A", "B_ID", "SELFREF", "ID", &found);  // a cycle A -> B -> A ends
  EXPECT_EQ(found, 0);
  // DNAME has no foreign key, so nothing is found.
  CompareRootRefTable("DEPT", "DNAME", "EMP", "EMPNO", &found);
  EXPECT_EQ(found, 0);
  // EMP.DEPTNO refers to DEPT.DEPTNO, which sets the flag to 1.
  CompareRootRefTable("EMP", "DEPTNO", "DEPT", "DEPTNO", &found);  // through EMP's key to DEPT
  EXPECT_EQ(found, 1);
  apr_pool_destroy(pool);
}

// Each pair of rows below would give the same text if table name and key values were simply
// joined, so all eight keys must come out distinct.
TEST_F(DataObjectTest, KeyStringsKeepTableNameAndKeyValuesApart) {
  qvtest::define_table("T1", {qvtest::column("K", "INTEGER")}, {"K"});
  qvtest::define_table("T12", {qvtest::column("K", "INTEGER")}, {"K"});
  qvtest::define_table("T2", {qvtest::column("A", "INTEGER"), qvtest::column("B", "INTEGER")}, {"A", "B"});
  qvtest::define_table("TC", {qvtest::column("A", "NOR_SQL_CHAR"), qvtest::column("B", "NOR_SQL_CHAR")}, {"A", "B"});
  DataObject *object = CreateDataObject();
  ASSERT_NE(object, nullptr);
  // Builds a row of 4-byte integer keys in the object's pool, so FreeDataObject releases them with
  // the object.
  auto row = [&](const char *table, std::vector<int32_t> keys) {
    auto **values = static_cast<void **>(apr_pcalloc(object->pool, keys.size() * sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(apr_pcalloc(object->pool, keys.size() * sizeof(int32_t)));
    for (size_t i = 0; i < keys.size(); ++i) {
      values[i] = apr_pmemdup(object->pool, &keys[i], sizeof(int32_t));
      lengths[i] = 4;
    }
    return CreateRowUnit(table, values, lengths, object->pool);
  };
  // A null text gives a null value of length 0, to be kept apart from the text "NULL".
  auto text_row = [&](std::vector<const char *> keys) {
    auto **values = static_cast<void **>(apr_pcalloc(object->pool, keys.size() * sizeof(void *)));
    auto *lengths = static_cast<int32_t *>(apr_pcalloc(object->pool, keys.size() * sizeof(int32_t)));
    for (size_t i = 0; i < keys.size(); ++i) {
      values[i] = keys[i] != nullptr ? apr_pstrdup(object->pool, keys[i]) : nullptr;
      lengths[i] = keys[i] != nullptr ? static_cast<int32_t>(strlen(keys[i])) : 0;
    }
    return CreateRowUnit("TC", values, lengths, object->pool);
  };
  Vector *one = MakeColumnVector(object->pool, 1, std::vector<const char *>{"K"}.data());
  Vector *two = MakeColumnVector(object->pool, 2, std::vector<const char *>{"A", "B"}.data());
  const std::vector<std::pair<RowUnit *, Vector *>> rows = {
      {row("T1", {23}), one},          {row("T12", {3}), one},
      {row("T2", {1, 23}), two},       {row("T2", {12, 3}), two},
      {text_row({"a\x1f", "b"}), two}, {text_row({"a", "\x1f" "b"}), two},
      {text_row({"NULL", "x"}), two},  {text_row({nullptr, "x"}), two},
  };
  std::vector<std::string> keys;
  for (const auto &[unit, columns] : rows) {
    // With no query, the key columns come from the column list.
    char *key = GenerateKeyString(unit, nullptr, columns, object->pool);
    ASSERT_NE(key, nullptr);
    keys.emplace_back(key);
    // The first insert of each key into keyHash succeeds.
    EXPECT_EQ(CheckForPKEntry(key, unit, object), TRUE);
  }
  // The key is the table name followed by each key value, each preceded by the byte 0x1f.
  EXPECT_EQ(keys[0], "T1\x1f" "23");
  EXPECT_EQ(keys[3], "T2\x1f" "12\x1f" "3");
  // All eight keys were inserted, so none of them collided.
  EXPECT_EQ(HashCount(object->keyHash), static_cast<int32_t>(rows.size()));
  // Inserting an existing key returns FALSE and logs it.
  EXPECT_EQ(CheckForPKEntry(keys[0].c_str(), rows[0].first, object), FALSE);
  EXPECT_TRUE(log_.has("DEBUG", "HashKey T1|23 Not Inserted\n"));

  // With neither a query nor a column list there are no key columns, so no key is made.
  EXPECT_EQ(GenerateKeyString(rows[0].first, nullptr, nullptr, object->pool), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot construct keystring.  Both selectQueryPtr and columnList are NULL"));
  FreeDataObject(object);
}

TEST_F(DataObjectTest, NavigationAndLookups) {
  fill_one_department();
  // An empty column list selects every column of both tables.
  SelectQuery *query = join_query({});
  DataObject *object = GetDataObject(query);
  ASSERT_NE(object, nullptr);
  RowCollection *emp = GetRowCollection("EMP", object);
  ASSERT_NE(emp, nullptr);
  // After the lookup, the object's collection cursor points at the EMP collection.
  EXPECT_EQ(object->collectionCursor, emp);

  // GetNthRowUnit counts from 1.
  EXPECT_EQ(GetNthRowUnit(1, "EMP", object), emp->firstRow);
  // EMP has three rows, so row 4 does not exist.
  EXPECT_EQ(GetNthRowUnit(4, "EMP", object), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot get 4 row. \n"));

  // Two rows: first, second, end, first again.
  RowUnit *third = emp->firstRow->next->next;
  emp->firstRow->next->next = nullptr;
  // Each call moves rowCursor on: first, then second, then null at the end, after which the next
  // call starts again at the first row.
  EXPECT_EQ(GotoNextRowUnit(emp), emp->firstRow);
  EXPECT_EQ(GotoNextRowUnit(emp), emp->firstRow->next);
  EXPECT_EQ(GotoNextRowUnit(emp), nullptr);
  EXPECT_TRUE(log_.has("DEBUG", "Reached end of rowUnits.\n"));
  EXPECT_EQ(GotoNextRowUnit(emp), emp->firstRow);
  emp->firstRow->next->next = third;
  EXPECT_EQ(GotoNextRowUnit(nullptr), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "RowCollectionPtr is NULL.\n"));

  // GetLastRowUnit walks to the end and leaves rowCursor there.
  EXPECT_EQ(GetLastRowUnit("EMP", object), third);
  EXPECT_EQ(emp->rowCursor, third);
  EXPECT_EQ(GetLastRowUnit("NOPE", object), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Table NOPE not present in DO\n"));
  // The first EMP row is ADAMS, with salary 1100.
  EXPECT_EQ(int_value(GetFirstValue("SAL", "EMP", object)), 1100);
  EXPECT_EQ(GetFirstValue("NOPE", "EMP", object), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Invalid Column Entered.\n"));

  // The column's values come in row order, ended by a null entry.
  void **enames = GetColumnValuesFromDO("ENAME", "EMP", object);
  ASSERT_NE(enames, nullptr);
  EXPECT_STREQ(static_cast<char *>(enames[0]), "ADAMS");
  EXPECT_STREQ(static_cast<char *>(enames[2]), "CLARK");
  EXPECT_EQ(enames[3], nullptr);
  void **salaries = GetColumnValuesFromDO("SAL", "EMP", object);
  // CLARK's NULL salary comes back here as an empty text, while the row's own value is null.
  EXPECT_STREQ(static_cast<char *>(salaries[2]), "");  // NULL as an empty value
  // The row index counts from 1: row 2 is BLAKE at 2850, and row 4 is past the end.
  EXPECT_EQ(int_value(GetColumnValueFromDO(object, "EMP", "SAL", 2)), 2850);
  EXPECT_EQ(GetColumnValueFromDO(object, "EMP", "SAL", 4), nullptr);
  // The column list comes from the DEPT definition, so LOC appears even though the result was
  // never checked for it.
  EXPECT_EQ(names(GetColumnListFromDO("DEPT", object)), (std::vector<std::string>{"DEPTNO", "DNAME", "LOC"}));

  // A table the object does not hold gives null everywhere.
  EXPECT_EQ(GetFirstRowUnit("NOPE", object), nullptr);
  EXPECT_EQ(GetNthRowUnit(1, "NOPE", object), nullptr);
  EXPECT_EQ(GetFirstValue("SAL", "NOPE", object), nullptr);
  EXPECT_EQ(GetColumnValuesFromDO("SAL", "NOPE", object), nullptr);
  EXPECT_EQ(GetColumnValueFromDO(object, "NOPE", "SAL", 1), nullptr);
  EXPECT_EQ(GetRowCollection("NOPE", object), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Table NOPE is not present in DO.\n"));
  EXPECT_EQ(ContainsTableInDO("EMP", object), TRUE);
  // Table names are matched case-sensitively.
  EXPECT_EQ(ContainsTableInDO("emp", object), FALSE);
  EXPECT_EQ(IsDOEmpty(object), FALSE);
  EXPECT_EQ(GetTableList(nullptr), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "DataObjectPtr is NULL.\n"));

  // The output lists the tables in order, then for each table a header of column names and
  // RowState and one tab-separated line per row.
  EXPECT_EQ(PrintDataObject(object), TRUE);
  EXPECT_NE(log_.text().find("Tables selected in DataObject: \nDEPT\nEMP\n*************\nTable Name: DEPT\n"
                             " DEPTNO\t DNAME\t LOC\tRowState\n 10\t ACCOUNTING\t NEW YORK\t1\n\n\n"
                             "Table Name: EMP\n EMPNO\t ENAME\t DEPTNO\t SAL\tRowState\n 1\t ADAMS\t 10\t 1100\t1\n"),
            std::string::npos);
  EXPECT_EQ(PrintDataObject(nullptr), FALSE);
  FreeDataObject(object);
  FreeSelectQuery(query);
}

TEST(DataObjectPrint, ShortIntegersAreWidenedByTheirCodesSign) {
  for (const auto &c : qvtest::kIntegerWidthCases) {
    qvtest::LogCapture log(3);
    void *values[] = {const_cast<unsigned char *>(c.bytes)};
    int32_t lengths[] = {c.size};
    // The aggregate order has to match RowUnit's fields: table name, value count, values, lengths,
    // state, next.
    RowUnit row{const_cast<char *>("T"), 1, values, lengths, ROW_STATE_STORED, nullptr};
    // The column name list ends with a null entry.
    char *names[] = {const_cast<char *>("V"), nullptr};
    unsigned char types[] = {c.type};
    RowCollection collection{const_cast<char *>("T"), nullptr, names, types, &row, &row, nullptr, nullptr};
    // Value-initialised, so every field but firstCollection is zero.
    DataObject object{};
    object.firstCollection = &collection;
    ASSERT_EQ(PrintDataObject(&object), TRUE);
    // One column V: the header line, then the printed value and the stored state 1.
    EXPECT_NE(log.text().find(std::string(" V\tRowState\n ") + c.printed + "\t1\n"), std::string::npos)
        << "type " << int{c.type} << " size " << c.size << "\n" << log.text();
  }
}

TEST_F(DataObjectTest, RetrievalByRowAndByCriteria) {
  fill_one_department();
  run("insert into DEPT values (20, 'RESEARCH', 'DALLAS')");
  run("insert into EMP values (4, 'DAVIS', 20, 900)");
  Vector *tables = CreateVector();
  AddElementData(tables, const_cast<char *>("DEPT"));
  AddElementData(tables, const_cast<char *>("EMP"));

  SelectQuery *conditions = CreateSelectQuery();
  const int32_t twenty = 20;
  // The only condition is DEPT.DEPTNO = 20; EMP has none.
  ConditionNode *criteria = CreateCondition(
      CreateSelectColumn("DEPT", nullptr, "DEPTNO", nullptr, 0, NOR_SQL_INT, 0, conditions->pool), &twenty,
      sizeof twenty, QUERY_OPERATOR_EQUAL, conditions->pool);
  DataObject *research = GetDataObjectByCriteria(tables, criteria);
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(rows("DEPT", research), 1);
  // Nothing joins EMP to DEPT here, so all four employees come back.
  EXPECT_EQ(rows("EMP", research), 4);  // no join: every employee

  // Starting from the DEPT 20 row, the EMP rows that refer to it are found through EMP's foreign
  // key: only DAVIS.
  DataObject *byRow = GetDataObjectByRowUnit(tables, GetFirstRowUnit("DEPT", research));
  ASSERT_NE(byRow, nullptr);
  EXPECT_EQ(rows("DEPT", byRow), 1);
  ASSERT_EQ(rows("EMP", byRow), 1);
  EXPECT_STREQ(static_cast<char *>(GetFirstRowUnit("EMP", byRow)->values[1]), "DAVIS");

  Vector *empOnly = CreateVector();
  AddElementData(empOnly, const_cast<char *>("EMP"));
  // The row's table DEPT is not in the list, so no object is built.
  EXPECT_EQ(GetDataObjectByRowUnit(empOnly, GetFirstRowUnit("DEPT", research)), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "RowUnit belongs to table DEPT, which is not present in the tableList.\n"));
  FreeDataObject(byRow);
  FreeDataObject(research);
  FreeSelectQuery(conditions);
  for (Vector *list : {tables, empOnly}) {
    FreeVector(list);
    free(list);
  }
  // A null query gives no object, only an error.
  EXPECT_EQ(GetDataObject(nullptr), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot construct DO. Select Query pointer is NULL.\n"));
}

TEST_F(DataObjectTest, FailedQueryGivesNoObject) {
  // Without EMP the join query returns nothing, so GetDataObject gives null.
  run("drop table EMP");
  SelectQuery *query = join_query({});
  EXPECT_EQ(GetDataObject(query), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot create DataObject.  No entries returned for SelectQuery\n"));
  FreeSelectQuery(query);
}

}  // namespace
