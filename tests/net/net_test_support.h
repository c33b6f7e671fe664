// Helpers of the transfer tests: the log in a temporary folder, the agent
// settings the transfers read, a pause and a clock that do not wait, and an
// HTTP client that records what the transfers ask of the real one and can
// inject receive failures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qvagent/agent/agent_settings.h"
#include "qvagent/net/downloads.h"
#include "qvagent/net/http_session.h"
#include "qvagent/net/request_routing.h"
#include "net/transfer_pause.h"
#include "qvagent/net/uploads.h"
#include "platform/http_client.h"
#include "platform/kernel.h"
#include "zorrel/runtime/log.h"
#include "tests/support/temp_dir.h"

namespace qvtest {

inline std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The process log, opened at trace level in a folder of its own for the life
// of the object.
class LogCapture {
 public:
  LogCapture() {
    SetDefaultLogParams();
    SetLogParams("net.log", folder_.str().c_str(), 10000, nullptr, 4);
    CreateLogFile();
  }
  ~LogCapture() {
    CloseLogFile();
    FreeLogParams();
  }
  std::string text() const {
    if (gv_logFilePtr != nullptr) fflush(gv_logFilePtr);
    return read_file(folder_ / "net.log");
  }
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

 private:
  TempDir folder_;
};

// The settings the transfers read, set for one test and restored after it.
class SettingsGuard {
 public:
  SettingsGuard()
      : connect_(gv_httpConnectionTimeout),
        receive_(gv_httpRequestTimeout),
        rate_(gv_dataTransferRate),
        temp_(gv_tempDirectory) {}
  ~SettingsGuard() {
    gv_httpConnectionTimeout = connect_;
    gv_httpRequestTimeout = receive_;
    gv_dataTransferRate = rate_;
    if (gv_tempDirectory != temp_) free(gv_tempDirectory);
    gv_tempDirectory = temp_;
  }
  void set_temp_directory(const std::string &folder) {
    if (gv_tempDirectory != temp_) free(gv_tempDirectory);
    gv_tempDirectory = strdup(folder.c_str());
  }

 private:
  int32_t connect_;
  int32_t receive_;
  uint32_t rate_;
  char *temp_;
};

// Records the transfers' pauses instead of sleeping.
class PauseRecorder {
 public:
  PauseRecorder() {
    pauses().clear();
    qv::net::SetTransferPauseForTesting([](std::uint32_t ms) { pauses().push_back(ms); });
  }
  ~PauseRecorder() { qv::net::SetTransferPauseForTesting(nullptr); }
  static std::vector<std::uint32_t> &pauses() {
    static std::vector<std::uint32_t> recorded;
    return recorded;
  }
};

// A clock that gives the queued times in turn, then the last one again.
class ScriptedClock {
 public:
  explicit ScriptedClock(std::vector<int> milliseconds_of_day) {
    times() = std::deque<int>(milliseconds_of_day.begin(), milliseconds_of_day.end());
    plat::set_clock_for_testing([] {
      int ms = times().empty() ? 0 : times().front();
      if (times().size() > 1) times().pop_front();
      return plat::LocalTime{2024, 5, 17, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    });
  }
  ~ScriptedClock() { plat::set_clock_for_testing(nullptr); }

 private:
  static std::deque<int> &times() {
    static std::deque<int> queued;
    return queued;
  }
};

// Passes every call to the real client, recording what the code under test
// asked for; receive failures can be queued in place of real receives.
class RecordingHttpClient final : public plat::HttpClient {
 public:
  struct Option {
    plat::HttpOption option;
    std::uint32_t value;
  };
  struct TextOption {
    plat::HttpOption option;
    std::u16string value;
  };

  RecordingHttpClient() : real_(plat::http_client()) { plat::set_http_client_for_testing(this); }
  ~RecordingHttpClient() override { plat::set_http_client_for_testing(nullptr); }

