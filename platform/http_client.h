// The HTTP client of the platform layer: sessions, connections and requests
// with the life cycle, options and error codes of the system's HTTP client
// interface, used synchronously. The implementation runs on libcurl on POSIX
// and on the system's own client on Windows.
//
// Life cycle: open a session, connect it to a server (nothing goes on the
// wire yet), open a request on the connection, add headers and set options,
// send, write any rest of the body, receive the response, query its headers,
// read the body, and close the three handles. Every operation returns 0 or an
// error code: the HTTP client codes below (12xxx) or a Win32 code (6 invalid
// handle, 8 out of memory, 87 invalid parameter).
//
// Texts are UTF-16 (char16_t), as the callers build them (server names,
// paths, header lines); they are sent as UTF-8. Received header bytes come
// back one char16_t per byte (ISO-8859-1), so no byte is ever lost or refused.
//
// The body streams: the client holds at most 64 KiB of it (plus one network
// read) at any time and fetches more only as the caller reads, whatever the
// size of the file.
//
// Redirects are not followed: a 3xx answer is the response the caller gets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Opaque handle of a session, connection or request. Declared outside the
// namespace so that C records can hold one as `struct PlatHttpHandle *`.
struct PlatHttpHandle;

namespace plat {

using HttpHandle = ::PlatHttpHandle *;

// Error codes of the HTTP client.
enum HttpError : std::uint32_t {
  kHttpErrorTimeout = 12002,
  kHttpErrorInternal = 12004,
  kHttpErrorInvalidUrl = 12005,
  kHttpErrorUnrecognizedScheme = 12006,
  kHttpErrorNameNotResolved = 12007,
  kHttpErrorInvalidOption = 12009,
  kHttpErrorLoginFailure = 12015,
  kHttpErrorOperationCancelled = 12017,
  kHttpErrorIncorrectHandleType = 12018,
  kHttpErrorIncorrectHandleState = 12019,
  kHttpErrorCannotConnect = 12029,
  kHttpErrorConnectionError = 12030,
  kHttpErrorResendRequest = 12032,
  kHttpErrorSecureCertDateInvalid = 12037,
  kHttpErrorSecureCertNameInvalid = 12038,
  kHttpErrorClientCertificateNeeded = 12044,
  kHttpErrorSecureInvalidCa = 12045,
  kHttpErrorSecureCertRevocationFailed = 12057,
  kHttpErrorHeaderNotFound = 12150,
  kHttpErrorInvalidServerResponse = 12152,
  kHttpErrorInvalidHeader = 12153,
  kHttpErrorSecureInvalidCert = 12169,
  kHttpErrorSecureCertRevoked = 12170,
  kHttpErrorSecureFailure = 12175,
  kHttpErrorSecureCertWrongUsage = 12179,
};

// Options of set_option / set_option_text / query_option, by their numbers.
enum HttpOption : std::uint32_t {
  kHttpOptionConnectTimeout = 3,    // milliseconds, default 60000; 0: no limit of ours
  kHttpOptionReceiveTimeout = 6,    // milliseconds, default 30000; 0: no limit
  kHttpOptionSecurityFlags = 31,    // kHttpSecurityIgnore* bits; requests only
  kHttpOptionProxyUsername = 0x1002,  // text; requests only
  kHttpOptionProxyPassword = 0x1003,  // text; requests only
  // Ours, with no counterpart in the system's client: milliseconds from now
  // after which every exchange of the request is abandoned with 12002
  // (0: no deadline). Requests only.
  kHttpOptionExchangeDeadline = 0x10001,
};

// The bounds that keep a transfer from running or growing for ever against a
// server that answers slowly, endlessly or with more than it should. Every
// figure is named here and nowhere else; the client enforces the first two,
// the downloads the rest.
struct HttpLimits {
  // Once a response has begun, fewer than rate_floor_bytes received in
  // rate_floor_window_ms of waiting is a stall (12002). A trickle of one byte
  // every few seconds, or one header line every half second, stays below it.
  std::uint64_t rate_floor_bytes = 1024;
  std::uint32_t rate_floor_window_ms = 30000;
  // From its first byte, the response's status line and headers (interim
  // 1xx responses included) must be complete within this time (12002), so
  // an endless series of "100 Continue" ends however fast it comes.
  std::uint32_t response_head_ms = 90000;
  // A plain download resumed after a stall whose resume is answered with the
  // whole file again starts over at most this many times (then 12002).
  std::uint32_t restarts_from_zero = 3;
  // A plain download resumed this many times in a row, each response having
  // brought fewer than rate_floor_bytes, has stalled for good (12002).
  std::uint32_t resumes_without_progress = 3;
  // A download whose length the server does not give stops beyond this many
  // bytes (12030), so an endless body cannot fill the disk.
  std::uint64_t unknown_length_body_bytes = 4ull << 30;
  // A GET_DATA answer is a small document read into memory whole: a longer
  // one is refused (12030) before its body is read.
  std::uint64_t data_body_bytes = 16ull << 20;
  // The whole of a GET_DATA request, resumes included, ends within this
  // time (12002).
  std::uint32_t data_request_ms = 120000;
};

// The limits in use: the figures above unless a test shortened them.
//
// Test hook: a test that runs a whole program shortens them through the
// environment variable QV_TEST_HTTP_LIMITS, read once at the first use:
// entries "name=value" separated by commas, each naming a field above other
// than rate_floor_bytes, with a value from 1 up to the figure it replaces
// (e.g. "rate_floor_window_ms=500,response_head_ms=1000"). The variable can
// only make a transfer give up sooner; one with any other entry is ignored
// whole, and without it the figures above hold.
const HttpLimits &http_limits();

// Applies entries of that form to *limits. False, with *limits unchanged,
// when an entry is not of that form or would not shorten its figure.
bool shorten_http_limits(std::string_view figures, HttpLimits *limits);

// Replaces the limits (null restores those of the process). For in-process
// tests only; the record must outlive its use.
void set_http_limits_for_testing(const HttpLimits *limits);

// Security flags: certificate faults to tolerate on an https request. Without
// them every certificate is verified against the trusted authorities and the
// server name. libcurl can only drop the chain checks all together, so the
// chain is left unverified only when all three chain bits are set; the name
// bit alone drops the name check.
constexpr std::uint32_t kHttpSecurityIgnoreUnknownCa = 0x100;
constexpr std::uint32_t kHttpSecurityIgnoreWrongUsage = 0x200;
constexpr std::uint32_t kHttpSecurityIgnoreCertNameInvalid = 0x1000;
constexpr std::uint32_t kHttpSecurityIgnoreCertDateInvalid = 0x2000;
constexpr std::uint32_t kHttpSecurityIgnoreAll = 0x3300;

// Request flags of open_request.
constexpr std::uint32_t kHttpFlagRefresh = 0x100;    // adds "Pragma: no-cache" and "Cache-Control: no-cache"
constexpr std::uint32_t kHttpFlagSecure = 0x800000;  // https

// Port 0 of connect: 80 for http, 443 for https.
constexpr std::uint16_t kHttpDefaultPort = 0;

enum class HttpAccess {
  kNoProxy,     // straight to the server (proxy settings of the environment are ignored)
  kNamedProxy,  // through the proxy named at open_session
};

// The client's operations. A test may substitute its own implementation with
// set_http_client_for_testing.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Opens a session. With kNamedProxy, `proxy` names the proxy as "host:port"
  // (port 80 when left out; a list of "scheme=host:port" entries separated by
  // ';' or spaces gives each scheme its own), and servers matching `bypass`
  // (names separated by ';', ',' or spaces, '*' wildcards, "<local>" for names
  // without a dot) are reached directly. 87 when kNamedProxy has no proxy.
  virtual std::uint32_t open_session(std::u16string_view user_agent, HttpAccess access,
                                     std::u16string_view proxy, std::u16string_view bypass,
                                     HttpHandle *session) = 0;

