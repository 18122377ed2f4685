// The restore gate.
#include "tally/app/restore_gate.hpp"

namespace tally::app {

// Lets ordinary passes share the gate, or one restore hold it alone. mutex_ guards the flag and
// the counts, and changed_ wakes waiters to test them again. enter also waits while a restore is
// merely queued, so a steady flow of work cannot keep enter_alone out. leave takes back what the
// pass counted.
RestoreGate::Pass RestoreGate::enter(std::string_view work) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !restoring_ && restores_waiting_ == 0; });
  ++inside_;
  const auto at = work_inside_.try_emplace(std::string(work), 0).first;
  ++at->second;
  return Pass(this, false, at->first);
}

std::optional<RestoreGate::Pass> RestoreGate::enter_alone(std::chrono::milliseconds limit,
                                                          std::vector<std::string>* still_inside) {
  std::unique_lock lock(mutex_);
  ++restores_waiting_;
  const bool free = changed_.wait_for(lock, limit, [this] { return !restoring_ && inside_ == 0; });
  --restores_waiting_;
  if (!free) {
    if (still_inside) {
      still_inside->clear();
      for (const auto& [work, passes] : work_inside_) still_inside->push_back(work);
    }
    lock.unlock();
    changed_.notify_all();  // the work held back behind this restore may go on
    return std::nullopt;
  }
  restoring_ = true;
  return Pass(this, true, {});
}

bool RestoreGate::restore_waiting() {
  std::lock_guard lock(mutex_);
  return restores_waiting_ > 0;
}

void RestoreGate::leave(bool alone, const std::string& work) {
  {
    std::lock_guard lock(mutex_);
    if (alone) {
      restoring_ = false;
    } else {
      --inside_;
      // Two passes of one kind count as 2, so the name stays listed for enter_alone until the
      // second leaves.
      if (const auto at = work_inside_.find(work); at != work_inside_.end() && --at->second == 0) work_inside_.erase(at);
    }
  }
  changed_.notify_all();
}

}  // namespace tally::app
