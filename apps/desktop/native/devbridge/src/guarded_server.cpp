// The library's accepting loop and request handling are kept as they are; what happens to a
// connection between being accepted and its reply is ours: the room, where heads arrive, and the
// lanes of workers that serve complete requests.
//
// A connection's life: admitted to the room (from the accepting thread) -> its head read there, as
// it arrives, against the limits -> handed with the bytes read so far to a worker of its lane ->
// the library reads the rest (the body) and replies -> back to the room when kept alive, else
// closed. Only the room's thread touches a connection in the room; only its worker one in a lane.
#include "guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace tally::devbridge {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Set by a handler on its worker thread, read after the reply on the same thread.
thread_local bool close_requested = false;

int wait_for(int fd, short events, milliseconds timeout) {
  pollfd p{.fd = fd, .events = events, .revents = 0};
  const int ms = static_cast<int>(std::max<milliseconds::rep>(0, timeout.count()));
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

milliseconds to_ms(time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); }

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

// One connection between replies: its socket, what was read of it and not yet handed to the
// library, and how far its current head got.
struct Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Ready for the next head; `rest` is what a worker read past the last request.
  void next_head(std::string rest, Clock::time_point now) {
    bytes = std::move(rest);
    first_byte = bytes.empty() ? Clock::time_point{} : now;
    scanned = line_bytes = 0;
    first_line = true;
    last = 0;
    head_done = false;
  }

  const int fd;
  std::string bytes;
  Clock::time_point since;       // entered the room
  Clock::time_point first_byte;  // of this head; zero until one came
  bool slow = false;             // holds one of the slow places
  std::size_t served = 0;        // requests answered on this connection
  std::size_t scanned = 0;       // bytes of `bytes` looked at for the head's end
  std::size_t line_bytes = 0;
  bool first_line = true;
  char last = 0;
  bool head_done = false;
};

// Looks at the bytes that came since the last look: marks the head's end when it is there, or
// names the answer for a head over a limit. No byte past the head's end is looked at, so that the
// body is read as the body.
std::string_view scan_head(Connection& c, const ServerLimits& limits) {
  while (!c.head_done && c.scanned < c.bytes.size()) {
    const char ch = c.bytes[c.scanned++];
    if (ch == '\n') {
      if (c.line_bytes == 0 || (c.line_bytes == 1 && c.last == '\r')) {
        c.head_done = true;
        break;
      }
      c.line_bytes = 0;
      c.first_line = false;
    } else {
      ++c.line_bytes;
    }
    c.last = ch;
    if (c.line_bytes > limits.max_line_bytes)
      return c.first_line ? "414 URI Too Long" : "431 Request Header Fields Too Large";
    if (c.scanned > limits.max_head_bytes) return "431 Request Header Fields Too Large";
  }
  return {};
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A complete head read as far as the lane chooser needs it: method, target, path and headers,
// the target and path as the library's routing sees them (the fragment dropped, the path's
// escapes undone by the library's own decoder). The library parses the same bytes again for the
// request itself, and answers what is malformed.
httplib::Request head_of(std::string_view head) {
  httplib::Request req;
  auto end = head.find('\n');
  const auto line = trimmed(head.substr(0, end));
  const auto first = line.find(' ');
  const auto second = line.rfind(' ');
  if (first != std::string_view::npos && second > first) {
    req.method = line.substr(0, first);
    const auto target = line.substr(first + 1, second - first - 1);
    req.target = target.substr(0, target.find('#'));
    req.version = line.substr(second + 1);
  }
  req.path = httplib::detail::decode_url(req.target.substr(0, req.target.find('?')), false);
  while (end != std::string_view::npos) {
    head.remove_prefix(end + 1);
    end = head.find('\n');
    const auto field = head.substr(0, end);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace(std::string(field.substr(0, colon)), std::string(trimmed(field.substr(colon + 1))));
  }
  return req;
}

// One request's stream for the library: first the bytes the room read, then the socket.
class BufferedStream final : public httplib::Stream {
public:
  BufferedStream(int fd, std::string bytes, milliseconds read_timeout, milliseconds write_timeout)
      : fd_(fd), bytes_(std::move(bytes)), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // What was read and not handed out: the start of the connection's next request.
  std::string rest() && { return bytes_.substr(pos_); }

  bool is_readable() const override { return pos_ < bytes_.size() || wait_for(fd_, POLLIN, read_timeout_) > 0; }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_timeout_) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < bytes_.size()) {
      const std::size_t n = std::min(size, bytes_.size() - pos_);
      std::memcpy(ptr, bytes_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    if (wait_for(fd_, POLLIN, read_timeout_) <= 0) return -1;
    ssize_t n;
    do n = ::recv(fd_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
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
  int fd_;
  std::string bytes_;
  std::size_t pos_ = 0;
  milliseconds read_timeout_;
  milliseconds write_timeout_;
};

// A lane: up to `max_threads` workers, started as the work needs them, and a line of at most
// `max_waiting` connections for them.
class Workers {
public:
  using Serve = std::function<void(std::unique_ptr<Connection>)>;

  Workers(std::size_t max_threads, std::size_t max_waiting, Serve serve)
      : max_threads_(max_threads), max_waiting_(max_waiting), serve_(std::move(serve)) {}
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Takes the connection unless the lane is full (or stopping); then `c` is left as it was.
  bool take(std::unique_ptr<Connection>& c) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    const std::size_t free = idle_ + (max_threads_ - threads_.size());
    if (queue_.size() >= free && queue_.size() - free >= max_waiting_) return false;
    queue_.push_back(std::move(c));
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { run(); });
        ++idle_;  // counted before it runs: it starts waiting for work, under this lock
      } catch (const std::system_error&) {
        if (idle_ == 0 && threads_.empty()) {
          c = std::move(queue_.back());
          queue_.pop_back();
          return false;
        }
      }
    }
    lock.unlock();  // so that the worker woken does not wait for the lock at once
    wake_.notify_one();
    return true;
  }

  // Closes the connections still waiting and waits for the requests being served.
  void stop() {
    std::deque<std::unique_ptr<Connection>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto c = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      serve_(std::move(c));
      lock.lock();
      ++idle_;
    }
  }

  const std::size_t max_threads_;
  const std::size_t max_waiting_;
  Serve serve_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Connection>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

