// Loading a customer statement's movements and balancing them.
#include "tally/app/statement_data.hpp"

#include <sqlite3.h>

#include <array>

#include "tally/books/businesses.hpp"
#include "tally/books/customers.hpp"
#include "tally/core/date.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// Documents that count toward what a customer owes; the reports use the same condition.
constexpr std::string_view documents_sql =
    "SELECT kind, number, issue_date, total, due_date FROM documents d WHERE business_id=?1 AND customer_id=?2 "
    "AND currency=?3 AND kind IN ('invoice','credit_note') AND d.status NOT IN ('draft','void')";
// The invoice's status is not tested: money received on an invoice later voided was still received.
constexpr std::string_view payments_sql =
    "SELECT p.date, p.amount, p.method, p.reference, d.number FROM payments p JOIN documents d ON d.id=p.document_id\n"
    "         WHERE p.business_id=?1 AND d.customer_id=?2 AND d.currency=?3";

std::string column_text(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
}

// Runs `sql` with the three statement parameters and hands each row to `row`.
template <class Row>
[[nodiscard]] std::expected<void, DbError> each_row(store::Connection& conn, std::string_view sql, std::int64_t business_id,
                                      std::int64_t customer_id, const std::string& currency, Row&& row) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  const std::array<store::Param, 3> params{business_id, customer_id, currency};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    row(stmt->handle());
  }
}

}  // namespace

[[nodiscard]] std::expected<StatementData, AppError> load_statement_data(AppState& state, std::int64_t business_id,
                                                           const StatementArgs& args) {
  const auto from = core::CivilDate::parse(args.from);
  if (!from) return std::unexpected(AppError::message("Invalid date " + args.from));
  const auto to = core::CivilDate::parse(args.to);
  if (!to) return std::unexpected(AppError::message("Invalid date " + args.to));
  if (*to < *from) return std::unexpected(AppError::message("Start date is after end date"));

  auto customer = books::load_customer_summary_locked(*state.db, business_id, args.customer_id);
  if (!customer) return std::unexpected(AppError(std::move(customer.error())));

  std::string currency;
  if (args.currency) currency = *args.currency;
  else if (auto it = customer->find("currency"); it != customer->end() && it->is_string()) currency = it->get<std::string>();
  else currency = std::string(default_statement_currency);

  std::vector<core::StatementEntry> entries;
  {
    auto conn = state.db->lock();
    auto documents = each_row(*conn, documents_sql, business_id, args.customer_id, currency, [&](sqlite3_stmt* s) {
      const auto date = core::CivilDate::parse(column_text(s, 2));
      if (!date) return;
      const bool invoice = column_text(s, 0) == "invoice";
      const std::int64_t total = sqlite3_column_int64(s, 3);
      entries.push_back({.date = *date,
                         .kind = invoice ? "invoice" : column_text(s, 0),
                         .reference = column_text(s, 1),
                         .description = invoice ? column_text(s, 4) : std::string(),
                         .debit = invoice ? total : 0,
                         .credit = invoice ? 0 : total});
    });
    if (!documents) return std::unexpected(AppError(std::move(documents.error())));
    auto payments = each_row(*conn, payments_sql, business_id, args.customer_id, currency, [&](sqlite3_stmt* s) {
      const auto date = core::CivilDate::parse(column_text(s, 0));
      if (!date) return;
      entries.push_back({.date = *date,
                         .kind = "payment",
                         .reference = column_text(s, 3),
                         .description = column_text(s, 4) + "|" + column_text(s, 2),
                         .debit = 0,
                         .credit = sqlite3_column_int64(s, 1)});
    });
    if (!payments) return std::unexpected(AppError(std::move(payments.error())));
  }

  auto statement = core::build_statement(std::move(entries), *from, *to);
  if (!statement) return std::unexpected(AppError::message(std::string(core::calc_error_text(statement.error()))));
  auto business = books::load_business(*state.db, business_id);
  if (!business) return std::unexpected(AppError(std::move(business.error())));
  return StatementData{.currency = std::move(currency),
                       .statement = std::move(*statement),
                       .language = args.language,
                       .customer = std::move(*customer),
                       .business = std::move(*business)};
}

json statement_data_json(const StatementData& data) {
  const core::CustomerStatement& s = data.statement;
  json lines = json::array();
  for (const core::StatementLine& line : s.lines)
    lines.push_back({{"balance", line.balance},
                     {"credit", line.credit},
                     {"date", line.date.to_string()},
                     {"debit", line.debit},
                     {"description", line.description},
                     {"kind", line.kind},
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
