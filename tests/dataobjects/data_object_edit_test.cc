// Editing data objects and saving them: inserts with generated ids and
// defaults, updates, deletes by criteria, setters, merge, clone, and saving
// in foreign-key order on SQLite through ODBC.
#include <gtest/gtest.h>

#include <apr_strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorrel/dataobjects/data_object.h"
#include "zorrel/store/sequence_generator.h"
#include "tests/dataobjects/do_fixture.h"

namespace {

using qvtest::int_value;

// Each test starts from one department and its employees, read through the DEPT-EMP join into
// object_; a sequence table backs the generated EMPNOs.
class DataObjectEditTest : public qvtest::DataObjectTest {
 protected:
  void SetUp() override {
    DataObjectTest::SetUp();
    // The sequence state row must exist before InitSequenceMap and SequenceGenerator run; with 900
    // stored as the batch end, the first generated EMPNO is 901.
    run("drop table if exists SeqGenState");
    run("create table SeqGenState (SEQNAME varchar(64), CURRENTBATCHEND integer)");
    run("insert into SeqGenState values ('EMP_SEQ', 900)");
    ASSERT_EQ(InitSequenceMap(), TRUE);
    ASSERT_EQ(SequenceGenerator(), TRUE);
    fill_one_department();
    // The rows are filled before the join is read, so object_ starts with stored rows in state 1.
    query_ = join_query({});
    object_ = GetDataObject(query_);
    ASSERT_NE(object_, nullptr);
  }

  // object_ may already be nullptr here, because the clone test frees it itself and clears the
  // field.
  void TearDown() override {
    FreeDataObject(object_);
    FreeSelectQuery(query_);
    FreeSequenceMap();
    DataObjectTest::TearDown();
  }

  // An EMP row in the object's pool; a negative number or null text is NULL.
  RowUnit *emp(int32_t empno, const char *name, int32_t deptno, int32_t salary, DataObject *object = nullptr) {
    object = object != nullptr ? object : object_;
    const int32_t numbers[] = {empno, deptno, salary};
    void **values = static_cast<void **>(apr_pcalloc(object->pool, 4 * sizeof(void *)));
    int32_t *lengths = static_cast<int32_t *>(apr_pcalloc(object->pool, 4 * sizeof(int32_t)));
    // The three numbers go to slots 0, 2 and 3 (EMPNO, DEPTNO, SAL), leaving slot 1 for ENAME; a
    // skipped slot keeps the null value and zero length from apr_pcalloc.
    const int slots[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
      if (numbers[i] < 0) continue;
      values[slots[i]] = apr_pmemdup(object->pool, &numbers[i], 4);
      lengths[slots[i]] = 4;
    }
    if (name != nullptr) {
      // The name is copied with its terminator, but its length is recorded without it: "KING"
      // takes 5 bytes and gets length 4.
      values[1] = apr_pmemdup(object->pool, name, strlen(name) + 1);
      lengths[1] = static_cast<int32_t>(strlen(name));
    }
    return CreateRowUnit("EMP", values, lengths, object->pool);
  }

  // Row states in list order. The assertions show 1 for a stored row, 2 for inserted, 5 for
  // updated, 9 and 13 for a deleted stored or updated row, and 10 for inserted then deleted.
  std::vector<int> states(const char *table, DataObject *object = nullptr) {
    std::vector<int> out;
    for (RowUnit *row = GetFirstRowUnit(table, object != nullptr ? object : object_); row != nullptr; row = row->next) {
      out.push_back(row->state);
    }
    return out;
  }

