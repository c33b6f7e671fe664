// The HTTP client on the system's WinHTTP, used synchronously. Each of our
// handles wraps one WinHTTP handle; a request keeps what was set on it so
// that every send can start on a fresh WinHTTP request with the same headers
// and options.
//
// WinHTTP's calls block until the network answers. The bounds of HttpLimits
// and the request's deadline are kept by running the calls that wait on the
// network on a thread of the request's own while the caller waits for them
// at most until the bound: when it passes, the WinHTTP request is closed
// (which ends the blocked call) and the caller gets 12002 at once, even where
// closing does not end the call promptly.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/http_client_common.h"
#include "zorrel/runtime/log.h"

namespace plat {
namespace {

using namespace http_common;

// ---------------------------------------------------------------------------
// Codes.

// The code of a failed WinHTTP call. WinHTTP reports its own codes; some
// builds let a socket's code through for the same fault, which is mapped to
// the code WinHTTP gives elsewhere.
std::uint32_t code_of_failure(DWORD error) {
  switch (error) {
    case WSAETIMEDOUT:
      return kHttpErrorTimeout;
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return kHttpErrorCannotConnect;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
      return kHttpErrorConnectionError;
    case 0:
      return kHttpErrorInternal;
    default:
      return static_cast<std::uint32_t>(error);
  }
}

std::uint32_t last_failure() { return code_of_failure(GetLastError()); }

std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::wstring wide_of_utf8(std::string_view text) {
  std::u16string utf16 = utf8_to_utf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

// ---------------------------------------------------------------------------
// WinHTTP handles.

// Owns one WinHTTP handle.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() { reset(); }
  InternetHandle(const InternetHandle &) = delete;
  InternetHandle &operator=(const InternetHandle &) = delete;

  HINTERNET get() const { return handle_; }
  void reset(HINTERNET handle = nullptr) {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HINTERNET handle_;
};

// Applies our time-outs to a WinHTTP handle; resolving keeps WinHTTP's own.
bool apply_timeouts(HINTERNET handle, const HandleBase &object) {
  const int connect = static_cast<int>(object.connect_timeout_ms.load());
  const int receive = static_cast<int>(object.receive_timeout_ms.load());
  return WinHttpSetTimeouts(handle, 0, connect, static_cast<int>(kSendTimeoutMs), receive) != FALSE;
}

struct Session : HandleBase {
  Session() : HandleBase(HandleKind::kSession) {}
  InternetHandle handle;
  bool use_proxy = false;
};

struct Connection : HandleBase {
  Connection() : HandleBase(HandleKind::kConnection) {}
  std::shared_ptr<Session> session;  // kept open while the connection lives
  InternetHandle handle;
};

// ---------------------------------------------------------------------------
// Blocking calls with a bound.

// Runs blocking WinHTTP calls of one request on a thread of its own, so that
// the caller can stop waiting at a bound or when the request is closed. A
// runner that was given up on is retired: its thread ends when the call it
// is in returns, and the request takes a new runner.
class BlockingCallRunner {
 public:
  enum class Outcome { kReturned, kBoundPassed, kCancelled };

  BlockingCallRunner() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] { serve(*shared); }).detach();
  }
  ~BlockingCallRunner() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->retired = true;
    shared_->changed.notify_all();
  }
  BlockingCallRunner(const BlockingCallRunner &) = delete;
  BlockingCallRunner &operator=(const BlockingCallRunner &) = delete;

  // Runs `call` (its result: 0 or a code) and waits until it returns, the
  // time `limit` gives passes, or cancel() is called. The limit is looked at
  // again every few milliseconds, as the call's progress may move it.
  Outcome run(std::function<std::uint32_t()> call, const std::function<Clock::time_point()> &limit,
              std::uint32_t *result) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->call = std::move(call);
    shared_->done = false;
    shared_->changed.notify_all();
    for (;;) {
      if (shared_->done) {
        *result = shared_->result;
        return Outcome::kReturned;
      }
      if (shared_->cancelled) return Outcome::kCancelled;
      const Clock::time_point now = Clock::now();
      const Clock::time_point until = limit();
      if (now >= until) return Outcome::kBoundPassed;
      shared_->changed.wait_until(lock, std::min(until, now + kLookAgain));
    }
  }

  // Ends a wait of run() at once, from any thread.
  void cancel() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->changed.notify_all();
  }

 private:
  static constexpr std::chrono::milliseconds kLookAgain{50};

  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<std::uint32_t()> call;
    bool done = false;
    bool cancelled = false;
    bool retired = false;
    std::uint32_t result = 0;
  };

  static void serve(Shared &shared) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
      shared.changed.wait(lock, [&] { return shared.call != nullptr || shared.retired; });
      if (shared.call == nullptr) return;
      std::function<std::uint32_t()> call = std::move(shared.call);
      shared.call = nullptr;
      lock.unlock();
      std::uint32_t result = call();
      lock.lock();
      shared.result = result;
      shared.done = true;
      shared.changed.notify_all();
    }
  }

  std::shared_ptr<Shared> shared_;
};

