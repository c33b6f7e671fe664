// The parts of the HTTP client that do not depend on its backend.
#include "platform/http_client_common.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "platform/code_page.h"

namespace plat {
namespace http_common {
namespace {

// Only ASCII A–Z are folded, so bytes of 0x80 and above compare exactly in equal_no_case().
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(unsigned char c) {
  // Letters, digits and the listed symbols make up the token characters; the cast to unsigned char
  // in callers keeps isalnum defined for bytes above 0x7F.
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts.

bool to_utf8(std::u16string_view text, std::string *out) { return utf16_to_utf8_strict(text, out); }

std::u16string widen_bytes(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // Going through unsigned char maps byte 0xE9 to U+00E9; a direct cast of a signed char would
  // give U+FFE9.
  for (char byte : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
  return out;
}

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Uses `<=` so a final run that ends at the text's end is still taken. Empty runs are dropped:
  // "a\r\nb" split on "\r\n" gives "a" and "b", and "" gives no parts.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_ipv6_literal(std::string_view host) {
  // Needs at least one colon and allows only hex digits, colons and dots. "::1" passes, while
  // "[::1]" or a name with '%' does not.
  if (host.find(':') == std::string_view::npos) return false;
  for (char c : host) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return true;
}

bool is_valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (is_ipv6_literal(host)) return true;
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass unchecked here, so a UTF-8 name is accepted as it stands.
    if (u >= 0x80) continue;  // international names go to IDN conversion
    if (!std::isalnum(u) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::string encode_path(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // An empty path becomes "/", and "a b" becomes "/a%20b".
  if (path.empty() || path.front() != '/') out.push_back('/');
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    // '%' (0x25) is not in the list, so a caller's own escapes pass through unchanged. Controls,
    // space, DEL, bytes from 0x80 and the listed delimiters are encoded as uppercase hex, e.g.
    // byte 0xC3 to "%C3".
    if (u <= 0x20 || u >= 0x7F || std::strchr("\"<>\\^`{|}#", c) != nullptr) {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Request and response heads.

std::uint32_t RequestHeaders::parse(std::u16string_view text, std::vector<std::string> *lines) {
  std::string utf8;
  // The whole text is converted before any line is looked at, so an unpaired surrogate rejects
  // everything.
  if (!to_utf8(text, &utf8)) return kHttpErrorInvalidHeader;
  for (std::string_view line : split_any(utf8, "\r\n")) {
    std::size_t colon = line.find(':');
    // The name is not trimmed, so "Name : v" fails because a space is not a token character.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return kHttpErrorInvalidHeader;
    std::string_view value = trim(line.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return kHttpErrorInvalidHeader;
    }
    // Lines are stored in the form "Name: value" with one space. On an error, lines pushed before
    // the bad one stay in `lines`.
    lines->push_back(std::string(line.substr(0, colon)) + ": " + std::string(value));
  }
  return 0;
}

std::uint32_t RequestHeaders::add(std::u16string_view text) {
  std::vector<std::string> lines;
  // Parsing into a local list first means a bad line leaves lines_ unchanged, even when earlier
  // lines were good.
  std::uint32_t code = parse(text, &lines);
  if (code != 0) return code;
  for (std::string &line : lines) {
    // Duplicates are matched by exact, case-sensitive text, so "Accept: x" twice is kept once
    // while "accept: x" is added too. Repeats within one `text` collapse the same way.
    if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) lines_.push_back(std::move(line));
  }
  return 0;
}

bool RequestHeaders::has(std::string_view name) const {
  for (const std::string &line : lines_) {
    // Every stored line has a colon from parse(), so the name is always the part before it.
    if (equal_no_case(std::string_view(line).substr(0, line.find(':')), name)) return true;
  }
  return false;
}

std::uint32_t status_of_line(std::string_view line) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Only the three characters after the spaces are read. For "HTTP/1.1 200 OK" the digits 2, 0, 0
  // give 200.
  if (rest.size() < 3) return 0;
  std::uint32_t status = 0;
  for (int i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    status = status * 10 + static_cast<std::uint32_t>(rest[i] - '0');
  }
  return status;
}

std::vector<std::string> split_head_lines(std::string_view raw_head) {
  std::vector<std::string> lines;
  while (!raw_head.empty()) {
    std::size_t end = raw_head.find('\n');
    std::string_view line = raw_head.substr(0, end);
    // Accepts both CRLF and bare LF endings. The first empty line ends the head, and anything
    // after it is ignored.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    raw_head.remove_prefix(end + 1);
  }
  return lines;
}

std::string join_head_lines(const std::vector<std::string> &lines) {
  std::string text;
  // Undoes split_head_lines(): {"HTTP/1.1 200 OK", "A: b"} becomes "HTTP/1.1 200 OK\r\nA:
  // b\r\n\r\n".
  for (const std::string &line : lines) text += line + "\r\n";
  text += "\r\n";
  return text;
}

std::uint32_t content_length_of(const std::vector<std::string> &lines, std::uint64_t *length) {
  bool found = false;
  std::uint64_t value = 0;
  // Starts at 1 to skip the status line.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equal_no_case(trim(line.substr(0, colon)), "Content-Length")) continue;
    std::string_view digits = trim(line.substr(colon + 1));
    // At most 19 digits, so the largest value is 9999999999999999999, which is below 2^64 and
    // cannot overflow.
    if (digits.empty() || digits.size() > 19) return kHttpErrorInvalidServerResponse;
    std::uint64_t number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return kHttpErrorInvalidServerResponse;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Repeated headers must carry the same number, and a malformed copy fails even if another copy
    // is well formed.
    if (found && number != value) return kHttpErrorInvalidServerResponse;
    found = true;
    value = number;
  }
  if (!found) return kHttpErrorHeaderNotFound;
  *length = value;
  return 0;
}

// ---------------------------------------------------------------------------
// Bounds of one exchange.

void ExchangeBounds::set_deadline(std::uint32_t deadline_ms, Clock::time_point now) {
  deadline_ms_ = deadline_ms;
  // deadline_ is set even for 0. Callers test deadline_ms_ to tell whether it applies.
  deadline_ = now + std::chrono::milliseconds(deadline_ms);
}

void ExchangeBounds::restart() {
  // The deadline is left alone, so it keeps running across exchanges of the same request.
  response_began_ = false;
  head_complete_ = false;
  received_ = window_start_received_ = 0;
  window_waited_ = Clock::duration::zero();
}

void ExchangeBounds::note_received(std::uint64_t length, Clock::time_point now) {
  // The first call starts the head timer, even when `length` is 0.
  if (!response_began_) {
    response_began_ = true;
    response_began_at_ = now;
  }
  received_ += length;
}

bool ExchangeBounds::within(Clock::time_point now, Clock::duration waited) {
  if (deadline_ms_ != 0 && now >= deadline_) return false;
  // Before any response byte arrives, only the deadline applies.
  if (!response_began_) return true;
  const HttpLimits &limits = http_limits();
  if (!head_complete_ && limits.response_head_ms != 0 &&
      now - response_began_at_ >= std::chrono::milliseconds(limits.response_head_ms)) {
    return false;
  }
  if (limits.rate_floor_window_ms == 0) return true;
  // The window counts only reported waiting time, not wall time. With a 10000 ms window and a
  // 1000-byte floor, waits that add up to 10 s with 600 bytes received return false. With 1500
  // bytes received, the window restarts and the call returns true.
  window_waited_ += waited;
  if (window_waited_ < std::chrono::milliseconds(limits.rate_floor_window_ms)) return true;
  if (received_ - window_start_received_ < limits.rate_floor_bytes) return false;
  window_waited_ = Clock::duration::zero();
  window_start_received_ = received_;
  return true;
}

Clock::time_point ExchangeBounds::wait_limit(Clock::time_point now) const {
  Clock::time_point limit = Clock::time_point::max();
  if (deadline_ms_ != 0) limit = deadline_;
  if (!response_began_) return limit;
  const HttpLimits &limits = http_limits();
  if (!head_complete_ && limits.response_head_ms != 0) {
    limit = std::min(limit, response_began_at_ + std::chrono::milliseconds(limits.response_head_ms));
  }
  if (limits.rate_floor_window_ms != 0) {
    const Clock::duration window = std::chrono::milliseconds(limits.rate_floor_window_ms);
    Clock::duration left = window > window_waited_ ? window - window_waited_ : Clock::duration::zero();
    // A window that already holds the floor's bytes starts a new one.
    if (received_ - window_start_received_ >= limits.rate_floor_bytes) left += window;
    limit = std::min(limit, now + left);
  }
  return limit;
}

// ---------------------------------------------------------------------------
// Handles.

HttpHandle HandleRegistry::add(std::shared_ptr<HandleBase> object) {
  // The registry's shared_ptr keeps the object alive, so no other live object can share this
  // address while the handle is registered.
  HttpHandle handle = reinterpret_cast<HttpHandle>(object.get());
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<HandleBase> HandleRegistry::find(HttpHandle handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  // Returns a copy of the shared_ptr, so the object outlives a concurrent remove() while the
  // caller uses it.
  return found == handles_.end() ? nullptr : found->second;
}

std::shared_ptr<HandleBase> HandleRegistry::remove(HttpHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  // The object is moved out before the erase, so its last owner may destroy it after the lock is
  // released rather than under mutex_.
  std::shared_ptr<HandleBase> object = std::move(found->second);
  handles_.erase(found);
  return object;
}

std::uint32_t set_numeric_option(HandleBase &object, HttpOption option, std::uint32_t value) {
  RequestSettings *request = object.request_settings();
  switch (option) {
    // Time-outs apply to every handle kind. The other numeric options need a request.
    case kHttpOptionConnectTimeout:
      object.connect_timeout_ms = value;
      return 0;
    case kHttpOptionReceiveTimeout:
      object.receive_timeout_ms = value;
      return 0;
    case kHttpOptionSecurityFlags:
      if (request == nullptr) return kHttpErrorIncorrectHandleType;
      // Rejects any bit outside kKnownSecurityBits and leaves the flags as they were.
      if ((value & ~kKnownSecurityBits) != 0) return kErrorInvalidParameter;
      request->security_flags = value;
      return 0;
    case kHttpOptionExchangeDeadline:
      if (request == nullptr) return kHttpErrorIncorrectHandleType;
      request->bounds.set_deadline(value, Clock::now());
      return 0;
    case kHttpOptionProxyUsername:
    case kHttpOptionProxyPassword:
      return kErrorInvalidParameter;
  }
  // Reached only for option values that no case names.
  return kHttpErrorInvalidOption;
}

std::uint32_t set_text_option(HandleBase &object, HttpOption option, std::u16string_view value) {
  RequestSettings *request = object.request_settings();
  switch (option) {
    case kHttpOptionProxyUsername:
    case kHttpOptionProxyPassword:
      if (request == nullptr) return kHttpErrorIncorrectHandleType;
      // guarded() turns a bad_alloc from building the string into kErrorNotEnoughMemory.
      return guarded([&]() -> std::uint32_t {
        std::string text;
        if (!to_utf8(value, &text)) return kErrorInvalidParameter;
        (option == kHttpOptionProxyUsername ? request->proxy_username : request->proxy_password) = std::move(text);
        return 0;
      });
    case kHttpOptionConnectTimeout:
    case kHttpOptionReceiveTimeout:
    case kHttpOptionSecurityFlags:
    case kHttpOptionExchangeDeadline:
      return kErrorInvalidParameter;
  }
  return kHttpErrorInvalidOption;
}

std::uint32_t query_numeric_option(HandleBase &object, HttpOption option, std::uint32_t *value) {
  RequestSettings *request = object.request_settings();
  switch (option) {
    case kHttpOptionConnectTimeout:
      *value = object.connect_timeout_ms;
      return 0;
    case kHttpOptionReceiveTimeout:
      *value = object.receive_timeout_ms;
      return 0;
    case kHttpOptionSecurityFlags:
      if (request == nullptr) return kHttpErrorIncorrectHandleType;
      *value = request->security_flags;
      return 0;
    case kHttpOptionExchangeDeadline:
      if (request == nullptr) return kHttpErrorIncorrectHandleType;
      *value = request->bounds.deadline_ms();
      return 0;
    case kHttpOptionProxyUsername:
    case kHttpOptionProxyPassword:
      return kErrorInvalidParameter;
  }
  return kHttpErrorInvalidOption;
}

HandleRegistry &handle_registry() {
  // Function-local static, so it is created on first use, thread-safely, and shared by all
  // backends.
  static HandleRegistry handles;
  return handles;
}

}  // namespace http_common

namespace {
std::atomic<HttpClient *> g_substitute_client{nullptr};
}  // namespace

HttpClient &http_client() {
  // Loaded once per call, so a substitution changes only later calls.
  HttpClient *substitute = g_substitute_client.load();
  return substitute != nullptr ? *substitute : http_common::native_http_client();
}

// Passing null goes back to the native client.
void set_http_client_for_testing(HttpClient *client) { g_substitute_client = client; }

}  // namespace plat
