/*
 * Runs external programs for the agent and unpacks archives with the agent's archiver. execute
 * saves the current folder, changes into the requested working folder, and hands the start and
 * wait to run_program; it then restores the saved folder and writes the result's message text to
 * the caller's remarks. ExecuteProcess wraps execute and maps installer success codes to 0.
 * extract_from_archive builds a quoted archiver command line and runs it through ExecuteProcess
 * with a fixed time limit. The current folder is process-wide state that execute changes and later
 * restores.
 */
#include "app/process_runner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/text_conversions.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace {

// A saved current folder of this many characters or more is refused, and the needed length is
// returned as the error: a 4096-character folder gives 4097.
constexpr std::size_t kFolderBufferSize = 4096;
// An extraction still running after this many minutes is killed and reported with the wait-timeout
// code.
constexpr int kExtractionMinutes = 3;

// Writes the message text of `code` to *remarks. What *remarks held is the
// caller's and is never freed here; execute clears it on entry and every way
// through writes it at most once.
void set_remarks(char **remarks, uint32_t code) {
  if (remarks == nullptr) return;
  *remarks = GetErrorMessage(code);
}

// Starts the program and waits for it as the runner's steps say; the result.
uint32_t run_program(const char *command_line, const char *working_folder, char **remarks,
                     int minutes, bool show_window, uint32_t result) {
  plat::Process process;
  const uint32_t started = plat::start_process(command_line, working_folder, &process, show_window);
  if (started != plat::kErrorSuccess) {
    LogInfo("execute : Failed to Create the Process for the application \n");
    set_remarks(remarks, started);
    return started;
  }
  LogInfo("execute : Process successfully created for application %s \n", command_line);
  // With no wait, the handle is closed while the program keeps running, and the result is 0.
  if (minutes == 0) {
    set_remarks(remarks, 0);
    process.close();  // left running
    return 0;
  }
  uint32_t error = 0;
  // The product is computed in 64 bits and clamped to UINT32_MAX, so a large minute count gives
  // the longest 32-bit wait instead of wrapping to a short one.
  const uint64_t limit = static_cast<uint64_t>(minutes) * plat::minute_milliseconds();
  switch (process.wait(static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX)), &error)) {
    case plat::Process::Wait::kEnded: {
      uint32_t exit_code = 0;
      if (process.exit_code(&exit_code, &error)) {
        result = exit_code;
        set_remarks(remarks, result);
        LogInfo("execute : Exit code for the application : %d \n", static_cast<int>(result));
      } else {
        // When the exit code cannot be read, the error from that attempt becomes the result.
        result = error;
        LogInfo("execute : Unable to find the exit code for the application and the error code is : %d \n",
                static_cast<int>(result));
        set_remarks(remarks, result);
      }
      break;
    }
    case plat::Process::Wait::kTimedOut: {
      // The result is the timeout code whether or not the termination below succeeds.
      result = plat::kErrorWaitTimeout;
      LogInfo("execute : Terminating the Process for application %s as time is exceeded %d Minutes \n",
              command_line, minutes);
      set_remarks(remarks, result);
      const uint32_t killed = process.terminate();
      if (killed == plat::kErrorSuccess) {
        LogInfo("execute : The process has been successfully terminated ..! \n");
      } else {
        LogError("execute : The process termination is failed with error code : %d \n", static_cast<int>(killed));
      }
      break;
    }
    case plat::Process::Wait::kFailed:
      // The result stays what it was before the wait.
      LogError("execute : WaitForSingleObject Failed with error code %d \n", static_cast<int>(error));
      break;
  }
  return result;
}

}  // namespace

