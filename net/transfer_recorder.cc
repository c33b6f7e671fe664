/*
 * Replaces the network with a recorder for the request router. All four table slots funnel into
 * record, which copies the endpoint texts to UTF-8, appends them under g_lock and answers
 * kNotResolved. The constructor installs kRecorder through set_transfers. The destructor restores
 * the real table and drops entries that were never taken. take() hands over the list and empties
 * it under the same lock.
 */
#include "net/transfer_recorder.h"

#include <mutex>
#include <utility>

#include "net/transfer_table.h"
#include "platform/code_page.h"

namespace qv {
namespace {

// The answer to every recorded attempt: the name did not resolve, which
// sends the router on to its next address.
constexpr std::uint32_t kNotResolved = 12007;

std::mutex g_lock;
std::vector<RecordedTransfer> g_recorded;

// A null wide text is recorded as an empty string.
std::string utf8(const char16_t *text) { return text != nullptr ? plat::utf16_to_utf8(text) : std::string(); }

std::uint32_t record(unsigned char proxyFlag, const char *protocol, const char16_t *server, std::int32_t port,
                     const char16_t *proxyServer, const char16_t *urlPath) {
  RecordedTransfer transfer;
  transfer.protocol = protocol != nullptr ? protocol : "";
  transfer.server = utf8(server);
  transfer.port = port;
  transfer.through_proxy = proxyFlag != 0;
  transfer.proxy_server = utf8(proxyServer);
  transfer.url = utf8(urlPath);
  std::lock_guard<std::mutex> guard(g_lock);
  g_recorded.push_back(std::move(transfer));
  // Always this answer, so the router moves on through every address it would try.
  return kNotResolved;
}

std::uint32_t record_get(unsigned char proxyFlag, const char *protocol, const char16_t *server, std::int32_t port,
                         const char16_t *proxyServer, const char16_t *, const char16_t *, const char16_t *,
                         const char16_t *urlPath, const char16_t *, char **, std::uint32_t, unsigned char) {
  return record(proxyFlag, protocol, server, port, proxyServer, urlPath);
}

std::uint32_t record_post(unsigned char proxyFlag, const char *protocol, const char16_t *server, std::int32_t port,
                          const char16_t *proxyServer, const char16_t *, const char16_t *, const char16_t *,
                          const char16_t *urlPath, const char *, char **, std::uint32_t, unsigned char,
                          std::uint32_t) {
  return record(proxyFlag, protocol, server, port, proxyServer, urlPath);
}

// GET, throttled GET, POST and upload slots, in that order; each records the same six values.
constexpr TransferTable kRecorder = {record_get, record_get, record_post, record_post};

}  // namespace

TransferRecorder::TransferRecorder() { set_transfers(&kRecorder); }

TransferRecorder::~TransferRecorder() {
  set_transfers(nullptr);
  std::lock_guard<std::mutex> guard(g_lock);
  g_recorded.clear();
}

std::vector<RecordedTransfer> TransferRecorder::take() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Leaves an empty list in place, so the next take() returns only later attempts.
  return std::exchange(g_recorded, {});
}

}  // namespace qv
