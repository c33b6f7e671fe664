/* Compiled as C: the public headers must be valid C and the libraries must
 * be callable from a C program. Exits non-zero on the first failed check. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvagent/qvagent.h"
#include "zorrel/zorrel.h"

/* CHECK returns 1 from the function it stands in, so it only fits main here; the do/while(0)
   wrapper makes it a single statement that takes a trailing semicolon. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
              #condition);                                            \
      return 1;                                                       \
    }                                                                 \
  } while (0)

/* The checks run in order, and the first that fails ends the run with status 1; reaching the end
   returns 0. */
int main(void) {
  CHECK(strcmp(ZorrelVersion(), ZORREL_VERSION_STRING) == 0);
  char version[32];
  /* The version text is rebuilt from the three numeric macros, so the numbers and the string macro
     must agree: for example, 1, 2 and 3 must give "1.2.3". */
  snprintf(version, sizeof version, "%d.%d.%d", ZORREL_VERSION_MAJOR, ZORREL_VERSION_MINOR, ZORREL_VERSION_PATCH);
  CHECK(strcmp(version, ZORREL_VERSION_STRING) == 0);

  Vector *vector = CreateVector();
  CHECK(vector != NULL);
  CHECK(AddElementData(vector, "first") == TRUE);
  CHECK(AddElementData(vector, "second") == TRUE);
  CHECK(vector->count == 2);
  CHECK(CompareStrings((const char *)ElementAt(vector, 1)->element, "second") == 0);
  /* The vector is released in two steps here: FreeVector, then free on the pointer CreateVector
     returned. */
  FreeVector(vector);
  free(vector);

  HashTable table;
  CHECK(InitHashTable(&table, 0) == TRUE);
  CHECK(HashPut(&table, "key", "value") == TRUE);
  CHECK(HashGet(&table, "key") != NULL);
  FreeHashTable(&table);

  StringBuffer buffer;
  /* Both sizing arguments are 4, fewer than the five characters of "hello", so the append has to
     grow the buffer; a length of 5 shows the whole text arrived. */
  CHECK(InitStringBuffer(&buffer, 4, 4) == TRUE);
  CHECK(AppendToStringBuffer(&buffer, "hello") == TRUE);
  CHECK(buffer.length == 5);
  free(buffer.text);

  int lock_key = 0;
  LockObject(&lock_key);
  UnlockObject(&lock_key);

  /* No log is opened in this program, so this only checks that the variadic call links and runs
     from C. */
  LogInfo("closed log: %s\n", "nothing is written");
  CHECK(StringLength("abc") == 3);

  CHECK(GetDataTypeCode("integer") == NOR_SQL_INT);
  LockCriteria();
  /* The parse runs between LockCriteria and UnlockCriteria; the check expects "and" at the root,
     with its left child pointing back to the root. */
  CriteriaNode *tree = ParseCriteria("a=1 and b='x'");
  CHECK(tree != NULL && tree->operatorCode == CRITERIA_AND && tree->left->parent == tree);
  FreeCriteriaTree(tree);
  UnlockCriteria();

  Vector *columns = CreateVector();
  /* A table CTable with a single INT column ID is defined in the dictionary, created, and then
     given one row. */
  CHECK(AddElementData(columns, CreateColumnDefn("ID", "NOR_SQL_INT", NULL, 0, 0, NULL, NULL, 0, 1, NULL)) == TRUE);
  CHECK(AddTableDefn(CreateTableDefn("CTable", NULL, columns, CreateConstraintDefn(NULL, 0))) == TRUE);
  CHECK(CreateTable("CTable") == TRUE);
  /* values and sizes hold one slot each for the single column: the 4-byte int 7 copied into a heap
     block, with its size 4 recorded beside it. */
  void **values = calloc(1, sizeof(void *));
  int32_t *sizes = calloc(1, sizeof(int32_t));
  const int32_t id = 7;
  values[0] = calloc(1, 5);
  memcpy(values[0], &id, 4);
  sizes[0] = 4;
  CHECK(AddNewRow("CTable", CreateNewRowObject(values, sizes)) == TRUE);
  ResultData *result = SelectRows("CTable", "ID = 7");
  CHECK(result != NULL && result->rowCount == 1 && GotoNextRowObject(result) != NULL);
  FreeResultData(result);
  /* The table is looked up as "ctable", while it was defined as "CTable", so the test expects the
     name lookup to ignore case; the loaded data is taken out of the list before it is freed. */
  TableData *loaded = GetTableDataByName("ctable");
  CHECK(DeleteLCDVector(GetTableDataList(), loaded) == TRUE);
  FreeTableData(loaded);
  free(loaded);
  FreeAllTableDefns();

  /* A result set built by hand: one column "ID" of type INT and one row holding the 4-byte value
     7. */
  ResultSetColumn *resultColumns = (ResultSetColumn *)calloc(1, sizeof(ResultSetColumn));
  CHECK(resultColumns != NULL);
  resultColumns[0].name = (char *)malloc(3);
  CHECK(resultColumns[0].name != NULL);
  resultColumns[0].name[0] = 'I';
  resultColumns[0].name[1] = 'D';
  resultColumns[0].name[2] = '\0';
  resultColumns[0].dataType = NOR_SQL_INT;
  int32_t resultId = 7;
  ResultSet *set = CreateResultSet(AppendResultSetRow(NULL, AppendResultSetValue(NULL, 4, &resultId)), resultColumns, 1);
  CHECK(set != NULL && set->rowCount == 1 && NextResultSetRow(set) != NULL);
  /* The column is asked for as "id", so the test expects result-set column names to match
     regardless of case. */
  CHECK(*(int32_t *)GetResultSetValue("id", NULL, set) == 7);
  FreeResultSet(set);
  /* A null handle must give a null result instead of running the query. */
  CHECK(ExecuteQuery(NULL, "select 1") == NULL);
  return 0;
}
