// The HTTP client on libcurl. Each request owns a multi handle and runs one
// easy handle per send; the caller's calls drive the transfer, so nothing
// moves on the wire between calls and at most kBodyBufferLimit bytes of body
// (plus one chunk of libcurl's) are held: the body callback pauses the
// transfer when the buffer is full and reading resumes it.
#include "platform/http_client_curl.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>  // X509_V_* numbers of libcurl's verification result

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http_client_common.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace plat {
namespace {

using namespace http_common;

constexpr std::size_t kBodyBufferLimit = 64 * 1024;
constexpr std::uint32_t kChainSecurityBits =
    kHttpSecurityIgnoreUnknownCa | kHttpSecurityIgnoreWrongUsage | kHttpSecurityIgnoreCertDateInvalid;

// ---------------------------------------------------------------------------
// libcurl results and the client's codes.

struct CurlResultMapping {
  CURLcode result;
  std::uint32_t code;
};

// The one table from libcurl's results to the client's codes. Results not
// listed are internal failures (12004).
constexpr CurlResultMapping kCurlResults[] = {
    {CURLE_OK, 0},
    // Our URLs are always http or https, so this is a reply without an HTTP
    // status line (libcurl refuses HTTP/0.9).
    {CURLE_UNSUPPORTED_PROTOCOL, kHttpErrorInvalidServerResponse},
    {CURLE_URL_MALFORMAT, kHttpErrorInvalidUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, kHttpErrorNameNotResolved},
    {CURLE_COULDNT_RESOLVE_HOST, kHttpErrorNameNotResolved},
    {CURLE_COULDNT_CONNECT, kHttpErrorCannotConnect},
    {CURLE_WEIRD_SERVER_REPLY, kHttpErrorInvalidServerResponse},
    {CURLE_HTTP2, kHttpErrorInvalidServerResponse},
    {CURLE_PARTIAL_FILE, kHttpErrorConnectionError},
    // Outside an exchange (setting options up) these are exhausted memory;
    // an exchange's result is judged by exchange_code.
    {CURLE_WRITE_ERROR, kErrorNotEnoughMemory},
    {CURLE_OUT_OF_MEMORY, kErrorNotEnoughMemory},
    {CURLE_OPERATION_TIMEDOUT, kHttpErrorTimeout},
    {CURLE_SSL_CONNECT_ERROR, kHttpErrorSecureFailure},
    {CURLE_BAD_FUNCTION_ARGUMENT, kErrorInvalidParameter},
    {CURLE_ABORTED_BY_CALLBACK, kHttpErrorOperationCancelled},
    {CURLE_INTERFACE_FAILED, kHttpErrorCannotConnect},
    {CURLE_GOT_NOTHING, kHttpErrorInvalidServerResponse},
    {CURLE_SSL_ENGINE_NOTFOUND, kHttpErrorSecureFailure},
    {CURLE_SSL_ENGINE_SETFAILED, kHttpErrorSecureFailure},
    {CURLE_SEND_ERROR, kHttpErrorConnectionError},
    {CURLE_RECV_ERROR, kHttpErrorConnectionError},
    {CURLE_SSL_CERTPROBLEM, kHttpErrorClientCertificateNeeded},
    {CURLE_SSL_CIPHER, kHttpErrorSecureFailure},
    // Refined by the verification result (certificate_fault).
    {CURLE_PEER_FAILED_VERIFICATION, kHttpErrorSecureInvalidCert},
    {CURLE_BAD_CONTENT_ENCODING, kHttpErrorInvalidServerResponse},
    {CURLE_USE_SSL_FAILED, kHttpErrorSecureFailure},
    {CURLE_SEND_FAIL_REWIND, kHttpErrorResendRequest},
    {CURLE_SSL_ENGINE_INITFAILED, kHttpErrorSecureFailure},
    {CURLE_LOGIN_DENIED, kHttpErrorLoginFailure},
    {CURLE_SSL_CACERT_BADFILE, kHttpErrorSecureFailure},
    {CURLE_SSL_SHUTDOWN_FAILED, kHttpErrorConnectionError},
    {CURLE_SSL_CRL_BADFILE, kHttpErrorSecureCertRevocationFailed},
    {CURLE_SSL_ISSUER_ERROR, kHttpErrorSecureInvalidCa},
    {CURLE_HTTP2_STREAM, kHttpErrorConnectionError},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kHttpErrorSecureFailure},
    {CURLE_SSL_INVALIDCERTSTATUS, kHttpErrorSecureCertRevocationFailed},
    {CURLE_PROXY, kHttpErrorConnectionError},
    {CURLE_SSL_CLIENTCERT, kHttpErrorClientCertificateNeeded},
};

std::uint32_t code_of_curl_result(CURLcode result) {
  for (const CurlResultMapping &mapping : kCurlResults) {
    if (mapping.result == result) return mapping.code;
  }
  return kHttpErrorInternal;
}

// The code of an exchange that libcurl ended with `result`. Our callbacks
// refuse data only when memory runs out, and say so in `callback_failure`;
// without that, "out of memory" or a write error is libcurl refusing what
// the server sent (a header line over its 100 KB bound, for one), a fault
// of the response rather than of our memory.
std::uint32_t exchange_code(CURLcode result, std::uint32_t callback_failure) {
  if (result != CURLE_OUT_OF_MEMORY && result != CURLE_WRITE_ERROR) return code_of_curl_result(result);
  return callback_failure != 0 ? callback_failure : kHttpErrorInvalidServerResponse;
}

// Which certificate fault a failed verification was. With the chain check
// off or passed, only the name can have failed; libcurl checks the name after
// the chain and records the chain's result only when both passed, so a name
// fault leaves its initial "unspecified" mark.
std::uint32_t certificate_fault(long verify_result, bool chain_verified) {
  if (!chain_verified) return kHttpErrorSecureCertNameInvalid;
  switch (verify_result) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kHttpErrorSecureCertNameInvalid;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kHttpErrorSecureCertDateInvalid;
    case X509_V_ERR_INVALID_PURPOSE:
      return kHttpErrorSecureCertWrongUsage;
    case X509_V_ERR_CERT_REVOKED:
      return kHttpErrorSecureCertRevoked;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kHttpErrorSecureInvalidCa;
    default:
      return kHttpErrorSecureInvalidCert;
  }
}

