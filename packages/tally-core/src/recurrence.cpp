// Occurrence dates. Every occurrence is counted from the start date, never from the previous
// one, so a schedule from the 31st comes back to the 31st after a short month.
#include "tally/core/recurrence.hpp"

namespace tally::core {

std::optional<CivilDate> occurrence_date(const RecurrenceRule& rule, uint32_t index) {
  if (rule.max_count && index >= *rule.max_count) return std::nullopt;

  // Both factors are below 2^32, so the product fits in 64 bits exactly.
  const uint64_t step = uint64_t{index} * (rule.interval == 0 ? 1u : rule.interval);
  constexpr uint64_t count_limit = 2'147'483'647;
  uint64_t per_step = 1;
  switch (rule.frequency) {
    case Frequency::weekly: per_step = 7; break;
    case Frequency::monthly: per_step = 1; break;
    case Frequency::quarterly: per_step = 3; break;
    case Frequency::yearly: per_step = 12; break;
  }
  if (step > count_limit / per_step) return std::nullopt;
  const auto count = static_cast<int64_t>(step * per_step);

  const std::optional<CivilDate> date = rule.frequency == Frequency::weekly
                                            ? rule.start_date.add_days(count)
                                            : rule.start_date.add_months(count);
  if (!date) return std::nullopt;
  if (rule.end_date && *date > *rule.end_date) return std::nullopt;
  return date;
}

}  // namespace tally::core
