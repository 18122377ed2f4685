/*
 * Checks occurrence dates by index: the calendar steps, the two ways a schedule ends, and the
 * numeric and calendar limits. Each call computes its date from the rule's start alone, so indexes
 * can be asked for in whatever order. Tests that change one rule between calls depend on the order
 * of those changes.
 */
#include "tally/core/recurrence.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

CivilDate d(std::string_view text) { return CivilDate::parse(text).value(); }

TEST(OccurrenceDate, CountsFromTheStartAndClampsTheDay) {
  struct Case { Frequency frequency; uint32_t interval; const char* start; uint32_t index; const char* want; };
  // The step is index × interval × unit: quarterly with interval 2 at index 1 is 6 months, January
  // to July. An interval of 0 counts as 1, so weekly index 2 is 14 days.
  const Case cases[] = {
      {Frequency::monthly, 1, "2025-01-31", 0, "2025-01-31"},
      {Frequency::monthly, 1, "2025-01-31", 1, "2025-02-28"},
      {Frequency::monthly, 1, "2025-01-31", 2, "2025-03-31"},
      {Frequency::monthly, 1, "2025-01-31", 3, "2025-04-30"},
      {Frequency::monthly, 1, "2024-01-31", 1, "2024-02-29"},
      {Frequency::yearly, 1, "2024-02-29", 1, "2025-02-28"},
      {Frequency::yearly, 1, "2024-02-29", 4, "2028-02-29"},
      {Frequency::quarterly, 2, "2025-01-15", 1, "2025-07-15"},
      {Frequency::quarterly, 1, "2025-11-30", 1, "2026-02-28"},
      {Frequency::weekly, 0, "2025-03-05", 2, "2025-03-19"},
      {Frequency::weekly, 3, "2025-12-24", 1, "2026-01-14"},
      {Frequency::monthly, 2, "2025-01-15", 6, "2026-01-15"},
  };
  for (const auto& c : cases) {
    RecurrenceRule rule{.frequency = c.frequency, .interval = c.interval, .start_date = d(c.start)};
    EXPECT_EQ(occurrence_date(rule, c.index), d(c.want)) << c.start << " #" << c.index;
  }
}

TEST(OccurrenceDate, MaxCountAndEndDateEndTheSchedule) {
  // Indexes start at 0, so a count of 3 allows 0, 1 and 2, and a count of 0 allows none.
  RecurrenceRule rule{.frequency = Frequency::monthly, .interval = 1, .start_date = d("2025-01-10"), .max_count = 3};
  EXPECT_TRUE(occurrence_date(rule, 2));
  EXPECT_FALSE(occurrence_date(rule, 3));
  rule.max_count = 0;
  EXPECT_FALSE(occurrence_date(rule, 0));

  // The count of 0 must go first, or it would refuse each index before the end date is looked at.
  rule.max_count.reset();
  rule.end_date = d("2025-03-10");  // exactly occurrence 2
  EXPECT_EQ(occurrence_date(rule, 2), d("2025-03-10"));
  EXPECT_FALSE(occurrence_date(rule, 3));
}

TEST(OccurrenceDate, StepsTooLargeGiveNoneNeverAWrappedDate) {
  RecurrenceRule weekly{.frequency = Frequency::weekly, .interval = 1, .start_date = d("2025-01-01")};
  // 7 × 306,783,379 days passes 2,147,483,647.
  EXPECT_FALSE(occurrence_date(weekly, 306'783'379));
  EXPECT_FALSE(occurrence_date(weekly, 306'783'378));  // countable, but beyond year 9999
  EXPECT_FALSE(occurrence_date(weekly, UINT32_MAX));
  weekly.interval = UINT32_MAX;
  // The product of two 32-bit maxima still fits in 64 bits; the limit then rejects it before the
  // multiplication by 7.
  EXPECT_FALSE(occurrence_date(weekly, UINT32_MAX));
  // Index 0 makes the step 0 whatever the interval, so the start date still comes out.
  EXPECT_EQ(occurrence_date(weekly, 0), d("2025-01-01"));

  RecurrenceRule yearly{.frequency = Frequency::yearly, .interval = 1, .start_date = d("2025-06-30")};
  // 2025 + 7974 is 9999, the last year reached. The next index is only 95,700 months, far below
  // the count limit, so it is the date arithmetic that refuses it.
  EXPECT_EQ(occurrence_date(yearly, 7974), d("9999-06-30"));
  EXPECT_FALSE(occurrence_date(yearly, 7975));
  yearly.interval = UINT32_MAX;
  EXPECT_FALSE(occurrence_date(yearly, UINT32_MAX));
}

}  // namespace
}  // namespace tally::core
