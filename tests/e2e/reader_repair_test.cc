// reader-repair run as a process: registry files of its own, a repository
// served by nginx on loopback or a scripted hostile server, the archiver of
// the agent's bin folder. Each test checks the exit code, the console, the
// registry file, the patches folder and the requests the servers logged.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "platform/code_page.h"
#include "platform/registry_document.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/registry_file.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"
#include "zorrel/version.h"

namespace {

namespace fs = std::filesystem;
using qvtest::dword;
using qvtest::ScriptedReply;
using qvtest::sz;

constexpr const char *kSourceListKey =
    "SOFTWARE\\Classes\\Installer\\Products\\68AB67CA7DA73301B744BA0000000010\\SourceList";
constexpr const char *kNetKey =
    "SOFTWARE\\Classes\\Installer\\Products\\68AB67CA7DA73301B744BA0000000010\\SourceList\\Net";
constexpr const char *kRepositoryFolder = "swrepository/swuploads/Prerequisite for Adobe Reader 11";
constexpr const char *kExeUrl = "/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.exe";
constexpr const char *kMsiUrl = "/swrepository/swuploads/Prerequisite for Adobe Reader 11/AdbeRdr11000_en_US.msi";
constexpr const char *kExe = "AdbeRdr11000_en_US.exe";
constexpr const char *kMsi = "AdbeRdr11000_en_US.msi";

// What a run of the program left behind.
struct Outcome {
  int exit_code = -1;  // -1 when it did not exit
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

// Runs reader-repair in `folder` with the registry file, any further
// `environment` assignments and command-line `arguments`; a run that has not
// ended after a minute is killed (exit code 137).
Outcome run_reader_repair(const std::string &registry_path, const std::string &folder,
                          const std::string &environment = "", const std::string &arguments = "") {
  const std::string command = "cd '" + folder + "' && QV_REGISTRY_FILE='" + registry_path +
                              "' QV_KEY_CONTAINER_DIR='" + folder + "/keys' " + environment +
                              " timeout -s KILL 60 '" READER_REPAIR_PATH "' " + arguments + " > '" + folder + "/stdout.txt' 2> '" +
                              folder + "/stderr.txt'";
  const auto start = std::chrono::steady_clock::now();
  const int status = system(command.c_str());
  Outcome outcome;
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = qvtest::read_file(folder + "/stdout.txt");
  outcome.err = qvtest::read_file(folder + "/stderr.txt");
  return outcome;
}

// The console with the lines printed for the computer's IPv4 addresses taken
// off its front (index, context, address and mask, one line each).
std::string console_after_address_lines(const std::string &out) {
  static const std::regex address_line("[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+\n");
  std::string rest = out;
  std::smatch match;
  while (std::regex_search(rest, match, address_line, std::regex_constants::match_continuous)) {
    rest = match.suffix();
  }
  return rest;
}

// A registry value's text (stored as UTF-16LE up to its terminator).
std::string text_of(const plat::RegistryValue &value) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return plat::utf16_to_utf8(text);
}

// Every value of a registry file, by its key path and name ("HKEY_LOCAL_MACHINE\...\name").
std::map<std::string, plat::RegistryValue> registry_values(const std::string &path) {
  plat::RegistryDocument document;
  plat::RegistryParseError error;
  EXPECT_TRUE(plat::parse_registry_file(qvtest::read_file(path), &document, &error))
      << path << " line " << error.line << ": " << error.reason;
  std::map<std::string, plat::RegistryValue> values;
  for (const auto &section : document.sections) {
    std::string key;
    for (const auto &name : section.path) key += (key.empty() ? "" : "\\") + name;
    for (const auto &value : plat::registry_key_values(document, section.path)) {
      values[key + "\\" + value.name] = value;
    }
  }
  return values;
}

std::string net_source(const char *name) { return std::string("HKEY_LOCAL_MACHINE\\") + kNetKey + "\\" + name; }

// The files of a folder by name; empty when the folder does not exist.
std::vector<std::string> file_names(const std::string &folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes a compressor cannot shrink, so that the archive's size stays known.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char &c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

class ReaderRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.path() / "agent" / "bin");
    fs::create_symlink(qvtest::find_program("7za"), folder_.path() / "agent" / "bin" / "7za");
    fs::create_directories(old_source_);
    fs::create_directories(payload_);
    qvtest::write_file(payload_ + "/AcroRead.msi", msi_bytes_);
    qvtest::write_file(payload_ + "/Data1.cab", cab_bytes_);
    const std::string pack = "cd '" + payload_ + "' && 7za a -t7z -bd '" + folder_ / kExe +
                             "' AcroRead.msi Data1.cab > '" + folder_ / "7za.log" + "' 2>&1";
    ASSERT_EQ(system(pack.c_str()), 0) << qvtest::read_file(folder_ / "7za.log");
    exe_bytes_ = qvtest::read_file(folder_ / kExe);
  }

  // Puts the Reader installers into a server's repository.
  void publish(const qvtest::NginxFixture &server, const std::string &exe_bytes) const {
    const std::string folder = server.root() + "/" + kRepositoryFolder;
    fs::create_directories(folder);
    qvtest::write_file(folder + "/" + kExe, exe_bytes);
    qvtest::write_file(folder + "/" + kMsi, msi_bytes_);
  }
  void publish(const qvtest::NginxFixture &server) const { publish(server, exe_bytes_); }

  // A complete agent installed in the test's agent folder whose management
  // server is nginx on 127.0.0.1:`port`. The loader
  // writes "DataTransferRate_KBps" "0" and "EnableDSRoute" "no" back when they
  // are missing, and asks the server for the resource ID when it is missing:
  // the agent has all three, so a run that changes nothing leaves the file
  // byte for byte as it was and sends the server nothing.
  qvtest::RegistryFile agent(std::uint16_t port) const {
    const std::string address = "127.0.0.1";
    qvtest::RegistryFile registry;
    registry.set(QV_SERVER_KEY, "QVServerName", sz(address))
        .set(QV_SERVER_KEY, "QVServerFlatName", sz(address))
        .set(QV_SERVER_KEY, "QVServerIPAddress", sz(address))
        .set(QV_SERVER_KEY, "QVLastAccessName", sz(address))
        .set(QV_SERVER_KEY, "QVServerPort", sz(std::to_string(port)))
        .set(QV_SERVER_KEY, "QVServerProtocol", sz("http"))
        .set(QV_AGENT_KEY, "EnableDistributionServer", sz("no"))
        .set(QV_AGENT_KEY, "ProxyEnabled", sz("no"))
        .set(QV_AGENT_KEY, "QVAgentVersion", sz("6.2.1"))
        .set(QV_AGENT_KEY, "MSPName", sz("Acme MSP"))
        .set(QV_AGENT_KEY, "CustomerName", sz("Example Customer"))
        .set(QV_AGENT_KEY, "CustomerId", sz("C12"))
        .set(QV_AGENT_KEY, "QVProductCode", sz("QVSA"))
        .set(QV_AGENT_KEY, "QVAgentInstallDir", sz(install_folder_))
        .set(QV_AGENT_KEY, "DataTransferRate_KBps", sz("0"))
        .set(QV_AGENT_KEY, "EnableDSRoute", sz("no"))
        .set(QV_SYSTEM_KEY, "QVAgentResourceID", sz("4711"));
    return registry;
  }

  // The source list: the remembered package (none: no Reader key at all) and
  // the network sources "1" and "2" (none: absent); "{old}" stands for a local
  // folder of the test.
  void set_sources(qvtest::RegistryFile *registry, const char *package, const char *first,
                   const char *second) const {
    if (package != nullptr) registry->set(kSourceListKey, "PackageName", sz(package));
    if (first != nullptr) registry->set(kNetKey, "1", sz(expand(first)));
    if (second != nullptr) registry->set(kNetKey, "2", sz(expand(second)));
  }
  std::string expand(const std::string &source) const {
    return source == "{old}" ? old_source_ : source;
  }

  Outcome run_with(const qvtest::RegistryFile &registry) {
    registry.write(registry_path_);
    return run_reader_repair(registry_path_, folder_.str());
  }

  // Runs the agent whose remembered package is `package` in {old}; *before
  // receives the registry file as it was written.
  Outcome run_with_package(const char *package, std::string *before) {
    qvtest::RegistryFile registry = agent(server_.http_port());
    set_sources(&registry, package, "{old}", nullptr);
    registry.write(registry_path_);
    *before = qvtest::read_file(registry_path_);
    return run_reader_repair(registry_path_, folder_.str());
  }

  // The server's logged requests; waits a little for `expected` lines, as
  // nginx writes a line when it has finished the request.
  static std::vector<std::string> requests(const qvtest::NginxFixture &server, std::size_t expected = 0) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
      lines.clear();
      std::string text = qvtest::read_file(server.access_log_file());
      for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
      }
      if (lines.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
  }

  std::string patches() const { return install_folder_ + "patches/"; }

  // Runs reader-repair --dry-run with the registry file as written and checks
  // that it changed nothing and asked no server (`server` and `server_`);
  // returns its lines after the address lines by label ("decision", "url",
  // "source 1" ...).
  std::map<std::string, std::string> dry_run(const qvtest::NginxFixture *server = nullptr) {
    const std::string before = qvtest::read_file(registry_path_);
    const Outcome outcome = run_reader_repair(registry_path_, folder_.str(), "", "--dry-run");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(qvtest::read_file(registry_path_), before);
    EXPECT_EQ(requests(server_), std::vector<std::string>{});
    if (server != nullptr) {
      EXPECT_EQ(requests(*server), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(patches()));
    EXPECT_FALSE(fs::exists(folder_ / "keys"));
    std::map<std::string, std::string> lines;
    const std::string text = console_after_address_lines(outcome.out);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      const std::size_t colon = line.find(": ");
      EXPECT_NE(colon, std::string::npos) << line;
      if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
  }

  qvtest::TempDir folder_;
  const std::string install_folder_ = folder_ / "agent" + "/";
  const std::string registry_path_ = folder_ / "registry.reg";
  const std::string old_source_ = folder_ / "old-source";
  const std::string payload_ = folder_ / "payload";
  // An Installer package starts with the compound-file signature.
  const std::string msi_bytes_ = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "Reader 11 installer database\n";
  const std::string cab_bytes_ = noise(600);
  std::string exe_bytes_;
  qvtest::NginxFixture server_;
};

