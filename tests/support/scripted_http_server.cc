/*
 * A loopback HTTP server whose accept thread gives each connection a thread of its own. That
 * thread reads requests one after another, records each under mutex_, and takes the next queued
 * ScriptedReply or a copy of the default. It then plays the reply's steps outside the lock. A wake
 * pipe, written once by stop(), is polled beside every socket, so blocked reads, writes and pauses
 * all end when stopping_ is set. When play returns false the connection is closed, and its thread
 * marks itself done for the accept loop to join.
 */
#include "tests/support/scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qvtest {
namespace {

// Caps the bytes buffered while looking for the end of a request head, and bounds the
// Content-Length digits parsed.
constexpr std::size_t kMaxRequestHead = 1 << 20;

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

ScriptedReply &ScriptedReply::send(std::string bytes) {
  steps_.push_back({ReplyStep::Action::kSend, std::move(bytes), 0});
  return *this;
}

ScriptedReply &ScriptedReply::pause(int milliseconds) {
  steps_.push_back({ReplyStep::Action::kPause, {}, milliseconds});
  return *this;
}

ScriptedReply &ScriptedReply::stall() {
  steps_.push_back({ReplyStep::Action::kStall, {}, 0});
  return *this;
}

ScriptedReply &ScriptedReply::close() {
  steps_.push_back({ReplyStep::Action::kClose, {}, 0});
  return *this;
}

ScriptedReply &ScriptedReply::reset() {
  steps_.push_back({ReplyStep::Action::kReset, {}, 0});
  return *this;
}

ScriptedReply &ScriptedReply::repeat(std::string bytes, int milliseconds) {
  steps_.push_back({ReplyStep::Action::kRepeat, std::move(bytes), milliseconds});
  return *this;
}

// head(200, "OK", {"X: 1"}) gives "HTTP/1.1 200 OK\r\nX: 1\r\n\r\n".
std::string ScriptedReply::head(int status, std::string_view reason, std::vector<std::string> headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const std::string &header : headers) text += header + "\r\n";
  return text + "\r\n";
}

