// nginx serving a folder of real files for tests, over http and over https
// with a self-signed certificate made at start for another host name
// (kCertificateHost). It runs from a generated configuration in a temporary
// folder, on free loopback ports, and stops with the fixture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

class NginxFixture {
 public:
  static constexpr const char *kCertificateHost = "repository.quorvane.test";

  // Starts nginx; throws std::runtime_error with the reason when it cannot.
  NginxFixture();
  ~NginxFixture();

  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t https_port() const { return https_port_; }
  // The folder served at "/".
  std::string root() const { return folder_ / "www"; }
  // The server's certificate (PEM), for tests that trust it.
  std::string certificate_file() const { return folder_ / "server.crt"; }

 private:
  TempDir folder_;
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

}  // namespace qvtest
