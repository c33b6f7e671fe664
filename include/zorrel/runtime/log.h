/* The process-wide text log: four levels, one line per call, lines of
 * different threads never interleave. A closed log costs a few comparisons. */
#ifndef ZORREL_RUNTIME_LOG_H
#define ZORREL_RUNTIME_LOG_H

#include <stdio.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Log state (process-wide). Texts are owned by the log unless noted. */
extern char *gv_logFileName;      /* "zorrel.log" after SetDefaultLogParams */
extern char *gv_logDirectory;     /* folder of the log when set, else null */
extern int32_t gv_logSizeLimit;   /* stored, not consulted */
extern void *gv_logOption;        /* stored, not consulted */
extern uint8_t gv_logLevel;       /* 0 off, 1 INFO, 2 ERROR, 3 DEBUG, 4 TRACE */
extern char *gv_logFilePath;      /* full path of the open log */
extern FILE *gv_logFilePtr;       /* the open log, or null */
extern const char *gv_zorrelRoot; /* library root folder; borrowed, not owned */
extern char *gv_logLockToken;     /* its address keys the line lock */

/* Applies the defaults (name "zorrel.log", level 3, limit 10000) unless a log
 * is open or a name is already set. TRUE, or FALSE when the name cannot be copied. */
ZStatus SetDefaultLogParams(void);

/* Replaces name and directory by copies (both required) and stores limit,
 * option and level; creates the lock token when there is none, so that it may
 * be called before or instead of SetDefaultLogParams (which then keeps these
 * settings). FALSE when either text is null or an allocation fails. */
ZStatus SetLogParams(const char *fileName, const char *directory, int32_t sizeLimit,
                     void *option, uint8_t level);

/* Store a copy of the text; FALSE for null or when the copy fails. */
ZStatus SetLogFileName(const char *fileName);
ZStatus SetLogDirectory(const char *directory);

/* Stores the level (low 8 bits). */
void SetLogLevel(int level);

/* Opens the log emptying an existing file ("w"), or for appending ("a+").
 * TRUE when the log is open afterwards (also when it already was). */
ZStatus CreateLogFile(void);
ZStatus OpenLogFile(void);

/* Write one line when the log is open, the level allows it and a lock token
 * exists. The result is the number of message characters written, or 0. */
int LogInfo(const char *format, ...) ZORREL_PRINTF(1, 2);
int LogError(const char *format, ...) ZORREL_PRINTF(1, 2);
int LogDebug(const char *format, ...) ZORREL_PRINTF(1, 2);
int LogTrace(const char *format, ...) ZORREL_PRINTF(1, 2);

/* Writes "Log close time: ..." and closes an open log; no effect otherwise. */
void CloseLogFile(void);

/* Frees name, directory, full path and lock token. Does not close the file. */
void FreeLogParams(void);

/* Makes an already open file the log. FALSE for null. */
ZStatus SetLogFilePtr(FILE *file);

/* New text "YYYY-MM-DD hh:mm:ss:mmm" of the local time; the caller frees it.
 * Null when the allocation fails. */
char *GetTimeStamp(void);

/* Creates a folder and any missing parents ('/'-separated). 0 when created,
 * 1 when it already existed, otherwise the C library's error number. */
int CreateDirectoryTree(const char *path);

ZORREL_END_DECLS

#endif
