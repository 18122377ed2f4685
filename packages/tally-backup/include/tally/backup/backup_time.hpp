// The times of backups: the local stamp in an archive's name, the local time with its UTC offset
// that the manifest and the backup setting record, and reading such a time back.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tally::backup {

using TimePoint = std::chrono::system_clock::time_point;
// Where backups read the time; tests pass a fixed or moving clock.
using Clock = std::function<TimePoint()>;
inline TimePoint system_now() { return std::chrono::system_clock::now(); }

// The local date and time as "%Y-%m-%d_%H%M%S" ("2026-03-01_140509"): names in one folder then
// sort by time.
std::string local_stamp(TimePoint t);

// The local time in RFC 3339 form with its offset, never "Z": "2026-03-01T14:05:09+01:00",
// with ".120", ".120500" or ".120500300" when the second has a fraction (the shortest of 3, 6 or
// 9 digits that shows it exactly).
std::string local_rfc3339(TimePoint t);

// An RFC 3339 date and time with its offset ("Z" included); a blank or a lower-case "t" may stand
// for the "T". None for anything else (a date alone, an empty text, a day that does not exist),
// and for an instant a TimePoint cannot hold (before 1677 or after 2262): no clock reading reaches
// it, so it is no time anything can be measured from.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace tally::backup
