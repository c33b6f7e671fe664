/* The three date forms of HTTP read into the C library's broken-down time:
 * "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" and
 * "Sun Nov  6 08:49:37 1994". */
#ifndef ZORREL_RUNTIME_HTTP_DATE_H
#define ZORREL_RUNTIME_HTTP_DATE_H

#include <time.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* 0-11 for "Jan"-"Dec" (ignoring case), -1 for anything else or null. */
int ParseMonth(const char *text);

/* New broken-down time (malloc'd; the caller frees it) of the first form that
 * reads whole: day, month (0-11), year as years since 1900 (the two-digit
 * year of the second form is stored as read) and the time; day names and zone
 * are ignored, other fields stay 0. Null for null, an unknown month name, a
 * text of none of the forms, or exhausted memory. */
struct tm *ParseDateTime(const char *text);

/* 1 when `first` is later than or equal to `second`, 0 when earlier, by year,
 * month, day, hour and minute, then seconds; 0 when either is null. */
int CompareTime(const struct tm *first, const struct tm *second);

ZORREL_END_DECLS

#endif
