/* Column data type codes: every part of the library that handles column
 * values interprets them by these codes. */
#ifndef ZORREL_STORE_DATA_TYPES_H
#define ZORREL_STORE_DATA_TYPES_H

typedef enum NorSqlType {
  NOR_SQL_NOT_SUPPORTED_TYPE = 0,
  NOR_SQL_TINYINT = 1,
  NOR_SQL_UNSIGNED_TINYINT = 2,
  NOR_SQL_SMALLINT = 3,
  NOR_SQL_UNSIGNED_SMALLINT = 4,
  NOR_SQL_INT = 5,
  NOR_SQL_UNSIGNED_INT = 6,
  NOR_SQL_LONG_INT = 7, /* no dictionary name maps to it */
  NOR_SQL_UNSIGNED_LONG_INT = 8,
  NOR_SQL_FLOAT = 9,
  NOR_SQL_DOUBLE = 10,
  NOR_SQL_REAL = 11,
  NOR_SQL_DECIMAL = 12,
  NOR_SQL_NUMERIC = 13,
  NOR_SQL_CHAR = 14,          /* character, declared with the library's own name */
  NOR_SQL_STANDARD_CHAR = 15, /* character, declared as CHAR or NCHAR */
  NOR_SQL_DATE = 16,
  NOR_SQL_TIME = 17,
  NOR_SQL_DATETIME = 18,
  NOR_SQL_BOOLEAN = 19,
  NOR_SQL_BLOB = 20,
  NOR_SQL_CLOB = 21,
  NOR_SQL_TEXT = 22 /* long text; also characters declared 256 or more long */
} NorSqlType;

/* The highest code in use. */
#define NOR_SQL_LAST_TYPE NOR_SQL_TEXT

#endif
