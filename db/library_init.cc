// Library start and stop.
#include "zorrel/db/library_init.h"

#include <strings.h>

#include "zorrel/dataobjects/table_load.h"
#include "zorrel/dataobjects/table_save.h"
#include "zorrel/db/connections.h"
#include "zorrel/db/provider.h"
#include "zorrel/db/query_generation.h"
#include "zorrel/runtime/log.h"
#include "zorrel/runtime/mem_pool.h"
#include "zorrel/store/data_dictionary.h"
#include "zorrel/store/sequence_generator.h"

namespace {

// What this library's start holds, so that a failed start and the stop undo
// exactly what was done.
struct Started {
  bool pools = false;     // one InitializeMemPool to end
  bool provider = false;  // InitDBProvider loaded the provider
  bool up = false;        // InitZorrel returned TRUE and no DeInitZorrel followed
};
Started g_started;

// Frees what the steps after the pool facility set up, in the reverse order
// of their setting up.
void take_down_structures() {
  UnLoadAllTable();
  FreeSequenceMap();
  FreeAllConnectionPools();
  FreeAllConnParamsEntries();
  FreeAllDataSourceMapEntries();
  FreeAllTableDefns();
  FreeQueryGenerators();
  if (g_started.provider) UnloadDBProvider("ODBC");
  gv_dsnMapValid = 0;
  gv_defaultDBType = 0;
  g_started.provider = false;
}

void end_pools() {
  if (g_started.pools) TerminateMemPool();
  g_started.pools = false;
}

ZStatus fail(const char *text) {
  LogError("%s", text);
  take_down_structures();
  end_pools();
  return FALSE;
}

// The dialect index of a database type name (ignoring case), or -1.
int dialect_index(const char *type) {
  static const char *const kTypes[] = {"MYSQL", "PGSQL", "FIREBIRD", "SQLITE"};
  if (type == nullptr) return -1;
  for (int index = 0; index < 4; ++index) {
    if (strcasecmp(type, kTypes[index]) == 0) return index;
  }
  return -1;
}

}  // namespace

extern "C" {

void SetZorrelRoot(const char *root) {
  LogTrace("@@@ Inside SetZorrelRoot @@@\n");
  if (root == nullptr) {
    LogDebug("Default Path Used");
    return;
  }
  gv_zorrelRoot = root;
}

ZStatus InitZorrel(const char *root) {
  LogTrace("@@ Inside InitZorrel @@\n");
  SetZorrelRoot(root);
  if (SetDefaultLogParams() != TRUE) return FALSE;
  if (OpenLogFile() != TRUE) return FALSE;

  // A start while the library is up begins afresh: what the earlier start
  // set up would otherwise be loaded twice, and its tables would point into
  // the dictionary this start replaces.
  const bool restart = g_started.up;
  g_started.up = false;

  if (InitializeMemPool() != TRUE) {
    LogError("InitializeMemPool failed.\n");
    if (restart) {
      take_down_structures();
      end_pools();
    }
    return FALSE;
  }
  if (restart) {
    end_pools();  // the earlier start's reference; this start holds its own
  }
  g_started.pools = true;

  if (InitDBProvider() == TRUE) {
    g_started.provider = true;
  } else {
    LogError("InitDBProvider failed. Already initialized.\n");
    if (restart) {
      g_started.provider = true;
      take_down_structures();
      if (InitDBProvider() == TRUE) g_started.provider = true;
    }
  }
  InitDataDictionary();
  InitQueryGenerators();
  if (InitSequenceMap() != TRUE) return fail("Memory allocation Failed\n");
  if (LoadAllDataDictFiles() == FALSE) return fail("LoadAllDataDictFiles failed.\n");
  if (LoadDataSourceMapEntryFromFile("../data/dsn_table_map.txt") != TRUE) {
    return fail("LoadDataSourceMapEntryFromFile failed.\n");
  }
  if (LoadConnParamsEntryFromFile("../data/connparams.txt") != TRUE) {
    return fail("LoadConnParamsEntryFromFile failed.\n");
  }
  if (gv_connParamsVect.count <= 0 || gv_connParamsVect.head == nullptr) {
    return fail("No entires in data source vector. InitZorrel failed.\n");
  }
  const auto *first = static_cast<ConnParamsEntry *>(gv_connParamsVect.head->element);
  const int dialect = dialect_index(first->databaseType);
  if (first->useConnectionString == 0 && dialect >= 0) {
    SetDSNMapValid(1, static_cast<unsigned char>(dialect));
  }
  if (EstablishDBConnections() != TRUE) return fail("EstablishDBConnections failed.\n");
  const bool newDatabase = CreateAllTables() == TRUE;
  if (SequenceGenerator() != TRUE) return fail("SequenceGenerator failed.\n");
  if (LoadAllTables() != TRUE) {
    LogError(
        "Error in loading tables from loadtablelist.txt.  Please check if there are any entries in your "
        "loadtablelist.txt or load the required tables manually.\n");
  }
  if (newDatabase && SaveDefaultData() != TRUE) return fail("Cannot save default data.\n");
  LogDebug(
      "\nWelcome to Zorrel.  You have successfully initialised the appropriate parameters, loaded the "
      "mentioned files/tables and established connection with the DB.\n");
  g_started.up = true;
  return TRUE;
}

void DeInitZorrel(void) {
  LogTrace("Inside DeInitZorrel.\n");
  take_down_structures();
  end_pools();
  g_started.up = false;
  CloseLogFile();
  FreeLogParams();
}

}  // extern "C"
