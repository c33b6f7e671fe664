// How criteria compare values, for the code that answers comparisons without
// evaluating them row by row (the tables' equality indexes).
#pragma once

#include <stdint.h>

namespace zorrel::criteria {

// Type codes compared as signed or unsigned 32-bit integers, and as texts.
bool IsSignedIntegerType(unsigned char type);
bool IsUnsignedIntegerType(unsigned char type);
bool IsTextType(unsigned char type);

// A little-endian integer of up to 4 bytes, widened from its stored width
// (sign-extended when is_signed), as criteria compare integer values.
int64_t IntegerOf(const void *value, int32_t size, bool is_signed);

}  // namespace zorrel::criteria
