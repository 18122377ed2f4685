// StatementArgs: the customer and period of a statement, the argument of every statement
// command. An object (customer_id, from and to required, others ignored) or an array of the five
// members in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "tally/records/records.hpp"

namespace tally::app {

struct StatementArgs {
  std::int64_t customer_id = 0;
  std::optional<std::string> currency;  // none: the customer's, else USD
  std::string from;                     // "YYYY-MM-DD", not checked here
  std::string to;
  std::optional<std::string> language;

  static constexpr std::string_view record_name = "StatementArgs";
  static constexpr auto fields() {
    using records::field;
    // The array form follows this order: customer_id, currency, from, to, language.
    return std::tuple{field("customer_id", &StatementArgs::customer_id, records::required),
                      field("currency", &StatementArgs::currency, records::required_in_array),
                      field("from", &StatementArgs::from, records::required),
                      field("to", &StatementArgs::to, records::required),
                      field("language", &StatementArgs::language, records::required_in_array)};
  }
  bool operator==(const StatementArgs&) const = default;
};

}  // namespace tally::app
