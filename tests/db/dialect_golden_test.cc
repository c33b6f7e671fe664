// Statement texts of the four SQL dialects compared whole with golden texts:
// one table of cases per dialect over the same scenarios (selects and their
// clauses, update, insert, delete, create table), plus the header lines,
// long clauses and result-row conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/db/result_set.h"
#include "zorrel/db/select_query.h"
#include "zorrel/runtime/date_time.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/column_value.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/data_types.h"
#include "tests/db/row_values.h"
#include "tests/store/log_capture.h"

namespace {

// ---------------------------------------------------------------------------
// Dictionary and rows

struct Col {
  // Column description that define() hands to CreateColumnDefn; the type is a text such as
  // "NOR_SQL_INT" or "CHAR", used as it stands.
  const char *name;
  const char *type;
  // Length limit, 0 when the type has none. The golden texts show CHAR with 50 as varchar(51)
  // under PGSQL and varchar(50) elsewhere.
  int32_t maxSize = 0;
  // Default value as text, or null for none; its length is measured with strlen before it is
  // passed on.
  const char *defaultText = nullptr;
  // Written as 1 or 0. Only a column with false here gets NOT NULL in the create-table golden
  // texts, as ID of TASKS and USERS shows.
  bool nullable = true;
  // Written as 1 or 0. USERS.ID sets it, and the golden texts add UNIQUE there in every dialect
  // but FIREBIRD.
  bool unique = false;
};

// One foreign-key reference: a local column of the defined table, the column it points at, and the
// table that owns that column.
struct ForeignKey {
  const char *local;
  const char *refColumn;
  const char *refTable;
};

// Adds a table to the data dictionary: columns go into a vector, the key names and foreign keys
// into one constraint, and all three into a table definition. The ASSERTs return only from this
// helper, not from the calling test, so a failed definition shows up as a failure here and then as
// a later null statement.
void define(const char *table, std::vector<Col> columns, std::vector<const char *> key = {},
            std::vector<ForeignKey> foreignKeys = {}) {
  Vector *vector = CreateVector();
  ASSERT_NE(vector, nullptr);
  for (const Col &c : columns) {
    // A null default gives a size of 0, so strlen never sees a null pointer.
    const int32_t defaultSize = c.defaultText != nullptr ? static_cast<int32_t>(std::strlen(c.defaultText)) : 0;
    ColumnDefn *column = CreateColumnDefn(c.name, c.type, c.defaultText, defaultSize, c.unique ? 1 : 0, nullptr,
                                          nullptr, c.maxSize, c.nullable ? 1 : 0, nullptr);
    ASSERT_NE(column, nullptr) << c.name;
    // Columns are appended in list order, and the row tests below give their values in this same
    // order.
    ASSERT_EQ(AddElementData(vector, column), TRUE);
  }
  // An empty key list passes a count of 0; NOKEY and FKS get no PRIMARY KEY line, and update or
  // delete on NOKEY is refused.
  ConstraintDefn *constraints = CreateConstraintDefn(key.data(), static_cast<int32_t>(key.size()));
  ASSERT_NE(constraints, nullptr);
  for (const ForeignKey &fk : foreignKeys) {
    // Each reference is added on its own. The golden texts still show FKS's A and B under one
    // FOREIGN KEY clause and C under its own.
    ASSERT_EQ(AddForeignKeyDefn(constraints, CreateForeignKeyDefn(fk.local, fk.refColumn, fk.refTable, 1, 0)), TRUE);
  }
  TableDefn *definition = CreateTableDefn(table, nullptr, vector, constraints);
  ASSERT_NE(definition, nullptr);
  // After this, generators find the table by name until TearDown calls FreeAllTableDefns, so
  // tables defined inside a test do not carry over to the next one.
  ASSERT_EQ(AddTableDefn(definition), TRUE);
}

using qvtest::TestRow;

// Deleter that lets unique_ptr release a SelectQuery through FreeSelectQuery rather than delete.
struct QueryFree {
  void operator()(SelectQuery *query) const { FreeSelectQuery(query); }
};
using Query = std::unique_ptr<SelectQuery, QueryFree>;

// Each scenario owns its query through this handle, and the query is released when the lambda
// returns. The generated text is a separate string that the caller frees.
Query new_query() { return Query(CreateSelectQuery()); }

// Builds a select column from the query's pool, so the column is only usable while that query
// lives. A null name together with QUERY_AGGREGATE_COUNT shows up as COUNT(*) in the golden texts.
SelectColumn *column(SelectQuery *q, const char *table, const char *alias, const char *name, unsigned char type,
                     unsigned char aggregate = 0) {
  return CreateSelectColumn(table, alias, name, nullptr, 0, type, aggregate, q->pool);
}

// A condition takes a pointer to raw value bytes and their length. The operator code is passed
// through unchanged.
ConditionNode *compare(SelectQuery *q, SelectColumn *c, const void *value, int32_t length, unsigned char op) {
  return CreateCondition(c, value, length, op, q->pool);
}
ConditionNode *compare_text(SelectQuery *q, SelectColumn *c, const char *text, unsigned char op) {
  // Passes the text's length without its terminator, so the condition value carries no trailing
  // zero byte.
  return compare(q, c, text, static_cast<int32_t>(std::strlen(text)), op);
}
ConditionNode *compare_int(SelectQuery *q, SelectColumn *c, int32_t number, unsigned char op) {
  // The pointer is to a parameter that dies when this call returns, so the condition must have
  // taken the four bytes by the time CreateCondition returns.
  return compare(q, c, &number, sizeof number, op);
}

void add_table(SelectQuery *q, const char *name, const char *alias = nullptr) {
  // Adds a FROM entry with an optional alias. The golden texts write that alias with "as" in most
  // dialects and without it in FIREBIRD.
  ASSERT_EQ(AddTable(q, CreateTableEntry(name, alias, q->pool)), TRUE);
}

// ---------------------------------------------------------------------------
// Scenarios: each builds its input, runs one operation of the dialect and
// returns the new text (or null).

using Run = std::function<char *(const QueryGenerator &)>;

// A named operation. generate() finds it by comparing its name with the golden table's scenario
// string, so the two spellings must match exactly.
struct Scenario {
  const char *name;
  Run run;
};

// Returns the generator's heap text as it is; a null return means the dialect refused the query.
char *select_of(const QueryGenerator &g, SelectQuery *q) { return g.generateSelect(q); }

// Builds a one-table select with the given limit and offset, taken by value. For example, (0, 7)
// gives PGSQL "select * from T\n" with no offset, but FIREBIRD "select skip 7  * ...".
Run paged(int32_t limit, int32_t offset) {
  return [=](const QueryGenerator &g) {
    Query q = new_query();
    add_table(q.get(), "T");
    q->limit = limit;
    q->offset = offset;
    return select_of(g, q.get());
  };
}

const std::vector<Scenario> &scenarios() {
  // Built once on first use and shared by every test and dialect, so a scenario must not change
  // any state it does not rebuild itself.
  static const std::vector<Scenario> all = {
      {"select all from one table", paged(0, 0)},
      {"limit 5 offset 0", paged(5, 0)},
      {"limit 0 offset 7", paged(0, 7)},
      {"limit 10 offset 7", paged(10, 7)},
      {"users and groups",
       [](const QueryGenerator &g) {
         Query q = new_query();
         AddSelectColumn(q.get(), column(q.get(), nullptr, "a", "id", NOR_SQL_INT));
         // The aggregate column has no table, alias or name. With limit 10 and offset 20, MYSQL
         // writes "limit 20 , 10", with the offset first.
         AddSelectColumn(q.get(), column(q.get(), nullptr, nullptr, nullptr, NOR_SQL_INT, QUERY_AGGREGATE_COUNT));
         add_table(q.get(), "USERS", "a");
         add_table(q.get(), "GROUPS");
         q->limit = 10;
         q->offset = 20;
         return select_of(g, q.get());
       }},
      {"condition tree",
       [](const QueryGenerator &g) {
         Query q = new_query();
         add_table(q.get(), "T");
         ConditionNode *a = compare_int(q.get(), column(q.get(), "T", nullptr, "A", NOR_SQL_INT), 1, 5);
         ConditionNode *b = compare_int(q.get(), column(q.get(), "T", nullptr, "B", NOR_SQL_INT), 2, 5);
         // Two conditions joined by AND; the golden texts show them flat, with no parentheses.
         SetCriteria(q.get(), CreateAndCondition(a, b, q->pool));
         return select_of(g, q.get());
       }},
      {"condition values",
       [](const QueryGenerator &g) {
         // Quoting, LIKE, a boolean, a date record, a range and OR.
         Query q = new_query();
         SelectQuery *p = q.get();
         add_table(p, "T", "t");
         // A one-byte true value. PGSQL writes it as 't' and the other dialects as 1.
         const unsigned char truth = 1;
         // A date record passed whole with NOR_DATE_SIZE bytes; every dialect writes it as
         // '2024-01-05'.
         NorDate day{2024, 1, 5};
         // The apostrophe is doubled in every dialect: 'O''Brien'.
         ConditionNode *name = compare_text(p, column(p, "T", "t", "NAME", NOR_SQL_CHAR), "O'Brien", 5);
         // The C++ literal holds a single backslash. The golden texts keep it as 'a\b%' except
         // MYSQL, which doubles it.
         ConditionNode *like = compare_text(p, column(p, "T", nullptr, "NAME", NOR_SQL_STANDARD_CHAR), "a\\b%", 9);
         ConditionNode *flag = compare(p, column(p, nullptr, nullptr, "FLAG", NOR_SQL_BOOLEAN), &truth, 1, 5);
         ConditionNode *date = compare(p, column(p, "T", nullptr, "DAY", NOR_SQL_DATE), &day, NOR_DATE_SIZE, 4);
         // A range given as one text with the INT type. It is written after BETWEEN as " 1 AND 10
         // ", and BetweenValuesAreTwoOperandsOfTheColumnsType checks how such a text is parsed.
         ConditionNode *range = compare_text(p, column(p, "T", nullptr, "N", NOR_SQL_INT), "1 AND 10", 10);
         // The tree nests as OR(name, like) AND (flag AND (date AND range)). Only the OR group
         // gets parentheses in the golden texts, and the AND chain is written flat.
         ConditionNode *tree = CreateAndCondition(
             CreateOrCondition(name, like, p->pool),
             CreateAndCondition(flag, CreateAndCondition(date, range, p->pool), p->pool), p->pool);
         SetCriteria(p, tree);
         return select_of(g, p);
       }},
      {"joins",
       [](const QueryGenerator &g) {
         Query q = new_query();
         SelectQuery *p = q.get();
         const char *names[] = {"ID", "TYPE"};
         // Two column names give a join condition per name, joined with "and": x.ID = B.ID and
         // x.TYPE = B.TYPE.
         AddJoinOnColumns(p, "A", "x", "B", nullptr, INNER_JOIN, 2, names);
         Vector *base = CreateColumnList(p->pool);
         Vector *joined = CreateColumnList(p->pool);
         AddListColumn(p->pool, CreateListColumn(nullptr, nullptr, "ID", nullptr, 0, NOR_SQL_INT, 0, p->pool), base);
         AddListColumn(p->pool, CreateListColumn(nullptr, nullptr, "A_ID", nullptr, 0, NOR_SQL_INT, 0, p->pool),
                       joined);
         // The two lists are paired by position, base column against joined column, giving "on
         // x.ID = c.A_ID". Table D, added after the joins, follows them as ",D".
         AddJoinToQuery(p, "A", "x", "C", "c", LEFT_JOIN, base, joined);
         add_table(p, "D");
         return select_of(g, p);
       }},
      {"unknown join type",
       [](const QueryGenerator &g) {
         Query q = new_query();
         const char *names[] = {"ID"};
         // The join type is a raw number rather than INNER_JOIN or LEFT_JOIN. Every dialect
         // returns null, and RefusalsSayWhy checks for the "Invalid Join Type" log line.
         AddJoinOnColumns(q.get(), "A", nullptr, "B", nullptr, 2, 1, names);
         return select_of(g, q.get());
       }},
      {"group by, having and sort",
       [](const QueryGenerator &g) {
         Query q = new_query();
         SelectQuery *p = q.get();
         AddSelectColumn(p, column(p, "T", "t", "NAME", NOR_SQL_CHAR));
         AddSelectColumn(p, column(p, nullptr, nullptr, nullptr, NOR_SQL_INT, QUERY_AGGREGATE_COUNT));
         AddSelectColumn(p, column(p, "T", nullptr, "N", NOR_SQL_INT, QUERY_AGGREGATE_MAX));
         add_table(p, "T", "t");
         Vector *groups = CreateColumnList(p->pool);
         AddListColumn(p->pool, CreateListColumn("T", "t", "NAME", nullptr, 0, NOR_SQL_CHAR, 0, p->pool), groups);
         AddListColumn(p->pool, CreateListColumn("T", nullptr, "KIND", nullptr, 0, NOR_SQL_CHAR, 0, p->pool), groups);
         ConditionNode *having =
             compare_text(p, column(p, nullptr, nullptr, nullptr, NOR_SQL_CHAR, QUERY_AGGREGATE_COUNT), "1", 2);
         // The grouping columns and the HAVING condition are given together; the golden text
         // writes "group by t.NAME,T.KIND" and "having  COUNT(*)  >  1".
         SetGroupBy(p, CreateGroupBy(groups, having, p->pool));
         Vector *order = CreateColumnList(p->pool);
         AddListColumn(p->pool, CreateListColumn("T", "t", "NAME", nullptr, 0, NOR_SQL_CHAR, 0, p->pool), order);
         AddListColumn(p->pool, CreateListColumn(nullptr, nullptr, "N", nullptr, 0, NOR_SQL_INT, 0, p->pool), order);
         // The golden texts write both sort columns with desc, and N, which has no table, appears
         // bare.
         SetSort(p, CreateSort(order, 0, p->pool));
         return select_of(g, p);
       }},
      {"no tables",
       [](const QueryGenerator &g) {
         // A column with no FROM table; every dialect refuses and logs "No Tables To Be Selected".
         Query q = new_query();
         AddSelectColumn(q.get(), column(q.get(), nullptr, nullptr, "A", NOR_SQL_INT));
         return select_of(g, q.get());
       }},
      {"update key 5 name abc",
       [](const QueryGenerator &g) {
         TestRow row;
         // Values are given as texts with their types, in T's column order (ID, NAME). The key
         // column ID goes to the where part and the rest to set; MYSQL quotes the key as '5'.
         row.value("5", NOR_SQL_INT).value("abc", NOR_SQL_STANDARD_CHAR);
         return g.generateUpdate("T", row.row());
       }},
      {"update absent name",
       [](const QueryGenerator &g) {
         TestRow row;
         // An absent value is written as the keyword NULL in both update and insert.
         row.value("5", NOR_SQL_INT).null(NOR_SQL_STANDARD_CHAR);
         return g.generateUpdate("T", row.row());
       }},
      {"update name that reads NULL",
       [](const QueryGenerator &g) {
         TestRow row;
         // A text that reads NULL is written as the keyword, not as the quoted text 'NULL', in
         // every dialect.
         row.value("5", NOR_SQL_INT).value("NULL", NOR_SQL_STANDARD_CHAR);
         return g.generateUpdate("T", row.row());
       }},
      {"update boolean, text and date",
       [](const QueryGenerator &g) {
         TestRow row;
         // A boolean, a text holding an apostrophe and a backslash, and a date as text. The
         // apostrophe is doubled everywhere, and the backslash is doubled only by MYSQL.
         row.value("1", NOR_SQL_INT)
             .value("TRUE", NOR_SQL_BOOLEAN)
             .value("it's \\ done", NOR_SQL_TEXT)
             .value("2024-01-05", NOR_SQL_DATE);
         return g.generateUpdate("FLAGS", row.row());
       }},
      {"update without key",
       [](const QueryGenerator &g) {
         TestRow row;
         row.value("1", NOR_SQL_INT).value("x", NOR_SQL_STANDARD_CHAR);
         // NOKEY has no primary key, so there is nothing to put in a where clause and every
         // dialect returns null.
         return g.generateUpdate("NOKEY", row.row());
       }},
      {"insert key 5 name abc",
       [](const QueryGenerator &g) {
         TestRow row;
         row.value("5", NOR_SQL_INT).value("abc", NOR_SQL_STANDARD_CHAR);
         // Insert writes values in column order with no column list. PGSQL, FIREBIRD and SQLITE
         // end the statement with ";", and MYSQL does not.
         return g.generateInsert("T", row.row());
       }},
      {"insert absent name",
       [](const QueryGenerator &g) {
         TestRow row;
         row.value("5", NOR_SQL_INT).null(NOR_SQL_STANDARD_CHAR);
         return g.generateInsert("T", row.row());
       }},
      {"insert boolean, text and date",
       [](const QueryGenerator &g) {
         TestRow row;
         row.value("1", NOR_SQL_INT)
             .value("TRUE", NOR_SQL_BOOLEAN)
             .value("it's \\ done", NOR_SQL_TEXT)
             .value("2024-01-05", NOR_SQL_DATE);
         return g.generateInsert("FLAGS", row.row());
       }},
      {"delete key 5",
       [](const QueryGenerator &g) {
         TestRow row;
         row.value("5", NOR_SQL_INT).value("abc", NOR_SQL_STANDARD_CHAR);
         // Only the key value is used: "delete from T  where ID=5". The NAME value does not
         // appear.
         return g.generateDelete("T", row.row());
       }},
      {"delete without key",
       [](const QueryGenerator &g) {
         TestRow row;
         row.value("1", NOR_SQL_INT).value("x", NOR_SQL_STANDARD_CHAR);
         return g.generateDelete("NOKEY", row.row());
       }},
      {"create TASKS", [](const QueryGenerator &g) { return g.generateCreateTable("TASKS"); }},
      {"create unique key", [](const QueryGenerator &g) { return g.generateCreateTable("USERS"); }},
      {"create foreign-key groups", [](const QueryGenerator &g) { return g.generateCreateTable("FKS"); }},
      {"create boolean defaults", [](const QueryGenerator &g) { return g.generateCreateTable("BOOLDEF"); }},
      {"create unknown table", [](const QueryGenerator &g) { return g.generateCreateTable("MISSING"); }},
  };
  // The count here must equal each dialect's golden count, which StatementsMatchTheirGoldenTexts
  // checks first.
  return all;
}

// ---------------------------------------------------------------------------
// Golden texts, one table per dialect; null: no statement.

struct Golden {
  // Must match a Scenario name exactly, because generate() compares the two with strcmp.
  const char *scenario;
  // Null means the dialect must return no statement for this scenario.
  const char *text;
};

// PGSQL expectations. It writes booleans as 't'/'f', adds one to CHAR lengths in varchar, and
// writes "limit n offset m" only when the limit is nonzero.
const Golden kPgsqlGolden[] = {
    {"select all from one table", "select * from T\n"},
    {"limit 5 offset 0", "select * from T\nlimit 5"},
    {"limit 0 offset 7", "select * from T\n"},
    {"limit 10 offset 7", "select * from T\nlimit 10 offset 7"},
    {"users and groups", "select a.id, COUNT(*) \nfrom USERS as a , GROUPS\nlimit 10 offset 20"},
    {"condition tree", "select * from T\nwhere  T.A =  1  AND  T.B =  2 "},
    {"condition values",
     "select * from T as t \nwhere ( t.NAME =  'O''Brien'  OR  T.NAME LIKE  'a\\b%' ) AND FLAG =   't'   AND  "
     "T.DAY >=  '2024-01-05'  AND  T.N BETWEEN  1 AND 10 "},
    {"joins",
     "select * from  A as x  inner join  B  on x.ID = B.ID and x.TYPE = B.TYPE  left join  C as c  on x.ID = c.A_ID ,D\n"},
    {"unknown join type", nullptr},
    {"group by, having and sort",
     "select t.NAME, COUNT(*), MAX(T.N) \nfrom T as t \ngroup by t.NAME,T.KIND\nhaving  COUNT(*)  >  1 order by "
     "t.NAME desc,N  desc "},
    {"no tables", nullptr},
    {"update key 5 name abc", "update T set NAME='abc' where ID=5"},
    {"update absent name", "update T set NAME=NULL where ID=5"},
    {"update name that reads NULL", "update T set NAME=NULL where ID=5"},
    {"update boolean, text and date", "update FLAGS set FLAG='t',NOTE='it''s \\ done',DAY='2024-01-05' where ID=1"},
    {"update without key", nullptr},
    {"insert key 5 name abc", "insert into  T values(5,'abc');"},
    {"insert absent name", "insert into  T values(5,NULL);"},
    {"insert boolean, text and date", "insert into  FLAGS values(1,'t','it''s \\ done','2024-01-05');"},
    {"delete key 5", "delete from T  where ID=5"},
    {"delete without key", nullptr},
    {"create TASKS",
     "CREATE TABLE TASKS(\n\tID int   NOT NULL,\n\tNAME varchar(51) DEFAULT 'x',\n\tOWNER int  ,\n\tPRIMARY "
     "KEY(ID),\n\tFOREIGN KEY(OWNER) REFERENCES USERS (ID) ON DELETE CASCADE\n);\n\n"},
    {"create unique key",
     "CREATE TABLE USERS(\n\tID int   NOT NULL UNIQUE,\n\tNAME varchar(21) DEFAULT 'it''s',\n\tPRIMARY KEY(ID)\n);\n\n"},
    {"create foreign-key groups",
     "CREATE TABLE FKS(\n\tA int  ,\n\tB int  ,\n\tC int  \n,\n\tFOREIGN KEY(A,B) REFERENCES T (X,Y) ON DELETE "
     "CASCADE,\n\tFOREIGN KEY(C) REFERENCES T (x) ON DELETE CASCADE\n);\n\n"},
    {"create boolean defaults",
     "CREATE TABLE BOOLDEF(\n\tYES boolean DEFAULT 't' ,\n\tNO boolean DEFAULT 'f' ,\n\tDAY date,\n\tNOTE text \n\n);\n\n"},
    {"create unknown table", nullptr},
};

// MYSQL expectations. It puts the offset first in limit, quotes key values, doubles backslashes,
// writes booleans as 1/0 and tinyint, adds an INDEX line per foreign-key clause, and ends create
// statements with an engine clause.
const Golden kMysqlGolden[] = {
    {"select all from one table", "select * from T\n"},
    {"limit 5 offset 0", "select * from T\nlimit 5"},
    {"limit 0 offset 7", "select * from T\n"},
    {"limit 10 offset 7", "select * from T\nlimit 7 , 10"},
    {"users and groups", "select a.id, COUNT(*) \nfrom USERS as a , GROUPS\nlimit 20 , 10"},
    {"condition tree", "select * from T\nwhere  T.A =  1  AND  T.B =  2 "},
    {"condition values",
     "select * from T as t \nwhere ( t.NAME =  'O''Brien'  OR  T.NAME LIKE  'a\\\\b%' ) AND FLAG =  1  AND  "
     "T.DAY >=  '2024-01-05'  AND  T.N BETWEEN  1 AND 10 "},
    {"joins",
     "select * from  A as x  inner join  B  on x.ID = B.ID and x.TYPE = B.TYPE  left join  C as c  on x.ID = c.A_ID ,D\n"},
    {"unknown join type", nullptr},
    {"group by, having and sort",
     "select t.NAME, COUNT(*), MAX(T.N) \nfrom T as t \ngroup by t.NAME,T.KIND\nhaving  COUNT(*)  >  1 order by "
     "t.NAME desc,N  desc "},
    {"no tables", nullptr},
    {"update key 5 name abc", "update T set NAME='abc' where ID='5'"},
    {"update absent name", "update T set NAME=NULL where ID='5'"},
    {"update name that reads NULL", "update T set NAME=NULL where ID='5'"},
    {"update boolean, text and date", "update FLAGS set FLAG=1,NOTE='it''s \\\\ done',DAY='2024-01-05' where ID='1'"},
    {"update without key", nullptr},
    {"insert key 5 name abc", "insert into  T values(5,'abc')"},
    {"insert absent name", "insert into  T values(5,NULL)"},
    {"insert boolean, text and date", "insert into  FLAGS values(1,1,'it''s \\\\ done','2024-01-05')"},
    {"delete key 5", "delete from T  where ID='5'"},
    {"delete without key", nullptr},
    {"create TASKS",
     "CREATE TABLE TASKS(\n\tID int   NOT NULL,\n\tNAME varchar(50) DEFAULT 'x',\n\tOWNER int  ,\n\tPRIMARY "
     "KEY(ID),\n\tFOREIGN KEY(OWNER) REFERENCES USERS (ID) ON DELETE CASCADE,\n\tINDEX TASKS_IDX0 (OWNER)\n) "
     "ENGINE = InnoDB;\n\n"},
    {"create unique key",
     "CREATE TABLE USERS(\n\tID int   NOT NULL UNIQUE,\n\tNAME varchar(20) DEFAULT 'it''s',\n\tPRIMARY KEY(ID)\n) "
     "ENGINE = InnoDB;\n\n"},
    {"create foreign-key groups",
     "CREATE TABLE FKS(\n\tA int  ,\n\tB int  ,\n\tC int  \n,\n\tFOREIGN KEY(A,B) REFERENCES T (X,Y) ON DELETE "
     "CASCADE,\n\tINDEX FKS_IDX0 (A,B),\n\tFOREIGN KEY(C) REFERENCES T (x) ON DELETE CASCADE,\n\tINDEX FKS_IDX1 "
     "(C)\n) ENGINE = InnoDB;\n\n"},
    {"create boolean defaults",
     "CREATE TABLE BOOLDEF(\n\tYES tinyint DEFAULT 1 ,\n\tNO tinyint DEFAULT 0 ,\n\tDAY date,\n\tNOTE text \n\n) "
     "ENGINE = InnoDB;\n\n"},
    {"create unknown table", nullptr},
};

// FIREBIRD expectations. Paging goes after "select" as first/skip, there is no "as" before
// aliases, no UNIQUE, booleans are SMALLINT, and TEXT is "blob sub_type text".
const Golden kFirebirdGolden[] = {
    {"select all from one table", "select  * from T\n"},
    {"limit 5 offset 0", "select first 5  * from T\n"},
    {"limit 0 offset 7", "select skip 7  * from T\n"},
    {"limit 10 offset 7", "select first 10 skip 7  * from T\n"},
    {"users and groups", "select first 10 skip 20 a.id, COUNT(*) \nfrom USERS a , GROUPS\n"},
    {"condition tree", "select  * from T\nwhere  T.A =  1  AND  T.B =  2 "},
    {"condition values",
     "select  * from T t \nwhere ( t.NAME =  'O''Brien'  OR  T.NAME LIKE  'a\\b%' ) AND FLAG =  1  AND  "
     "T.DAY >=  '2024-01-05'  AND  T.N BETWEEN  1 AND 10 "},
    {"joins", "select  * from  A x  inner join  B  on x.ID = B.ID and x.TYPE = B.TYPE  left join  C c  on x.ID = c.A_ID ,D\n"},
    {"unknown join type", nullptr},
    {"group by, having and sort",
     "select t.NAME, COUNT(*), MAX(T.N) \nfrom T t \ngroup by t.NAME,T.KIND\nhaving  COUNT(*)  >  1 order by "
     "t.NAME desc,N  desc "},
    {"no tables", nullptr},
    {"update key 5 name abc", "update T set NAME='abc' where ID=5"},
    {"update absent name", "update T set NAME=NULL where ID=5"},
    {"update name that reads NULL", "update T set NAME=NULL where ID=5"},
    {"update boolean, text and date", "update FLAGS set FLAG=1,NOTE='it''s \\ done',DAY='2024-01-05' where ID=1"},
    {"update without key", nullptr},
    {"insert key 5 name abc", "insert into  T values(5,'abc');"},
    {"insert absent name", "insert into  T values(5,NULL);"},
    {"insert boolean, text and date", "insert into  FLAGS values(1,1,'it''s \\ done','2024-01-05');"},
    {"delete key 5", "delete from T  where ID=5"},
    {"delete without key", nullptr},
    {"create TASKS",
     "CREATE TABLE TASKS(\n\tID int   NOT NULL,\n\tNAME varchar(50) DEFAULT 'x',\n\tOWNER int  ,\n\tPRIMARY "
     "KEY(ID),\n\tFOREIGN KEY(OWNER) REFERENCES USERS (ID) ON DELETE CASCADE\n);\n\n"},
    {"create unique key",
     "CREATE TABLE USERS(\n\tID int   NOT NULL,\n\tNAME varchar(20) DEFAULT 'it''s',\n\tPRIMARY KEY(ID)\n);\n\n"},
    {"create foreign-key groups",
     "CREATE TABLE FKS(\n\tA int  ,\n\tB int  ,\n\tC int  \n,\n\tFOREIGN KEY(A,B) REFERENCES T (X,Y) ON DELETE "
     "CASCADE,\n\tFOREIGN KEY(C) REFERENCES T (x) ON DELETE CASCADE\n);\n\n"},
    {"create boolean defaults",
     "CREATE TABLE BOOLDEF(\n\tYES SMALLINT DEFAULT 1 ,\n\tNO SMALLINT DEFAULT 0 ,\n\tDAY date,\n\tNOTE blob "
     "sub_type text \n\n);\n\n"},
    {"create unknown table", nullptr},
};

// SQLITE expectations. They are the same as PGSQL for selects, write booleans as 1 in statements
// and as boolean in create, and store DATE as varchar(30).
const Golden kSqliteGolden[] = {
    {"select all from one table", "select * from T\n"},
    {"limit 5 offset 0", "select * from T\nlimit 5"},
    {"limit 0 offset 7", "select * from T\n"},
    {"limit 10 offset 7", "select * from T\nlimit 10 offset 7"},
    {"users and groups", "select a.id, COUNT(*) \nfrom USERS as a , GROUPS\nlimit 10 offset 20"},
    {"condition tree", "select * from T\nwhere  T.A =  1  AND  T.B =  2 "},
    {"condition values",
     "select * from T as t \nwhere ( t.NAME =  'O''Brien'  OR  T.NAME LIKE  'a\\b%' ) AND FLAG =  1  AND  "
     "T.DAY >=  '2024-01-05'  AND  T.N BETWEEN  1 AND 10 "},
    {"joins",
     "select * from  A as x  inner join  B  on x.ID = B.ID and x.TYPE = B.TYPE  left join  C as c  on x.ID = c.A_ID ,D\n"},
    {"unknown join type", nullptr},
    {"group by, having and sort",
     "select t.NAME, COUNT(*), MAX(T.N) \nfrom T as t \ngroup by t.NAME,T.KIND\nhaving  COUNT(*)  >  1 order by "
     "t.NAME desc,N  desc "},
    {"no tables", nullptr},
    {"update key 5 name abc", "update T set NAME='abc' where ID=5"},
    {"update absent name", "update T set NAME=NULL where ID=5"},
    {"update name that reads NULL", "update T set NAME=NULL where ID=5"},
    {"update boolean, text and date", "update FLAGS set FLAG=1,NOTE='it''s \\ done',DAY='2024-01-05' where ID=1"},
    {"update without key", nullptr},
    {"insert key 5 name abc", "insert into  T values(5,'abc');"},
    {"insert absent name", "insert into  T values(5,NULL);"},
    {"insert boolean, text and date", "insert into  FLAGS values(1,1,'it''s \\ done','2024-01-05');"},
    {"delete key 5", "delete from T  where ID=5"},
    {"delete without key", nullptr},
    {"create TASKS",
     "CREATE TABLE TASKS(\n\tID int   NOT NULL,\n\tNAME varchar(50) DEFAULT 'x',\n\tOWNER int  ,\n\tPRIMARY "
     "KEY(ID),\n\tFOREIGN KEY(OWNER) REFERENCES USERS (ID) ON DELETE CASCADE\n);\n\n"},
    {"create unique key",
     "CREATE TABLE USERS(\n\tID int   NOT NULL UNIQUE,\n\tNAME varchar(20) DEFAULT 'it''s',\n\tPRIMARY KEY(ID)\n);\n\n"},
    {"create foreign-key groups",
     "CREATE TABLE FKS(\n\tA int  ,\n\tB int  ,\n\tC int  \n,\n\tFOREIGN KEY(A,B) REFERENCES T (X,Y) ON DELETE "
     "CASCADE,\n\tFOREIGN KEY(C) REFERENCES T (x) ON DELETE CASCADE\n);\n\n"},
    {"create boolean defaults",
     "CREATE TABLE BOOLDEF(\n\tYES boolean DEFAULT 't' ,\n\tNO boolean DEFAULT 'f' ,\n\tDAY varchar(30),\n\tNOTE text "
     "\n\n);\n\n"},
    {"create unknown table", nullptr},
};

// One test parameter: a dialect name that GetQueryGenerator accepts, plus that dialect's golden
// table.
struct DialectGolden {
  const char *name;
  const Golden *cases;
  size_t count;
};

// gtest calls this to print a parameter in failure messages, so failures name the dialect instead
// of dumping the struct's bytes.
void PrintTo(const DialectGolden &dialect, std::ostream *out) { *out << dialect.name; }

template <size_t N>
DialectGolden golden(const char *name, const Golden (&cases)[N]) {
  return {name, cases, N};
}

// Each entry becomes one instantiation of every DialectTest test, named after the entry.
const DialectGolden kDialects[] = {
    golden("PGSQL", kPgsqlGolden),
    golden("MYSQL", kMysqlGolden),
    golden("FIREBIRD", kFirebirdGolden),
    golden("SQLITE", kSqliteGolden),
};

// ---------------------------------------------------------------------------

class DialectTest : public ::testing::TestWithParam<DialectGolden> {
 protected:
  void SetUp() override {
    // The memory pool comes first, then the dictionary and generators; TearDown releases them in
    // the reverse order.
    ASSERT_EQ(InitializeMemPool(), TRUE);
    InitDataDictionary();
    InitQueryGenerators();
    // These tables serve the golden scenarios: T and FLAGS for statements, NOKEY for refusals, and
    // USERS, TASKS, FKS and BOOLDEF for create table.
    define("T", {{"ID", "NOR_SQL_INT"}, {"NAME", "CHAR", 20}}, {"ID"});
    define("FLAGS", {{"ID", "NOR_SQL_INT"}, {"FLAG", "BOOLEAN"}, {"NOTE", "TEXT"}, {"DAY", "DATE"}}, {"ID"});
    define("NOKEY", {{"A", "NOR_SQL_INT"}, {"B", "CHAR", 10}});
    // USERS.ID is not nullable and is unique, and NAME defaults to a text whose apostrophe must be
    // doubled ('it''s').
    define("USERS", {{"ID", "NOR_SQL_INT", 0, nullptr, false, true}, {"NAME", "CHAR", 20, "it's"}}, {"ID"});
    define("TASKS",
           {{"ID", "NOR_SQL_INT", 0, nullptr, false}, {"NAME", "CHAR", 50, "x"}, {"OWNER", "NOR_SQL_INT"}}, {"ID"},
           {{"OWNER", "ID", "USERS"}});
    define("FKS", {{"A", "NOR_SQL_INT"}, {"B", "NOR_SQL_INT"}, {"C", "NOR_SQL_INT"}}, {},
           {{"A", "X", "T"}, {"B", "Y", "t"}, {"C", "x", "T"}});
    define("BOOLDEF",
           {{"YES", "BOOLEAN", 0, "TRUE"}, {"NO", "BOOLEAN", 0, "false"}, {"DAY", "DATE"}, {"NOTE", "TEXT", 0, "n"}});
    // Fails the test if the dialect name is unknown; the name comes from the parameter.
    generator_ = GetQueryGenerator(GetParam().name);
    ASSERT_NE(generator_, nullptr);
  }
  // Also drops tables defined inside a test, such as NUMS or ODD.
  void TearDown() override {
    FreeAllTableDefns();
    FreeQueryGenerators();
    TerminateMemPool();
  }

