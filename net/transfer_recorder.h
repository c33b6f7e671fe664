// Transfers recorded instead of sent. While a recorder lives, the request
// router's attempts reach it in place of the network: each is kept (server,
// port, protocol, proxy, URL) and answered as a name that did not resolve,
// so the router goes on through every address it would try, in its order.
// Nothing is sent and no file is written. One recorder at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct RecordedTransfer {
  std::string protocol;
  std::string server;
  std::int32_t port = 0;
  bool through_proxy = false;
  std::string proxy_server;
  std::string url;
};

class TransferRecorder {
 public:
  TransferRecorder();
  ~TransferRecorder();
  TransferRecorder(const TransferRecorder &) = delete;
  TransferRecorder &operator=(const TransferRecorder &) = delete;

  // The attempts so far, in order; take() also forgets them.
  std::vector<RecordedTransfer> take();
};

}  // namespace qv
