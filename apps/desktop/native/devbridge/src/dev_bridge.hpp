// The dev bridge: the whole back end without a window, served over HTTP on the loopback
// interface to whoever holds the key: scripts, and the page in a real browser.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tally/host/router.hpp"
#include "test_desktop.hpp"

namespace httplib {
class Server;
}

namespace tally::devbridge {

struct Options {
  int port = 17771;  // 0: any free port
  std::string key;   // empty: a fresh random key
};

// Reads TALLYVANE_BRIDGE_PORT and TALLYVANE_BRIDGE_KEY (at least 16 characters).
std::expected<Options, std::string> options_from_environment();

class DevBridge final : public app::Host {
public:
  DevBridge(host::Backend& backend, Options options);
  ~DevBridge() override;

  // Runs the set-up step, binds the port, prints "listening on http://127.0.0.1:PORT" as the
  // first line of standard output and serves until stop(). The error is the line for stderr.
  std::expected<void, std::string> run();
  void stop();

  // The bound port, 0 until the bridge listens.
  int port() const { return port_; }

  void emit(std::string_view event, const nlohmann::json& payload) override;
  std::expected<void, std::string> open_url(const std::string& url) override { return desktop_.open_url(url); }
  std::expected<void, std::string> open_path(const std::string& path) override { return desktop_.open_path(path); }
  std::expected<void, std::string> reveal_path(const std::string& path) override { return desktop_.reveal_path(path); }
  bool is_user_chosen_path(const std::string& path) const override { return chosen_.contains(path); }

private:
  struct Subscriber;

  void install_routes();
  // Runs `fn` on the bridge's own main thread, where the window would run it.
  void on_main(std::function<void()> fn);
  void main_loop();
  // The reply envelope's text, as /invoke sends it.
  std::string invoke(const std::string& name, nlohmann::json args);

  host::Backend& backend_;
  Options options_;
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
};

}  // namespace tally::devbridge
