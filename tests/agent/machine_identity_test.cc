/*
 * Checks the machine-identity calls against a machine the fixture fills in: GetMACandIPAddress
 * builds comma-separated IP, MAC and mask lists, prints one console line per address and logs
 * them; GetComputerNameSpace reports the join name and a domain flag;
 * InitializeLocalMachineDetails runs the lookups, fills the gv_ globals and returns 0, or 13 when
 * the host name or namespace is missing. Each test compares the returned strings, the captured
 * standard output and the exact log lines. The fixture clears the globals after each test.
 */
#include "qvagent/agent/machine_identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "platform/adapters.h"
#include "tests/agent/log_capture.h"
#include "tests/agent/machine_fixture.h"

namespace {


// Two 6-byte hardware addresses; the MAC list shows them as lower-case hex pairs joined by colons.
const std::vector<std::uint8_t> kMacA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::vector<std::uint8_t> kMacB = {0xf0, 0xde, 0xf1, 0x00, 0x0a, 0xbc};

class MachineIdentityTest : public qvtest::MachineFixture {};

TEST_F(MachineIdentityTest, AddressListsFollowTheAdapters) {
  // One scenario: the adapters given, the three expected lists and the expected console text.
  struct Case {
    const char *what;
    std::vector<plat::Adapter> adapters;
    const char *ip;
    const char *mac;
    const char *mask;
    const char *console;
  };
  const Case cases[] = {
      {"two adapters with one address each",
       {{"eth1", 3, {{"192.168.1.7", "255.255.255.0"}}, kMacB}, {"eth0", 2, {{"10.0.0.5", "255.0.0.0"}}, kMacA}},
       "10.0.0.5,192.168.1.7", "00:1a:2b:3c:4d:5e,f0:de:f1:00:0a:bc", "255.0.0.0,255.255.255.0",
       "2         1         10.0.0.5            255.0.0.0\n"
       "3         1         192.168.1.7         255.255.255.0\n"},
      {"an adapter with two addresses gives its MAC twice",
       {{"eth0", 2, {{"10.0.0.5", "255.0.0.0"}, {"10.0.0.6", "255.255.0.0"}}, kMacA}},
       "10.0.0.5,10.0.0.6", "00:1a:2b:3c:4d:5e,00:1a:2b:3c:4d:5e", "255.0.0.0,255.255.0.0",
       "2         1         10.0.0.5            255.0.0.0\n"
       "2         2         10.0.0.6            255.255.0.0\n"},
      {"an adapter whose only address is 0.0.0.0 adds nothing",
       {{"eth0", 2, {{"0.0.0.0", "0.0.0.0"}}, kMacA}, {"eth1", 3, {{"10.1.1.1", "255.0.0.0"}}, kMacB}},
       "10.1.1.1", "f0:de:f1:00:0a:bc", "255.0.0.0",
       "2         1         0.0.0.0             0.0.0.0\n"
       "3         1         10.1.1.1            255.0.0.0\n"},
      {"no adapter", {}, "", "--", "", ""},
      {"an 8-byte hardware address gives no MAC",
       {{"ib0", 4, {{"172.16.0.9", "255.240.0.0"}}, {1, 2, 3, 4, 5, 6, 7, 8}}},
       "172.16.0.9", "--", "255.240.0.0", "4         1         172.16.0.9          255.240.0.0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    machine_.adapters = c.adapters;
    // Cleared per case so messages() holds only this call's lines.
    log_.clear();
    char *ip = nullptr;
    char *mac = nullptr;
    char *mask = nullptr;
    testing::internal::CaptureStdout();
    // Zero means success.
    EXPECT_EQ(GetMACandIPAddress(&ip, &mac, &mask), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_STREQ(ip, c.ip);
    EXPECT_STREQ(mac, c.mac);
    EXPECT_STREQ(mask, c.mask);
    const std::string messages = log_.messages();
    // Each of the three DEBUG lines ends with a space before the newline; with no adapter the MAC
    // line reads ": -- \n".
    EXPECT_NE(messages.find(std::string("[DEBUG] GetMACandIPAddress : Local Machine MAC ADDRESS : ") + c.mac +
                            " \n[DEBUG] GetMACandIPAddress : Local Machine IP ADDRESS  : " + c.ip +
                            " \n[DEBUG] GetMACandIPAddress : Local Machine Subnet Mask : " + c.mask + " \n"),
              std::string::npos)
        << messages;
    // The caller owns the three strings.
    free(ip);
    free(mac);
    free(mask);
  }
  // Each console line is also logged with its prefix.
  machine_.adapters = {{"eth0", 2, {{"10.0.0.5", "255.0.0.0"}}, kMacA}};
  // Only the first logged line is compared: the INFO line for the one address, "ipAddress :"
  // followed by exactly the console text.
  log_.clear();
  char *ip = nullptr;
  char *mac = nullptr;
  char *mask = nullptr;
  testing::internal::CaptureStdout();
  GetMACandIPAddress(&ip, &mac, &mask);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log_.messages().substr(0, log_.messages().find('\n') + 1),
            "[INFO] ipAddress :2         1         10.0.0.5            255.0.0.0\n");
  free(ip);
  free(mac);
  free(mask);
}

TEST_F(MachineIdentityTest, AFailedAdapterListLeavesEmptyListsAndItsCode) {
  // The platform error code becomes the return value.
  machine_.adapters_error = 50;
  char *ip = nullptr;
  char *mac = nullptr;
  char *mask = nullptr;
  EXPECT_EQ(GetMACandIPAddress(&ip, &mac, &mask), 50u);
  // Even on failure the lists come back as empty strings, not null, and are freed below.
  EXPECT_STREQ(ip, "");
  EXPECT_STREQ(mac, "");
  EXPECT_STREQ(mask, "");
  // The whole log is compared, so this error line must be the only message.
  EXPECT_EQ(log_.messages(), "[ERROR] GetMACandIPAddress : GetAdaptersInfo sizing failed with error 50\n");
  free(ip);
  free(mac);
  free(mask);
}

TEST_F(MachineIdentityTest, AWorkgroupComputerHasNoLogonServerAndStillSucceeds) {
  machine_.adapters = {{"eth0", 2, {{"10.0.0.5", "255.0.0.0"}}, kMacA}};
  machine_.host_name = "qv-desk-17";
  // The leading space, tab and trailing blanks are trimmed from the workgroup name.
  machine_.join = {" \tWORKGROUP  ", plat::kJoinWorkgroup};
  testing::internal::CaptureStdout();
  // Still 0 although the logon-server lookup fails and is logged with 1355.
  EXPECT_EQ(InitializeLocalMachineDetails(), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(gv_computerName, "qv-desk-17");
  EXPECT_STREQ(gv_clientNamespace, "WORKGROUP");
  EXPECT_EQ(gv_domainJoined, 0);
  // A failed logon-server lookup leaves the global null.
  EXPECT_EQ(gv_logonServer, nullptr);
  EXPECT_STREQ(gv_ipAddresses, "10.0.0.5");
  EXPECT_STREQ(gv_macAddresses, "00:1a:2b:3c:4d:5e");
  EXPECT_STREQ(gv_subnetMasks, "255.0.0.0");
  const std::string messages = log_.messages();
  EXPECT_NE(messages.find("[ERROR] GetComputerLogonServer: Error while fetching DC name! 1355 \n"
                          "[ERROR] InitializeLocalMachineDetails : Error while fetching computer domain controller ! \n"
                          "[DEBUG] GetLocalComputerName: Computer Name: qv-desk-17 \n"
                          "[INFO] GetComputerNameSpace :The computer is joined to a workgroup. \n"),
            std::string::npos)
      << messages;
}

// Setting domain_controller_error to 0 makes the lookup succeed.
TEST_F(MachineIdentityTest, ADomainComputerNamesItsControllerWithoutBackslashes) {
  machine_.host_name = "qv-desk-17";
  machine_.join = {"CORP", plat::kJoinDomain};
  machine_.domain_controller_error = 0;
  // The C literal "\\\\DC01" is the text \\DC01; the two leading backslashes are dropped from
  // gv_logonServer.
  machine_.domain_controller = {"\\\\DC01", "\\\\10.0.0.2", "corp.example.test", "example.test", "HQ", "HQ"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(InitializeLocalMachineDetails(), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(gv_logonServer, "DC01");
  EXPECT_EQ(gv_domainJoined, 1);
  // No adapters were set, so the MAC list is "--".
  EXPECT_STREQ(gv_macAddresses, "--");
  // Every field of the controller record is logged; the names keep their backslashes there.
  EXPECT_NE(log_.messages().find("[DEBUG] GetComputerLogonServer : DomainControllerName :\\\\DC01 \n"
                                 "[DEBUG] DomainControllerAddress :\\\\10.0.0.2\n"
                                 "[DEBUG] DomainName :corp.example.test\n"
                                 "[DEBUG] DnsForestName :example.test\n"
                                 "[DEBUG] DcSiteName :HQ\n"
                                 "[DEBUG] ClientSiteName :HQ\n"),
            std::string::npos)
      << log_.messages();
}

TEST_F(MachineIdentityTest, EachJoinStateHasItsLineAndDomainFlag) {
  struct Case {
    std::uint32_t status;
    const char *line;
    int32_t flag;
  };
  const Case cases[] = {
      {plat::kJoinStatusUnknown, "[INFO] GetComputerNameSpace : The status is unknown. \n", 0},
      {plat::kJoinUnjoined, "[INFO] GetComputerNameSpace :The computer is not joined. \n", 0},
      {plat::kJoinWorkgroup, "[INFO] GetComputerNameSpace :The computer is joined to a workgroup. \n", 0},
      {plat::kJoinDomain, "[INFO] GetComputerNameSpace :The computer is joined to a domain. \n", 1},
      {7, "[INFO] GetComputerNameSpace : The status is not determined .\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    // A name with a space and a non-ASCII letter is returned unchanged.
    machine_.join = {"Zweigstelle Köln", c.status};
    log_.clear();
    char *name = nullptr;
    // Preset to 5 so each case shows the flag is always written: 1 only for a domain, 0 otherwise.
    int32_t flag = 5;
    EXPECT_EQ(GetComputerNameSpace(&name, &flag), TRUE);
    EXPECT_STREQ(name, "Zweigstelle Köln");
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(log_.messages(), c.line);
    free(name);
  }
}

TEST_F(MachineIdentityTest, WithoutHostNameOrNamespaceTheDetailsFailWith13) {
  machine_.host_name_error = 10093;
  // A host-name failure alone gives 13, with the platform code in the log.
  EXPECT_EQ(InitializeLocalMachineDetails(), 13u);
  EXPECT_NE(log_.messages().find("[ERROR] GetLocalComputerName: Error while getting computername! 10093 \n"
                                 "[ERROR] InitializeLocalMachineDetails : Error occured while retrieving the "
                                 "local computer name !!! \n"),
            std::string::npos);

  // Host name repaired so the second half reaches the namespace step, whose failure also gives 13.
  machine_.host_name_error = 0;
  machine_.host_name = "qv-desk-17";
  machine_.join_error = 2;
  log_.clear();
  EXPECT_EQ(InitializeLocalMachineDetails(), 13u);
  EXPECT_NE(log_.messages().find("[ERROR] GetComputerNameSpace : Failed to retrive the namespace -> 2 \n"
                                 "[ERROR] InitializeLocalMachineDetails : Error occured while retrieving the "
                                 "name space !!! \n"),
            std::string::npos);
}

}  // namespace
