// The replaceable "today".
#include "tally/books/today.hpp"

#include <mutex>

namespace tally::books {


namespace {

std::mutex fixed_mutex;
std::optional<core::CivilDate> fixed_date;

}  // namespace

// The fixed date wins while one is set; otherwise the clock is read, after the lock is released.
core::CivilDate today() {
  {
    std::lock_guard lock(fixed_mutex);
    if (fixed_date) return *fixed_date;
  }
  return core::today_local();
}

// Saves the date it replaces, so nested scopes restore correctly when they end in reverse order.
ScopedToday::ScopedToday(core::CivilDate date) {
  std::lock_guard lock(fixed_mutex);
  previous_ = fixed_date;
  fixed_date = date;
}

ScopedToday::~ScopedToday() {
  std::lock_guard lock(fixed_mutex);
  fixed_date = previous_;
}

}  // namespace tally::books
