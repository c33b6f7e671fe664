/* The SNMP DateAndTime octet string: year (2 bytes, big-endian), month, day,
 * hour, minutes, seconds, deci-seconds, and in the 11-byte form the direction
 * from UTC ('+' or '-'), hours and minutes from UTC. Results are malloc
 * blocks the caller frees. */
#ifndef ZORREL_RUNTIME_SNMP_DATE_TIME_H
#define ZORREL_RUNTIME_SNMP_DATE_TIME_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* New text "Y-M-D,h:m:s.d" of an 8-byte string, or "Y-M-D,h:m:s.d,+h:m" of
 * an 11-byte (or longer) one; *length becomes the text length. Null for null
 * arguments, a length below 8 or of 9 or 10, or exhausted memory ("Unable to
 * allocate buffer !!! \n"). */
char *ConvertToStringFromDateTime(const unsigned char *bytes, int32_t *length);

/* New 8- or 11-byte string read from "Y-M-D,h:m:s.d" or "Y-M-D,h:m:s.d,+h:m"
 * (scanf rules: exactly 7 or 10 fields); *length becomes 8 or 11. Null, the
 * length unchanged, for any other text. */
unsigned char *ConvertToDateTimeFromString(const char *text, int32_t *length);

ZORREL_END_DECLS

#endif
