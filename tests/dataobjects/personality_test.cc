// Personalities read from tests/fixtures/personality/personalities.xml over
// the DEPT / EMP / PROJECT dictionary beside it: the definitions the file
// gives, the index table of DEPT and the index rows the data-object save
// path writes, deep retrieval, and retrieval as data objects compared with
// the equivalent hand-written join. The database tests run on SQLite (unit)
// and on a throwaway PostgreSQL server (server).
#include <gtest/gtest.h>

#include <apr_strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zorrel/dataobjects/personality.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/store/column_value.h"
#include "tests/dataobjects/do_fixture.h"
#include "tests/dataobjects/server_choice.h"

namespace {

using qvtest::fixture;

// Texts of a null-terminated array, freed with it.
std::vector<std::string> take_texts(char **array) {
  // take_texts takes ownership: each entry is copied and freed up to the null entry, then the
  // array is freed; a null array gives an empty vector.
  std::vector<std::string> texts;
  for (char **entry = array; entry != nullptr && *entry != nullptr; ++entry) {
    texts.emplace_back(*entry);
    free(*entry);
  }
  free(array);
  return texts;
}

// The dictionary and tables of the fixture on one database ("SQLite" or
// "PostgreSQL"), served by the connection "main", with personalities
// initialised but no file read.
class PersonalityTest : public qvtest::ServerChoiceTest {
 protected:
  // PersonalityDatabaseTest overrides this with its parameter, so the same SetUp serves both
  // SQLite and PostgreSQL.
  virtual std::string database() const { return "SQLite"; }

  // The dictionary must be loaded before CreateTableInDB can build the tables; LOOP_B is checked
  // because the cycle test relies on the LOOP tables being defined.
  void SetUp() override {
    DatabaseTest::SetUp();
    InitDataDictionary();
    ASSERT_EQ(LoadDataDictFromXMLFile(fixture("personality/dictionary.xml").c_str()), TRUE);
    ASSERT_NE(GetTableDefn("LOOP_B"), nullptr);
    ASSERT_NO_FATAL_FAILURE(connect_main(database()));
    // EMP and PROJECT are dropped before DEPT and created after it, the order a reference from
    // them to DEPT needs; dropping DEPT_IDX lets each test see whether reading the file creates
    // it.
    for (const char *table : {"EMP", "PROJECT", "DEPT", "DEPT_IDX", "PROJECT_IDX"}) {
      run(std::string("drop table if exists ") + table);
    }
    for (const char *table : {"DEPT", "EMP", "PROJECT"}) ASSERT_EQ(CreateTableInDB(table, "main"), TRUE);
    // Personalities are initialised but no file is read, so NoPersonalitiesGiveNoLists sees the
    // empty state.
    ASSERT_EQ(InitPersonality(), TRUE);
  }

  void TearDown() override {
    // Personalities are freed before the table definitions, the reverse of the order SetUp built
    // them in.
    FreeAllPersonalityDefns();
    FreeAllTableDefns();
    DatabaseTest::TearDown();
  }

  // An ASSERT inside this helper ends only the helper, not the calling test.
  static void read_fixture_file() {
    ASSERT_EQ(CreatePersonalityFromXMLFile(fixture("personality/personalities.xml").c_str()), TRUE);
  }

  static void run(const std::string &statement) {
    // Each statement takes the "main" handle and gives it back at once, so helpers can be called
    // in any order without holding a handle.
    ASSERT_EQ(ExecuteUpdate(GetConnectionHandle("main"), statement.c_str()), TRUE) << statement;
    ReleaseConnectionHandle("main");
  }

  // Every row of the query, each value as text ("NULL" for NULL).
  static std::vector<std::vector<std::string>> query_rows(const std::string &query) {
    // The handle is released before the set is read; a null set yields no rows, and each value's
    // type comes from the column at its position.
    ResultSet *set = ExecuteQuery(GetConnectionHandle("main"), query.c_str());
    ReleaseConnectionHandle("main");
    std::vector<std::vector<std::string>> rows;
    for (ResultSetRow *row = set != nullptr ? set->rows : nullptr; row != nullptr; row = row->next) {
      std::vector<std::string> cells;
      int32_t column = 0;
      for (ResultSetValue *value = row->values; value != nullptr; value = value->next, ++column) {
        cells.push_back(cell(value->data, value->size, set->columns[column].dataType));
      }
      rows.push_back(cells);
    }
    FreeResultSet(set);
    return rows;
  }

