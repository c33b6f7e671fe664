// What the HTTP client's backends share: the checks of the callers' texts,
// the request's header list, the reading of a response head, the open-handle
// registry and the accounting of the response's bounds (HttpLimits). Each
// backend (libcurl on POSIX, WinHTTP on Windows) keeps only what talks to its
// own library, so the same input gives the same code on both.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "platform/win32_error.h"

namespace plat::http_common {

using Clock = std::chrono::steady_clock;

// The client's time-outs until a caller sets its own.
constexpr std::uint32_t kDefaultConnectTimeoutMs = 60000;
constexpr std::uint32_t kDefaultReceiveTimeoutMs = 30000;
// How long handing the request and its body to the connection may stall.
constexpr std::uint32_t kSendTimeoutMs = 30000;

// ---------------------------------------------------------------------------
// Texts.

// UTF-16 of the callers to UTF-8; false for an unpaired surrogate.
bool to_utf8(std::u16string_view text, std::string *out);

// Received bytes as UTF-16, one char16_t per byte (ISO-8859-1).
std::u16string widen_bytes(std::string_view bytes);

bool equal_no_case(std::string_view a, std::string_view b);

// Without leading and trailing blanks and tabs.
std::string_view trim(std::string_view text);

// The non-empty runs of `text` between any of `separators`.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);

// A token of HTTP: a verb or a header name.
bool is_token(std::string_view text);

bool is_ipv6_literal(std::string_view host);

// A server name or address that can stand in a URL.
bool is_valid_host(std::string_view host);

// The object path as it goes into the URL: a leading '/', and bytes that may
// not stand in a URL percent-encoded (a '%' the caller wrote stays as it is).
std::string encode_path(std::string_view path);

// ---------------------------------------------------------------------------
// Request and response heads.

// The header lines a request sends, each "Name: value", in the order added.
class RequestHeaders {
 public:
  // Adds the lines of `text` (separated by CR or LF) that the list does not
  // hold yet; 12153, with nothing added, when one is not a header line.
  std::uint32_t add(std::u16string_view text);

  // The lines `text` would add; 12153 when one is not a header line.
  static std::uint32_t parse(std::u16string_view text, std::vector<std::string> *lines);

  const std::vector<std::string> &lines() const { return lines_; }
  bool has(std::string_view name) const;

 private:
  std::vector<std::string> lines_;
};

// The status code of a status line "HTTP/x.y NNN reason"; 0 when malformed.
std::uint32_t status_of_line(std::string_view line);

// The lines of a raw response head (status line first, without line ends,
// up to the empty line).
std::vector<std::string> split_head_lines(std::string_view raw_head);

// The response head `lines` back as text: each line ending in CRLF, then
// the empty line.
std::string join_head_lines(const std::vector<std::string> &lines);

// The Content-Length of a response head (status line first): 12150 when it
// has none, 12152 when it is not a number or its copies disagree.
std::uint32_t content_length_of(const std::vector<std::string> &lines, std::uint64_t *length);

// ---------------------------------------------------------------------------
// Bounds of one exchange: the request's deadline, the time the response
// head may take and the rate floor of HttpLimits.

class ExchangeBounds {
 public:
  // Sets the deadline of this and later exchanges `deadline_ms` from now
  // (0: none).
  void set_deadline(std::uint32_t deadline_ms, Clock::time_point now);
  std::uint32_t deadline_ms() const { return deadline_ms_; }

  // Starts a new exchange: its response has not begun.
  void restart();

  // Notes `length` bytes of the response; the first one starts its bounds.
  void note_received(std::uint64_t length, Clock::time_point now);
  // Notes that the response head is complete.
  void note_head_complete() { head_complete_ = true; }
  bool response_began() const { return response_began_; }

  // False when the exchange has passed its deadline, the head has taken too
  // long, or the response has fallen below the rate floor; `waited` is the
  // time spent waiting for the response since the last look.
  bool within(Clock::time_point now, Clock::duration waited);

