// The document calculation: line amounts, line and document discounts, simple and compound taxes,
// the tax breakdown and the totals of an invoice, quote or credit note, in minor units.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/core/decimal.hpp"
#include "tally/core/discount.hpp"

namespace tally::core {

struct CalcLineInput {
  std::vector<std::string> tax_ids{};  // rate ids in the line's order; repeats and unknown ids allowed
  Decimal quantity{};
  Decimal unit_price{};  // major units of the currency
  std::optional<Discount> discount{};
};

struct CalcTaxRate {
  std::string id{};  // the rate's row id as decimal text, compared as exact text
  std::string name{};
  Decimal rate{};  // percent; 0 when the stored text did not parse
  bool compound = false;
};

struct CalcInput {
  std::string currency{};  // only its exponent is used; unknown codes calculate with 2 decimals
  std::vector<CalcLineInput> lines{};
  std::vector<CalcTaxRate> tax_rates{};  // all of the business's rates, archived ones included
  std::optional<Discount> discount{};    // on the whole document
  bool tax_inclusive = false;          // unit prices include tax
  bool per_document = false;           // round each tax once per document instead of per line
  bool no_tax = false;                 // tax exempt or reverse charge
};

// Every amount below is a signed 64-bit count of minor units of the document's currency.

struct LineTax {
  std::string tax_id{};
  std::int64_t amount = 0;
  friend bool operator==(const LineTax&, const LineTax&) = default;
};

struct CalcLine {
  std::int64_t gross = 0;          // quantity x unit price
  std::int64_t line_discount = 0;  // gross - amount
  std::int64_t amount = 0;         // after the line discount
  std::int64_t doc_discount = 0;   // the line's share of the document discount
  std::int64_t taxable = 0;        // amount - doc_discount, less tax_total when prices include tax
  std::vector<LineTax> taxes{};      // simple taxes first, then compound, each in the line's order
  std::int64_t tax_total = 0;
  std::int64_t total = 0;  // taxable + tax_total
  friend bool operator==(const CalcLine&, const CalcLine&) = default;
};

struct TaxBreakdownEntry {
  std::string tax_id{};
  std::string name{};
  Decimal rate{};
  bool compound = false;
  std::int64_t base = 0;  // what the tax was charged on, summed over the lines
  std::int64_t amount = 0;
  friend bool operator==(const TaxBreakdownEntry&, const TaxBreakdownEntry&) = default;
};

struct CalcResult {
  std::string currency{};  // the input's text unchanged
  std::uint32_t exponent = 2;
  bool tax_inclusive = false;
  std::vector<CalcLine> lines{};
  std::int64_t subtotal = 0;  // sum of the lines' amount
  std::int64_t line_discount_total = 0;
  std::int64_t discount = 0;  // the document discount
  std::int64_t taxable_total = 0;
  std::vector<TaxBreakdownEntry> tax_breakdown{};  // one per rate charged, in order of first appearance
  std::int64_t tax_total = 0;
  std::int64_t total = 0;
  friend bool operator==(const CalcResult&, const CalcResult&) = default;
};

enum class CalcError {
  overflow,  // a value left the exact decimal type or an amount left the signed 64-bit range
};

std::string_view calc_error_text(CalcError error);

// The discount on `base` as an exact decimal: 0 without a discount; an amount below 0 counts as 0;
// a percentage is limited to 0..100. The result never passes a base of 0 or more, and never goes
// above a base below 0.
[[nodiscard]] std::expected<Decimal, DecimalError> discount_amount(const std::optional<Discount>& discount,
                                                     const Decimal& base);

// Pure and deterministic. Fails as a whole, with no partial result, when an exact operation
// overflows or any amount, tax, total or sum leaves the signed 64-bit range.
[[nodiscard]] std::expected<CalcResult, CalcError> calculate_document(const CalcInput& input);

// The reply form: members in declaration order (not sorted), amounts as integers, rates as their
// decimal text at the scale they were stored with.
void to_json(nlohmann::ordered_json& out, const CalcResult& result);

}  // namespace tally::core
