/* Date, time and date-time values: the in-memory form of DATE, TIME and
 * DATETIME column values, their text forms, parsing, comparison, arithmetic
 * and the current local time. Fields are never validated: numbers are stored
 * truncated to their field width. Every returned record or text is a malloc
 * block the caller frees (a NorDateTime with FreeNorDateTime). */
#ifndef ZORREL_RUNTIME_DATE_TIME_H
#define ZORREL_RUNTIME_DATE_TIME_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* A calendar date; a 4-byte record. */
typedef struct NorDate {
  uint16_t year;
  uint8_t month; /* 1..12 */
  uint8_t day;   /* 1..31 */
} NorDate;

/* A time of day; a 3-byte record. */
typedef struct NorTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
} NorTime;

/* A date and a time, each part a separate heap block or absent (null). */
typedef struct NorDateTime {
  NorDate *date;
  NorTime *time;
} NorDateTime;

/* The lengths recorded beside stored values: they tell the three kinds apart
 * (NOR_DATE_TIME_SIZE is the kind's recorded length, not the record's
 * sizeof on a 64-bit machine). */
#define NOR_DATE_SIZE 4
#define NOR_TIME_SIZE 3
#define NOR_DATE_TIME_SIZE 11

/* Units of AddToNorDateTime and SubtractFromNorDateTime. */
#define NOR_UNIT_NANOSECONDS 1  /* whole seconds of the amount are applied */
#define NOR_UNIT_MICROSECONDS 2 /* whole seconds */
#define NOR_UNIT_MILLISECONDS 3 /* whole seconds */
#define NOR_UNIT_SECONDS 4
#define NOR_UNIT_MINUTES 5
#define NOR_UNIT_HOURS 6
#define NOR_UNIT_DAYS 7
#define NOR_UNIT_WEEKS 8
#define NOR_UNIT_MONTHS 9

/* New date; null with "NorDate creation failed" (error level). */
NorDate *CreateNorDate(int year, int month, int day);

/* New time; null with "NorTime creation failed". */
NorTime *CreateNorTime(int hour, int minute, int second);

/* New date-time with both parts; null with "NorDateTime creation failed". */
NorDateTime *CreateNorDateTime(int year, int month, int day, int hour, int minute, int second);

/* Frees both parts and the record. No effect for null. */
void FreeNorDateTime(NorDateTime *value);

/* New text "YYYY-MM-DD"; null for a null date or when memory runs out. */
char *NorDateToString(const NorDate *date);

/* New text "hh:mm:ss"; null for a null time or when memory runs out. */
char *NorTimeToString(const NorTime *time);

/* New text "YYYY-MM-DD hh:mm:ss", or the form of the one part present; null
 * for a null value, one without parts, or when memory runs out. */
char *NorDateTimeToString(const NorDateTime *value);

/* New date-time with both parts read from "Y-M-D h:m:s", "Y-M-D" or "h:m:s"
 * (scanf rules: fields not read stay 0). Null with "datetimeStr NULL \n" for
 * a null text or one with neither '-' nor ':'. */
NorDateTime *ConvertStringToNorDateTime(const char *text);

/* Reads as ConvertStringToNorDateTime and returns by the text's shape: a new
 * NorDateTime when it has '-' and ':', a NorDate for '-' only, a NorTime for
 * ':' only; null otherwise ("datetimeStr NULL \n" for a null text). */
void *ConvertStringToNorDateOrTime(const char *text);

/* New date-time holding only the parts the text gives (both, the date or the
 * time); null with "datetimeStr NULL \n" for a null text or "The String is
 * not a datetimeStr \n" for one with neither '-' nor ':'. */
NorDateTime *ConvertStringToNorGenDateTime(const char *text);

/* TRUE when `first` is strictly later than `second`; FALSE when equal,
 * earlier, or either is null or lacks a part. */
ZStatus CompareNorDateTime(const NorDateTime *first, const NorDateTime *second);

/* Moves the value forward (back) by `amount` of `unit` (NOR_UNIT_*) in local
 * time, carrying overflows into the larger fields; a day that a month does
 * not have runs on into the next month. Returns the value, changed in place;
 * a value without both parts, or a result too far off to represent, is left
 * as it is. Null for null. */
NorDateTime *AddToNorDateTime(NorDateTime *value, uint32_t amount, int unit);
NorDateTime *SubtractFromNorDateTime(NorDateTime *value, uint32_t amount, int unit);

/* New date-time of the current local date and time; null with "MEMORY
 * ALLOCATION FAILURE FOR dateTimePtr", "CreateNorDate Failed" or
 * "CreateNorTime Failed". */
NorDateTime *GetCurrentNorDateTime(void);

/* The current time in whole seconds since 1970-01-01 00:00:00 UTC. */
int64_t GetCurrentTimeSeconds(void);

/* The current date and time from GetCurrentNorDateTime rendered with
 * NorDateTimeToString; the value and its parts are freed and the new text is
 * returned (null when memory runs out). */
char *GetDateTimeText(void);

ZORREL_END_DECLS

#endif
