// One HTTP exchange through plat::http_client() for tests: opens the
// session, connection and request, and closes whatever it opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace qvtest {

inline std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct HttpExchange {
  plat::HttpClient &http = plat::http_client();
  plat::HttpHandle session = nullptr;
  plat::HttpHandle connection = nullptr;
  plat::HttpHandle request = nullptr;

  HttpExchange() = default;
  HttpExchange(const HttpExchange &) = delete;
  HttpExchange &operator=(const HttpExchange &) = delete;
  ~HttpExchange() {
    if (request != nullptr) http.close_handle(request);
    if (connection != nullptr) http.close_handle(connection);
    if (session != nullptr) http.close_handle(session);
  }

  // Opens the three handles; the first failing step's code, or 0.
  std::uint32_t open(std::string_view server, std::uint16_t port, std::string_view path,
                     std::string_view verb = "GET", std::uint32_t flags = 0, std::string_view proxy = {},
                     std::string_view bypass = {}) {
    plat::HttpAccess access = proxy.empty() ? plat::HttpAccess::kNoProxy : plat::HttpAccess::kNamedProxy;
    std::uint32_t code = http.open_session(u"QuorvaneAgent", access, u16(proxy), u16(bypass), &session);
    if (code == 0) code = http.connect(session, u16(server), port, &connection);
    if (code == 0) code = http.open_request(connection, u16(verb), u16(path), u"*/*", flags, &request);
    return code;
  }

  // Sends without a body and receives the response.
  std::uint32_t send_and_receive() {
    std::uint32_t code = http.send_request(request, {}, nullptr, 0, 0);
    return code != 0 ? code : http.receive_response(request);
  }

  std::uint32_t status() {
    std::uint32_t value = 0;
    return http.query_status_code(request, &value) == 0 ? value : 0;
  }

  // Reads the body to its end, as the callers do: data available, then read.
  // `*error` gets the code that ended it (0 for a complete body).
  std::string read_body(std::uint32_t *error) {
    std::string body;
    for (;;) {
      std::uint32_t available = 0;
      *error = http.query_data_available(request, &available);
      if (*error != 0 || available == 0) return body;
      std::string chunk(available, '\0');
      std::uint32_t got = 0;
      *error = http.read_data(request, chunk.data(), available, &got);
      if (*error != 0) return body;
      body.append(chunk, 0, got);
    }
  }
};

}  // namespace qvtest
