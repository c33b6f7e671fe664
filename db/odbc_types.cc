// The mapping of ODBC SQL types (as SQLDescribeCol reports them to an ODBC 2
// application) to the library's data type codes.
#include "db/odbc_calls.h"
#include "zorrel/store/data_types.h"

namespace zorrel::odbc {
namespace {

struct TypeMapping {
  SQLSMALLINT sqlType;
  unsigned char code;
};

// Searched in this order; a type not listed maps to 0. The ODBC 2 date codes
// are the ones listed: the ODBC 3 codes (91, 92, 93) are not supported.
constexpr TypeMapping kTypeTable[] = {
    {SQL_BIGINT, NOR_SQL_LONG_INT},
    {SQL_SMALLINT, NOR_SQL_SMALLINT},
    {SQL_INTEGER, NOR_SQL_INT},
    {SQL_REAL, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_FLOAT, NOR_SQL_FLOAT},
    {SQL_DOUBLE, NOR_SQL_DOUBLE},
    {SQL_DECIMAL, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_GUID, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_CHAR, NOR_SQL_CHAR},
    {SQL_VARCHAR, NOR_SQL_STANDARD_CHAR},
    {SQL_LONGVARCHAR, NOR_SQL_BLOB},
    {SQL_WCHAR, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_WVARCHAR, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_WLONGVARCHAR, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_DATE, NOR_SQL_DATE},
    {SQL_TIME, NOR_SQL_TIME},
    {SQL_TIMESTAMP, NOR_SQL_DATETIME},
    {SQL_BINARY, NOR_SQL_BLOB},
    {SQL_VARBINARY, NOR_SQL_BLOB},
    {SQL_LONGVARBINARY, NOR_SQL_BLOB},
    {SQL_INTERVAL_MONTH, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_YEAR, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_YEAR_TO_MONTH, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_DAY, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_HOUR, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_MINUTE, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_SECOND, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_DAY_TO_HOUR, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_DAY_TO_MINUTE, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_DAY_TO_SECOND, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_HOUR_TO_MINUTE, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_HOUR_TO_SECOND, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_INTERVAL_MINUTE_TO_SECOND, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_BIT, NOR_SQL_NOT_SUPPORTED_TYPE},
    {SQL_TINYINT, NOR_SQL_BOOLEAN},
    {SQL_NUMERIC, NOR_SQL_NUMERIC},
};

}  // namespace

unsigned char library_type_of(SQLSMALLINT sqlType) {
  for (const TypeMapping &mapping : kTypeTable) {
    if (mapping.sqlType == sqlType) return mapping.code;
  }
  return NOR_SQL_NOT_SUPPORTED_TYPE;
}

int type_table_size() { return static_cast<int>(sizeof kTypeTable / sizeof kTypeTable[0]); }

}  // namespace zorrel::odbc