// A package that is missing where the source list points: the installer is
// fetched into the patches folder and one network source names that folder.
struct RepairCase {
  const char *name;
  const char *package;
  const char *first;   // network source "1"
  const char *second;  // network source "2", or none
  std::vector<std::pair<std::string, std::string>> old_files;  // placed in {old}
  bool imaged;
  const char *url;        // the one file asked for
  const char *rewritten;  // the network source that names the patches folder
};
void PrintTo(const RepairCase &c, std::ostream *os) { *os << c.name; }

class ReaderRepairCaseTest : public ReaderRepairTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(ReaderRepairCaseTest, FetchesTheMissingPackageAndPointsTheSourceAtIt) {
  const RepairCase &c = GetParam();
  publish(server_);
  for (const auto &[name, bytes] : c.old_files) qvtest::write_file(old_source_ + "/" + name, bytes);
  qvtest::RegistryFile registry = agent(server_.http_port());
  set_sources(&registry, c.package, c.first, c.second);
  if (c.imaged) registry.set(QV_AGENT_KEY, "ImagedComputer", dword(1));
  registry.write(registry_path_);
  auto expected = registry_values(registry_path_);
  const bool executable = std::string(c.url) == kExeUrl;

  // The dry run foretells what the run below does.
  const auto dry = dry_run();
  EXPECT_EQ(dry.at("package"), c.package);
  EXPECT_EQ(dry.at("decision"), executable ? std::string("download the executable")
                                           : "download the MSI into source \"" + std::string(c.rewritten) + "\"");
  EXPECT_EQ(dry.at("server"), "the management server, without a proxy");
  EXPECT_EQ(dry.at("addresses").substr(0, dry.at("addresses").find(',')),
            "http://127.0.0.1:" + std::to_string(server_.http_port()));
  EXPECT_EQ(dry.at("url"), c.url);
  EXPECT_EQ(dry.at("file"), patches() + (executable ? kExe : kMsi));
  EXPECT_EQ(dry.count("unpack into") ? dry.at("unpack into") : "", executable ? patches() : "");

