/* POST transfers: a body held in memory, or a file's bytes in chunks. */
#ifndef QVAGENT_NET_UPLOADS_H
#define QVAGENT_NET_UPLOADS_H

#include <uchar.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* POSTs `body` (SEND_DATA, POST_DATA, POST_MULTIPART_DATA; `size` is the
 * multipart body size, 0 for the text's length). *outResponse (when given)
 * receives the response of a 200 as new text the caller frees, at most its
 * Content-Length + 2 bytes. 0 for 200, 407, another status, 13 without a
 * body, 12150 for a wanted response without a length, or an error code. */
uint32_t InternetSendRequestEx(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                               int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                               const char16_t *proxyUserName, const char16_t *proxyPassword,
                               const char16_t *urlPath, const char *body, char **outResponse,
                               uint32_t requestType, unsigned char keepAlive, uint32_t size);

/* POSTs the raw bytes of `filePath` in chunks of `chunkSize` bytes, the whole
 * file again on each attempt. Results as InternetSendRequestEx; 13 for no
 * file, an empty file, a file of 4 GiB or more, or a chunk size of 0 (all
 * before any traffic). `requestType` and `keepAlive` are not used. */
uint32_t InternetSendRequestByBitRate(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                      int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                                      const char16_t *proxyUserName, const char16_t *proxyPassword,
                                      const char16_t *urlPath, const char *filePath, char **outResponse,
                                      uint32_t requestType, unsigned char keepAlive, uint32_t chunkSize);

ZORREL_END_DECLS

#endif
