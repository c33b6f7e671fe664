// The trace line the runtime's helpers write on entry.
#pragma once

#include "zorrel/runtime/log.h"

namespace zorrel {

// Writes "\n\t@@@@@ Inside <name>() @@@@@ \n" at trace level.
inline void TraceEntry(const char *name) { LogTrace("\n\t@@@@@ Inside %s() @@@@@ \n", name); }

}  // namespace zorrel
