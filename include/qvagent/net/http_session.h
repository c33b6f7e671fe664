/* One HTTP(S) request brought to the point where its response status is
 * known, and the explanatory texts of the HTTP client's error codes. */
#ifndef QVAGENT_NET_HTTP_SESSION_H
#define QVAGENT_NET_HTTP_SESSION_H

#include <uchar.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

struct PlatHttpHandle;

/* Request kinds. */
#define QV_REQUEST_GET 0
#define QV_REQUEST_GET_WITH_HEADER 1 /* GET with `extraHeader` (a Range header) */
#define QV_REQUEST_HEAD 2

/* The handles of one request; the caller owns the record and closes the handles. */
typedef struct InternetHandles {
  struct PlatHttpHandle *session;
  struct PlatHttpHandle *connection;
  struct PlatHttpHandle *request;
  int32_t kind;
  char16_t *extraHeader; /* one header line added when kind is 1 */
  int32_t status;        /* HTTP status of the response */
} InternetHandles;

/* Opens session, connection and request (HEAD for kind 2, GET otherwise),
 * sends with the bounded retries and reads the status into handles->status.
 * 0 when a response arrived, whatever its status; 407 when the proxy refused
 * the credentials; else the failing step's code. The record's handles are
 * replaced (close any open ones first) and stay open for the caller to close,
 * also after a failure past the connection. `destination` and `outData` are
 * passed through and not used. */
uint32_t GetInternetRequestHandle(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                  int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                                  const char16_t *proxyUserName, const char16_t *proxyPassword,
                                  const char16_t *urlPath, const char16_t *destination, char **outData,
                                  uint32_t requestType, unsigned char keepAlive, InternetHandles *handles);

/* Writes the text of an HTTP client error code to the log at error level;
 * other codes get the system's text. */
void HttpGetLastError(uint32_t errorCode);

ZORREL_END_DECLS

#endif
