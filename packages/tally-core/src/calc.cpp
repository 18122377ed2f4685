// The document calculation. Every intermediate value is an exact decimal; amounts become minor
// units only where the result shows them, and every 64-bit sum is checked.
#include "tally/core/calc.hpp"

#include <unordered_map>

#include "tally/core/money.hpp"

namespace tally::core {

namespace {

using Amount = std::int64_t;

std::unexpected<CalcError> overflow() { return std::unexpected(CalcError::overflow); }

// Unwraps an expected value, or leaves the calculation with its overflow failure.
#define CALC_TRY(var, expr)                 \
  auto var##_result = (expr);               \
  if (!var##_result) return overflow();     \
  auto var = *std::move(var##_result)

std::expected<Amount, CalcError> add(Amount a, Amount b) {
  Amount r;
  if (__builtin_add_overflow(a, b, &r)) return overflow();
  return r;
}

std::expected<Amount, CalcError> sub(Amount a, Amount b) {
  Amount r;
  if (__builtin_sub_overflow(a, b, &r)) return overflow();
  return r;
}

// An amount outside 64 bits would otherwise become 0 and silently total a document to 0.
std::expected<Amount, CalcError> to_minor(const Decimal& value, std::uint32_t e) {
  auto m = try_to_minor_units(value, e);
  if (!m) return overflow();
  return *m;
}

// x / 100, exact: moving the point is the same value as dividing, without a long division.
std::expected<Decimal, DecimalError> div100(const Decimal& x) {
  if (x.scale() + 2 <= Decimal::max_scale) return Decimal::from_parts(x.is_negative(), x.coefficient(), x.scale() + 2);
  return x.div(Decimal::from_i64(100));
}

// base x rate / 100: the product first, then the division.
std::expected<Decimal, DecimalError> percent_of(const Decimal& base, const Decimal& rate) {
  auto product = base.mul(rate);
  if (!product) return product;
  return div100(*product);
}

struct RateIndex {
  // Later rates with the same id replace earlier ones.
  std::unordered_map<std::string_view, std::size_t> by_id;
  explicit RateIndex(const std::vector<CalcTaxRate>& rates) {
    by_id.reserve(rates.size());
    for (std::size_t i = 0; i < rates.size(); ++i) by_id[rates[i].id] = i;
  }
};

// The position of the rate with this id in the input's list, or none.
std::optional<std::size_t> find_tax_rate(const RateIndex& index, std::string_view id) {
  auto it = index.by_id.find(id);
  if (it == index.by_id.end()) return std::nullopt;
  return it->second;
}

// The rates of one line, each once, split into simple and compound rates in the line's order.
void next_line_tax_rate(const RateIndex& index, const std::vector<CalcTaxRate>& rates,
                        const CalcLineInput& line, std::vector<std::size_t>& simple,
                        std::vector<std::size_t>& compound) {
  simple.clear();
  compound.clear();
  for (const std::string& id : line.tax_ids) {
    auto found = find_tax_rate(index, id);
    if (!found) continue;
    // One rate per id, so a repeated id is a rate already taken.
    bool taken = false;
    for (std::size_t r : simple) taken |= r == *found;
    for (std::size_t r : compound) taken |= r == *found;
    if (taken) continue;
    (rates[*found].compound ? compound : simple).push_back(*found);
  }
}

struct TaxAccumulator {
  std::size_t rate;
  Amount base = 0;
  Decimal exact{};    // per-document rounding: the sum of the unrounded line taxes
  Amount amount = 0;  // per-line rounding: the sum of the rounded line taxes
};

std::expected<TaxBreakdownEntry, CalcError> next_tax_breakdown_row(const TaxAccumulator& acc,
                                                                   const std::vector<CalcTaxRate>& rates,
                                                                   bool per_document, std::uint32_t e) {
  const CalcTaxRate& rate = rates[acc.rate];
  TaxBreakdownEntry entry{.tax_id = rate.id, .name = rate.name, .rate = rate.rate,
                          .compound = rate.compound, .base = acc.base, .amount = acc.amount};
  if (per_document) {
    // Two roundings on purpose: first to four places beyond the currency's, then to its own.
    CALC_TRY(amount, to_minor(acc.exact.round_half_away(e + 4), e));
    entry.amount = amount;
  }
  return entry;
}

}  // namespace

std::string_view calc_error_text(CalcError error) {
  switch (error) {
    case CalcError::overflow: return "Calculation overflow: an amount is too large";
  }
  return "Calculation failed";
}

std::expected<Decimal, DecimalError> discount_amount(const std::optional<Discount>& discount,
                                                     const Decimal& base) {
  if (!discount) return Decimal{};
  const Decimal zero;
  Decimal d;
  if (discount->kind == DiscountKind::amount) {
    d = discount->value < zero ? zero : discount->value;
  } else {
    static const Decimal hundred = Decimal::from_i64(100);
    Decimal pct = discount->value < zero ? zero : (hundred < discount->value ? hundred : discount->value);
    auto share = percent_of(base, pct);
    if (!share) return share;
    d = *share;
  }
  if (zero <= base) return base < d ? base : d;
  return d < base ? base : d;
}

std::expected<CalcResult, CalcError> calculate_document(const CalcInput& input) {
  const std::uint32_t e = currency_exponent(input.currency);
  const std::size_t n = input.lines.size();
  const RateIndex index(input.tax_rates);

  CalcResult out;
  out.currency = input.currency;
  out.exponent = e;
  out.tax_inclusive = input.tax_inclusive;
  out.lines.resize(n);

  // First pass: line amounts after line discounts.
  std::vector<Amount> weights(n);
  for (std::size_t i = 0; i < n; ++i) {
    const CalcLineInput& in = input.lines[i];
    CalcLine& line = out.lines[i];
    CALC_TRY(g, in.quantity.mul(in.unit_price));
    CALC_TRY(d, discount_amount(in.discount, g));
    CALC_TRY(net, g.sub(d));
    // Both rounded from exact values: the line discount is a difference of rounded amounts.
    CALC_TRY(gross, to_minor(g, e));
    CALC_TRY(amount, to_minor(net, e));
    CALC_TRY(line_discount, sub(gross, amount));
    line.gross = gross;
    line.amount = amount;
    line.line_discount = line_discount;
    weights[i] = amount;
    CALC_TRY(subtotal, add(out.subtotal, amount));
    CALC_TRY(line_discount_total, add(out.line_discount_total, line_discount));
    out.subtotal = subtotal;
    out.line_discount_total = line_discount_total;
  }

  CALC_TRY(doc_d, discount_amount(input.discount, from_minor_units(out.subtotal, e)));
  CALC_TRY(discount, to_minor(doc_d, e));
  out.discount = discount;
  if (n > 0) {
    std::vector<Amount> shares = allocate_largest_remainder(out.discount, weights);
    for (std::size_t i = 0; i < n; ++i) out.lines[i].doc_discount = shares[i];
  }

  // Second pass: taxes. Accumulators are listed in order of first appearance; the vector indexed
  // by rate only finds them, it never decides an order.
  std::vector<TaxAccumulator> accumulators;
  std::vector<std::size_t> acc_of_rate(input.tax_rates.size(), SIZE_MAX);
  std::vector<std::size_t> simple, compound;
  std::vector<Decimal> exact_taxes;
  const Decimal one = Decimal::from_i64(1);
  for (std::size_t i = 0; i < n; ++i) {
    const CalcLineInput& in = input.lines[i];
    CalcLine& line = out.lines[i];
    CALC_TRY(net, sub(line.amount, line.doc_discount));
    if (!input.no_tax) next_line_tax_rate(index, input.tax_rates, in, simple, compound);

    Decimal b = from_minor_units(net, e);
    if (input.tax_inclusive && !input.no_tax && !(simple.empty() && compound.empty())) {
      Decimal s_sum, c_sum;
      for (std::size_t r : simple) {
        CALC_TRY(sum, s_sum.add(input.tax_rates[r].rate));
        s_sum = sum;
      }
      for (std::size_t r : compound) {
        CALC_TRY(sum, c_sum.add(input.tax_rates[r].rate));
        c_sum = sum;
      }
      CALC_TRY(s, div100(s_sum));
      CALC_TRY(c, div100(c_sum));
      CALC_TRY(one_s, one.add(s));
      CALC_TRY(one_c, one.add(c));
      CALC_TRY(f, one_s.mul(one_c));
      // Rates that cancel each other out leave nothing to take out of the price.
      if (!f.is_zero()) {
        CALC_TRY(taken_out, b.div(f));
        b = taken_out;
      }
    }

    line.taxes.clear();
    exact_taxes.clear();
    if (!input.no_tax) {
      line.taxes.reserve(simple.size() + compound.size());
      Decimal exact_simple, rounded_simple;  // U and R
      Amount simple_amounts = 0;
      for (std::size_t r : simple) {
        CALC_TRY(t, percent_of(b, input.tax_rates[r].rate));
        CALC_TRY(m, to_minor(t, e));
        CALC_TRY(u, exact_simple.add(t));
        CALC_TRY(rs, rounded_simple.add(from_minor_units(m, e)));
        CALC_TRY(sa, add(simple_amounts, m));
        exact_simple = u;
        rounded_simple = rs;
        simple_amounts = sa;
        line.taxes.push_back({input.tax_rates[r].id, m});
        exact_taxes.push_back(t);
      }
      if (!compound.empty()) {
        // Per-document rounding charges compound taxes on the exact simple taxes, per-line
        // rounding on the rounded ones, so that each mode agrees with its own totals.
        CALC_TRY(compound_base, b.add(input.per_document ? exact_simple : rounded_simple));
        for (std::size_t r : compound) {
          CALC_TRY(t, percent_of(compound_base, input.tax_rates[r].rate));
          CALC_TRY(m, to_minor(t, e));
          line.taxes.push_back({input.tax_rates[r].id, m});
          exact_taxes.push_back(t);
        }
      }

      Amount tax_total = 0;
      for (const LineTax& t : line.taxes) {
        CALC_TRY(sum, add(tax_total, t.amount));
        tax_total = sum;
      }
      line.tax_total = tax_total;
      if (input.tax_inclusive) {
        CALC_TRY(taxable, sub(net, tax_total));
        line.taxable = taxable;
      } else {
        line.taxable = net;
      }

      for (std::size_t j = 0; j < line.taxes.size(); ++j) {
        std::size_t r = j < simple.size() ? simple[j] : compound[j - simple.size()];
        if (acc_of_rate[r] == SIZE_MAX) {
          acc_of_rate[r] = accumulators.size();
          accumulators.push_back({.rate = r});
        }
        TaxAccumulator& acc = accumulators[acc_of_rate[r]];
        Amount charged_on = line.taxable;
        if (j >= simple.size()) {
          CALC_TRY(with_simple, add(charged_on, simple_amounts));
          charged_on = with_simple;
        }
        CALC_TRY(base, add(acc.base, charged_on));
        acc.base = base;
        if (input.per_document) {
          CALC_TRY(exact, acc.exact.add(exact_taxes[j]));
          acc.exact = exact;
        } else {
          CALC_TRY(amount, add(acc.amount, line.taxes[j].amount));
          acc.amount = amount;
        }
      }
    } else {
      line.tax_total = 0;
      line.taxable = net;
    }
    CALC_TRY(total, add(line.taxable, line.tax_total));
    line.total = total;
  }

  out.tax_breakdown.reserve(accumulators.size());
  for (const TaxAccumulator& acc : accumulators) {
    CALC_TRY(entry, next_tax_breakdown_row(acc, input.tax_rates, input.per_document, e));
    CALC_TRY(tax_total, add(out.tax_total, entry.amount));
    out.tax_total = tax_total;
    out.tax_breakdown.push_back(std::move(entry));
  }

  CALC_TRY(after_discount, sub(out.subtotal, out.discount));
  if (input.tax_inclusive) {
    CALC_TRY(taxable_total, sub(after_discount, out.tax_total));
    out.taxable_total = taxable_total;
    out.total = after_discount;
  } else {
    CALC_TRY(total, add(after_discount, out.tax_total));
    out.taxable_total = after_discount;
    out.total = total;
  }
  return out;
}

#undef CALC_TRY

nlohmann::ordered_json write_tax_breakdown_json(const std::vector<TaxBreakdownEntry>& breakdown) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const TaxBreakdownEntry& entry : breakdown) {
    nlohmann::ordered_json row;
    row["tax_id"] = entry.tax_id;
    row["name"] = entry.name;
    row["rate"] = entry.rate.to_string();
    row["compound"] = entry.compound;
    row["base"] = entry.base;
    row["amount"] = entry.amount;
    out.push_back(std::move(row));
  }
  return out;
}

void to_json(nlohmann::ordered_json& out, const CalcResult& result) {
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const CalcLine& line : result.lines) {
    nlohmann::ordered_json taxes = nlohmann::ordered_json::array();
    for (const LineTax& tax : line.taxes) {
      nlohmann::ordered_json t;
      t["tax_id"] = tax.tax_id;
      t["amount"] = tax.amount;
      taxes.push_back(std::move(t));
    }
    nlohmann::ordered_json l;
    l["gross"] = line.gross;
    l["line_discount"] = line.line_discount;
    l["amount"] = line.amount;
    l["doc_discount"] = line.doc_discount;
    l["taxable"] = line.taxable;
    l["taxes"] = std::move(taxes);
    l["tax_total"] = line.tax_total;
    l["total"] = line.total;
    lines.push_back(std::move(l));
  }
  out = nlohmann::ordered_json::object();
  out["currency"] = result.currency;
  out["exponent"] = result.exponent;
  out["tax_inclusive"] = result.tax_inclusive;
  out["lines"] = std::move(lines);
  out["subtotal"] = result.subtotal;
  out["line_discount_total"] = result.line_discount_total;
  out["discount"] = result.discount;
  out["taxable_total"] = result.taxable_total;
  out["tax_breakdown"] = write_tax_breakdown_json(result.tax_breakdown);
  out["tax_total"] = result.tax_total;
  out["total"] = result.total;
}

}  // namespace tally::core
