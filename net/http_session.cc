// Opening one HTTP(S) request up to its response status, and the exchange
// steps the uploads share with it.
#include "qvagent/net/http_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "qvagent/agent/agent_settings.h"
#include "net/http_session_steps.h"
#include "qvagent/net/request_routing.h"
#include "net/transfer_pause.h"
#include "platform/code_page.h"
#include "platform/http_client.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace qv::net {
namespace {

// A 407 is turned into the function's own return code even though the exchange completed. Callers
// therefore see proxy authentication failure through the same return value as client errors.
constexpr std::uint32_t kStatusProxyAuthenticationRequired = 407;

// Null-tolerant view: a null pointer becomes an empty view. This lets optional endpoint fields
// such as proxyServer or proxyBypass be passed straight to the client without a check at each
// call.
std::u16string_view WideView(const char16_t *text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

// Converts UTF-16 to UTF-8 only so the text can be logged through "%s".
std::string LogText(std::u16string_view text) { return plat::utf16_to_utf8(text); }

// A null pointer logs as an empty string, via WideView.
std::string LogText(const char16_t *text) { return LogText(WideView(text)); }

// Length in UTF-16 code units; a null pointer gives 0.
std::size_t WideLength(const char16_t *text) { return WideView(text).size(); }

// Case-insensitive exact match against "https". "HTTPS" and "Https" give true, while "http",
// "https:" and null give false. The result picks the secure-request flag in OpenRequest and
// decides whether ApplySecurityFlags does anything.
bool IsSecureProtocol(const char *protocol) {
  // The length is checked first so the loop can read exactly five characters without running past
  // a shorter string.
  if (protocol == nullptr || std::strlen(protocol) != 5) return false;
  static const char kHttps[] = "https";
  for (int i = 0; i < 5; ++i) {
    char c = protocol[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHttps[i]) return false;
  }
  return true;
}

// Opens the session, then the connection, into *handles. If the session fails, nothing is left
// open. If the connection fails, the session is closed through CloseHandles before returning, so
// the caller never holds a half-opened pair. `level` only chooses the log level of the proxy line.
std::uint32_t OpenSessionAndConnection(const char *operation, const ServerEndpoint &endpoint,
                                       ProxyLineLevel level, InternetHandles *handles) {
  plat::HttpClient &http = plat::http_client();
  plat::HttpAccess access = plat::HttpAccess::kNoProxy;
  // Only the value 1 selects a named proxy. Any other proxyFlag opens without a proxy, even though
  // the proxy views are still passed along.
  if (endpoint.proxyFlag == 1) {
    const std::string proxy = LogText(endpoint.proxyServer);
    if (level == ProxyLineLevel::kInfo) {
      LogInfo("%s : Proxy Server Name : %s \n", operation, proxy.c_str());
    } else {
      LogDebug("%s : Proxy Server Name : %s \n", operation, proxy.c_str());
    }
    access = plat::HttpAccess::kNamedProxy;
  }
  std::uint32_t code = http.open_session(kUserAgent, access, WideView(endpoint.proxyServer),
                                         WideView(endpoint.proxyBypass), &handles->session);
  if (code != 0) {
    // Nulled so that a later CloseHandles does not try to close a handle that was never opened.
    handles->session = nullptr;
    LogError("%s :  Error in WinHttpOpen --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
    return code;
  }
  // A port the connection cannot carry is refused here rather than cut to 16 bits.
  if (endpoint.port < 0 || endpoint.port > 65535) {
    // A port such as 70000 or -1 gets the invalid-parameter code. It then takes the same
    // log-and-close path as a failed connect.
    code = plat::kErrorInvalidParameter;
  } else {
    code = http.connect(handles->session, WideView(endpoint.server), static_cast<std::uint16_t>(endpoint.port),
                        &handles->connection);
  }
  if (code != 0) {
    handles->connection = nullptr;
    LogError("%s :  Error in WinHttpConnect --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
    // The connection is already null here, so this releases only the session opened above.
    CloseHandles(operation, handles);
    return code;
  }
  return 0;
}

// Always sets the refresh flag, and adds the secure flag for https. On failure it closes every
// handle, so the caller can simply return the code.
std::uint32_t OpenRequest(const char *operation, const ServerEndpoint &endpoint, std::u16string_view verb,
                          std::u16string_view acceptType, InternetHandles *handles) {
  std::uint32_t flags = plat::kHttpFlagRefresh;
  if (IsSecureProtocol(endpoint.protocol)) flags |= plat::kHttpFlagSecure;
  std::uint32_t code = plat::http_client().open_request(handles->connection, verb, WideView(endpoint.urlPath),
                                                        acceptType, flags, &handles->request);
  if (code != 0) {
    handles->request = nullptr;
    LogError("%s :  Error in WinHttpOpenRequest --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
    CloseHandles(operation, handles);
    return code;
  }
  return 0;
}

// A failure to add the header is logged but not returned, and the exchange continues without the
// header.
void AddConnectionHeader(const char *operation, PlatHttpHandle *request, bool keepAlive) {
  std::uint32_t code = plat::http_client().add_request_headers(
      request, keepAlive ? u"Connection: Keep-Alive" : u"Connection: close");
  if (code != 0) {
    LogError("%s :  Error in WinHttpAddRequestHeaders --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
  }
}

// Returns the code so that Open can stop on failure. It is only called for GET_DATA requests.
std::uint32_t SetConnectTimeout(const char *operation, PlatHttpHandle *request) {
  std::uint32_t code = plat::http_client().set_option(request, plat::kHttpOptionConnectTimeout,
                                                      static_cast<std::uint32_t>(gv_httpConnectionTimeout));
  if (code != 0) {
    LogError("%s :  Error in WinHttpSetOption --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
  }
  return code;
}

std::uint32_t ApplySecurityFlags(const char *operation, PlatHttpHandle *request, const char *protocol) {
  if (!IsSecureProtocol(protocol)) return 0;
  plat::HttpClient &http = plat::http_client();
  std::uint32_t flags = 0;
  std::uint32_t code = http.query_option(request, plat::kHttpOptionSecurityFlags, &flags);
  // Reads the current flags and writes them back with kHttpSecurityIgnoreAll added, so flags
  // already set are kept. A failed query skips the write and reports the query's code.
  if (code == 0) code = http.set_option(request, plat::kHttpOptionSecurityFlags, flags | plat::kHttpSecurityIgnoreAll);
  if (code != 0) {
    LogError("%s :  Error in WinHttpSetOption --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
    return code;
  }
  LogDebug("%s :  The request is updated with the internet option security flags. \n", operation);
  return 0;
}

std::uint32_t ApplyProxyCredentials(const char *operation, PlatHttpHandle *request,
                                    const ServerEndpoint &endpoint) {
  // Credentials are set only when a proxy is in use and the user name is longer than one code
  // unit. An empty or one-character name counts as none, and the same rule applies to the
  // password.
  if (endpoint.proxyFlag != 1 || WideLength(endpoint.proxyUserName) <= 1) return 0;
  plat::HttpClient &http = plat::http_client();
  std::uint32_t code = http.set_option_text(request, plat::kHttpOptionProxyUsername, endpoint.proxyUserName);
  if (code == 0 && WideLength(endpoint.proxyPassword) > 1) {
    code = http.set_option_text(request, plat::kHttpOptionProxyPassword, endpoint.proxyPassword);
  }
  if (code != 0) {
    LogError("%s :  Error in WinHttpSetOption --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
  }
  return code;
}

// Repeats BeforeSend, Send and receive_response until a response arrives. A login failure or
// cancellation on send earns one complete reopen through steps.Reopen. So does a login failure or
// invalid response on receive. A resend-request answer pauses kResendPauseMs and counts one
// attempt. Any other error is logged and returned.
std::uint32_t RunSendLoop(const char *operation, const std::string &server, SendSteps &steps) {
  plat::HttpClient &http = plat::http_client();
  bool resent = false;
  std::uint32_t attempts = 0;
  while (attempts < kSendAttempts) {
    std::uint32_t code = steps.BeforeSend();
    if (code != 0) return code;

    code = steps.Send();
    if (code != 0) {
      if (code == plat::kHttpErrorLoginFailure || code == plat::kHttpErrorOperationCancelled) {
        LogInfo("%s : Going to close the request handle and going to resending the data to the server %s \n",
                operation, server.c_str());
        // `resent` is set only once per call. A second login failure or cancellation on send
        // therefore goes straight to the error path below.
        if (!resent) {
          resent = true;
          code = steps.Reopen();
          if (code != 0) return code;
          // The count restarts because the reopened handles have not been tried yet.
          attempts = 0;
          continue;
        }
      }
      LogError("%s :  Error in WinHttpSendRequest -> %d \n", operation, static_cast<int>(code));
      HttpGetLastError(code);
      return code;
    }

    // Only a 0 ends the loop successfully. The HTTP status itself is read afterwards by
    // RequestUpToStatus.
    code = http.receive_response(steps.Request());
    if (code == 0) return 0;
    if (code == plat::kHttpErrorResendRequest) {
      LogInfo("%s : Resending the data to the server %s \n", operation, server.c_str());
      PauseTransfer(kResendPauseMs);
      ++attempts;
    } else if (code == plat::kHttpErrorLoginFailure || code == plat::kHttpErrorInvalidServerResponse) {
      LogInfo("%s : Going to close the request handle and going to resending the data to the server %s,as the "
              "error code received is %d \n",
              operation, server.c_str(), static_cast<int>(code));
      if (!resent) {
        resent = true;
        code = steps.Reopen();
        if (code != 0) return code;
        attempts = 0;
      } else {
        ++attempts;
      }
    } else {
      LogInfo("%s :  Error - WinHttpReceiveResponse --> %d \n", operation, static_cast<int>(code));
      HttpGetLastError(code);
      return code;
    }
  }
  // Used-up attempts leave the loop with 0, the same value as a received response.
  return 0;
}

// The field is nulled before the result is checked. A failed close is logged once and never
// retried, and a second call returns at once.
void CloseRequestHandle(const char *operation, InternetHandles *handles) {
  if (handles->request == nullptr) return;
  std::uint32_t code = plat::http_client().close_handle(handles->request);
  handles->request = nullptr;
  if (code != 0) {
    LogError("%s :  Error in WinHttpCloseHandle hRequest --> %d \n", operation, static_cast<int>(code));
    HttpGetLastError(code);
  }
}

// Closes the request, then the connection, then the session, so each child goes before its parent.
// Every field is nulled, which lets both failure paths and Reopen call this on partly opened sets.
void CloseHandles(const char *operation, InternetHandles *handles) {
  plat::HttpClient &http = plat::http_client();
  CloseRequestHandle(operation, handles);
  if (handles->connection != nullptr) {
    std::uint32_t code = http.close_handle(handles->connection);
    handles->connection = nullptr;
    if (code != 0) {
      LogError("%s :  Error in WinHttpCloseHandle hConnect --> %d \n", operation, static_cast<int>(code));
      HttpGetLastError(code);
    }
  }
  if (handles->session != nullptr) {
    std::uint32_t code = http.close_handle(handles->session);
    handles->session = nullptr;
    if (code != 0) {
      LogError("%s :  Error in WinHttpCloseHandle hSession --> %d \n", operation, static_cast<int>(code));
      HttpGetLastError(code);
    }
  }
}

namespace {

constexpr char kOperation[] = "GetInternetRequestHandle";

// The GET or HEAD of the download operations: opened afresh by a complete
// resend, with a new session and connection.
class RequestHandleSteps final : public SendSteps {
 public:
  // Keeps references to endpoint and deadline, which therefore must outlive the steps object.
  // RequestUpToStatus holds both on its caller's frame for the object's whole life.
  RequestHandleSteps(const ServerEndpoint &endpoint, std::uint32_t requestType, bool keepAlive,
                     InternetHandles *handles, const TransferDeadline &deadline)
      : endpoint_(endpoint),
        getData_(requestType == GET_DATA),
        keepAlive_(keepAlive),
        handles_(handles),
        deadline_(deadline) {}

  // Session, connection and request with their headers and options.
  std::uint32_t Open() {
    std::uint32_t code = OpenSessionAndConnection(kOperation, endpoint_, ProxyLineLevel::kDebug, handles_);
    if (code != 0) return code;
    // HEAD or GET is chosen from handles->kind. OpenUpToStatus never clears kind, so the caller
    // must set it before opening.
    code = OpenRequest(kOperation, endpoint_, handles_->kind == QV_REQUEST_HEAD ? u"HEAD" : u"GET", u"*/*",
                       handles_);
    if (code != 0) return code;
    AddConnectionHeader(kOperation, handles_->request, keepAlive_);
    // The extra header is added only for GET_WITH_HEADER. A failure is logged under the bitrate
    // download's name and otherwise ignored.
    if (handles_->kind == QV_REQUEST_GET_WITH_HEADER && handles_->extraHeader != nullptr) {
      code = plat::http_client().add_request_headers(handles_->request, handles_->extraHeader);
      if (code != 0) {
        LogError("InternetGetRequestByBitrate :  Error in WinHttpAddRequestHeaders --> %d \n",
                 static_cast<int>(code));
        HttpGetLastError(code);
      }
    }
    if (getData_) {
      code = SetConnectTimeout(kOperation, handles_->request);
      if (code != 0) return code;
    }
    code = ApplySecurityFlags(kOperation, handles_->request, endpoint_.protocol);
    if (code != 0) return code;
    return ApplyProxyCredentials(kOperation, handles_->request, endpoint_);
  }

  PlatHttpHandle *Request() const override { return handles_->request; }

  // Runs before every send, including sends after a reopen. The deadline left is recomputed each
  // time: a deadline 30 s away with 12 s already spent gives 18000 ms. Values above UINT32_MAX are
  // clamped to it. An expired deadline returns kHttpErrorTimeout without sending.
  std::uint32_t BeforeSend() override {
    std::uint32_t code = 0;
    if (getData_) {
      code = plat::http_client().set_option(handles_->request, plat::kHttpOptionReceiveTimeout,
                                            static_cast<std::uint32_t>(gv_httpRequestTimeout));
    }
    if (code == 0 && deadline_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        LogError("GetInternetRequestHandle : The time allowed for the whole transfer has run out \n");
        HttpGetLastError(plat::kHttpErrorTimeout);
        return plat::kHttpErrorTimeout;
      }
      code = plat::http_client().set_option(handles_->request, plat::kHttpOptionExchangeDeadline,
                                            static_cast<std::uint32_t>(std::min<long long>(left.count(), UINT32_MAX)));
    }
    if (code != 0) {
      LogError("GetInternetRequestHandle :  Error in WinHttpSetOption before send request --> %d \n",
               static_cast<int>(code));
      HttpGetLastError(code);
    }
    return code;
  }

  // Sends with no added headers and an empty body.
  std::uint32_t Send() override { return plat::http_client().send_request(handles_->request, {}, nullptr, 0, 0); }

  // A complete resend: all three handles are closed and rebuilt, not just the request.
  std::uint32_t Reopen() override {
    CloseHandles(kOperation, handles_);
    return Open();
  }

 private:
  const ServerEndpoint &endpoint_;
  const bool getData_;
  const bool keepAlive_;
  InternetHandles *handles_;
  const TransferDeadline &deadline_;
};

// Opens the request, runs the send loop, logs the raw headers and records the status in
// handles->status. Handles may still be open on any return after Open succeeded, including 407.
// The caller closes them with CloseHandles.
std::uint32_t RequestUpToStatus(const ServerEndpoint &endpoint, std::uint32_t requestType, bool keepAlive,
                                InternetHandles *handles, const TransferDeadline &deadline) {
  RequestHandleSteps steps(endpoint, requestType, keepAlive, handles, deadline);
  std::uint32_t code = steps.Open();
  if (code != 0) return code;
  code = RunSendLoop(kOperation, LogText(endpoint.server), steps);
  if (code != 0) return code;

  plat::HttpClient &http = plat::http_client();
  std::u16string headers;
  code = http.query_raw_headers(handles->request, &headers);
  if (code != 0) {
    LogError("GetInternetRequestHandle :  Error in WinHttpQueryHeaders --> %d \n", static_cast<int>(code));
    HttpGetLastError(code);
    return code;
  }
  LogDebug("GetInternetRequestHandle :  Header Informations : \n %s \n", LogText(headers).c_str());

  std::uint32_t status = 0;
  code = http.query_status_code(handles->request, &status);
  if (code != 0) {
    LogError("GetInternetRequestHandle : WinHttpQueryHeaders failed with the error code while getting http status "
             "code %d \n",
             static_cast<int>(code));
    // Returned without calling HttpGetLastError, so only the line above is logged.
    return code;
  }
  // Stored before the 407 check, so the caller can read the status in either case.
  handles->status = static_cast<std::int32_t>(status);
  if (status == kStatusProxyAuthenticationRequired) {
    LogError("GetInternetRequestHandle : Proxy Credentials are failed to authenticate %d \n",
             static_cast<int>(status));
    return kStatusProxyAuthenticationRequired;
  }
  LogDebug("@@@@@@@@ End of GetInternetRequestHandle Method @@@@@@@@ \n");
  return 0;
}

// Clears the handle fields before anything opens, so a later CloseHandles touches only handles
// this call opened. kind and extraHeader stay as the caller set them. A bad_alloc, for example
// from building log strings, becomes kErrorNotEnoughMemory.
std::uint32_t OpenUpToStatus(const ServerEndpoint &endpoint, std::uint32_t requestType, bool keepAlive,
                             InternetHandles *handles, const TransferDeadline &deadline) {
  LogDebug("@@@@@@@@ Inside GetInternetRequestHandle Method @@@@@@@@ \n");
  if (handles == nullptr) return plat::kErrorInvalidParameter;
  handles->session = nullptr;
  handles->connection = nullptr;
  handles->request = nullptr;
  handles->status = 0;
  try {
    return RequestUpToStatus(endpoint, requestType, keepAlive, handles, deadline);
  } catch (const std::bad_alloc &) {
    return plat::kErrorNotEnoughMemory;
  }
}

}  // namespace
}  // namespace qv::net

// C entry point with no overall deadline. destination and outData are accepted but not used here.
extern "C" uint32_t GetInternetRequestHandle(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                             int32_t port, const char16_t *proxyServer,
                                             const char16_t *proxyBypass, const char16_t *proxyUserName,
                                             const char16_t *proxyPassword, const char16_t *urlPath,
                                             const char16_t *destination, char **outData, uint32_t requestType,
                                             unsigned char keepAlive, InternetHandles *handles) {
  (void)destination;
  (void)outData;
  // Aggregate initialization fills ServerEndpoint's fields in their declaration order.
  const qv::net::ServerEndpoint endpoint{proxyFlag,   protocol,      server,        port,   proxyServer,
                                         proxyBypass, proxyUserName, proxyPassword, urlPath};
  // std::nullopt means BeforeSend sets no exchange deadline. Any nonzero keepAlive byte means
  // true.
  return qv::net::OpenUpToStatus(endpoint, requestType, keepAlive != 0, handles, std::nullopt);
}

std::uint32_t qv::net::OpenDownloadRequest(const ServerEndpoint &endpoint, std::uint32_t requestType,
                                           bool keepAlive, InternetHandles *handles,
                                           const TransferDeadline &deadline) {
  // Behaves the same as the C entry point, except that the caller's deadline bounds each send.
  return OpenUpToStatus(endpoint, requestType, keepAlive, handles, deadline);
}