  // Runs the named scenario against this fixture's generator and returns its text, or an empty
  // string with *produced false when the generator returned null. The returned text is freed here;
  // free on null does nothing.
  std::string generate(const char *scenario, bool *produced) {
    for (const Scenario &s : scenarios()) {
      if (std::strcmp(s.name, scenario) != 0) continue;
      char *text = s.run(*generator_);
      *produced = text != nullptr;
      std::string result = text != nullptr ? text : "";
      std::free(text);
      return result;
    }
    // An unknown name is reported as a failure instead of being mistaken for a refusal, since
    // produced is left unchanged.
    ADD_FAILURE() << "no scenario " << scenario;
    return std::string();
  }

  // A member, so it exists before SetUp runs and also receives what SetUp logs. The argument is
  // passed through to LogCapture unchanged.
  qvtest::LogCapture log_{4};
  const QueryGenerator *generator_ = nullptr;
};

TEST_P(DialectTest, StatementsMatchTheirGoldenTexts) {
  const DialectGolden &dialect = GetParam();
  // This compares counts only; a golden name with no matching scenario is caught later by the
  // ADD_FAILURE in generate().
  ASSERT_EQ(dialect.count, scenarios().size()) << "every scenario has a golden text in every dialect";
  for (size_t i = 0; i < dialect.count; ++i) {
    const Golden &golden = dialect.cases[i];
    // Adds the scenario name to every failure in this iteration, because one test covers all
    // scenarios.
    SCOPED_TRACE(golden.scenario);
    bool produced = false;
    const std::string text = generate(golden.scenario, &produced);
    if (golden.text == nullptr) {
      // On failure, prints any text that was produced against a null golden.
      EXPECT_FALSE(produced) << text;
    } else {
      EXPECT_TRUE(produced);
      EXPECT_EQ(text, golden.text);
    }
  }
}

// The produced flags are not checked here; the log lines are.
TEST_P(DialectTest, RefusalsSayWhy) {
  bool produced = true;
  generate("unknown join type", &produced);
  EXPECT_TRUE(log_.has("ERROR", "Invalid Join Type\n"));
  generate("no tables", &produced);
  EXPECT_TRUE(log_.has("ERROR", "\nNo Tables To Be Selected\n"));
  generate("update without key", &produced);
  generate("delete without key", &produced);
  // Every dialect refuses a statement that would change every row.
  EXPECT_TRUE(log_.has("ERROR", "No primary key value for table NOKEY: the update query would change every row"));
  EXPECT_TRUE(log_.has("ERROR", "No primary key value for table NOKEY: the delete query would change every row"));

  // A key column whose value is absent leaves an update nothing to select by.
  TestRow row;
  // The key value is absent, so ID is null and the update has nothing to select its row by.
  row.null(NOR_SQL_INT).value("x", NOR_SQL_STANDARD_CHAR);
  char *text = generator_->generateUpdate("T", row.row());
  EXPECT_EQ(text, nullptr) << text;
  std::free(text);

  // A value the type has no text for.
  TestRow unsupported;
  unsigned char zero = 0;
  // Defined after SetUp, so ODD lasts only until this test's TearDown.
  define("ODD", {{"ID", "NOR_SQL_INT"}, {"V", "NOR_SQL_NOT_SUPPORTED_TYPE"}}, {"ID"});
  unsupported.value("1", NOR_SQL_INT);
  RowObject *odd = unsupported.row();
  // The ID value is borrowed from `unsupported`, which must outlive oddRow; V is one zero byte
  // whose column type has no text form.
  void *values[] = {odd->values[0], &zero};
  int32_t sizes[] = {odd->sizes[0], 1};
  // RowObject fields in order: value pointers, sizes, state, then a null last field.
  RowObject oddRow{values, sizes, ROW_STATE_NEW, nullptr};
  EXPECT_EQ(generator_->generateUpdate("ODD", &oddRow), nullptr);
  EXPECT_TRUE(log_.has("ERROR", "Unsupported Datatype Used in Query generation.\n"));
}

// Floating values are written with the digits that read back as the very
// same value (a fixed six decimals stored 0.1234567891 as 0.123457 and 1e-7
// as 0).
TEST_P(DialectTest, FloatingValuesReadBackExactly) {
  // Each row is built by hand: values hold addresses of locals and sizes give their byte counts
  // (4, 8, 4).
  define("NUMS", {{"ID", "NOR_SQL_INT"}, {"D", "NOR_SQL_DOUBLE"}, {"F", "NOR_SQL_FLOAT"}}, {"ID"});
  const struct {
    double d;
    float f;
  } cases[] = {{0.1234567891, 0.1f}, {1e-7, 1e-7f}, {-2.5, -2.5f}, {1e300, 3.4e38f}, {123456789.123456789, 16777216.0f}};
  for (const auto &c : cases) {
    int32_t id = 1;
    double d = c.d;
    float f = c.f;
    void *values[] = {&id, &d, &f};
    int32_t sizes[] = {4, 8, 4};
    RowObject row{values, sizes, ROW_STATE_NEW, nullptr};
    char *text = generator_->generateInsert("NUMS", &row);
    ASSERT_NE(text, nullptr) << log_.messages();
    const std::string insert = text;
    std::free(text);
    // The parse begins just past "values(", which is 7 characters long; the numbers then come back
    // as ID, D and F, separated by commas.
    const size_t open = insert.find("values(");
    ASSERT_NE(open, std::string::npos) << insert;
    char *end = nullptr;
    const char *p = insert.c_str() + open + 7;
    EXPECT_EQ(std::strtol(p, &end, 10), 1) << insert;
    ASSERT_EQ(*end, ',') << insert;
    // Exact equality: the text must read back as the very same double, not merely a close one.
    EXPECT_EQ(std::strtod(end + 1, &end), c.d) << insert;
    ASSERT_EQ(*end, ',') << insert;
    // strtof parses at float precision, so F must be written with enough digits for a float to
    // read back exactly.
    EXPECT_EQ(std::strtof(end + 1, &end), c.f) << insert;
    EXPECT_EQ(*end, ')') << insert;
  }
}

// A value that cannot be written whole is refused with a line naming its
// column, by the insert and by the update alike: a floating value that is not
// finite, and a text or a BLOB written as text that holds a zero byte before
// more bytes (it would be cut there).
TEST_P(DialectTest, ValuesThatCannotBeWrittenWholeAreRefused) {
  // NAME and DATA test the zero-byte rule, and D and F test finiteness.
  define("NUMS", {{"ID", "NOR_SQL_INT"}, {"D", "NOR_SQL_DOUBLE"}, {"F", "NOR_SQL_FLOAT"}, {"NAME", "CHAR", 20},
                  {"DATA", "BLOB"}},
         {"ID"});
  const double infinite = HUGE_VAL;
  const double notANumber = std::nan("");
  const float negative = -HUGE_VALF;
  const struct {
    int column;
    const void *value;
    int32_t size;
    const char *line;
  } cases[] = {
      {1, &infinite, 8, "Value of column D is not a finite number and cannot be written\n"},
      {1, &notANumber, 8, "Value of column D is not a finite number and cannot be written\n"},
      {2, &negative, 4, "Value of column F is not a finite number and cannot be written\n"},
      {3, "abc\0def", 7, "Value of column NAME holds a zero byte and cannot be written\n"},
      {4, "ab\0cd", 5, "Value of column DATA holds a zero byte and cannot be written\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    int32_t id = 1;
    // Only ID and the column under test hold values; the others are null pointers with size 0.
    void *values[5] = {&id};
    int32_t sizes[5] = {4};
    values[c.column] = const_cast<void *>(c.value);
    // For example, "abc\0def" with size 7 has a zero byte at index 3 followed by three more bytes,
    // so it is refused.
    sizes[c.column] = c.size;
    RowObject row{values, sizes, ROW_STATE_NEW, nullptr};
    // Counts how often the expected line appears in the whole log. Each call below must add
    // exactly one, so a refusal that logs nothing, or logs twice, fails.
    const auto written = [&] {
      const std::string all = log_.text();
      size_t n = 0;
      for (size_t at = all.find(c.line); at != std::string::npos; at = all.find(c.line, at + 1)) ++n;
      return n;
    };
    // The braced list needs both members to have one type; each is called as a plain function with
    // the table name and row.
    for (auto generate : {generator_->generateInsert, generator_->generateUpdate}) {
      const size_t before = written();
      char *text = generate("NUMS", &row);
      EXPECT_EQ(text, nullptr) << text;
      std::free(text);
      EXPECT_EQ(written(), before + 1) << log_.messages();
    }
  }
  // Zero bytes that only pad a text's end cut nothing.
  int32_t id = 1;
  // The literal has a terminator after the two zeros, but size 5 stops at the second zero, so the
  // value ends in zeros only and must be accepted.
  void *values[5] = {&id, nullptr, nullptr, const_cast<char *>("abc\0\0"), nullptr};
  int32_t sizes[5] = {4, 0, 0, 5, 0};
  RowObject padded{values, sizes, ROW_STATE_NEW, nullptr};
  char *text = generator_->generateInsert("NUMS", &padded);
  EXPECT_NE(text, nullptr) << log_.messages();
  std::free(text);
}

// A BETWEEN value is two operands of the column's type joined by AND, each
// written as the column's other condition values are; any other value is
// refused, so that none can add to the statement.
TEST_P(DialectTest, BetweenValuesAreTwoOperandsOfTheColumnsType) {
  // MYSQL doubles backslashes, so the CLOB case expects 'a\\' there and 'a\' in the other
  // dialects.
  const bool mysql = std::strcmp(GetParam().name, "MYSQL") == 0;
  const struct {
    unsigned char type;
    const char *value;
    const char *range;  // what follows "BETWEEN", or null when refused
  } cases[] = {
      {NOR_SQL_INT, "1 AND 10", " 1 AND 10 "},
      {NOR_SQL_INT, "  -5  and\t+7 ", " -5 AND 7 "},
      {NOR_SQL_INT, "'3' AND '4'", " 3 AND 4 "},
      {NOR_SQL_SMALLINT, "-32768 AND 32767", " -32768 AND 32767 "},
      {NOR_SQL_TINYINT, "1 AND 300", nullptr},
      {NOR_SQL_INT, "1.5 AND 2", nullptr},
      {NOR_SQL_UNSIGNED_INT, "-1 AND 2", nullptr},
      {NOR_SQL_INT, "1 AND 10 OR 1=1", nullptr},
      {NOR_SQL_INT, "1 AND 1=1", nullptr},
      {NOR_SQL_INT, "1; DELETE FROM T AND 2", nullptr},
      {NOR_SQL_INT, "1 AND", nullptr},
      {NOR_SQL_INT, "1AND 2", nullptr},
      {NOR_SQL_DOUBLE, "0.1234567891 AND 1e-7", " 0.1234567891 AND 1e-7 "},
      {NOR_SQL_DOUBLE, "nan AND 1", nullptr},
      {NOR_SQL_CHAR, "'zzz' AND 'zzzz'", " 'zzz' AND 'zzzz' "},
      {NOR_SQL_CHAR, "'zzz' AND 'zzzz' OR 1=1", nullptr},
      {NOR_SQL_CHAR, "'zzz' AND 'zz' OR '1'='1'", nullptr},
      {NOR_SQL_CHAR, "'O''Brien' AND 'P q'", " 'O''Brien' AND 'P q' "},
      {NOR_SQL_STANDARD_CHAR, "a AND m", " 'a' AND 'm' "},
      {NOR_SQL_CLOB, "'a\\' AND 'b'", mysql ? " 'a\\\\' AND 'b' " : " 'a\\' AND 'b' "},
      {NOR_SQL_CHAR, "'open AND 'b'", nullptr},
      {NOR_SQL_DATE, "'2024-01-01' AND '2024-12-31'", " '2024-01-01' AND '2024-12-31' "},
  };
  // NOTE_KEY is not in T; the select is built from the query alone, with no dictionary lookup.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    Query q = new_query();
    add_table(q.get(), "T");
    // Each case puts its value as the whole BETWEEN condition of a one-table select.
    SetCriteria(q.get(), compare_text(q.get(), column(q.get(), nullptr, nullptr, "NOTE_KEY", c.type), c.value,
                                      QUERY_OPERATOR_BETWEEN));
    // Searching only from this offset keeps a refusal line logged by an earlier case from passing
    // this one.
    const size_t before = log_.text().size();
    char *text = generator_->generateSelect(q.get());
    if (c.range == nullptr) {
      EXPECT_EQ(text, nullptr) << text;
      // Only the start of the line is fixed; whatever follows the colon is not checked.
      EXPECT_NE(log_.text().find("BETWEEN value of column NOTE_KEY is not two values of its type joined by AND: ",
                                 before),
                std::string::npos);
    } else {
      ASSERT_NE(text, nullptr);
      const std::string statement = text;
      // For example, "  -5  and\t+7 " must come out as " -5 AND 7 ", with the spacing normalized,
      // AND in upper case and the plus sign dropped.
      EXPECT_NE(statement.find(std::string("where NOTE_KEY BETWEEN ") + c.range), std::string::npos) << statement;
    }
    std::free(text);
  }
}

// The trace lines each operation starts with name the dialect's own operation.
TEST_P(DialectTest, HeaderLinesNameTheDialectsOperations) {
  struct Expected {
    const char *dialect;
    std::vector<std::string> lines;
  };
  // Trace line opening each select stage; the statement lines below use a different format and end
  // in a newline.
  auto select = [](const char *prefix, const char *operation) {
    return std::string("@@@@@@@@@@@ - INSIDE ") + prefix + operation + " - @@@@@@@@@@@@@";
  };
  auto statement = [](const char *prefix, const char *operation) {
    return std::string("@@@ Inside ") + prefix + operation + " @@@\n";
  };
  auto selectLines = [&](const char *p) {
    return std::vector<std::string>{select(p, "GenSelectQuery"),     select(p, "GenerateColumnsStr"),
                                    select(p, "GenerateTableListStr"), select(p, "GenerateCriteriaStr"),
                                    select(p, "GenCriteriaString"),  select(p, "GenerateSortColumnStr")};
  };
  // Select stages followed by update, insert, delete and create. The delete name is passed in
  // because it differs between dialects and is used as it stands.
  auto withStatements = [&](const char *p, const char *deleteName) {
    std::vector<std::string> lines = selectLines(p);
    for (const std::string &line :
         {statement(p, "GenUpdateQuery"), statement(p, "GenInsertQuery"), statement(p, deleteName),
          statement(p, "GenCreateQuery")}) {
      lines.push_back(line);
    }
    return lines;
  };
  const Expected expected[] = {
      {"PGSQL", withStatements("Pgsql", "GenDeleteQuery")},
      {"MYSQL", withStatements("Mysql", "GenDelteQuery")},
      {"FIREBIRD", withStatements("Firebird", "GenDeleteQuery")},
      {"SQLITE", selectLines("Sqlite")},
  };

  Query q = new_query();
  AddSelectColumn(q.get(), column(q.get(), nullptr, nullptr, "ID", NOR_SQL_INT));
  add_table(q.get(), "T");
  SetCriteria(q.get(), compare_int(q.get(), column(q.get(), nullptr, nullptr, "ID", NOR_SQL_INT), 5, 5));
  Vector *order = CreateColumnList(q->pool);
  AddListColumn(q->pool, CreateListColumn(nullptr, nullptr, "ID", nullptr, 0, NOR_SQL_INT, 0, q->pool), order);
  SetSort(q.get(), CreateSort(order, 1, q->pool));
  TestRow row;
  row.value("5", NOR_SQL_INT).value("abc", NOR_SQL_STANDARD_CHAR);
  // A braced list evaluates its elements left to right, so the log holds select, update, insert,
  // delete and create in that order, matching the expected lines.
  for (char *text : {generator_->generateSelect(q.get()), generator_->generateUpdate("T", row.row()),
                     generator_->generateInsert("T", row.row()), generator_->generateDelete("T", row.row()),
                     generator_->generateCreateTable("T")}) {
    EXPECT_NE(text, nullptr);
    std::free(text);
  }

  const std::string log = log_.messages();
  for (const Expected &e : expected) {
    // Only the entry for this run's dialect is checked; the other rows of the table are skipped.
    if (std::strcmp(e.dialect, GetParam().name) != 0) continue;
    size_t position = 0;
    for (const std::string &line : e.lines) {
      // Each search starts after the end of the previous match, so a line that is present but out
      // of order counts as missing.
      const size_t found = log.find(line, position);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line;
      if (found != std::string::npos) position = found + line.size();
    }
  }
  if (std::strcmp(GetParam().name, "SQLITE") == 0) {
    EXPECT_EQ(log.find("@@@ Inside Sqlite"), std::string::npos);
  }
  // Every dialect must log the full select text after this heading.
  EXPECT_NE(log.find("\nSelect Query constructed is\nselect"), std::string::npos);
}

// Clauses and statements grow with their content: nothing is cut at a fixed size.
TEST_P(DialectTest, LongClausesAreWrittenWhole) {
  // 150 qualified column names and a 3000-character value together make a select far longer than
  // any small fixed buffer.
  const std::string longText(3000, 'x');
  Query q = new_query();
  for (int i = 0; i < 150; ++i) {
    const std::string name = "COLUMN_NUMBER_" + std::to_string(i);
    AddSelectColumn(q.get(), column(q.get(), "SOME_TABLE", nullptr, name.c_str(), NOR_SQL_INT));
  }
  add_table(q.get(), "SOME_TABLE");
  SetCriteria(q.get(), compare_text(q.get(), column(q.get(), nullptr, nullptr, "NAME", NOR_SQL_CHAR),
                                    (longText + "'").c_str(), 5));
  char *select = generator_->generateSelect(q.get());
  ASSERT_NE(select, nullptr);
  const std::string text = select;
  std::free(select);
  EXPECT_NE(text.find("SOME_TABLE.COLUMN_NUMBER_0,SOME_TABLE.COLUMN_NUMBER_1,"), std::string::npos);
  // The last column must be followed by the FROM line, showing the column list was not cut before
  // it.
  EXPECT_NE(text.find("SOME_TABLE.COLUMN_NUMBER_149 \nfrom "), std::string::npos);
  EXPECT_NE(text.find("where NAME =  '" + longText + "''' "), std::string::npos);

  TestRow row;
  row.value("5", NOR_SQL_INT).value(longText.c_str(), NOR_SQL_STANDARD_CHAR);
  char *insert = generator_->generateInsert("T", row.row());
  ASSERT_NE(insert, nullptr);
  // Uses T's (ID, NAME) order; the whole 3000-character NAME must appear within the values.
  EXPECT_NE(std::string(insert).find("values(5,'" + longText + "')"), std::string::npos);
  std::free(insert);
}

// The suffix is the dialect name, so tests read like
// EveryDialect/DialectTest.StatementsMatchTheirGoldenTexts/PGSQL; gtest requires these names to be
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryDialect, DialectTest, ::testing::ValuesIn(kDialects),
                         [](const ::testing::TestParamInfo<DialectGolden> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Result-row conversion

class RowConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitializeMemPool(), TRUE);
    InitDataDictionary();
    InitQueryGenerators();
    // EVENTS gives the SQLITE conversion the column types it needs to read DAY, AT and STAMP texts
    // as DATE, TIME and DATETIME.
    define("EVENTS", {{"ID", "NOR_SQL_INT"}, {"NAME", "CHAR", 20}, {"DAY", "DATE"}, {"AT", "TIME"}, {"STAMP", "DATETIME"}},
           {"ID"});
  }
  void TearDown() override {
    // Runs after every test; set_ stays null if make_set was never reached.
    FreeResultSet(set_);
    FreeAllTableDefns();
    FreeQueryGenerators();
    TerminateMemPool();
  }

  // A set of one row: ID 7, NAME "ab\0c" (4 bytes), DAY, AT and STAMP as the
  // given column type and values (records or texts), and a NULL.
  void make_set(unsigned char dateType, void *day, int32_t daySize, void *at, int32_t atSize, void *stamp,
                int32_t stampSize) {
    // calloc zeroes the other fields of each column; the names are strdup copies. The test frees
    // neither, and releases them only through FreeResultSet.
    auto *columns = static_cast<ResultSetColumn *>(std::calloc(5, sizeof(ResultSetColumn)));
    const char *names[] = {"ID", "NAME", "DAY", "AT", "STAMP"};
    const unsigned char types[] = {NOR_SQL_INT, NOR_SQL_STANDARD_CHAR, dateType, dateType, dateType};
    for (int i = 0; i < 5; ++i) {
      columns[i].name = strdup(names[i]);
      columns[i].dataType = types[i];
    }
    const int32_t id = 7;
    ResultSetValue *values = AppendResultSetValue(nullptr, sizeof id, &id);
    // Four bytes, with a zero byte inside, so the conversion must copy by size rather than as a C
    // string.
    values = AppendResultSetValue(values, 4, "ab\0c");
    // The date values come from the caller as fresh heap values, or null with size 0, which gives
    // the set's NULL.
    values = AdoptResultSetValue(values, daySize, day);
    values = AdoptResultSetValue(values, atSize, at);
    values = AdoptResultSetValue(values, stampSize, stamp);
    // One row with the five values in EVENTS's column order.
    set_ = CreateResultSet(AppendResultSetRow(nullptr, values), columns, 5);
    ASSERT_NE(set_, nullptr);
  }

  qvtest::LogCapture log_{4};
  ResultSet *set_ = nullptr;
};