  // The latest time a wait starting now may last before within() fails if
  // nothing arrives meanwhile; Clock::time_point::max() when unbounded.
  Clock::time_point wait_limit(Clock::time_point now) const;

 private:
  std::uint32_t deadline_ms_ = 0;
  Clock::time_point deadline_;
  bool response_began_ = false;
  bool head_complete_ = false;
  Clock::time_point response_began_at_;
  std::uint64_t received_ = 0;               // response bytes of this exchange
  std::uint64_t window_start_received_ = 0;  // received_ when the rate window began
  Clock::duration window_waited_{};          // waiting time of the rate window so far
};

// ---------------------------------------------------------------------------
// Handles.

enum class HandleKind { kSession, kConnection, kRequest };

// What a request remembers of the options set on it.
struct RequestSettings {
  std::atomic<std::uint32_t> security_flags{0};
  std::string proxy_username;
  std::string proxy_password;
  ExchangeBounds bounds;  // its deadline and the response's bounds
};

// The part of every handle object the registry and the options need.
struct HandleBase {
  explicit HandleBase(HandleKind handle_kind) : kind(handle_kind) {}
  virtual ~HandleBase() = default;
  HandleBase(const HandleBase &) = delete;
  HandleBase &operator=(const HandleBase &) = delete;

  // A request's settings; null for sessions and connections.
  virtual RequestSettings *request_settings() { return nullptr; }

  // Requests start from their connection's time-outs, connections from their session's.
  void inherit_timeouts(const HandleBase &parent) {
    connect_timeout_ms = parent.connect_timeout_ms.load();
    receive_timeout_ms = parent.receive_timeout_ms.load();
  }

