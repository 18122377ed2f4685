// Backup times: the name's stamp and the RFC 3339 text in several time zones, and reading back.
#include "tally/backup/backup_time.hpp"

#include "backup_test_support.hpp"

namespace tally::backup {
namespace {

using namespace std::chrono;
using testing::ScopedEnv;
using testing::sample_time;

TEST(BackupTime, LocalTextsCarryTheOffsetAndTheShortestExactFraction) {
  struct Case {
    const char* tz;
    nanoseconds extra;
    const char* stamp;
    const char* rfc3339;
  };
  // sample_time() is 14:05:09.120 UTC; the cases add to it.
  const Case cases[] = {
      {"UTC0", -120ms, "2026-03-01_140509", "2026-03-01T14:05:09+00:00"},  // never "Z"
      {"UTC0", 0ns, "2026-03-01_140509", "2026-03-01T14:05:09.120+00:00"},
      {"UTC0", 500us, "2026-03-01_140509", "2026-03-01T14:05:09.120500+00:00"},
      {"UTC0", 500'300ns, "2026-03-01_140509", "2026-03-01T14:05:09.120500300+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 0ns, "2026-03-01_150509", "2026-03-01T15:05:09.120+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", days(120), "2026-06-29_160509", "2026-06-29T16:05:09.120+02:00"},
      {"XST+3:30", 0ns, "2026-03-01_103509", "2026-03-01T10:35:09.120-03:30"},
      {"XST-13", hours(11), "2026-03-02_140509", "2026-03-02T14:05:09.120+13:00"},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    const TimePoint t = sample_time() + duration_cast<TimePoint::duration>(c.extra);
    EXPECT_EQ(local_stamp(t), c.stamp) << c.tz;
    EXPECT_EQ(local_rfc3339(t), c.rfc3339) << c.tz;
    // What is written reads back as the same instant.
    EXPECT_EQ(parse_rfc3339(local_rfc3339(t)), t) << c.tz;
  }
}

TEST(BackupTime, ReadsRfc3339WithItsOffsetAndRefusesTheRest) {
  const TimePoint at = sample_time() - 120ms;  // 14:05:09 UTC
  const std::pair<const char*, std::optional<TimePoint>> cases[] = {
      {"2026-03-01T14:05:09Z", at},
      {"2026-03-01t14:05:09z", at},
      {"2026-03-01 15:05:09+01:00", at},
      {"2026-03-01T10:35:09-03:30", at},
      {"2026-03-01T14:05:09.120+00:00", at + 120ms},
      {"2026-03-01T14:05:09.1204567891+00:00", at + 120'456'789ns},
      {"2026-03-01", std::nullopt},
      {"", std::nullopt},
      {"2026-03-01T14:05:09", std::nullopt},  // no offset
      {"2026-02-30T14:05:09Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T14:05:09.+00:00", std::nullopt},
      {"2026-03-01T14:05:09+0100", std::nullopt},
      {"2026-03-01T14:05:09Z ", std::nullopt},
      {"2026-03-01X14:05:09Z", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_rfc3339(text), want) << text;
}

// Any stored text has one answer: a time the clock's type holds, to the last whole second at
// each end, or none; never an instant that wrapped around.
TEST(BackupTime, TimesOutsideWhatTheClockHoldsDoNotRead) {
  const auto utc = [](int y, unsigned m, unsigned d, seconds time_of_day) {
    return TimePoint(sys_days(year(y) / m / d) + time_of_day);
  };
  const TimePoint earliest = utc(1677, 9, 21, 12min + 44s);
  const TimePoint latest = utc(2262, 4, 11, 23h + 47min + 15s);
  const std::pair<const char*, std::optional<TimePoint>> cases[] = {
      {"0000-01-01T00:00:00+23:59", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"1000-06-15T12:00:00+00:00", std::nullopt},
      {"1677-09-21T00:12:43.999999999Z", std::nullopt},
      {"1677-09-21T00:12:44Z", earliest},
      {"1677-09-21T01:12:44+01:00", earliest},
      {"1677-09-21T00:12:44.5Z", earliest + 500ms},
      {"2262-04-11T23:47:15.999999999Z", latest + 999'999'999ns},
      {"2262-04-12T00:47:15+01:00", latest},
      {"2262-04-11T23:47:15-00:01", std::nullopt},  // a minute past the last second once in UTC
      {"2262-04-11T23:47:16Z", std::nullopt},
      {"2300-01-01T00:00:00+00:00", std::nullopt},
      {"9999-12-31T23:59:59+00:00", std::nullopt},
      {"9999-12-31T23:59:60.999999999-23:59", std::nullopt},
      {"2026-03-01T14:05:09.00000000000000000001Z", utc(2026, 3, 1, 14h + 5min + 9s)},
      {"2026-03-01T14:05:60Z", utc(2026, 3, 1, 14h + 6min)},  // a leap second
      {"2026-03-01T14:05:09-23:59", utc(2026, 3, 2, 14h + 4min + 9s)},
      {"2026-03-01T14:05:09+24:00", std::nullopt},
      {"-001-03-01T14:05:09Z", std::nullopt},
      {"12026-03-01T14:05:09Z", std::nullopt},
      {"last tuesday, roughly", std::nullopt},
      {"\xff\xfe" "2026-03-01T14:05:09Z", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_rfc3339(text), want) << text;
}

}  // namespace
}  // namespace tally::backup
