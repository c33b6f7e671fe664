/* The library's text toolkit. Texts are zero-terminated bytes with ASCII
 * rules (letters A-Z a-z, digits 0-9). "New" results are malloc'd blocks the
 * caller frees. The substring helpers scan in one forward pass that does not
 * retry a failing character as a new start: "aab" holds no "ab" for them. */
#ifndef ZORREL_RUNTIME_TEXT_H
#define ZORREL_RUNTIME_TEXT_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Length; 0 for null. */
int32_t StringLength(const char *text);

/* Byte ordering: 0 both null, -1 only a null, 1 only b null, else the
 * difference of the first differing bytes. */
int CompareStrings(const char *a, const char *b);
/* As CompareStrings with letters folded to lower case. */
int CompareStringsNoCase(const char *a, const char *b);
/* Ordering of at most n bytes, stopping after a terminator. Null rules as
 * CompareStrings. */
int CompareStringsN(const char *a, const char *b, int32_t n);
/* -1, 0 or 1 over min(n, lengths) bytes (bytes equal when identical or 32
 * apart, else ordered by byte value); an equal prefix shorter than n puts the
 * longer text after. Null rules as CompareStrings. */
int CompareStringsNoCaseN(const char *a, const char *b, int32_t n);

/* Copies source with its terminator; destination, or null when either is null. */
char *CopyString(char *destination, const char *source);
/* Copies at most n bytes, stopping after the terminator (the rest of the
 * destination is kept); destination, or null when either text is null. */
char *CopyStringN(char *destination, const char *source, int32_t n);
/* Appends source; destination, or null when either text is null. */
char *AppendString(char *destination, const char *source);
/* Copies min(len(source), size - 1) bytes and terminates; the length of
 * source; 0 without copying for null texts or a size below 1. */
int32_t CopyStringBounded(char *destination, const char *source, int32_t size);
/* Appends what fits in a destination of `size` bytes and terminates;
 * len(destination) + len(source); 0 for null texts or size 0. */
int32_t AppendStringBounded(char *destination, const char *source, int32_t size);

/* Copies n bytes (overlap allowed); destination, or null for a null
 * destination or a null source with n > 0. */
void *CopyBytes(void *destination, const void *source, int32_t n);
/* Sets n bytes; destination (null for null). */
void *FillBytes(void *destination, int byteValue, int32_t n);
/* Null rules as CompareStrings; difference of the first differing bytes. */
int CompareBytes(const void *a, const void *b, int32_t n);
/* First occurrence within n bytes, or null. */
void *FindByte(const void *bytes, int byteValue, int32_t n);
/* First occurrence (the terminator for 0), or null. */
char *FindChar(const char *text, int character);
/* First character of text found in set, or null. */
char *FindAnyChar(const char *text, const char *set);
/* Length of the initial run of characters from set. */
int32_t SpanOfChars(const char *text, const char *set);
/* TRUE when the bytes begin with the prefix. */
ZStatus HasBytePrefix(const void *bytes, int32_t length, const void *prefix, int32_t prefixLength);

/* Reverses the first n characters in place, never past the terminator. */
void ReverseString(char *text, int32_t n);
/* base to the power exponent; 1 for exponents of 0 or less. */
int64_t IntegerPower(int64_t base, int32_t exponent);
/* TRUE when the first n characters are an optional sign and digits (a sign
 * alone passes); TRUE for n 0. */
ZStatus IsIntegerText(const char *text, int32_t n);
/* TRUE when the first n characters are digits with at most one '.'. */
ZStatus IsDecimalText(const char *text, int32_t n);
/* Decimal value (leading '-' negates); -1 when not an integer text. */
int64_t StringToInteger(const char *text);
/* Unsigned decimal value; 0 when not decimal. With a '.', the integer part
 * (0 when not all digits) plus the fraction digits over 10^count (nothing when
 * they are not all digits). */
double StringToDouble(const char *text);
/* Big-endian value of n bytes, first byte signed; -1 when n > 4. */
int32_t ConvertToInteger(const unsigned char *bytes, int32_t n);
/* Big-endian unsigned value of n bytes. */
uint32_t BytesToUnsigned(const unsigned char *bytes, int32_t n);

/* First occurrence of pattern inside text, or null. */
char *SubString(const char *text, const char *pattern);
/* TRUE when pattern occurs in text. */
ZStatus FindSubString(const char *text, const char *pattern);
/* Index of the first occurrence of character within n bytes, or -1. */
int32_t GetIndex(const char *bytes, int32_t n, int character);
/* Occurrences of character within n bytes. */
int16_t CountChar(const char *bytes, int32_t n, int character);
/* Index just after the first occurrence with *found 1; n with *found 0. */
int32_t PositionAfterChar(const char *bytes, int32_t n, int character, unsigned char *found);
/* New array of *count new pieces (separators + 1) and, when `lengths` is
 * given, a new array of their lengths; null when memory runs out or there
 * would be more than 32767 pieces. Free with FreeStringArray and free(). */
char **SplitByChar(const char *bytes, int32_t n, int separator, int16_t *count, int32_t **lengths);
/* TRUE when a comma-separated piece of list equals the candidate bytes. */
ZStatus IsStringMatched(const char *list, int32_t listLength, const char *candidate, int32_t candidateLength);
/* Frees count texts and the array. */
void FreeStringArray(char **array, int16_t count);

/* New text of the letters only; null for null. */
char *KeepLetters(const char *text);
/* New text of letters and digits only; null for null. */
char *KeepAlphaNumerics(const char *text);
/* New text of everything but letters and digits; null for null. */
char *StripAlphaNumerics(const char *text);

/* Number of occurrences; -1 when either is null. */
int32_t CountSubString(const char *text, const char *pattern);
/* Position of the first occurrence; 0 when none; -1 when either is null. */
int32_t IndexOfSubString(const char *text, const char *pattern);
/* Position of the last occurrence; -1 when none or either is null. */
int32_t LastIndexOfSubString(const char *text, const char *pattern);
/* PrefixBefore/SuffixAfter find the first occurrence with the same scan.
 * New text before the first occurrence (empty when none). */
char *PrefixBeforeSubString(const char *text, const char *pattern);
/* New text after the first occurrence; when none, the text less as many
 * leading characters as the pattern has (empty when it has fewer). */
char *SuffixAfterSubString(const char *text, const char *pattern);
/* The text after the last occurrence (new), or the input pointer itself when
 * there is none: free the result only when it differs from `text`. */
char *SuffixAfterLastSubString(const char *text, const char *separator);
/* New null-terminated array of the pieces between separators. Without a
 * separator its one entry is the input pointer itself. Null for null text. */
char **SplitString(const char *text, const char *separator);
/* New text with every occurrence removed. */
char *RemoveAllSubStrings(const char *text, const char *pattern);
/* New text with the first (last) occurrence removed; null when none. */
char *RemoveFirstSubString(const char *text, const char *pattern);
char *RemoveLastSubString(const char *text, const char *pattern);
/* New text without leading copies of character; null for null or empty. */
char *TrimLeadingChar(const char *text, int character);
/* New text without trailing copies; null for null or texts under 2 characters. */
char *TrimTrailingChar(const char *text, int character);
/* Both trims; null for null or texts under 2 characters. */
char *TrimChar(const char *text, int character);

/* Re-entrant tokenizer: null text continues from *position. Terminates the
 * token in place; null when no token is left. */
char *TokenizeString(char *text, const char *delimiters, char **position);

ZORREL_END_DECLS

#endif
