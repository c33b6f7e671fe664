// The plain download: one GET into a temporary file, resumed with a Range
// request whenever the server stalls while the body is read.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "qvagent/agent/text_conversions.h"
#include "net/download_files.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/http_session.h"
#include "net/http_session_steps.h"
#include "net/ranged_response.h"
#include "qvagent/net/request_routing.h"
#include "platform/http_client.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace qv::net {
namespace {

constexpr char kOperation[] = "InternetGetRequestEx";
constexpr DownloadNames kNames{kOperation, "InternetGetRequestEx : "};
constexpr std::uint32_t kStatusOk = 200;
constexpr std::uint32_t kStatusNotModified = 304;

// The body's length as the response gives it; a missing header leaves it
// unknown. 0 or the logged code of a header that cannot be read.
std::uint32_t ReadContentLength(PlatHttpHandle *request, std::uint64_t *length) {
  std::uint32_t code = plat::http_client().query_content_length(request, length);
  if (code == plat::kErrorInsufficientBuffer || code == plat::kHttpErrorHeaderNotFound) {
    *length = kUnknownLength;
    return 0;
  }
  if (code != 0) {
    LogError("InternetGetRequestEx :  Error in Content Length Header -> %d \n", static_cast<int>(code));
    HttpGetLastError(code);
  }
  return code;
}

class PlainDownload {
 public:
  PlainDownload(const ServerEndpoint &endpoint, const char16_t *destination, std::uint32_t requestType,
                bool keepAlive)
      : endpoint_(endpoint),
        destination_(destination),
        requestType_(requestType),
        keepAlive_(keepAlive),
        deadline_(DownloadDeadline(requestType)) {}

  ~PlainDownload() { CloseHandles(kOperation, &handles_); }

  // Steps up to the finished temporary file; the handles stay for Close.
  std::uint32_t Fetch() {
    handles_.kind = QV_REQUEST_GET;
    std::uint32_t result = OpenDownloadRequest(endpoint_, requestType_, keepAlive_, &handles_, deadline_);
    if (result != 0) return result;
    const std::uint32_t status = static_cast<std::uint32_t>(handles_.status);
    if (status == kStatusNotModified) {
      LogInfo("InternetGetRequestEx :File not modified since the time: %s\n", "");
      return QV_NOT_MODIFIED;
    }
    if (status != kStatusOk) {
      LogError("InternetGetRequestEx : Failed with the http status code, %d \n", static_cast<int>(status));
      return status;
    }
    result = ReadContentLength(handles_.request, &length_);
    if (result != 0) return result;
    LogInfo("InternetGetRequestEx : Content Length of the request file: %llu Bytes\n",
            static_cast<unsigned long long>(length_ == kUnknownLength ? 0 : length_));
    result = RefuseAnnouncedLength();
    if (result != 0) return result;

    result = CreateDownloadFile(kNames, requestType_, destination_, &file_);
    if (result != 0) return result;
    result = ReadBody();
    std::uint32_t code = file_.FlushAndClose();
    if (code != 0 && result == 0) {
      LogError("InternetGetRequestEx :  Error in WriteFile --> %d \n", static_cast<int>(code));
      HttpGetLastError(code);
      result = code;
    }
    return result;
  }

  void Close() { CloseHandles(kOperation, &handles_); }

  DownloadFile &file() { return file_; }

 private:
  // A length over the bound of the request type is refused before any of
  // the body is read.
  std::uint32_t RefuseAnnouncedLength() const {
    if (length_ == kUnknownLength) return 0;
    return RefuseOversizedBody(kOperation, requestType_, length_, true);
  }

