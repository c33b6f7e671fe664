// A test of machine identity: the platform's machine replaced by one the test
// fills in, the process log captured, and the identity the agent kept freed
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "qvagent/agent/agent_settings.h"
#include "platform/adapters.h"
#include "tests/agent/log_capture.h"

namespace qvtest {

class MachineFixture : public ::testing::Test {
 protected:
  void SetUp() override { plat::set_machine_for_testing(&machine_); }
  void TearDown() override {
    plat::set_machine_for_testing(nullptr);
    for (char **field : {&gv_computerName, &gv_clientNamespace, &gv_logonServer, &gv_ipAddresses,
                         &gv_macAddresses, &gv_subnetMasks}) {
      free(*field);
      *field = nullptr;
    }
    gv_domainJoined = 1;
  }

  plat::MachineForTesting machine_;
  LogCapture log_;
};

}  // namespace qvtest
