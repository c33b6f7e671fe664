// Shared set-up of the data-object tests: the DEPT / EMP dictionary (EMP
// refers to DEPT), the two tables in the SQLite test database, one
// connection "main" serving both, and helpers to build queries and read
// values.
//
//   DEPT(DEPTNO int key, DNAME char(40), LOC char(40))
//   EMP(EMPNO int key from sequence EMP_SEQ, ENAME char(40) not nullable,
//       DEPTNO int -> DEPT.DEPTNO, SAL int default 100)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zorrel/dataobjects/data_object.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/id_generator.h"
#include "tests/db/db_fixture.h"

namespace qvtest {

inline ColumnDefn *column(const char *name, const char *type, unsigned char nullable = 1,
                          const char *defaultText = nullptr, const char *generator = nullptr) {
  return CreateColumnDefn(name, type, defaultText, defaultText != nullptr ? static_cast<int32_t>(strlen(defaultText)) : 0,
                          0, generator, nullptr, 40, nullable, nullptr);
}

// Adds a table definition of the columns with the key columns and foreign
// keys (local column, referenced table, referenced column).
inline void define_table(const char *name, std::vector<ColumnDefn *> columns, std::vector<const char *> keys,
                         std::vector<std::vector<const char *>> foreignKeys = {}) {
  Vector *list = CreateVector();
  for (ColumnDefn *c : columns) ASSERT_EQ(AddElementData(list, c), TRUE);
  ConstraintDefn *constraints = CreateConstraintDefn(keys.data(), static_cast<int32_t>(keys.size()));
  for (const auto &fk : foreignKeys) {
    ASSERT_EQ(AddForeignKeyDefn(constraints, CreateForeignKeyDefn(fk[0], fk[2], fk[1], 1, 0)), TRUE);
  }
  ASSERT_EQ(AddTableDefn(CreateTableDefn(name, nullptr, list, constraints)), TRUE);
}

inline int32_t int_value(const void *value) {
  int32_t number = 0;
  memcpy(&number, value, sizeof number);
  return number;
}

class DataObjectTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    InitDataDictionary();
    define_table("DEPT", {column("DEPTNO", "INTEGER"), column("DNAME", "NOR_SQL_CHAR"), column("LOC", "NOR_SQL_CHAR")},
                 {"DEPTNO"});
    define_table("EMP",
                 {column("EMPNO", "INTEGER", 1, nullptr, "EMP_SEQ"), column("ENAME", "NOR_SQL_CHAR", 0),
                  column("DEPTNO", "INTEGER"), column("SAL", "INTEGER", 1, "100")},
                 {"EMPNO"}, {{"DEPTNO", "DEPT", "DEPTNO"}});
    add_sqlite_connection("main");
    ASSERT_EQ(EstablishDBConnections(), TRUE);
    SetDSNMapValid(0, DB_TYPE_SQLITE);
    run("drop table if exists EMP");
    run("drop table if exists DEPT");
    ASSERT_EQ(CreateTableInDB("DEPT", "main"), TRUE);
    ASSERT_EQ(CreateTableInDB("EMP", "main"), TRUE);
  }

  void TearDown() override {
    SetIdentifierGenerator(nullptr);
    FreeAllTableDefns();
    DatabaseTest::TearDown();
  }

  // Runs a statement on the main connection.
  static void run(const std::string &statement) { run_on("main", statement); }

  // The single integer a query returns.
  static int32_t count(const std::string &query) { return static_cast<int32_t>(integer_of("main", query)); }

  // One department (10) with three employees, the third without salary.
  static void fill_one_department() {
    run("insert into DEPT values (10, 'ACCOUNTING', 'NEW YORK')");
    run("insert into EMP values (1, 'ADAMS', 10, 1100)");
    run("insert into EMP values (2, 'BLAKE', 10, 2850)");
    run("insert into EMP values (3, 'CLARK', 10, NULL)");
  }

  // DEPT joined with EMP on DEPTNO, with the given table.column list (none:
  // every column of both tables).
  static SelectQuery *join_query(const std::vector<std::pair<const char *, const char *>> &columns) {
    SelectQuery *query = CreateSelectQuery();
    for (const auto &[table, name] : columns) {
      EXPECT_EQ(AddColumnToQuery(query, table, nullptr, name, nullptr, 0, GetColumnDataType(table, name), 0), TRUE);
    }
    const char *on[] = {"DEPTNO"};
    EXPECT_EQ(AddJoinOnColumns(query, "DEPT", nullptr, "EMP", nullptr, INNER_JOIN, 1, on), TRUE);
    return query;
  }

  static int rows(const char *table, DataObject *object) {
    int n = 0;
    for (RowUnit *row = GetFirstRowUnit(table, object); row != nullptr; row = row->next) ++n;
    return n;
  }

  static std::vector<std::string> names(const Vector *list) {
    std::vector<std::string> out;
    for (VectorNode *link = list != nullptr ? list->head : nullptr; link != nullptr; link = link->next) {
      out.emplace_back(static_cast<const char *>(link->element));
    }
    return out;
  }
};

}  // namespace qvtest
