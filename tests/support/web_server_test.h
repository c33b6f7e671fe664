// Test suites against a real nginx and a tinyproxy with BasicAuth, both
// started once per suite. A server that cannot start fails every test of the
// suite with the reason instead of ending the test program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/nginx_fixture.h"
#include "tests/support/tinyproxy_fixture.h"

namespace qvtest {

// The only credentials the proxy accepts.
constexpr const char *kProxyUser = "agent";
constexpr const char *kProxyPassword = "pr0xy-s3cret";

// Suite is the deriving test class: each suite holds servers of its own.
template <typename Suite>
class WebServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      nginx_ = std::make_unique<NginxFixture>();
      proxy_ = std::make_unique<TinyproxyFixture>(kProxyUser, kProxyPassword);
    } catch (const std::exception &error) {
      start_error_ = error.what();
    }
  }
  static void TearDownTestSuite() {
    proxy_.reset();
    nginx_.reset();
    start_error_.clear();
  }
  void SetUp() override { ASSERT_TRUE(servers_started()) << start_error_; }

  static bool servers_started() { return nginx_ != nullptr && proxy_ != nullptr; }

  inline static std::unique_ptr<NginxFixture> nginx_;
  inline static std::unique_ptr<TinyproxyFixture> proxy_;
  inline static std::string start_error_;
};

}  // namespace qvtest