TEST_F(RowConversionTest, DateRecordsAreCopiedWholeAndOutliveTheSet) {
  make_set(NOR_SQL_DATETIME, CreateNorDateTime(2024, 1, 5, 0, 0, 0), NOR_DATE_TIME_SIZE,
           CreateNorDateTime(0, 0, 0, 10, 30, 0), NOR_DATE_TIME_SIZE, nullptr, 0);
  for (const char *dialect : {"PGSQL", "MYSQL", "FIREBIRD"}) {
    SCOPED_TRACE(dialect);
    // Each dialect rereads the same set, so the cursor is rewound to before the first row.
    ResetResultSetCursor(set_);
    EXPECT_EQ(ConvResultsetToRowobject(set_, dialect, "EVENTS"), nullptr) << "no current row before the first step";
    ASSERT_NE(NextResultSetRow(set_), nullptr);
    RowObject *row = ConvResultsetToRowobject(set_, dialect, "EVENTS");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->state, ROW_STATE_STORED);
    EXPECT_EQ(*static_cast<int32_t *>(row->values[0]), 7);
    EXPECT_EQ(row->sizes[1], 4);
    // Five bytes are compared, so the copy must also end with a zero byte after its four data
    // bytes.
    EXPECT_EQ(std::memcmp(row->values[1], "ab\0c", 5), 0);
    auto *day = static_cast<NorDateTime *>(row->values[2]);
    EXPECT_NE(day, set_->cursor->values->next->next->data) << "a copy, not the set's record";
    // The inner date must also be a separate copy, so freeing the row does not touch the set's
    // record.
    EXPECT_NE(day->date, static_cast<NorDateTime *>(set_->cursor->values->next->next->data)->date);
    char *text = NorDateTimeToString(day);
    EXPECT_STREQ(text, "2024-01-05 00:00:00");
    std::free(text);
    // The null STAMP stays a null pointer in the row.
    EXPECT_EQ(row->values[4], nullptr);
    // The row and its values belong to the test. DATETIME is passed for the three date columns,
    // and freeing the null value[4] must be allowed.
    for (int i = 0; i < 5; ++i) FreeColumnValue(row->values[i], row->sizes[i], i >= 2 ? NOR_SQL_DATETIME : NOR_SQL_INT);
    std::free(row->values);
    std::free(row->sizes);
    std::free(row);
  }
  // Each of the three conversions must log its own trace line.
  EXPECT_TRUE(log_.has("TRACE", "@@@ Inside PgsqlConvResultsetToRowobject @@@\n"));
  EXPECT_TRUE(log_.has("TRACE", "@@@ Inside MysqlConvResultsetToRowobject @@@\n"));
  EXPECT_TRUE(log_.has("TRACE", "@@@ Inside FirebirdConvResultsetToRowobject @@@\n"));
}