  const Outcome outcome = run_reader_repair(registry_path_, folder_.str());

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out), "");
  EXPECT_EQ(requests(server_, 1),
            std::vector<std::string>{"GET 200 " + std::to_string(executable ? exe_bytes_.size() : msi_bytes_.size()) +
                                     " \"-\" " + c.url});
  // Only the downloaded files, without a temporary file left beside them.
  if (executable) {
    EXPECT_EQ(file_names(patches()), (std::vector<std::string>{"AcroRead.msi", kExe, "Data1.cab"}));
    EXPECT_EQ(qvtest::read_file(patches() + kExe), exe_bytes_);
    EXPECT_EQ(qvtest::read_file(patches() + "AcroRead.msi"), msi_bytes_);
    EXPECT_EQ(qvtest::read_file(patches() + "Data1.cab"), cab_bytes_);
  } else {
    EXPECT_EQ(file_names(patches()), std::vector<std::string>{kMsi});
    EXPECT_EQ(qvtest::read_file(patches() + kMsi), msi_bytes_);
  }
  // The old source keeps what it held.
  for (const auto &[name, bytes] : c.old_files) EXPECT_EQ(qvtest::read_file(old_source_ + "/" + name), bytes);

  // One value changed: the rewritten source, now the patches folder as REG_EXPAND_SZ.
  auto after = registry_values(registry_path_);
  const std::string rewritten = net_source(c.rewritten);
  ASSERT_EQ(after.count(rewritten), 1u);
  EXPECT_EQ(after[rewritten].type, plat::kRegExpandSz);
  EXPECT_EQ(text_of(after[rewritten]), patches());
  after.erase(rewritten);
  expected.erase(rewritten);
  EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ReaderRepairCaseTest,
    ::testing::Values(
        RepairCase{"InstallerPackageMissing", "AcroRead.msi", "{old}", nullptr, {}, false, kExeUrl, "1"},
        RepairCase{"InstallerPackageNameInAnyCase", "ACROREAD.MSI", "{old}", nullptr, {}, false, kExeUrl, "1"},
        // The loader reports the imaged computer; the repair runs all the same.
        RepairCase{"ImagedComputer", "AcroRead.msi", "{old}", nullptr, {}, true, kExeUrl, "1"},
        // A share stays the first source; an empty package counts as missing.
        RepairCase{"MsiOnShareEmptyInSecondSource", kMsi, "\\\\fileserver\\reader", "{old}", {{kMsi, ""}}, false,
                   kMsiUrl, "2"},
        RepairCase{"MsiOnSlashShareEmptyInSecondSource", kMsi, "//fileserver/reader", "{old}", {{kMsi, ""}}, false,
                   kMsiUrl, "2"},
        RepairCase{"MsiOnShareWithoutTheFileInSecondSource", kMsi, "\\\\fileserver\\reader", "{old}", {}, false,
                   kMsiUrl, "2"},
        // A share install without a second source: the package is missing.
        RepairCase{"MsiOnShareWithoutSecondSource", kMsi, "\\\\fileserver\\reader", nullptr, {}, false, kMsiUrl,
                   "2"},
        RepairCase{"MsiMissingFromLocalSource", "adbeRDR11000_EN_us.msi", "{old}", nullptr, {}, false, kMsiUrl,
                   "1"}),
    [](const ::testing::TestParamInfo<RepairCase> &info) { return std::string(info.param.name); });

