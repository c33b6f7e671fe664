// The Reader 11 installation-source repair.

#include "app/reader_source_repair.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/process_runner.h"
#include "app/repair_plan.h"
#include "platform/files.h"
#include "qvagent/agent/registry_access.h"
#include "qvagent/net/request_routing.h"
#include "zorrel/runtime/log.h"

namespace {

using qv::RepairAction;
using qv::RepairPlan;

constexpr const char *kFilesToUnpack = "AcroRead.msi Data1.cab";
constexpr const char *kUnpackedFiles[] = {"AcroRead.msi", "Data1.cab"};
// Every Installer package is a compound file; anything else (an error page
// served with 200, a truncated body) is not the package.
constexpr unsigned char kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The download result reported for a file that is not the package.
constexpr uint32_t kNotThePackage = 13;

bool starts_with_compound_file_signature(const std::string &path) {
  unsigned char head[sizeof kCompoundFileSignature] = {};
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const std::size_t got = fread(head, 1, sizeof head, file);
  fclose(file);
  return got == sizeof head && memcmp(head, kCompoundFileSignature, sizeof head) == 0;
}

void report_download_failure(uint32_t result, const char *url) {
  printf("Error in downloading the exe from the server. ErrorCode :%ld\n", static_cast<long>(result));
  printf("File Path %s", url);
  fflush(stdout);
}

// Downloads url to destination; false after the console lines on failure.
bool download(const char *url, const std::string &destination) {
  const uint32_t result = AgentDownloadFile(nullptr, 0, url, destination.c_str(), 1);
  if (result == 0) return true;
  report_download_failure(result, url);
  return false;
}

// Downloads the MSI package; a file that is not an Installer package is
// deleted and reported as a failed download.
bool download_msi(const RepairPlan &plan) {
  if (!download(plan.url, plan.destination)) return false;
  if (starts_with_compound_file_signature(plan.destination)) return true;
  LogError("RepairReaderInstallSource : The downloaded file %s is not an Installer package \n",
           plan.destination.c_str());
  plat::remove_file(plan.destination);
  report_download_failure(kNotThePackage, plan.url);
  return false;
}

void point_source_at(const char *source, const std::string &patches_folder) {
  writeValue(HKEY_LOCAL_MACHINE, qv::kReaderNetSourceKey, source, patches_folder.c_str(), REG_EXPAND_SZ);
}

// Fetches the self-extracting installer and unpacks the package from it.
bool fetch_installer_package(const RepairPlan &plan) {
  if (!download(plan.url, plan.destination)) return false;
  // The archiver of the install folder read here: the settings loader may
  // have stopped before it set the agent's install folder. An archive without
  // the package exits with 0 too, hence the look at what it left.
  bool unpacked = qv::extract_from_archive(plan.install_folder.c_str(), qv::kExecutableName,
                                           plan.patches_folder.c_str(), kFilesToUnpack) == 0;
  for (const char *name : kUnpackedFiles) unpacked = unpacked && plat::is_nonempty_file(plan.patches_folder + name);
  if (!unpacked) LogError("Extraction of the downloaded exe failed.\n");
  return unpacked;
}

}  // namespace

extern "C" {

uint32_t RepairReaderInstallSource(void) {
  const RepairPlan plan = qv::plan_repair();
  bool fetched = false;
  switch (plan.action) {
    case RepairAction::kNothingToDo:
      return QV_REPAIR_DONE;
    case RepairAction::kCannotDecide:
    case RepairAction::kRefused:
      return QV_REPAIR_FAILED;
    case RepairAction::kDownloadExecutable:
      fetched = fetch_installer_package(plan);
      break;
    case RepairAction::kDownloadMsi:
      fetched = download_msi(plan);
      break;
  }
  if (!fetched) return QV_REPAIR_FAILED;
  point_source_at(plan.source_to_point, plan.patches_folder);
  return QV_REPAIR_DONE;
}

ZStatus IsFileExist(const char *path) {
  if (path == nullptr) return FALSE;
  // Opened for reading and writing, and not held by anyone else: a file on a
  // read-only share or locked by another program counts as missing.
  const long long size = plat::exclusive_file_size(path);
  if (size < 0) {
    LogDebug("IsFileExist : The File Name %s is not found \n", path);
    return FALSE;
  }
  LogDebug("IsFileExist : The File %s size is given by : %d\n", path, static_cast<int>(size));
  if (size != 0) return TRUE;
  LogDebug("IsFileExist : The required file (%s) size is 0 bytes. Hence returning file not found.\n", path);
  return FALSE;
}

}  // extern "C"
