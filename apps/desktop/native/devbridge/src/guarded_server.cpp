// The connection loop of the library, kept as it is (keep-alive up to its count and idle time,
// one request at a time), over a stream of our own that counts the head as the library reads it.
#include "guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

namespace tally::devbridge {

namespace {

using Clock = std::chrono::steady_clock;

// Set by a handler on its worker thread, read by the connection loop on the same thread.
thread_local bool close_requested = false;
// Set while a connection beyond the waiting limit is answered on the accepting thread.
thread_local bool shedding = false;

int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{.fd = fd, .events = events, .revents = 0};
  const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

std::chrono::milliseconds to_ms(time_t sec, time_t usec) {
  return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

// A short answer sent without waiting: the connection closes right after it.
void send_final(int fd, std::string_view status) {
  const std::string reply =
      "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (r != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// One request's stream. Until the blank line that ends the head, every byte handed to the library
// is counted against the limits and the deadline; a breach makes every later read and write fail,
// and `refusal()` names the answer to send before closing.
class HeadGuardedStream final : public httplib::Stream {
public:
  HeadGuardedStream(int fd, const ServerLimits& limits, std::atomic<std::size_t>& slow_heads,
                    std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout)
      : fd_(fd), limits_(limits), slow_heads_(slow_heads), read_timeout_(read_timeout),
        write_timeout_(write_timeout), start_(Clock::now()), deadline_(start_ + limits.head_deadline) {}
  ~HeadGuardedStream() override {
    if (slow_) --slow_heads_;
  }
  HeadGuardedStream(const HeadGuardedStream&) = delete;
  HeadGuardedStream& operator=(const HeadGuardedStream&) = delete;

  std::string_view refusal() const { return refusal_; }

  bool is_readable() const override {
    return refusal_.empty() && (pos_ < len_ || wait_for(fd_, POLLIN, read_timeout_) > 0);
  }
  bool is_writable() const override { return refusal_.empty() && wait_for(fd_, POLLOUT, write_timeout_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (!refusal_.empty()) return -1;
    if (pos_ == len_) {
      auto wait = read_timeout_;
      int ready = 0;
      if (head_done_) {
        ready = wait_for(fd_, POLLIN, wait);
      } else {
        // Waits in the head end at the grace (once) and at the deadline.
        for (;;) {
          const auto now = Clock::now();
          if (now >= deadline_) return refuse("408 Request Timeout");
          if (!slow_ && now >= start_ + limits_.head_grace) {
            if (++slow_heads_ > limits_.max_slow_heads) {
              --slow_heads_;
              return refuse("408 Request Timeout");
            }
            slow_ = true;
          }
          const auto until = slow_ ? deadline_ : std::min(deadline_, start_ + limits_.head_grace);
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
          const auto step = std::min(wait, left);
          ready = wait_for(fd_, POLLIN, step);
          if (ready != 0 || step == wait) break;
          wait -= step;
        }
      }
      if (ready <= 0) return -1;
      ssize_t n;
      do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - pos_);
    if (!head_done_) {
      // Hand out no byte past the head's end, so that the body is read as the body.
      for (std::size_t i = 0; i < n; ++i) {
        const char c = buffer_[pos_ + i];
        ++head_bytes_;
        if (c == '\n') {
          if (line_bytes_ == 0 || (line_bytes_ == 1 && last_ == '\r')) {
            head_done_ = true;
            n = i + 1;
            break;
          }
          line_bytes_ = 0;
          first_line_ = false;
        } else {
          ++line_bytes_;
        }
        last_ = c;
        if (line_bytes_ > limits_.max_line_bytes)
          return refuse(first_line_ ? "414 URI Too Long" : "431 Request Header Fields Too Large");
        if (head_bytes_ > limits_.max_head_bytes) return refuse("431 Request Header Fields Too Large");
      }
    }
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

private:
  ssize_t refuse(const char* status) {
    refusal_ = status;
    return -1;
  }

  int fd_;
  const ServerLimits& limits_;
  std::atomic<std::size_t>& slow_heads_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  Clock::time_point start_;
  Clock::time_point deadline_;
  bool slow_ = false;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool head_done_ = false;
  bool first_line_ = true;
  std::size_t line_bytes_ = 0;
  std::size_t head_bytes_ = 0;
  char last_ = 0;
  std::string_view refusal_;
};

// The library's worker pool, with a bound on the connections waiting for a worker. One beyond the
// bound is handled at once on the accepting thread, where the connection loop only answers 503.
class BoundedQueue final : public httplib::TaskQueue {
public:
  BoundedQueue(std::size_t workers, std::size_t max_waiting) : pool_(workers), max_waiting_(max_waiting) {}

  void enqueue(std::function<void()> fn) override {
    if (waiting_.load() >= max_waiting_) {
      shedding = true;
      fn();
      shedding = false;
      return;
    }
    ++waiting_;
    pool_.enqueue([this, fn = std::move(fn)] {
      --waiting_;
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

private:
  httplib::ThreadPool pool_;
  std::size_t max_waiting_;
  std::atomic<std::size_t> waiting_{0};
};

}  // namespace

GuardedServer::GuardedServer(ServerLimits limits) : limits_(limits) {
  new_task_queue = [this] { return new BoundedQueue(limits_.workers, limits_.max_waiting); };
}

void GuardedServer::close_after_reply() { close_requested = true; }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  bool ret = false;
  if (shedding) {
    send_final(sock, "503 Service Unavailable");
  } else {
    const auto read_timeout = to_ms(read_timeout_sec_, read_timeout_usec_);
    const auto write_timeout = to_ms(write_timeout_sec_, write_timeout_usec_);
    const auto idle = std::chrono::seconds(keep_alive_timeout_sec_);
    for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
      // Idle between requests: looked at in short steps, so that stop() is not kept waiting.
      bool readable = false;
      for (auto until = Clock::now() + idle; !readable && svr_sock_ != INVALID_SOCKET && Clock::now() < until;)
        readable = wait_for(sock, POLLIN, std::chrono::milliseconds(100)) > 0;
      if (!readable) break;
      HeadGuardedStream stream(sock, limits_, slow_heads_, read_timeout, write_timeout);
      close_requested = false;
      bool closed = false;
      ret = process_request(stream, count == 1, closed, nullptr);
      if (!stream.refusal().empty()) {
        send_final(sock, stream.refusal());
        ret = false;
        break;
      }
      if (!ret || closed || close_requested) break;
    }
    close_requested = false;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ret;
}

}  // namespace tally::devbridge