  const HandleKind kind;
  std::atomic<std::uint32_t> connect_timeout_ms{kDefaultConnectTimeoutMs};
  std::atomic<std::uint32_t> receive_timeout_ms{kDefaultReceiveTimeoutMs};
};

// The security bits a request may tolerate.
constexpr std::uint32_t kKnownSecurityBits = kHttpSecurityIgnoreAll;

// The options of the client's interface on `object`, as the interface
// describes them; the backend applies what it must to its own library after
// a set succeeds.
std::uint32_t set_numeric_option(HandleBase &object, HttpOption option, std::uint32_t value);
std::uint32_t set_text_option(HandleBase &object, HttpOption option, std::u16string_view value);
std::uint32_t query_numeric_option(HandleBase &object, HttpOption option, std::uint32_t *value);

// The open handles. A handle's value is its object's address; every call
// looks it up here, so a closed or made-up handle is refused, not followed.
class HandleRegistry {
 public:
  HttpHandle add(std::shared_ptr<HandleBase> object);
  std::shared_ptr<HandleBase> find(HttpHandle handle) const;
  std::shared_ptr<HandleBase> remove(HttpHandle handle);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<HttpHandle, std::shared_ptr<HandleBase>> handles_;
};

// The open handles of the process.
HandleRegistry &handle_registry();

// The object of `handle` when it is of `kind`: 6 when it is not open, 12018
// when it is of another kind.
template <class T>
std::uint32_t lookup(HttpHandle handle, HandleKind kind, std::shared_ptr<T> *out) {
  std::shared_ptr<HandleBase> object = handle_registry().find(handle);
  if (object == nullptr) return kErrorInvalidHandle;
  if (object->kind != kind) return kHttpErrorIncorrectHandleType;
  *out = std::static_pointer_cast<T>(std::move(object));
  return 0;
}

// Runs an operation, turning exhausted memory into its code.
template <class Operation>
std::uint32_t guarded(Operation operation) {
  try {
    return operation();
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
}

// The calls every backend answers the same way: the option calls on any
// handle, and the request calls, checked and handed to the backend's Request
// (its add_headers, send, write, receive, raw_headers, status,
// content_length, available, read, cancel, and timeouts_changed after a
// request's connect or receive time-out was set). A backend adds the calls
// that make handles.
template <class Request>
class RequestForwardingClient : public HttpClient {
 public:
  std::uint32_t add_request_headers(HttpHandle request, std::u16string_view headers) override {
    return with_request(request, [&](Request &r) { return r.add_headers(headers); });
  }

  std::uint32_t set_option(HttpHandle handle, HttpOption option, std::uint32_t value) override {
    std::shared_ptr<HandleBase> object = handle_registry().find(handle);
    if (object == nullptr) return kErrorInvalidHandle;
    std::uint32_t code = set_numeric_option(*object, option, value);
    if (code == 0 && object->kind == HandleKind::kRequest &&
        (option == kHttpOptionConnectTimeout || option == kHttpOptionReceiveTimeout)) {
      code = static_cast<Request &>(*object).timeouts_changed();
    }
    return code;
  }

  std::uint32_t set_option_text(HttpHandle handle, HttpOption option, std::u16string_view value) override {
    std::shared_ptr<HandleBase> object = handle_registry().find(handle);
    if (object == nullptr) return kErrorInvalidHandle;
    return set_text_option(*object, option, value);
  }

  std::uint32_t query_option(HttpHandle handle, HttpOption option, std::uint32_t *value) override {
    if (value == nullptr) return kErrorInvalidParameter;
    std::shared_ptr<HandleBase> object = handle_registry().find(handle);
    if (object == nullptr) return kErrorInvalidHandle;
    return query_numeric_option(*object, option, value);
  }

  std::uint32_t send_request(HttpHandle request, std::u16string_view headers, const void *body,
                             std::uint32_t body_length, std::uint32_t total_length) override {
    return with_request(request, [&](Request &r) { return r.send(headers, body, body_length, total_length); });
  }

  std::uint32_t write_data(HttpHandle request, const void *data, std::uint32_t length,
                           std::uint32_t *written) override {
    if (written == nullptr) return kErrorInvalidParameter;
    *written = 0;
    return with_request(request, [&](Request &r) { return r.write(data, length, written); });
  }

  std::uint32_t receive_response(HttpHandle request) override {
    return with_request(request, [&](Request &r) { return r.receive(); });
  }

  std::uint32_t query_raw_headers(HttpHandle request, std::u16string *headers) override {
    if (headers == nullptr) return kErrorInvalidParameter;
    return with_request(request, [&](Request &r) { return r.raw_headers(headers); });
  }

  std::uint32_t query_status_code(HttpHandle request, std::uint32_t *status) override {
    if (status == nullptr) return kErrorInvalidParameter;
    return with_request(request, [&](Request &r) { return r.status(status); });
  }

  std::uint32_t query_content_length(HttpHandle request, std::uint64_t *length) override {
    if (length == nullptr) return kErrorInvalidParameter;
    return with_request(request, [&](Request &r) { return r.content_length(length); });
  }

  std::uint32_t query_data_available(HttpHandle request, std::uint32_t *available) override {
    if (available == nullptr) return kErrorInvalidParameter;
    *available = 0;
    return with_request(request, [&](Request &r) { return r.available(available); });
  }

  std::uint32_t read_data(HttpHandle request, void *buffer, std::uint32_t size, std::uint32_t *read) override {
    if (read == nullptr) return kErrorInvalidParameter;
    *read = 0;
    return with_request(request, [&](Request &r) { return r.read(buffer, size, read); });
  }

  std::uint32_t close_handle(HttpHandle handle) override {
    std::shared_ptr<HandleBase> object = handle_registry().remove(handle);
    if (object == nullptr) return kErrorInvalidHandle;
    if (object->kind == HandleKind::kRequest) static_cast<Request &>(*object).cancel();
    return 0;
  }

 private:
  template <class Operation>
  static std::uint32_t with_request(HttpHandle handle, Operation operation) {
    return guarded([&]() -> std::uint32_t {
      std::shared_ptr<Request> request;
      std::uint32_t code = lookup(handle, HandleKind::kRequest, &request);
      if (code != 0) return code;
      return operation(*request);
    });
  }
};

// The backend's own client; http_client() hands it out unless a test
// substituted another.
HttpClient &native_http_client();

}  // namespace plat::http_common
