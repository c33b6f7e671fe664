// The steps of one HTTP exchange shared by the request opener of the
// downloads and by the uploads: session, connection and request with their
// fixed values, the connection header, the certificate tolerance, the proxy
// credentials, the send loop with its retries, and closing. Each step logs
// its own failure with the calling operation's name in front, e.g.
// "InternetSendRequestEx :  Error in WinHttpOpen --> 12007 \n".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvagent/net/http_session.h"

namespace qv::net {

// The arguments every transfer takes to reach its server.
struct ServerEndpoint {
  unsigned char proxyFlag;  // 1: through the named proxy
  const char *protocol;     // "https" (any case) makes the request secure
  const char16_t *server;
  std::int32_t port;
  const char16_t *proxyServer;
  const char16_t *proxyBypass;
  const char16_t *proxyUserName;
  const char16_t *proxyPassword;
  const char16_t *urlPath;
};

// Fixed values of every exchange.
inline constexpr char16_t kUserAgent[] = u"QuorvaneAgent";
inline constexpr std::uint32_t kSendAttempts = 5;
inline constexpr std::uint32_t kResendPauseMs = 5000;

// UTF-8 of a wide text for a log line ("" for null).
std::string LogText(const char16_t *text);
std::string LogText(std::u16string_view text);

// Length in characters of a wide text (0 for null).
std::size_t WideLength(const char16_t *text);

// True when the protocol text is "https" without regard to case.
bool IsSecureProtocol(const char *protocol);

enum class ProxyLineLevel { kDebug, kInfo };

// Opens the session (through the named proxy when the proxy flag is 1, after
// logging "<operation> : Proxy Server Name : ..." at `level`) and connects it.
// On failure logs, closes what it opened and returns the code.
std::uint32_t OpenSessionAndConnection(const char *operation, const ServerEndpoint &endpoint,
                                       ProxyLineLevel level, InternetHandles *handles);

// Opens a request with `verb` on handles->connection, with the refresh flag
// and, for https, the secure flag. An empty accept type sends none. On
// failure logs, closes the connection and the session and returns the code.
std::uint32_t OpenRequest(const char *operation, const ServerEndpoint &endpoint, std::u16string_view verb,
                          std::u16string_view acceptType, InternetHandles *handles);

// Adds "Connection: Keep-Alive" or "Connection: close"; a failure is logged
// and tolerated.
void AddConnectionHeader(const char *operation, PlatHttpHandle *request, bool keepAlive);

// Sets the connect time-out of gv_httpConnectionTimeout. 0 or the logged code.
std::uint32_t SetConnectTimeout(const char *operation, PlatHttpHandle *request);

// For https: the request's security flags plus every certificate fault the
// agent tolerates. 0 (also for http) or the logged code.
std::uint32_t ApplySecurityFlags(const char *operation, PlatHttpHandle *request, const char *protocol);

// With the proxy flag 1 and a user name of more than one character: the user
// name, then a password of more than one character. 0 or the logged code.
std::uint32_t ApplyProxyCredentials(const char *operation, PlatHttpHandle *request,
                                    const ServerEndpoint &endpoint);

// What differs between the exchanges inside the shared send loop.
class SendSteps {
 public:
  virtual ~SendSteps() = default;
  // The request being sent.
  virtual PlatHttpHandle *Request() const = 0;
  // Before each send; a non-zero code ends the exchange with it.
  virtual std::uint32_t BeforeSend() = 0;
  // Sends the request and its body; the client's code.
  virtual std::uint32_t Send() = 0;
  // The one complete resend: opens afresh and sets up again. A non-zero code
  // ends the exchange with it.
  virtual std::uint32_t Reopen() = 0;
};

// Sends and receives with the bounded retries: a send that fails with 12015
// or 12017 and a receive that fails with 12015 or 12152 make the one
// complete resend; later 12015/12152 receives and every 12032 (after the
// resend pause) count an attempt and send again on the same request. 0 when
// a response arrived or the attempts ran out (the header query then fails);
// otherwise the code that ended the exchange, logged.
std::uint32_t RunSendLoop(const char *operation, const std::string &server, SendSteps &steps);

// The moment a whole transfer must be over, shared by the exchanges that
// make it up; none for a transfer without one.
using TransferDeadline = std::optional<std::chrono::steady_clock::time_point>;

// GetInternetRequestHandle with the endpoint's arguments: the GET, HEAD or
// ranged GET of handles->kind. With a deadline, each send gives the request
// the time left (at least 1 ms), after which its exchange ends with 12002.
std::uint32_t OpenDownloadRequest(const ServerEndpoint &endpoint, std::uint32_t requestType, bool keepAlive,
                                  InternetHandles *handles, const TransferDeadline &deadline = std::nullopt);

// Closes request, connection and session, each that is open, logging a
// failed close, and clears them.
void CloseHandles(const char *operation, InternetHandles *handles);
void CloseRequestHandle(const char *operation, InternetHandles *handles);

}  // namespace qv::net