// Nothing to repair: the server is asked for nothing and nothing changes.
struct NothingToDoCase {
  const char *name;
  const char *package;  // none: Reader 11 is not installed
  const char *first;
  const char *second;
  std::vector<std::pair<std::string, std::string>> old_files;
};
void PrintTo(const NothingToDoCase &c, std::ostream *os) { *os << c.name; }

class ReaderRepairNothingToDoTest : public ReaderRepairTest,
                                    public ::testing::WithParamInterface<NothingToDoCase> {};

TEST_P(ReaderRepairNothingToDoTest, LeavesEverythingAsItWas) {
  const NothingToDoCase &c = GetParam();
  publish(server_);
  for (const auto &[name, bytes] : c.old_files) qvtest::write_file(old_source_ + "/" + name, bytes);
  qvtest::RegistryFile registry = agent(server_.http_port());
  set_sources(&registry, c.package, c.first, c.second);
  registry.write(registry_path_);
  const std::string before = qvtest::read_file(registry_path_);
  const auto dry = dry_run();
  EXPECT_EQ(dry.at("package"), c.package != nullptr ? c.package : "none");
  EXPECT_EQ(dry.at("decision"), "nothing to do");
  EXPECT_EQ(dry.count("url"), 0u);

  const Outcome outcome = run_reader_repair(registry_path_, folder_.str());

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out), "");
  EXPECT_EQ(requests(server_), std::vector<std::string>{});
  EXPECT_EQ(qvtest::read_file(registry_path_), before);
  EXPECT_FALSE(fs::exists(patches()));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ReaderRepairNothingToDoTest,
    ::testing::Values(
        NothingToDoCase{"InstallerPackageInLowerCasePresent", "acroread.msi", "{old}", nullptr,
                        {{"AcroRead.msi", "msi"}}},
        NothingToDoCase{"MsiPresentInLocalSource", kMsi, "{old}", nullptr, {{kMsi, "msi"}}},
        // On a local source a plain existence test decides, even for an empty file.
        NothingToDoCase{"EmptyMsiInLocalSource", kMsi, "{old}", nullptr, {{kMsi, ""}}},
        NothingToDoCase{"MsiPresentInSecondSourceBesideShare", kMsi, "\\\\fileserver\\reader", "{old}",
                        {{kMsi, "msi"}}},
        NothingToDoCase{"OtherProductVersion", "AdbeRdr10000_en_US.msi", "{old}", nullptr, {}},
        NothingToDoCase{"ReaderNotInstalled", nullptr, nullptr, nullptr, {}}),
    [](const ::testing::TestParamInfo<NothingToDoCase> &info) { return std::string(info.param.name); });

// The repository lacks the installer: the console says so, nothing changes.
struct NotFoundCase {
  const char *name;
  const char *package;
  const char *url;
};
void PrintTo(const NotFoundCase &c, std::ostream *os) { *os << c.name; }

