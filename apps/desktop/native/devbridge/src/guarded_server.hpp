// The HTTP server of the dev bridge: cpp-httplib's request handling, over connections and workers
// of our own. The library gives each accepted connection one worker of one pool until the
// connection closes, so connections that send nothing, or half a head, or wait for events hold the
// workers that answer commands; it also buffers a request line or a header line of any length, and
// keeps reading a connection whose request it refused (a refused body is read as the next request).
// Here:
//   - a connection waits for its request's head in one room, which a single thread watches with
//     poll(): waiting holds no worker. One that sends no byte for the keep-alive time is closed;
//     with `max_connections` in the room, the one waiting longest makes way for a newcomer;
//   - the request line and each header line hold at most `max_line_bytes`, the whole head at most
//     `max_head_bytes` (else 414 or 431, and the connection closes);
//   - the head arrives within `head_deadline` counted from its first byte (else 408, and the
//     connection closes); one still incomplete after `head_grace` is slow, and at most
//     `max_slow_heads` may be slow at once (one more is answered 408 and closed), so that only a
//     few clients that dribble their heads hold a place in the room, and the bytes read so far,
//     for longer than the grace;
//   - a complete head goes to the lane the chooser names for it. `keyed`: one of `workers` threads
//     kept for requests that carry the key, waited for without bound. `open`: one of
//     `open_workers` threads, for which at most `max_waiting` requests wait (one more is answered
//     503 and closed). `stream`: a reply that lasts (events), on one of `max_streams` threads of
//     its own, and with none free 503;
//   - after its reply, a kept-alive connection goes back to the room: no worker waits for a
//     connection's next request;
//   - a request the bridge refused unread (`close_after_reply`) ends its connection, so its body
//     is never read.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include <httplib.h>

namespace tally::devbridge {

struct ServerLimits {
  std::size_t max_line_bytes = 16 * 1024;
  std::size_t max_head_bytes = 64 * 1024;
  std::chrono::milliseconds head_deadline{5000};
  std::chrono::milliseconds head_grace{500};
  std::size_t max_slow_heads = 16;
  std::size_t max_connections = 512;
  std::size_t workers = 32;
  std::size_t open_workers = 8;
  std::size_t max_waiting = 32;
  std::size_t max_streams = 64;
};

// Which workers serve a request.
enum class Lane { open, keyed, stream };

class GuardedServer final : public httplib::Server {
public:
  // `lane_of` sees a request's method, target, path and headers (no body yet), on the thread that
  // watches the room: it must answer at once. Without one, every request is `keyed`.
  using LaneChooser = std::function<Lane(const httplib::Request& head)>;

  explicit GuardedServer(ServerLimits limits = {}, LaneChooser lane_of = nullptr);

  // Called from a handler: the reply is the last thing this connection carries.
  static void close_after_reply();

  const ServerLimits& limits() const { return limits_; }

private:
  class Connections;

  bool process_and_close_socket(socket_t sock) override;

  ServerLimits limits_;
  LaneChooser lane_of_;
  // The live set of the listening server; null before it listens and once it stopped.
  Connections* connections_ = nullptr;
};

}  // namespace tally::devbridge