// ---------------------------------------------------------------------------
// Proxy bypass names.

// '*' matches any run of characters; letters compare without case.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lower_ascii(pattern[p]) == lower_ascii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// ---------------------------------------------------------------------------
// Process-wide settings for tests.

struct TestSettings {
  std::mutex mutex;
  std::vector<HttpHostMapping> hosts;
  std::string trusted_certificates;
};

TestSettings &test_settings() {
  static TestSettings settings;
  return settings;
}

// ---------------------------------------------------------------------------
// Handles.

struct Session : HandleBase {
  Session() : HandleBase(HandleKind::kSession) {}
  std::string user_agent;
  bool use_proxy = false;
  std::string proxy_list;
  std::string bypass_list;

  // The proxy URL for a request to `host`, or empty for a direct one.
  std::string proxy_for(std::string_view host, bool secure) const {
    if (!use_proxy) return {};
    for (std::string_view entry : split_any(bypass_list, ";, \t\r\n")) {
      if (equal_no_case(entry, "<local>") ? host.find('.') == std::string_view::npos
                                          : wildcard_match(entry, host)) {
        return {};
      }
    }
    std::string_view chosen;
    for (std::string_view entry : split_any(proxy_list, "; \t\r\n")) {
      std::size_t equals = entry.find('=');
      if (equals == std::string_view::npos) {
        if (chosen.empty()) chosen = entry;
      } else if (equal_no_case(entry.substr(0, equals), secure ? "https" : "http")) {
        chosen = entry.substr(equals + 1);
        break;
      }
    }
    if (chosen.empty()) return {};
    if (chosen.size() > 7 && equal_no_case(chosen.substr(0, 7), "http://")) chosen.remove_prefix(7);
    std::string url = "http://" + std::string(chosen);
    std::size_t bracket = chosen.rfind(']');
    std::size_t colon = chosen.rfind(':');
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
      url += ":80";
    }
    return url;
  }
};

