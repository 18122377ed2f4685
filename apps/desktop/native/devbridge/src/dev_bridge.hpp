// The dev bridge: the whole back end without a window, served over HTTP on the loopback
// interface to whoever holds the key: scripts, and the page in a real browser.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guarded_server.hpp"
#include "tally/host/opener.hpp"
#include "tally/host/router.hpp"
#include "test_desktop.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace tally::devbridge {

struct Options {
  int port = 17771;          // 0: any free port
  std::string key;           // empty: a fresh random key
  bool test_routes = false;  // serve /test/dialog and /test/opened
  ServerLimits limits;       // what a connection may send before it is refused, and the workers
};

// Reads TALLYVANE_BRIDGE_PORT, TALLYVANE_BRIDGE_KEY (at least 16 characters) and
// TALLYVANE_BRIDGE_TEST ("1" serves the /test/ routes).
[[nodiscard]] std::expected<Options, std::string> options_from_environment();

// The largest request body the bridge reads: a text file of the 20 MB that read_text_file allows,
// written back with JSON's escapes, fits.
inline constexpr std::size_t max_body_bytes = 32u << 20;

// The name of the cookie that a browser shows instead of the key.
inline constexpr const char* session_cookie = "tallyvane_session";

class DevBridge final : public app::Host {
public:
  DevBridge(host::Backend& backend, Options options);
  ~DevBridge() override;

  // Runs the set-up step, binds the port, prints "listening on http://127.0.0.1:PORT" as the
  // first line of standard output and "open http://127.0.0.1:PORT/?token=…" (the one-time address
  // for a browser) as the second, and serves until stop(). The error is the line for stderr.
  [[nodiscard]] std::expected<void, std::string> run();
  void stop();

  // The bound port, 0 until the bridge listens.
  int port() const { return port_; }
  // The one-time address printed at start; empty until the bridge listens.
  std::string browser_url() const;

  void emit(std::string_view event, const nlohmann::json& payload) override;
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) override { return host::open_link(desktop_, url); }
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string& path) override { return desktop_.open_path(path); }
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string& path) override {
    return host::reveal_file(desktop_, chosen_, path);
  }
  bool is_user_chosen_path(const std::string& path) const override { return chosen_.contains(path); }
  void record_written_path(const std::string& path) override { chosen_.record_written(path); }

private:
  struct Subscriber;

  void install_routes();
  // The key in the X-Tallyvane-Key header, or the session cookie a browser got for its token.
  bool is_authorised(const httplib::Request& req) const;
  // The workers a request goes to, from its head: see GuardedServer.
  Lane lane_of(const httplib::Request& head) const;
  // GET / and /index.html: the page for a browser with the cookie; a valid one-time token is
  // exchanged for the cookie first.
  void serve_page(const httplib::Request& req, httplib::Response& res, std::string_view html);
  // Runs `fn` on the bridge's own main thread, where the window would run it.
  void on_main(std::function<void()> fn);
  void main_loop();
  // The reply envelope's text, as /invoke sends it.
  std::string invoke(const std::string& name, nlohmann::json args);

  host::Backend& backend_;
  Options options_;
  std::string session_;  // the cookie's value, as secret as the key
  mutable std::mutex token_mutex_;
  std::string token_;  // the one-time token; empty once exchanged
  std::string origin_;  // "http://127.0.0.1:PORT", known once bound
  std::string host_header_;
  std::atomic<int> port_{0};

  host::ChosenPaths chosen_;
  TestDesktop desktop_;
  host::Plugins plugins_;
  host::Router router_;
  std::unique_ptr<httplib::Server> server_;

  std::mutex main_mutex_;
  std::condition_variable main_wake_;
  std::deque<std::function<void()>> main_queue_;
  bool main_stopping_ = false;
  std::thread main_thread_;

  std::mutex subscribers_mutex_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  bool events_stopping_ = false;  // under subscribers_mutex_
};

}  // namespace tally::devbridge
