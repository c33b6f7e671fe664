// What the Reader source repair will do, decided from the registry and the
// source folders without changing either: the real run carries the plan
// out, the dry run prints it.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Where the Installer keeps Reader 11's source list.
inline constexpr const char *kReaderSourceListKey =
    "SOFTWARE\\Classes\\Installer\\Products\\68AB67CA7DA73301B744BA0000000010\\SourceList";
inline constexpr const char *kReaderNetSourceKey =
    "SOFTWARE\\Classes\\Installer\\Products\\68AB67CA7DA73301B744BA0000000010\\SourceList\\Net";
// The two packages Reader can have been installed from, and what is fetched
// for each.
inline constexpr const char *kInstallerPackage = "AcroRead.msi";
inline constexpr const char *kMsiPackage = "AdbeRdr11000_en_US.msi";
inline constexpr const char *kExecutableName = "AdbeRdr11000_en_US.exe";
inline constexpr const char *kExecutableUrl =
    "/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.exe";
inline constexpr const char *kMsiUrl = "/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.msi";

enum class RepairAction {
  kNothingToDo,         // no Reader package remembered, or it is where the source list says
  kCannotDecide,        // a registry value the decision needs could not be read
  kRefused,             // the agent's install folder holds a double quote
  kDownloadExecutable,  // fetch the self-extracting installer and unpack it
  kDownloadMsi,         // fetch the stand-alone MSI
};

// One network source of the list as the decision saw it.
struct SourceCheck {
  const char *name;      // "1" or "2"
  bool set;              // the value exists
  std::string folder;    // its folder when set
  bool package_present;  // the package was found there (as the repair checks it)
};

struct RepairPlan {
  RepairAction action = RepairAction::kNothingToDo;
  const char *unreadable_value = nullptr;  // with kCannotDecide: the value at fault
  std::string install_folder;  // QVAgentInstallDir, empty when unread
  std::string package;         // the remembered package, empty when none
  std::vector<SourceCheck> sources;
  // For a download: what, where to, and which network source then names the
  // patches folder (the folder the executable is also unpacked into).
  const char *url = nullptr;
  std::string destination;
  const char *source_to_point = nullptr;
  std::string patches_folder;
};

// Reads the remembered package and its sources and looks for the package in
// them. Writes nothing; logs the values it could not read.
RepairPlan plan_repair();

}  // namespace qv
