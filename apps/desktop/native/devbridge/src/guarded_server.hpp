// The HTTP server of the dev bridge: cpp-httplib's, with the limits it lacks on what a client
// sends before it is known to hold the key. The library buffers a request line or a header line
// of any length, keeps reading a connection whose request it refused (a refused body is read as
// the next request), and lets a client that sends a byte now and then hold a worker for ever.
// Here:
//   - the request line and each header line hold at most `max_line_bytes`, the whole head at most
//     `max_head_bytes` (else 414 or 431, and the connection closes);
//   - the request line and headers arrive within one `head_deadline` counted from their first
//     byte (else 408, and the connection closes);
//   - a head still incomplete after `head_grace` is slow, and at most `max_slow_heads` may be slow
//     at once (one more is answered 408 and closed): honest clients on loopback send their head at
//     once, so slow ones cannot hold more than that many workers, and the rest stay free;
//   - a request the bridge refused unread (`close_after_reply`) ends its connection, so its body
//     is never read;
//   - at most `max_waiting` connections wait for a worker; one more is answered 503 and closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace tally::devbridge {

struct ServerLimits {
  std::size_t max_line_bytes = 16 * 1024;
  std::size_t max_head_bytes = 64 * 1024;
  std::chrono::milliseconds head_deadline{5000};
  std::chrono::milliseconds head_grace{500};
  std::size_t max_slow_heads = 16;
  std::size_t workers = 32;
  std::size_t max_waiting = 32;
};

class GuardedServer final : public httplib::Server {
public:
  explicit GuardedServer(ServerLimits limits = {});

  // Called from a handler: the reply is the last thing this connection carries.
  static void close_after_reply();

  const ServerLimits& limits() const { return limits_; }

private:
  bool process_and_close_socket(socket_t sock) override;

  ServerLimits limits_;
  std::atomic<std::size_t> slow_heads_{0};
};

}  // namespace tally::devbridge
