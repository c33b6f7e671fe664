// The select-query model: constructors, lists and the pool that owns them.
#include "zorrel/db/select_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/data_types.h"
#include "tests/store/log_capture.h"

namespace {

class SelectQueryTest : public ::testing::Test {
 protected:
  // The memory pool must be set up before a query is created. TearDown undoes this in reverse
  // order: it frees the query first, then terminates the pool.
  void SetUp() override {
    ASSERT_EQ(InitializeMemPool(), TRUE);
    query_ = CreateSelectQuery();
    ASSERT_NE(query_, nullptr);
  }
  void TearDown() override {
    FreeSelectQuery(query_);
    TerminateMemPool();
  }

  // Returns the query's columns in list order by walking the vector's links.
  std::vector<const SelectColumn *> columns() const {
    std::vector<const SelectColumn *> out;
    for (VectorNode *link = query_->columns->head; link != nullptr; link = link->next) {
      out.push_back(static_cast<const SelectColumn *>(link->element));
    }
    return out;
  }

  // Captures the whole test's log, which the later checks search with has().
  qvtest::LogCapture log_{4};
  SelectQuery *query_ = nullptr;
};

TEST_F(SelectQueryTest, NewQueryIsEmpty) {
  EXPECT_NE(query_->pool, nullptr);
  EXPECT_EQ(query_->columns->count, 0);
  EXPECT_EQ(query_->joins->count, 0);
  EXPECT_EQ(query_->tables->count, 0);
  EXPECT_EQ(query_->criteria, nullptr);
  EXPECT_EQ(query_->groupBy, nullptr);
  EXPECT_EQ(query_->sort, nullptr);
  EXPECT_EQ(query_->limit, 0);
  EXPECT_EQ(query_->offset, 0);
}

TEST_F(SelectQueryTest, ColumnsCopyTheirTextsIntoThePool) {
  std::string table = "USERS";
  // The table name comes from a std::string that is changed afterwards, so the check below shows
  // the column keeps its own copy.
  SelectColumn *column = CreateSelectColumn(table.c_str(), "u", "NAME", "n", 7, NOR_SQL_CHAR, 0, query_->pool);
  ASSERT_NE(column, nullptr);
  table[0] = 'X';
  EXPECT_STREQ(column->tableName, "USERS");
  EXPECT_STREQ(column->tableAlias, "u");
  EXPECT_STREQ(column->columnName, "NAME");
  EXPECT_STREQ(column->columnAlias, "n");
  EXPECT_EQ(column->number, 7);
  EXPECT_EQ(column->dataType, NOR_SQL_CHAR);
}

TEST_F(SelectQueryTest, ColumnRules) {
  struct Case {
    const char *columnName;
    unsigned char dataType;
    unsigned char aggregate;
    bool made;
    const char *message;
  };
  // A column may lack a name only when it counts (COUNT(*)). NOR_SQL_CLOB is an accepted data type
  // and NOR_SQL_TEXT is refused.
  const Case cases[] = {
      {nullptr, NOR_SQL_INT, QUERY_AGGREGATE_COUNT, true, ""},  // COUNT(*)
      {nullptr, NOR_SQL_INT, QUERY_AGGREGATE_NONE, false, "\nColumn Name is NULL\n"},
      {"A", NOR_SQL_CLOB, 0, true, ""},
      {"A", NOR_SQL_TEXT, 0, false, "\nInvalid Data Type\n"},
  };
  for (const Case &c : cases) {
    // A fresh capture for each case, so that the exact-message comparison sees only this case's
    // output.
    qvtest::LogCapture log(4);
    SelectColumn *column = CreateSelectColumn(nullptr, nullptr, c.columnName, nullptr, 0, c.dataType, c.aggregate,
                                              query_->pool);
    EXPECT_EQ(column != nullptr, c.made) << (c.columnName ? c.columnName : "(none)") << " " << int(c.dataType);
    EXPECT_EQ(log.messages(), c.message);
  }
  qvtest::LogCapture log(4);
  // Unlike CreateSelectColumn, CreateListColumn refuses a missing name even with the COUNT
  // aggregate.
  EXPECT_EQ(CreateListColumn(nullptr, nullptr, nullptr, nullptr, 0, NOR_SQL_INT, QUERY_AGGREGATE_COUNT, query_->pool),
            nullptr)
      << "a list column always needs a name";
  EXPECT_EQ(log.messages(), "\nColumn Name is NULL\n");
}

TEST_F(SelectQueryTest, RemoveSelectColumnUnlinksEveryMatch) {
  ASSERT_EQ(AddColumnToQuery(query_, "T", nullptr, "ID", nullptr, 0, NOR_SQL_INT, 0), TRUE);
  ASSERT_EQ(AddColumnToQuery(query_, "U", nullptr, "ID", nullptr, 0, NOR_SQL_INT, 0), TRUE);
  ASSERT_EQ(AddColumnToQuery(query_, nullptr, nullptr, "id", nullptr, 0, NOR_SQL_INT, 0), TRUE);
  ASSERT_EQ(AddColumnToQuery(query_, "T", nullptr, "NAME", nullptr, 0, NOR_SQL_CHAR, 0), TRUE);

  // Names match regardless of letter case, and a column without a table name matches any table.
  // Here T.ID and the table-less "id" are removed together, while U.ID and T.NAME stay.
  EXPECT_EQ(RemoveSelectColumn(query_, "Id", "t"), TRUE);
  std::vector<const SelectColumn *> left = columns();
  ASSERT_EQ(left.size(), 2u) << "T.ID and the table-less id go; U.ID stays";
  EXPECT_STREQ(left[0]->tableName, "U");
  EXPECT_STREQ(left[1]->columnName, "NAME");

  // When nothing matches, the call returns FALSE, logs an error and leaves the list as it was.
  EXPECT_EQ(RemoveSelectColumn(query_, "MISSING", "T"), FALSE);
  EXPECT_TRUE(log_.has("ERROR", "Invalid Column Name"));
  EXPECT_EQ(query_->columns->count, 2);
}

TEST_F(SelectQueryTest, ConditionsFormATree) {
  SelectColumn *a = CreateSelectColumn("T", nullptr, "A", nullptr, 0, NOR_SQL_INT, 0, query_->pool);
  SelectColumn *b = CreateSelectColumn("T", nullptr, "B", nullptr, 0, NOR_SQL_CHAR, 0, query_->pool);
  ConditionNode *left = CreateCondition(a, "1", 1, QUERY_OPERATOR_EQUAL, query_->pool);
  ConditionNode *right = CreateCondition(b, "x'y", 3, QUERY_OPERATOR_LIKE, query_->pool);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  // Four bytes are compared so that the check also sees the terminating NUL placed after the three
  // value bytes.
  EXPECT_EQ(std::string(static_cast<char *>(right->value), 4), std::string("x'y\0", 4));
  EXPECT_EQ(right->valueLength, 3);

  ConditionNode *both = CreateAndCondition(left, right, query_->pool);
  // `left` is used twice: it is the AND's left child and also the OR's right operand.
  ConditionNode *either = CreateOrCondition(both, left, query_->pool);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->operatorCode, QUERY_OPERATOR_AND);
  // A junction node has no column of its own. It links its two children and becomes each child's
  // parent.
  EXPECT_EQ(both->column, nullptr);
  EXPECT_EQ(both->left, left);
  EXPECT_EQ(both->right, right);
  EXPECT_EQ(right->parent, both);
  EXPECT_EQ(either->operatorCode, QUERY_OPERATOR_OR);
  EXPECT_EQ(both->parent, either);
  // SetCriteria returns the query it was given.
  EXPECT_EQ(SetCriteria(query_, either), query_);
  EXPECT_EQ(query_->criteria, either);