// ---------------------------------------------------------------------------
// Requests.

// When WinHTTP reported the request as sent. One per exchange; a call given
// up on keeps its own alive, so a late report cannot reach a later exchange.
struct SendProgress {
  std::atomic<bool> sent{false};
  std::atomic<Clock::rep> sent_at{0};
};

// WinHTTP's status report during a blocking call, on the thread making it:
// the request has gone out, so the response head's bound starts.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_REQUEST_SENT || context == 0) return;
  SendProgress &progress = *reinterpret_cast<SendProgress *>(context);
  progress.sent_at = Clock::now().time_since_epoch().count();
  progress.sent = true;
}

class Request : public HandleBase {
 public:
  Request(std::shared_ptr<Connection> connection, std::wstring verb, std::wstring path, std::wstring accept_type,
          std::uint32_t flags)
      : HandleBase(HandleKind::kRequest),
        connection_(std::move(connection)),
        verb_(std::move(verb)),
        path_(std::move(path)),
        accept_type_(std::move(accept_type)),
        flags_(flags) {
    inherit_timeouts(*connection_);
  }

  ~Request() override { close_internet_handle(); }

  RequestSettings *request_settings() override { return &settings_; }

  // Opens the WinHTTP request the next exchange runs on.
  std::uint32_t open() {
    const wchar_t *accept_types[] = {accept_type_.c_str(), nullptr};
    // The path arrives encoded; WinHTTP must not encode it again.
    HINTERNET handle = WinHttpOpenRequest(connection_->handle.get(), verb_.c_str(), path_.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, accept_type_.empty() ? nullptr : accept_types,
                                          flags_ | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
    if (handle == nullptr) return last_failure();
    // Redirects are answers for the caller, and no cookie is kept between requests.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
        !apply_timeouts(handle, *this) ||
        WinHttpSetStatusCallback(handle, on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK) {
      std::uint32_t code = last_failure();
      WinHttpCloseHandle(handle);
      return code;
    }
    std::lock_guard<std::mutex> lock(handle_mutex_);
    handle_ = handle;
    used_ = false;
    return 0;
  }

  std::uint32_t add_headers(std::u16string_view text) { return headers_.add(text); }

  // Time-outs set on the request reach the WinHTTP request at once.
  std::uint32_t timeouts_changed() {
    HINTERNET handle = current_handle();
    if (handle != nullptr && !apply_timeouts(handle, *this)) return last_failure();
    return 0;
  }

  std::uint32_t send(std::u16string_view extra_headers, const void *body, std::uint32_t body_length,
                     std::uint32_t total_length) {
    if (body_length > total_length || (body == nullptr && body_length > 0)) return kErrorInvalidParameter;
    if (verb_ == L"HEAD" && total_length > 0) return kErrorInvalidParameter;
    if (!extra_headers.empty()) {
      std::uint32_t code = add_headers(extra_headers);
      if (code != 0) return code;
    }
    std::uint32_t code = start_exchange();
    if (code != 0) return fail(code);
    upload_total_ = total_length;
    upload_given_ = body_length;
    const bool whole = body_length == total_length;

    // Some WinHTTP builds read the response head inside the send of a
    // complete request, so its bound covers the head too once the request
    // is out. Connecting and sending are bounded by WinHTTP's time-outs.
    const Clock::time_point send_bound =
        Clock::now() + std::chrono::milliseconds(kSendTimeoutMs) + connect_allowance();
    auto limit = [this, whole, send_bound] { return whole ? head_limit() : deadline_limit(send_bound); };
    HINTERNET handle = current_handle();
    // The call may outlive this one when it is given up on, so it owns what
    // it uses (the progress record its status reports go to included).
    auto bytes = std::make_shared<std::vector<char>>(static_cast<const char *>(body),
                                                     static_cast<const char *>(body) + body_length);
    code = blocking(
        [handle, bytes, total_length, progress = progress_] {
          return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    bytes->empty() ? WINHTTP_NO_REQUEST_DATA : bytes->data(),
                                    static_cast<DWORD>(bytes->size()), total_length, 0)
                     ? 0u
                     : last_failure();
        },
        limit);
    if (code != 0) return fail(code);
    state_ = State::kSent;
    return 0;
  }

