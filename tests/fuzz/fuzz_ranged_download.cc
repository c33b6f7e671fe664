// Arbitrary bytes as a server's answer to the downloads: the first byte
// chooses the plain download (the bytes answer its GET) or the throttled one
// (the bytes answer its first ranged GET, after a HEAD of 1000 bytes); the
// rest is what the server sends before it closes the connection. Whatever
// comes, the download ends, and a GET_DATA body is handed over only on success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/request_routing.h"
#include "net/transfer_pause.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

struct Setting {
  qvtest::ScriptedHttpServer server;
  qvtest::TempDir folder;
  Setting() {
    gv_tempDirectory = strdup(folder.str().c_str());
    gv_httpConnectionTimeout = 2000;
    gv_httpRequestTimeout = 2000;
    gv_dataTransferRate = 1;
    qv::net::SetTransferPauseForTesting([](std::uint32_t) {});
  }
};

Setting &setting() {
  static Setting instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  Setting &s = setting();
  const bool throttled = (data[0] & 1) != 0;
  if (throttled) {
    s.server.add_reply(qvtest::ScriptedReply().send(qvtest::ScriptedReply::head(200, "OK", {"Content-Length: 1000"})));
  }
  s.server.add_reply(qvtest::ScriptedReply().send(std::string(reinterpret_cast<const char *>(data + 1), size - 1)).close());
  const std::u16string server = u"127.0.0.1";
  char *body = nullptr;
  auto download = throttled ? InternetGetRequestByBitrate : InternetGetRequestEx;
  const uint32_t result = download(0, "http", server.c_str(), s.server.port(), u"", u"", u"", u"", u"/fuzz", nullptr,
                                   &body, GET_DATA, 1);
  if ((result == 0) != (body != nullptr)) std::abort();
  free(body);
  return 0;
}