  // A comparison needs a column: without one the call returns nullptr and logs an error.
  EXPECT_EQ(CreateCondition(nullptr, "1", 1, QUERY_OPERATOR_EQUAL, query_->pool), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "\nEmpty Column Assigned\n"));
}

TEST_F(SelectQueryTest, JoinOnColumnsSharesOneListForBothSides) {
  const char *names[] = {"ID", "TYPE"};
  // One list of names serves both sides of the join: the base and joined column pointers are the
  // same vector.
  ASSERT_EQ(AddJoinOnColumns(query_, "A", "a", "B", nullptr, LEFT_JOIN, 2, names), TRUE);
  ASSERT_EQ(query_->joins->count, 1);
  const auto *join = static_cast<const JoinSpec *>(query_->joins->head->element);
  EXPECT_STREQ(join->baseTable, "A");
  EXPECT_STREQ(join->baseAlias, "a");
  EXPECT_STREQ(join->joinedTable, "B");
  EXPECT_EQ(join->joinedAlias, nullptr);
  EXPECT_EQ(join->joinType, LEFT_JOIN);
  ASSERT_EQ(join->baseColumns, join->joinedColumns);
  ASSERT_EQ(join->baseColumns->count, 2);
  const auto *type = static_cast<const SelectColumn *>(join->baseColumns->head->next->element);
  EXPECT_STREQ(type->columnName, "TYPE");
  // The shared columns carry no table name. Each column of this list is stored with NOR_SQL_INT.
  EXPECT_EQ(type->tableName, nullptr) << "each side takes its own table's prefix";
  EXPECT_EQ(type->dataType, NOR_SQL_INT);
}

