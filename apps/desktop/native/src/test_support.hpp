// Helpers shared by the back end's tests: a host that records what it was asked, a scoped
// environment variable, the back end on a temporary data folder (the folder itself and the
// database helpers come from the data layer's test support), and a fixture around it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db_test_support.hpp"
#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/app/host.hpp"

namespace tally::app::testing {

class RecordingHost : public Host {
public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), payload);
  }
  [[nodiscard]] std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened.push_back(url);
    return {};
  }
  [[nodiscard]] std::expected<void, std::string> open_path(const std::string& path) override {
    std::lock_guard lock(mutex_);
    opened.push_back(path);
    return {};
  }
  [[nodiscard]] std::expected<void, std::string> reveal_path(const std::string& path) override {
    std::lock_guard lock(mutex_);
    revealed.push_back(path);
    return {};
  }
  bool is_user_chosen_path(const std::string& path) const override {
    if (on_chosen_check) on_chosen_check(path);
    std::lock_guard lock(mutex_);
    return chosen.contains(path);
  }

  void record_written_path(const std::string& path) override {
    std::lock_guard lock(mutex_);
    written.push_back(path);
  }

  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  std::vector<std::string> written;
  std::set<std::string> chosen;
  // Called with the path each time a command asks whether the user chose it, before the answer:
  // lets a test hold a command there. Set before the command is dispatched.
  std::function<void(const std::string&)> on_chosen_check;

private:
  mutable std::mutex mutex_;
};

using store::testing::TempDir;

using store::testing::ScopedEnv;

// One reply, waited for when it comes from a worker: the value's text as the hosts send it, and
// that text read back for checks by member name.
struct Reply {
  bool ok = false;
  nlohmann::json value;
  std::string text;
};

// Collects replies; safe to drop before a late reply arrives.
class ReplyBox {
public:
  ReplyFn fn() {
    return [s = state_](bool ok, ReplyValue value) {
      auto text = value.dump();
      auto read = nlohmann::json::parse(text);
      std::lock_guard lock(s->mutex);
      s->replies.push_back({ok, std::move(read), std::move(text)});
      s->cv.notify_all();
    };
  }
  // The first reply, waiting up to `timeout` for it. TALLY_TEST_TIME_SCALE (a whole number)
  // stretches the wait for builds that run several times slower, the sanitized one.
  std::optional<Reply> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const char* scale = std::getenv("TALLY_TEST_TIME_SCALE");
    if (scale && std::atoi(scale) > 1) timeout *= std::atoi(scale);
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, timeout, [this] { return !state_->replies.empty(); })) {
      return std::nullopt;
    }
    return state_->replies.front();
  }
  std::size_t count() {
    std::lock_guard lock(state_->mutex);
    return state_->replies.size();
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Reply> replies;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The back end set up on a fresh temporary data folder. SMTP passwords go to the sealed fallback
// with a key in a second temporary folder, never to the user's own keyring or configuration.
struct TestApp {
  TempDir dir;
  TempDir config_dir;
  RecordingHost host;
  std::unique_ptr<App> app;

  TestApp() {
    ScopedEnv env("TALLYVANE_DATA_DIR", dir.path().string());
    auto made = setup_app(host, {.scheduler = false, .warm_page_cache = false});
    if (!made) throw std::runtime_error("setup_app failed: " + made.error());
    app = std::move(*made);
    app->mail().vault = mail::PasswordVault{mail::unreachable_credential_store(), "app.tallyvane.desktop.test",
                                            mail::PasswordBox(config_dir.path() / "smtp-password.key")};
  }

  // Dispatches a synchronous or task command and waits for its reply; nullopt when the name
  // was not handled.
  std::optional<Reply> call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    ReplyBox box;
    if (!dispatch_command(*app, name, std::move(args), box.fn())) return std::nullopt;
    return box.wait();
  }
};

// A test on a fresh back end, with reply checks by command name.
class CommandTest : public ::testing::Test {
protected:
  // The reply value of a command that must succeed.
  nlohmann::json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    std::optional<Reply> r = t.call(name, std::move(args));
    EXPECT_TRUE(r && r->ok) << name << ": " << (r ? r->value.dump() : "not handled");
    return r ? r->value : nlohmann::json();
  }
  // The error text of a command that must fail.
  std::string fails(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    std::optional<Reply> r = t.call(name, std::move(args));
    EXPECT_TRUE(r && !r->ok) << name << ": " << (r ? r->value.dump() : "not handled");
    return r && r->value.is_string() ? r->value.get<std::string>() : "";
  }

  TestApp t;
};

}  // namespace tally::app::testing