extern "C" {

uint32_t execute(const char *workingFolder, const char *commandLine, char **remarks, int minutes,
                 int showWindow) {
  LogDebug("@@@@@@@@ Inside execute Method @@@@@@@@ \n");
  if (remarks != nullptr) *remarks = nullptr;
  uint32_t result = 0;
  std::string saved_folder;
  if (workingFolder != nullptr) {
    const uint32_t failure = plat::get_current_folder(&saved_folder);
    if (failure != plat::kErrorSuccess) {
      LogError("execute: Failed to get the CurrentWorkingDirectory \n");
      LogErrorMessage(failure);
      set_remarks(remarks, failure);
      return failure;
    }
    if (saved_folder.size() >= kFolderBufferSize) {
      result = static_cast<uint32_t>(saved_folder.size() + 1);
      LogError("execute : CurrentWorkingDirectory Buffer overflow. Need to allocate the length for %d chars \n",
               static_cast<int>(result));
      set_remarks(remarks, result);
      return result;
    }
    // The folder's length becomes the starting result. run_program keeps it when the wait fails,
    // so a failed wait returns this length, or 0 when no working folder was given.
    result = static_cast<uint32_t>(saved_folder.size());
    // A working folder with no command line only measures the current folder; the folder is not
    // changed.
    if (commandLine == nullptr) {
      set_remarks(remarks, result);
      return result;
    }
    LogInfo("execute : Current Working Directory : %s \n", saved_folder.c_str());
    LogInfo("execute : Executing Application Source : %s \n", commandLine);
    LogInfo("execute : Set Working Directory : %s \n", workingFolder);
    const uint32_t changed = plat::set_current_folder(workingFolder);
    if (changed != plat::kErrorSuccess) {
      LogError("execute : Failed to set the WorkingDirectory %s \n ", workingFolder);
      LogErrorMessage(changed);
      set_remarks(remarks, changed);
      return changed;
    }
  }
  // Only reached with a null working folder, because the branch above has already returned for a
  // null command line.
  if (commandLine == nullptr) {
    // Nothing to start: the start fails as it would without a program name.
    LogInfo("execute : Failed to Create the Process for the application \n");
    set_remarks(remarks, plat::kErrorInvalidParameter);
    LogInfo("execute : Remarks from the CreateProcess is %s for the executable %s \n",
            remarks != nullptr && *remarks != nullptr ? *remarks : "", "");
    LogDebug("@@@@@@@@ End Of execute Method @@@@@@@@ \n");
    return plat::kErrorInvalidParameter;
  }
  // The runner is in the working folder now: the program starts in the
  // current folder, so that a relative folder is not entered a second time.
  result = run_program(commandLine, nullptr, remarks, minutes, showWindow != 0, result);
  // Restores the folder saved on entry; a failure to restore is not reported and does not change
  // the result.
  if (workingFolder != nullptr) plat::set_current_folder(saved_folder.c_str());
  LogInfo("execute : Remarks from the CreateProcess is %s for the executable %s \n",
          remarks != nullptr && *remarks != nullptr ? *remarks : "", commandLine);
  LogDebug("@@@@@@@@ End Of execute Method @@@@@@@@ \n");
  return result;
}

uint32_t ExecuteProcess(const char *workingFolder, const char *commandLine, char **remarks,
                        int minutes, int showWindow) {
  const uint32_t result = execute(workingFolder, commandLine, remarks, minutes, showWindow);
  // Any other code, including the timeout code, passes through unchanged.
  switch (result) {
    case 0:
    case 1508:
    case plat::kErrorSuccessRebootInitiated:
    case plat::kErrorSuccessRebootRequired:
      return 0;
    default:
      return result;
  }
}

uint32_t ExtractFromArchive(const char *archive, const char *workingFolder, const char *files) {
  // The agent's install folder comes from the global set by the settings loader; if it is null,
  // the result is 87 and nothing is started.
  return qv::extract_from_archive(gv_agentInstallDir, archive, workingFolder, files);
}

}  // extern "C"

namespace qv {

bool is_usable_install_folder(const char *install_folder) {
  // Only a null folder or a double quote is rejected; the folder's existence is not checked.
  return install_folder != nullptr && strchr(install_folder, '"') == nullptr;
}

uint32_t extract_from_archive(const char *install_folder, const char *archive, const char *working_folder,
                              const char *files) {
  // Stays invalid-parameter on both refusal paths, so the failure line below is still logged.
  uint32_t result = plat::kErrorInvalidParameter;
  char *remarks = nullptr;
  if (install_folder == nullptr) {
    LogError("ExtractFromArchive : The agent install folder is not known \n");
  } else if (!is_usable_install_folder(install_folder)) {
    // The folder is quoted on the command line: a quote inside it would end
    // the program's name early.
    LogError("ExtractFromArchive : The agent install folder %s cannot hold the archiver \n", install_folder);
  } else {
    // With install folder "C:\A\", archive "s.exe" and files "a b", the line is the quoted
    // archiver path, then x -y "s.exe" a b. The file names are left unquoted, so each
    // space-separated name becomes its own argument.
    const std::string command_line = std::string("\"") + install_folder + plat::kArchiverInInstallFolder + "\" x -y \"" +
                                     (archive != nullptr ? archive : "") + "\" " + (files != nullptr ? files : "");
    result = ExecuteProcess(working_folder, command_line.c_str(), &remarks, kExtractionMinutes, 0);
  }
  if (result != 0) {
    LogError("File : %s extraction failed with the error : %d \n", archive != nullptr ? archive : "",
             static_cast<int>(result));
  } else {
    LogInfo("Successfully extracted the file : %s from the zip %s\n", files != nullptr ? files : "",
            archive != nullptr ? archive : "");
  }
  // Frees the message text execute allocated; remarks stays null when nothing was started.
  free(remarks);
  return result;
}

}  // namespace qv