class ReaderRepairNotFoundTest : public ReaderRepairTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(ReaderRepairNotFoundTest, ReportsTheStatusAndLeavesTheRegistryAlone) {
  const NotFoundCase &c = GetParam();
  std::string before;
  const Outcome outcome = run_with_package(c.package, &before);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out),
            std::string("Error in downloading the exe from the server. ErrorCode :404\nFile Path ") + c.url);
  // A 404 ends the search: no other address is tried.
  const auto lines = requests(server_, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 8), "GET 404 ");
  EXPECT_TRUE(lines[0].ends_with(std::string(" \"-\" ") + c.url)) << lines[0];
  EXPECT_EQ(qvtest::read_file(registry_path_), before);
  EXPECT_EQ(file_names(patches()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Packages, ReaderRepairNotFoundTest,
                         ::testing::Values(NotFoundCase{"Executable", "AcroRead.msi", kExeUrl},
                                           NotFoundCase{"Msi", kMsi, kMsiUrl}),
                         [](const ::testing::TestParamInfo<NotFoundCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(ReaderRepairTest, CorruptArchiveLeavesTheSourceListUnchanged) {
  // The first half of a real archive: 7za cannot open it.
  publish(server_, exe_bytes_.substr(0, exe_bytes_.size() / 2));
  qvtest::RegistryFile registry = agent(server_.http_port());
  set_sources(&registry, "AcroRead.msi", "{old}", nullptr);
  const Outcome outcome = run_with(registry);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out), "");
  EXPECT_FALSE(requests(server_, 1).empty());
  EXPECT_EQ(file_names(patches()), std::vector<std::string>{kExe});
  const auto after = registry_values(registry_path_);
  ASSERT_EQ(after.count(net_source("1")), 1u);
  EXPECT_EQ(after.at(net_source("1")).type, plat::kRegSz);
  EXPECT_EQ(text_of(after.at(net_source("1"))), old_source_);
  EXPECT_EQ(after.count(net_source("2")), 0u);
}

// What arrives is not the package: the workflow fails and changes nothing.
struct WrongPackageCase {
  const char *name;
  const char *package;
  std::string served;    // the body served for the requested file
  std::string console;   // after the address lines
  std::vector<std::string> patches;  // the files left in the patches folder
};
void PrintTo(const WrongPackageCase &c, std::ostream *os) { *os << c.name; }

class ReaderRepairWrongPackageTest : public ReaderRepairTest,
                                     public ::testing::WithParamInterface<WrongPackageCase> {};

TEST_P(ReaderRepairWrongPackageTest, LeavesTheSourceListAlone) {
  const WrongPackageCase &c = GetParam();
  std::string served = c.served;
  if (served == "{archive without the package}") {
    qvtest::write_file(payload_ + "/readme.txt", "no package here");
    const std::string pack = "cd '" + payload_ + "' && 7za a -t7z -bd '" + folder_ / "other.exe" +
                             "' readme.txt > /dev/null 2>&1";
    ASSERT_EQ(system(pack.c_str()), 0);
    served = qvtest::read_file(folder_ / "other.exe");
  }
  const std::string repository = server_.root() + "/" + kRepositoryFolder;
  fs::create_directories(repository);
  qvtest::write_file(repository + "/" + kExe, served);
  qvtest::write_file(repository + "/" + kMsi, served);
  std::string before;
  const Outcome outcome = run_with_package(c.package, &before);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out), c.console);
  EXPECT_FALSE(requests(server_, 1).empty());
  EXPECT_EQ(qvtest::read_file(registry_path_), before);
  EXPECT_EQ(file_names(patches()), c.patches);
  // The next run asks again.
  run_reader_repair(registry_path_, folder_.str());
  EXPECT_EQ(requests(server_, 2).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ReaderRepairWrongPackageTest,
    ::testing::Values(
        WrongPackageCase{"ErrorPageForTheMsi", kMsi, "<html><body>Service unavailable</body></html>\n",
                         std::string("Error in downloading the exe from the server. ErrorCode :13\nFile Path ") + kMsiUrl,
                         {}},
        WrongPackageCase{"ArchiveWithoutThePackage", "AcroRead.msi", "{archive without the package}", "",
                         {kExe}}),
    [](const ::testing::TestParamInfo<WrongPackageCase> &info) { return std::string(info.param.name); });

// The figures of the HTTP limits for the runs against hostile servers,
// shortened through the program's test hook so that each bound is met within
// a second: the rate floor over 0.2 s, a response head within 1 s, a body of
// unknown length up to 1 MiB. The counts of resumes stay as built.
constexpr const char *kShortLimits =
    "QV_TEST_HTTP_LIMITS=rate_floor_window_ms=200,response_head_ms=1000,unknown_length_body_bytes=1048576";

// The status line and headers of a 200 whose body has `length` bytes.
std::string ok_head(std::size_t length) {
  return ScriptedReply::head(200, "OK", {"Content-Length: " + std::to_string(length)});
}

