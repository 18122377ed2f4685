// The restore gate.
#include "tally/app/restore_gate.hpp"

namespace tally::app {

RestoreGate::Pass RestoreGate::enter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !restoring_ && restores_waiting_ == 0; });
  ++inside_;
  return Pass(this, false);
}

RestoreGate::Pass RestoreGate::enter_alone() {
  std::unique_lock lock(mutex_);
  ++restores_waiting_;
  changed_.wait(lock, [this] { return !restoring_ && inside_ == 0; });
  --restores_waiting_;
  restoring_ = true;
  return Pass(this, true);
}

void RestoreGate::leave(bool alone) {
  {
    std::lock_guard lock(mutex_);
    if (alone) restoring_ = false;
    else --inside_;
  }
  changed_.notify_all();
}

}  // namespace tally::app