  SelectQuery *query_ = nullptr;
  DataObject *object_ = nullptr;
};

TEST_F(DataObjectEditTest, InsertTakesGeneratedIdsAndDefaultsAndRefusesADuplicateKey) {
  // The value -1 leaves EMPNO and SAL null, so InsertRowUnit fills them: the next number of the
  // reserved batch and SAL's default.
  RowUnit *evans = emp(-1, "EVANS", 10, -1);
  ASSERT_EQ(InsertRowUnit(evans, object_), TRUE);
  EXPECT_EQ(evans->state, 2);
  EXPECT_EQ(evans->valueCount, 4);
  EXPECT_EQ(int_value(evans->values[0]), 901);  // next identifier of the reserved batch
  EXPECT_EQ(evans->lengths[0], 4);
  EXPECT_EQ(int_value(evans->values[3]), 100);  // SAL's default
  EXPECT_EQ(evans->lengths[3], 4);
  EXPECT_EQ(GetLastRowUnit("EMP", object_), evans);
  RowUnit *second = emp(-1, "FORD", 10, 5);
  ASSERT_EQ(InsertRowUnit(second, object_), TRUE);
  EXPECT_EQ(int_value(second->values[0]), 902);

  // EMPNO 2 is already loaded, so the key EMP|2 is refused; the count stays at 5 (three loaded
  // plus EVANS and FORD) and the refused row keeps state 0.
  RowUnit *duplicate = emp(2, "GREEN", 10, 5);
  EXPECT_EQ(InsertRowUnit(duplicate, object_), FALSE);
  EXPECT_TRUE(log_.has("DEBUG", "Row with keyStr EMP|2 already exists.\n"));
  EXPECT_EQ(rows("EMP", object_), 5);
  EXPECT_EQ(duplicate->state, 0);

  RowUnit *stranger = CreateRowUnit("NOPE", nullptr, nullptr, object_->pool);
  EXPECT_EQ(InsertRowUnit(stranger, object_), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "The RowUnit belongs to Table NOPE, which is not in DO\n"));

