/* Starting and stopping the whole data library: log, pools, provider and
 * dialects, data dictionary, data-source map, connection parameters,
 * connections, database tables, sequences and the in-memory tables. */
#ifndef ZORREL_DB_LIBRARY_INIT_H
#define ZORREL_DB_LIBRARY_INIT_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Names the root folder under which "data" and "logs" are looked for when
 * the relative locations are missing; the text is borrowed, not copied.
 * Null keeps the root as it is. */
void SetZorrelRoot(const char *root);

/* Brings the library up with the data files of "../data" (else
 * "<root>/data"). TRUE when it is up. On FALSE the steps completed by this
 * call are undone, so that a later InitZorrel starts clean; the log stays
 * open. A second call while the library is up starts it afresh. */
ZStatus InitZorrel(const char *root);

/* Takes the library down in the reverse order and closes the log. Loaded
 * tables are freed without being saved. */
void DeInitZorrel(void);

ZORREL_END_DECLS

#endif
