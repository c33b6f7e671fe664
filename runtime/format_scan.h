// Reading text the way the C library's sscanf reads it, for the handful of
// fixed formats the date parsers use, without its undefined behaviour on
// numbers too large for their field and without unbounded string targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorrel {

// One converted field: `number` for %d, the character code for %c, `text`
// for %s.
struct ScannedField {
  std::int32_t number = 0;
  std::string text;
};

// Reads `text` with a format made of %d, %c, %s, %<width>s, white space
// (which skips any amount of white space, none included) and ordinary
// characters (which must match exactly), stopping at the first mismatch as
// sscanf does. Appends the converted fields to `fields` and returns how many
// were converted (0 when none; never the end-of-input marker of sscanf).
// A %d too large for 32 bits keeps its low 32 bits. A %s without a width
// reads at most 255 characters, as if its target had room for 256.
int ScanFormatted(const char *text, const char *format, std::vector<ScannedField> &fields);

}  // namespace zorrel