  // A null value reads "NULL"; "?" marks a value ValueToText could not turn into text; the text it
  // returns is freed here.
  static std::string cell(const void *data, int32_t size, int type) {
    if (data == nullptr) return "NULL";
    char *text = ValueToText(data, size, type);
    std::string result = text != nullptr ? text : "?";
    free(text);
    return result;
  }

  // The index rows of DEPT as "<id>:<table>", sorted.
  static std::multiset<std::string> index_rows() {
    std::multiset<std::string> rows;
    for (const auto &row : query_rows("select ID, TABLENAME from DEPT_IDX")) rows.insert(row[0] + ":" + row[1]);
    return rows;
  }

  // The rows of a table in the object, as tuples of texts.
  static std::set<std::vector<std::string>> object_rows(const char *table, DataObject *object) {
    std::set<std::vector<std::string>> rows;
    RowCollection *collection = GetRowCollection(table, object);
    for (RowUnit *row = collection != nullptr ? collection->firstRow : nullptr; row != nullptr; row = row->next) {
      std::vector<std::string> cells;
      for (int32_t i = 0; i < row->valueCount; ++i) {
        cells.push_back(cell(row->values[i], row->lengths[i], collection->columnTypes[i]));
      }
      rows.insert(cells);
    }
    return rows;
  }

  // Three departments: 10 with two employees (one an O'Brien) and a
  // project, 20 with one employee, 30 with nothing; one employee without
  // department.
  static void fill() {
    run("insert into DEPT values (10, 'ACCOUNTING')");
    run("insert into DEPT values (20, 'RESEARCH')");
    run("insert into DEPT values (30, 'SALES')");
    run("insert into EMP values (1, 'ADAMS', 10)");
    // The doubled apostrophe stores O'BRIEN, the text later comparisons expect.
    run("insert into EMP values (2, 'O''BRIEN', 10)");
    run("insert into EMP values (3, 'CLARK', 20)");
    // DRIFTER has no department, so no DEPT row or join brings it in.
    run("insert into EMP values (4, 'DRIFTER', NULL)");
    run("insert into PROJECT values (100, 'LEDGER', 10)");
  }

