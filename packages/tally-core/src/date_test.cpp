/*
 * Checks the calendar type against fixed dates, mostly at the edges: leap days, month ends,
 * negative day counts and both ends of the year range. Nearly all cases build their dates from
 * text, so a parsing fault would show up across the tests. Failed operations are expected to
 * return an empty optional, even for the extreme 64-bit arguments.
 */
#include "tally/core/date.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

// value() throws when the text is refused, so a mistyped date fails the test instead of being
// compared.
CivilDate d(std::string_view text) { return CivilDate::parse(text).value(); }

TEST(CivilDate, ParsesOnlyRealDaysInTheTextForm) {
  struct Case { const char* text; bool ok; };
  constexpr Case cases[] = {
      {"2025-03-05", true},  {"2024-02-29", true},  {"2000-02-29", true},  {"0000-01-01", true},
      {"9999-12-31", true},  {"2025-02-29", false}, {"1900-02-29", false}, {"2025-04-31", false},
      {"2025-13-01", false}, {"2025-00-10", false}, {"2025-01-00", false}, {"2025-3-5", false},
      {" 2025-03-05", false}, {"2025-03-05 ", false}, {"2025/03/05", false}, {"+025-03-05", false},
      {"", false},           {"20250305", false},   {"2025-03-0x", false},
  };
  for (auto [text, ok] : cases) {
    auto parsed = CivilDate::parse(text);
    EXPECT_EQ(parsed.has_value(), ok) << text;
    if (parsed) {
      // Accepted text must come back unchanged, which also checks the zero padding of 0000-01-01.
      EXPECT_EQ(parsed->to_string(), text);
    }
  }
}

TEST(CivilDate, DayCountsRoundTripAndMatchKnownValues) {
  EXPECT_EQ(d("1970-01-01").days_since_epoch(), 0);
  EXPECT_EQ(d("2000-03-01").days_since_epoch(), 11017);
  EXPECT_EQ(d("1969-12-31").days_since_epoch(), -1);
  // Samples about 3,660 dates across the whole range, since visiting all of its 3.65 million days
  // would be slow.
  for (int64_t n = d("0000-01-01").days_since_epoch(); n <= d("9999-12-31").days_since_epoch(); n += 997) {
    auto date = CivilDate::from_days(n);
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(date.has_value()) << n;
    EXPECT_TRUE(date->is_valid());
    EXPECT_EQ(date->days_since_epoch(), n);
  }
  EXPECT_FALSE(CivilDate::from_days(d("0000-01-01").days_since_epoch() - 1));
  EXPECT_FALSE(CivilDate::from_days(d("9999-12-31").days_since_epoch() + 1));
}

TEST(CivilDate, AddDaysCrossesMonthsYearsAndStopsAtTheRange) {
  EXPECT_EQ(d("2025-01-31").add_days(30), d("2025-03-02"));
  EXPECT_EQ(d("2024-12-31").add_days(1), d("2025-01-01"));
  EXPECT_EQ(d("2024-03-01").add_days(-1), d("2024-02-29"));
  EXPECT_EQ(d("2025-03-05").add_days(0), d("2025-03-05"));
  EXPECT_FALSE(d("9999-12-31").add_days(1));
  EXPECT_FALSE(d("0000-01-01").add_days(-1));
  // Adding these extremes to a day count could overflow, so they must be refused before the sum.
  EXPECT_FALSE(d("2025-01-01").add_days(INT64_MAX));
  EXPECT_FALSE(d("2025-01-01").add_days(INT64_MIN));
}

TEST(CivilDate, AddMonthsClampsToTheLastDay) {
  struct Case { const char* from; int64_t months; const char* want; };
  constexpr Case cases[] = {
      {"2025-01-31", 1, "2025-02-28"}, {"2024-01-31", 1, "2024-02-29"}, {"2025-01-31", 2, "2025-03-31"},
      {"2025-03-31", -1, "2025-02-28"}, {"2025-11-15", 2, "2026-01-15"}, {"2025-01-15", -1, "2024-12-15"},
      {"2024-02-29", 12, "2025-02-28"}, {"2024-02-29", 48, "2028-02-29"},
  };
  // An empty optional never equals a date, so an unexpected refusal fails here too.
  for (auto [from, months, want] : cases) EXPECT_EQ(d(from).add_months(months), d(want)) << from << " " << months;
  EXPECT_FALSE(d("9999-12-01").add_months(1));
  EXPECT_FALSE(d("0000-01-01").add_months(-1));
  EXPECT_FALSE(d("2025-01-01").add_months(INT64_MAX));
  EXPECT_FALSE(d("2025-01-01").add_months(INT64_MIN));
}

TEST(CivilDate, CalendarFacts) {
  EXPECT_EQ(d("2025-03-05").weekday(), Weekday::wednesday);
  EXPECT_EQ(d("1970-01-01").weekday(), Weekday::thursday);
  // Day count -4, which exercises the negative remainder: (-4 + 7 + 3) % 7 = 6, Sunday.
  EXPECT_EQ(d("1969-12-28").weekday(), Weekday::sunday);
  EXPECT_EQ(d("2024-01-01").weekday(), Weekday::monday);
  EXPECT_EQ(last_day_of_month(2024, 2), 29u);
  // 2100 divides by 100 but not by 400, so it is no leap year.
  EXPECT_EQ(last_day_of_month(2100, 2), 28u);
  EXPECT_EQ(last_day_of_month(2025, 4), 30u);
  EXPECT_EQ(last_day_of_month(2025, 13), 0u);
  EXPECT_EQ(days_between(d("2025-03-01"), d("2025-03-31")), 30);
  EXPECT_EQ(days_between(d("2025-03-31"), d("2025-03-01")), -30);
  EXPECT_EQ(days_between(d("2024-01-01"), d("2025-01-01")), 366);
  // The earlier date has the larger day, so comparing days before months would fail.
  EXPECT_LT(d("2025-01-31"), d("2025-02-01"));
  EXPECT_LT(d("2024-12-31"), d("2025-01-01"));
}

// The result depends on the clock, so only its validity can be checked.
TEST(CivilDate, TodayIsAValidDate) { EXPECT_TRUE(today_local().is_valid()); }

}  // namespace
}  // namespace tally::core