// A server that answers the download with a fault on every address of the
// agent (a time-out moves the request on to the next address, and the next
// one is the same server).
struct HostileCase {
  const char *name;
  bool throttled;  // a rate of 1 KB/s: a HEAD, then ranges of 500 bytes
  std::vector<ScriptedReply> replies;
  std::optional<ScriptedReply> every_later_reply;
  std::uint32_t code;  // on the console
  std::chrono::seconds bound;
};
void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

class ReaderRepairHostileServerTest : public ReaderRepairTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(ReaderRepairHostileServerTest, GivesUpInTimeAndChangesNothing) {
  const HostileCase &c = GetParam();
  qvtest::ScriptedHttpServer server;
  for (const ScriptedReply &reply : c.replies) server.add_reply(reply);
  if (c.every_later_reply) server.set_default_reply(*c.every_later_reply);
  qvtest::RegistryFile registry = agent(server.port());
  if (c.throttled) registry.set(QV_AGENT_KEY, "DataTransferRate_KBps", sz("1"));
  set_sources(&registry, "AcroRead.msi", "{old}", nullptr);
  registry.write(registry_path_);
  const std::string before = qvtest::read_file(registry_path_);

  const Outcome outcome = run_reader_repair(registry_path_, folder_.str(), kShortLimits);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_LT(outcome.elapsed, c.bound);
  EXPECT_EQ(console_after_address_lines(outcome.out),
            "Error in downloading the exe from the server. ErrorCode :" + std::to_string(c.code) + "\nFile Path " +
                kExeUrl);
  EXPECT_FALSE(server.requests().empty());
  EXPECT_EQ(qvtest::read_file(registry_path_), before);
  // Neither a temporary file nor a destination in the patches folder.
  EXPECT_EQ(file_names(patches()), std::vector<std::string>{});
}

const std::string kFile = noise(1471);

INSTANTIATE_TEST_SUITE_P(
    Servers, ReaderRepairHostileServerTest,
    ::testing::Values(
        // Answers of the wrong size end the download at once.
        HostileCase{"ThrottledRangeAnsweredWithAShorterWholeFile", true,
                    {ScriptedReply().send(ok_head(821)), ScriptedReply::respond(200, "OK", kFile.substr(0, 410))},
                    std::nullopt, 12030, std::chrono::seconds(5)},
        HostileCase{"ThrottledPartialAnswerLongerThanItsRange", true,
                    {ScriptedReply().send(ok_head(821)),
                     ScriptedReply::respond(206, "Partial Content", kFile, {"Content-Range: bytes 0-499/821"})},
                    std::nullopt, 12152, std::chrono::seconds(5)},
        HostileCase{"PlainBodyShorterThanItsLength", false,
                    {ScriptedReply().send(ok_head(821) + kFile.substr(0, 410)).close()}, std::nullopt, 12030,
                    std::chrono::seconds(5)},
        HostileCase{"NoLengthAndAnEndlessBody", false,
                    {ScriptedReply().send(ScriptedReply::head(200, "OK", {})).repeat(std::string(64 << 10, 'x'), 0)},
                    std::nullopt, 12030, std::chrono::seconds(5)},
        // Each resend meets the same invalid head (12152); once they are used
        // up, the status is asked of a request that has no response.
        HostileCase{"HeaderLineOver100KB", false, {},
                    ScriptedReply().send(ScriptedReply::head(200, "OK", {"X-Long: " + std::string(150 << 10, 'a')})),
                    12019, std::chrono::seconds(5)},
        // Slow or endless servers: each of the four addresses gives up within
        // the limits.
        HostileCase{"OneHeaderLineEveryHalfSecond", false, {},
                    ScriptedReply().send("HTTP/1.1 200 OK\r\n").repeat("X-Slow: 1\r\n", 500), 12002,
                    std::chrono::seconds(15)},
        HostileCase{"Endless100Continue", false, {}, ScriptedReply().repeat("HTTP/1.1 100 Continue\r\n\r\n", 2),
                    12002, std::chrono::seconds(15)},
        HostileCase{"BodyTrickledAtOneBytePerTwoSeconds", false, {},
                    ScriptedReply().send(ok_head(1000)).repeat("x", 2000), 12002, std::chrono::seconds(15)},
        HostileCase{"ThrottledBodyTrickledAtOneBytePerTwoSeconds", true, {},
                    ScriptedReply().send(ok_head(1000)).repeat("x", 2000), 12002, std::chrono::seconds(15)},
        HostileCase{"HundredBytesThenAStallToEveryRange", false, {},
                    ScriptedReply().send(ok_head(1000) + std::string(100, 'x')).stall(), 12002,
                    std::chrono::seconds(15)},
        HostileCase{"WholeFileAgainAfterEveryStall", false, {},
                    ScriptedReply().send(ok_head(100000) + std::string(5000, 'x')).stall(), 12002,
                    std::chrono::seconds(15)}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

// The settings loader stops at the missing MSPName, before the agent's
// install folder: the repair still unpacks with the archiver of the folder it read.
TEST_F(ReaderRepairTest, RepairsWhenTheSettingsLoaderStoppedEarly) {
  publish(server_);
  qvtest::RegistryFile registry = agent(server_.http_port());
  registry.set(QV_AGENT_KEY, "MSPName", nullptr);
  set_sources(&registry, "AcroRead.msi", "{old}", nullptr);
  const Outcome outcome = run_with(registry);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out), "");
  EXPECT_EQ(qvtest::read_file(patches() + "AcroRead.msi"), msi_bytes_);
  EXPECT_EQ(qvtest::read_file(patches() + "Data1.cab"), cab_bytes_);
  const auto after = registry_values(registry_path_);
  ASSERT_EQ(after.count(net_source("1")), 1u);
  EXPECT_EQ(text_of(after.at(net_source("1"))), patches());
}

