// The uploads: a POST of a body held in memory, or of a file's bytes written
// in chunks, with the response read into memory on request.
#include "qvagent/net/uploads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/net/http_session.h"
#include "net/http_session_steps.h"
#include "qvagent/net/request_routing.h"
#include "platform/http_client.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace qv::net {
namespace {

// Any HTTP status other than these two ends the upload with the status itself as the returned
// code, so a caller can get 500 where it would otherwise get a Win32 code.
constexpr std::uint32_t kStatusOk = 200;
constexpr std::uint32_t kStatusProxyAuthenticationRequired = 407;
// The agent's general failure: no body, no file, an empty file.
constexpr std::uint32_t kNothingToSend = plat::kErrorInvalidData;

// The POST exchange both uploads run: session, connection and request with
// the fixed values, the one complete resend as a new request on the same
// connection, and the response. What they send is their own.
class UploadExchange : public SendSteps {
 public:
  // keepAlive sets the Connection header of every request, and connectTimeout adds the connect
  // timeout. The endpoint is held by reference, so the exchange must not outlive the
  // ServerEndpoint it was given.
  UploadExchange(const char *operation, const ServerEndpoint &endpoint, bool keepAlive, bool connectTimeout)
      : operation_(operation), endpoint_(endpoint), keepAlive_(keepAlive), connectTimeout_(connectTimeout) {}
  // Closes whatever handles were opened, including after an Open that failed partway, so each path
  // out of Upload releases them.
  ~UploadExchange() override { CloseHandles(operation_, &handles_); }

  // Opens the session and connection, then a POST request on them, then the per-request setup. The
  // first non-zero code stops the chain and is returned.
  std::uint32_t Open() {
    std::uint32_t code = OpenSessionAndConnection(operation_, endpoint_, ProxyLineLevel::kInfo, &handles_);
    if (code == 0) code = OpenRequest(operation_, endpoint_, u"POST", u"", &handles_);
    if (code == 0) code = SetUp();
    return code;
  }

  PlatHttpHandle *Request() const override { return handles_.request; }
  const char *operation() const { return operation_; }

  // Only the request handle is replaced; the session and connection stay. Headers and options
  // belong to the request handle, so SetUp runs again on the new one.
  std::uint32_t Reopen() override {
    CloseRequestHandle(operation_, &handles_);
    std::uint32_t code = OpenRequest(operation_, endpoint_, u"POST", u"", &handles_);
    return code != 0 ? code : SetUp();
  }

  // The status and, for a 200 with `response` given, the response body.
  std::uint32_t Finish(const std::string &server, char **response) {
    plat::HttpClient &http = plat::http_client();
    std::u16string headers;
    // A failure to read the headers or the status returns its code before the status is judged. A
    // 407 is logged apart as a proxy credential failure. With a 200 the result is 0, or
    // ReadResponse's code when a response is wanted.
    std::uint32_t code = http.query_raw_headers(handles_.request, &headers);
    if (code != 0) {
      LogError("%s :  Error in WinHttpQueryHeaders --> %d \n", operation_, static_cast<int>(code));
      HttpGetLastError(code);
      return code;
    }
    LogDebug("%s :  Header Informations : \n %s \n", operation_, LogText(headers).c_str());

    std::uint32_t status = 0;
    code = http.query_status_code(handles_.request, &status);
    if (code != 0) {
      LogError("%s : WinHttpQueryHeaders failed with the error code while getting http status code %d \n",
               operation_, static_cast<int>(code));
      return code;
    }
    if (status == kStatusProxyAuthenticationRequired) {
      LogError("%s : Proxy Credentials are failed to authenticate %d \n", operation_, static_cast<int>(status));
      HttpGetLastError(status);
      return status;
    }
    if (status != kStatusOk) {
      LogError("%s : Failed to post the data to the server %s with http status code %d \n", operation_,
               server.c_str(), static_cast<int>(status));
      HttpGetLastError(status);
      return status;
    }
    LogInfo("%s : Successfully posted the data to the server %s \n", operation_, server.c_str());
    return response != nullptr ? ReadResponse(server, response) : 0;
  }

 protected:
  const char *const operation_;
  InternetHandles handles_{};

