/*
 * Returns the version string compiled in as ZORREL_VERSION_STRING.
 */
#include "zorrel/version.h"

const char *ZorrelVersion(void) { return ZORREL_VERSION_STRING; }
