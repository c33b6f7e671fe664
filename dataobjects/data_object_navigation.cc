// Lookups in a data object, row navigation and printing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zorrel/dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/string_buffer.h"
#include "zorrel/store/column_value.h"

using namespace zorrel::dataobjects;

namespace {

// The n-th row (from 1) of the collection, or null.
RowUnit *nth_row(const RowCollection *collection, int32_t n) {
  // Walks n-1 links from the first row, so n counts from 1; n of zero or less gives null, and so
  // does an n past the end. With two rows and n = 3 the walk reaches null at i = 2 and stops
  // there.
  RowUnit *row = collection->firstRow;
  for (int32_t i = 1; row != nullptr && i < n; ++i) row = row->next;
  return n >= 1 ? row : nullptr;
}

// One value of a printed row, by the column's type code.
std::string printed_value(const void *value, int32_t length, int type) {
  // A missing value prints as NULL with the same leading space and trailing tab as any other
  // field, so the columns stay aligned.
  if (value == nullptr) return " NULL\t";
  // Numeric fields are formatted into this fixed buffer; snprintf cuts off anything longer than 63
  // characters.
  char text[64];
  switch (type) {
    case NOR_SQL_TINYINT:
    case NOR_SQL_UNSIGNED_TINYINT:
    case NOR_SQL_SMALLINT:
    case NOR_SQL_INT:
    case NOR_SQL_UNSIGNED_INT:
    case NOR_SQL_BOOLEAN: {
      // Short integer values are widened from their stored bytes, with their
      // sign for the signed codes.
      const auto number = static_cast<int32_t>(ReadNarrowInteger(value, length, IsSignedIntegerType(type)));
      snprintf(text, sizeof text, " %d\t", number);
      return text;
    }
    case NOR_SQL_FLOAT: {
      float number = 0;
      // The stored bytes are copied rather than read through a cast pointer, so the value needs no
      // float alignment.
      memcpy(&number, value, sizeof number);
      snprintf(text, sizeof text, " %f\t", static_cast<double>(number));
      return text;
    }
    case NOR_SQL_DOUBLE: {
      double number = 0;
      memcpy(&number, value, sizeof number);
      snprintf(text, sizeof text, " %f\t", number);
      return text;
    }
    case NOR_SQL_CHAR:
    case NOR_SQL_STANDARD_CHAR:
      // Character values are read as zero-terminated text.
      return std::string(" ") + static_cast<const char *>(value) + "\t";
    case NOR_SQL_DATE:
    case NOR_SQL_TIME:
    case NOR_SQL_DATETIME: {
      // ValueToText returns heap text that is freed below; when it returns null, the field prints
      // as an empty string.
      char *dateText = ValueToText(value, length, type);
      std::string printed = std::string(" ") + (dateText != nullptr ? dateText : "") + "\t";
      free(dateText);
      return printed;
    }
    default:
      // A type code with no case adds nothing, not even the tab, so the later values in that
      // printed row move one place left.
      return std::string();
  }
}

}  // namespace

extern "C" {

Vector *GetTableList(DataObject *dataObject) {
  LogTrace("@@@@  Inside GetTableList @@@@\n");
  if (dataObject == nullptr) {
    LogError("DataObjectPtr is NULL.\n");
    return nullptr;
  }
  // Returns the object's own list rather than a copy, so any change a caller makes shows in the
  // object.
  return dataObject->tableList;
}

ZStatus ContainsTableInDO(const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside ContainsTableInDO @@@@\n");
  if (tableName == nullptr || dataObject == nullptr || dataObject->tableList == nullptr) return FALSE;
  for (VectorNode *link = dataObject->tableList->head; link != nullptr; link = link->next) {
    // Compares names exactly and case-sensitively with strcmp.
    if (strcmp(static_cast<const char *>(link->element), tableName) == 0) return TRUE;
  }
  return FALSE;
}

ZStatus IsDOEmpty(DataObject *dataObject) {
  LogTrace("@@@@  Inside IsDOEmpty @@@@\n");
  // Emptiness means having no collections at all; an object holding a collection with zero rows is
  // not empty. A null object also counts as empty.
  return dataObject == nullptr || dataObject->firstCollection == nullptr ? TRUE : FALSE;
}

RowCollection *GetRowCollection(const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetRowCollection @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  // find_collection stays silent, so a message is logged here; the other getters that call
  // find_collection directly log nothing for an absent table.
  if (collection == nullptr) LogError("Table %s is not present in DO.\n", tableName != nullptr ? tableName : "(null)");
  return collection;
}

Vector *GetColumnListFromDO(const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetColumnListFromDO @@@@\n");
  RowCollection *collection = GetRowCollection(tableName, dataObject);
  if (collection == nullptr) {
    LogError("rowCollectionPtr is NULL.\n");
    return nullptr;
  }
  // The list is made in the object's pool. If any add fails, the function returns null and leaves
  // the partly filled list in the pool.
  Vector *list = CreateColumnList(dataObject->pool);
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; collection->columnNames != nullptr && collection->columnNames[i] != nullptr; ++i) {
    if (AddElementData(list, collection->columnNames[i]) != TRUE) return nullptr;
  }
  return list;
}

