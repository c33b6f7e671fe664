/* Result conventions shared by the whole data library. */
#ifndef ZORREL_RUNTIME_STATUS_H
#define ZORREL_RUNTIME_STATUS_H

#include <stddef.h>
#include <stdint.h>

/* The C interface: C linkage, and what a shared library exports. The library
 * is built with hidden visibility, so only what these brackets enclose leaves
 * it (on ELF systems; Windows builds are static). */
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define ZORREL_VISIBLE_BEGIN _Pragma("GCC visibility push(default)")
#define ZORREL_VISIBLE_END _Pragma("GCC visibility pop")
#else
#define ZORREL_VISIBLE_BEGIN
#define ZORREL_VISIBLE_END
#endif
#ifdef __cplusplus
#define ZORREL_BEGIN_DECLS extern "C" { ZORREL_VISIBLE_BEGIN
#define ZORREL_END_DECLS ZORREL_VISIBLE_END }
#else
#define ZORREL_BEGIN_DECLS ZORREL_VISIBLE_BEGIN
#define ZORREL_END_DECLS ZORREL_VISIBLE_END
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