ScriptedReply ScriptedReply::respond(int status, std::string_view reason, std::string_view body,
                                     std::vector<std::string> headers, bool content_length) {
  // respond(200, "OK", "hi") queues "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi" as one kSend
  // and keeps the connection. Without the length, a kClose follows so that the client can see
  // where the body ends.
  if (content_length) headers.push_back("Content-Length: " + std::to_string(body.size()));
  ScriptedReply reply;
  reply.send(head(status, reason, std::move(headers)) + std::string(body));
  if (!content_length) reply.close();
  return reply;
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (equal_no_case(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto &entry : headers) {
    if (equal_no_case(entry.first, name)) return true;
  }
  return false;
}

ScriptedHttpServer::ScriptedHttpServer() {
  // Until set_default_reply is called, an unscripted request gets a 500 and a close, so a missing
  // reply fails the test instead of hanging it.
  default_reply_ = ScriptedReply::respond(500, "No Scripted Reply", "", {"Connection: close"}).close();
  // Non-blocking, so the single write in stop() cannot block; the pipe is only ever polled, never
  // read.
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("scripted server: pipe failed");
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("scripted server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one it chose.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error(std::string("scripted server: cannot listen: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stop();
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

void ScriptedHttpServer::add_reply(ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

void ScriptedHttpServer::set_default_reply(ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_reply_ = std::move(reply);
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::stop() {
  // exchange makes stop idempotent, so the destructor's call after a test's own stop does nothing.
  if (stopping_.exchange(true)) return;
  // The pipe stays readable from now on, which wakes every wait of the server.
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(wake_pipe_[1], &byte, 1);
  // The acceptor is joined before listener_ is closed, so its poll never sees a closed descriptor.
  // Once it has exited, no new entry can reach connections_.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  // Joined outside the lock: a connection may be recording its request.
  std::list<ConnectionThread> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running.splice(running.end(), connections_);
  }
  for (ConnectionThread &connection : running) {
    if (connection.thread.joinable()) connection.thread.join();
  }
}

void ScriptedHttpServer::reap_finished_connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      // done is set only after serve has returned, so this join does not wait long.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void ScriptedHttpServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket < 0) continue;
    // Finished threads are joined here, on each new connection, so they do not pile up during a
    // long test.
    reap_finished_connections();
    // The lock is held while the thread is stored, so reap_finished_connections cannot find this
    // entry done and join it before its std::thread is assigned. std::list keeps the captured
    // reference valid while other entries are erased.
    std::lock_guard<std::mutex> lock(mutex_);
    ConnectionThread &connection = connections_.emplace_back();
    connection.thread = std::thread([this, socket, &connection] {
      serve(socket);
      connection.done = true;
    });
  }
}

bool ScriptedHttpServer::wait_readable(int socket, int milliseconds) {
  pollfd fds[2] = {{socket, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  int ready = poll(fds, 2, milliseconds);
  // Returns false on timeout, poll error or stop. It returns true for any event on the socket,
  // including hang-up or error, which the caller's recv then reports as 0 or -1.
  if (ready <= 0 || stopping_) return false;
  return fds[0].revents != 0;
}

bool ScriptedHttpServer::read_request(int socket, std::string *pending, RecordedRequest *request) {
  std::size_t head_end;
  // Bytes left in pending from a pipelined earlier request are searched before any more is read.
  while ((head_end = pending->find("\r\n\r\n")) == std::string::npos) {
    if (pending->size() > kMaxRequestHead || !wait_readable(socket, -1)) return false;
    char buffer[16384];
    ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return false;
    pending->append(buffer, static_cast<std::size_t>(got));
  }
  std::string_view head(pending->data(), head_end);
  std::size_t line_end = head.find("\r\n");
  request->request_line = std::string(head.substr(0, line_end));
  std::size_t body_length = 0;
  // Each pass takes the line after line_end. The last header has no CRLF inside head, so line_end
  // turns npos and substr takes the rest, which ends the loop.
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    std::size_t colon = line.find(':');
    // Lines without a colon are neither parsed nor recorded.
    if (colon == std::string_view::npos) continue;
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    // A repeated Content-Length restarts the count, so the last one wins. The check before each
    // digit keeps the value below about ten times kMaxRequestHead: "12" gives 1, then 12, while
    // "1a" fails the request.
    if (equal_no_case(name, "Content-Length")) {
      body_length = 0;
      for (char c : value) {
        if (c < '0' || c > '9' || body_length > kMaxRequestHead) return false;
        body_length = body_length * 10 + static_cast<std::size_t>(c - '0');
      }
    }
    request->headers.emplace_back(std::move(name), std::move(value));
  }
  // Drops the head and its blank line (4 bytes) but keeps any body bytes already read.
  pending->erase(0, head_end + 4);
  while (pending->size() < body_length) {
    if (!wait_readable(socket, -1)) return false;
    char buffer[16384];
    ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) return false;
    pending->append(buffer, static_cast<std::size_t>(got));
  }
  request->body = pending->substr(0, body_length);
  // Bytes after the body stay in pending for the next request on this connection.
  pending->erase(0, body_length);
  return true;
}

bool ScriptedHttpServer::send_all(int socket, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end
    // the test process.
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd fds[2] = {{socket, POLLOUT, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    // POLLERR or POLLHUP on the socket means the client is gone, so the rest is not sent.
    if (stopping_ || (fds[0].revents & (POLLERR | POLLHUP)) != 0) return false;
  }
  return true;
}

// Waits `milliseconds`, dropping whatever the client sends; false once the
// client has gone or the server stops.
bool ScriptedHttpServer::wait_while_client_stays(int socket, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The full wait has passed, so this returns true unless the server is stopping, and kRepeat
    // then sends again.
    if (left.count() <= 0) return !stopping_;
    if (!wait_readable(socket, static_cast<int>(left.count()))) {
      if (stopping_) return false;
      continue;
    }
    char buffer[4096];
    ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
  }
}

bool ScriptedHttpServer::play(int socket, const ScriptedReply &reply) {
  // A false return makes serve close the connection; true lets it read the next request.
  for (const ReplyStep &step : reply.steps()) {
    switch (step.action) {
      case ReplyStep::Action::kSend:
        if (!send_all(socket, step.bytes)) return false;
        break;
      case ReplyStep::Action::kRepeat:
        // This loop leaves only by returning false, so it never falls through into kPause.
        for (;;) {
          if (!send_all(socket, step.bytes) || !wait_while_client_stays(socket, step.milliseconds)) return false;
        }
      case ReplyStep::Action::kPause: {
        pollfd wake = {wake_pipe_[0], POLLIN, 0};
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
        while (!stopping_) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
          if (left.count() <= 0) break;
          // Only the wake pipe is polled, so client bytes stay unread. The result is ignored
          // because the remaining time is recomputed on each pass.
          poll(&wake, 1, static_cast<int>(left.count()));
        }
        if (stopping_) return false;
        break;
      }
      case ReplyStep::Action::kStall:
        // Reads and drops whatever comes until the client closes.
        for (;;) {
          if (!wait_readable(socket, -1)) return false;
          char buffer[4096];
          ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
        }
      case ReplyStep::Action::kClose:
        // FIN first, then wait for the client to close its side, so that no
        // unread byte turns the close into a reset.
        shutdown(socket, SHUT_WR);
        // Waits at most 50 times 100 ms, about five seconds, for the client's close before the
        // socket is closed anyway.
        for (int rounds = 0; rounds < 50; ++rounds) {
          if (!wait_readable(socket, 100)) continue;
          char buffer[4096];
          ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        // Always false, so no step after kClose is played and serve closes the socket.
        return false;
      case ReplyStep::Action::kReset: {
        // A zero linger time makes the close in serve send a reset instead of a FIN.
        linger abort_on_close = {1, 0};
        setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
        return false;
      }
    }
  }
  return true;
}

void ScriptedHttpServer::serve(int socket) {
  std::string pending;
  for (;;) {
    RecordedRequest request;
    if (!read_request(socket, &pending, &request)) break;
    ScriptedReply reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request is recorded before a reply is chosen, so a test sees it even when its reply
      // stalls.
      requests_.push_back(request);
      if (replies_.empty()) {
        // Copied, not moved, so the default also answers every later unscripted request.
        reply = default_reply_;
      } else {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    // The reply is played outside the lock, so a stall or pause blocks neither other connections
    // nor requests().
    if (!play(socket, reply)) break;
  }
  ::close(socket);
}

}  // namespace qvtest
