// Keeps the kept reports and dashboards ready after a write: once the program has been quiet for
// a short pause after the last commit, they are computed again on the blocking pool over a
// read-only connection of their own (books/kept_refresh.hpp), so that the reports screen opened
// after a save finds its reply kept, and the commands never wait on the connection lock for it.
//
// States, under the mutex:
//   idle     no task; a commit starts one (waiting).
//   waiting  the task sleeps until `pause` after the last commit; a commit meanwhile moves that end.
//   running  the task computes a round; a commit meanwhile sends it back to waiting afterwards,
//            else it ends (idle).
// Shutting down the runtime wakes the sleep and interrupts the reader's statements; the task
// then ends without computing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "tally/app/app_state.hpp"
#include "tally/app/runtime.hpp"
#include "tally/store/db.hpp"

namespace tally::app {

class KeptRefresher : public std::enable_shared_from_this<KeptRefresher> {
public:
  // Long enough that a burst of commits (an import, the edits of one save) ends first; short
  // enough that a look at the reports a second after a save finds them.
  static constexpr std::chrono::milliseconds pause{300};

  // `file`: the database file of `state`'s connection.
  KeptRefresher(Runtime& runtime, std::shared_ptr<AppState> state, std::filesystem::path file);

  // A write was committed. From the connection's commit hook: it only notes the time, and hands
  // the waiting to the blocking pool when no task is there yet.
  void changed();

private:
  void run();
  void refresh();

  Runtime& runtime_;
  std::shared_ptr<AppState> state_;
  std::filesystem::path file_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_change_;
  std::uint64_t changes_ = 0;
  bool task_ = false;  // waiting or running
  // Opened by the first round; only the task uses it.
  std::unique_ptr<store::Db> reader_;
};

}  // namespace tally::app