 private:
  // The Connection header's result is not checked. The timeout, security flags (chosen by the
  // endpoint's protocol) and proxy credentials stop at the first failure.
  std::uint32_t SetUp() {
    AddConnectionHeader(operation_, handles_.request, keepAlive_);
    std::uint32_t code = connectTimeout_ ? SetConnectTimeout(operation_, handles_.request) : 0;
    if (code == 0) code = ApplySecurityFlags(operation_, handles_.request, endpoint_.protocol);
    if (code == 0) code = ApplyProxyCredentials(operation_, handles_.request, endpoint_);
    return code;
  }

  // Reads the response into a zero-filled block of (length + 2) x 4 + 4
  // bytes, storing at most length + 2 bytes of it whatever the server sends,
  // so the text always stays terminated inside its block.
  std::uint32_t ReadResponse(const std::string &server, char **response) {
    plat::HttpClient &http = plat::http_client();
    LogInfo("%s : Reading the response sent by the server %s \n", operation_, server.c_str());
    std::uint64_t length = 0;
    std::uint32_t code = http.query_content_length(handles_.request, &length);
    if (code != 0) {
      LogError("%s :  WinHttpQueryHeaders failed with the error code while getting content length -> %d \n",
               operation_, static_cast<int>(code));
      HttpGetLastError(code);
      return code;
    }
    const std::uint64_t storable = length + 2;
    char *buffer = nullptr;
    // The bound keeps storable * 4 + 4 within size_t. Example: a content length of 10 gives
    // storable 12 and a 52-byte block; at most 12 bytes are stored, so bytes 12 to 51 stay zero.
    if (length <= (SIZE_MAX - 4) / 4 - 2) buffer = static_cast<char *>(calloc(storable * 4 + 4, 1));
    if (buffer == nullptr) {
      LogError("%s : No memory for a response of %llu bytes \n", operation_, static_cast<unsigned long long>(length));
      return plat::kErrorNotEnoughMemory;
    }
    std::uint64_t stored = 0;
    for (;;) {
      // room is what is left of the storable length, clamped because read_data takes a 32-bit
      // count. Each read lands right after the bytes already stored.
      const std::uint32_t room = static_cast<std::uint32_t>(std::min<std::uint64_t>(storable - stored, UINT32_MAX));
      std::uint32_t got = 0;
      code = http.read_data(handles_.request, buffer + stored, room, &got);
      if (code != 0) {
        // A response cut short is not handed over as if it were whole.
        LogError("%s :  Error in WinHttpReadData --> %d \n", operation_, static_cast<int>(code));
        HttpGetLastError(code);
        free(buffer);
        return code;
      }
      // A read of zero bytes ends the body.
      if (got == 0) break;
      stored += got;
      // The block is zero-filled, so the bytes stored so far print as terminated text.
      LogDebug("%s : Received response from server %s: \n %s \n", operation_, server.c_str(), buffer);
      LogDebug("%s :  No Of Bytes -> %d \n", operation_, static_cast<int>(got));
    }
    *response = buffer;
    return 0;
  }

  const ServerEndpoint &endpoint_;
  const bool keepAlive_;
  const bool connectTimeout_;
};

// SEND_DATA, POST_DATA and POST_MULTIPART_DATA: the body in one send.
class BodyUpload final : public UploadExchange {
 public:
  // Only SEND_DATA gets the connect timeout; the other two body types do not set it.
  BodyUpload(const ServerEndpoint &endpoint, std::uint32_t requestType, bool keepAlive, const char *body,
             std::uint32_t size)
      : UploadExchange("InternetSendRequestEx", endpoint, keepAlive, requestType == SEND_DATA),
        requestType_(requestType),
        body_(body),
        size_(size) {}

  // Failures here are logged but not returned, so the send goes ahead without the receive timeout
  // or the multipart header. POST_DATA adds nothing here.
  std::uint32_t BeforeSend() override {
    plat::HttpClient &http = plat::http_client();
    if (requestType_ == SEND_DATA) {
      std::uint32_t code = http.set_option(handles_.request, plat::kHttpOptionReceiveTimeout,
                                           static_cast<std::uint32_t>(gv_httpRequestTimeout));
      if (code != 0) {
        LogError("InternetSendRequestEx :  Error in WinHttpSetOption before send request--> %d \n",
                 static_cast<int>(code));
        HttpGetLastError(code);
      }
    } else if (requestType_ == POST_MULTIPART_DATA) {
      std::uint32_t code = http.add_request_headers(handles_.request, u"Content-Type: multipart/form-data");
      if (code != 0) {
        LogError("InternetSendRequestEx :  Error in WinHttpAddRequestHeaders (second Header ) --> %d \n",
                 static_cast<int>(code));
        HttpGetLastError(code);
      }
    }
    return 0;
  }