  std::uint32_t ReadBody() {
    plat::HttpClient &http = plat::http_client();
    std::uint32_t result = 0;
    std::vector<char> buffer;
    for (;;) {
      std::uint32_t available = 0;
      std::uint32_t code = http.query_data_available(handles_.request, &available);
      if (code != 0) {
        LogDataAvailableFailure(code);
        result = code;
        available = 0;
        if (code == plat::kHttpErrorTimeout) {
          result = MayResume() ? Resume() : code;
          if (result == 0) {
            code = http.query_data_available(handles_.request, &available);
            if (code != 0) {
              LogDataAvailableFailure(code);
              result = code;
              available = 0;
            }
          }
        }
      }
      if (available == 0) {
        LogTotal();
        break;
      }
      buffer.resize(static_cast<std::size_t>(available) + 1);
      std::uint32_t got = 0;
      code = http.read_data(handles_.request, buffer.data(), available, &got);
      if (code != 0) {
        LogError("InternetGetRequestEx :  Error in WinHttpReadData --> %d \n", static_cast<int>(code));
        HttpGetLastError(code);
        result = code;
        break;
      }
      total_ += got;
      if (length_ == kUnknownLength) {
        result = RefuseOversizedBody(kOperation, requestType_, total_, false);
        if (result != 0) break;
      }
      if (got != 0) {
        code = file_.Append(buffer.data(), got);
        if (code != 0) {
          LogError("InternetGetRequestEx :  Error in WriteFile --> %d \n", static_cast<int>(code));
          HttpGetLastError(code);
          result = code;
          break;
        }
      }
      if (total_ == length_) {
        LogInfo("Bytes read reached the contenlength\n");
        LogTotal();
        break;
      }
      if (got == 0) {
        LogTotal();
        break;
      }
    }
    // Each response's body is checked against its own length by the client;
    // this catches a resumed part that stopped short of the whole.
    if (result == 0 && length_ != kUnknownLength && total_ != length_) {
      LogError("InternetGetRequestEx : The body ended after %llu of its %llu bytes \n",
               static_cast<unsigned long long>(total_), static_cast<unsigned long long>(length_));
      HttpGetLastError(plat::kHttpErrorConnectionError);
      result = plat::kHttpErrorConnectionError;
    }
    return result;
  }

  // Whether a time-out while reading may be followed by a resume: not when
  // this many responses in a row each brought less than the rate floor, so a
  // server that stalls every answer early cannot hold the download for ever.
  bool MayResume() {
    const plat::HttpLimits &limits = plat::http_limits();
    const std::uint64_t brought = total_ - totalAtResponse_;
    stalledResponses_ = brought < limits.rate_floor_bytes ? stalledResponses_ + 1 : 0;
    if (stalledResponses_ <= limits.resumes_without_progress) return true;
    LogError("InternetGetRequestEx : %u answers in a row stalled early; not resuming again \n", stalledResponses_);
    return false;
  }

  // After a time-out while reading: asks for the rest of the body and keeps
  // the new response only when it continues the file (a 206 from the first
  // missing byte) or replaces it (a 200, written from the start, at most
  // restarts_from_zero times).
  std::uint32_t Resume() {
    LogInfo("Total Bytes readed so far:%llu\n", static_cast<unsigned long long>(total_));
    LogInfo("InternetGetRequestEx : second attempt to recover from previous error\n");
    CloseHandles(kOperation, &handles_);
    // Without a known length the range is left open: a last byte made up
    // from a missing length would cut the body short.
    std::u16string header = length_ == kUnknownLength ? OpenRangeHeader(total_) : RangeHeader(total_, length_);
    LogDebug("InternetGetRequestByBitrate: Content-Range Header message: %s\n", LogText(header).c_str());
    handles_.kind = QV_REQUEST_GET_WITH_HEADER;
    handles_.extraHeader = header.data();
    std::uint32_t result = OpenDownloadRequest(endpoint_, requestType_, keepAlive_, &handles_, deadline_);
    handles_.extraHeader = nullptr;
    if (result != 0) return result;
    totalAtResponse_ = total_;

    const std::uint32_t status = static_cast<std::uint32_t>(handles_.status);
    switch (JudgeRangedAnswer(handles_.request, status, total_, length_)) {
      case RangedAnswer::kAppend:
        return 0;
      case RangedAnswer::kRestart:
        if (++restarts_ > plat::http_limits().restarts_from_zero) {
          LogError("InternetGetRequestEx : The server sent the whole file again %u times; giving up \n", restarts_);
          HttpGetLastError(plat::kHttpErrorTimeout);
          return plat::kHttpErrorTimeout;
        }
        LogInfo("InternetGetRequestEx : The server sent the whole file again; writing it from its start \n");
        result = ReadContentLength(handles_.request, &length_);
        if (result == 0) result = RefuseAnnouncedLength();
        if (result == 0) result = file_.Restart();
        total_ = totalAtResponse_ = 0;
        return result;
      case RangedAnswer::kRefused:
        LogError("InternetGetRequestEx : Failed with the http status code, %d \n", static_cast<int>(status));
        return status;
      case RangedAnswer::kMisfit:
        break;
    }
    LogError("InternetGetRequestEx : The partial answer does not continue the file at byte %llu \n",
             static_cast<unsigned long long>(total_));
    HttpGetLastError(plat::kHttpErrorInvalidServerResponse);
    return plat::kHttpErrorInvalidServerResponse;
  }