// A Windows path holds no double quote: such an install folder is refused
// before anything is downloaded.
// A remembered package without a first source: nothing can be decided,
// nothing is fetched and the dry run names the missing value.
TEST_F(ReaderRepairTest, PackageWithoutAFirstSourceIsLeftAlone) {
  publish(server_);
  qvtest::RegistryFile registry = agent(server_.http_port());
  set_sources(&registry, "AcroRead.msi", nullptr, "{old}");
  registry.write(registry_path_);
  const std::string before = qvtest::read_file(registry_path_);
  EXPECT_EQ(dry_run().at("decision"), "nothing, the registry value 1 cannot be read");
  const Outcome outcome = run_reader_repair(registry_path_, folder_.str());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(console_after_address_lines(outcome.out), "");
  EXPECT_EQ(qvtest::read_file(registry_path_), before);
  EXPECT_EQ(requests(server_), std::vector<std::string>{});
}

TEST_F(ReaderRepairTest, InstallFolderWithAQuoteIsRefused) {
  publish(server_);
  const std::string quoted = folder_ / "ag\"ent" + "/";
  fs::create_directories(quoted + "bin");
  fs::create_symlink(qvtest::find_program("7za"), quoted + "bin/7za");
  for (const char *package : {"AcroRead.msi", kMsi}) {
    SCOPED_TRACE(package);
    qvtest::RegistryFile registry = agent(server_.http_port());
    registry.set(QV_AGENT_KEY, "QVAgentInstallDir", sz(quoted));
    set_sources(&registry, package, "{old}", nullptr);
    registry.write(registry_path_);
    const std::string before = qvtest::read_file(registry_path_);
    EXPECT_EQ(dry_run().at("decision"), "nothing, the install folder " + quoted + " holds a double quote");
    const Outcome outcome = run_reader_repair(registry_path_, folder_.str());
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(console_after_address_lines(outcome.out), "");
    EXPECT_EQ(qvtest::read_file(registry_path_), before);
    EXPECT_FALSE(fs::exists(quoted + "patches"));
  }
  EXPECT_EQ(requests(server_), std::vector<std::string>{});
}

// The registry file named through a link: the repair writes the file the
// link leads to, and the link stays.
TEST_F(ReaderRepairTest, RegistryFileNamedThroughALink) {
  publish(server_);
  qvtest::RegistryFile registry = agent(server_.http_port());
  set_sources(&registry, "AcroRead.msi", "{old}", nullptr);
  fs::create_directories(folder_ / "state");
  const std::string real = folder_ / "state/registry.reg";
  registry.write(real);
  fs::create_symlink("state/registry.reg", registry_path_);

  const Outcome outcome = run_reader_repair(registry_path_, folder_.str());

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(fs::is_symlink(registry_path_));
  const auto after = registry_values(real);
  ASSERT_EQ(after.count(net_source("1")), 1u);
  EXPECT_EQ(text_of(after.at(net_source("1"))), patches());
}

