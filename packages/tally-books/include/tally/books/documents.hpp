// Invoices, quotes and credit notes: the one save path (numbering, calculation, snapshots, lines,
// cached totals, activity), the live calculation, and the totals refresh every change ends with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tally/books/document_input.hpp"
#include "tally/core/calc.hpp"
#include "tally/core/decimal.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The trimmed text read strictly as a decimal; otherwise the lenient reader on the untrimmed
// text (only digits, "-" and "." kept; 0 when nothing reads). Never fails.
core::Decimal parse_amount_text(std::string_view text);
// The same, but none when the number is too large for the decimal type.
std::optional<core::Decimal> read_amount_text(std::string_view text);
// "Quantity {} is too large" or "Unit price {} is too large" for the first line whose number does
// not fit the decimal type (which the readers above would otherwise take as 0).
[[nodiscard]] std::expected<void, store::DbError> check_line_amounts(const DocumentInput& input);
// "{what} must be at most {n} characters" for the first text of the document or of a line that
// is longer than the document prints (typed_limits.hpp).
[[nodiscard]] std::expected<void, store::DbError> check_document_texts(const DocumentInput& input);
// Plain text at the decimal's own scale: 2.50 stays "2.50".
std::string decimal_to_text(const core::Decimal& value);

// The rates, in their order, whose id is one of `used`.
std::vector<core::CalcTaxRate> collect_used_tax_rates(std::span<const core::CalcTaxRate> rates,
                                                      const std::set<std::string, std::less<>>& used);

// The stored forms of a document's tax snapshot (the rates its lines use) and its tax breakdown,
// as the record writer writes them: compact, members in this order.
}  // namespace tally::books

namespace tally::records {

template <>
struct RecordTraits<core::CalcTaxRate> {
  static constexpr std::string_view name = "CalcTaxRate";
  static constexpr auto fields() {
    using R = core::CalcTaxRate;
    return std::tuple{field("id", &R::id), field("name", &R::name), field("rate", &R::rate),
                      field("compound", &R::compound)};
  }
};
template <>
struct RecordTraits<core::TaxBreakdownEntry> {
  static constexpr std::string_view name = "TaxBreakdownEntry";
  static constexpr auto fields() {
    using E = core::TaxBreakdownEntry;
    return std::tuple{field("tax_id", &E::tax_id),     field("name", &E::name), field("rate", &E::rate),
                      field("compound", &E::compound), field("base", &E::base), field("amount", &E::amount)};
  }
};

}  // namespace tally::records

namespace tally::books {

// The stored JSON texts: [{"id","name","rate","compound"}],
// [{"tax_id","name","rate","compound","base","amount"}], and a line's tax ids ["3","5"].
std::string taxes_snapshot_json(const std::vector<core::CalcTaxRate>& rates);
std::string tax_breakdown_json(const std::vector<core::TaxBreakdownEntry>& breakdown);
std::string tax_ids_json(const std::vector<std::string>& ids);

// The calculation input of a document: the business's price mode and rounding where the input
// leaves them out, every tax rate of the business (archived ones included). An unknown business
// is "database error: Query returned no rows".
[[nodiscard]] std::expected<core::CalcInput, store::DbError> build_calc_input(store::Connection& conn, std::int64_t business_id,
                                                         const DocumentInput& input);

// Recomputes paid_total and credited_total of one document; the number of rows changed.
[[nodiscard]] std::expected<std::int64_t, store::DbError> refresh_document_totals(store::Connection& conn, std::int64_t document_id);

// The kind and status a save stores, read from the input's texts by check_document_input or
// set by the code that makes a document itself; the input's own texts are not read again.
struct KindAndStatus {
  DocumentKind kind = DocumentKind::invoice;  // of a new document; an edit keeps the stored kind
  std::optional<DocumentStatus> status;       // none: a new document is a draft, an edit keeps its status
};

// Inserts (no id) or updates one document with its lines inside the caller's transaction and
// returns its id. Refusals: "not found", "A void document cannot be edited", "Number {} is
// already used", "Invalid date: {}", a calculation overflow; the caller rolls back.
[[nodiscard]] std::expected<std::int64_t, store::DbError> upsert_document(store::Connection& conn, std::int64_t business_id,
                                                     std::optional<std::int64_t> id, KindAndStatus saved,
                                                     const DocumentInput& input);

// The checks of save_document that need no data, in their order: kind ("Unknown document type"),
// customer, dates, currency, status (only "draft" or "sent"); the kind and status they read.
[[nodiscard]] std::expected<KindAndStatus, store::DbError> check_document_input(const DocumentInput& input);

// The body of save_document: the checks, then upsert_document in one transaction under the lock.
[[nodiscard]] std::expected<std::int64_t, store::DbError> save_document(store::Db& db, std::int64_t business_id, std::optional<std::int64_t> id,
                                                   const DocumentInput& input);

// The body of calc_document: the calculation input under the lock, the calculation after it.
// The result's currency is the input's code trimmed and upper-cased.
[[nodiscard]] std::expected<core::CalcResult, store::DbError> calc_document(store::Db& db, std::int64_t business_id, const DocumentInput& input);

}  // namespace tally::books
