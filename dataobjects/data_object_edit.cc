// Changing data objects in memory: new rows and collections, inserts,
// updates, deletes, criteria, setters and the list makers.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dataobjects/data_object.h"
#include "dataobjects/data_object_internal.h"
#include "runtime/log.h"

using namespace zorrel::dataobjects;

extern "C" {

RowUnit *CreateRowUnit(const char *tableName, void **values, int32_t *lengths, apr_pool_t *pool) {
  LogTrace("@@@@  Inside CreateRowUnit @@@@\n");
  if (tableName == nullptr || pool == nullptr) return nullptr;
  auto *row = static_cast<RowUnit *>(apr_pcalloc(pool, sizeof(RowUnit)));
  if (row == nullptr) return nullptr;
  row->tableName = pool_text(tableName, pool);
  if (row->tableName == nullptr) return nullptr;
  row->values = values;
  row->lengths = lengths;
  return row;
}

}  // extern "C"
