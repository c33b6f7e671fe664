// A data object of 10,000 departments with 10 employees each is read, given
// 1,000 updates, 1,000 inserts and 1,000 deletes, saved, and read back from
// the database, which must hold exactly the changed data. Run on SQLite
// (unit) and on a throwaway PostgreSQL server (server).
#include <gtest/gtest.h>

#include <apr_strings.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "zorrel/dataobjects/data_object.h"
#include "zorrel/runtime/log.h"
#include "tests/dataobjects/do_fixture.h"
#include "tests/dataobjects/server_choice.h"

namespace {

using qvtest::int_value;

// 10,000 departments with 10 employees each gives 100,000 EMP rows, which with DEPT makes the
// 110,000 rows loaded and read.
constexpr int32_t kDepartments = 10000;
constexpr int32_t kPerDepartment = 10;
constexpr int32_t kEmployees = kDepartments * kPerDepartment;

// The expected content of one EMP row; EMPNO is the map key, not a field, and == compares the
// three fields together.
struct Employee {
  std::string name;
  int32_t deptno;
  int32_t salary;
  bool operator==(const Employee &other) const {
    return std::tie(name, deptno, salary) == std::tie(other.name, other.deptno, other.salary);
  }
};

class BulkTest : public qvtest::ServerChoiceTest, public ::testing::WithParamInterface<const char *> {
 protected:
  // The dictionary gets DEPT and EMP, with EMP's DEPTNO referring to DEPT, before the tables are
  // recreated from it. EMP is dropped before DEPT because EMP's foreign key refers to DEPT.
  void SetUp() override {
    DatabaseTest::SetUp();
    SetLogLevel(2);  // errors only: trace lines for 110,000 rows would dominate the run
    InitDataDictionary();
    qvtest::define_table("DEPT",
                         {qvtest::column("DEPTNO", "INTEGER"), qvtest::column("DNAME", "NOR_SQL_CHAR"),
                          qvtest::column("LOC", "NOR_SQL_CHAR")},
                         {"DEPTNO"});
    qvtest::define_table("EMP",
                         {qvtest::column("EMPNO", "INTEGER"), qvtest::column("ENAME", "NOR_SQL_CHAR", 0),
                          qvtest::column("DEPTNO", "INTEGER"), qvtest::column("SAL", "INTEGER")},
                         {"EMPNO"}, {{"DEPTNO", "DEPT", "DEPTNO"}});
    const bool postgres = std::string(GetParam()) == "PostgreSQL";
    ASSERT_NO_FATAL_FAILURE(connect_main(GetParam()));
    handle_ = GetConnectionHandle("main");
    ASSERT_NE(handle_, nullptr);
    if (!postgres) qvtest::execute(handle_, "PRAGMA synchronous = OFF");
    qvtest::execute(handle_, "drop table if exists EMP");
    qvtest::execute(handle_, "drop table if exists DEPT");
    // The handle is given back while CreateTableInDB works on "main", and taken again for the bulk
    // inserts.
    ReleaseConnectionHandle("main");
    ASSERT_EQ(CreateTableInDB("DEPT", "main"), TRUE);
    ASSERT_EQ(CreateTableInDB("EMP", "main"), TRUE);
    handle_ = GetConnectionHandle("main");
    // A recursive common table expression yields n = 1 up to the limit, so each table is filled by
    // one statement that SQLite and PostgreSQL both accept.
    const std::string numbers = "with recursive c(n) as (select 1 union all select n + 1 from c where n < ";
    qvtest::execute(handle_, "insert into DEPT (DEPTNO, DNAME, LOC) " + numbers + std::to_string(kDepartments) +
                                 ") select n, 'D' || n, 'L' || n from c");
    // Employee n goes to department (n - 1) / 10 + 1 with salary n % 1000: employees 1 to 10 land
    // in department 1, 11 to 20 in 2, and employee 1005 gets salary 5.
    qvtest::execute(handle_, "insert into EMP (EMPNO, ENAME, DEPTNO, SAL) " + numbers + std::to_string(kEmployees) +
                                 ") select n, 'E' || n, (n - 1) / " + std::to_string(kPerDepartment) +
                                 " + 1, n % 1000 from c");
    ReleaseConnectionHandle("main");
    // model_ is built from the same formulas in C++, so every comparison checks the database
    // against data computed independently of it.
    for (int32_t n = 1; n <= kEmployees; ++n) {
      model_[n] = {"E" + std::to_string(n), (n - 1) / kPerDepartment + 1, n % 1000};
    }
  }

  void TearDown() override {
    FreeAllTableDefns();
    DatabaseTest::TearDown();
  }

  // A single query joins DEPT and EMP on DEPTNO; it is reused for the first read and for the read
  // after the save.
  static SelectQuery *everything() {
    SelectQuery *query = CreateSelectQuery();
    const char *on[] = {"DEPTNO"};
    EXPECT_EQ(AddJoinOnColumns(query, "DEPT", nullptr, "EMP", nullptr, INNER_JOIN, 1, on), TRUE);
    return query;
  }

