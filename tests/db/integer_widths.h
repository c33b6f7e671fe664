// Integer values of every integer code at every width they are stored with,
// and the text the value printers write for them: signed codes widen a short
// value with its sign, unsigned codes without.
#pragma once

#include <cstdint>

#include "zorrel/store/data_types.h"

namespace qvtest {

struct IntegerWidthCase {
  unsigned char type;
  int32_t size;
  unsigned char bytes[4];  // little-endian, `size` of them used
  const char *printed;
};

inline constexpr IntegerWidthCase kIntegerWidthCases[] = {
    {NOR_SQL_TINYINT, 1, {0xFB}, "-5"},
    {NOR_SQL_TINYINT, 1, {0x7F}, "127"},
    {NOR_SQL_UNSIGNED_TINYINT, 1, {0xFB}, "251"},
    {NOR_SQL_SMALLINT, 2, {0xFF, 0xFF}, "-1"},
    {NOR_SQL_SMALLINT, 2, {0x00, 0x80}, "-32768"},
    {NOR_SQL_SMALLINT, 1, {0xFE}, "-2"},
    {NOR_SQL_INT, 4, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
    {NOR_SQL_INT, 2, {0xFE, 0xFF}, "-2"},
    {NOR_SQL_INT, 3, {0x00, 0x00, 0x80}, "-8388608"},
    {NOR_SQL_INT, 4, {0x2A, 0x00, 0x00, 0x00}, "42"},
    {NOR_SQL_UNSIGNED_INT, 2, {0xFF, 0xFF}, "65535"},
};

}  // namespace qvtest
