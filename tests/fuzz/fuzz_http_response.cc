// Arbitrary bytes as a server's whole response, taken through the HTTP
// client's receive, header queries and body reading. The first byte chooses
// the verb and the way the body is read; the rest is what the server sends
// before it closes the connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http_client.h"
#include "tests/platform/http_exchange.h"
#include "tests/support/scripted_http_server.h"

namespace {

qvtest::ScriptedHttpServer &server() {
  static qvtest::ScriptedHttpServer instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  server().add_reply(qvtest::ScriptedReply().send(std::string(reinterpret_cast<const char *>(data + 1), size - 1)).close());

  qvtest::HttpExchange exchange;
  if (exchange.open("127.0.0.1", server().port(), "/fuzz", (mode & 1) != 0 ? "HEAD" : "GET") != 0) std::abort();
  exchange.http.set_option(exchange.request, plat::kHttpOptionReceiveTimeout, 5000);
  if (exchange.send_and_receive() != 0) return 0;

  std::u16string raw;
  std::uint32_t status = 0;
  std::uint64_t length = 0;
  if (exchange.http.query_raw_headers(exchange.request, &raw) != 0) std::abort();
  if (exchange.http.query_status_code(exchange.request, &status) != 0) std::abort();
  exchange.http.query_content_length(exchange.request, &length);
  if ((mode & 2) != 0) {
    // Small reads of a size chosen by the input.
    char buffer[64];
    const std::uint32_t chunk = 1 + (mode >> 2) % sizeof(buffer);
    std::uint32_t got = 0;
    while (exchange.http.read_data(exchange.request, buffer, chunk, &got) == 0 && got != 0) {
    }
  } else {
    std::uint32_t error = 0;
    exchange.read_body(&error);
  }
  return 0;
}
