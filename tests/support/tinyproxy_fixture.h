// tinyproxy with BasicAuth for proxy tests, from a generated configuration in
// a temporary folder, on a free loopback port; it stops with the fixture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class TinyproxyFixture {
 public:
  // Starts tinyproxy accepting only `user` with `password`; throws
  // std::runtime_error with the reason when it cannot.
  TinyproxyFixture(std::string user, std::string password);
  ~TinyproxyFixture();

  std::uint16_t port() const { return port_; }
  // The proxy's own log, for failure messages.
  std::string log() const;

 private:
  TempDir folder_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace qvtest