  // The stored DEPT row with that ID, in a new object (every column, in
  // dictionary order).
  static DataObject *dept_object(int32_t id) {
    Vector *tables = CreateVector();
    AddElementData(tables, const_cast<char *>("DEPT"));
    SelectQuery *conditions = CreateSelectQuery();
    ConditionNode *criteria = CreateCondition(CreateSelectColumn("DEPT", nullptr, "ID", nullptr, 0, NOR_SQL_INT, 0,
                                                                 conditions->pool),
                                              &id, sizeof id, QUERY_OPERATOR_EQUAL, conditions->pool);
    DataObject *object = GetDataObjectByCriteria(tables, criteria);
    FreeSelectQuery(conditions);
    FreeVector(tables);
    free(tables);
    return object;
  }
};

// The same tests on SQLite and PostgreSQL.
class PersonalityDatabaseTest : public PersonalityTest, public ::testing::WithParamInterface<const char *> {
 protected:
  std::string database() const override { return GetParam(); }
};

// Each instance is named after its parameter, so test names end in /SQLite or /PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Databases, PersonalityDatabaseTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// One constituent as the file should give it; nullopt stands for a null tableid or foreign-key
// name.
struct ExpectedConstituent {
  std::optional<std::string> tableid;
  int32_t tableindex;
  unsigned char mandatory;
  std::optional<std::string> fkconstraint;
};

TEST_F(PersonalityTest, FileGivesPersonalitiesWithTheConstituentsThatFollowThem) {
  read_fixture_file();
  // Names and dominant tables come in file order; Ghost keeps NOSUCH although the dictionary has
  // no such table.
  EXPECT_EQ(take_texts(GetPersonalityNames()),
            (std::vector<std::string>{"Department", "Projects", "Ghost", "Lonely"}));
  EXPECT_EQ(take_texts(GetDominantTables()), (std::vector<std::string>{"DEPT", "DEPT", "NOSUCH", "DEPT"}));
  const PersonalityDefn *department = GetPersonalityDefn("Department");
  ASSERT_NE(department, nullptr);
  EXPECT_STREQ(department->description, "Staff & projects");

  // Projects: the constituent naming the dominant table (other case) adds
  // nothing; tableindex "0" ends the reading of its element, so the next has
  // no tableid; <Remark/> cuts the last one off.
  const std::map<std::string, std::vector<ExpectedConstituent>> expected = {
      {"Department", {{"EMP", 1, 1, "FK_EMP_DEPT"}, {"PROJECT", 2, 0, std::nullopt}}},
      {"Projects", {{"PROJECT", 7, 0, std::nullopt}, {std::nullopt, 0, 0, std::nullopt}}},
      {"Ghost", {{"EMP", 0, 0, std::nullopt}}},
      {"Lonely", {}},
  };
  for (const auto &[name, constituents] : expected) {
    SCOPED_TRACE(name);
    const PersonalityDefn *personality = GetPersonalityDefn(name.c_str());
    ASSERT_NE(personality, nullptr);
    // The count is asserted first, so the walk over the vector cannot run past its end.
    ASSERT_EQ(personality->constituentTableVect->count, static_cast<int32_t>(constituents.size()));
    VectorNode *link = personality->constituentTableVect->head;
    for (const ExpectedConstituent &want : constituents) {
      const auto *got = static_cast<const ConstituentTable *>(link->element);
      link = link->next;
      EXPECT_EQ(got->tableid != nullptr ? std::optional<std::string>(got->tableid) : std::nullopt, want.tableid);
      EXPECT_EQ(got->tableindex, want.tableindex);
      EXPECT_EQ(got->mandatory, want.mandatory);
      EXPECT_EQ(got->fkconstraint_id != nullptr ? std::optional<std::string>(got->fkconstraint_id) : std::nullopt,
                want.fkconstraint);
      // Each constituent must carry the dominant table of the personality that holds it.
      EXPECT_EQ(got->dominantTable, personality->dominanttableid);
    }
  }
  // The dominant-table check matches case-sensitively: "dept" is not found.
  EXPECT_EQ(IsDominantTable("DEPT"), TRUE);
  EXPECT_EQ(IsDominantTable("dept"), FALSE);
  EXPECT_EQ(IsDominantTable("EMP"), FALSE);
}

TEST_F(PersonalityTest, ConstituentTablesListsTableidsAndClosesWithNull) {
  read_fixture_file();
  char **department = GetConstituentTables("Department");
  ASSERT_NE(department, nullptr);
  EXPECT_STREQ(department[0], "EMP");
  EXPECT_STREQ(department[1], "PROJECT");
  EXPECT_EQ(department[2], nullptr);
  // The array is passed to take_texts only to free it and its entries.
  take_texts(department);
  // The constituent without tableid is left out.
  EXPECT_EQ(take_texts(GetConstituentTables("Projects")), (std::vector<std::string>{"PROJECT"}));
  char **lonely = GetConstituentTables("Lonely");
  ASSERT_NE(lonely, nullptr);
  EXPECT_EQ(lonely[0], nullptr);
  // An empty list has only the terminating null, so freeing the array is enough.
  free(lonely);

  // Both failures return null and log a reason; an unknown name logs the lookup failure and the
  // null definition.
  EXPECT_EQ(GetConstituentTables(nullptr), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot get constituent tables list.  PersonalityName is NULL\n"));
  EXPECT_EQ(GetConstituentTables("Nobody"), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Personality Nobody not found in gv_personalityDefnVect\n"));
  EXPECT_TRUE(log_.has("ERROR", "Cannot get constituent tables list.  PersonalityDefn is NULL\n"));
}

TEST_F(PersonalityTest, NoPersonalitiesGiveNoLists) {
  // With no file read these return null rather than empty arrays.
  EXPECT_EQ(GetPersonalityNames(), nullptr);
  EXPECT_EQ(GetDominantTables(), nullptr);
  EXPECT_EQ(IsDominantTable("DEPT"), FALSE);
  EXPECT_EQ(GetPersonalityDefn(nullptr), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot get personality.  Personality name is NULL\n"));
}

TEST_F(PersonalityTest, UnreadableFilesAreReported) {
  // A personality inside an entity would be skipped: the file is refused.
  qvtest::TempDir folder;
  const std::string hidden = folder / "hidden.xml";
  qvtest::write_file(hidden,
                     "<!DOCTYPE P [<!ENTITY rows \"<PersonalityConfiguration personalityname='Hidden' "
                     "dominanttableid='DEPT'/>\">]><P>&rows;<PersonalityConfiguration personalityname='Shown' "
                     "dominanttableid='DEPT'/></P>");
  // A broken file, a missing file and one whose personality sits inside an entity are each refused
  // with the same message.
  for (const std::string &path : {fixture("personality/broken.xml"), fixture("personality/missing.xml"), hidden}) {
    EXPECT_EQ(CreatePersonalityFromXMLFile(path.c_str()), FALSE);
    EXPECT_TRUE(log_.has("ERROR", "Could not parse file " + path + "\n")) << path;
  }
  // No personality is kept from any of them, not even the visible Shown in the entity file.
  EXPECT_EQ(gv_personalityDefnVect->count, 0);
}

TEST_F(PersonalityTest, IndexTableIsCreatedOnlyWhenIsindexedFollowsTheTable) {
  read_fixture_file();
  // sqlite_master exists only on SQLite, the fixture's default; the exact CREATE text, double
  // space included, is what the library sends.
  EXPECT_EQ(query_rows("select sql from sqlite_master where name = 'DEPT_IDX'"),
            (std::vector<std::vector<std::string>>{{"CREATE TABLE DEPT_IDX(ID INT,  TABLENAME VARCHAR(40))"}}));
  EXPECT_TRUE(query_rows("select sql from sqlite_master where name = 'PROJECT_IDX'").empty());

  // A second reading finds the table there: the file still reads, and the
  // personalities accumulate (a name is found at its first occurrence).
  read_fixture_file();
  // A second reading appends, giving 4 + 4 = 8 definitions, and lookup by name returns the first
  // of each pair.
  EXPECT_EQ(gv_personalityDefnVect->count, 8);
  EXPECT_EQ(GetPersonalityDefn("Department"), gv_personalityDefnVect->head->element);
}

TEST_F(PersonalityTest, KeyTextsForIndexTablesAndConditions) {
  struct Case {
    std::vector<ColumnDefn *> columns;
    const char *text;
  };
  // Each column gives "NAME TYPE, ": CHAR of length 12 becomes VARCHAR(12), SMALLINT becomes INT,
  // a DATE column gives only its name and a space, and no columns give "".
  Case cases[] = {
      {{qvtest::column("ID", "NOR_SQL_INT")}, "ID INT, "},
      {{CreateColumnDefn("CODE", "NOR_SQL_CHAR", nullptr, 0, 0, nullptr, nullptr, 12, 1, nullptr),
        qvtest::column("N", "NOR_SQL_SMALLINT")},
       "CODE VARCHAR(12), N INT, "},
      {{qvtest::column("AT", "NOR_SQL_DATE")}, "AT "},
      {{}, ""},
  };
  for (Case &c : cases) {
    // The vector starts zeroed on the stack; FreeVector releases its nodes, and the column
    // definitions are freed separately afterwards.
    Vector list{};
    for (ColumnDefn *column : c.columns) AddElementData(&list, column);
    char *text = ConstructPKColumnString(&list);
    EXPECT_STREQ(text, c.text);
    free(text);
    FreeVector(&list);
    for (ColumnDefn *column : c.columns) FreeColumnDefn(column);
  }

  // Key conditions: an integer key, and a text key whose apostrophe cannot
  // end the quoted value.
  apr_pool_t *pool = nullptr;
  ASSERT_EQ(apr_pool_create(&pool, nullptr), APR_SUCCESS);
  const int32_t ten = 10;
  // Values and the row units live in the pool; valueCount is set by hand to the table's two
  // columns, and only the key value is read for the condition.
  void *deptValues[] = {apr_pmemdup(pool, &ten, 4), nullptr};
  int32_t deptLengths[] = {4, 0};
  RowUnit *dept = CreateRowUnit("DEPT", deptValues, deptLengths, pool);
  dept->valueCount = 2;
  char *condition = ConstructPKValueString("DEPT", dept);
  EXPECT_STREQ(condition, "ID = 10 ");
  free(condition);
  // The 13 bytes are the whole text; the expected condition doubles every apostrophe, so the value
  // stays one quoted literal.
  void *regionValues[] = {apr_pstrdup(pool, "N' OR 'x'='x"), nullptr};
  int32_t regionLengths[] = {13, 0};
  RowUnit *region = CreateRowUnit("REGION", regionValues, regionLengths, pool);
  region->valueCount = 2;
  condition = ConstructPKValueString("REGION", region);
  EXPECT_STREQ(condition, "CODE = 'N'' OR ''x''=''x' ");
  free(condition);
  // An unknown table logs both the missing definition and the missing key columns.
  EXPECT_EQ(ConstructPKValueString("NOSUCH", region), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "No table definition found for NOSUCH.\n"));
  EXPECT_TRUE(log_.has("ERROR", "No primary columns in the dominant table.\n"));
  // Destroying the pool frees both row units and their values.
  apr_pool_destroy(pool);

  EXPECT_EQ(GetPKColumnInfo(nullptr), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Cannot get PKColumnInfo.  TableName is NULL\n"));
  // With a null definition the table is looked up by name; the column name must match
  // case-sensitively, so "dept_id" gives -1.
  EXPECT_EQ(GetColIndex("DEPT_ID", "EMP", nullptr), 2);
  EXPECT_EQ(GetColIndex("dept_id", "EMP", GetTableDefn("EMP")), -1);
}

TEST_F(PersonalityTest, RootWalkFollowsForeignKeysAndEndsOnCycles) {
  struct Case {
    const char *table;
    std::vector<std::string> roots;  // "table.column" ("table." for no column)
  };
  const Case cases[] = {
      {"EMP", {"DEPT.ID"}},
      {"DEPT", {"DEPT."}},
      {"LOOP_A", {}},  // LOOP_A.ID -> LOOP_B.ID -> LOOP_A.ID ...
      {"NOSUCH", {}},
  };
  for (const Case &c : cases) {
    Vector roots{}, columns{};
    // Roots and columns are filled as two parallel vectors; a table that is its own root gets a
    // null column, written here as "DEPT.".
    FindRootTable(c.table, nullptr, &roots, &columns);
    std::vector<std::string> found;
    // Both vectors are walked in step, relying on their equal length.
    for (VectorNode *r = roots.head, *k = columns.head; r != nullptr; r = r->next, k = k->next) {
      found.push_back(std::string(static_cast<char *>(r->element)) + "." +
                      (k->element != nullptr ? static_cast<char *>(k->element) : ""));
    }
    EXPECT_EQ(found, c.roots) << c.table;
    FreeVector(&roots);
    FreeVector(&columns);
  }
  EXPECT_TRUE(log_.has("ERROR", "No table definition found for NOSUCH\n"));
}

TEST_F(PersonalityTest, DefinitionIsPrintedAtDebugLevel) {
  read_fixture_file();
  // The definition is written at DEBUG level; a null foreign-key name prints as "(null)".
  EXPECT_EQ(PrintPersonalityDefn("Department"), TRUE);
  EXPECT_TRUE(log_.has("DEBUG",
                       "\n\nPersonality Name: Department\nDescription: Staff & projects\nDominant Table: DEPT\n\n"
                       "Constituent Table Information\n"
                       "Constituent Table Name: EMP\nConstituent Table Index: 1\nForeign Key: FK_EMP_DEPT\n"
                       "Mandatory Status: 1\n\n"
                       "Constituent Table Name: PROJECT\nConstituent Table Index: 2\nForeign Key: (null)\n"
                       "Mandatory Status: 0\n\n\n"));
  EXPECT_EQ(PrintPersonalityDefn(nullptr), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot print personality definition.  PersonalityName is NULL\n"));
  EXPECT_EQ(PrintPersonalityDefn("Nobody"), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot print PersonalityDefn.  personalityDefnPtr is NULL\n"));
}

TEST_P(PersonalityDatabaseTest, SavedRowsKeepTheIndexTable) {
  read_fixture_file();
  run("insert into DEPT values (10, 'ACCOUNTING')");
  run("insert into EMP values (9, 'STORED', 10)");
  DataObject *object = CreateDataObject();
  ASSERT_EQ(AddEmptyRowCollection(object, "EMP", nullptr), TRUE);
  ASSERT_EQ(AddEmptyRowCollection(object, "PROJECT", nullptr), TRUE);
  const char *adams[] = {"1", "ADAMS", "10"};
  const char *clark[] = {"2", "CLARK", "10"};
  const char *again[] = {"9", "TWICE", "10"};  // the key is taken: the insert fails
  const char *drifter[] = {"3", "DRIFTER", nullptr};
  const char *ledger[] = {"100", "LEDGER", "10"};
  // The failing insert still leaves the save TRUE; index rows come from ADAMS and CLARK (10:EMP
  // each) and LEDGER (10:PROJECT); DRIFTER has no department and the row inserted directly gives
  // none.
  for (const char **row : {adams, clark, again, drifter}) ASSERT_EQ(InsertStringRowIntoDO(object, "EMP", row), TRUE);
  ASSERT_EQ(InsertStringRowIntoDO(object, "PROJECT", ledger), TRUE);
  EXPECT_EQ(SaveDataObject(object), TRUE);
  EXPECT_EQ(index_rows(), (std::multiset<std::string>{"10:EMP", "10:EMP", "10:PROJECT"}));

  // Deleting one referring row removes every index row of its key.
  ASSERT_EQ(DeleteRowUnit(GetFirstRowUnit("EMP", object), object), TRUE);
  EXPECT_EQ(SaveDataObject(object), TRUE);
  EXPECT_TRUE(index_rows().empty());
  EXPECT_EQ(query_rows("select count(*) from EMP"), (std::vector<std::vector<std::string>>{{"3"}}));
  FreeDataObject(object);
}

TEST_F(PersonalityTest, FailedIndexWriteLeavesTheRowSaved) {
  read_fixture_file();
  run("insert into DEPT values (10, 'ACCOUNTING')");
  // Without DEPT_IDX the index write fails; the test expects the save to report TRUE and the EMP
  // row to end up stored.
  run("drop table DEPT_IDX");
  DataObject *object = CreateDataObject();
  ASSERT_EQ(AddEmptyRowCollection(object, "EMP", nullptr), TRUE);
  const char *adams[] = {"1", "ADAMS", "10"};
  ASSERT_EQ(InsertStringRowIntoDO(object, "EMP", adams), TRUE);
  EXPECT_EQ(SaveDataObject(object), TRUE);
  EXPECT_TRUE(log_.has("ERROR", "Cannot Add Entry Into Index Table\n"));
  EXPECT_EQ(GetFirstRowUnit("EMP", object)->state, ROW_STATE_STORED);
  EXPECT_EQ(query_rows("select ENAME from EMP"), (std::vector<std::vector<std::string>>{{"ADAMS"}}));
  FreeDataObject(object);
}

TEST_F(PersonalityTest, SavesWithoutPersonalitiesTouchNoIndexTable) {
  // No personality, no index table: saving must not try to write one.
  DataObject *object = CreateDataObject();
  ASSERT_EQ(AddEmptyRowCollection(object, "EMP", nullptr), TRUE);
  const char *adams[] = {"1", "ADAMS", "10"};
  ASSERT_EQ(InsertStringRowIntoDO(object, "EMP", adams), TRUE);
  EXPECT_EQ(SaveDataObject(object), TRUE);
  // No personality is read, so the save must not even enter the index-table code.
  EXPECT_EQ(log_.text().find("Inside AddEntryToIndexTable"), std::string::npos);
  EXPECT_EQ(GetFirstRowUnit("EMP", object)->state, ROW_STATE_STORED);
  FreeDataObject(object);
}

TEST_P(PersonalityDatabaseTest, DeepRetrievalReadsTheIndexedTables) {
  read_fixture_file();
  fill();
  DataObject *dept = dept_object(10);
  ASSERT_NE(dept, nullptr);
  RowUnit *row = GetFirstRowUnit("DEPT", dept);
  ASSERT_NE(row, nullptr);
  // With no index rows deep retrieval returns null and logs the query it ran.
  EXPECT_EQ(DeepRetrieveDO("DEPT", row), nullptr);
  EXPECT_TRUE(log_.has("ERROR",
                       "Query: SELECT TABLENAME FROM DEPT_IDX WHERE ID = 10 . No tables indexed.  Cannot deep "
                       "retrieve DO for DEPT\n"));

  // Only EMP is indexed, so the deep object holds DEPT and the employees of dept 10 and no PROJECT
  // collection.
  run("insert into DEPT_IDX values (10, 'EMP')");
  run("insert into DEPT_IDX values (10, 'EMP')");
  DataObject *deep = DeepRetrieveDO("DEPT", row);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(object_rows("DEPT", deep), (std::set<std::vector<std::string>>{{"10", "ACCOUNTING"}}));
  EXPECT_EQ(object_rows("EMP", deep),
            (std::set<std::vector<std::string>>{{"1", "ADAMS", "10"}, {"2", "O'BRIEN", "10"}}));
  EXPECT_EQ(GetRowCollection("PROJECT", deep), nullptr);
  FreeDataObject(deep);
  FreeDataObject(dept);
}

TEST_P(PersonalityDatabaseTest, PersonalityReadsAsTheLeftJoinOfItsTables) {
  read_fixture_file();
  fill();
  DataObject *object = GetDOFromPersonality("Department");
  ASSERT_NE(object, nullptr);
  // The join gives (10, ADAMS, LEDGER), (10, O'BRIEN, LEDGER), (20, CLARK, NULL) and (30, NULL,
  // NULL), so EMP expects an all-NULL row for 30 and PROJECT one for 20 and 30 alike.
  const auto joined = query_rows(
      "select DEPT.ID, DEPT.NAME, EMP.EMPNO, EMP.ENAME, EMP.DEPT_ID, PROJECT.PROJNO, PROJECT.TITLE, "
      "PROJECT.DEPT_ID from DEPT left join EMP on DEPT.ID = EMP.DEPT_ID left join PROJECT on DEPT.ID = "
      "PROJECT.DEPT_ID");
  ASSERT_EQ(joined.size(), 4u);  // 10 with each of its two employees, 20, 30
  std::map<std::string, std::set<std::vector<std::string>>> expected;
  for (const auto &row : joined) {
    expected["DEPT"].insert({row[0], row[1]});
    expected["EMP"].insert({row[2], row[3], row[4]});
    expected["PROJECT"].insert({row[5], row[6], row[7]});
  }
  for (const char *table : {"DEPT", "EMP", "PROJECT"}) {
    EXPECT_EQ(object_rows(table, object), expected[table]) << table;
  }
  EXPECT_EQ(expected["DEPT"].size(), 3u);
  FreeDataObject(object);

  // Without constituents the personality reads its dominant rows.
  DataObject *lonely = GetDOFromPersonality("Lonely");
  ASSERT_NE(lonely, nullptr);
  EXPECT_EQ(object_rows("DEPT", lonely), expected["DEPT"]);
  FreeDataObject(lonely);
}

TEST_F(PersonalityTest, RetrievalByRowAndByCriteria) {
  read_fixture_file();
  fill();
  DataObject *dept = dept_object(10);
  ASSERT_NE(dept, nullptr);
  // Starting from the DEPT 10 row, the object holds its two employees and its one project.
  DataObject *byRow = GetDOFromPersonalityByRowUnit("Department", GetFirstRowUnit("DEPT", dept));
  ASSERT_NE(byRow, nullptr);
  EXPECT_EQ(object_rows("EMP", byRow).size(), 2u);
  EXPECT_EQ(object_rows("PROJECT", byRow), (std::set<std::vector<std::string>>{{"100", "LEDGER", "10"}}));
  FreeDataObject(byRow);
  FreeDataObject(dept);

  SelectQuery *conditions = CreateSelectQuery();
  const int32_t twenty = 20;
  ConditionNode *criteria = CreateCondition(
      CreateSelectColumn("DEPT", nullptr, "ID", nullptr, 0, NOR_SQL_INT, 0, conditions->pool), &twenty,
      sizeof twenty, QUERY_OPERATOR_EQUAL, conditions->pool);
  // Projects with ID = 20 gives only DEPT 20 and one PROJECT row; EMP is not a constituent, so it
  // has no collection.
  DataObject *byCriteria = GetDOFromPersonalityByCriteria("Projects", criteria);
  ASSERT_NE(byCriteria, nullptr);
  EXPECT_EQ(object_rows("DEPT", byCriteria), (std::set<std::vector<std::string>>{{"20", "RESEARCH"}}));
  EXPECT_EQ(object_rows("PROJECT", byCriteria).size(), 1u);
  EXPECT_EQ(GetRowCollection("EMP", byCriteria), nullptr);
  FreeDataObject(byCriteria);
  FreeSelectQuery(conditions);
}

TEST_F(PersonalityTest, RetrievalFailuresAreReported) {
  read_fixture_file();
  struct Case {
    const char *name;
    const char *message;
  };
  const Case cases[] = {
      {nullptr, "Cannot get Personality.  personalityName is NULL\n"},
      {"Nobody", "No personality found for Nobody\n"},
      {"Ghost", "No table definition found for NOSUCH\n"},
  };
  // Each failing name makes all three retrieval forms return null and log its reason.
  for (const Case &c : cases) {
    EXPECT_EQ(GetDOFromPersonality(c.name), nullptr);
    EXPECT_EQ(GetDOFromPersonalityByRowUnit(c.name, nullptr), nullptr);
    EXPECT_EQ(GetDOFromPersonalityByCriteria(c.name, nullptr), nullptr);
    EXPECT_TRUE(log_.has("ERROR", c.message)) << c.message;
  }
}

TEST_F(PersonalityTest, PluralRetrievalSkipsPersonalitiesThatGiveNothing) {
  read_fixture_file();
  fill();
  Vector names{};
  for (const char *name : {"Nobody", "Department", "Ghost"}) AddElementData(&names, const_cast<char *>(name));
  // Nobody and Ghost fail and are skipped, so the merged object must match Department read alone.
  DataObject *merged = GetDOFromPersonalities(&names);
  ASSERT_NE(merged, nullptr);
  DataObject *single = GetDOFromPersonality("Department");
  ASSERT_NE(single, nullptr);
  for (const char *table : {"DEPT", "EMP", "PROJECT"}) {
    EXPECT_EQ(object_rows(table, merged), object_rows(table, single)) << table;
  }
  EXPECT_TRUE(log_.has("ERROR", "No personality found for Nobody\n"));
  EXPECT_TRUE(log_.has("ERROR", "No table definition found for NOSUCH\n"));
  FreeDataObject(single);
  FreeDataObject(merged);

  // Nothing at all still gives an empty object.
  Vector none{};
  AddElementData(&none, const_cast<char *>("Nobody"));
  // When every name fails the result is still a non-null, empty object.
  DataObject *empty = GetDOFromPersonalitiesByCriteria(&none, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(IsDOEmpty(empty), TRUE);
  FreeDataObject(empty);
  FreeVector(&none);
  FreeVector(&names);
}

}  // namespace