  // Opens a connection of `session` to a server name or address and port.
  // Nothing is resolved or sent yet. 12005 when the name cannot be a host.
  virtual std::uint32_t connect(HttpHandle session, std::u16string_view server,
                                std::uint16_t port, HttpHandle *connection) = 0;

  // Opens a request on `connection`: the verb ("GET", "HEAD", "POST" ...), the
  // object path with any query, the accepted type (empty: no Accept header)
  // and kHttpFlag* bits. Time-outs start from the connection's.
  virtual std::uint32_t open_request(HttpHandle connection, std::u16string_view verb,
                                     std::u16string_view path, std::u16string_view accept_type,
                                     std::uint32_t flags, HttpHandle *request) = 0;

  // Adds header lines ("Name: value", several separated by CRLF) to every
  // later send of the request; a line the request already has is not added
  // twice. 12153 when a line is not a header.
  virtual std::uint32_t add_request_headers(HttpHandle request, std::u16string_view headers) = 0;

  // Sets a numeric option (time-outs, security flags). 12018 when the handle
  // cannot take the option, 12009 for an unknown option, 87 for a text option
  // or security bits we do not know.
  virtual std::uint32_t set_option(HttpHandle handle, HttpOption option, std::uint32_t value) = 0;

  // Sets a text option (proxy user name and password) of a request.
  virtual std::uint32_t set_option_text(HttpHandle handle, HttpOption option,
                                        std::u16string_view value) = 0;

