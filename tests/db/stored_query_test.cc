// Stored query definitions on SQLite through ODBC. The fourteen definition
// tables and four sample tables come from the dictionary of
// tests/fixtures/storedquery, are created with CreateAllTables and filled by
// its queries.sql (which describes every stored query it holds).
#include "zorrel/db/stored_query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zorrel/db/query_generation.h"
#include "db/stored_query_fetch.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/data_types.h"
#include "tests/db/db_fixture.h"

namespace {

using qvtest::fixture;

struct FreeText {
  // Releases text from the generator with free.
  void operator()(char *text) const { free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

struct FreeQuery {
  // Frees a query and its pool through FreeSelectQuery.
  void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using Query = std::unique_ptr<SelectQuery, FreeQuery>;

// The four dialects whose generated texts the tests compare.
constexpr unsigned char kDialects[] = {DB_TYPE_MYSQL, DB_TYPE_PGSQL, DB_TYPE_FIREBIRD, DB_TYPE_SQLITE};

// The central stored query (1) as the SQLite generator writes it.
constexpr const char *kCentralSqlite =
    "select DEPT.DNAME as dept_name , COUNT(EMP.EMPNO), SUM(EMP.SAL),r.RNAME as region  \n"
    "from  DEPT  inner join  EMP  on DEPT.DEPTNO = EMP.DEPTNO ,REGION as r , GRADE\n"
    "where (SAL >  '1000'  OR LOC =  'BOSTON' ) AND r.RNAME =  'EAST' "
    "group by DEPT.DNAME,r.RNAME\n"
    "order by DEPT.DNAME desc,r.RNAME  desc ";

class StoredQueryTest : public qvtest::DatabaseTest {
 protected:
  void SetUp() override {
    // The dictionary must be loaded before the DSN map and the connections. The tables are dropped
    // before CreateAllTables so that every test starts with empty tables.
    DatabaseTest::SetUp();
    InitDataDictionary();
    ASSERT_EQ(LoadDataDictFromXMLFile(fixture("storedquery/definitions.xml").c_str()), TRUE);
    ASSERT_EQ(LoadDataDictFromXMLFile(fixture("storedquery/sample.xml").c_str()), TRUE);
    ASSERT_EQ(GetTableDefnList()->count, 18);
    ASSERT_EQ(LoadDataSourceMapEntryFromFile(fixture("storedquery/dsn_table_map.txt").c_str()), TRUE);
    add_sqlite_connection("main");
    ASSERT_EQ(EstablishDBConnections(), TRUE);
    // The map is turned on for SQLite here; generate() turns it off again while it writes a
    // query's text.
    SetDSNMapValid(1, DB_TYPE_SQLITE);
    for (const VectorNode *link = GetTableDefnList()->head; link != nullptr; link = link->next) {
      run(std::string("drop table if exists ") + static_cast<const TableDefn *>(link->element)->name);
    }
    ASSERT_EQ(CreateAllTables(), TRUE);
    std::ifstream statements(fixture("storedquery/queries.sql"));
    ASSERT_TRUE(statements.good());
    // Each non-empty line that does not start with "--" is run as one statement, so every
    // statement in queries.sql must fit on a single line.
    for (std::string line; std::getline(statements, line);) {
      if (!line.empty() && line.rfind("--", 0) != 0) run(line);
    }
  }

  void TearDown() override {
    FreeAllTableDefns();
    DatabaseTest::TearDown();
  }

  static void run(const std::string &statement) {
    // A handle is taken and released for each statement, so that all_handles_free holds between
    // tests.
    ConnectionHandle *handle = GetConnectionHandle("main");
    ASSERT_NE(handle, nullptr);
    qvtest::execute(handle, statement);
    ReleaseConnectionHandle("main");
  }

  // The stored query built by the six loaders.
  static Query load(int32_t queryId) {
    // The loaders all use the query's own pool. A failed loader is reported, but the query is
    // still returned.
    Query query(CreateSelectQuery());
    EXPECT_NE(query, nullptr);
    apr_pool_t *pool = query->pool;
    EXPECT_EQ(LoadStoredQueryColumns(queryId, query.get(), pool), TRUE);
    EXPECT_EQ(LoadStoredQueryTables(queryId, query.get(), pool), TRUE);
    EXPECT_EQ(LoadStoredQueryJoins(queryId, query.get(), pool), TRUE);
    EXPECT_EQ(LoadStoredQueryGroupBy(queryId, query.get(), pool), TRUE);
    EXPECT_EQ(LoadStoredQuerySort(queryId, query.get(), pool), TRUE);
    EXPECT_EQ(LoadStoredQueryCriteria(queryId, query.get(), pool), TRUE);
    return query;
  }

  // The text GenerateSelectQuery gives in the dialect (the map off).
  static std::string generate(SelectQuery *query, unsigned char dialect) {
    const unsigned char mapValid = gv_dsnMapValid;
    // With the map off, gv_defaultDBType chooses the dialect. The map flag is restored afterwards;
    // the default type is not. A null result becomes "(none)".
    gv_dsnMapValid = 0;
    gv_defaultDBType = dialect;
    Text text(GenerateSelectQuery(query));
    gv_dsnMapValid = mapValid;
    return text != nullptr ? std::string(text.get()) : std::string("(none)");
  }

  // Every handle of every pool is free again.
  static bool all_handles_free() {
    for (const VectorNode *pool = gv_connectionPoolVect.head; pool != nullptr; pool = pool->next) {
      const Vector &handles = static_cast<const ConnectionPool *>(pool->element)->handles;
      for (const VectorNode *link = handles.head; link != nullptr; link = link->next) {
        // An owner other than -1 marks a handle as still taken.
        if (static_cast<const ConnectionHandle *>(link->element)->owner != -1) return false;
      }
    }
    return true;
  }

  static ConditionNode *comparison(const char *column, const char *value, unsigned char operatorCode,
                                   apr_pool_t *pool) {
    // The column has no table name and a character type, and the value's length is its strlen.
    SelectColumn *c = CreateSelectColumn(nullptr, nullptr, column, nullptr, 0, NOR_SQL_STANDARD_CHAR, 0, pool);
    return CreateCondition(c, value, static_cast<int32_t>(strlen(value)), operatorCode, pool);
  }

  static Vector *columns(apr_pool_t *pool, std::vector<std::pair<const char *, const char *>> tableColumns) {
    Vector *list = CreateColumnList(pool);
    for (const auto &[table, column] : tableColumns) {
      // List columns are made with type 0 and no aggregate.
      EXPECT_EQ(AddListColumn(pool, CreateListColumn(table, nullptr, column, nullptr, 0, 0, 0, pool), list), TRUE);
    }
    return list;
  }

  // Stored query 1 built with the select-query operations.
  static Query central_by_hand() {
    Query query(CreateSelectQuery());
    apr_pool_t *pool = query->pool;
    EXPECT_EQ(AddColumnToQuery(query.get(), "DEPT", nullptr, "DNAME", "dept_name", 0, NOR_SQL_CHAR, 0), TRUE);
    EXPECT_EQ(AddColumnToQuery(query.get(), "EMP", nullptr, "EMPNO", nullptr, 0, NOR_SQL_INT, QUERY_AGGREGATE_COUNT),
              TRUE);
    EXPECT_EQ(AddColumnToQuery(query.get(), "EMP", nullptr, "SAL", nullptr, 0, NOR_SQL_INT, QUERY_AGGREGATE_SUM), TRUE);
    EXPECT_EQ(AddColumnToQuery(query.get(), "REGION", "r", "RNAME", "region", 0, NOR_SQL_CHAR, 0), TRUE);
    EXPECT_EQ(AddTable(query.get(), CreateTableEntry("REGION", "r", pool)), TRUE);
    EXPECT_EQ(AddTable(query.get(), CreateTableEntry("GRADE", nullptr, pool)), TRUE);
    EXPECT_EQ(AddJoinToQuery(query.get(), "DEPT", nullptr, "EMP", nullptr, INNER_JOIN,
                             columns(pool, {{"DEPT", "DEPTNO"}}), columns(pool, {{"EMP", "DEPTNO"}})),
              TRUE);
    EXPECT_EQ(SetGroupBy(query.get(), CreateGroupBy(columns(pool, {{"DEPT", "DNAME"}, {"r", "RNAME"}}), nullptr, pool)),
              TRUE);
    EXPECT_EQ(SetSort(query.get(), CreateSort(columns(pool, {{"DEPT", "DNAME"}, {"r", "RNAME"}}), 0, pool)), TRUE);
    SetCriteria(query.get(),
                CreateAndCondition(CreateOrCondition(comparison("SAL", "1000", QUERY_OPERATOR_GREATER, pool),
                                                     comparison("LOC", "BOSTON", QUERY_OPERATOR_EQUAL, pool), pool),
                                   comparison("r.RNAME", "EAST", QUERY_OPERATOR_EQUAL, pool), pool));
    return query;
  }
};

TEST_F(StoredQueryTest, StoredQueryGeneratesTheTextOfTheSameQueryBuiltByHand) {
  Query stored = load(1);
  Query byHand = central_by_hand();
  for (const unsigned char dialect : kDialects) {
    SCOPED_TRACE(GetDBTypeName(dialect));
    const std::string text = generate(stored.get(), dialect);
    // The stored and the hand-built query must give the same text in each dialect, and each text
    // is also logged at debug level.
    EXPECT_EQ(text, generate(byHand.get(), dialect));
    EXPECT_TRUE(log_.has("DEBUG", "Generated Select Query: " + text));
  }
  EXPECT_EQ(generate(stored.get(), DB_TYPE_SQLITE), kCentralSqlite);
  // Loading and generating must leave every connection handle free again.
  EXPECT_TRUE(all_handles_free());
}

TEST_F(StoredQueryTest, StoredQueryTextRunsInTheDatabase) {
  Query stored = load(1);
  const std::string text = generate(stored.get(), DB_TYPE_SQLITE);
  ConnectionHandle *handle = GetConnectionHandle("main");
  ResultSet *set = ExecuteQuery(handle, text.c_str());
  ReleaseConnectionHandle("main");
  ASSERT_NE(set, nullptr) << text;
  // The stored query groups the rows into two departments; they come back in descending order.
  EXPECT_EQ(set->rowCount, 2);
  // A descending sort orders every sort column that way.
  std::vector<std::string> names;
  while (NextResultSetRow(set) != nullptr) {
    int32_t size = 0;
    // The value is looked up by the column's alias on the current row.
    const char *name = static_cast<const char *>(GetResultSetValue("dept_name", &size, set));
    names.emplace_back(name != nullptr ? name : "(none)");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SALES", "ACCOUNTING"}));
  FreeResultSet(set);
}

TEST(StoredQueryIds, AnIdIsTheFirstFourBytesOfAValueOfAtLeastFourBytes) {
  using zorrel::stored_query::IdOf;
  const int32_t four = 801;
  // With 802 in an eight-byte value, IdOf reads the first four bytes. These hold 802 on a
  // little-endian machine.
  const int64_t eight = 802;  // a BIGINT column: its low four bytes on this machine
  const int16_t two = 803;
  EXPECT_EQ(IdOf(&four, sizeof four), 801);
  EXPECT_EQ(IdOf(&eight, sizeof eight), 802);
  EXPECT_EQ(IdOf(&two, sizeof two), std::nullopt);
  // A value shorter than four bytes, or with no data, gives no id.
  EXPECT_EQ(IdOf(nullptr, 0), std::nullopt);   // an SQL NULL
  EXPECT_EQ(IdOf(nullptr, 4), std::nullopt);
}

struct GeneratedCase {
  int32_t queryId;
  const char *shows;
  // A null sqlite text means the test expects "(none)" from generate().
  const char *sqlite;       // the SQLite text, or null when the generator refuses the query
  const char *logMessage;   // a debug or error message the load or generation writes, or null
};

// Each stored query shows one rule of the loaders or the generator; query 10 has no rows in the
// definition tables.
const GeneratedCase kGeneratedCases[] = {
    {10, "a query without any rows is refused", nullptr, "\nNo Tables To Be Selected\n"},
    {2, "COUNT without a column name is COUNT(*)", "select  COUNT(*) \nfrom EMP\n", nullptr},
    {3, "columns of tables outside the dictionary, a comparison as the condition root",
     "select e.ENAME,e.SAL,e.DEPTNO \nfrom EMP as e \nwhere e.ENAME LIKE  'A%' ", nullptr},
    {4, "LEFT_JOIN is a left join on BASETABLECOLUMN = REFTABLECOLUMN",
     "select DEPT.DNAME,EMP.ENAME \nfrom  DEPT  left join  EMP  on DEPT.DEPTNO = EMP.DEPTNO "
     "order by DEPT.DNAME,EMP.ENAME  asc ",
     nullptr},
    {5, "an OPERATOR \"or\" is an OR",
     "select EMP.ENAME \nfrom EMP\nwhere ENAME =  'ADAMS'  OR ENAME =  'BLAKE' order by EMP.ENAME  asc ", nullptr},
    {6, "an AND whose right id is in neither table is its left child",
     "select * from EMP\nwhere ENAME =  'ADAMS' ", "\nInvalid ID\n"},
    {7, "a root id in neither table leaves the query without condition", "select * from EMP\n", "\nInvalid ID\n"},
    {8, "an id that repeats its ancestor is an invalid id",
     "select * from EMP\nwhere ENAME =  'BLAKE'  AND ENAME =  'ADAMS' ", "\nInvalid ID\n"},
    {9, "the last SORTTYPE read decides: first bytes 0 then 1 sort ascending",
     "select * from EMP\norder by EMP.ENAME,EMP.SAL  asc ", nullptr},
};

TEST_F(StoredQueryTest, GeneratedTextsOfStoredQueries) {
  for (const GeneratedCase &c : kGeneratedCases) {
    SCOPED_TRACE(c.shows);
    Query query = load(c.queryId);
    EXPECT_EQ(generate(query.get(), DB_TYPE_SQLITE), c.sqlite != nullptr ? c.sqlite : "(none)");
    if (c.logMessage != nullptr) {
      // The message is searched for in the whole captured log, whatever its level.
      EXPECT_NE(log_.messages().find(c.logMessage), std::string::npos);
    }
    EXPECT_TRUE(all_handles_free());
  }
}

TEST_F(StoredQueryTest, ColumnTypesComeFromTheDictionaryByExactNames) {
  Query query = load(3);
  std::vector<unsigned char> types;
  for (const VectorNode *link = query->columns->head; link != nullptr; link = link->next) {
    types.push_back(static_cast<const SelectColumn *>(link->element)->dataType);
  }
  // 'e' is no dictionary table; EMP.SAL is an integer; 'emp' differs in case.
  EXPECT_EQ(types, (std::vector<unsigned char>{NOR_SQL_CHAR, NOR_SQL_INT, NOR_SQL_CHAR}));
  // The condition's column is a character column: its value is quoted in
  // every dialect.
  for (const unsigned char dialect : kDialects) {
    SCOPED_TRACE(GetDBTypeName(dialect));
    EXPECT_NE(generate(query.get(), dialect).find("e.ENAME LIKE  'A%' "), std::string::npos);
  }
}

TEST_F(StoredQueryTest, ConditionTreeShapes) {
  Query invalidChild = load(6);
  // A junction that lost an operand is the operand it kept.
  ConditionNode *root = invalidChild->criteria;
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->column, nullptr);
  EXPECT_STREQ(root->column->columnName, "ENAME");
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right, nullptr);

  Query cycle = load(8);
  root = cycle->criteria;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->operatorCode, QUERY_OPERATOR_AND);
  ASSERT_NE(root->left, nullptr);
  // In query 8 the OR that repeated an ancestor id keeps only its right comparison; that
  // comparison hangs below the root AND.
  EXPECT_EQ(root->left->left, nullptr) << "the OR that repeated its ancestor is its right operand";
  EXPECT_STREQ(static_cast<const char *>(root->left->value), "BLAKE");
  EXPECT_EQ(root->left->parent, root);

  // A comparison keeps the value's length and the operator's code.
  ConditionNode *like = BuildStoredComparison(301, invalidChild->pool);
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(like->operatorCode, QUERY_OPERATOR_LIKE);
  EXPECT_EQ(like->valueLength, 2);
  EXPECT_EQ(like->column->tableName, nullptr);
  EXPECT_EQ(like->column->dataType, NOR_SQL_STANDARD_CHAR);
  // An id that belongs to a junction rather than a comparison gives nullptr.
  EXPECT_EQ(BuildStoredComparison(100, invalidChild->pool), nullptr);  // a BooleanExp id
  EXPECT_TRUE(all_handles_free());
}

TEST_F(StoredQueryTest, PrintStoredCriteriaWritesTheConditionText) {
  const struct {
    int32_t queryId;
    const char *text;
  } cases[] = {
      {1, "\nSAL>1000ORLOC=BOSTONANDr.RNAME=EAST\n"},
      {3, "\ne.ENAMELIKEA%\n"},
      {8, "\nORENAME=BLAKEANDENAME=ADAMS\n"},  // the repeated id adds nothing
      {6, "\nENAME=ADAMSAND\n"},
  };
  // Only the query's pool is used here; PrintStoredCriteria reads the definitions straight from
  // the database.
  Query query(CreateSelectQuery());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.queryId);
    EXPECT_EQ(PrintStoredCriteria(c.queryId, query->pool), TRUE);
    // Operands and operators are logged run together with no spaces, between two newlines.
    EXPECT_TRUE(log_.has("DEBUG", c.text));
  }
  EXPECT_TRUE(all_handles_free());
}