TEST_F(ReaderRepairTest, DistributionServerServesThePacedDownload) {
  qvtest::NginxFixture distribution_server;
  publish(server_);
  publish(distribution_server);
  // Rate 1 KB/s: blocks of 500 bytes, two or three of them for the archive.
  ASSERT_GT(exe_bytes_.size(), 500u);
  ASSERT_LE(exe_bytes_.size(), 1500u);
  qvtest::RegistryFile registry = agent(server_.http_port());
  registry.set(QV_AGENT_KEY, "EnableDistributionServer", sz("yes"))
      .set(QV_AGENT_KEY, "DataTransferRate_KBps", sz("1"))
      .set(QV_SERVER_KEY, "DistributionServerName", sz("127.0.0.1"))
      .set(QV_SERVER_KEY, "DistributionServerFlatName", sz("127.0.0.1"))
      .set(QV_SERVER_KEY, "DistributionLastAccessName", sz("127.0.0.1"))
      .set(QV_SERVER_KEY, "DistributionServerIPAddress", sz("127.0.0.1"))
      .set(QV_SERVER_KEY, "DistributionServerPort", sz(std::to_string(distribution_server.http_port())));
  set_sources(&registry, "AcroRead.msi", "{old}", nullptr);
  registry.write(registry_path_);
  const auto dry = dry_run(&distribution_server);
  EXPECT_EQ(dry.at("decision"), "download the executable");
  EXPECT_EQ(dry.at("server"), "the distribution server, without a proxy");
  EXPECT_EQ(dry.at("addresses").substr(0, dry.at("addresses").find(',')),
            "http://127.0.0.1:" + std::to_string(distribution_server.http_port()));
  const Outcome outcome = run_with(registry);

  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  // A HEAD for the size, then one range per block: "first-last", the last
  // range ending at the length itself.
  std::vector<std::string> expected{std::string("HEAD 200 0 \"-\" ") + kExeUrl};
  const std::size_t size = exe_bytes_.size();
  for (std::size_t first = 0; first < size; first += 500) {
    const std::size_t last = std::min(first + 499, size);
    expected.push_back("GET 206 " + std::to_string(std::min(last, size - 1) - first + 1) + " \"bytes=" +
                       std::to_string(first) + "-" + std::to_string(last) + "\" " + kExeUrl);
  }
  EXPECT_EQ(requests(distribution_server, expected.size()), expected);
  EXPECT_EQ(requests(server_), std::vector<std::string>{});
  // Each block and its pause take at least 550 milliseconds.
  EXPECT_GE(outcome.elapsed.count(), static_cast<long>(550 * (expected.size() - 2)));
  EXPECT_EQ(qvtest::read_file(patches() + "AcroRead.msi"), msi_bytes_);
  EXPECT_EQ(qvtest::read_file(patches() + "Data1.cab"), cab_bytes_);
  const auto after = registry_values(registry_path_);
  ASSERT_EQ(after.count(net_source("1")), 1u);
  EXPECT_EQ(after.at(net_source("1")).type, plat::kRegExpandSz);
  EXPECT_EQ(text_of(after.at(net_source("1"))), patches());
}

// Asking for help or the version prints it and touches nothing; any other
// argument is ignored and the repair runs (the control that shows this
// registry does lead to a request).
TEST_F(ReaderRepairTest, HelpAndVersionTouchNeitherTheRegistryNorTheNetwork) {
  qvtest::RegistryFile registry = agent(server_.http_port());
  set_sources(&registry, "AcroRead.msi", "{old}", nullptr);
  registry.write(registry_path_);
  const std::string before = qvtest::read_file(registry_path_);

  const std::pair<const char *, std::string> cases[] = {
      {"--help", "usage: reader-repair [-h | --help | --version | --dry-run]\n"},
      {"-h", "usage: reader-repair [-h | --help | --version | --dry-run]\n"},
      {"--version", "reader-repair " ZORREL_VERSION_STRING "\n"},
      {"--unknown --version", "reader-repair " ZORREL_VERSION_STRING "\n"},
  };
  for (const auto &[arguments, first_line] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run_reader_repair(registry_path_, folder_.str(), "", arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1), first_line);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(qvtest::read_file(registry_path_), before);
    EXPECT_EQ(requests(server_), std::vector<std::string>{});
  }

  const Outcome control = run_reader_repair(registry_path_, folder_.str(), "", "--verbose");
  EXPECT_EQ(control.exit_code, 0) << control.err;
  EXPECT_FALSE(requests(server_, 1).empty());
}

TEST(ReaderRepairProcessTest, ExitsWithZeroWhenSettingsAreIncomplete) {
  qvtest::TempDir folder;
  const std::string registry_path = folder / "registry.reg";
  qvtest::RegistryFile registry;
  registry.set(QV_SERVER_KEY, "QVServerName", qvtest::sz("mgmt.example.test"));
  registry.write(registry_path);
  const std::string before = qvtest::read_file(registry_path);
  const Outcome outcome = run_reader_repair(registry_path, folder.str());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(qvtest::read_file(registry_path), before);
}

TEST(ReaderRepairProcessTest, ExitsWithZeroAtOnceWhenTheRegistryFileIsAFifo) {
  qvtest::TempDir folder;
  const std::string registry_path = folder / "registry.reg";
  ASSERT_EQ(mkfifo(registry_path.c_str(), 0600), 0);
  const Outcome outcome = run_reader_repair(registry_path, folder.str());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_LT(outcome.elapsed, std::chrono::seconds(30));
  EXPECT_EQ(fs::status(registry_path).type(), fs::file_type::fifo);
}

TEST(ReaderRepairProcessTest, ExitsWithZeroWithoutARegistryFile) {
  qvtest::TempDir folder;
  const Outcome outcome = run_reader_repair(folder / "missing.reg", folder.str());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

}  // namespace
