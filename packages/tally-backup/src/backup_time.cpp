// Local backup times and RFC 3339 text.
#include "tally/backup/backup_time.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tally/core/date.hpp"

namespace tally::backup {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

std::tm local_parts(std::time_t secs) {
  std::tm parts{};
  // Only a time far outside any real clock fails; UTC is the sane answer then.
  if (localtime_r(&secs, &parts) == nullptr) gmtime_r(&secs, &parts);
  return parts;
}

// The whole seconds a TimePoint holds with any fraction added (about 1677 to 2262 for the
// system clock's nanoseconds).
constexpr long long earliest_second = std::chrono::ceil<seconds>(TimePoint::min().time_since_epoch()).count();
constexpr long long latest_second = std::chrono::floor<seconds>(TimePoint::max().time_since_epoch()).count() - 1;

// `count` ASCII digits at `at` as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string local_stamp(TimePoint t) {
  const std::tm p = local_parts(std::chrono::system_clock::to_time_t(std::chrono::floor<seconds>(t)));
  char out[80];  // room for any int the fields could hold, so the stamp is never cut
  std::snprintf(out, sizeof out, "%04d-%02d-%02d_%02d%02d%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                p.tm_hour, p.tm_min, p.tm_sec);
  return out;
}

std::string local_rfc3339(TimePoint t) {
  const auto whole = std::chrono::floor<seconds>(t);
  const long long ns = std::chrono::duration_cast<nanoseconds>(t - whole).count();
  const std::tm p = local_parts(std::chrono::system_clock::to_time_t(whole));
  char out[64];
  int n = std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", p.tm_year + 1900, p.tm_mon + 1,
                        p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
  if (ns % 1'000'000 == 0 && ns != 0) n += std::snprintf(out + n, sizeof out - n, ".%03lld", ns / 1'000'000);
  else if (ns % 1'000 == 0 && ns != 0) n += std::snprintf(out + n, sizeof out - n, ".%06lld", ns / 1'000);
  else if (ns != 0) n += std::snprintf(out + n, sizeof out - n, ".%09lld", ns);
  const long offset = p.tm_gmtoff;
  const long abs_offset = std::labs(offset);
  std::snprintf(out + n, sizeof out - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', abs_offset / 3600,
                abs_offset % 3600 / 60);
  return out;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60)
    return std::nullopt;
  const auto date = core::CivilDate::from_ymd(year, month, day);
  if (!date) return std::nullopt;

  std::size_t at = 19;
  long long fraction_ns = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    long long scale = 100'000'000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      fraction_ns += (s[at] - '0') * scale;  // digits past the ninth are below a nanosecond
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }

  long offset_seconds = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const int oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || at + 3 >= s.size() || s[at + 3] != ':') return std::nullopt;
    offset_seconds = (oh * 3600L + om * 60L) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;

  // Years 0000 to 9999 in whole seconds fit easily; the clock's own type does not hold them all.
  const long long local_seconds = date->days_since_epoch() * 86'400LL + hour * 3600LL + minute * 60LL + second;
  const long long utc_seconds = local_seconds - offset_seconds;
  if (utc_seconds < earliest_second || utc_seconds > latest_second) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(seconds(utc_seconds)) +
                   std::chrono::duration_cast<TimePoint::duration>(nanoseconds(fraction_ns)));
}

}  // namespace tally::backup