  void LogDataAvailableFailure(std::uint32_t code) {
    LogError("InternetGetRequestEx : Error occured in WinHttpQueryDataAvailable --> %d \n", static_cast<int>(code));
    HttpGetLastError(code);
  }

  void LogTotal() {
    LogInfo("InternetGetRequestEx: Total bytes readed = %llu\n", static_cast<unsigned long long>(total_));
  }

  const ServerEndpoint &endpoint_;
  const char16_t *const destination_;
  const std::uint32_t requestType_;
  const bool keepAlive_;
  const TransferDeadline deadline_;
  InternetHandles handles_{};
  DownloadFile file_;
  std::uint64_t length_ = kUnknownLength;
  std::uint64_t total_ = 0;
  std::uint64_t totalAtResponse_ = 0;  // total_ when the current response began
  std::uint32_t restarts_ = 0;         // resumes answered with the whole file
  std::uint32_t stalledResponses_ = 0;  // responses in a row that stalled below the rate floor
};

std::uint32_t Download(const ServerEndpoint &endpoint, const char16_t *destination, char **outData,
                       std::uint32_t requestType, bool keepAlive) {
  PlainDownload download(endpoint, destination, requestType, keepAlive);
  std::uint32_t result = download.Fetch();
  download.Close();
  if (result == 0) {
    if (requestType == GET_DATA) {
      result = LoadGetDataBody(kOperation, outData);
    } else {
      result = download.file().ReplaceDestination(destination);
      if (result == 0) {
        LogInfo("InternetGetRequestEx : Successfully downloaded the file %s from the server %s to the destination "
                "file %s \n",
                LogText(endpoint.urlPath).c_str(), LogText(endpoint.server).c_str(), LogText(destination).c_str());
      } else {
        LogError("InternetGetRequestEx : could n't copy from %s file to %s ,\n", download.file().path().c_str(),
                 LogText(destination).c_str());
        LogErrorMessage(result);
      }
    }
  }
  download.file().Remove();
  return result;
}

}  // namespace
}  // namespace qv::net

extern "C" uint32_t InternetGetRequestEx(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                         int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                                         const char16_t *proxyUserName, const char16_t *proxyPassword,
                                         const char16_t *urlPath, const char16_t *destination, char **outData,
                                         uint32_t requestType, unsigned char keepAlive) {
  std::uint32_t result;
  try {
    LogDebug("@@@@@@@@ Inside InternetGetRequestEx Method @@@@@@@@ \n");
    LogInfo("InternetGetRequestEx : Quorvane Server & Port -> %s : %d \n", qv::net::LogText(server).c_str(),
            static_cast<int>(port));
    LogDebug("InternetGetRequestEx : URL to Get -> %s \n", qv::net::LogText(urlPath).c_str());
    const qv::net::ServerEndpoint endpoint{proxyFlag,   protocol,      server,        port,   proxyServer,
                                           proxyBypass, proxyUserName, proxyPassword, urlPath};
    result = qv::net::Download(endpoint, destination, outData, requestType, keepAlive != 0);
  } catch (const std::bad_alloc &) {
    result = plat::kErrorNotEnoughMemory;
  }
  LogDebug("@@@@@@@@ End Of InternetGetRequestEx Method @@@@@@@@ \n");
  return result;
}