  // EMP values are read by position as EMPNO, ENAME, DEPTNO, SAL, the column order of the EMP
  // definition in SetUp.
  static std::map<int32_t, Employee> employees(DataObject *object) {
    std::map<int32_t, Employee> found;
    for (RowUnit *row = GetFirstRowUnit("EMP", object); row != nullptr; row = row->next) {
      found[int_value(row->values[0])] = {static_cast<char *>(row->values[1]), int_value(row->values[2]),
                                          int_value(row->values[3])};
    }
    return found;
  }

  static int32_t rows_of(const char *table, DataObject *object) {
    int32_t n = 0;
    for (RowUnit *row = GetFirstRowUnit(table, object); row != nullptr; row = row->next) ++n;
    return n;
  }

  ConnectionHandle *handle_ = nullptr;
  std::map<int32_t, Employee> model_;
};

TEST_P(BulkTest, ChangedObjectSavesExactlyItsChanges) {
  SelectQuery *query = everything();
  DataObject *object = GetDataObject(query);
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(rows_of("DEPT", object), kDepartments);
  ASSERT_EQ(employees(object), model_);

  int32_t updates = 0, deletes = 0;
  // EMPNOs ending in 50 are updated and those ending in 07 are deleted, one of each per hundred,
  // so 1000 of each among 100,000.
  for (RowUnit *row = GetFirstRowUnit("EMP", object); row != nullptr; row = row->next) {
    const int32_t empno = int_value(row->values[0]);
    if (empno % 100 == 50) {
      // For example, empno 150 gets 50000 + 150 % 7 = 50003.
      const int32_t salary = 50000 + empno % 7;
      // The update goes through a new row unit whose arrays are copies in the object's pool, with
      // only SAL's value replaced, so the row in the object changes only through UpdateRowUnit.
      void **values = static_cast<void **>(apr_pmemdup(object->pool, row->values, 4 * sizeof(void *)));
      int32_t *lengths = static_cast<int32_t *>(apr_pmemdup(object->pool, row->lengths, 4 * sizeof(int32_t)));
      values[3] = apr_pmemdup(object->pool, &salary, 4);
      ASSERT_EQ(UpdateRowUnit(CreateRowUnit("EMP", values, lengths, object->pool), object), TRUE);
      model_[empno].salary = salary;
      ++updates;
    } else if (empno % 100 == 7) {
      // Deleted rows stay in the list with a new state, as the edit tests check, so the walk
      // carries on through row->next after a delete.
      ASSERT_EQ(DeleteRowUnit(row, object), TRUE);
      model_.erase(empno);
      ++deletes;
    }
  }
  for (int32_t n = 1; n <= 1000; ++n) {
    // New EMPNOs start at 100,001. Departments spread as n * 7 % 10000 + 1: for example, n = 1500
    // gives 10500 % 10000 + 1 = 501.
    const int32_t empno = kEmployees + n, deptno = n * 7 % kDepartments + 1, salary = n;
    const std::string name = "NEW" + std::to_string(n);
    void **values = static_cast<void **>(apr_pcalloc(object->pool, 4 * sizeof(void *)));
    values[0] = apr_pmemdup(object->pool, &empno, 4);
    values[1] = apr_pstrdup(object->pool, name.c_str());
    values[2] = apr_pmemdup(object->pool, &deptno, 4);
    values[3] = apr_pmemdup(object->pool, &salary, 4);
    // After the count 4 come the lengths EMPNO 4, ENAME the name's length without terminator,
    // DEPTNO 4 and SAL 4.
    int32_t *lengths = MakeLengthList(object, 4, 4, static_cast<int32_t>(name.size()), 4, 4);
    ASSERT_EQ(InsertRowIntoDO(object, "EMP", values, lengths), TRUE);
    model_[empno] = {name, deptno, salary};
  }
  ASSERT_EQ(updates, 1000);
  ASSERT_EQ(deletes, 1000);

  EXPECT_EQ(SaveDataObject(object), TRUE);
  // A failing statement during the save would leave this error line in the log.
  EXPECT_FALSE(log_.has("ERROR", "Error in executing update query \n"));
  FreeDataObject(object);

  DataObject *reloaded = GetDataObject(query);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(rows_of("DEPT", reloaded), kDepartments);
  // Comparing with == keeps gtest from printing both maps, about 100,000 entries each, when they
  // differ.
  EXPECT_EQ(employees(reloaded) == model_, true);
  // The 1000 inserts and 1000 deletes balance out, so the model again holds 100,000 employees.
  EXPECT_EQ(static_cast<int32_t>(model_.size()), kEmployees);
  FreeDataObject(reloaded);
  FreeSelectQuery(query);
}

// The name generator gives the instances names ending in SQLite and PostgreSQL instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Databases, BulkTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