  std::uint32_t write(const void *data, std::uint32_t length, std::uint32_t *written) {
    *written = 0;
    if (state_ != State::kSent) return kHttpErrorIncorrectHandleState;
    if (data == nullptr && length > 0) return kErrorInvalidParameter;
    if (upload_given_ + length > upload_total_) return kErrorInvalidParameter;
    const bool last = upload_given_ + length == upload_total_;
    const Clock::time_point send_bound = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    auto limit = [this, send_bound] { return deadline_limit(send_bound); };
    HINTERNET handle = current_handle();
    auto bytes = std::make_shared<std::vector<char>>(static_cast<const char *>(data),
                                                     static_cast<const char *>(data) + length);
    auto done = std::make_shared<DWORD>(0);
    std::uint32_t code = blocking(
        [handle, bytes, done] {
          return WinHttpWriteData(handle, bytes->data(), static_cast<DWORD>(bytes->size()), done.get())
                     ? 0u
                     : last_failure();
        },
        limit);
    if (code != 0) return fail(code);
    if (*done != length) return fail(kHttpErrorConnectionError);
    if (last) body_out_at_ = Clock::now();
    upload_given_ += length;
    *written = length;
    return 0;
  }

  std::uint32_t receive() {
    if (state_ != State::kSent || upload_given_ < upload_total_) return kHttpErrorIncorrectHandleState;
    HINTERNET handle = current_handle();
    // Without a report that the request went out, the head's bound starts now.
    if (!body_out_at_ && !progress_->sent) body_out_at_ = Clock::now();
    // A resend of WinHTTP's own (answering an authentication challenge)
    // reports to the exchange's progress record, which the call keeps.
    std::uint32_t code = blocking(
        [handle, progress = progress_] { return WinHttpReceiveResponse(handle, nullptr) ? 0u : last_failure(); },
        [this] { return head_limit(); });
    if (code != 0) return fail(code);
    code = read_head(handle);
    if (code != 0) return fail(code);
    state_ = State::kReceived;
    return 0;
  }

  std::uint32_t raw_headers(std::u16string *out) const {
    if (state_ != State::kReceived) return kHttpErrorIncorrectHandleState;
    *out = widen_bytes(join_head_lines(header_lines_));
    return 0;
  }

  std::uint32_t status(std::uint32_t *status) const {
    if (state_ != State::kReceived) return kHttpErrorIncorrectHandleState;
    *status = status_of_line(header_lines_.front());
    return 0;
  }

  std::uint32_t content_length(std::uint64_t *length) const {
    if (state_ != State::kReceived) return kHttpErrorIncorrectHandleState;
    return content_length_of(header_lines_, length);
  }

  std::uint32_t available(std::uint32_t *count) {
    *count = 0;
    if (state_ != State::kReceived) return kHttpErrorIncorrectHandleState;
    std::uint32_t code = wait_for_body();
    if (code != 0) return code;
    *count = available_;
    return 0;
  }

  std::uint32_t read(void *buffer, std::uint32_t size, std::uint32_t *count) {
    *count = 0;
    if (state_ != State::kReceived) return kHttpErrorIncorrectHandleState;
    if (buffer == nullptr && size > 0) return kErrorInvalidParameter;
    if (size == 0) return 0;
    std::uint32_t code = wait_for_body();
    if (code != 0) return code;
    if (available_ == 0) return 0;  // the body is complete
    if (cancelled_) return fail_body(kHttpErrorOperationCancelled);
    // No more than WinHTTP holds already, so the read does not wait.
    DWORD got = 0;
    if (!WinHttpReadData(current_handle(), buffer, std::min(size, available_), &got)) return fail_body(last_failure());
    if (got == 0) return end_of_body();
    available_ -= std::min<std::uint32_t>(available_, got);
    body_read_ += got;
    *count = got;
    return 0;
  }