TEST_F(StoredQueryTest, GenerateStoredQueryLogsTheText) {
  EXPECT_EQ(GenerateStoredQuery(1), TRUE);
  EXPECT_TRUE(log_.has("DEBUG", std::string("Generated Select Query: ") + kCentralSqlite));
  // GenerateStoredQuery still returns TRUE for a query without tables; it only logs an error.
  EXPECT_EQ(GenerateStoredQuery(10), TRUE);
  EXPECT_TRUE(log_.has("ERROR", "No Tables selected in select query.\n"));
  EXPECT_TRUE(all_handles_free());
}

// RunAllStoredQueries starts the layer from "../data": the test runs it from
// "<root>/work" with the fixture's files in "<root>/data", after taking the
// set-up's connections and dictionary down again.
class RunAllStoredQueriesTest : public StoredQueryTest {
 protected:
  void SetUp() override {
    StoredQueryTest::SetUp();
    // If the base set-up failed, the copying and the teardown are skipped.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "work");
    for (const char *name : {"datadictionary.txt", "definitions.xml", "sample.xml", "dsn_table_map.txt",
                             "connparams.txt"}) {
      std::filesystem::copy_file(fixture(std::string("storedquery/") + name), root_ / ("data/" + std::string(name)));
    }
    // Everything the base set-up built is taken down again, so that RunAllStoredQueries loads it
    // all itself from the copied files.
    FreeAllConnectionPools();
    FreeAllConnParamsEntries();
    FreeAllDataSourceMapEntries();
    FreeAllTableDefns();
    // Each provider slot is cleared through a reference to the pointer.
    for (const DBProvider *&slot : gv_dbProviders) slot = nullptr;
    gv_dsnMapValid = 0;
    gv_defaultDBType = 0;
  }

