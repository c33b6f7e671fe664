/* The inventory example: starts the data library on a fresh SQLite database
 * (which creates the tables and fills in the default rows), selects stock
 * with a criteria, changes and adds rows, saves them, shuts down, starts
 * again and prints what it reloaded.
 *
 *   inventory <example folder> <work folder> <SQLite ODBC driver>
 *
 * The example folder holds data/ (dictionary, connections, lists, default
 * rows); the work folder receives the database, the ODBC configuration and
 * the log. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorrel/zorrel.h"

static char g_workFolder[4096];

static int write_text(const char *folder, const char *name, const char *text) {
  char path[4200];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  FILE *file = fopen(path, "w");
  if (file == NULL) return 0;
  fputs(text, file);
  return fclose(file) == 0;
}

/* An ODBC configuration of our own in the work folder: the data source
 * "inventory" on work/inventory.db. */
static int configure_odbc(const char *driver) {
  char text[9000];
  snprintf(text, sizeof text, "[SQLite3]\nDriver=%s\n", driver);
  if (!write_text(g_workFolder, "odbcinst.ini", text)) return 0;
  snprintf(text, sizeof text, "[inventory]\nDriver=SQLite3\nDatabase=%s/inventory.db\nTimeout=10000\n",
           g_workFolder);
  if (!write_text(g_workFolder, "odbc.ini", text)) return 0;
  char ini[4200];
  snprintf(ini, sizeof ini, "%s/odbc.ini", g_workFolder);
  return setenv("ODBCSYSINI", g_workFolder, 1) == 0 && setenv("ODBCINI", ini, 1) == 0;
}

static int start(const char *root) {
  SetLogParams("inventory.log", g_workFolder, 10000, NULL, 3);
  return InitZorrel(root) == TRUE;
}

static int32_t int_column(ResultData *result, const char *column) {
  int32_t size = 0;
  const void *value = GetColumnValueByName(column, &size, result);
  int32_t number = 0;
  if (value != NULL && size == (int32_t)sizeof number) memcpy(&number, value, sizeof number);
  return number;
}

static void print_stock(const char *title, const char *criteria) {
  ResultData *result = SelectRows("Stock", criteria);
  if (result == NULL) {
    printf("%s: no selection\n", title);
    return;
  }
  printf("%s: %d rows\n", title, result->rowCount);
  while (GotoNextRowObject(result) != NULL) {
    printf("  stock %d: warehouse %d product %d qty %d\n", int_column(result, "STOCK_ID"),
           int_column(result, "WAREHOUSE_ID"), int_column(result, "PRODUCT_ID"), int_column(result, "QTY"));
  }
  FreeResultData(result);
}

/* A new Stock row: the key is left empty for the sequence to fill. */
static RowObject *new_stock(int32_t warehouse, int32_t product, int32_t quantity) {
  void **values = calloc(4, sizeof(void *));
  int32_t *sizes = calloc(4, sizeof(int32_t));
  if (values == NULL || sizes == NULL) return NULL;
  const int32_t numbers[3] = {warehouse, product, quantity};
  for (int i = 0; i < 3; ++i) {
    values[i + 1] = calloc(1, sizeof(int32_t) + 1);
    if (values[i + 1] == NULL) return NULL;
    memcpy(values[i + 1], &numbers[i], sizeof(int32_t));
    sizes[i + 1] = sizeof(int32_t);
  }
  return CreateNewRowObject(values, sizes);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <example folder> <work folder> <SQLite ODBC driver>\n", argv[0]);
    return 2;
  }
  snprintf(g_workFolder, sizeof g_workFolder, "%s", argv[2]);
  if (!configure_odbc(argv[3])) {
    fprintf(stderr, "cannot write the ODBC configuration in %s\n", g_workFolder);
    return 1;
  }
  if (!start(argv[1])) {
    fprintf(stderr, "InitZorrel failed; see %s/inventory.log\n", g_workFolder);
    return 1;
  }
  print_stock("first start", NULL);
  print_stock("plenty (QTY > 50)", "QTY > 50");

  /* Restock the nuts in Lyon and add bolts to a new shelf in Porto. */
  ResultData *nuts = SelectRows("Stock", "PRODUCT_ID = 11 and WAREHOUSE_ID = 1");
  RowObject *row = nuts != NULL ? GotoNextRowObject(nuts) : NULL;
  const int32_t restocked = 40;
  int ok = row != NULL && UpdateRowObject("Stock", row, "QTY", &restocked, sizeof restocked) == TRUE;
  FreeResultData(nuts);
  RowObject *added = new_stock(2, 11, 7);
  ok = ok && added != NULL && AddNewRow("Stock", added) == TRUE;
  ok = ok && SaveTable("Stock") == TRUE;
  printf("saved: %s\n", ok ? "yes" : "no");
  DeInitZorrel();

  if (!start(argv[1])) {
    fprintf(stderr, "second InitZorrel failed; see %s/inventory.log\n", g_workFolder);
    return 1;
  }
  print_stock("after restart", NULL);
  DeInitZorrel();
  return ok ? 0 : 1;
}
