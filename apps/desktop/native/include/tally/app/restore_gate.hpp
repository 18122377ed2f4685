// The gate a restore closes: while the data is being replaced nothing else writes into it. Work
// that may write away from the main thread (task commands, a scheduler cycle) passes the gate
// for its whole length; a restore waits for that work to end and holds the gate alone. A waiting
// restore goes first: work that arrives after it waits until it is done.
//
// The main thread needs no pass: its commands take the connection lock for each of their
// statements, so a write lands either in the data the restore replaces or in the restored data,
// never half in each. The restore runs on the blocking pool, so the window keeps answering while
// a large archive is unpacked. It waits only so long: work inside may itself be waiting (for the
// main thread, a dialog, a slow server), and the page is told to try again instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace tally::app {

class RestoreGate {
public:
  class Pass {
  public:
    Pass(Pass&& other) noexcept : gate_(other.gate_), alone_(other.alone_) { other.gate_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->leave(alone_);
    }

  private:
    friend class RestoreGate;
    Pass(RestoreGate* gate, bool alone) : gate_(gate), alone_(alone) {}
    RestoreGate* gate_;
    bool alone_;
  };

  // For work that may write: waits while a restore runs or waits.
  Pass enter();
  // For the restore: waits up to `limit` for the work inside to end, then holds the gate alone;
  // none when the work is still inside after that (and later work is let through again).
  std::optional<Pass> enter_alone(std::chrono::milliseconds limit);

  // Whether a restore is waiting for the gate: lets a test start later work only once it is.
  bool restore_waiting();

private:
  void leave(bool alone);

  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  int restores_waiting_ = 0;
  bool restoring_ = false;
};

}  // namespace tally::app