  // Reads a numeric option's current value.
  virtual std::uint32_t query_option(HttpHandle handle, HttpOption option, std::uint32_t *value) = 0;

  // Sends the request: resolves, connects (with the TLS handshake for https),
  // and writes the request line, its headers plus `headers`, and the first
  // `body_length` bytes of a body of `total_length` bytes; write_data sends the
  // rest. Sending again on the same request starts the exchange over.
  virtual std::uint32_t send_request(HttpHandle request, std::u16string_view headers,
                                     const void *body, std::uint32_t body_length,
                                     std::uint32_t total_length) = 0;

  // Writes the next `length` bytes of the body declared by send_request and
  // returns when the connection has taken them. 87 beyond the declared total.
  virtual std::uint32_t write_data(HttpHandle request, const void *data, std::uint32_t length,
                                   std::uint32_t *written) = 0;

  // Waits for the final status line and headers of the response. 12019 when
  // the request was not sent or its body is incomplete; 12002 when nothing
  // arrives within the receive time-out. A proxy's refusal to open a tunnel
  // for https becomes the response (its status, e.g. 407).
  virtual std::uint32_t receive_response(HttpHandle request) = 0;

  // The status line and the headers as received, each line ending in CRLF,
  // followed by the empty line.
  virtual std::uint32_t query_raw_headers(HttpHandle request, std::u16string *headers) = 0;

  // The response's status code as a number.
  virtual std::uint32_t query_status_code(HttpHandle request, std::uint32_t *status) = 0;

  // The response's Content-Length as a number; 12150 when the response has
  // none, 12152 when it is not a number or its copies disagree.
  virtual std::uint32_t query_content_length(HttpHandle request, std::uint64_t *length) = 0;

  // Waits until body bytes can be read and gives their count: 0 once the body
  // is complete. A body that ends before its length fails with 12030; 12002
  // when nothing arrives within the receive time-out.
  virtual std::uint32_t query_data_available(HttpHandle request, std::uint32_t *available) = 0;

  // Reads up to `size` body bytes (waiting as query_data_available does);
  // `*read` 0 means the body is complete. Failures as query_data_available.
  virtual std::uint32_t read_data(HttpHandle request, void *buffer, std::uint32_t size,
                                  std::uint32_t *read) = 0;

  // Closes a handle; an exchange still running on a request is abandoned and
  // a call waiting on it in another thread returns 12017. A session or
  // connection lives on for the requests opened from it. 6 for a handle that
  // is not open.
  virtual std::uint32_t close_handle(HttpHandle handle) = 0;
};

// The client in use: the platform's (libcurl on POSIX, WinHTTP on Windows),
// unless a test substituted its own.
HttpClient &http_client();

// Replaces the client in use (null restores the platform's). For tests only.
void set_http_client_for_testing(HttpClient *client);

}  // namespace plat
