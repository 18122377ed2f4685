// Recurring schedules: the date of the n-th occurrence of a rule, counted from its start.
#pragma once

#include <cstdint>
#include <optional>

#include "tally/core/date.hpp"

namespace tally::core {

enum class Frequency { weekly, monthly, quarterly, yearly };

struct RecurrenceRule {
  Frequency frequency = Frequency::monthly;
  uint32_t interval = 1;  // frequency units between occurrences; 0 counts as 1
  CivilDate start_date;   // occurrence 0
  std::optional<CivilDate> end_date = std::nullopt;  // last date an occurrence may fall on, inclusive
  std::optional<uint32_t> max_count = std::nullopt;  // occurrences 0 to max_count - 1 exist
};

// The date of occurrence `index`, or none when it does not exist: past `max_count`, after
// `end_date`, or too far away to count (more than 2,147,483,647 days or months, or beyond the
// date range).
std::optional<CivilDate> occurrence_date(const RecurrenceRule& rule, uint32_t index);

}  // namespace tally::core
