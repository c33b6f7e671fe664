/* Typed column values. A value is a malloc block of its bytes followed by one
 * zero byte, its size kept beside it by the caller; a NULL value is a null
 * pointer. Date, time and date-time values are the records of
 * runtime/date_time.h, told apart by their recorded size (NOR_DATE_SIZE,
 * NOR_TIME_SIZE, NOR_DATE_TIME_SIZE). Type codes are those of
 * store/data_types.h. */
#ifndef ZORREL_STORE_COLUMN_VALUE_H
#define ZORREL_STORE_COLUMN_VALUE_H

#include <apr_pools.h>

#include "zorrel/runtime/status.h"
#include "zorrel/store/data_types.h"

ZORREL_BEGIN_DECLS

/* Optional sign and decimal digits making up the whole text, accumulated in
 * 32 bits (wrapping); 0 for anything else, a text without digits or null. */
int32_t ParseInteger(const char *text);

/* As ParseInteger in 64 bits. */
int64_t ParseInteger64(const char *text);

/* Optional sign, digits, optionally '.' and fraction digits, making up the
 * whole text; 0 for anything else, a text without digits or null. */
double ParseDouble(const char *text);

/* The integer held in the first `size` bytes of a value (at most 4, low byte
 * first), sign-extended from that width when `isSigned`, else zero-extended.
 * 0 for a null value or no bytes. */
int64_t ReadNarrowInteger(const void *value, int32_t size, unsigned char isSigned);

/* 1 for the signed integer codes (tiny, small, long integer, integer), else 0:
 * the width a short value of these codes is widened from carries its sign. */
unsigned char IsSignedIntegerType(int dataType);

/* New value of the type made from the text: integers (codes 1-8) as 1, 2, 4
 * or 8 little-endian bytes of the parsed number, floating values (9, 11) as 4
 * bytes and (10) 8 bytes, the first *length bytes of the text for codes 0, 12,
 * 13, 20 and 21, the whole text for 14, 15 and 22, a NorDateTime with both
 * parts for 16-18 (size NOR_DATE_TIME_SIZE), and for 19 one byte, 1 for
 * "TRUE" and 0 for "FALSE" ignoring case. *length becomes the value's size.
 * Null (length unchanged) for a null text or length, a negative length, a
 * boolean text that is neither word, a code above 22, or exhausted memory. */
void *ConvertTextToValue(const char *text, int32_t *length, int dataType);

/* New text of the value for logs and SQL: "NULL" for a null value; decimal
 * integers, "%f" floating values, the text up to its first zero byte for the
 * character and large-object codes, the date/time text form chosen by the
 * size (4 date, 3 time, otherwise date-time), and 't' or 'f' with their
 * apostrophes for booleans. `size` bounds what is read; 0 means the layout
 * ConvertTextToValue makes. Null for code 0, codes above 22, a value too short
 * for its type, or exhausted memory. */
char *ValueToText(const void *value, int32_t size, int dataType);

/* As ValueToText but the text comes from `pool`; null for a null value or
 * pool, code 0, the date and time codes 16-18 and every code from 20 up. */
char *ValueToPoolText(const void *value, int32_t size, int dataType, apr_pool_t *pool);

/* Frees a value made by ConvertTextToValue or of the layouts above: a
 * date-time record with its parts, anything else as one block. No effect for
 * null. */
void FreeColumnValue(void *value, int32_t size, int dataType);

ZORREL_END_DECLS

#endif
