// Document numbers: the next free number of a business and kind from its pattern and counter,
// whether a number is taken, and moving the counter on. Every function works on a connection
// its caller holds, inside the caller's transaction when there is one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tally/core/date.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The pattern used when a business has none (or an unreadable one) for the kind.
std::string_view default_number_pattern(std::string_view kind);

// The content of a setting value that is exactly one JSON string (blanks, tabs, CR and LF
// allowed around it); anything else is an error.
[[nodiscard]] std::expected<std::string, store::DbError> parse_json_text_setting(std::string_view stored);

struct NextNumber {
  std::string number;
  std::int64_t counter = 0;  // the counter value the number was made from
};

// How many counter values the search tries before it gives up.
inline constexpr int number_search_limit = 10'000;

// The first free number from the kind's counter on; writes nothing. Gives up with a plain
// message when the pattern keeps producing taken numbers (no counter in it, or a long run of
// numbers already used).
[[nodiscard]] std::expected<NextNumber, store::DbError> next_document_number(store::Connection& conn, std::int64_t business_id,
                                                        std::string_view kind, core::CivilDate date);

// Whether another document of the business and kind has exactly this number (byte for byte).
[[nodiscard]] std::expected<bool, store::DbError> count_number_uses(store::Connection& conn, std::int64_t business_id, std::string_view kind,
                                               std::string_view number, std::optional<std::int64_t> excluded_id);

// Records that `counter` was consumed: next_value becomes at least counter + 1, never lower.
[[nodiscard]] std::expected<void, store::DbError> advance_number_sequence(store::Connection& conn, std::int64_t business_id,
                                                     std::string_view kind, std::int64_t counter);

}  // namespace tally::books
