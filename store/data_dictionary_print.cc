// Debug-level listing of the dictionary's definitions.
#include "zorrel/runtime/log.h"
#include "zorrel/store/data_dictionary.h"

namespace {

// The log's "%s" must never receive null.
const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// Writes one table's name, description, columns, primary keys and foreign keys at debug level. A
// null table prints nothing, and so does one whose column list is null or empty, not even its
// constraints.
void PrintTableDefn(TableDefn *tableDefn) {
  if (tableDefn == nullptr || tableDefn->columns == nullptr || tableDefn->columns->head == nullptr) {
    return;
  }
  LogDebug("Table Name : %s\n", shown(tableDefn->name));
  LogDebug("Description: %s\n", shown(tableDefn->description));
  LogDebug("---------------------------------------\n\n");
  for (VectorNode *link = tableDefn->columns->head; link != nullptr; link = link->next) {
    const auto *column = static_cast<const ColumnDefn *>(link->element);
    // Null elements in the column list are skipped rather than printed.
    if (column == nullptr) continue;
    LogDebug("Column Name : %s\n", shown(column->name));
    // The type is shown as its numeric code, not as a name.
    LogDebug("Column Type : %d\n", column->dataType);
    LogDebug("Unique Flag : %s\n", column->unique ? "TRUE" : "FALSE");
    LogDebug("Description : %s\n", shown(column->description));
    LogDebug("---------------------------------------\n\n");
  }
  const ConstraintDefn *constraints = tableDefn->constraints;
  if (constraints == nullptr) return;
  // A count of zero or less prints no primary key lines.
  for (int32_t i = 0; i < constraints->primaryKeyCount; ++i) {
    LogDebug("Primary key : %s\n\n", shown(constraints->primaryKeyColumns[i]));
  }
  // The foreign key heading appears only when at least one key link exists.
  if (constraints->foreignKeys == nullptr || constraints->foreignKeys->head == nullptr) return;
  LogDebug("Foreign key Constraints\n");
  LogDebug("********************************\n");
  for (VectorNode *link = constraints->foreignKeys->head; link != nullptr; link = link->next) {
    const auto *key = static_cast<const ForeignKeyDefn *>(link->element);
    if (key == nullptr) continue;
    LogDebug("Column Name : %s\n", shown(key->localColumn));
    LogDebug("Ref Column  : %s\n", shown(key->refColumn));
    LogDebug("Tablename : %s\n", shown(key->refTable));
    LogDebug("********************************\n");
  }
}

void PrintAllTableDefns(void) {
  // Each definition goes, in list order, through PrintTableDefn, which silently skips tables
  // without columns.
  for (VectorNode *link = GetTableDefnList()->head; link != nullptr; link = link->next) {
    PrintTableDefn(static_cast<TableDefn *>(link->element));
  }
}
