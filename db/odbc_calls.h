// The ODBC driver-manager and installer calls the provider makes, reached
// through one table so that tests can make a single call fail half-way
// (a fetch, a commit, a connect) and check what the provider does about it.
// Only the provider and its tests include this header.
#pragma once

#include "platform/odbc.h"

namespace zorrel::odbc {

struct Calls {
  decltype(&::SQLAllocEnv) alloc_env;
  decltype(&::SQLAllocConnect) alloc_connect;
  decltype(&::SQLDriverConnect) driver_connect;
  decltype(&::SQLDisconnect) disconnect;
  decltype(&::SQLFreeHandle) free_handle;
  decltype(&::SQLAllocStmt) alloc_stmt;
  decltype(&::SQLPrepare) prepare;
  decltype(&::SQLExecute) execute;
  decltype(&::SQLExecDirect) exec_direct;
  decltype(&::SQLRowCount) row_count;
  decltype(&::SQLFreeStmt) free_stmt;
  decltype(&::SQLBindParameter) bind_parameter;
  decltype(&::SQLParamData) param_data;
  decltype(&::SQLPutData) put_data;
  decltype(&::SQLNumResultCols) num_result_cols;
  decltype(&::SQLDescribeCol) describe_col;
  decltype(&::SQLBindCol) bind_col;
  decltype(&::SQLFetch) fetch;
  decltype(&::SQLGetData) get_data;
  decltype(&::SQLCloseCursor) close_cursor;
  decltype(&::SQLSetConnectAttr) set_connect_attr;
  decltype(&::SQLEndTran) end_tran;
  decltype(&::SQLGetDiagRec) get_diag_rec;
  decltype(&::SQLGetInfo) get_info;
  decltype(&::SQLConfigDataSource) config_data_source;
  decltype(&::SQLGetConnectAttr) get_connect_attr;
};

// The table in use; tests replace entries and put them back with
// system_calls().
Calls &calls();

// The real driver-manager and installer functions.
const Calls &system_calls();

// The provider's record of one connection: the environment is its own, so
// closing one connection never frees another's environment.
struct Connection {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  SQLHSTMT updates = SQL_NULL_HSTMT;  // the statement updates run on, made at the first
                                      // and kept for the connection's life
};

// The library data type code of an ODBC SQL type; 0 for types not supported.
unsigned char library_type_of(SQLSMALLINT sqlType);

// The number of entries of the mapping table.
int type_table_size();

}  // namespace zorrel::odbc