  std::uint32_t Send() override {
    // The whole body goes in one send: size_ is both the number of bytes given and the total
    // length declared.
    return plat::http_client().send_request(handles_.request, {}, body_, size_, size_);
  }

 private:
  const std::uint32_t requestType_;
  const char *const body_;
  const std::uint32_t size_;
};

struct FileCloser {
  // unique_ptr calls its deleter only for a non-null pointer, so fclose never receives null.
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// UPLOAD_FILE: the file's raw bytes in chunks, the whole file on every attempt.
class FileUpload final : public UploadExchange {
 public:
  // Keep-alive is on and there is no connect timeout, whatever the caller passed.
  FileUpload(const ServerEndpoint &endpoint, const char *filePath, std::uint32_t fileSize, std::uint32_t chunkSize)
      : UploadExchange("InternetSendRequestByBitRate", endpoint, true, false),
        filePath_(filePath),
        fileSize_(fileSize),
        chunkSize_(chunkSize) {}

  std::uint32_t BeforeSend() override { return 0; }

  // A file that cannot be opened sends nothing; the receive that follows
  // then fails and ends the upload with its code.
  std::uint32_t Send() override {
    // The file is opened anew on each call, so a resend starts again from its first byte.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(filePath_, "rb"));
    // The chunk buffer is sized before the open, and a bad_alloc here reaches the catch in
    // InternetSendRequestByBitRate.
    std::vector<char> chunk(chunkSize_);
    if (file == nullptr) return 0;
    plat::HttpClient &http = plat::http_client();
    const std::string header = "Content-type: multipart/form-data; filesize=\"" + std::to_string(fileSize_) + "\"";
    LogInfo("InternetSendRequestByBitRate: Header buffer: %s", header.c_str());
    // The headers go with an empty body and the file size as the total length; the bytes follow
    // through write_data.
    std::uint32_t code =
        http.send_request(handles_.request, std::u16string(header.begin(), header.end()), nullptr, 0, fileSize_);
    if (code != 0) return code;
    std::uint32_t remaining = fileSize_;
    while (remaining > 0) {
      // Each read asks for at most the bytes still declared, so no more than fileSize_ bytes are
      // written even if the file grew. Example: fileSize_ 10 with chunkSize_ 4 reads 4, 4, then 2.
      // A file that shrank ends the loop at its first empty read.
      const std::size_t got = std::fread(chunk.data(), 1, std::min(chunkSize_, remaining), file.get());
      if (got == 0) break;
      std::uint32_t written = 0;
      code = http.write_data(handles_.request, chunk.data(), static_cast<std::uint32_t>(got), &written);
      if (code != 0) {
        LogError("InternetSendRequestByBitRate :  Error in WinHttpWriteData --> %d \n", static_cast<int>(code));
        HttpGetLastError(code);
        break;
      }
      remaining -= static_cast<std::uint32_t>(got);
    }
    return 0;
  }

