// Machine identity on the POSIX stand-ins: the real host name and adapters,
// and the workgroup named by the environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/agent/machine_identity.h"
#include "platform/adapters.h"
#include "tests/agent/log_capture.h"
#include "tests/agent/machine_fixture.h"

namespace {


// The fixture is reused so the globals are freed after the test.
class StandInMachineTest : public qvtest::MachineFixture {};

TEST_F(StandInMachineTest, TheRealMachineIsAWorkgroupComputer) {
  plat::set_machine_for_testing(nullptr);
  setenv("QV_WORKGROUP", "LABGROUP", 1);
  // Captured only to keep the adapter listing off the test output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(InitializeLocalMachineDetails(), 0u);
  testing::internal::GetCapturedStdout();
  unsetenv("QV_WORKGROUP");
  char host[64] = {};
  // One byte is kept back so the name stays zero-terminated even if truncated.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_STREQ(gv_computerName, host);
  EXPECT_STREQ(gv_clientNamespace, "LABGROUP");
  EXPECT_EQ(gv_domainJoined, 0);
  EXPECT_EQ(gv_logonServer, nullptr);
  ASSERT_NE(gv_ipAddresses, nullptr);
  // Loopback addresses are expected to be left out of the list.
  EXPECT_EQ(std::string(gv_ipAddresses).find("127."), std::string::npos);
  ASSERT_NE(gv_macAddresses, nullptr);
  // Any adapter with a MAC is enough, since the real hardware is unknown.
  EXPECT_GT(strlen(gv_macAddresses), 0u);
}

}  // namespace
