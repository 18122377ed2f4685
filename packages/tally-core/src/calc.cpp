// The document calculation. Every intermediate value is an exact decimal; amounts become minor
// units only where the result shows them, and every 64-bit sum is checked.
#include "tally/core/calc.hpp"

#include <unordered_map>

#include "tally/core/money.hpp"

namespace tally::core {

namespace {

using Amount = std::int64_t;

std::unexpected<CalcError> overflow() { return std::unexpected(CalcError::overflow); }

[[nodiscard]] std::expected<Amount, CalcError> add(Amount a, Amount b) {
  Amount r;
  if (__builtin_add_overflow(a, b, &r)) return overflow();
  return r;
}

[[nodiscard]] std::expected<Amount, CalcError> sub(Amount a, Amount b) {
  Amount r;
  if (__builtin_sub_overflow(a, b, &r)) return overflow();
  return r;
}

// An amount outside 64 bits would otherwise become 0 and silently total a document to 0.
[[nodiscard]] std::expected<Amount, CalcError> to_minor(const Decimal& value, std::uint32_t e) {
  auto m = try_to_minor_units(value, e);
  if (!m) return overflow();
  return *m;
}

// x / 100, exact: moving the point is the same value as dividing, without a long division.
[[nodiscard]] std::expected<Decimal, DecimalError> div100(const Decimal& x) {
  if (x.scale() + 2 <= Decimal::max_scale) return Decimal::from_parts(x.is_negative(), x.coefficient(), x.scale() + 2);
  return x.div(Decimal::from_i64(100));
}

// base x rate / 100, exact. When rate / 100 is exact (a rate with at most 26 decimals) the
// product base x (rate / 100) is the same value and is rounded only once, if at all.
[[nodiscard]] std::expected<Decimal, DecimalError> percent_of(const Decimal& base, const Decimal& rate) {
  if (rate.scale() + 2 <= Decimal::max_scale) {
    auto fraction = div100(rate);
    if (!fraction) return fraction;
    return base.mul(*fraction);
  }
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

// (1 + S) x (1 + C) of a line's simple and compound rates, the divisor that takes the taxes
// out of a tax-inclusive price. A document uses few distinct sets of rates, so the divisors of
// the first few sets are kept.
class InclusiveDivisors {
 public:
  [[nodiscard]] std::expected<Decimal, CalcError> get(const std::vector<CalcTaxRate>& rates, const std::vector<std::size_t>& simple,
                                        const std::vector<std::size_t>& compound) {
    for (const Entry& e : entries_)
      if (same(e.simple, simple) && same(e.compound, compound)) return e.divisor;
    auto f = compute(rates, simple, compound);
    if (f && entries_.size() < 16) entries_.push_back({simple, compound, *f});
    return f;
  }

 private:
  struct Entry {
    std::vector<std::size_t> simple, compound;
    Decimal divisor;
  };
  std::vector<Entry> entries_;

  // A handful of indices: a plain loop beats a call to memcmp.
  static bool same(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  [[nodiscard]] static std::expected<Decimal, CalcError> compute(const std::vector<CalcTaxRate>& rates,
                                                   const std::vector<std::size_t>& simple,
                                                   const std::vector<std::size_t>& compound) {
    const Decimal one = Decimal::from_i64(1);
    Decimal s_sum, c_sum;
    for (std::size_t r : simple) {
      auto sum = s_sum.add(rates[r].rate);
      if (!sum) return overflow();
      s_sum = *sum;
    }
    for (std::size_t r : compound) {
      auto sum = c_sum.add(rates[r].rate);
      if (!sum) return overflow();
      c_sum = *sum;
    }
    auto s = div100(s_sum);
    auto c = div100(c_sum);
    if (!s || !c) return overflow();
    auto one_s = one.add(*s);
    auto one_c = one.add(*c);
    if (!one_s || !one_c) return overflow();
    auto f = one_s->mul(*one_c);
    if (!f) return overflow();
    return *f;
  }
};

struct TaxAccumulator {
  std::size_t rate;
  Amount base = 0;
  DecimalSum exact{};  // per-document rounding: the exact sum of the unrounded line taxes
  Amount amount = 0;  // per-line rounding: the sum of the rounded line taxes
};

[[nodiscard]] std::expected<TaxBreakdownEntry, CalcError> next_tax_breakdown_row(const TaxAccumulator& acc,
                                                                   const std::vector<CalcTaxRate>& rates,
                                                                   bool per_document, std::uint32_t e) {
  const CalcTaxRate& rate = rates[acc.rate];
  TaxBreakdownEntry entry{.tax_id = rate.id, .name = rate.name, .rate = rate.rate,
                          .compound = rate.compound, .base = acc.base, .amount = acc.amount};
  if (per_document) {
    // Two roundings on purpose: first to four places beyond the currency's, then to its own.
    auto exact = acc.exact.value();
    if (!exact) return overflow();
    auto amount = to_minor(exact->round_half_away(e + 4), e);
    if (!amount) return std::unexpected(amount.error());
    entry.amount = *amount;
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

[[nodiscard]] std::expected<Decimal, DecimalError> discount_amount(const std::optional<Discount>& discount,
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

namespace {

// The steps of calculate_document, in its order. Each fills its part of the result and fails
// only with overflow.

// Line amounts after the line discounts, their sums in the subtotal and the line discount total.
[[nodiscard]] std::expected<void, CalcError> add_line_amounts(const CalcInput& input, CalcResult& out) {
  const std::uint32_t e = out.exponent;
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const CalcLineInput& in = input.lines[i];
    CalcLine& line = out.lines[i];
    auto g = in.quantity.mul(in.unit_price);
    if (!g) return overflow();
    auto d = discount_amount(in.discount, *g);
    if (!d) return overflow();
    auto net = g->sub(*d);
    if (!net) return overflow();
    // Both rounded from exact values: the line discount is a difference of rounded amounts.
    auto gross = to_minor(*g, e);
    if (!gross) return std::unexpected(gross.error());
    auto amount = to_minor(*net, e);
    if (!amount) return std::unexpected(amount.error());
    auto line_discount = sub(*gross, *amount);
    if (!line_discount) return std::unexpected(line_discount.error());
    line.gross = *gross;
    line.amount = *amount;
    line.line_discount = *line_discount;
    auto subtotal = add(out.subtotal, *amount);
    if (!subtotal) return std::unexpected(subtotal.error());
    auto line_discount_total = add(out.line_discount_total, *line_discount);
    if (!line_discount_total) return std::unexpected(line_discount_total.error());
    out.subtotal = *subtotal;
    out.line_discount_total = *line_discount_total;
  }
  return {};
}

// The document discount on the subtotal, shared out over the lines by their amounts.
[[nodiscard]] std::expected<void, CalcError> share_document_discount(const CalcInput& input, CalcResult& out) {
  auto exact = discount_amount(input.discount, from_minor_units(out.subtotal, out.exponent));
  if (!exact) return overflow();
  auto discount = to_minor(*exact, out.exponent);
  if (!discount) return std::unexpected(discount.error());
  out.discount = *discount;
  if (out.lines.empty()) return {};
  std::vector<Amount> weights;
  weights.reserve(out.lines.size());
  for (const CalcLine& line : out.lines) weights.push_back(line.amount);
  const std::vector<Amount> shares = allocate_largest_remainder(out.discount, weights);
  for (std::size_t i = 0; i < out.lines.size(); ++i) out.lines[i].doc_discount = shares[i];
  return {};
}

// The taxes of every line and their breakdown. Accumulators are listed in order of first
// appearance; the vector indexed by rate only finds them, it never decides an order.
class TaxPass {
 public:
  TaxPass(const CalcInput& input, std::uint32_t e)
      : input_(input), e_(e), index_(input.tax_rates), acc_of_rate_(input.tax_rates.size(), SIZE_MAX) {}

  // The line's taxes, tax total, taxable amount and total, added to the breakdown.
  [[nodiscard]] std::expected<void, CalcError> tax_line(const CalcLineInput& in, CalcLine& line) {
    auto net = sub(line.amount, line.doc_discount);
    if (!net) return std::unexpected(net.error());
    line.taxes.clear();
    line.tax_total = 0;
    line.taxable = *net;
    if (!input_.no_tax) {
      next_line_tax_rate(index_, input_.tax_rates, in, simple_, compound_);
      auto simple_amounts = charge_taxes(*net, line);
      if (!simple_amounts) return std::unexpected(simple_amounts.error());
      for (const LineTax& t : line.taxes) {
        auto sum = add(line.tax_total, t.amount);
        if (!sum) return std::unexpected(sum.error());
        line.tax_total = *sum;
      }
      if (input_.tax_inclusive) {
        auto taxable = sub(*net, line.tax_total);
        if (!taxable) return std::unexpected(taxable.error());
        line.taxable = *taxable;
      }
      if (auto added = accumulate(line, *simple_amounts); !added) return added;
    }
    auto total = add(line.taxable, line.tax_total);
    if (!total) return std::unexpected(total.error());
    line.total = *total;
    return {};
  }

  // One breakdown row per rate charged, and the document's tax total.
  [[nodiscard]] std::expected<void, CalcError> write_breakdown(CalcResult& out) const {
    out.tax_breakdown.reserve(accumulators_.size());
    for (const TaxAccumulator& acc : accumulators_) {
      auto entry = next_tax_breakdown_row(acc, input_.tax_rates, input_.per_document, e_);
      if (!entry) return std::unexpected(entry.error());
      auto tax_total = add(out.tax_total, entry->amount);
      if (!tax_total) return std::unexpected(tax_total.error());
      out.tax_total = *tax_total;
      out.tax_breakdown.push_back(std::move(*entry));
    }
    return {};
  }

 private:
  // What the taxes of a line are charged on: its net amount, with the taxes taken out when
  // prices include them.
  [[nodiscard]] std::expected<Decimal, CalcError> tax_base(Amount net) {
    Decimal b = from_minor_units(net, e_);
    if (!input_.tax_inclusive || (simple_.empty() && compound_.empty())) return b;
    auto f = divisors_.get(input_.tax_rates, simple_, compound_);
    if (!f) return std::unexpected(f.error());
    // Rates that cancel each other out leave nothing to take out of the price.
    if (f->is_zero()) return b;
    auto taken_out = b.div(*f);
    if (!taken_out) return overflow();
    return *taken_out;
  }

  // Fills line.taxes (simple taxes first, then compound) and the exact taxes beside them; the
  // sum of the rounded simple taxes.
  [[nodiscard]] std::expected<Amount, CalcError> charge_taxes(Amount net, CalcLine& line) {
    auto b = tax_base(net);
    if (!b) return std::unexpected(b.error());
    exact_taxes_.clear();
    line.taxes.reserve(simple_.size() + compound_.size());
    // Only the sum that the compound taxes of this rounding mode are charged on is needed.
    const bool exact_compound_base = !compound_.empty() && input_.per_document;
    DecimalSum exact_base;  // per-document rounding: b plus the exact simple taxes
    if (exact_compound_base) exact_base.add(*b);
    Amount simple_amounts = 0;
    for (std::size_t r : simple_) {
      auto t = charge(*b, r, line);
      if (!t) return std::unexpected(t.error());
      auto sum = add(simple_amounts, line.taxes.back().amount);
      if (!sum) return std::unexpected(sum.error());
      simple_amounts = *sum;
      if (exact_compound_base) exact_base.add(*t);
    }
    if (!compound_.empty()) {
      // Per-document rounding charges compound taxes on the exact simple taxes, per-line
      // rounding on the rounded ones, so that each mode agrees with its own totals.
      auto compound_base = input_.per_document ? exact_base.value() : b->add(from_minor_units(simple_amounts, e_));
      if (!compound_base) return overflow();
      for (std::size_t r : compound_) {
        if (auto t = charge(*compound_base, r, line); !t) return std::unexpected(t.error());
      }
    }
    return simple_amounts;
  }

  // One tax of rate r on `base`: its rounded amount appended to the line, its exact amount kept.
  [[nodiscard]] std::expected<Decimal, CalcError> charge(const Decimal& base, std::size_t r, CalcLine& line) {
    auto t = percent_of(base, input_.tax_rates[r].rate);
    if (!t) return overflow();
    auto m = to_minor(*t, e_);
    if (!m) return std::unexpected(m.error());
    line.taxes.push_back({input_.tax_rates[r].id, *m});
    exact_taxes_.push_back(*t);
    return *t;
  }

  // Adds the line's taxes to the accumulators of their rates: the amount each was charged on
  // (compound taxes on the simple taxes too) and the tax, exact or rounded by the mode.
  [[nodiscard]] std::expected<void, CalcError> accumulate(const CalcLine& line, Amount simple_amounts) {
    for (std::size_t j = 0; j < line.taxes.size(); ++j) {
      const bool is_compound = j >= simple_.size();
      const std::size_t r = is_compound ? compound_[j - simple_.size()] : simple_[j];
      if (acc_of_rate_[r] == SIZE_MAX) {
        acc_of_rate_[r] = accumulators_.size();
        accumulators_.push_back({.rate = r});
      }
      TaxAccumulator& acc = accumulators_[acc_of_rate_[r]];
      Amount charged_on = line.taxable;
      if (is_compound) {
        auto with_simple = add(charged_on, simple_amounts);
        if (!with_simple) return std::unexpected(with_simple.error());
        charged_on = *with_simple;
      }
      auto base = add(acc.base, charged_on);
      if (!base) return std::unexpected(base.error());
      acc.base = *base;
      if (input_.per_document) {
        acc.exact.add(exact_taxes_[j]);
      } else {
        auto amount = add(acc.amount, line.taxes[j].amount);
        if (!amount) return std::unexpected(amount.error());
        acc.amount = *amount;
      }
    }
    return {};
  }

  const CalcInput& input_;
  const std::uint32_t e_;
  const RateIndex index_;
  InclusiveDivisors divisors_;
  std::vector<TaxAccumulator> accumulators_;
  std::vector<std::size_t> acc_of_rate_;
  // The current line's rates and exact taxes; members so that their storage is reused.
  std::vector<std::size_t> simple_, compound_;
  std::vector<Decimal> exact_taxes_;
};

// The document's taxable total and total from its subtotal, discount and tax total.
[[nodiscard]] std::expected<void, CalcError> add_document_totals(const CalcInput& input, CalcResult& out) {
  auto after_discount = sub(out.subtotal, out.discount);
  if (!after_discount) return std::unexpected(after_discount.error());
  if (input.tax_inclusive) {
    auto taxable_total = sub(*after_discount, out.tax_total);
    if (!taxable_total) return std::unexpected(taxable_total.error());
    out.taxable_total = *taxable_total;
    out.total = *after_discount;
  } else {
    auto total = add(*after_discount, out.tax_total);
    if (!total) return std::unexpected(total.error());
    out.taxable_total = *after_discount;
    out.total = *total;
  }
  return {};
}

}  // namespace

[[nodiscard]] std::expected<CalcResult, CalcError> calculate_document(const CalcInput& input) {
  CalcResult out;
  out.currency = input.currency;
  out.exponent = currency_exponent(input.currency);
  out.tax_inclusive = input.tax_inclusive;
  out.lines.resize(input.lines.size());

  if (auto done = add_line_amounts(input, out); !done) return std::unexpected(done.error());
  if (auto done = share_document_discount(input, out); !done) return std::unexpected(done.error());
  TaxPass taxes(input, out.exponent);
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    if (auto done = taxes.tax_line(input.lines[i], out.lines[i]); !done) return std::unexpected(done.error());
  }
  if (auto done = taxes.write_breakdown(out); !done) return std::unexpected(done.error());
  if (auto done = add_document_totals(input, out); !done) return std::unexpected(done.error());
  return out;
}

namespace {

nlohmann::ordered_json tax_breakdown_reply(const std::vector<TaxBreakdownEntry>& breakdown) {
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

}  // namespace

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
  out["tax_breakdown"] = tax_breakdown_reply(result.tax_breakdown);
  out["tax_total"] = result.tax_total;
  out["total"] = result.total;
}

}  // namespace tally::core
