/* Running external programs: the process runner and archive extraction. */
#ifndef QV_APP_PROCESS_RUNNER_H
#define QV_APP_PROCESS_RUNNER_H

#include <stdint.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Runs `commandLine` in `workingFolder` (null: the current folder) and waits
 * at most `minutes` (0: does not wait). Returns the exit code, 258 when the
 * program was killed for running too long, or a Win32 error code. *remarks is
 * an out parameter: it is set to null first and then receives the new UTF-8
 * text of the result (caller frees); what it held before is never read or
 * freed, so it may be passed unset. Not for use on two threads at once when a
 * working folder is given: it changes the current folder. */
uint32_t execute(const char *workingFolder, const char *commandLine, char **remarks, int minutes,
                 int showWindow);

/* execute, with the installer exit codes that mean success (0, 1508, 1641,
 * 3010) mapped to 0. */
uint32_t ExecuteProcess(const char *workingFolder, const char *commandLine, char **remarks,
                        int minutes, int showWindow);

/* Unpacks `files` (space-separated, or null for all) from `archive` into
 * `workingFolder` with the agent's archiver; ExecuteProcess's result. */
uint32_t ExtractFromArchive(const char *archive, const char *workingFolder, const char *files);

ZORREL_END_DECLS

#ifdef __cplusplus
namespace qv {

/* False for a missing install folder or one holding a double quote, which
 * the archiver's quoted command line cannot carry. */
bool is_usable_install_folder(const char *install_folder);

/* ExtractFromArchive with the archiver of `install_folder` (ending with a
 * separator) instead of gv_agentInstallDir. An unusable folder gives 87 and
 * the extraction's failure lines without starting anything. */
uint32_t extract_from_archive(const char *install_folder, const char *archive, const char *working_folder,
                              const char *files);

}  // namespace qv
#endif

#endif