struct Connection : HandleBase {
  Connection() : HandleBase(HandleKind::kConnection) {}
  std::shared_ptr<Session> session;
  std::string host;
  std::uint16_t port = 0;
};

// Host and port of a proxy URL "http://host:port".
std::pair<std::string, std::string> proxy_host_and_port(const std::string &proxy_url) {
  std::string_view rest = std::string_view(proxy_url).substr(7);
  std::size_t colon = rest.rfind(':');
  std::string_view host = rest.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(rest.substr(colon + 1))};
}

class Request : public HandleBase {
 public:
  Request(std::shared_ptr<Connection> connection, std::string verb, std::string path,
          std::string accept_type, std::uint32_t flags)
      : HandleBase(HandleKind::kRequest),
        connection_(std::move(connection)),
        verb_(std::move(verb)),
        path_(std::move(path)),
        accept_type_(std::move(accept_type)),
        flags_(flags) {
    inherit_timeouts(*connection_);
  }

  ~Request() override {
    end_exchange();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  bool init() {
    multi_ = curl_multi_init();
    return multi_ != nullptr;
  }

  RequestSettings *request_settings() override { return &settings_; }

  std::uint32_t add_headers(std::u16string_view text) { return headers_.add(text); }

  std::uint32_t send(std::u16string_view extra_headers, const void *body, std::uint32_t body_length,
                     std::uint32_t total_length) {
    if (body_length > total_length || (body == nullptr && body_length > 0)) return kErrorInvalidParameter;
    if (verb_ == "HEAD" && total_length > 0) return kErrorInvalidParameter;
    if (!extra_headers.empty()) {
      std::uint32_t code = add_headers(extra_headers);
      if (code != 0) return code;
    }
    end_exchange();
    state_ = State::kFailed;
    if (body_length > 0) {
      upload_.assign(static_cast<const char *>(body), static_cast<const char *>(body) + body_length);
    }
    upload_total_ = total_length;
    upload_given_ = body_length;

    std::uint32_t code = start_exchange();
    if (code != 0) return fail(code);

    // Connecting, with the proxy's tunnel and the TLS handshake, is bounded by
    // libcurl's connect time-out; handing over the first part of the body by ours.
    code = run_until([this] { return connected_; }, 0);
    if (code == 0) {
      code = run_until([this] { return upload_offset_ == upload_.size() || headers_complete_; }, kSendTimeoutMs);
    }
    if (code != 0) return fail(code);
    // A fast server may have answered already. Once the request went out
    // whole, whatever the server did next (a fault in its head, a close
    // without a reply) is for receive and the reads to report, so that the
    // same answer gives the same call and code however fast it came.
    const bool request_sent = connected_ && upload_offset_ == upload_.size();
    if (finished_ && exchange_error_ != 0 && !headers_complete_ && !request_sent && !refused_by_proxy()) {
      return fail(exchange_error_);
    }
    state_ = State::kSent;
    return 0;
  }

  std::uint32_t write(const void *data, std::uint32_t length, std::uint32_t *written) {
    *written = 0;
    if (state_ != State::kSent) return kHttpErrorIncorrectHandleState;
    if (data == nullptr && length > 0) return kErrorInvalidParameter;
    if (upload_given_ + length > upload_total_) return kErrorInvalidParameter;
    if (finished_) return exchange_error_ != 0 ? exchange_error_ : kHttpErrorConnectionError;
    if (upload_offset_ == upload_.size()) {
      upload_.clear();
      upload_offset_ = 0;
    }
    const char *bytes = static_cast<const char *>(data);
    upload_.insert(upload_.end(), bytes, bytes + length);
    upload_given_ += length;
    resume(false);
    std::uint32_t code =
        run_until([this] { return upload_offset_ == upload_.size() || headers_complete_; }, kSendTimeoutMs);
    if (code != 0) return fail(code);
    if (upload_offset_ != upload_.size()) {
      // The server answered or went away before taking the whole body.
      return fail(exchange_error_ != 0 ? exchange_error_ : kHttpErrorConnectionError);
    }
    *written = length;
    return 0;
  }

  std::uint32_t receive() {
    if (state_ != State::kSent || upload_given_ < upload_total_) return kHttpErrorIncorrectHandleState;
    std::uint32_t code = run_until([this] { return headers_complete_; }, receive_timeout_ms);
    if (code != 0) return fail(code);
    if (!headers_complete_) {
      if (!refused_by_proxy()) return fail(exchange_error_ != 0 ? exchange_error_ : kHttpErrorInvalidServerResponse);
      // The proxy's answer to the tunnel request is the response.
      header_lines_ = std::move(connect_lines_);
      headers_complete_ = true;
      exchange_error_ = 0;
    }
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
    *count = static_cast<std::uint32_t>(std::min<std::size_t>(pending_body(), UINT32_MAX));
    return 0;
  }

  std::uint32_t read(void *buffer, std::uint32_t size, std::uint32_t *count) {
    *count = 0;
    if (state_ != State::kReceived) return kHttpErrorIncorrectHandleState;
    if (buffer == nullptr && size > 0) return kErrorInvalidParameter;
    if (size == 0) return 0;
    std::uint32_t code = wait_for_body();
    if (code != 0) return code;
    std::size_t taken = std::min<std::size_t>(pending_body(), size);
    if (taken == 0) return 0;  // the body is complete
    std::memcpy(buffer, body_.data() + body_offset_, taken);
    body_offset_ += taken;
    if (body_offset_ == body_.size()) {
      body_.clear();
      body_offset_ = 0;
    }
    *count = static_cast<std::uint32_t>(taken);
    return 0;
  }

  // Called by close_handle, possibly on another thread than a waiting call.
  // The time-outs are read where they apply (the transfer set-up and each
  // wait): nothing to pass on when they change.
  std::uint32_t timeouts_changed() { return 0; }

  void cancel() {
    cancelled_ = true;
    curl_multi_wakeup(multi_);
  }

 private:
  enum class State { kOpen, kSent, kReceived, kFailed };

  std::uint32_t fail(std::uint32_t code) {
    state_ = State::kFailed;
    return code;
  }

  std::size_t pending_body() const { return body_.size() - body_offset_; }

  // True when the exchange ended because a proxy refused to open the tunnel;
  // its answer then stands as the response.
  bool refused_by_proxy() const {
    return finished_ && !headers_complete_ && !connect_lines_.empty() &&
           status_of_line(connect_lines_.front()) >= 300;
  }

  std::uint32_t wait_for_body() {
    if (pending_body() > 0) return 0;
    if (finished_) return exchange_error_;
    resume(true);
    std::uint32_t code = run_until([this] { return pending_body() > 0; }, receive_timeout_ms);
    if (code != 0) return code;
    return pending_body() > 0 ? 0 : exchange_error_;
  }

  // Lifts a pause of libcurl: of the body (receive) or of the upload (send).
  void resume(bool receiving) {
    if (easy_ == nullptr || finished_) return;
    bool &flag = receiving ? receive_paused_ : send_paused_;
    if (!flag) return;
    flag = false;
    int still_paused = (receive_paused_ ? CURLPAUSE_RECV : 0) | (send_paused_ ? CURLPAUSE_SEND : 0);
    curl_easy_pause(easy_, still_paused);
  }

  // Drives the transfer until `ready` holds or the exchange ends; 12002 when
  // nothing moves for `idle_limit_ms` (0: no limit of ours), 12017 when the
  // handle is closed meanwhile. An exchange that ends is not a failure here:
  // the caller reads exchange_error_.
  std::uint32_t run_until(const std::function<bool()> &ready, std::uint32_t idle_limit_ms) {
    std::uint64_t seen = progress_;
    Clock::time_point last_move = Clock::now();
    Clock::time_point last_turn = last_move;
    while (!ready() && !finished_) {
      if (cancelled_) return abandon(kHttpErrorOperationCancelled);
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return abandon(kHttpErrorInternal);
      collect_finished();
      if (ready() || finished_) break;
      Clock::time_point now = Clock::now();
      if (progress_ != seen) {
        seen = progress_;
        last_move = now;
      }
      if (!settings_.bounds.within(now, now - last_turn)) return abandon(kHttpErrorTimeout);
      last_turn = now;
      // The limits are looked at often enough to end close to their figures.
      int wait_ms = (settings_.bounds.deadline_ms() != 0 || settings_.bounds.response_began()) ? 100 : 1000;
      if (idle_limit_ms != 0) {
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_move).count();
        if (idle >= idle_limit_ms) return abandon(kHttpErrorTimeout);
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, idle_limit_ms - idle));
      }
      curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    }
    return 0;
  }

  // Ends a running exchange with `code`; its connection is closed.
  std::uint32_t abandon(std::uint32_t code) {
    if (easy_ != nullptr && !finished_) curl_multi_remove_handle(multi_, easy_);
    finished_ = true;
    exchange_error_ = code;
    return code;
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != easy_) continue;
      CURLcode result = message->data.result;
      std::uint32_t code = exchange_code(result, callback_failure_);
      if (result == CURLE_PEER_FAILED_VERIFICATION) {
        long verify_result = X509_V_OK;
        curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify_result);
        code = certificate_fault(verify_result, chain_verified_);
      }
      if (result != CURLE_OK) {
        LogTrace("HttpClient: libcurl result %d (%s) for %s -> %u\n", static_cast<int>(result),
                 error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(result), url_.c_str(), code);
      }
      curl_multi_remove_handle(multi_, easy_);
      finished_ = true;
      exchange_error_ = code;
    }
  }

  void end_exchange() {
    if (easy_ != nullptr) {
      if (!finished_) curl_multi_remove_handle(multi_, easy_);
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
    }
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
    curl_slist_free_all(resolve_list_);
    resolve_list_ = nullptr;
    connected_ = headers_complete_ = finished_ = false;
    receive_paused_ = send_paused_ = false;
    settings_.bounds.restart();
    exchange_error_ = 0;
    callback_failure_ = 0;
    header_lines_.clear();
    connect_lines_.clear();
    body_.clear();
    body_offset_ = 0;
    upload_.clear();
    upload_offset_ = 0;
    upload_total_ = upload_given_ = 0;
    error_text_[0] = '\0';
  }

  // Where the test settings send a host: its address, "" for "not
  // resolved", or nothing when the system resolves it.
  static bool mapped_address(const std::vector<HttpHostMapping> &hosts, const std::string &host,
                             std::string *address) {
    for (const HttpHostMapping &mapping : hosts) {
      if (equal_no_case(mapping.host, host)) {
        *address = mapping.address;
        return true;
      }
    }
    return false;
  }

  // Adds a mapped host to the resolve list; 12007 when it is mapped to "not resolved".
  std::uint32_t map_host(const std::vector<HttpHostMapping> &hosts, const std::string &host,
                         const std::string &port) {
    std::string address;
    if (!mapped_address(hosts, host, &address)) return 0;
    if (address.empty()) return kHttpErrorNameNotResolved;
    if (address.find(':') != std::string::npos) address = "[" + address + "]";
    curl_slist *grown = curl_slist_append(resolve_list_, (host + ":" + port + ":" + address).c_str());
    if (grown == nullptr) return kErrorNotEnoughMemory;
    resolve_list_ = grown;
    return 0;
  }

  bool add_header_line(const std::string &line) {
    curl_slist *grown = curl_slist_append(header_list_, line.c_str());
    if (grown == nullptr) return false;
    header_list_ = grown;
    return true;
  }

  std::uint32_t start_exchange() {
    const Connection &connection = *connection_;
    const Session &session = *connection.session;
    bool secure = (flags_ & kHttpFlagSecure) != 0;
    std::uint16_t port = connection.port != kHttpDefaultPort ? connection.port : (secure ? 443 : 80);
    std::string port_text = std::to_string(port);
    std::string host_in_url = is_ipv6_literal(connection.host) ? "[" + connection.host + "]" : connection.host;
    url_ = std::string(secure ? "https" : "http") + "://" + host_in_url + ":" + port_text + path_;

    std::vector<HttpHostMapping> hosts;
    std::string trusted_certificates;
    {
      TestSettings &settings = test_settings();
      std::lock_guard<std::mutex> lock(settings.mutex);
      hosts = settings.hosts;
      trusted_certificates = settings.trusted_certificates;
    }
    std::string proxy = session.proxy_for(connection.host, secure);
    std::uint32_t code = 0;
    if (proxy.empty()) {
      code = map_host(hosts, connection.host, port_text);
    } else {
      auto [proxy_host, proxy_port] = proxy_host_and_port(proxy);
      code = map_host(hosts, proxy_host, proxy_port);
    }
    if (code != 0) return code;

    // Headers libcurl would add on its own are removed ("Name:") unless ours.
    const bool has_content_type = headers_.has("Content-Type");
    bool ok = add_header_line(accept_type_.empty() ? "Accept:" : "Accept: " + accept_type_);
    if ((flags_ & kHttpFlagRefresh) != 0) {
      ok = ok && add_header_line("Pragma: no-cache") && add_header_line("Cache-Control: no-cache");
    }
    for (const std::string &line : headers_.lines()) {
      // libcurl sends "Name;" as a header with an empty value ("Name:" would remove it).
      bool empty_value = line.back() == ' ' && line[line.size() - 2] == ':';
      ok = ok && add_header_line(empty_value ? line.substr(0, line.size() - 2) + ";" : line);
    }
    ok = ok && add_header_line("Expect:");
    if (!has_content_type) ok = ok && add_header_line("Content-Type:");
    if (!ok) return kErrorNotEnoughMemory;

    easy_ = curl_easy_init();
    if (easy_ == nullptr) return kErrorNotEnoughMemory;
    chain_verified_ = (settings_.security_flags & kChainSecurityBits) != kChainSecurityBits;
    bool check_name = (settings_.security_flags & kHttpSecurityIgnoreCertNameInvalid) == 0;

    CURLcode set = CURLE_OK;
    auto option = [&](CURLoption name, auto value) {
      if (set == CURLE_OK) set = curl_easy_setopt(easy_, name, value);
    };
    option(CURLOPT_URL, url_.c_str());
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    option(CURLOPT_ERRORBUFFER, error_text_);
    option(CURLOPT_HTTPHEADER, header_list_);
    if (!session.user_agent.empty()) option(CURLOPT_USERAGENT, session.user_agent.c_str());
    if (resolve_list_ != nullptr) option(CURLOPT_RESOLVE, resolve_list_);
    // Empty texts keep the environment's proxy settings out.
    option(CURLOPT_PROXY, proxy.c_str());
    option(CURLOPT_NOPROXY, "");
    if (!proxy.empty() && !settings_.proxy_username.empty()) {
      option(CURLOPT_PROXYUSERNAME, settings_.proxy_username.c_str());
      option(CURLOPT_PROXYPASSWORD, settings_.proxy_password.c_str());
      option(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (connect_timeout_ms != 0) option(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_ms.load()));
    option(CURLOPT_SSL_VERIFYPEER, chain_verified_ ? 1L : 0L);
    option(CURLOPT_SSL_VERIFYHOST, check_name ? 2L : 0L);
    // Verification settings may change between sends; never resume a session
    // that was made under other settings.
    option(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (!trusted_certificates.empty()) option(CURLOPT_CAINFO, trusted_certificates.c_str());
    option(CURLOPT_PREREQFUNCTION, &Request::on_connected);
    option(CURLOPT_PREREQDATA, this);
    option(CURLOPT_HEADERFUNCTION, &Request::on_header);
    option(CURLOPT_HEADERDATA, this);
    option(CURLOPT_WRITEFUNCTION, &Request::on_body);
    option(CURLOPT_WRITEDATA, this);
    if (verb_ == "HEAD") {
      option(CURLOPT_NOBODY, 1L);
    } else if (upload_total_ > 0 || verb_ == "POST") {
      option(CURLOPT_POST, 1L);
      option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_total_));
      option(CURLOPT_READFUNCTION, &Request::on_upload);
      option(CURLOPT_READDATA, this);
      if (verb_ != "POST") option(CURLOPT_CUSTOMREQUEST, verb_.c_str());
    } else {
      option(CURLOPT_HTTPGET, 1L);
      if (verb_ != "GET") option(CURLOPT_CUSTOMREQUEST, verb_.c_str());
    }
    if (set != CURLE_OK) return code_of_curl_result(set);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return kHttpErrorInternal;
    return 0;
  }

  static int on_connected(void *self, char *, char *, int, int) {
    static_cast<Request *>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
  }

  static size_t on_header(char *data, size_t size, size_t count, void *self_pointer) {
    Request &self = *static_cast<Request *>(self_pointer);
    std::size_t length = size * count;
    self.progress_ += length;
    if (self.connected_) self.settings_.bounds.note_received(length, Clock::now());
    // Trailers of a chunked body come after the response's headers.
    if (self.headers_complete_) return length;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Lines before the connection is ready are the proxy's answer to a tunnel request.
    std::vector<std::string> &block = self.connected_ ? self.header_lines_ : self.connect_lines_;
    try {
      if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        block.clear();
        block.emplace_back(line);
      } else if (line.empty()) {
        // An interim (1xx) response is followed by the real one.
        if (self.connected_ && !block.empty() && status_of_line(block.front()) >= 200) {
          self.headers_complete_ = true;
          self.settings_.bounds.note_head_complete();
        }
      } else if (!block.empty()) {
        block.emplace_back(line);
      }
    } catch (const std::bad_alloc &) {
      self.callback_failure_ = kErrorNotEnoughMemory;
      return 0;
    }
    return length;
  }

  static size_t on_body(char *data, size_t size, size_t count, void *self_pointer) {
    Request &self = *static_cast<Request *>(self_pointer);
    std::size_t length = size * count;
    if (self.pending_body() >= kBodyBufferLimit) {
      self.receive_paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    try {
      if (self.body_offset_ > 0 && self.body_offset_ == self.body_.size()) {
        self.body_.clear();
        self.body_offset_ = 0;
      } else if (self.body_offset_ >= kBodyBufferLimit) {
        self.body_.erase(self.body_.begin(), self.body_.begin() + static_cast<std::ptrdiff_t>(self.body_offset_));
        self.body_offset_ = 0;
      }
      self.body_.insert(self.body_.end(), data, data + length);
    } catch (const std::bad_alloc &) {
      self.callback_failure_ = kErrorNotEnoughMemory;
      return 0;
    }
    self.progress_ += length;
    self.settings_.bounds.note_received(length, Clock::now());
    return length;
  }

  static size_t on_upload(char *buffer, size_t size, size_t count, void *self_pointer) {
    Request &self = *static_cast<Request *>(self_pointer);
    std::size_t waiting = self.upload_.size() - self.upload_offset_;
    if (waiting == 0) {
      if (self.upload_given_ >= self.upload_total_) return 0;
      self.send_paused_ = true;
      return CURL_READFUNC_PAUSE;
    }
    std::size_t taken = std::min(waiting, size * count);
    std::memcpy(buffer, self.upload_.data() + self.upload_offset_, taken);
    self.upload_offset_ += taken;
    self.progress_ += taken;
    return taken;
  }

  const std::shared_ptr<Connection> connection_;
  const std::string verb_;
  const std::string path_;
  const std::string accept_type_;
  const std::uint32_t flags_;
  RequestHeaders headers_;

  CURLM *multi_ = nullptr;
  CURL *easy_ = nullptr;
  curl_slist *header_list_ = nullptr;
  curl_slist *resolve_list_ = nullptr;
  char error_text_[CURL_ERROR_SIZE] = {};
  std::string url_;
  std::atomic<bool> cancelled_{false};

  State state_ = State::kOpen;
  bool chain_verified_ = true;
  bool connected_ = false;
  bool headers_complete_ = false;
  bool finished_ = false;
  bool receive_paused_ = false;
  bool send_paused_ = false;
  std::uint32_t exchange_error_ = 0;
  std::uint32_t callback_failure_ = 0;
  std::uint64_t progress_ = 0;
  RequestSettings settings_;
  std::vector<std::string> header_lines_;   // the response's status line and headers
  std::vector<std::string> connect_lines_;  // a proxy's answer to the tunnel request
  std::vector<char> body_;
  std::size_t body_offset_ = 0;
  std::vector<char> upload_;
  std::size_t upload_offset_ = 0;
  std::uint64_t upload_total_ = 0;
  std::uint64_t upload_given_ = 0;
};

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlHttpClient final : public RequestForwardingClient<Request> {
 public:
  std::uint32_t open_session(std::u16string_view user_agent, HttpAccess access, std::u16string_view proxy,
                             std::u16string_view bypass, HttpHandle *session) override {
    if (session == nullptr) return kErrorInvalidParameter;
    *session = nullptr;
    return guarded([&]() -> std::uint32_t {
      initialise_curl_once();
      auto object = std::make_shared<Session>();
      if (!to_utf8(user_agent, &object->user_agent) || !to_utf8(proxy, &object->proxy_list) ||
          !to_utf8(bypass, &object->bypass_list)) {
        return kErrorInvalidParameter;
      }
      object->use_proxy = access == HttpAccess::kNamedProxy;
      if (object->use_proxy && split_any(object->proxy_list, "; \t\r\n").empty()) return kErrorInvalidParameter;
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
      auto object = std::make_shared<Connection>();
      if (!to_utf8(server, &object->host) || !is_valid_host(object->host)) return kHttpErrorInvalidUrl;
      object->port = port;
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
      auto object = std::make_shared<Request>(std::move(parent), std::move(verb_text), encode_path(path_text),
                                              std::move(accept_text), flags);
      if (!object->init()) return kErrorNotEnoughMemory;
      *request = handle_registry().add(std::move(object));
      return 0;
    });
  }
};

}  // namespace

HttpClient &http_common::native_http_client() {
  static CurlHttpClient curl_client;
  return curl_client;
}

void set_http_host_map_for_testing(std::vector<HttpHostMapping> mappings) {
  TestSettings &settings = test_settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.hosts = std::move(mappings);
}

void set_http_trusted_certificates_for_testing(std::string pem_file) {
  TestSettings &settings = test_settings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.trusted_certificates = std::move(pem_file);
}

}  // namespace plat
