/* Text conversions between the system code page (UTF-8), UTF-8 and wide
 * texts (UTF-16 in char16_t), and the texts of error codes. Every out text is
 * a new malloc block owned by the caller. Invalid input sequences become
 * U+FFFD, as the platform's conversions do. */
#ifndef QVAGENT_AGENT_TEXT_CONVERSIONS_H
#define QVAGENT_AGENT_TEXT_CONVERSIONS_H

#include <uchar.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* System code page text to a new UTF-16 text. FALSE (logged) for a null
 * input or when memory runs out; *wideText is then untouched. */
ZStatus ChangeToWideStr(const char *ansiText, char16_t **wideText);

/* UTF-8 text to a new UTF-16 text. FALSE (logged) for a null input, leaving
 * *wideText untouched, or when memory runs out. */
ZStatus ChangeUtf8ToWideStr(const char *utf8Text, char16_t **wideText);

/* UTF-16 text to a new UTF-8 text. FALSE (logged) for a null input or when
 * memory runs out. */
ZStatus ChangeWideToUtf8Str(const char16_t *wideText, char **utf8Text);

/* System code page text to a new UTF-8 text. FALSE (logged) for a null input. */
ZStatus ChangeAnsiToUTF8Str(const char *ansiText, char **utf8Text);

/* New UTF-8 text of the code's message (the system's text, else the
 * program's own, else "Unknown Error. Code : <code>"); logged at error level,
 * or at info level for 0. The caller frees it; null when memory runs out. */
char *GetErrorMessage(uint32_t errorCode);

/* Logs the code's message as GetErrorMessage does. */
void LogErrorMessage(uint32_t errorCode);

/* Logs the text of the calling thread's last error at error level. */
void LogLastErrorMessage(void);

ZORREL_END_DECLS

#endif
