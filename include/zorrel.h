/* The data library: in-memory tables, criteria, XML readers, database access,
 * data objects. Plain C declarations; every result that is a new text or
 * record is released as its declaration says. */
#ifndef ZORREL_H
#define ZORREL_H

#include "runtime/status.h"
#include "runtime/log.h"
#include "runtime/object_lock.h"
#include "runtime/threads.h"
#include "runtime/vector.h"
#include "runtime/hash_table.h"
#include "runtime/string_buffer.h"
#include "runtime/text.h"
#include "runtime/mem_pool.h"
#include "runtime/copy_helpers.h"
#include "runtime/conversions.h"
#include "runtime/oid.h"
#include "runtime/snmp_date_time.h"
#include "runtime/http_date.h"
#include "runtime/directory.h"
#include "runtime/message_queue.h"
#include "runtime/date_time.h"
#include "store/data_types.h"
#include "store/column_value.h"
#include "store/data_dictionary.h"
#include "store/row_object.h"
#include "store/criteria.h"
#include "store/table_model.h"
#include "store/notification.h"
#include "store/id_generator.h"
#include "store/sequence_generator.h"
#include "store/xml_table_reader.h"
#include "db/result_set.h"
#include "db/select_query.h"
#include "db/connections.h"
#include "db/provider.h"
#include "db/query_generation.h"
#include "db/odbc_provider.h"
#include "db/library_init.h"
#include "dataobjects/table_load.h"
#include "dataobjects/table_save.h"

#endif
