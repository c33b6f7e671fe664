/* Copying bytes and texts into new memory. The copies are malloc blocks the
 * caller frees. */
#ifndef ZORREL_RUNTIME_COPY_HELPERS_H
#define ZORREL_RUNTIME_COPY_HELPERS_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* *out receives n + 1 zero-filled bytes holding the n bytes and a zero.
 * TRUE; ZORREL_NO_MEMORY with "Unable to allocate memory\n" (error level);
 * FALSE for a null out, or null bytes with n above 0 (*out then null). */
ZStatus AllocateAndCopyBytes(void **out, const void *bytes, size_t n);

/* *out receives a copy of the text with its terminator. TRUE;
 * ZORREL_NO_MEMORY; FALSE for a null out or text (*out then null). */
ZStatus AllocateAndCopyString(char **out, const char *text);

/* Replaces *text by a new copy of the n bytes and a zero, freeing the old
 * text (which may be the source itself). Results as AllocateAndCopyBytes;
 * on failure *text is left as it was. */
ZStatus ReallocateAndSetString(char **text, const void *bytes, size_t n);

ZORREL_END_DECLS

#endif