  // What the code under test did.
  int sessions = 0;
  std::vector<std::u16string> verbs;    // one per open_request
  std::vector<std::u16string> headers;  // every add_request_headers text
  std::vector<Option> options;
  std::vector<TextOption> text_options;
  std::vector<plat::HttpHandle> sent_requests;  // the request of each send
  int writes = 0;
  int open_handles = 0;

  // Codes returned by the next sends and receives instead of doing them.
  std::deque<std::uint32_t> send_faults;
  std::deque<std::uint32_t> receive_faults;
  // When non-zero, every new request starts with this receive time-out (a
  // short stand-in for the client's own default, so that stalls end fast).
  std::uint32_t default_receive_timeout_ms = 0;

  bool has_option(plat::HttpOption option) const {
    for (const Option &entry : options) {
      if (entry.option == option) return true;
    }
    return false;
  }

  std::uint32_t open_session(std::u16string_view user_agent, plat::HttpAccess access, std::u16string_view proxy,
                             std::u16string_view bypass, plat::HttpHandle *session) override {
    ++sessions;
    std::uint32_t code = real_.open_session(user_agent, access, proxy, bypass, session);
    if (code == 0) ++open_handles;
    return code;
  }
  std::uint32_t connect(plat::HttpHandle session, std::u16string_view server, std::uint16_t port,
                        plat::HttpHandle *connection) override {
    std::uint32_t code = real_.connect(session, server, port, connection);
    if (code == 0) ++open_handles;
    return code;
  }
  std::uint32_t open_request(plat::HttpHandle connection, std::u16string_view verb, std::u16string_view path,
                             std::u16string_view accept_type, std::uint32_t flags,
                             plat::HttpHandle *request) override {
    verbs.emplace_back(verb);
    std::uint32_t code = real_.open_request(connection, verb, path, accept_type, flags, request);
    if (code == 0) {
      ++open_handles;
      if (default_receive_timeout_ms != 0) {
        real_.set_option(*request, plat::kHttpOptionReceiveTimeout, default_receive_timeout_ms);
      }
    }
    return code;
  }
  std::uint32_t add_request_headers(plat::HttpHandle request, std::u16string_view text) override {
    headers.emplace_back(text);
    return real_.add_request_headers(request, text);
  }
  std::uint32_t set_option(plat::HttpHandle handle, plat::HttpOption option, std::uint32_t value) override {
    options.push_back({option, value});
    return real_.set_option(handle, option, value);
  }
  std::uint32_t set_option_text(plat::HttpHandle handle, plat::HttpOption option,
                                std::u16string_view value) override {
    text_options.push_back({option, std::u16string(value)});
    return real_.set_option_text(handle, option, value);
  }
  std::uint32_t query_option(plat::HttpHandle handle, plat::HttpOption option, std::uint32_t *value) override {
    return real_.query_option(handle, option, value);
  }
  std::uint32_t send_request(plat::HttpHandle request, std::u16string_view extra, const void *body,
                             std::uint32_t body_length, std::uint32_t total_length) override {
    sent_requests.push_back(request);
    if (!send_faults.empty()) {
      std::uint32_t code = send_faults.front();
      send_faults.pop_front();
      return code;
    }
    return real_.send_request(request, extra, body, body_length, total_length);
  }
  std::uint32_t write_data(plat::HttpHandle request, const void *data, std::uint32_t length,
                           std::uint32_t *written) override {
    ++writes;
    return real_.write_data(request, data, length, written);
  }
  std::uint32_t receive_response(plat::HttpHandle request) override {
    if (!receive_faults.empty()) {
      std::uint32_t code = receive_faults.front();
      receive_faults.pop_front();
      return code;
    }
    return real_.receive_response(request);
  }
  std::uint32_t query_raw_headers(plat::HttpHandle request, std::u16string *text) override {
    return real_.query_raw_headers(request, text);
  }
  std::uint32_t query_status_code(plat::HttpHandle request, std::uint32_t *status) override {
    return real_.query_status_code(request, status);
  }
  std::uint32_t query_content_length(plat::HttpHandle request, std::uint64_t *length) override {
    return real_.query_content_length(request, length);
  }
  std::uint32_t query_data_available(plat::HttpHandle request, std::uint32_t *available) override {
    return real_.query_data_available(request, available);
  }
  std::uint32_t read_data(plat::HttpHandle request, void *buffer, std::uint32_t size,
                          std::uint32_t *read) override {
    return real_.read_data(request, buffer, size, read);
  }
  std::uint32_t close_handle(plat::HttpHandle handle) override {
    std::uint32_t code = real_.close_handle(handle);
    if (code == 0) --open_handles;
    return code;
  }

