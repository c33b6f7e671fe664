/* Small conversions of the agent runtime: hexadecimal digits, integers to
 * text, 64-bit counters held as two 32-bit halves, letter case and a byte-wise
 * XOR scrambler. New texts are malloc blocks the caller frees; allocation
 * failures are logged as "Unable to allocate buffer !!! \n" and give null. */
#ifndef ZORREL_RUNTIME_CONVERSIONS_H
#define ZORREL_RUNTIME_CONVERSIONS_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* A 64-bit counter: high half first, then low half. */
typedef struct Counter64 {
  uint32_t high;
  uint32_t low;
} Counter64;

/* 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f'; any other character gives
 * its own code (0-255). */
int GetHexValue(char character);

/* As GetHexValue, but any other character gives 0. */
int ConvertToDecimalFromHexa(char character);

/* Turns each pair of the first `length` hex digits (at most 64) into one byte,
 * high digit first, written over the start of the text; an odd count takes 0
 * as the last low digit. Returns the text (null for null). */
char *ConvertToHexValue(char *text, int32_t length);

/* Writes 2n values into output: each byte's high then low nibble, as numbers
 * 0-15 (not characters). */
void ConvertToStringFromHex(unsigned char *output, const unsigned char *bytes, int32_t n);

/* Kind 0: ConvertToStringFromInteger of the 32-bit integer `value` points to;
 * kind 1: new "TRUE" when the pointer itself is not null, else "FALSE";
 * other kinds null. `length` is not used. */
char *ToString(const void *value, int32_t length, int kind);

/* New decimal text of the integer ("-" when negative); null for null. */
char *ConvertToStringFromInteger(const int32_t *value);

/* New decimal text of the integer, its length in *length (when given); null
 * for a null value. */
char *ConvertToStringFromUnsignedInteger(const uint32_t *value, int32_t *length);

/* New decimal text of the counter's unsigned 64-bit value. */
char *ConvertToStringFromCounter64(Counter64 value);

Counter64 ConvertToCounter64FromULongLong(uint64_t value);

uint64_t ConvertToULongLongFromCounter64(uint32_t high, uint32_t low);

/* Decodes n big-endian bytes into *counter: a 9-byte input drops its leading
 * sign byte; the last 4 bytes used form the low half, those before them the
 * high half. Returns the low half (0 and no change for a null counter). */
uint32_t ConvertToCounter64(Counter64 *counter, const unsigned char *bytes, int32_t n);

/* New copy with 'A'-'Z' turned to lower case; null for null or out of memory. */
char *CopyToLower(const char *text);

/* New copy with 'a'-'z' turned to upper case; null for null or out of memory. */
char *CopyToUpper(const char *text);

/* XORs the n bytes in place with the low 8 bits of k = value + 9, taken
 * modulo 255 when 256 or more; applying it twice restores them. Returns n. */
int32_t EncryptDecryptKey(unsigned char *bytes, int32_t n, int32_t value);

ZORREL_END_DECLS

#endif