// The library's task queue for one listening run: its accepting loop hands every new socket here
// (through process_and_close_socket, on the accepting thread, which must not wait).
class GuardedServer::Connections final : public httplib::TaskQueue {
public:
  explicit Connections(GuardedServer& server)
      : server_(server), limits_(server.limits_), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        read_timeout_(to_ms(server.read_timeout_sec_, server.read_timeout_usec_)),
        write_timeout_(to_ms(server.write_timeout_sec_, server.write_timeout_usec_)),
        idle_(std::chrono::seconds(server.keep_alive_timeout_sec_)),
        keyed_(limits_.workers, SIZE_MAX, [this](auto c) { serve(std::move(c)); }),
        open_(limits_.open_workers, limits_.max_waiting, [this](auto c) { serve(std::move(c)); }),
        streams_(limits_.max_streams, 0, [this](auto c) { serve(std::move(c)); }) {
    watcher_ = std::thread([this] { watch(); });
  }
  ~Connections() override {
    shutdown();
    server_.connections_ = nullptr;
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  void enqueue(std::function<void()> fn) override { fn(); }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake();
    if (watcher_.joinable()) watcher_.join();
    keyed_.stop();
    open_.stop();
    streams_.stop();
    // Connections accepted before the stop that the room never took in: closed with the rest.
    std::lock_guard lock(mutex_);
    arriving_.clear();
  }

  // A new connection, or one back from a worker after its reply: to the room.
  void arrive(std::unique_ptr<Connection> c) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      arriving_.push_back(std::move(c));
    }
    wake();
  }

