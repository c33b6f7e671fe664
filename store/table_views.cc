// View definitions: the tables a view is built from and its columns.
#include <stdlib.h>

#include "zorrel/runtime/log.h"
#include "zorrel/store/table_model.h"

// The name array and column vector are taken as given, not copied. FreeCustomViewDefn releases
// them.
CustomViewDefn *CreateCustomViewDefn(unsigned char tableCount, char **tableNames, Vector *columns) {
  LogTrace("\t@@@@@ Inside CreateCustomViewDefn() @@@@@\n");
  auto *view = static_cast<CustomViewDefn *>(calloc(1, sizeof(CustomViewDefn)));
  if (view == nullptr) {
    LogError("Could not allocate memory for CustomViewDefn\n");
    return nullptr;
  }
  view->tableCount = tableCount;
  view->tableNames = tableNames;
  view->columns = columns;
  return view;
}

ViewColumnDefn *CreateViewColumnDefn(char *name, int32_t extraValue, unsigned char extraFlag,
                                     ColumnDefn *columnDefn) {
  LogTrace("\t@@@@@ Inside CreateViewColumnDefn() @@@@@\n");
  // calloc zeroes the fields this function does not set.
  auto *column = static_cast<ViewColumnDefn *>(calloc(1, sizeof(ViewColumnDefn)));
  if (column == nullptr) {
    LogError("Could not allocate memory for ViewColumnDefn\n");
    return nullptr;
  }
  column->name = name;
  column->extraValue = extraValue;
  column->extraFlag = extraFlag;
  column->columnDefn = columnDefn;
  return column;
}

void FreeCustomViewDefn(CustomViewDefn *viewDefn) {
  LogTrace("\t@@@@@ Inside FreeCustomViewDefn() @@@@@\n");
  if (viewDefn == nullptr) return;
  if (viewDefn->columns != nullptr) {
    // The column names belong to the dictionary.
    for (VectorNode *link = viewDefn->columns->head; link != nullptr; link = link->next) {
      // Each element is a ViewColumnDefn record, freed without its name or its dictionary column.
      free(link->element);
    }
    FreeVector(viewDefn->columns);
    // FreeVector releases the nodes; the Vector struct itself is a separate block.
    free(viewDefn->columns);
  }
  if (viewDefn->tableNames != nullptr) {
    // Exactly tableCount names are freed, so the count must match the array.
    for (int i = 0; i < viewDefn->tableCount; ++i) free(viewDefn->tableNames[i]);
    free(viewDefn->tableNames);
  }
  free(viewDefn);
}