TEST_F(SelectQueryTest, ColumnVectors) {
  const char *names[] = {"ID", "NAME"};
  // MakeColumnVector stores copies of the names, not the caller's pointers, as the pointer check
  // below shows.
  Vector *copies = MakeColumnVector(query_->pool, 2, names);
  ASSERT_NE(copies, nullptr);
  ASSERT_EQ(copies->count, 2);
  EXPECT_STREQ(static_cast<char *>(copies->head->next->element), "NAME");
  EXPECT_NE(copies->head->element, names[0]);

  // MakeColumnVectorForJoin builds select columns that carry the given table name and no
  // aggregate.
  Vector *joinColumns = MakeColumnVectorForJoin(query_->pool, "T", 2, names);
  ASSERT_NE(joinColumns, nullptr);
  const auto *first = static_cast<const SelectColumn *>(joinColumns->head->element);
  EXPECT_STREQ(first->tableName, "T");
  EXPECT_STREQ(first->columnName, "ID");
  EXPECT_EQ(first->aggregate, QUERY_AGGREGATE_NONE);

  const char *withGap[] = {"ID", nullptr};
  // A single null name makes the whole vector fail; both builders log their trace line on the way.
  EXPECT_EQ(MakeColumnVectorForJoin(query_->pool, "T", 2, withGap), nullptr);
  EXPECT_TRUE(log_.has("TRACE", "@@ Inside MakeColumnVector @@\n"));
  EXPECT_TRUE(log_.has("TRACE", "@@ Inside MakeColumnVectorForJoin @@\n"));
  EXPECT_TRUE(log_.has("ERROR", "\nColumn Name is NULL\n"));
}

TEST_F(SelectQueryTest, TablesGroupingAndSorting) {
  ASSERT_EQ(AddTable(query_, CreateTableEntry("USERS", "u", query_->pool)), TRUE);
  ASSERT_EQ(AddTable(query_, CreateTableEntry("GROUPS", nullptr, query_->pool)), TRUE);
  // A null table entry is refused and the count stays at 2.
  EXPECT_EQ(AddTable(query_, nullptr), FALSE);
  EXPECT_EQ(query_->tables->count, 2);

  Vector *list = CreateColumnList(query_->pool);
  ASSERT_EQ(AddListColumn(query_->pool, CreateListColumn("USERS", "u", "CITY", nullptr, 0, NOR_SQL_CHAR, 0, query_->pool),
                          list),
            TRUE);
  SelectColumn *counted = CreateSelectColumn("USERS", nullptr, "ID", nullptr, 0, NOR_SQL_INT, QUERY_AGGREGATE_COUNT,
                                             query_->pool);
  // The HAVING condition compares a COUNT column with 5. The same column list serves as the GROUP
  // BY list and, below, as the sort list.
  GroupBySpec *groupBy = CreateGroupBy(list, CreateCondition(counted, "5", 1, QUERY_OPERATOR_GREATER, query_->pool),
                                       query_->pool);
  EXPECT_EQ(SetGroupBy(query_, groupBy), TRUE);
  SortSpec *sort = CreateSort(list, 0, query_->pool);
  EXPECT_EQ(SetSort(query_, sort), TRUE);
  EXPECT_EQ(query_->groupBy->columns, list);
  EXPECT_EQ(query_->groupBy->having->column, counted);
  // A sort flag of 0 means descending.
  EXPECT_EQ(query_->sort->ascending, 0);

  Vector *baseColumns = CreateColumnList(query_->pool);
  // The same empty list is passed as both the base and the joined columns, and the join is still
  // accepted.
  EXPECT_EQ(AddJoinToQuery(query_, "USERS", nullptr, "GROUPS", "g", INNER_JOIN, baseColumns, baseColumns), TRUE);
  // The lists' links are freed with the pool: the sanitizer's leak check
  // covers it when the query is freed.
}

TEST(SelectQuery, FreeOfNoneDoesNothing) { FreeSelectQuery(nullptr); }

}  // namespace
