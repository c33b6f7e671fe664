// A small HTTP server for tests, on 127.0.0.1 and a port of its own. Each
// request it receives is recorded and answered by the next scripted reply: a
// list of steps (send bytes, pause, stall, close, reset) described as data,
// so faults such as a stall in the middle of a body, a malformed status line
// or a dropped connection are one line of a test.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

struct ReplyStep {
  enum class Action {
    kSend,   // write `bytes`
    kPause,  // wait `milliseconds`
    kStall,  // send nothing more until the client goes away or the server stops
    kClose,  // close the connection in order (FIN)
    kReset,  // abort the connection (RST)
    kRepeat, // write `bytes` every `milliseconds` until the client goes away or the server stops
  };
  Action action;
  std::string bytes;
  int milliseconds = 0;
};

// What the server does with one request. A reply that ends without kStall,
// kClose or kReset keeps the connection open for the client's next request.
class ScriptedReply {
 public:
  ScriptedReply &send(std::string bytes);
  ScriptedReply &pause(int milliseconds);
  ScriptedReply &stall();
  ScriptedReply &close();
  ScriptedReply &reset();
  // Endless output: `bytes` again and again, `milliseconds` apart (a trickled
  // body, periodic header lines, interim responses, an endless body).
  ScriptedReply &repeat(std::string bytes, int milliseconds);

  // A whole response: status line, the headers, a Content-Length unless
  // `content_length` is false (then the connection is closed after the
  // body, which is how such a body ends), and the body.
  static ScriptedReply respond(int status, std::string_view reason, std::string_view body,
                               std::vector<std::string> headers = {}, bool content_length = true);
  // The status line and headers of such a response, without the body.
  static std::string head(int status, std::string_view reason, std::vector<std::string> headers);

  const std::vector<ReplyStep> &steps() const { return steps_; }

 private:
  std::vector<ReplyStep> steps_;
};

// A request as the server received it.
struct RecordedRequest {
  std::string request_line;                                  // "GET /path HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The value of the first header of that name (any case), or "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

class ScriptedHttpServer {
 public:
  // Starts listening; throws std::runtime_error when it cannot.
  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer &) = delete;
  ScriptedHttpServer &operator=(const ScriptedHttpServer &) = delete;

  std::uint16_t port() const { return port_; }

  // Queues a reply; requests take the queued replies in order.
  void add_reply(ScriptedReply reply);
  // The reply once the queue is empty (at first: a 500 that closes).
  void set_default_reply(ScriptedReply reply);

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;

  // Stops accepting, ends every connection and waits for its threads.
  void stop();

 private:
  struct ConnectionThread {
    int socket;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void accept_loop();
  void serve(int socket);
  bool read_request(int socket, std::string *pending, RecordedRequest *request);
  bool play(int socket, const ScriptedReply &reply);
  bool send_all(int socket, const std::string &bytes);
  bool wait_while_client_stays(int socket, int milliseconds);
  bool wait_readable(int socket, int milliseconds);
  void reap_finished_connections();

  int listener_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::deque<ScriptedReply> replies_;
  ScriptedReply default_reply_;
  std::vector<RecordedRequest> requests_;
  std::list<ConnectionThread> connections_;
};

}  // namespace qvtest