  // The texts are inserted as one row; the null SAL gets the default 100. The second call repeats
  // key 8 and fails.
  const char *texts[] = {"8", "HALL", "10", nullptr};
  ASSERT_EQ(InsertStringRowIntoDO(object_, "EMP", texts), TRUE);
  RowUnit *hall = GetLastRowUnit("EMP", object_);
  EXPECT_EQ(int_value(hall->values[0]), 8);
  EXPECT_STREQ(static_cast<char *>(hall->values[1]), "HALL");
  EXPECT_EQ(int_value(hall->values[3]), 100);
  EXPECT_EQ(InsertStringRowIntoDO(object_, "EMP", texts), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot insert RowUnit.\n"));

  // The helpers take a count followed by that many entries. The column list carries a null after
  // its four names, and values[1] is null because a null was passed.
  char **columns = MakeColumnList(object_, 4, "EMPNO", "ENAME", "DEPTNO", "SAL");
  char **values = MakeStringColumnValuesList(object_, 2, "9", nullptr);
  int32_t *lengths = MakeLengthList(object_, 3, 4, 0, 7);
  EXPECT_STREQ(columns[3], "SAL");
  EXPECT_EQ(columns[4], nullptr);
  EXPECT_STREQ(values[0], "9");
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(lengths[2], 7);
}

TEST_F(DataObjectEditTest, UpdateFindAndDeleteByKeyAndByCriteria) {
  RowUnit *missing = emp(99, "NOBODY", 10, 1);
  // EMPNO 99 is not in the object, so both update and find fail and every state stays at 1.
  EXPECT_EQ(UpdateRowUnit(missing, object_), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Row to be updated is not present in DO. \n"));
  EXPECT_EQ(FindRowUnit(missing, object_), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Row to be found is not present in DO. \n"));
  EXPECT_EQ(states("EMP"), (std::vector<int>{1, 1, 1}));

  RowUnit *changed = emp(2, "BLAKE", 10, 3000);
  ASSERT_EQ(UpdateRowUnit(changed, object_), TRUE);
  RowUnit *blake = GetNthRowUnit(2, "EMP", object_);
  EXPECT_EQ(FindRowUnit(changed, object_), blake);
  // After the update, the stored row holds the new row's value array itself rather than a copy,
  // and its state becomes 5.
  EXPECT_EQ(blake->values, changed->values);
  EXPECT_EQ(int_value(blake->values[3]), 3000);
  EXPECT_EQ(states("EMP"), (std::vector<int>{1, 5, 1}));

  // SAL is NULL for CLARK: the comparison does not hold for it.
  EXPECT_EQ(FindRowUnitOnCriteria("EMP", object_, "SAL>2000"), blake);
  EXPECT_EQ(states("EMP"), (std::vector<int>{1, 5, 1}));
  // SAL>1000 matches the first two rows, and a delete adds 8 to the state: 1 becomes 9 and the
  // updated BLAKE's 5 becomes 13.
  EXPECT_EQ(DeleteRowUnitOnCriteria("EMP", object_, "SAL>1000"), TRUE);
  EXPECT_EQ(states("EMP"), (std::vector<int>{9, 13, 1}));
  // A criteria string that does not parse makes the delete fail.
  EXPECT_EQ(DeleteRowUnitOnCriteria("EMP", object_, "SAL >>> 1"), FALSE);
  EXPECT_EQ(FindRowUnitOnCriteria("EMP", object_, "ENAME='NOBODY'"), nullptr);
  // Deleting the only DEPT row gives it state 9, the same as a deleted stored EMP row.
  EXPECT_EQ(DeleteRowUnit(GetFirstRowUnit("DEPT", object_), object_), TRUE);
  EXPECT_EQ(states("DEPT"), (std::vector<int>{9}));
}

TEST_F(DataObjectEditTest, SaveWritesReferencedRowsFirstAndOnlyOnce) {
  DataObject *object = CreateDataObject();
  // The tables are added EMP first, so the order DEPT, EMP seen after the save shows that the save
  // reordered them.
  ASSERT_EQ(AddEmptyRowCollection(object, "EMP", nullptr), TRUE);
  ASSERT_EQ(AddEmptyRowCollection(object, "DEPT", nullptr), TRUE);
  EXPECT_EQ(names(GetTableList(object)), (std::vector<std::string>{"EMP", "DEPT"}));
  // KING refers to department 30, which exists only in this object until the save.
  ASSERT_EQ(InsertRowUnit(emp(7, "KING", 30, 5000, object), object), TRUE);
  void *deptValues[3] = {nullptr, apr_pstrdup(object->pool, "SALES"), apr_pstrdup(object->pool, "CHICAGO")};
  int32_t deptLengths[3] = {4, 5, 7};
  const int32_t thirty = 30;
  deptValues[0] = apr_pmemdup(object->pool, &thirty, 4);
  ASSERT_EQ(InsertRowIntoDO(object, "DEPT", deptValues, deptLengths), TRUE);

  // With foreign keys enforced, an EMP row written before its DEPT fails.
  ConnectionHandle *handle = GetConnectionHandle("main");
  ASSERT_EQ(ExecuteUpdate(handle, "PRAGMA foreign_keys = ON"), TRUE);
  ReleaseConnectionHandle("main");
  EXPECT_EQ(SaveDataObject(object), TRUE);
  EXPECT_FALSE(log_.has("ERROR", "Error in executing update query \n"));
  // After the save the object's table list is in write order, with the referenced table first, and
  // both rows are back at state 1.
  EXPECT_EQ(names(GetTableList(object)), (std::vector<std::string>{"DEPT", "EMP"}));
  EXPECT_EQ(states("EMP", object), (std::vector<int>{1}));
  EXPECT_EQ(states("DEPT", object), (std::vector<int>{1}));
  EXPECT_EQ(count("select count(*) from EMP where DEPTNO = 30"), 1);

  // Only the log text written after this point, that of the second save, is searched.
  const std::string before = log_.messages();
  EXPECT_EQ(SaveDataObject(object), TRUE);
  const std::string second = log_.messages().substr(before.size());
  EXPECT_EQ(second.find("QueryPtr is NULL.\n"), std::string::npos) << "unchanged rows are passed over: " << second;
  // The counts include SetUp's department and three employees: DEPT 1 + 1 and EMP 3 + 1, so the
  // second save wrote no row again.
  EXPECT_EQ(count("select count(*) from DEPT"), 2);
  EXPECT_EQ(count("select count(*) from EMP"), 4);
  FreeDataObject(object);
}

TEST_F(DataObjectEditTest, StatesChooseTheStatement) {
  // DEPT 10: update; EMP 1: delete; EMP 2: nothing; a new row deleted again: nothing.
  ASSERT_EQ(SetValueForRowUnit("LOC", "DEPT", "BOSTON", 6, object_), TRUE);
  ASSERT_EQ(DeleteRowUnit(GetFirstRowUnit("EMP", object_), object_), TRUE);
  RowUnit *fresh = emp(40, "LANE", 10, 1);
  ASSERT_EQ(InsertRowUnit(fresh, object_), TRUE);
  ASSERT_EQ(DeleteRowUnit(fresh, object_), TRUE);
  RowUnit *odd = GetNthRowUnit(2, "EMP", object_);
  // State 4 matches none of the handled states, so the save logs it as invalid and leaves the row
  // alone; SaveDataObject still returns TRUE.
  odd->state = 4;
  EXPECT_EQ(SaveDataObject(object_), TRUE);
  EXPECT_TRUE(log_.has("ERROR", "Invalid State for keyStr.  Cannot Save.\n"));
  // The deleted first row returns to state 1 once its delete is written. The row inserted and
  // deleted again keeps state 10 and is never written, so EMP 40 is absent and two EMP rows
  // remain.
  EXPECT_EQ(states("EMP"), (std::vector<int>{1, 4, 1, 10}));
  EXPECT_EQ(count("select count(*) from DEPT where LOC = 'BOSTON'"), 1);
  EXPECT_EQ(count("select count(*) from EMP"), 2);
  EXPECT_EQ(count("select count(*) from EMP where EMPNO = 40"), 0);
}

TEST_F(DataObjectEditTest, NotNullableColumnWithoutDefaultIsNotSaved) {
  RowUnit *nameless = emp(50, nullptr, 10, 1);
  ASSERT_EQ(InsertRowUnit(nameless, object_), TRUE);
  // ENAME is null and the column has no default, so the row is never turned into a row object; it
  // stays at state 2 and nothing reaches the database.
  EXPECT_EQ(SaveRowUnit(nameless, object_), FALSE);
  EXPECT_NE(log_.messages().find("Cannot save RowUnit. Column ENAME is not not nullable and does not have a default "
                                 "value\nCannot convert RowUnit to RowObject.\n"),
            std::string::npos);
  EXPECT_EQ(nameless->state, 2);
  EXPECT_EQ(count("select count(*) from EMP where EMPNO = 50"), 0);
}

TEST_F(DataObjectEditTest, MergeAddsMissingTablesOnceAndCarriesChanges) {
  DataObject *source = CreateDataObject();
  ASSERT_EQ(AddEmptyRowCollection(source, "EMP", nullptr), TRUE);
  ASSERT_EQ(InsertRowUnit(emp(7, "KING", 10, 5000, source), source), TRUE);
  DataObject *target = CreateDataObject();
  // The merge returns the target, which gets its own copy of the row with the inserted state 2.
  ASSERT_EQ(MergeDataObject(target, source), target);
  ASSERT_EQ(ContainsTableInDO("EMP", target), TRUE);
  EXPECT_EQ(states("EMP", target), (std::vector<int>{2}));
  EXPECT_NE(GetFirstRowUnit("EMP", target), GetFirstRowUnit("EMP", source));
  // A second merge of the same row is refused by key and logged, yet the merge still returns the
  // target and neither object's states change.
  ASSERT_EQ(MergeDataObject(target, source), target);
  EXPECT_TRUE(log_.has("ERROR", "Cannot Insert Row with keystring EMP|7.  Row already exists."));
  EXPECT_EQ(states("EMP", target), (std::vector<int>{2}));
  EXPECT_EQ(states("EMP", source), (std::vector<int>{2}));

  // Updated and deleted rows of a table both objects hold.
  DataObject *copy = CloneDataObject(object_);
  ASSERT_EQ(SetValueForRowUnit("SAL", "EMP", "\x10\x27\0\0", 4, object_), TRUE);  // 10000
  ASSERT_EQ(DeleteRowUnit(GetFirstRowUnit("EMP", object_), object_), TRUE);
  // Merging the edited object_ into its unchanged clone carries over the delete (9) of the first
  // row and the update (5) of the last, whose new SAL is read back.
  ASSERT_EQ(MergeDataObject(copy, object_), copy);
  EXPECT_EQ(states("EMP", copy), (std::vector<int>{9, 1, 5}));
  EXPECT_EQ(int_value(GetLastRowUnit("EMP", copy)->values[3]), 10000);
  FreeDataObject(copy);
  FreeDataObject(target);
  FreeDataObject(source);
}

// Rows merged into an object that lacks their table keep their states, so
// that saving the merged object writes only what changed: the stored rows are
// not inserted a second time.
TEST_F(DataObjectEditTest, MergeIntoAnObjectWithoutTheTableKeepsEachRowsState) {
  // object_ gets one row of each kind: deleted (9), unchanged (1), updated (5) and inserted (2).
  ASSERT_EQ(DeleteRowUnit(GetFirstRowUnit("EMP", object_), object_), TRUE);
  RowUnit *raised = GetLastRowUnit("EMP", object_);
  const int32_t salary = 3000;
  raised->values[3] = apr_pmemdup(object_->pool, &salary, 4);
  raised->lengths[3] = 4;
  // Setting the update flag by hand turns the stored row's 1 into 5, the state the assertion below
  // expects.
  raised->state |= ROW_STATE_UPDATED;
  ASSERT_EQ(InsertRowUnit(emp(40, "LANE", 10, 1), object_), TRUE);
  ASSERT_EQ(states("EMP"), (std::vector<int>{9, 1, 5, 2}));

  DataObject *target = CreateDataObject();
  ASSERT_EQ(MergeDataObject(target, object_), target);
  EXPECT_EQ(states("DEPT", target), (std::vector<int>{1}));
  EXPECT_EQ(states("EMP", target), (std::vector<int>{9, 1, 5, 2}));
  // Expected after the save: DEPT unchanged at one row, EMP 3 - 1 deleted + 1 inserted = 3 rows,
  // EMPNO 3 with SAL 3000, and EMP 40 present.
  EXPECT_EQ(SaveDataObject(target), TRUE);
  EXPECT_FALSE(log_.has("ERROR", "Error in executing update query \n")) << log_.messages();
  EXPECT_EQ(count("select count(*) from DEPT"), 1);
  EXPECT_EQ(count("select count(*) from EMP"), 3);
  EXPECT_EQ(count("select SAL from EMP where EMPNO = 3"), 3000);
  EXPECT_EQ(count("select count(*) from EMP where EMPNO = 40"), 1);
  FreeDataObject(target);
}

// A row whose insert was committed while its answer was lost is found by its
// key at the next save instead of failing on its own duplicate for ever.
TEST_F(DataObjectEditTest, RowWhoseInsertAnswerWasLostIsStoredOnce) {
  // While answer_lost() is true the save reports failure and the row stays at state 2. The next
  // save must find EMP 60 already stored, end at state 1 and leave a single row.
  qvtest::install_lost_answers();
  RowUnit *added = emp(60, "LOST", 10, 1);
  ASSERT_EQ(InsertRowUnit(added, object_), TRUE);
  qvtest::answer_lost() = true;
  EXPECT_EQ(SaveRowUnit(added, object_), FALSE);
  qvtest::answer_lost() = false;
  EXPECT_EQ(added->state, 2);
  EXPECT_EQ(SaveRowUnit(added, object_), TRUE) << log_.messages();
  EXPECT_EQ(added->state, 1);
  EXPECT_EQ(count("select count(*) from EMP where EMPNO = 60"), 1);
}

// Without a connection the read and the save go on to the statement entries,
// which name the missing handle and the statement.
TEST_F(DataObjectEditTest, MissingConnectionIsNamedWithItsStatement) {
  ASSERT_EQ(SetValueForRowUnit("LOC", "DEPT", "BOSTON", 6, object_), TRUE);
  // With every pool freed, both the read and the single-row save fail; the DEPT row keeps its
  // updated state 5, so a later save would still write it.
  FreeAllConnectionPools();
  EXPECT_EQ(GetDataObject(query_), nullptr);
  EXPECT_NE(log_.messages().find("ConnectionHandle NULL in ExecuteQuery for Query select "), std::string::npos)
      << log_.messages();
  EXPECT_EQ(SaveRowUnit(GetFirstRowUnit("DEPT", object_), object_), FALSE);
  EXPECT_NE(log_.messages().find("ConnectionHandle NULL in ExecuteUpdate for Query update DEPT set "),
            std::string::npos)
      << log_.messages();
  EXPECT_EQ(GetFirstRowUnit("DEPT", object_)->state, 5);
}

TEST_F(DataObjectEditTest, SettersChangeTheLastRowOrEveryRow) {
  const int32_t raise = 4000;
  // Only the last EMP row is changed, so the states become 1, 1, 5.
  ASSERT_EQ(SetValueForRowUnit("SAL", "EMP", &raise, 4, object_), TRUE);
  EXPECT_EQ(states("EMP"), (std::vector<int>{1, 1, 5}));
  // The row cursor now stands on the last row; every row still changes.
  ASSERT_EQ(SetValueForAllRowUnits("DEPTNO", "EMP", &raise, 4, object_), TRUE);
  EXPECT_EQ(states("EMP"), (std::vector<int>{5, 5, 5}));
  for (RowUnit *row = GetFirstRowUnit("EMP", object_); row != nullptr; row = row->next) {
    EXPECT_EQ(int_value(row->values[2]), 4000);
  }
  // The first row's SAL is still the loaded 1100, because only the last row was set.
  EXPECT_EQ(int_value(GetFirstRowUnit("EMP", object_)->values[3]), 1100);
  EXPECT_EQ(SetValueForRowUnit("SAL", "NOPE", &raise, 4, object_), FALSE);
  // Each failing call has its own log text: an unknown table, an unknown column for one row, and
  // an unknown column for all rows.
  EXPECT_TRUE(log_.has("ERROR", " Table NOPE is not present in DO\n"));
  EXPECT_EQ(SetValueForRowUnit("BONUS", "EMP", &raise, 4, object_), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Passed column BONUS is not present in DO.\n"));
  EXPECT_EQ(SetValueForAllRowUnits("BONUS", "EMP", &raise, 4, object_), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Passed column is not present in DO.\n"));
}

TEST_F(DataObjectEditTest, CloneIsIndependentOfItsSource) {
  DataObject *clone = CloneDataObject(object_);
  ASSERT_NE(clone, nullptr);
  // The clone has its own pool and key hash, with 4 keys: one DEPT row and three EMP rows.
  EXPECT_NE(clone->pool, object_->pool);
  EXPECT_EQ(names(GetTableList(clone)), names(GetTableList(object_)));
  EXPECT_EQ(HashCount(clone->keyHash), 4);
  ASSERT_EQ(SetValueForAllRowUnits("ENAME", "EMP", "X", 1, clone), TRUE);
  EXPECT_STREQ(static_cast<char *>(GetFirstRowUnit("EMP", object_)->values[1]), "ADAMS");
  EXPECT_EQ(states("EMP"), (std::vector<int>{1, 1, 1}));
  // Key 1 is already in the clone's own key hash, so the insert is refused there.
  EXPECT_EQ(InsertRowUnit(emp(1, "DUP", 10, 1, clone), clone), FALSE);  // its own key hash
  // object_ is freed early and cleared so that TearDown does not free it again; the clone's rows
  // must still be readable afterwards.
  FreeDataObject(object_);
  object_ = nullptr;
  EXPECT_STREQ(static_cast<char *>(GetNthRowUnit(3, "EMP", clone)->values[1]), "X");
  EXPECT_EQ(int_value(GetFirstRowUnit("DEPT", clone)->values[0]), 10);
  FreeDataObject(clone);
}

TEST_F(DataObjectEditTest, RowObjectFollowsDictionaryOrder) {
  DataObject *object = CreateDataObject();
  // The columns are listed out of dictionary order: SAL, EMPNO, ENAME.
  char **columns = MakeColumnList(object, 3, "SAL", "EMPNO", "ENAME");
  ASSERT_EQ(AddEmptyRowCollection(object, "EMP", columns), TRUE);
  // The column types follow the given list, so the first is SAL's INT.
  EXPECT_EQ(GetRowCollection("EMP", object)->columnTypes[0], NOR_SQL_INT);
  const int32_t salary = 700, empno = 60;
  void **values = static_cast<void **>(apr_pcalloc(object->pool, 3 * sizeof(void *)));
  int32_t *lengths = MakeLengthList(object, 3, 4, 4, 4);
  values[0] = apr_pmemdup(object->pool, &salary, 4);
  values[1] = apr_pmemdup(object->pool, &empno, 4);
  values[2] = apr_pstrdup(object->pool, "MOSS");
  ASSERT_EQ(InsertRowIntoDO(object, "EMP", values, lengths), TRUE);
  // The row object puts the values in dictionary order EMPNO, ENAME, DEPTNO, SAL, with the
  // unlisted DEPTNO null and the inserted state 2.
  RowObject *row = GetRowObjectFromRowUnit(GetFirstRowUnit("EMP", object), object);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(int_value(row->values[0]), 60);
  EXPECT_STREQ(static_cast<char *>(row->values[1]), "MOSS");
  EXPECT_EQ(row->values[2], nullptr);
  EXPECT_EQ(int_value(row->values[3]), 700);
  EXPECT_EQ(row->state, 2);
  // This null-terminated list has only ENAME and leaves out DEPT's key DEPTNO, so the collection
  // is refused.
  char *keyless[] = {const_cast<char *>("ENAME"), nullptr};
  EXPECT_EQ(AddEmptyRowCollection(object, "DEPT", keyless), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "All Primary key columns were not selected.\n"));
  EXPECT_TRUE(log_.has("ERROR", "ADD ROW COLLECTION FAILED\n"));
  EXPECT_EQ(AddEmptyRowCollection(object, "NOPE", nullptr), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Table Definition not found for NOPE.\n"));
  // A null object is refused as well.
  EXPECT_EQ(AddEmptyRowCollection(nullptr, "EMP", nullptr), FALSE);
  FreeDataObject(object);
}

}  // namespace