  // Called by close_handle, possibly on another thread than a waiting call:
  // the waiting call returns 12017.
  void cancel() {
    cancelled_ = true;
    {
      std::lock_guard<std::mutex> lock(handle_mutex_);
      if (runner_ != nullptr) runner_->cancel();
    }
    close_internet_handle();
  }

 private:
  enum class State { kOpen, kSent, kReceived, kFailed };

  std::uint32_t fail(std::uint32_t code) {
    state_ = State::kFailed;
    return code;
  }

  // A failure while reading the body: every later read gives the same code.
  std::uint32_t fail_body(std::uint32_t code) {
    body_error_ = code;
    return code;
  }

  HINTERNET current_handle() {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    return handle_;
  }

  void close_internet_handle() {
    std::lock_guard<std::mutex> lock(handle_mutex_);
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

  // A fresh WinHTTP request with the headers, options and credentials set on
  // ours, unless the current one has not been sent yet.
  std::uint32_t start_exchange() {
    if (cancelled_) return kHttpErrorOperationCancelled;
    if (used_ || current_handle() == nullptr) {
      close_internet_handle();
      std::uint32_t code = open();
      if (code != 0) return code;
    }
    used_ = true;
    state_ = State::kFailed;
    body_error_ = 0;
    header_lines_.clear();
    expected_body_.reset();
    available_ = 0;
    body_read_ = 0;
    upload_total_ = upload_given_ = 0;
    body_out_at_.reset();
    settings_.bounds.restart();

    HINTERNET handle = current_handle();
    progress_ = std::make_shared<SendProgress>();
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(progress_.get());
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return last_failure();
    if (!headers_.lines().empty()) {
      std::wstring text;
      for (const std::string &line : headers_.lines()) text += wide_of_utf8(line) + L"\r\n";
      if (!WinHttpAddRequestHeaders(handle, text.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD)) {
        return last_failure();
      }
    }
    DWORD security = settings_.security_flags;
    if ((flags_ & WINHTTP_FLAG_SECURE) != 0 && security != 0 &&
        !WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security)) {
      return last_failure();
    }
    if (connection_->session->use_proxy && !settings_.proxy_username.empty()) {
      // Basic credentials for the proxy; WinHTTP sends them with the request
      // or in answer to the proxy's challenge.
      std::wstring user = wide_of_utf8(settings_.proxy_username);
      std::wstring password = wide_of_utf8(settings_.proxy_password);
      if (!WinHttpSetCredentials(handle, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                 password.c_str(), nullptr)) {
        return last_failure();
      }
    }
    return 0;
  }

  // The latest moment of a wait that is bounded only by the deadline and `bound`.
  Clock::time_point deadline_limit(Clock::time_point bound) {
    return std::min(bound, settings_.bounds.wait_limit(Clock::now()));
  }

  // Connecting is bounded by WinHTTP's connect time-out; a send that hands
  // over part of the body waits a little longer than that, so that WinHTTP
  // reports its own time-out where it does.
  Clock::duration connect_allowance() const {
    const std::uint32_t connect = connect_timeout_ms;
    return std::chrono::milliseconds(connect == 0 ? 0 : connect + 1000);
  }

  // The time the response head may take once the request is out: the
  // receive time-out and the response-head bound, whichever ends first.
  // WinHTTP does not tell when the first byte of the response arrives, so
  // both count from the request going out: WinHTTP's report of it, or the
  // end of the last write of the body.
  Clock::time_point head_limit() {
    Clock::time_point bound = Clock::time_point::max();
    std::optional<Clock::time_point> out = body_out_at_;
    if (!out && progress_->sent) out = Clock::time_point(Clock::duration(progress_->sent_at.load()));
    const HttpLimits &limits = http_limits();
    std::uint32_t head_ms = limits.response_head_ms;
    const std::uint32_t receive = receive_timeout_ms;
    if (receive != 0 && (head_ms == 0 || receive < head_ms)) head_ms = receive;
    if (out && head_ms != 0) bound = *out + std::chrono::milliseconds(head_ms);
    return deadline_limit(bound);
  }