 private:
  const char *const filePath_;
  const std::uint32_t fileSize_;
  const std::uint32_t chunkSize_;
};

// The send loop runs only after Open succeeded, and Finish only after the loop returned 0. The
// first failing code is the result, and the exchange's destructor closes the handles when the
// caller's object goes.
std::uint32_t Upload(UploadExchange &exchange, const ServerEndpoint &endpoint, char **response) {
  std::uint32_t code = exchange.Open();
  const std::string server = LogText(endpoint.server);
  if (code == 0) code = RunSendLoop(exchange.operation(), server, exchange);
  if (code == 0) code = exchange.Finish(server, response);
  return code;
}

// The size of a regular file, or 0 when there is none to read.
std::uint64_t FileSize(const char *path) {
  struct stat info {};
  // A missing path, a directory or any other non-regular file gives 0, which the caller refuses
  // just like an empty file.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace
}  // namespace qv::net

extern "C" {

uint32_t InternetSendRequestEx(unsigned char proxyFlag, const char *protocol, const char16_t *server, int32_t port,
                               const char16_t *proxyServer, const char16_t *proxyBypass,
                               const char16_t *proxyUserName, const char16_t *proxyPassword,
                               const char16_t *urlPath, const char *body, char **outResponse, uint32_t requestType,
                               unsigned char keepAlive, uint32_t size) {
  // Returned unchanged when body is null.
  std::uint32_t result = qv::net::kNothingToSend;
  try {
    LogDebug("@@@@@@@@ Inside InternetSendRequestEx Method @@@@@@@@ \n");
    LogInfo("InternetSendRequestEx : Quorvane Server & Port -> %s : %d \n", qv::net::LogText(server).c_str(),
            static_cast<int>(port));
    LogDebug("InternetSendRequestEx : URL to Post -> %s \n", qv::net::LogText(urlPath).c_str());
    LogDebug("InternetSendRequestEx : Data to Send -> \n %s \n", body != nullptr ? body : "");
    if (body != nullptr) {
      // strlen stops at the first zero byte; a multipart body given a non-zero size is sent to
      // that size instead.
      const std::size_t length = std::strlen(body);
      std::uint32_t postSize = static_cast<std::uint32_t>(length);
      if (requestType == POST_MULTIPART_DATA && size != 0) postSize = size;
      LogDebug("InternetSendRequestEx : dwPostSize: %d \n", static_cast<int>(postSize));
      const qv::net::ServerEndpoint endpoint{proxyFlag,   protocol,      server,        port,   proxyServer,
                                             proxyBypass, proxyUserName, proxyPassword, urlPath};
      qv::net::BodyUpload upload(endpoint, requestType, keepAlive != 0, body, postSize);
      result = qv::net::Upload(upload, endpoint, outResponse);
    }
  } catch (const std::bad_alloc &) {
    // A bad_alloc from logging, the endpoint or the upload ends here. Objects built inside the try
    // are destroyed by then, which closes any open handles.
    result = plat::kErrorNotEnoughMemory;
  }
  LogDebug("@@@@@@@@ End Of InternetSendRequestEx Method @@@@@@@@ \n");
  return result;
}

uint32_t InternetSendRequestByBitRate(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                      int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                                      const char16_t *proxyUserName, const char16_t *proxyPassword,
                                      const char16_t *urlPath, const char *filePath, char **outResponse,
                                      uint32_t requestType, unsigned char keepAlive, uint32_t chunkSize) {
  (void)requestType;
  (void)keepAlive;
  // Returned unchanged for a null path, a missing or empty file, a file too large for 32 bits, or
  // a zero chunk size.
  std::uint32_t result = qv::net::kNothingToSend;
  try {
    LogDebug("***************** Inside InternetSendRequestByBitRate Method ***************** \n");
    LogInfo("InternetSendRequestByBitRate : Quorvane Server & Port -> %s : %d \n", qv::net::LogText(server).c_str(),
            static_cast<int>(port));
    LogDebug("InternetSendRequestByBitRate : URL to Post -> %s \n", qv::net::LogText(urlPath).c_str());
    if (filePath != nullptr) {
      const std::uint64_t fileSize = qv::net::FileSize(filePath);
      if (fileSize == 0) {
        LogError("InternetSendRequestByBitRate: File Size is zero: %d\n", 0);
      } else if (fileSize > UINT32_MAX) {
        // The declared length is 32 bits wide; a larger file would go out cut
        // to its low bits and be taken for a whole one.
        LogError("InternetSendRequestByBitRate: File Size is too large to send: %llu\n",
                 static_cast<unsigned long long>(fileSize));
      } else if (chunkSize == 0) {
        // No chunk could carry a byte: refused before any traffic.
        LogError("InternetSendRequestByBitRate: Chunk size is zero\n");
      } else {
        const qv::net::ServerEndpoint endpoint{proxyFlag,   protocol,      server,        port,   proxyServer,
                                               proxyBypass, proxyUserName, proxyPassword, urlPath};
        // The checks above keep fileSize within 32 bits, so the cast keeps every bit.
        qv::net::FileUpload upload(endpoint, filePath, static_cast<std::uint32_t>(fileSize), chunkSize);
        result = qv::net::Upload(upload, endpoint, outResponse);
      }
    }
  } catch (const std::bad_alloc &) {
    result = plat::kErrorNotEnoughMemory;
  }
  LogDebug("***************** End Of InternetSendRequestByBitRate Method ***************** \n");
  return result;
}

}  // extern "C"