  // The temporary root that holds the data and work directories.
  qvtest::TempDir root_;
};

TEST_F(RunAllStoredQueriesTest, RunsEveryStoredQueryAndLogsItsRows) {
  {
    // The working directory is changed only inside this block and is restored before the checks
    // below.
    qvtest::ScopedWorkingDir work(root_.path() / "work");
    EXPECT_EQ(RunAllStoredQueries(), TRUE);
  }
  const std::string log = log_.messages();
  // The provider named "FIREBIRD" is not registered: the connections use the
  // ODBC provider that connparams.txt names.
  EXPECT_EQ(gv_dbProviders[0], FindDBProvider("ODBC"));
  EXPECT_EQ(gv_dbProviders[1], nullptr);
  EXPECT_NE(log.find("Table Name : QueryDetails\n"), std::string::npos);  // the dictionary listing
  // Each query's rows, in QueryDetails order. The statements are generated
  // in the default dialect ("MYSQL"): RunAllStoredQueries does not turn the
  // data-source map on.
  const char *results[] = {
      "dept_name\tEMPNO)\tSAL)\tregion\t\nSALES\t2\t3800\tEAST\t\nACCOUNTING\t2\t3550\tEAST\t\n",
      "COUNT(*)\t\n5\t\n",
      "ENAME\tSAL\tDEPTNO\t\nADAMS\t1100\t10\t\n",
      ("DNAME\tENAME\t\nACCOUNTING\tADAMS\t\nACCOUNTING\tCLARK\t\nOPERATIONS\tNULL\t\nRESEARCH\tDAVIS\t\n"
       "SALES\tBLAKE\t\nSALES\tEVANS\t\n"),
      "ENAME\t\nADAMS\t\nBLAKE\t\n",
  };
  size_t at = 0;
  // Each result must appear at or after the place where the one before it was found, which keeps
  // the results in order.
  for (const char *result : results) {
    SCOPED_TRACE(result);
    const size_t found = log.find(result, at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  // No error may appear anywhere in the whole log text.
  EXPECT_EQ(log_.text().find("[ERROR]"), std::string::npos);
  EXPECT_TRUE(all_handles_free());
}

TEST_F(RunAllStoredQueriesTest, WithoutQueryDetailsTheRunFails) {
  std::filesystem::remove(root_ / "data/dsn_table_map.txt");
  {
    // The map is rewritten with one entry that sends QueryDetails to a source that does not exist.
    std::ofstream map(root_ / "data/dsn_table_map.txt");
    map << "QueryDetails nowhere\n";
  }
  {
    qvtest::ScopedWorkingDir work(root_.path() / "work");
    // With the QueryDetails query failing, the run returns FALSE and logs the error, but it still
    // frees every handle.
    EXPECT_EQ(RunAllStoredQueries(), FALSE);
  }
  EXPECT_TRUE(log_.has("ERROR", "Query failed\n"));
  EXPECT_TRUE(all_handles_free());
}

}  // namespace
