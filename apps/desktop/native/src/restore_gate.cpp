// The restore gate.
#include "tally/app/restore_gate.hpp"

namespace tally::app {

RestoreGate::Pass RestoreGate::enter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !restoring_ && restores_waiting_ == 0; });
  ++inside_;
  return Pass(this, false);
}

std::optional<RestoreGate::Pass> RestoreGate::enter_alone(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ++restores_waiting_;
  const bool free = changed_.wait_for(lock, limit, [this] { return !restoring_ && inside_ == 0; });
  --restores_waiting_;
  if (!free) {
    lock.unlock();
    changed_.notify_all();  // the work held back behind this restore may go on
    return std::nullopt;
  }
  restoring_ = true;
  return Pass(this, true);
}

bool RestoreGate::restore_waiting() {
  std::lock_guard lock(mutex_);
  return restores_waiting_ > 0;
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