private:
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  // The room's thread: reads heads as they arrive, holds connections to their limits, and hands
  // complete heads to their lanes.
  void watch() {
    std::vector<std::unique_ptr<Connection>> room;
    std::vector<pollfd> polled;
    for (;;) {
      std::vector<std::unique_ptr<Connection>> arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        arrived.swap(arriving_);
      }
      auto now = Clock::now();
      for (auto& c : arrived) {
        if (room.size() >= limits_.max_connections) {
          // The one waiting longest makes way: a client about to send its request never waits long.
          auto oldest = std::min_element(room.begin(), room.end(),
                                         [](const auto& a, const auto& b) { return a->since < b->since; });
          leave(*oldest);
          room.erase(oldest);
        }
        c->since = now;
        room.push_back(std::move(c));
        // A kept-alive connection may have brought its next head along already.
        if (!room.back()->bytes.empty()) look(room.back());
        if (!room.back()) room.pop_back();
      }

      polled.assign(1, pollfd{.fd = wake_fd_, .events = POLLIN, .revents = 0});
      auto next = now + milliseconds(1000);
      for (const auto& c : room) {
        polled.push_back(pollfd{.fd = c->fd, .events = POLLIN, .revents = 0});
        next = std::min(next, next_deadline(*c));
      }
      const auto wait = std::chrono::duration_cast<milliseconds>(next - now) + milliseconds(1);
      if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<milliseconds::rep>(0, wait.count()))) < 0 &&
          errno != EINTR)
        break;
      if (polled[0].revents) {
        std::uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
      }
      now = Clock::now();
      for (std::size_t i = 0; i < room.size(); ++i) {
        auto& c = room[i];
        if (polled[i + 1].revents) receive(c, now);
        if (c) check_time(c, now);
      }
      std::erase(room, nullptr);
    }
  }

  // Reads what arrived; a peer that closed or failed leaves the room.
  void receive(std::unique_ptr<Connection>& c, Clock::time_point now) {
    char buffer[4096];
    ssize_t n;
    do n = ::recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) return leave(c);
    if (c->bytes.empty()) c->first_byte = now;
    c->bytes.append(buffer, static_cast<std::size_t>(n));
    look(c);
  }

  // Looks for the head's end in what arrived: refused over a limit, handed on when complete.
  void look(std::unique_ptr<Connection>& c) {
    if (const auto refusal = scan_head(*c, limits_); !refusal.empty()) {
      send_final(c->fd, refusal);
      return leave(c);
    }
    if (c->head_done) hand_on(c);
  }

  void check_time(std::unique_ptr<Connection>& c, Clock::time_point now) {
    if (c->bytes.empty()) {
      if (now - c->since >= idle_) leave(c);  // nothing asked: closed without a word, as at keep-alive's end
      return;
    }
    if (now >= c->first_byte + limits_.head_deadline) {
      send_final(c->fd, "408 Request Timeout");
      return leave(c);
    }
    if (!c->slow && now >= c->first_byte + limits_.head_grace) {
      if (slow_heads_ >= limits_.max_slow_heads) {
        send_final(c->fd, "408 Request Timeout");
        return leave(c);
      }
      c->slow = true;
      ++slow_heads_;
    }
  }

  Clock::time_point next_deadline(const Connection& c) const {
    if (c.bytes.empty()) return c.since + idle_;
    return c.slow ? c.first_byte + limits_.head_deadline : c.first_byte + limits_.head_grace;
  }

  // A connection leaving the room gives its slow place, if it held one, back.
  void give_back_slow_place(Connection& c) {
    if (!c.slow) return;
    c.slow = false;
    --slow_heads_;
  }

  // Out of the room, closed.
  void leave(std::unique_ptr<Connection>& c) {
    give_back_slow_place(*c);
    c.reset();
  }

  void hand_on(std::unique_ptr<Connection>& c) {
    give_back_slow_place(*c);
    const Lane lane = server_.lane_of_ ? server_.lane_of_(head_of(std::string_view(c->bytes).substr(0, c->scanned)))
                                       : Lane::keyed;
    auto& workers = lane == Lane::keyed ? keyed_ : lane == Lane::stream ? streams_ : open_;
    if (workers.take(c)) return;
    send_final(c->fd, "503 Service Unavailable");
    c.reset();
  }

  // On a worker: one request, read and answered by the library.
  void serve(std::unique_ptr<Connection> c) {
    BufferedStream stream(c->fd, std::move(c->bytes), read_timeout_, write_timeout_);
    close_requested = false;
    bool closed = false;
    const bool last = ++c->served >= server_.keep_alive_max_count_;
    const bool answered = server_.process_request(stream, last, closed, nullptr);
    const bool again = answered && !closed && !last && !close_requested;
    close_requested = false;
    if (!again) return;
    c->next_head(std::move(stream).rest(), Clock::now());
    arrive(std::move(c));
  }

  GuardedServer& server_;
  const ServerLimits& limits_;
  const int wake_fd_;
  const milliseconds read_timeout_;
  const milliseconds write_timeout_;
  const milliseconds idle_;
  std::size_t slow_heads_ = 0;  // the room's thread's own

  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> arriving_;
  bool stopping_ = false;

  Workers keyed_;
  Workers open_;
  Workers streams_;
  std::thread watcher_;
};

GuardedServer::GuardedServer(ServerLimits limits, LaneChooser lane_of)
    : limits_(limits), lane_of_(std::move(lane_of)) {
  new_task_queue = [this] {
    // Called once the socket listens. The library listens with a backlog of 5: with the accepting
    // thread short of CPU for a moment, a sixth connection's SYN is dropped and retried a second
    // later, so a crowd of connections delayed everyone's requests by whole seconds.
    ::listen(svr_sock_, SOMAXCONN);
    connections_ = new Connections(*this);
    return connections_;
  };
}

void GuardedServer::close_after_reply() { close_requested = true; }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  connections_->arrive(std::make_unique<Connection>(sock));
  return true;
}

}  // namespace tally::devbridge
