// The gate a restore closes: while the data is being replaced nothing else writes into it. Work
// that may write away from the main thread (task commands, a scheduler cycle) passes the gate
// for its whole length; a restore waits for that work to end and holds the gate alone. A waiting
// restore goes first: work that arrives after it waits until it is done.
//
// The main thread needs no pass: its commands take the connection lock for each of their
// statements, so a write lands either in the data the restore replaces or in the restored data,
// never half in each. The restore runs on the blocking pool, so the window keeps answering while
// a large archive is unpacked. It waits only so long: work inside may itself be waiting (for the
// main thread, a dialog, a slow server), and the page is told to try again instead, in words that
// name the work still inside: each pass says what it is for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tally::app {

class RestoreGate {
public:
  class Pass {
  public:
    Pass(Pass&& other) noexcept : gate_(other.gate_), alone_(other.alone_), work_(std::move(other.work_)) {
      other.gate_ = nullptr;
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->leave(alone_, work_);
    }

  private:
    friend class RestoreGate;
    Pass(RestoreGate* gate, bool alone, std::string work) : gate_(gate), alone_(alone), work_(std::move(work)) {}
    RestoreGate* gate_;
    bool alone_;
    std::string work_;
  };

  // For work that may write: waits while a restore runs or waits. `work` names it (a command's
  // name, or "scheduler") for a restore that gives up waiting.
  Pass enter(std::string_view work);
  // For the restore: waits up to `limit` for the work inside to end, then holds the gate alone;
  // none when the work is still inside after that (and later work is let through again), and then
  // `still_inside`, when given, holds the names of that work, each once, in name order.
  std::optional<Pass> enter_alone(std::chrono::milliseconds limit, std::vector<std::string>* still_inside = nullptr);

  // Whether a restore is waiting for the gate: lets a test start later work only once it is.
  bool restore_waiting();

private:
  void leave(bool alone, const std::string& work);

  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  std::map<std::string, int, std::less<>> work_inside_;  // passes inside, by what they are for
  int restores_waiting_ = 0;
  bool restoring_ = false;
};

}  // namespace tally::app