RowUnit *GetFirstRowUnit(const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetFirstRowUnit @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  // Returns the head without touching rowCursor, unlike GetLastRowUnit.
  return collection != nullptr ? collection->firstRow : nullptr;
}

RowUnit *GetLastRowUnit(const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetLastRowUnit @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) {
    LogError("Table %s not present in DO\n", tableName != nullptr ? tableName : "(null)");
    return nullptr;
  }
  RowUnit *row = collection->firstRow;
  while (row != nullptr && row->next != nullptr) row = row->next;
  // Leaving the cursor on the tail makes the next GotoNextRowUnit return null. An empty collection
  // leaves the cursor unchanged.
  if (row != nullptr) collection->rowCursor = row;
  return row;
}

RowUnit *GetNthRowUnit(int32_t n, const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@ Inside GetNthRowUnit @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) return nullptr;
  RowUnit *row = nth_row(collection, n);
  if (row == nullptr) LogError("Cannot get %d row. \n", n);
  return row;
}

RowUnit *GotoNextRowUnit(RowCollection *rowCollection) {
  LogTrace("@@@@ Inside GotoNextRowUnit @@@@\n");
  if (rowCollection == nullptr) {
    LogError("RowCollectionPtr is NULL.\n");
    return nullptr;
  }
  // A null cursor means iteration has not started, so the first row is returned. Because running
  // off the end makes the cursor null again, the next call restarts. With rows A and B, successive
  // calls give A, B, null, A.
  if (rowCollection->rowCursor == nullptr) {
    if (rowCollection->firstRow == nullptr) {
      LogError("No RowUnits present in RowCollection.\n");
      return nullptr;
    }
    rowCollection->rowCursor = rowCollection->firstRow;
    return rowCollection->rowCursor;
  }
  rowCollection->rowCursor = rowCollection->rowCursor->next;
  if (rowCollection->rowCursor == nullptr) LogDebug("Reached end of rowUnits.\n");
  return rowCollection->rowCursor;
}

void *GetFirstValue(const char *columnName, const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetFirstValue @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) return nullptr;
  // The index is the column's position in the table dictionary, not its place in the collection's
  // column names, and the stored pointer is returned without a copy.
  const int32_t position = dictionary_position(GetTableDefn(tableName), columnName);
  if (position < 0) {
    LogError("Invalid Column Entered.\n");
    return nullptr;
  }
  RowUnit *row = collection->firstRow;
  if (row == nullptr || row->values == nullptr || position >= row->valueCount) return nullptr;
  return row->values[position];
}

