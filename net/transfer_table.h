// The four transfer operations the request router runs for each address it
// tries. The router reaches them only through this table, so that tests can
// put recording fakes in place of the real downloads and uploads, and the
// dry run a recorder that sends nothing.
#pragma once

#include <uchar.h>

#include <cstdint>

namespace qv {

struct TransferTable {
  // Plain GET into a file or memory (transfer mode 0): InternetGetRequestEx.
  std::uint32_t (*get_plain)(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                             std::int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                             const char16_t *proxyUserName, const char16_t *proxyPassword,
                             const char16_t *urlPath, const char16_t *destination, char **outData,
                             std::uint32_t requestType, unsigned char keepAlive);
  // Throttled, ranged GET (transfer mode 1): InternetGetRequestByBitrate.
  std::uint32_t (*get_throttled)(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                 std::int32_t port, const char16_t *proxyServer,
                                 const char16_t *proxyBypass, const char16_t *proxyUserName,
                                 const char16_t *proxyPassword, const char16_t *urlPath,
                                 const char16_t *destination, char **outData, std::uint32_t requestType,
                                 unsigned char keepAlive);
  // POST of a body held in memory (SEND_DATA, POST_DATA,
  // POST_MULTIPART_DATA): InternetSendRequestEx.
  std::uint32_t (*post_body)(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                             std::int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                             const char16_t *proxyUserName, const char16_t *proxyPassword,
                             const char16_t *urlPath, const char *body, char **outResponse,
                             std::uint32_t requestType, unsigned char keepAlive, std::uint32_t size);
  // POST of a file's bytes in chunks (UPLOAD_FILE): InternetSendRequestByBitRate.
  std::uint32_t (*post_file)(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                             std::int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                             const char16_t *proxyUserName, const char16_t *proxyPassword,
                             const char16_t *urlPath, const char *filePath, char **outResponse,
                             std::uint32_t requestType, unsigned char keepAlive, std::uint32_t chunkSize);
};

// The table in use: the real transfers unless another was put in place.
const TransferTable &transfers();

// Replaces the table in use (null restores the real transfers). Every slot
// of a substitute must be set. Not for use while requests are running.
void set_transfers(const TransferTable *table);

// Whether a request sent with AgentSendRequest's `toServer` goes to the
// management server (otherwise to the distribution server).
bool routes_to_management_server(unsigned char toServer);

}  // namespace qv
