// The pause after the last commit, and the round on the reading connection.
#include "tally/app/kept_refresher.hpp"

#include <cstdio>
#include <utility>

#include "tally/books/kept_refresh.hpp"

namespace tally::app {

// Refreshes the kept replies on the blocking pool once changes have paused. changed() records the
// time and starts a task unless one is running; run() sleeps until the pause is over, calls
// refresh() and goes round again if another change came meanwhile. The mutex guards the time,
// count and task flag, while the reader is used by one task at a time.
KeptRefresher::KeptRefresher(Runtime& runtime, std::shared_ptr<AppState> state, std::filesystem::path file)
    : runtime_(runtime), state_(std::move(state)), file_(std::move(file)) {}

void KeptRefresher::changed() {
  {
    std::lock_guard lock(mutex_);
    last_change_ = std::chrono::steady_clock::now();
    ++changes_;
    if (task_) return;
    task_ = true;
  }
  // The captured shared pointer keeps this object alive until run() returns.
  runtime_.spawn_blocking([self = shared_from_this()] { self->run(); });
}

void KeptRefresher::run() {
  for (;;) {
    std::uint64_t seen = 0;
    std::chrono::steady_clock::time_point due;
    {
      std::lock_guard lock(mutex_);
      seen = changes_;
      due = last_change_ + pause;
    }
    if (const auto now = std::chrono::steady_clock::now(); now < due) {
      if (!runtime_.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(due - now))) break;
      continue;
    }
    refresh();
    // Comparing the count and clearing task_ under one lock means a change is either seen here or
    // starts a new task.
    std::lock_guard lock(mutex_);
    if (changes_ == seen || runtime_.stopping()) {
      task_ = false;
      return;
    }
  }
  std::lock_guard lock(mutex_);
  task_ = false;
}

void KeptRefresher::refresh() {
  if (!reader_) {
    auto conn = books::open_kept_reader(file_);
    if (!conn) {
      std::fprintf(stderr, "kept replies not refreshed: %s\n", conn.error().text().c_str());
      return;
    }
    conn->interrupt_when([this] { return runtime_.stopping(); });
    reader_ = std::make_unique<store::Db>(std::move(*conn));
  }
  auto done = books::refresh_kept(*state_->db, *reader_, *state_->report_cache, *state_->dashboard_cache,
                                  [this] { return runtime_.stopping(); });
  if (!done && !runtime_.stopping())
    std::fprintf(stderr, "kept replies not refreshed: %s\n", done.error().text().c_str());
}

}  // namespace tally::app