 private:
  plat::HttpClient &real_;
};

// The server and proxy arguments every transfer takes, with calls of the
// transfers on them.
struct Endpoint {
  std::string protocol = "http";
  std::u16string server = u"127.0.0.1";
  int32_t port = 0;
  unsigned char proxy_flag = 0;
  std::u16string proxy_server;
  std::u16string proxy_bypass;
  std::u16string proxy_user;
  std::u16string proxy_password;

  // Opens the request of `handles->kind`; the caller closes the handles.
  uint32_t request(const std::string &path, uint32_t type, InternetHandles *handles,
                   unsigned char keep_alive = 1) const {
    const std::u16string url = u16(path);
    return GetInternetRequestHandle(proxy_flag, protocol.c_str(), server.c_str(), port, proxy_server.c_str(),
                                    proxy_bypass.c_str(), proxy_user.c_str(), proxy_password.c_str(), url.c_str(),
                                    nullptr, nullptr, type, keep_alive, handles);
  }

  // A download into `destination` (DOWNLOAD_FILE) or into *data (GET_DATA).
  uint32_t download(bool throttled, const std::string &path, uint32_t type, const std::string &destination,
                    char **data = nullptr) const {
    const std::u16string url = u16(path);
    const std::u16string target = u16(destination);
    auto operation = throttled ? InternetGetRequestByBitrate : InternetGetRequestEx;
    return operation(proxy_flag, protocol.c_str(), server.c_str(), port, proxy_server.c_str(), proxy_bypass.c_str(),
                     proxy_user.c_str(), proxy_password.c_str(), url.c_str(),
                     destination.empty() ? nullptr : target.c_str(), data, type, 1);
  }

  uint32_t post(const std::string &path, const char *body, uint32_t type, uint32_t size = 0,
                char **response = nullptr) const {
    const std::u16string url = u16(path);
    return InternetSendRequestEx(proxy_flag, protocol.c_str(), server.c_str(), port, proxy_server.c_str(),
                                 proxy_bypass.c_str(), proxy_user.c_str(), proxy_password.c_str(), url.c_str(), body,
                                 response, type, 1, size);
  }

  uint32_t upload(const std::string &path, const char *file, uint32_t chunk, char **response = nullptr) const {
    const std::u16string url = u16(path);
    return InternetSendRequestByBitRate(proxy_flag, protocol.c_str(), server.c_str(), port, proxy_server.c_str(),
                                        proxy_bypass.c_str(), proxy_user.c_str(), proxy_password.c_str(),
                                        url.c_str(), file, response, UPLOAD_FILE, 1, chunk);
  }
};

// Closes the handles a request left open.
inline void close_handles(InternetHandles *handles) {
  plat::HttpClient &http = plat::http_client();
  for (PlatHttpHandle **handle : {&handles->request, &handles->connection, &handles->session}) {
    if (*handle != nullptr) http.close_handle(*handle);
    *handle = nullptr;
  }
}

// The names in `folder` (for "no temporary file is left" checks).
inline std::vector<std::string> folder_entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Bytes that differ at every offset from their neighbours' pattern, so a
// misplaced block shows.
inline std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
    bytes[i] = static_cast<char>('A' + (x >> 58) % 26);
  }
  return bytes;
}

}  // namespace qvtest