  // Runs a blocking WinHTTP call until it returns or `limit` passes. A call
  // given up on closes the WinHTTP request, which ends the call.
  std::uint32_t blocking(std::function<std::uint32_t()> call, const std::function<Clock::time_point()> &limit) {
    if (cancelled_) return kHttpErrorOperationCancelled;
    {
      std::lock_guard<std::mutex> lock(handle_mutex_);
      if (runner_ == nullptr) runner_ = std::make_unique<BlockingCallRunner>();
    }
    std::uint32_t result = 0;
    BlockingCallRunner::Outcome outcome = runner_->run(std::move(call), limit, &result);
    if (outcome == BlockingCallRunner::Outcome::kReturned) {
      return cancelled_ ? kHttpErrorOperationCancelled : result;
    }
    close_internet_handle();
    {
      std::lock_guard<std::mutex> lock(handle_mutex_);
      runner_.reset();
    }
    if (outcome == BlockingCallRunner::Outcome::kCancelled || cancelled_) return kHttpErrorOperationCancelled;
    LogTrace("HttpClient: a WinHTTP call passed its bound and was abandoned\n");
    return kHttpErrorTimeout;
  }

  // Reads the response head of a received response.
  std::uint32_t read_head(HINTERNET handle) {
    DWORD size = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return last_failure();
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, text.data(),
                             &size, WINHTTP_NO_HEADER_INDEX)) {
      return last_failure();
    }
    text.resize(size / sizeof(wchar_t));
    // The head's bytes come back one per character.
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t c : text) bytes.push_back(static_cast<char>(c <= 0xFF ? c : '?'));
    header_lines_ = split_head_lines(bytes);
    if (header_lines_.empty() || status_of_line(header_lines_.front()) == 0) return kHttpErrorInvalidServerResponse;

    // A body that ends before its length is a broken connection, which the
    // reads report (WinHTTP takes such an end as the end of the body).
    const std::uint32_t status = status_of_line(header_lines_.front());
    std::uint64_t length = 0;
    bool chunked = false;
    for (const std::string &line : header_lines_) {
      std::string_view view = line;
      std::size_t colon = view.find(':');
      if (colon != std::string_view::npos && equal_no_case(trim(view.substr(0, colon)), "Transfer-Encoding") &&
          !equal_no_case(trim(view.substr(colon + 1)), "identity")) {
        chunked = true;
      }
    }
    if (verb_ != L"HEAD" && status != 204 && status != 304 && status >= 200 && !chunked &&
        content_length_of(header_lines_, &length) == 0) {
      expected_body_ = length;
    }
    const Clock::time_point now = Clock::now();
    settings_.bounds.note_received(bytes.size(), now);
    settings_.bounds.note_head_complete();
    return 0;
  }

  // Waits until WinHTTP holds body bytes (available_ > 0) or the body is
  // complete (available_ == 0), within the rate floor and the deadline.
  std::uint32_t wait_for_body() {
    if (body_error_ != 0) return body_error_;
    if (available_ > 0) return 0;
    HINTERNET handle = current_handle();
    const Clock::time_point start = Clock::now();
    auto available = std::make_shared<DWORD>(0);
    std::uint32_t code = blocking(
        [handle, available] { return WinHttpQueryDataAvailable(handle, available.get()) ? 0u : last_failure(); },
        [this, start] { return settings_.bounds.wait_limit(start); });
    const DWORD count = *available;
    const Clock::time_point now = Clock::now();
    if (code == 0) settings_.bounds.note_received(count, now);
    if (code == 0 && !settings_.bounds.within(now, now - start)) {
      close_internet_handle();
      code = kHttpErrorTimeout;
    }
    if (code != 0) return fail_body(code);
    if (count == 0) return end_of_body();
    available_ = count;
    return 0;
  }

  std::uint32_t end_of_body() {
    available_ = 0;
    if (expected_body_ && body_read_ < *expected_body_) return fail_body(kHttpErrorConnectionError);
    return 0;
  }

  const std::shared_ptr<Connection> connection_;
  const std::wstring verb_;
  const std::wstring path_;
  const std::wstring accept_type_;
  const std::uint32_t flags_;
  RequestHeaders headers_;
  RequestSettings settings_;

  std::mutex handle_mutex_;  // guards handle_ and runner_ against cancel()
  HINTERNET handle_ = nullptr;
  std::unique_ptr<BlockingCallRunner> runner_;
  std::atomic<bool> cancelled_{false};
  bool used_ = false;  // the WinHTTP request has been sent

  State state_ = State::kOpen;
  std::uint32_t body_error_ = 0;
  std::shared_ptr<SendProgress> progress_ = std::make_shared<SendProgress>();
  std::optional<Clock::time_point> body_out_at_;  // when the last write of the body ended
  std::vector<std::string> header_lines_;
  std::optional<std::uint64_t> expected_body_;
  std::uint32_t available_ = 0;  // body bytes WinHTTP holds for us
  std::uint64_t body_read_ = 0;
  std::uint64_t upload_total_ = 0;
  std::uint64_t upload_given_ = 0;
};

