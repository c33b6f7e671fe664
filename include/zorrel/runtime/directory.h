/* File-system tests of the runtime. */
#ifndef ZORREL_RUNTIME_DIRECTORY_H
#define ZORREL_RUNTIME_DIRECTORY_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* TRUE when the path names a directory (following a link); FALSE otherwise,
 * also for a path that does not exist or null. */
ZStatus IsDirectory(const char *path);

ZORREL_END_DECLS

#endif
