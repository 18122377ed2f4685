// A customer's statement over a period: which movements count, in which currency, balanced by
// the domain core; and the reply of the statements screen.
//
//   auto data = load_statement_data(state, business_id, args);   // "Invalid date 2024-02-30" …
//   reply(statement_data_json(*data));                            // {"currency":…,"statement":…}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/app/app_error.hpp"
#include "tally/app/app_state.hpp"
#include "tally/app/statement_args.hpp"
#include "tally/core/statement.hpp"

namespace tally::app {

struct StatementData {
  std::string currency;                 // resolved: the argument, else the customer's, else USD
  core::CustomerStatement statement;
  std::optional<std::string> language;  // as the arguments gave it
  nlohmann::json customer;              // the customer's summary row
  nlohmann::json business;              // the business row
};

// The currency when neither the arguments nor the customer name one.
inline constexpr std::string_view default_statement_currency = "USD";

// Dates first ("Invalid date {}" for `from`, then `to`; "Start date is after end date"), before
// any read. Then the customer ("not found"), the movements in the resolved currency (books'
// load_statement_movements says which count) and the business.
[[nodiscard]] std::expected<StatementData, AppError> load_statement_data(AppState& state, std::int64_t business_id,
                                                           const StatementArgs& args);

// {"currency": …, "statement": {closing_balance, from, lines: [{balance, credit, date, debit,
// description, kind, reference}], opening_balance, to, total_credits, total_debits}}
nlohmann::json statement_data_json(const StatementData& data);

}  // namespace tally::app
