// Test hooks of the HTTP client on libcurl.
#pragma once

#include <string>
#include <vector>

#include "platform/http_client.h"

namespace plat {

// Name resolution of the libcurl client, for tests. Each host name maps to an
// address, or to "not resolved" when the address is empty; other names go to
// the system's resolver. An empty list restores plain resolution.
struct HttpHostMapping {
  std::string host;
  std::string address;
};
void set_http_host_map_for_testing(std::vector<HttpHostMapping> mappings);

// Certificate authorities the libcurl client trusts, for tests: a PEM file,
// or empty for the system's store.
void set_http_trusted_certificates_for_testing(std::string pem_file);

}  // namespace plat
