// The seven reports of the `report` command, computed on demand from one business's stored
// documents, lines, expenses and payments; nothing is cached or written.
//
// Shared rules: money is summed per currency in minor units and never converted; a document
// counts when its stored status is neither "draft" nor "void"; a period is `from` to `to`, both
// included, compared as "YYYY-MM-DD" texts and not validated (documents by issue date, expenses
// and payments by their date; aging ignores it); texts are ordered by their bytes. A sum that
// leaves the 64-bit range fails the report ("database error: integer overflow").
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "tally/core/date.hpp"
#include "tally/core/decimal.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

// A report's value; `payments` comes as its JSON text, written straight from the rows as
// list_payments writes them (a year is tens of thousands of rows, whose objects would cost more
// than reading them).
using ReportValue = std::variant<nlohmann::json, store::JsonText>;

// The report of `kind` (exactly one of "tax_summary", "profit_loss", "aging",
// "sales_by_customer", "sales_by_item", "expenses_by_category", "payments"), or "Unknown
// report" without touching the database.
[[nodiscard]] std::expected<ReportValue, store::DbError> report(store::Db& db, std::int64_t business_id, std::string_view kind,
                                                     const std::string& from, const std::string& to);

// Open balances of finalised invoices by customer name, customer id and currency, in the
// buckets current (not yet due, or no readable due date), d1_30, d31_60, d61_90 and d90_plus
// by whole days past due on `today`.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> aging_report(store::Db& db, std::int64_t business_id,
                                                           core::CivilDate today);

// Finalised invoices issued in the period per customer and currency, largest total first.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> sales_by_customer_report(store::Db& db, std::int64_t business_id,
                                                                       const std::string& from, const std::string& to);

// Lines of the finalised invoices issued in the period per exact name and currency ("(no name)"
// for an empty name): the exact decimal sum of the quantities, the sum of the amounts and the
// number of lines; largest amount first, then name and currency.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> sales_by_item_report(store::Db& db, std::int64_t business_id,
                                                                   const std::string& from, const std::string& to);

// Expenses dated in the period per category name ("Uncategorised" for none) and currency,
// largest amount first.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> expenses_by_category_report(store::Db& db, std::int64_t business_id,
                                                                          const std::string& from,
                                                                          const std::string& to);

// Tax charged in the period per currency, tax name and rate text, with per-currency totals;
// credit notes subtract.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> tax_summary_report(store::Db& db, std::int64_t business_id,
                                                                 const std::string& from, const std::string& to);

// Per currency: net sales of invoices less those of credit notes, expenses without their tax,
// and the difference.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> profit_loss_report(store::Db& db, std::int64_t business_id,
                                                                 const std::string& from, const std::string& to);

// A quantity sum as the sales report writes it: no trailing fraction zeros, no point when
// nothing follows it, "0" for zero ("2.50" + "1" is "3.5").
std::string quantity_text(const core::Decimal& value);

}  // namespace tally::books
