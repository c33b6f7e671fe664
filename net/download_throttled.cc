// The throttled download: a HEAD for the length, then one ranged GET per
// block of gv_dataTransferRate x 500 bytes on a new connection each, with a
// pause after each block.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "net/download_files.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/http_session.h"
#include "net/http_session_steps.h"
#include "net/ranged_response.h"
#include "qvagent/net/request_routing.h"
#include "net/transfer_pause.h"
#include "platform/http_client.h"
#include "platform/kernel.h"
#include "platform/win32_error.h"
#include "zorrel/runtime/log.h"

namespace qv::net {
namespace {

constexpr char kOperation[] = "InternetGetRequestByBitrate";
constexpr DownloadNames kNames{kOperation, "InternetGetRequestByBitrate: "};
constexpr std::uint32_t kStatusOk = 200;
constexpr std::uint32_t kStatusPartialContent = 206;
constexpr std::uint32_t kStatusNotModified = 304;
constexpr std::uint64_t kBytesPerRateUnit = 500;

// Pacing: a block that took less than 450 ms is topped up to 600 ms; a slower
// one is followed by 100 ms.
constexpr std::uint32_t kFastBlockLimitMs = 450;
constexpr std::uint32_t kPacedBlockMs = 600;
constexpr std::uint32_t kSlowBlockPauseMs = 100;

// A block that fails with another code than a time-out is asked for again
// after the pause. Ten blocks in a row that bring no byte beyond those
// already held end the download with the last failure's code, so a range
// that keeps failing cannot hold it forever.
constexpr std::uint32_t kFailedBlocksWithoutProgress = 10;

// Milliseconds since midnight; differences are taken as unsigned, so a block
// that spans midnight counts as a slow one.
std::uint32_t MillisecondOfDay(const plat::LocalTime &time) {
  return static_cast<std::uint32_t>(((time.hour * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond);
}

std::uint32_t PauseAfterBlock(const plat::LocalTime &start, const plat::LocalTime &end) {
  const std::uint32_t elapsed = MillisecondOfDay(end) - MillisecondOfDay(start);
  return elapsed < kFastBlockLimitMs ? kPacedBlockMs - elapsed : kSlowBlockPauseMs;
}

class ThrottledDownload {
 public:
  ThrottledDownload(const ServerEndpoint &endpoint, const char16_t *destination, std::uint32_t requestType)
      : endpoint_(endpoint),
        destination_(destination),
        requestType_(requestType),
        deadline_(DownloadDeadline(requestType)) {}

  ~ThrottledDownload() { CloseHandles(kOperation, &handles_); }

  // Steps up to the finished temporary file.
  std::uint32_t Fetch() {
    std::uint32_t result = ReadLength();
    if (result == 0) result = CreateDownloadFile(kNames, requestType_, destination_, &file_);
    if (result == 0) {
      result = ReadBlocks();
      std::uint32_t code = file_.FlushAndClose();
      if (code != 0 && result == 0) {
        LogError("InternetGetRequestByBitrate :  Error in WriteFile --> %d \n", static_cast<int>(code));
        HttpGetLastError(code);
        result = code;
      }
    }
    LogInfo("InternetGetRequestByBitrate: Total bytes readed = %llu\n", static_cast<unsigned long long>(total_));
    CloseHandles(kOperation, &handles_);
    return result;
  }

  DownloadFile &file() { return file_; }

 private:
  // The HEAD request: its status and the body's length, which is required.
  std::uint32_t ReadLength() {
    handles_.kind = QV_REQUEST_HEAD;
    std::uint32_t result = OpenDownloadRequest(endpoint_, requestType_, true, &handles_, deadline_);
    if (result != 0) return result;
    const std::uint32_t status = static_cast<std::uint32_t>(handles_.status);
    if (status == kStatusNotModified) {
      LogInfo("InternetGetRequestByBitrate : File not modified since the time: %s\n", "");
      return QV_NOT_MODIFIED;
    }
    if (status != kStatusOk) {
      LogError("InternetGetRequestByBitrate : Failed with the http status code: %d \n", static_cast<int>(status));
      return status;
    }
    std::uint32_t code = plat::http_client().query_content_length(handles_.request, &length_);
    if (code == plat::kErrorInsufficientBuffer) {
      length_ = 0;
    } else if (code != 0) {
      LogError("InternetGetRequestByBitrate :  Error in Content Length Header -> %d \n", static_cast<int>(code));
      HttpGetLastError(code);
      return code;
    }
    LogInfo("InternetGetRequestByBitrate : Content Length of the request file: %llu Bytes\n",
            static_cast<unsigned long long>(length_));
    CloseHandles(kOperation, &handles_);
    return RefuseOversizedBody(kOperation, requestType_, length_, true);
  }

  std::uint32_t ReadBlocks() {
    std::uint64_t block = static_cast<std::uint64_t>(gv_dataTransferRate) * kBytesPerRateUnit;
    LogDebug("InternetGetRequestByBitrate: Block of bytes to read: %llu\n", static_cast<unsigned long long>(block));
    // Without a rate there is nothing to pace by: the body comes as one block.
    if (block == 0) block = std::max<std::uint64_t>(length_, 1);
    std::uint32_t result = 0;
    bool secondAttempt = false;
    std::uint64_t mostHeld = 0;
    std::uint32_t failedBlocks = 0;
    while (total_ < length_) {
      const plat::LocalTime start = plat::local_time_now();
      const std::uint64_t last = std::min(total_ + block - 1, length_);
      std::u16string header = RangeHeader(total_, last);
      LogDebug("InternetGetRequestByBitrate: Content-Range Header message: %s\n", LogText(header).c_str());
      handles_.kind = QV_REQUEST_GET_WITH_HEADER;
      handles_.extraHeader = header.data();
      result = OpenDownloadRequest(endpoint_, requestType_, true, &handles_, deadline_);
      handles_.extraHeader = nullptr;
      LogDebug("InternetGetRequestByBitrate: GetInternetRequestHandle function return code: %u\n", result);
      if (result != 0) return result;

      const std::uint32_t status = static_cast<std::uint32_t>(handles_.status);
      if (status != kStatusOk && status != kStatusPartialContent) {
        LogError("InternetGetRequestByBitrate : Failed with the http status code %d \n", static_cast<int>(status));
        return status;
      }
      std::uint64_t answerLast = 0;
      const RangedAnswer answer = JudgeRangedAnswer(handles_.request, status, total_, length_, &answerLast);
      if (answer == RangedAnswer::kAppend && answerLast > last) return LongerThanAsked();
      if (answer == RangedAnswer::kMisfit) {
        LogError("InternetGetRequestByBitrate : The partial answer does not continue the file at byte %llu \n",
                 static_cast<unsigned long long>(total_));
        HttpGetLastError(plat::kHttpErrorInvalidServerResponse);
        return plat::kHttpErrorInvalidServerResponse;
      }
      const bool wholeBody = answer == RangedAnswer::kRestart;
      if (wholeBody) {
        LogInfo("InternetGetRequestByBitrate : The server sent the whole file; writing it from its start \n");
        result = file_.Restart();
        if (result != 0) {
          LogError("InternetGetRequestByBitrate :  Error in WriteFile --> %d \n", static_cast<int>(result));
          HttpGetLastError(result);
          return result;
        }
        total_ = 0;
      }
      // The most this answer may carry: the range it names, or the whole file.
      const std::uint64_t blockLimit = wholeBody ? length_ : answerLast - total_ + 1;

      std::uint32_t blockFailure = 0;
      result = ReadBlock(blockLimit, &secondAttempt, &blockFailure);
      if (result != 0) return result;
      LogDebug("InternetGetRequestByBitrate: Bytes Readed: %d\n", static_cast<int>(total_));

      if (total_ > mostHeld) {
        mostHeld = total_;
        failedBlocks = 0;
      } else if (!secondAttempt && ++failedBlocks >= kFailedBlocksWithoutProgress) {
        // A block that ends cleanly without a byte is a server that answers
        // with less than it announced.
        const std::uint32_t code = blockFailure != 0 ? blockFailure : plat::kHttpErrorInvalidServerResponse;
        LogError("InternetGetRequestByBitrate : The range from byte %llu failed %u times in a row \n",
                 static_cast<unsigned long long>(total_), failedBlocks);
        HttpGetLastError(code);
        return code;
      }
      CloseHandles(kOperation, &handles_);
      if (secondAttempt) {
        LogInfo("InternetGetRequestByBitrate : second attempt of the previous request\n");
        continue;
      }
      result = 0;
      PauseTransfer(PauseAfterBlock(start, plat::local_time_now()));
      // A 200 carries the whole body, checked against its own length.
      if (wholeBody && blockFailure == 0) break;
    }
    // The file is complete only with exactly the length the HEAD gave.
    if (result == 0 && total_ != length_) {
      LogError("InternetGetRequestByBitrate : The body ended after %llu of its %llu bytes \n",
               static_cast<unsigned long long>(total_), static_cast<unsigned long long>(length_));
      HttpGetLastError(plat::kHttpErrorConnectionError);
      result = plat::kHttpErrorConnectionError;
    }
    return result;
  }

  // Whether a block that stalled after `blockBytes` may be asked for again:
  // not when this many blocks in a row each stalled below the rate floor, so
  // a server that trickles every answer cannot hold the download for ever.
  bool MayRepeatStalledBlock(std::uint64_t blockBytes) {
    const plat::HttpLimits &limits = plat::http_limits();
    stalledBlocks_ = blockBytes < limits.rate_floor_bytes ? stalledBlocks_ + 1 : 0;
    if (stalledBlocks_ <= limits.resumes_without_progress) return true;
    LogError("InternetGetRequestByBitrate : %u blocks in a row stalled early; not asking again \n", stalledBlocks_);
    return false;
  }

  std::uint32_t LongerThanAsked() {
    LogError("InternetGetRequestByBitrate : The answer carries more than the range asked for from byte %llu \n",
             static_cast<unsigned long long>(total_));
    HttpGetLastError(plat::kHttpErrorInvalidServerResponse);
    return plat::kHttpErrorInvalidServerResponse;
  }

  // Reads the body of one block's response into the file; more than `limit`
  // bytes is an invalid answer (12152). A time-out closes the request and
  // sets the second-attempt mark (a second one in a row is the result);
  // another failure of the body is left in *blockFailure. Non-zero only when
  // the download must end.
  std::uint32_t ReadBlock(std::uint64_t limit, bool *secondAttempt, std::uint32_t *blockFailure) {
    plat::HttpClient &http = plat::http_client();
    std::vector<char> buffer;
    std::uint64_t blockBytes = 0;
    for (;;) {
      std::uint32_t available = 0;
      std::uint32_t code = http.query_data_available(handles_.request, &available);
      if (code == 0) {
        *secondAttempt = false;
      } else {
        LogError("InternetGetRequestByBitrate : Error occured in WinHttpQueryDataAvailable --> %d \n",
                 static_cast<int>(code));
        HttpGetLastError(code);
        available = 0;
        if (code == plat::kHttpErrorTimeout) {
          CloseHandles(kOperation, &handles_);
          if (*secondAttempt || !MayRepeatStalledBlock(blockBytes)) return code;
          *secondAttempt = true;
        } else {
          *blockFailure = code;
        }
      }
      LogDebug("InternetGetRequestByBitrate: Bytes Available to read now: %u\n", available);
      if (available == 0) {
        if (code == 0) stalledBlocks_ = 0;
        return 0;
      }

      buffer.resize(available);
      std::uint32_t got = 0;
      code = http.read_data(handles_.request, buffer.data(), available, &got);
      if (code != 0) {
        LogError("InternetGetRequestByBitrate :  Error in WinHttpReadData --> %d \n", static_cast<int>(code));
        HttpGetLastError(code);
        return code;
      }
      if (got > limit - blockBytes) return LongerThanAsked();
      blockBytes += got;
      total_ += got;
      if (got == 0) return 0;
      code = file_.Append(buffer.data(), got);
      if (code != 0) {
        LogError("InternetGetRequestByBitrate :  Error in WriteFile --> %d \n", static_cast<int>(code));
        HttpGetLastError(code);
        return code;
      }
    }
  }

  const ServerEndpoint &endpoint_;
  const char16_t *const destination_;
  const std::uint32_t requestType_;
  const TransferDeadline deadline_;
  InternetHandles handles_{};
  DownloadFile file_;
  std::uint64_t length_ = 0;
  std::uint64_t total_ = 0;
  std::uint32_t stalledBlocks_ = 0;  // blocks in a row that stalled below the rate floor
};

std::uint32_t Download(const ServerEndpoint &endpoint, const char16_t *destination, char **outData,
                       std::uint32_t requestType) {
  ThrottledDownload download(endpoint, destination, requestType);
  std::uint32_t result = download.Fetch();
  if (result == 0) {
    if (requestType == GET_DATA) {
      result = LoadGetDataBody(kOperation, outData);
    } else {
      result = download.file().ReplaceDestination(destination);
      if (result == 0) {
        LogInfo("InternetGetRequestByBitrate : Successfully downloaded the file %s from the server %s\n",
                LogText(endpoint.urlPath).c_str(), LogText(endpoint.server).c_str());
      } else {
        LogError("InternetGetRequestByBitrate : could n't copy from .tmp file, errorcode --> %d \n",
                 static_cast<int>(result));
      }
    }
  }
  download.file().Remove();
  return result;
}

}  // namespace
}  // namespace qv::net

extern "C" uint32_t InternetGetRequestByBitrate(unsigned char proxyFlag, const char *protocol,
                                                const char16_t *server, int32_t port, const char16_t *proxyServer,
                                                const char16_t *proxyBypass, const char16_t *proxyUserName,
                                                const char16_t *proxyPassword, const char16_t *urlPath,
                                                const char16_t *destination, char **outData, uint32_t requestType,
                                                unsigned char keepAlive) {
  // Every request of the throttled download asks to keep the connection.
  (void)keepAlive;
  std::uint32_t result;
  try {
    LogDebug("@@@@@@@@ Inside InternetGetRequestByBitrate Method @@@@@@@@ \n");
    LogInfo("InternetGetRequestByBitrate : Quorvane Server & Port -> %s : %d \n", qv::net::LogText(server).c_str(),
            static_cast<int>(port));
    LogDebug("InternetGetRequestByBitrate : URL to Get -> %s \n", qv::net::LogText(urlPath).c_str());
    const qv::net::ServerEndpoint endpoint{proxyFlag,   protocol,      server,        port,   proxyServer,
                                           proxyBypass, proxyUserName, proxyPassword, urlPath};
    result = qv::net::Download(endpoint, destination, outData, requestType);
  } catch (const std::bad_alloc &) {
    result = plat::kErrorNotEnoughMemory;
  }
  LogDebug("@@@@@@@@ End Of InternetGetRequestByBitrate Method @@@@@@@@ \n");
  return result;
}
