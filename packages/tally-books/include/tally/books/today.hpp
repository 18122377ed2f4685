// "Today" for statuses, schedules and new documents: the local calendar date, replaceable so that
// tests and benchmarks can fix the calendar.
#pragma once

#include <optional>

#include "tally/core/date.hpp"

namespace tally::books {

// The fixed date when one is set, else the computer's local calendar date at this moment.
core::CivilDate today();

// Fixes today() for the process until it is destroyed (the previous setting comes back).
class ScopedToday {
public:
  explicit ScopedToday(core::CivilDate date);
  ScopedToday(const ScopedToday&) = delete;
  ScopedToday& operator=(const ScopedToday&) = delete;
  ~ScopedToday();

private:
  std::optional<core::CivilDate> previous_;
};

}  // namespace tally::books
