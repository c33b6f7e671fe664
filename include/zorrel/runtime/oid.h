/* Object identifiers (OIDs) and IPv4 addresses held as arrays of unsigned
 * 32-bit sub-identifiers with a separate count. An OID's text is each
 * sub-identifier in decimal preceded by '.' (.1.3.6.1); an address's text is
 * a.b.c.d. New texts and arrays are malloc blocks the caller frees;
 * allocation failures are logged as "Unable to allocate buffer !!! \n". */
#ifndef ZORREL_RUNTIME_OID_H
#define ZORREL_RUNTIME_OID_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Room an OID text of `count` sub-identifiers needs, terminator included. */
#define OID_TEXT_CAPACITY(count) (11 * (size_t)(count) + 1)

/* Replaces *oid by a new array of count + 1 sub-identifiers holding the
 * count given ones (and a zero), freeing the old one; *outCount = count.
 * TRUE; ZORREL_NO_MEMORY with "Unable to allocate memory" (the old array is
 * kept); FALSE for null arguments or a negative count. */
ZStatus ReallocateAndSetOID(uint32_t **oid, int32_t *outCount, const uint32_t *source, int32_t count);

/* New text of the *size / 4 sub-identifiers; *size becomes the text length.
 * Null for null arguments. */
char *ConvertToStringFromOID(const uint32_t *subIds, int32_t *size);

/* Writes the text of `count` sub-identifiers into output, which holds at
 * least OID_TEXT_CAPACITY(count) bytes. TRUE; FALSE for null arguments. */
ZStatus ConvertToStringFromOid(const uint32_t *subIds, int32_t count, char *output);

/* Writes entries first..end-1 as dotted decimals into output (room for
 * OID_TEXT_CAPACITY(end - first) bytes) and returns it; null for null. */
char *ConvertToIpAddressFromOid(char *output, const uint32_t *subIds, int32_t first, int32_t end);

/* Parses an OID text (".1.3.6", read from its second character) or, with
 * isAddress set, an address text (read whole) into a new array in *out.
 * Returns the number of sub-identifiers; -1 for a text without '.' (logged
 * "Incorrect format of OID\n" or "Incorrect format of IpAddress\n"), for a
 * part that is not an optional sign and digits fitting 32 bits, or when
 * memory runs out; *out is set only on success. */
int32_t ConvertToOidOrIpFromString(uint32_t **out, const char *text, unsigned char isAddress);

/* Number of '.' among the first `length` characters. */
int32_t GetOidLength(const char *text, int32_t length);

/* TRUE when the text starts with '.' and holds more than one '.' within
 * its first `length` characters. */
ZStatus IsValidOid(const char *text, int32_t length);

/* TRUE when the first `length` characters are a dotted IPv4 address: four
 * parts of 0-255, none empty, a zero part written with '0' digits only. */
ZStatus IsValidIPAddress(const char *text, int32_t length);

/* 1 when the first OID is greater, -1 when smaller, 0 when equal: the first
 * differing sub-identifier decides, else the longer one is greater. */
int CompareOid(const uint32_t *first, int32_t firstCount, const uint32_t *second, int32_t secondCount);

/* Copies `count` sub-identifiers. */
void CopyOid(uint32_t *destination, const uint32_t *source, int32_t count);

/* Copies source[start .. start + count - 1] into the same indexes of destination. */
void SetNOid(uint32_t *destination, const uint32_t *source, int32_t start, int32_t count);

/* The first sub-identifier greater than value, or 0. */
uint32_t GetNextSubId(uint32_t value, const uint32_t *subIds, int32_t count);

/* Writes n characters, each subIds[start + i] modulo 255, and a zero. */
void ConvertToCharArray(char *output, const uint32_t *subIds, int32_t start, int32_t n);

/* One sub-identifier per character of the text: its signed code. */
void CopyStringToOid(uint32_t *destination, const char *text);

/* One sub-identifier per byte (0-255). */
void CopyStringToOID(uint32_t *destination, const unsigned char *bytes, int32_t n);

/* Logs each sub-identifier with "%lu\t" at debug level, then a line end. */
void PrintOid(const uint32_t *subIds, int32_t count);

/* Logs each byte with `format` (a printf format taking one int) at debug
 * level, then a line end. */
void PrintStream(const unsigned char *bytes, int32_t n, const char *format);

ZORREL_END_DECLS

#endif
