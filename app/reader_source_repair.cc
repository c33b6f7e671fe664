// The Reader 11 installation-source repair.

#include "app/reader_source_repair.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "app/process_runner.h"
#include "qvagent/net/request_routing.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zorrel/runtime/log.h"

namespace {

constexpr const char *kSourceListKey =
    "SOFTWARE\\Classes\\Installer\\Products\\68AB67CA7DA73301B744BA0000000010\\SourceList";
constexpr const char *kNetSourceKey =
    "SOFTWARE\\Classes\\Installer\\Products\\68AB67CA7DA73301B744BA0000000010\\SourceList\\Net";
constexpr const char *kInstallerPackage = "AcroRead.msi";
constexpr const char *kMsiPackage = "AdbeRdr11000_en_US.msi";
constexpr const char *kExecutableName = "AdbeRdr11000_en_US.exe";
constexpr const char *kFilesToUnpack = "AcroRead.msi Data1.cab";
constexpr const char *kExecutableUrl =
    "/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.exe";
constexpr const char *kMsiUrl = "/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.msi";
constexpr const char *kUnpackedFiles[] = {"AcroRead.msi", "Data1.cab"};
// Every Installer package is a compound file; anything else (an error page
// served with 200, a truncated body) is not the package.
constexpr unsigned char kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The download result reported for a file that is not the package.
constexpr uint32_t kNotThePackage = 13;

void report_read_failure(const char *name, uint32_t result) {
  LogError("RepairReaderInstallSource : Unable to read the registry value %s (error %d) \n", name,
           static_cast<int>(result));
}

// A registry text that may be missing (*found false); false after an error
// line naming the value when it cannot be read.
bool read_optional(const char *key, const char *name, std::string *value, bool *found) {
  char *text = nullptr;
  const uint32_t result = ReadRegSZ(HKEY_LOCAL_MACHINE, key, name, &text);
  *found = result == 0 && text != nullptr;
  if (*found) *value = text;
  free(text);
  if (*found || result == 2) return true;
  report_read_failure(name, result);
  return false;
}

// A registry text, or false after an error line naming the value.
bool read_required(const char *key, const char *name, std::string *value) {
  bool found = false;
  if (!read_optional(key, name, value, &found)) return false;
  if (!found) report_read_failure(name, 2);
  return found;
}

// The folder beside the agent where the packages are kept, with its
// trailing separator.
std::string patches_folder_of(const std::string &install_folder) {
  return install_folder + "patches" + plat::kPathSeparator;
}

// A source folder on a network share: two leading backslashes or slashes.
bool is_share(const std::string &folder) {
  return folder.size() >= 2 && ((folder[0] == '\\' && folder[1] == '\\') || (folder[0] == '/' && folder[1] == '/'));
}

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
bool download_msi(const std::string &destination) {
  if (!download(kMsiUrl, destination)) return false;
  if (starts_with_compound_file_signature(destination)) return true;
  LogError("RepairReaderInstallSource : The downloaded file %s is not an Installer package \n", destination.c_str());
  plat::remove_file(destination);
  report_download_failure(kNotThePackage, kMsiUrl);
  return false;
}

void point_source_at(const char *source, const std::string &patches_folder) {
  writeValue(HKEY_LOCAL_MACHINE, kNetSourceKey, source, patches_folder.c_str(), REG_EXPAND_SZ);
}

// The remembered AcroRead.msi: fetch the self-extracting installer and unpack it.
uint32_t repair_installer_package(const std::string &install_folder, const std::string &patches_folder) {
  std::string source;
  if (!read_required(kNetSourceKey, "1", &source)) return QV_REPAIR_FAILED;
  if (plat::path_exists(source + plat::kPathSeparator + kInstallerPackage)) return QV_REPAIR_DONE;
  if (!download(kExecutableUrl, patches_folder_of(install_folder) + kExecutableName)) return QV_REPAIR_FAILED;
  // The archiver of the install folder read here: the settings loader may
  // have stopped before it set the agent's install folder. An archive without
  // the package exits with 0 too, hence the look at what it left.
  bool unpacked =
      qv::extract_from_archive(install_folder.c_str(), kExecutableName, patches_folder.c_str(), kFilesToUnpack) == 0;
  for (const char *name : kUnpackedFiles) unpacked = unpacked && plat::is_nonempty_file(patches_folder + name);
  if (!unpacked) {
    LogError("Extraction of the downloaded exe failed.\n");
    return QV_REPAIR_FAILED;
  }
  point_source_at("1", patches_folder);
  return QV_REPAIR_DONE;
}

// The remembered MSI package: fetch it where the source list says it is missing.
uint32_t repair_msi_package(const std::string &install_folder, const std::string &patches_folder) {
  std::string first;
  if (!read_required(kNetSourceKey, "1", &first)) return QV_REPAIR_FAILED;
  const std::string local_msi = patches_folder_of(install_folder) + kMsiPackage;
  if (is_share(first)) {
    // A share keeps its place as source 1; source 2 gets the local copy.
    // A share install usually has no source 2 yet: that counts as missing.
    std::string second;
    bool found = false;
    if (!read_optional(kNetSourceKey, "2", &second, &found)) return QV_REPAIR_FAILED;
    if (found && IsFileExist((second + plat::kPathSeparator + kMsiPackage).c_str()) == TRUE) return QV_REPAIR_DONE;
    if (!download_msi(local_msi)) return QV_REPAIR_FAILED;
    point_source_at("2", patches_folder);
    return QV_REPAIR_DONE;
  }
  if (plat::path_exists(first + plat::kPathSeparator + kMsiPackage)) return QV_REPAIR_DONE;
  if (!download_msi(local_msi)) return QV_REPAIR_FAILED;
  point_source_at("1", patches_folder);
  return QV_REPAIR_DONE;
}

}  // namespace

extern "C" {

uint32_t RepairReaderInstallSource(void) {
  std::string install_folder;
  if (!read_required(QV_AGENT_KEY, "QVAgentInstallDir", &install_folder)) return QV_REPAIR_FAILED;
  const std::string patches_folder = patches_folder_of(install_folder);
  char *package = nullptr;
  ReadRegSZ(HKEY_LOCAL_MACHINE, kSourceListKey, "PackageName", &package);
  uint32_t result = QV_REPAIR_DONE;
  const bool installer = package != nullptr && strcasecmp(package, kInstallerPackage) == 0;
  const bool msi = package != nullptr && strcasecmp(package, kMsiPackage) == 0;
  if ((installer || msi) && !qv::is_usable_install_folder(install_folder.c_str())) {
    // A Windows path holds no double quote; neither the archiver's command
    // line nor the Installer's source list can take this one.
    LogError("RepairReaderInstallSource : The agent install folder %s holds a double quote \n",
             install_folder.c_str());
    result = QV_REPAIR_FAILED;
  } else if (installer) {
    result = repair_installer_package(install_folder, patches_folder);
  } else if (msi) {
    result = repair_msi_package(install_folder, patches_folder);
  }
  free(package);
  return result;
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
