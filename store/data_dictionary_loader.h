// Loading definitions from a document already in memory (used by the file
// loader's tests and the fuzz target; the files go through the same reader).
#pragma once

#include <stdint.h>

#include "zorrel/runtime/status.h"

namespace zorrel {

// Appends every table of the document to the dictionary exactly as
// LoadDataDictFromXMLFile does for a file; `name` stands for the path in the
// log lines. FALSE for a null buffer or name, TRUE otherwise.
ZStatus LoadDataDictFromXMLMemory(const char *buffer, int32_t size, const char *name);

}  // namespace zorrel
