// Calendar arithmetic on day counts (the civil-from-days and days-from-civil conversions of
// the proleptic Gregorian calendar), done in 64-bit so that no input can overflow it.
#include "tally/core/date.hpp"

#include <ctime>

namespace tally::core {
namespace {

// Days from 1970-01-01 to y-m-d; valid for any year that fits comfortably in 64 bits.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last, so
  // no month offset depends on it.
  y -= m <= 2;
  // Integer division truncates towards zero, so a negative year is shifted first to get the floor:
  // January of year 0 has y = -1, giving era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  // Months run from March = 0 to February = 11. For February 29 the month offset is (153 * 11 + 2)
  // / 5 = 337, so doy is 365.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  // Moves the zero point from 0000-03-01 to 1970-01-01: for 2000-03-01, era is 5 and doe 0, giving
  // 730485 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

constexpr int64_t min_days = days_from_civil(CivilDate::min_year, 1, 1);
constexpr int64_t max_days = days_from_civil(CivilDate::max_year, 12, 31);

// Only called with a day count inside [min_days, max_days].
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  // Floors negative counts as days_from_civil does for years, so doe stays in [0, 146096].
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365. The last term matters on the
  // final day of an era: doe = 146096 gives 145999 / 365 = 399, where 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  return CivilDate{.year = static_cast<int>(y), .month = m, .day = d};
}

}  // namespace

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Returns 0 for a month outside 1 to 12, before the table is indexed.
unsigned last_day_of_month(int year, unsigned month) {
  static constexpr unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

std::optional<CivilDate> CivilDate::from_ymd(int64_t year, int64_t month, int64_t day) {
  // The range is checked on the 64-bit values, before the casts, so an oversized argument cannot
  // wrap into a plausible date.
  if (year < min_year || year > max_year || month < 1 || month > 12 || day < 1) return std::nullopt;
  const auto y = static_cast<int>(year);
  const auto m = static_cast<unsigned>(month);
  if (day > last_day_of_month(y, m)) return std::nullopt;
  return CivilDate{.year = y, .month = m, .day = static_cast<unsigned>(day)};
}

std::optional<CivilDate> CivilDate::parse(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](size_t from, size_t len) -> int64_t {
    int64_t n = 0;
    for (size_t i = from; i < from + len; ++i) {
      // A sign, space or letter yields -1, which from_ymd rejects like any other out-of-range
      // field.
      if (text[i] < '0' || text[i] > '9') return -1;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  return from_ymd(number(0, 4), number(5, 2), number(8, 2));
}

std::optional<CivilDate> CivilDate::from_days(int64_t days) {
  if (days < min_days || days > max_days) return std::nullopt;
  return civil_from_days(days);
}

// The fields can be filled in directly, bypassing from_ymd, so its checks are run again here.
bool CivilDate::is_valid() const { return from_ymd(year, month, day).has_value(); }

std::string CivilDate::to_string() const {
  std::string out(10, '0');
  // Writes digits from position end leftwards; a short value gets leading zeros, so month 3
  // becomes 03.
  auto put = [&](size_t end, unsigned value, size_t width) {
    for (size_t i = 0; i < width; ++i, value /= 10) out[end - i] = static_cast<char>('0' + value % 10);
  };
  put(3, static_cast<unsigned>(year), 4);
  out[4] = '-';
  put(6, month, 2);
  out[7] = '-';
  put(9, day, 2);
  return out;
}

int64_t CivilDate::days_since_epoch() const { return days_from_civil(year, month, day); }

Weekday CivilDate::weekday() const {
  // 1970-01-01 was a Thursday (ISO 4).
  const int64_t d = days_since_epoch();
  // The remainder is negative before 1970, so 7 is added first; 3 is Thursday's distance from
  // Monday. For d = -1 this gives 9 % 7 = 2, a Wednesday.
  const int64_t from_monday = ((d % 7) + 7 + 3) % 7;
  return static_cast<Weekday>(from_monday + 1);
}

std::optional<CivilDate> CivilDate::add_days(int64_t days) const {
  // Any count beyond the whole range leaves it; checking first keeps the sum from overflowing.
  if (days > max_days - min_days || days < min_days - max_days) return std::nullopt;
  return from_days(days_since_epoch() + days);
}

std::optional<CivilDate> CivilDate::add_months(int64_t months) const {
  // Bounding months by the whole range keeps the sum below from overflowing.
  constexpr int64_t span = (int64_t{max_year} - min_year + 1) * 12;
  if (months > span || months < -span) return std::nullopt;
  // Counts months from January of year 0: 2025-11 plus 2 is 24312, which splits into year 2026 and
  // remainder 0, January.
  const int64_t index = int64_t{year} * 12 + (month - 1) + months;
  if (index < int64_t{min_year} * 12 || index > int64_t{max_year} * 12 + 11) return std::nullopt;
  const auto y = static_cast<int>(index / 12);
  const auto m = static_cast<unsigned>(index % 12) + 1;
  const unsigned last = last_day_of_month(y, m);
  // The day is clamped, so steps are not reversible: January 31 plus one month, then minus one,
  // ends on January 28 in 2025.
  return CivilDate{.year = y, .month = m, .day = day < last ? day : last};
}

int64_t days_between(CivilDate from, CivilDate to) { return to.days_since_epoch() - from.days_since_epoch(); }

CivilDate today_local() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r only fails for times far outside any real clock; UTC is the sane answer then.
  if (localtime_r(&now, &parts) == nullptr) gmtime_r(&now, &parts);
  return CivilDate{.year = parts.tm_year + 1900,
                   .month = static_cast<unsigned>(parts.tm_mon + 1),
                   .day = static_cast<unsigned>(parts.tm_mday)};
}

}  // namespace tally::core
