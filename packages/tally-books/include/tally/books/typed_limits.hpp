// The ranges of the whole numbers a user types that stand for days or counts. A term of a billion
// days makes every later due date leave the calendar, and a negative one puts it before the issue
// date; both are refused where they are stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tally/store/error.hpp"

namespace tally::books {

inline constexpr std::int64_t max_days = 3650;             // ten years
inline constexpr std::int64_t max_recurring_count = 100000;  // the schedule reads counts as 32-bit

// "{what} must be between {min} and {max} {unit}" when `value` is present and outside min..max;
// nothing otherwise.
inline std::optional<store::DbError> outside_range(std::optional<std::int64_t> value, std::int64_t min, std::int64_t max,
                                                   std::string_view what, std::string_view unit) {
  if (!value || (*value >= min && *value <= max)) return std::nullopt;
  return store::DbError::message(std::string(what) + " must be between " + std::to_string(min) + " and " +
                                 std::to_string(max) + " " + std::string(unit));
}

}  // namespace tally::books
