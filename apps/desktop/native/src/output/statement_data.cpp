// Loading a customer statement's movements and balancing them.
#include "tally/app/statement_data.hpp"

#include "tally/books/businesses.hpp"
#include "tally/books/customers.hpp"
#include "tally/books/party_view.hpp"
#include "tally/books/statement_movements.hpp"
#include "tally/core/date.hpp"

namespace tally::app {

using nlohmann::json;

// The dates are checked before the database is touched, so with both a reversed period and an
// unknown customer the caller hears about the period. Each later step returns its own error at
// once.
[[nodiscard]] std::expected<StatementData, AppError> load_statement_data(AppState& state, std::int64_t business_id,
                                                           const StatementArgs& args) {
  const auto from = core::CivilDate::parse(args.from);
  if (!from) return std::unexpected(AppError::message("Invalid date " + args.from));
  const auto to = core::CivilDate::parse(args.to);
  if (!to) return std::unexpected(AppError::message("Invalid date " + args.to));
  if (*to < *from) return std::unexpected(AppError::message("Start date is after end date"));

  // Looked up within the business, and ahead of the movements because the customer's currency is
  // the fallback below.
  auto customer = books::load_customer_summary_locked(*state.db, business_id, args.customer_id);
  if (!customer) return std::unexpected(AppError(std::move(customer.error())));

  // An explicit currency wins even when it is empty; then comes the customer's own, then the
  // default.
  std::string currency =
      args.currency.value_or(books::customer_view(*customer).currency.value_or(std::string(default_statement_currency)));

  // No dates are passed: movements before the period are needed for the opening balance, and
  // build_statement does the splitting.
  auto entries = books::load_statement_movements(*state.db, business_id, args.customer_id, currency);
  if (!entries) return std::unexpected(AppError(std::move(entries.error())));

  auto statement = core::build_statement(std::move(*entries), *from, *to);
  if (!statement) return std::unexpected(AppError::message(std::string(core::calc_error_text(statement.error()))));
  auto business = books::load_business(*state.db, business_id);
  if (!business) return std::unexpected(AppError(std::move(business.error())));
  return StatementData{.currency = std::move(currency),
                       .statement = std::move(*statement),
                       .language = args.language,
                       .customer = std::move(*customer),
                       .business = std::move(*business)};
}

// Gives the currency and the figures; the language, customer and business held in the same data
// are for rendering and are left out.
json statement_data_json(const StatementData& data) {
  const core::CustomerStatement& s = data.statement;
  // Starting from an array makes a statement without movements give [] instead of null.
  json lines = json::array();
  for (const core::StatementLine& line : s.lines)
    lines.push_back({{"balance", line.balance},
                     {"credit", line.credit},
                     {"date", line.date.to_string()},
                     {"debit", line.debit},
                     {"description", line.description},
                     {"kind", core::statement_kind_text(line.kind)},
                     {"reference", line.reference}});
  return {{"currency", data.currency},
          {"statement",
           {{"closing_balance", s.closing_balance},
            {"from", s.from.to_string()},
            {"lines", std::move(lines)},
            {"opening_balance", s.opening_balance},
            {"to", s.to.to_string()},
            {"total_credits", s.total_credits},
            {"total_debits", s.total_debits}}}};
}

}  // namespace tally::app