void **GetColumnValuesFromDO(const char *columnName, const char *tableName, DataObject *dataObject) {
  LogTrace("@@@@  Inside GetColumnValuesFromDO @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) return nullptr;
  const int32_t index = collection_column(collection, columnName);
  if (index < 0) {
    LogError("Invalid Column Entered.\n");
    return nullptr;
  }
  // Rows are counted first so that rows + 1 zeroed slots can be allocated. With 3 rows, values[3]
  // stays null and marks the end of the array.
  size_t rows = 0;
  for (RowUnit *row = collection->firstRow; row != nullptr; row = row->next) ++rows;
  auto *values = static_cast<void **>(apr_pcalloc(dataObject->pool, (rows + 1) * sizeof(void *)));
  if (values == nullptr) return nullptr;
  size_t n = 0;
  for (RowUnit *row = collection->firstRow; row != nullptr; row = row->next, ++n) {
    const void *value = index < row->valueCount && row->values != nullptr ? row->values[index] : nullptr;
    const int32_t length = value != nullptr && row->lengths != nullptr ? row->lengths[index] : 0;
    // A NULL value, or a row too short to hold the column, becomes an empty pool string instead of
    // null, so a null pointer appears only at the terminating slot.
    values[n] = value != nullptr ? pool_typed_value(value, length, collection->columnTypes[index], dataObject->pool)
                                 : pool_value("", 0, dataObject->pool);
    // If any copy fails, the whole result is null and the copies already made stay in the pool.
    if (values[n] == nullptr) return nullptr;
  }
  return values;
}

void *GetColumnValueFromDO(DataObject *dataObject, const char *tableName, const char *columnName, int32_t n) {
  LogTrace("@@@@  Inside GetColumnValueFromDO @@@@\n");
  RowCollection *collection = find_collection(dataObject, tableName);
  if (collection == nullptr) return nullptr;
  const int32_t index = collection_column(collection, columnName);
  if (index < 0) {
    LogError("Invalid Column Entered.\n");
    return nullptr;
  }
  // n counts from 1. A missing row, a short row and a NULL value all give the same null result.
  RowUnit *row = nth_row(collection, n);
  if (row == nullptr || row->values == nullptr || index >= row->valueCount || row->values[index] == nullptr) {
    return nullptr;
  }
  // pool_typed_value copies a date-time record together with its parts, so the caller's copy does
  // not share storage with the row.
  return pool_typed_value(row->values[index], row->lengths != nullptr ? row->lengths[index] : 0,
                          collection->columnTypes[index], dataObject->pool);
}

ZStatus PrintDataObject(DataObject *dataObject) {
  LogTrace("@@@@  Inside PrintDataObject @@@@\n");
  if (dataObject == nullptr) {
    LogError("Cannot print DataObject.  dataObjectPtr is NULL\n");
    return FALSE;
  }
  try {
    // The whole report is assembled in one std::string. If an allocation fails, the bad_alloc
    // handler makes the function return FALSE.
    std::string text = "Tables selected in DataObject: \n";
    for (VectorNode *link = dataObject->tableList != nullptr ? dataObject->tableList->head : nullptr;
         link != nullptr; link = link->next) {
      text += static_cast<const char *>(link->element);
      text += "\n";
    }
    text += "*************\n";
    for (RowCollection *collection = dataObject->firstCollection; collection != nullptr;
         collection = collection->next) {
      text += std::string("Table Name: ") + collection->tableName + "\n";
      // A collection with no rows prints only its table name, with no column header.
      if (collection->firstRow == nullptr) continue;
      for (int32_t i = 0; collection->columnNames[i] != nullptr; ++i) {
        text += std::string(" ") + collection->columnNames[i] + "\t";
      }
      text += "RowState\n";
      // Each row prints the smaller of the collection's column count and the row's own valueCount.
      const int32_t columns = name_count(collection->columnNames);
      for (RowUnit *row = collection->firstRow; row != nullptr; row = row->next) {
        for (int32_t i = 0; i < columns && i < row->valueCount; ++i) {
          text += printed_value(row->values[i], row->lengths != nullptr ? row->lengths[i] : 0,
                                collection->columnTypes[i]);
        }
        // The row state prints last as a number, under the RowState heading.
        text += std::to_string(row->state) + "\n";
      }
      text += "\n\n";
    }
    StringBuffer buffer;
    // The text goes through a StringBuffer. Its heap text is released with free after the debug
    // line is written.
    if (InitStringBuffer(&buffer, static_cast<int32_t>(text.size()), 1000) != TRUE) return FALSE;
    AppendToStringBuffer(&buffer, text.c_str());
    LogDebug("\n%s\n", buffer.text);
    free(buffer.text);
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
