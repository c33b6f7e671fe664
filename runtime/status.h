/* Result conventions shared by the whole data library. */
#ifndef ZORREL_RUNTIME_STATUS_H
#define ZORREL_RUNTIME_STATUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZORREL_BEGIN_DECLS extern "C" {
#define ZORREL_END_DECLS }
#else
#define ZORREL_BEGIN_DECLS
#define ZORREL_END_DECLS
#endif

#if defined(__MINGW32__)
/* mingw-w64 builds format with its C99 printf (__USE_MINGW_ANSI_STDIO), not the system's. */
#define ZORREL_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define ZORREL_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define ZORREL_PRINTF(fmt_index, first_arg)
#endif

/* One-byte result of the library's operations: TRUE, FALSE or ZORREL_NO_MEMORY. */
typedef unsigned char ZStatus;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* A memory allocation failed. */
#define ZORREL_NO_MEMORY 99

#endif
