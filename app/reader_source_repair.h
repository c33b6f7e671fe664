/* Repairs the Windows Installer source of Reader 11. */
#ifndef QV_APP_READER_SOURCE_REPAIR_H
#define QV_APP_READER_SOURCE_REPAIR_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* The workflow ran to its end (nothing to do, or the source repaired). */
#define QV_REPAIR_DONE 6u
/* A download or the unpacking failed, what arrived was not the package, or
 * the install folder was unusable; the source list is unchanged. */
#define QV_REPAIR_FAILED 7u

/* Downloads the Reader installer into the agent's patches folder when the
 * Installer's remembered package is missing, unpacks it when needed and
 * points the network source list at the patches folder. 6 or 7. A downloaded
 * MSI that does not start with the compound-file signature is deleted and
 * reported as a failed download with the code 13; an unpacking that leaves
 * AcroRead.msi or Data1.cab missing or empty counts as failed. */
uint32_t RepairReaderInstallSource(void);

/* TRUE when the file can be opened for reading and writing, no one else holds
 * it, and it is not empty. */
ZStatus IsFileExist(const char *path);

ZORREL_END_DECLS

#endif