TEST_F(RowConversionTest, SqliteReadsDateTextsByTheTablesTypes) {
  // The values are texts under a character type; only the EVENTS definition says they are a date,
  // a time and a datetime.
  make_set(NOR_SQL_STANDARD_CHAR, strdup("2024-02-29"), 10, strdup("23:59:58"), 8, strdup("1999-12-31 00:00:01"), 19);
  ASSERT_NE(NextResultSetRow(set_), nullptr);
  // A table missing from the dictionary gives no row, because the types needed to read the texts
  // come from the table.
  EXPECT_EQ(ConvResultsetToRowobject(set_, "SQLITE", "NO_SUCH_TABLE"), nullptr);
  RowObject *row = ConvResultsetToRowobject(set_, "SQLITE", "EVENTS");
  ASSERT_NE(row, nullptr);
  // The DATE text becomes a NorDate record; 2024-02-29 is a leap day and must be accepted.
  ASSERT_EQ(row->sizes[2], NOR_DATE_SIZE);
  const auto *day = static_cast<NorDate *>(row->values[2]);
  EXPECT_EQ(day->year, 2024);
  EXPECT_EQ(day->month, 2);
  EXPECT_EQ(day->day, 29);
  ASSERT_EQ(row->sizes[3], NOR_TIME_SIZE);
  const auto *at = static_cast<NorTime *>(row->values[3]);
  EXPECT_EQ(at->hour, 23);
  EXPECT_EQ(at->second, 58);
  ASSERT_EQ(row->sizes[4], NOR_DATE_TIME_SIZE);
  char *stamp = NorDateTimeToString(static_cast<NorDateTime *>(row->values[4]));
  EXPECT_STREQ(stamp, "1999-12-31 00:00:01");
  std::free(stamp);
  // Unlike the other three dialects, the SQLITE conversion logs no trace line.
  EXPECT_EQ(log_.text().find("Inside SqliteConvResultsetToRowobject"), std::string::npos);
  // Freed the same way as in the previous test; values[2] and values[3] are records of the smaller
  // date and time sizes.
  for (int i = 0; i < 5; ++i) FreeColumnValue(row->values[i], row->sizes[i], i >= 2 ? NOR_SQL_DATETIME : NOR_SQL_INT);
  std::free(row->values);
  std::free(row->sizes);
  std::free(row);
}

}  // namespace
