// Calendar dates without time of day or zone: the one date type of the program, its
// "YYYY-MM-DD" text form, day and month arithmetic, and the local "today".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tally::core {

// ISO numbering: Monday is 1, Sunday is 7.
enum class Weekday : unsigned { monday = 1, tuesday, wednesday, thursday, friday, saturday, sunday };

// A proleptic Gregorian date. The range is what the text form can hold, years 0000 to 9999;
// arithmetic that would leave it answers none instead of wrapping or widening the text.
struct CivilDate {
  static constexpr int min_year = 0;
  static constexpr int max_year = 9999;

  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;

  // none unless the three parts name a real day inside the range.
  static std::optional<CivilDate> from_ymd(int64_t year, int64_t month, int64_t day);
  // Exactly "YYYY-MM-DD": ten characters, ASCII digits, a real day. Nothing is trimmed.
  static std::optional<CivilDate> parse(std::string_view text);
  // Days counted from 1970-01-01 (negative before it); none outside the range.
  static std::optional<CivilDate> from_days(int64_t days_since_epoch);

  bool is_valid() const;
  // "YYYY-MM-DD". Only meaningful for a valid date.
  std::string to_string() const;
  int64_t days_since_epoch() const;
  Weekday weekday() const;

  // none when the result leaves the range.
  std::optional<CivilDate> add_days(int64_t days) const;
  // Keeps the day of month, clamped to the target month's last day (01-31 + 1 month = 02-28/29).
  std::optional<CivilDate> add_months(int64_t months) const;

  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

bool is_leap_year(int year);
// 28 to 31; 0 for a month outside 1 to 12.
unsigned last_day_of_month(int year, unsigned month);
// to − from in days: positive when `to` is later.
int64_t days_between(CivilDate from, CivilDate to);
// The computer's local calendar date (the operating system's time zone) at this moment.
CivilDate today_local();

}  // namespace tally::core