// ---------------------------------------------------------------------------
// The client.

class WinHttpClient final : public RequestForwardingClient<Request> {
 public:
  std::uint32_t open_session(std::u16string_view user_agent, HttpAccess access, std::u16string_view proxy,
                             std::u16string_view bypass, HttpHandle *session) override {
    if (session == nullptr) return kErrorInvalidParameter;
    *session = nullptr;
    return guarded([&]() -> std::uint32_t {
      std::string proxy_text, check;
      if (!to_utf8(user_agent, &check) || !to_utf8(proxy, &proxy_text) || !to_utf8(bypass, &check)) {
        return kErrorInvalidParameter;
      }
      auto object = std::make_shared<Session>();
      object->use_proxy = access == HttpAccess::kNamedProxy;
      if (object->use_proxy && split_any(proxy_text, "; \t\r\n").empty()) return kErrorInvalidParameter;
      const std::wstring agent = wide(user_agent);
      const std::wstring proxy_name = wide(proxy);
      const std::wstring bypass_list = wide(bypass);
      HINTERNET handle =
          object->use_proxy
              ? WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy_name.c_str(),
                            bypass_list.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass_list.c_str(), 0)
              : WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
      if (handle == nullptr) return last_failure();
      object->handle.reset(handle);
      *session = handle_registry().add(std::move(object));
      return 0;
    });
  }

  std::uint32_t connect(HttpHandle session, std::u16string_view server, std::uint16_t port,
                        HttpHandle *connection) override {
    if (connection == nullptr) return kErrorInvalidParameter;
    *connection = nullptr;
    return guarded([&]() -> std::uint32_t {
      std::shared_ptr<Session> parent;
      std::uint32_t code = lookup(session, HandleKind::kSession, &parent);
      if (code != 0) return code;
      std::string host;
      if (!to_utf8(server, &host) || !is_valid_host(host)) return kHttpErrorInvalidUrl;
      auto object = std::make_shared<Connection>();
      const std::wstring server_name = wide(server);
      HINTERNET handle = WinHttpConnect(parent->handle.get(), server_name.c_str(), port, 0);
      if (handle == nullptr) return last_failure();
      object->handle.reset(handle);
      object->inherit_timeouts(*parent);
      object->session = std::move(parent);
      *connection = handle_registry().add(std::move(object));
      return 0;
    });
  }

  std::uint32_t open_request(HttpHandle connection, std::u16string_view verb, std::u16string_view path,
                             std::u16string_view accept_type, std::uint32_t flags, HttpHandle *request) override {
    if (request == nullptr) return kErrorInvalidParameter;
    *request = nullptr;
    return guarded([&]() -> std::uint32_t {
      std::shared_ptr<Connection> parent;
      std::uint32_t code = lookup(connection, HandleKind::kConnection, &parent);
      if (code != 0) return code;
      std::string verb_text, path_text, accept_text;
      if (!to_utf8(verb, &verb_text) || !is_token(verb_text)) return kErrorInvalidParameter;
      if (!to_utf8(path, &path_text)) return kHttpErrorInvalidUrl;
      if (!to_utf8(accept_type, &accept_text)) return kErrorInvalidParameter;
      for (char c : accept_text) {
        if (static_cast<unsigned char>(c) < 0x20) return kErrorInvalidParameter;
      }
      auto object = std::make_shared<Request>(std::move(parent), wide(verb), wide_of_utf8(encode_path(path_text)),
                                              wide(accept_type), flags);
      code = object->open();
      if (code != 0) return code;
      *request = handle_registry().add(std::move(object));
      return 0;
    });
  }
};

}  // namespace

HttpClient &http_common::native_http_client() {
  static WinHttpClient client;
  return client;
}

}  // namespace plat
