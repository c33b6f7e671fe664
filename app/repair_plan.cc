// The Reader source repair's decision: which package the Installer
// remembers, whether it is where the source list points, and what to fetch.

#include "app/repair_plan.h"

#include <stdlib.h>
#include <strings.h>

#include "app/process_runner.h"
#include "app/reader_source_repair.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/registry_access.h"
#include "zorrel/runtime/log.h"

namespace qv {
namespace {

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

// A source folder on a network share: two leading backslashes or slashes.
bool is_share(const std::string &folder) {
  return folder.size() >= 2 && ((folder[0] == '\\' && folder[1] == '\\') || (folder[0] == '/' && folder[1] == '/'));
}

std::string in_folder(const std::string &folder, const char *name) { return folder + plat::kPathSeparator + name; }

// Network source `name`, required or not; false (the plan cannot decide)
// when it cannot be read or, required, is missing.
bool check_source(const char *name, bool required, RepairPlan *plan) {
  SourceCheck check{name, false, {}, false};
  const bool read = required ? read_required(kReaderNetSourceKey, name, &check.folder)
                             : read_optional(kReaderNetSourceKey, name, &check.folder, &check.set);
  if (!read) {
    plan->action = RepairAction::kCannotDecide;
    plan->unreadable_value = name;
    return false;
  }
  check.set = check.set || required;
  plan->sources.push_back(check);
  return true;
}

void plan_download(RepairPlan *plan, RepairAction action, const char *url, const char *file, const char *source) {
  plan->action = action;
  plan->url = url;
  plan->destination = plan->patches_folder + file;
  plan->source_to_point = source;
}

// The remembered AcroRead.msi: present in source 1, or fetch the
// self-extracting installer and unpack it.
void plan_installer_package(RepairPlan *plan) {
  if (!check_source("1", true, plan)) return;
  SourceCheck &first = plan->sources.back();
  first.package_present = plat::path_exists(in_folder(first.folder, kInstallerPackage));
  if (!first.package_present) plan_download(plan, RepairAction::kDownloadExecutable, kExecutableUrl, kExecutableName, "1");
}

// The remembered MSI. A share keeps its place as source 1 and source 2 gets
// the local copy; a share install usually has no source 2 yet, which counts
// as missing. A local source 1 is checked and repaired itself.
void plan_msi_package(RepairPlan *plan) {
  if (!check_source("1", true, plan)) return;
  if (is_share(plan->sources.back().folder)) {
    if (!check_source("2", false, plan)) return;
    SourceCheck &second = plan->sources.back();
    // On a share the copy must also be writable and not held by anyone.
    second.package_present =
        second.set && IsFileExist(in_folder(second.folder, kMsiPackage).c_str()) == TRUE;
    if (!second.package_present) plan_download(plan, RepairAction::kDownloadMsi, kMsiUrl, kMsiPackage, "2");
    return;
  }
  SourceCheck &first = plan->sources.back();
  first.package_present = plat::path_exists(in_folder(first.folder, kMsiPackage));
  if (!first.package_present) plan_download(plan, RepairAction::kDownloadMsi, kMsiUrl, kMsiPackage, "1");
}

}  // namespace

RepairPlan plan_repair() {
  RepairPlan plan;
  if (!read_required(QV_AGENT_KEY, "QVAgentInstallDir", &plan.install_folder)) {
    plan.action = RepairAction::kCannotDecide;
    plan.unreadable_value = "QVAgentInstallDir";
    return plan;
  }
  plan.patches_folder = plan.install_folder + "patches" + plat::kPathSeparator;
  char *package = nullptr;
  ReadRegSZ(HKEY_LOCAL_MACHINE, kReaderSourceListKey, "PackageName", &package);
  if (package != nullptr) plan.package = package;
  free(package);
  const bool installer = strcasecmp(plan.package.c_str(), kInstallerPackage) == 0;
  const bool msi = strcasecmp(plan.package.c_str(), kMsiPackage) == 0;
  if ((installer || msi) && !is_usable_install_folder(plan.install_folder.c_str())) {
    // A Windows path holds no double quote; neither the archiver's command
    // line nor the Installer's source list can take this one.
    LogError("RepairReaderInstallSource : The agent install folder %s holds a double quote \n",
             plan.install_folder.c_str());
    plan.action = RepairAction::kRefused;
  } else if (installer) {
    plan_installer_package(&plan);
  } else if (msi) {
    plan_msi_package(&plan);
  }
  return plan;
}

}  // namespace qv
