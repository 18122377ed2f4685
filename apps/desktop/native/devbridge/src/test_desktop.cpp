// Queue-answered dialogs and a recording opener.
#include "test_desktop.hpp"

#include <filesystem>

namespace tally::devbridge {

using nlohmann::json;

void TestDesktop::queue_answer(std::string kind, json value) {
  // One mutex guards both the answer queue and the record, so requests on different threads may
  // fill and read them at once.
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::move(kind), std::move(value));
}

json TestDesktop::opened() const {
  // The return value is copied while the lock is held, so the caller can serialise its copy as new
  // entries arrive.
  std::lock_guard lock(mutex_);
  return opened_;
}

void TestDesktop::record(json entry) {
  std::lock_guard lock(mutex_);
  opened_.push_back(std::move(entry));
}

// Answers are taken oldest first, and one is used up even when its kind doesn't match: with
// "confirm" then "open" queued, a first open dialog fails and a second one gets the "open" answer.
[[nodiscard]] std::expected<json, std::string> TestDesktop::next_answer(std::string_view kind) {
  std::lock_guard lock(mutex_);
  if (answers_.empty())
    return std::unexpected("No answer queued for this " + std::string(kind) + " dialog (POST /test/dialog)");
  // The pair is moved into locals first, because pop_front destroys the element.
  auto [queued_kind, value] = std::move(answers_.front());
  answers_.pop_front();
  if (!queued_kind.empty() && queued_kind != kind)
    return std::unexpected("The queued dialog answer is for a " + queued_kind + " dialog, not a " + std::string(kind) +
                           " dialog");
  return value;
}

void TestDesktop::message(const std::string& title, const std::string& text, host::MessageKind,
                          std::function<void()> done) {
  // No queued answer is needed here. record has released the mutex by the time done runs, so the
  // callback may call back into this object without deadlocking.
  record({{"kind", "message"}, {"title", title}, {"message", text}});
  done();
}

void TestDesktop::confirm(const std::string&, const std::string&,
                          std::function<void(std::expected<bool, std::string>)> done) {
  auto answer = next_answer("confirm");
  if (!answer) return done(std::unexpected(answer.error()));
  // The type is checked first because get<bool> throws on any other JSON type.
  if (!answer->is_boolean()) return done(std::unexpected(std::string("A confirm dialog answer must be true or false")));
  done(answer->get<bool>());
}

void TestDesktop::open(const host::OpenRequest&,
                       std::function<void(std::expected<std::vector<std::string>, std::string>)> done) {
  auto answer = next_answer("open");
  if (!answer) return done(std::unexpected(answer.error()));
  // A string gives one path and an array gives its paths in order. Null leaves the list empty and
  // still counts as success, just as an empty array does.
  std::vector<std::string> paths;
  if (answer->is_string()) {
    paths.push_back(answer->get<std::string>());
  } else if (answer->is_array()) {
    for (const auto& p : *answer) {
      // One entry that isn't a string rejects the whole answer, and the paths gathered so far are
      // dropped.
      if (!p.is_string()) return done(std::unexpected(std::string("An open dialog answer must be paths")));
      paths.push_back(p.get<std::string>());
    }
  } else if (!answer->is_null()) {
    return done(std::unexpected(std::string("An open dialog answer must be a path, a list of paths or null")));
  }
  done(std::move(paths));
}

void TestDesktop::save(const host::SaveRequest&,
                       std::function<void(std::expected<std::optional<std::string>, std::string>)> done) {
  auto answer = next_answer("save");
  if (!answer) return done(std::unexpected(answer.error()));
  // Null succeeds with an empty optional, which keeps "no path picked" apart from an error.
  if (answer->is_null()) return done(std::optional<std::string>{});
  if (!answer->is_string()) return done(std::unexpected(std::string("A save dialog answer must be a path or null")));
  done(answer->get<std::string>());
}

[[nodiscard]] std::expected<void, std::string> TestDesktop::open_url(const std::string& url) {
  // The string is kept exactly as received, so the record shows the form the caller passed on.
  record({{"kind", "url"}, {"target", url}});
  return {};
}

namespace {

// The window's opener refuses what is not there; so does this one, so that tests see the same.
bool exists(const std::string& path) {
  // With an error_code, a lookup that fails, such as in an unreadable directory, gives false
  // instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

[[nodiscard]] std::expected<void, std::string> TestDesktop::open_path(const std::string& path) {
  // A refused path leaves no entry in the record.
  if (!exists(path)) return std::unexpected(std::string("path doesn't exist"));
  record({{"kind", "path"}, {"target", path}});
  return {};
}

[[nodiscard]] std::expected<void, std::string> TestDesktop::reveal_path(const std::string& path) {
  if (!exists(path)) return std::unexpected(std::string("path doesn't exist"));
  record({{"kind", "reveal"}, {"target", path}});
  return {};
}

void TestDesktop::restart() { record({{"kind", "restart"}}); }

void TestDesktop::exit(int code) { record({{"kind", "exit"}, {"code", code}}); }

}  // namespace tally::devbridge
