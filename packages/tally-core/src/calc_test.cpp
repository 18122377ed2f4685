/*
 * Checks calculate_document and discount_amount against hand-worked figures, general invariants
 * and the limits of 64-bit amounts. Small builders turn decimal text into discounts, lines and
 * rates. A CalcInput made from them goes through calc when a result is expected, or straight to
 * calculate_document when failure is the point. Results are compared either as serialized JSON,
 * which covers the whole reply, or member by member in minor units of the currency, so 5997 means
 * 59.97 EUR. The tests share no state and can run in any order.
 */
#include "tally/core/calc.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace tally::core {
namespace {

// The value is taken without a check, so callers must pass text that parses. Inputs are strings
// because a double could not hold figures such as 0.995 exactly, and the half-cent cases depend on
// exact decimals.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }
Discount pct(const char* v) { return {DiscountKind::percent, dec(v)}; }
Discount amt(const char* v) { return {DiscountKind::amount, dec(v)}; }

// The parameters run in reading order, quantity times price, but the aggregate starts with the tax
// ids. Keep the braces in the order of the members of CalcLineInput. The defaults give an untaxed
// line without a discount.
CalcLineInput line(const char* qty, const char* price, std::vector<std::string> tax_ids = {},
                   std::optional<Discount> discount = std::nullopt) {
  return {std::move(tax_ids), dec(qty), dec(price), discount};
}

// The text of the rate matters beyond its value: a rate given as "19.0" is expected back as "19.0"
// in the tax breakdown, not as "19".
CalcTaxRate rate(const char* id, const char* name, const char* value, bool compound = false) {
  return {id, name, dec(value), compound};
}

// ordered_json keeps members in insertion order, while plain nlohmann::json would sort them by
// key. Comparing the dumped text therefore also fixes the member order of the reply.
std::string json_of(const CalcResult& r) { return nlohmann::ordered_json(r).dump(); }

// A failed calculation is recorded with EXPECT because GoogleTest's ASSERT macros need a function
// that returns void. The caller then carries on with an empty result. Tests that want an error
// call calculate_document themselves.
CalcResult calc(const CalcInput& in) {
  auto r = calculate_document(in);
  EXPECT_TRUE(r.has_value()) << "calculation failed";
  return r.value_or(CalcResult{});
}

// The worked examples, whole results in their reply form (member order included), in both
// rounding modes.
TEST(Calc, WorkedExamples) {
  struct Case {
    const char* name;
    CalcInput input;
    // Per line, each line's tax is rounded and the rounded figures are added. In case D, 10% of 5
    // cents is 0.5, which rounds to 1 on each of three lines, giving a tax of 3 and a total of 18.
    const char* per_line;
    // Per document, the breakdown rounds the exact sum: case D gives 1.5, hence 2, though the
    // lines still show 1 each. In case E the compound tax is 50% of the unrounded 100.5, which is
    // 50.25 and rounds to 50, whereas per line it is 50% of 101, so 50.5 becomes 51. In case F a
    // tax of 0.49996 cents rounds to 0 on the line, but an intermediate rounding to 0.5 lifts the
    // breakdown to 1.
    const char* per_document;  // nullptr: the same as per line
  };
  // Case A: 10% off 59.97 leaves 53.973, so the amount is 5397. The document discount of 2000
  // splits over 5397 and 10000 as 701.05 and 1298.95; rounding down leaves one cent, which goes to
  // the larger remainder. The repeated id "1" taxes once and the unknown "9" is ignored. Case C:
  // 5% of 10000 is 500, and the compound 10% applies to 10500, giving 1050; the inclusive variant
  // divides 11550 by 1.155 to get back to 10000.
  const Case cases[] = {
      {"A: exclusive, line and document discounts, repeated and unknown ids",
       {.currency = "EUR",
        .lines = {line("3", "19.99", {"1"}, pct("10")), line("1", "100", {"1", "1", "9"})},
        .tax_rates = {rate("1", "VAT", "20")},
        .discount = amt("20")},
       R"({"currency":"EUR","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":5997,"line_discount":600,"amount":5397,"doc_discount":701,"taxable":4696,"taxes":[{"tax_id":"1","amount":939}],"tax_total":939,"total":5635},)"
       R"({"gross":10000,"line_discount":0,"amount":10000,"doc_discount":1299,"taxable":8701,"taxes":[{"tax_id":"1","amount":1740}],"tax_total":1740,"total":10441}],)"
       R"("subtotal":15397,"line_discount_total":600,"discount":2000,"taxable_total":13397,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"VAT","rate":"20","compound":false,"base":13397,"amount":2679}],"tax_total":2679,"total":16076})",
       nullptr},
      {"B: inclusive",
       {.currency = "EUR", .lines = {line("1", "119.00", {"7"})}, .tax_rates = {rate("7", "MwSt", "19.0")},
        .tax_inclusive = true},
       R"({"currency":"EUR","exponent":2,"tax_inclusive":true,"lines":[)"
       R"({"gross":11900,"line_discount":0,"amount":11900,"doc_discount":0,"taxable":10000,"taxes":[{"tax_id":"7","amount":1900}],"tax_total":1900,"total":11900}],)"
       R"("subtotal":11900,"line_discount_total":0,"discount":0,"taxable_total":10000,)"
       R"("tax_breakdown":[{"tax_id":"7","name":"MwSt","rate":"19.0","compound":false,"base":10000,"amount":1900}],"tax_total":1900,"total":11900})",
       nullptr},
      {"C: compound, exclusive; simple before compound whatever the line's order",
       {.currency = "CAD", .lines = {line("1", "100.00", {"2", "1"})},
        .tax_rates = {rate("1", "GST", "5"), rate("2", "QST", "10", true)}},
       R"({"currency":"CAD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":10000,"line_discount":0,"amount":10000,"doc_discount":0,"taxable":10000,"taxes":[{"tax_id":"1","amount":500},{"tax_id":"2","amount":1050}],"tax_total":1550,"total":11550}],)"
       R"("subtotal":10000,"line_discount_total":0,"discount":0,"taxable_total":10000,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"GST","rate":"5","compound":false,"base":10000,"amount":500},)"
       R"({"tax_id":"2","name":"QST","rate":"10","compound":true,"base":10500,"amount":1050}],"tax_total":1550,"total":11550})",
       nullptr},
      {"C: compound, inclusive",
       {.currency = "CAD", .lines = {line("1", "115.50", {"2", "1"})},
        .tax_rates = {rate("1", "GST", "5"), rate("2", "QST", "10", true)}, .tax_inclusive = true},
       R"({"currency":"CAD","exponent":2,"tax_inclusive":true,"lines":[)"
       R"({"gross":11550,"line_discount":0,"amount":11550,"doc_discount":0,"taxable":10000,"taxes":[{"tax_id":"1","amount":500},{"tax_id":"2","amount":1050}],"tax_total":1550,"total":11550}],)"
       R"("subtotal":11550,"line_discount_total":0,"discount":0,"taxable_total":10000,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"GST","rate":"5","compound":false,"base":10000,"amount":500},)"
       R"({"tax_id":"2","name":"QST","rate":"10","compound":true,"base":10500,"amount":1050}],"tax_total":1550,"total":11550})",
       nullptr},
      {"D: three half cents",
       {.currency = "USD",
        .lines = {line("1", "0.05", {"1"}), line("1", "0.05", {"1"}), line("1", "0.05", {"1"})},
        .tax_rates = {rate("1", "Tax", "10")}},
       R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":5,"line_discount":0,"amount":5,"doc_discount":0,"taxable":5,"taxes":[{"tax_id":"1","amount":1}],"tax_total":1,"total":6},)"
       R"({"gross":5,"line_discount":0,"amount":5,"doc_discount":0,"taxable":5,"taxes":[{"tax_id":"1","amount":1}],"tax_total":1,"total":6},)"
       R"({"gross":5,"line_discount":0,"amount":5,"doc_discount":0,"taxable":5,"taxes":[{"tax_id":"1","amount":1}],"tax_total":1,"total":6}],)"
       R"("subtotal":15,"line_discount_total":0,"discount":0,"taxable_total":15,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"Tax","rate":"10","compound":false,"base":15,"amount":3}],"tax_total":3,"total":18})",
       R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":5,"line_discount":0,"amount":5,"doc_discount":0,"taxable":5,"taxes":[{"tax_id":"1","amount":1}],"tax_total":1,"total":6},)"
       R"({"gross":5,"line_discount":0,"amount":5,"doc_discount":0,"taxable":5,"taxes":[{"tax_id":"1","amount":1}],"tax_total":1,"total":6},)"
       R"({"gross":5,"line_discount":0,"amount":5,"doc_discount":0,"taxable":5,"taxes":[{"tax_id":"1","amount":1}],"tax_total":1,"total":6}],)"
       R"("subtotal":15,"line_discount_total":0,"discount":0,"taxable_total":15,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"Tax","rate":"10","compound":false,"base":15,"amount":2}],"tax_total":2,"total":17})"},
      {"E: the compound base in the two modes",
       {.currency = "USD", .lines = {line("1", "1.00", {"1", "2"})},
        .tax_rates = {rate("1", "Low", "0.5"), rate("2", "High", "50", true)}},
       R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":100,"line_discount":0,"amount":100,"doc_discount":0,"taxable":100,"taxes":[{"tax_id":"1","amount":1},{"tax_id":"2","amount":51}],"tax_total":52,"total":152}],)"
       R"("subtotal":100,"line_discount_total":0,"discount":0,"taxable_total":100,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"Low","rate":"0.5","compound":false,"base":100,"amount":1},)"
       R"({"tax_id":"2","name":"High","rate":"50","compound":true,"base":101,"amount":51}],"tax_total":52,"total":152})",
       R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":100,"line_discount":0,"amount":100,"doc_discount":0,"taxable":100,"taxes":[{"tax_id":"1","amount":1},{"tax_id":"2","amount":50}],"tax_total":51,"total":151}],)"
       R"("subtotal":100,"line_discount_total":0,"discount":0,"taxable_total":100,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"Low","rate":"0.5","compound":false,"base":100,"amount":1},)"
       R"({"tax_id":"2","name":"High","rate":"50","compound":true,"base":101,"amount":50}],"tax_total":51,"total":151})"},
      {"F: double rounding",
       {.currency = "USD", .lines = {line("1", "0.01", {"1"})}, .tax_rates = {rate("1", "Odd", "49.996")}},
       R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":1,"line_discount":0,"amount":1,"doc_discount":0,"taxable":1,"taxes":[{"tax_id":"1","amount":0}],"tax_total":0,"total":1}],)"
       R"("subtotal":1,"line_discount_total":0,"discount":0,"taxable_total":1,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"Odd","rate":"49.996","compound":false,"base":1,"amount":0}],"tax_total":0,"total":1})",
       R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[)"
       R"({"gross":1,"line_discount":0,"amount":1,"doc_discount":0,"taxable":1,"taxes":[{"tax_id":"1","amount":0}],"tax_total":0,"total":1}],)"
       R"("subtotal":1,"line_discount_total":0,"discount":0,"taxable_total":1,)"
       R"("tax_breakdown":[{"tax_id":"1","name":"Odd","rate":"49.996","compound":false,"base":1,"amount":1}],"tax_total":1,"total":2})"},
  };
  for (const Case& c : cases) {
    for (bool per_document : {false, true}) {
      // The cases are const and each one runs twice, so the mode is set on a copy.
      CalcInput in = c.input;
      in.per_document = per_document;
      const char* want = per_document && c.per_document ? c.per_document : c.per_line;
      EXPECT_EQ(json_of(calc(in)), want) << c.name << (per_document ? " (per document)" : " (per line)");
    }
  }
}

// Works on exact decimals before any rounding to cents, hence 5.997 for 10% of 59.97. A percentage
// is held between 0 and 100 and takes the sign of the base, so 10% of -50 is -5. An amount is
// never below 0 and is capped by a base of zero or more: 80 off 50 gives 50, and 3 off 0 gives 0.
// A negative base does not cap it, so 2 off -10 stays 2.
TEST(Calc, DiscountAmount) {
  struct Case { std::optional<Discount> discount; const char* base; const char* want; };
  const Case cases[] = {
      {std::nullopt, "50", "0"},     {amt("5"), "50", "5"},      {amt("-5"), "50", "0"},
      {amt("80"), "50", "50"},       {amt("2"), "-10", "2"},     {pct("10"), "59.97", "5.997"},
      {pct("150"), "40", "40"},      {pct("-5"), "40", "0"},     {pct("10"), "-50.00", "-5"},
      {pct("100"), "-50", "-50"},    {amt("3"), "0", "0"},       {pct("33.3"), "0.01", "0.00333"},
  };
  for (const auto& [discount, base, want] : cases) {
    auto d = discount_amount(discount, dec(base));
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, dec(want)) << base << " gave " << d->to_string();
  }
}

// With an empty subtotal both an amount and a percentage come to 0. The rate is left out of the
// breakdown because no line refers to it, and the currency is returned in the case it was given.
TEST(Calc, NoLinesGivesZerosWhateverTheDiscount) {
  for (auto discount : {amt("20"), pct("10")}) {
    CalcResult r = calc({.currency = "usd", .tax_rates = {rate("1", "VAT", "20")}, .discount = discount});
    EXPECT_EQ(json_of(r),
              R"({"currency":"usd","exponent":2,"tax_inclusive":false,"lines":[],"subtotal":0,"line_discount_total":0,)"
              R"("discount":0,"taxable_total":0,"tax_breakdown":[],"tax_total":0,"total":0})");
  }
}

// The reported line discount is the rounded gross minus the rounded amount, not the discount
// rounded on its own. In the last case 0.995 rounds to 100 and 0.992 to 99, so the discount is 1,
// although 0.3 cents alone would round to 0. For the negative line, a discount of 2.00 moves
// -10.00 further down to -12.00.
TEST(Calc, LineDiscounts) {
  struct Case { CalcLineInput line; std::int64_t gross, line_discount, amount; };
  const Case cases[] = {
      {line("2", "3.00", {}, pct("150")), 600, 600, 0},
      {line("2", "3.00", {}, pct("-5")), 600, 0, 600},
      {line("2", "3.00", {}, amt("-1")), 600, 0, 600},
      {line("2", "3.00", {}, amt("10")), 600, 600, 0},
      {line("-1", "10.00", {}, amt("2")), -1000, 200, -1200},
      {line("0", "10.00", {}, pct("10")), 0, 0, 0},
      // Both rounded from exact values: 0.333 of a discount still moves the amount by a cent.
      {line("1", "0.995", {}, amt("0.003")), 100, 1, 99},
  };
  for (const auto& c : cases) {
    CalcResult r = calc({.currency = "EUR", .lines = {c.line}});
    // Stops the test before lines[0] is read if the line count is wrong.
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].gross, c.gross);
    EXPECT_EQ(r.lines[0].line_discount, c.line_discount);
    EXPECT_EQ(r.lines[0].amount, c.amount);
    // Holds because each document here has a single line.
    EXPECT_EQ(r.line_discount_total, c.line_discount);
  }
}

TEST(Calc, DocumentDiscountAllocation) {
  // No positive line: the whole (negative) discount falls on the first line.
  CalcResult r = calc({.currency = "EUR", .lines = {line("1", "-50.00"), line("1", "0.00")}, .discount = pct("10")});
  EXPECT_EQ(r.subtotal, -5000);
  EXPECT_EQ(r.discount, -500);
  EXPECT_EQ(r.lines[0].doc_discount, -500);
  EXPECT_EQ(r.lines[1].doc_discount, 0);
  EXPECT_EQ(r.lines[0].taxable, -4500);
  EXPECT_EQ(r.total, -4500);

  // Equal remainders: the earlier line gets the cent.
  r = calc({.currency = "EUR", .lines = {line("1", "5"), line("1", "5")}, .discount = amt("0.01")});
  EXPECT_EQ(r.lines[0].doc_discount, 1);
  EXPECT_EQ(r.lines[1].doc_discount, 0);

  // The shares always add up to the discount.
  r = calc({.currency = "EUR",
            .lines = {line("1", "1"), line("3", "1.01"), line("7", "0.33"), line("1", "-4")},
            .discount = amt("1.00")});
  // The positive amounts are 100, 303 and 231, so a discount of 100 splits into about 15.77, 47.79
  // and 36.43. Rounding down gives 98, and the two missing cents have to be handed out for the sum
  // to match.
  std::int64_t sum = 0;
  for (const CalcLine& l : r.lines) sum += l.doc_discount;
  EXPECT_EQ(sum, r.discount);
  // A negative line takes no share as long as another line is positive.
  EXPECT_EQ(r.lines[3].doc_discount, 0);
}

// The exponent sets how many decimals survive: 1000.5 yen becomes 1001 with none, and 1.2345 KWD
// becomes 1235 with three. Lower-case "jpy" is still recognised, as the fallback for an unknown
// code such as XYZ is 2. Halves go up in these cases.
TEST(Calc, CurrencyExponent) {
  CalcResult r = calc({.currency = "jpy", .lines = {line("3", "333.5")}});
  EXPECT_EQ(r.exponent, 0u);
  EXPECT_EQ(r.lines[0].gross, 1001);
  r = calc({.currency = "KWD", .lines = {line("1", "1.2345")}});
  EXPECT_EQ(r.lines[0].gross, 1235);
  r = calc({.currency = "XYZ", .lines = {line("1", "1.005")}});
  EXPECT_EQ(r.currency, "XYZ");
  EXPECT_EQ(r.exponent, 2u);
  EXPECT_EQ(r.lines[0].gross, 101);
}

// no_tax outranks tax_inclusive: nothing is taken out of the prices, so the taxable amount is
// simply what remains after the discounts. The lines add up to 100 + 20, less 10, which leaves
// 11000.
TEST(Calc, NoTaxIgnoresEveryRate) {
  CalcResult r = calc({.currency = "EUR",
                       .lines = {line("1", "100", {"1"}), line("2", "10", {"1", "2"})},
                       .tax_rates = {rate("1", "VAT", "20"), rate("2", "Extra", "5", true)},
                       .discount = amt("10"),
                       .tax_inclusive = true,
                       .no_tax = true});
  for (const CalcLine& l : r.lines) {
    EXPECT_TRUE(l.taxes.empty());
    EXPECT_EQ(l.taxable, l.amount - l.doc_discount);
  }
  EXPECT_TRUE(r.tax_breakdown.empty());
  EXPECT_EQ(r.tax_total, 0);
  EXPECT_EQ(r.total, 12000 - 1000);
  EXPECT_EQ(r.taxable_total, 11000);
}

// Rates of -60 and -40 make the inclusive divisor 1 - 0.6 - 0.4 = 0. The taxes are then worked out
// on the price itself, giving -600 and -400, and the taxable amount is the price less those taxes:
// 1000 + 1000 = 2000. The line total stays at the 1000 that was entered.
TEST(Calc, InclusiveRatesThatCancelOutAreNotDivided) {
  CalcResult r = calc({.currency = "EUR",
                       .lines = {line("1", "10.00", {"1", "2"})},
                       .tax_rates = {rate("1", "A", "-60"), rate("2", "B", "-40")},
                       .tax_inclusive = true});
  ASSERT_EQ(r.lines[0].taxes.size(), 2u);
  EXPECT_EQ(r.lines[0].taxes[0].amount, -600);
  EXPECT_EQ(r.lines[0].taxes[1].amount, -400);
  EXPECT_EQ(r.lines[0].taxable, 2000);
  EXPECT_EQ(r.lines[0].total, 1000);
  EXPECT_EQ(r.total, 1000);
  EXPECT_EQ(r.taxable_total, 2000);
}

// Of the two rates with id "3" the last one applies, so the tax is 20% of 2000, which is 400,
// rather than 200. A rate of 0 still gets its own entry, with the base of the one line that uses
// it.
TEST(Calc, RatesByIdLaterWinsAndZeroRatesAreListed) {
  CalcResult r = calc({.currency = "EUR",
                       .lines = {line("1", "10", {"5", "3"}), line("1", "10", {"3"})},
                       .tax_rates = {rate("3", "Old", "10"), rate("5", "Zero", "0"), rate("3", "New", "20")}});
  ASSERT_EQ(r.tax_breakdown.size(), 2u);
  // First appearance decides the breakdown's order, not the rates' order.
  EXPECT_EQ(r.tax_breakdown[0].tax_id, "5");
  EXPECT_EQ(r.tax_breakdown[0].amount, 0);
  EXPECT_EQ(r.tax_breakdown[0].base, 1000);
  EXPECT_EQ(r.tax_breakdown[1].name, "New");
  EXPECT_EQ(r.tax_breakdown[1].amount, 400);
  EXPECT_EQ(r.tax_breakdown[1].base, 2000);
  // Ids are exact text: " 3" and "03" are other ids.
  r = calc({.currency = "EUR", .lines = {line("1", "10", {" 3", "03"})}, .tax_rates = {rate("3", "VAT", "20")}});
  EXPECT_TRUE(r.lines[0].taxes.empty());
}

// Checks relations between the members instead of fixed figures, over both price modes and both
// rounding modes, so a change in rounding that breaks a sum shows up here even if the worked
// examples still pass.
TEST(Calc, InvariantsHoldOnAMixedDocument) {
  for (bool inclusive : {false, true})
    for (bool per_document : {false, true}) {
      CalcInput in{.currency = "EUR",
                   .tax_rates = {rate("1", "VAT", "19"), rate("2", "Reduced", "7"), rate("3", "Local", "2.5", true)},
                   .discount = pct("3.5"),
                   .tax_inclusive = inclusive,
                   .per_document = per_document};
      // The remainders mix quantities, prices, rates and discounts without any randomness, so a
      // failure can be repeated. For i = 12 the line is 6.0 x 59.02 with ids "2" and "3" and 12.5%
      // off; for i = 10 it is 4.1 x 33.00 with id "2" alone and no discount.
      for (int i = 0; i < 25; ++i) {
        std::string qty = std::to_string(i % 7 + 1) + "." + std::to_string(i % 3);
        std::string price = std::to_string(i * 13 % 97) + ".0" + std::to_string(i % 10);
        std::vector<std::string> ids{i % 2 ? "1" : "2"};
        if (i % 3 == 0) ids.push_back("3");
        in.lines.push_back(line(qty.c_str(), price.c_str(), ids, i % 4 == 0 ? std::optional(pct("12.5")) : std::nullopt));
      }
      CalcResult r = calc(in);
      std::int64_t doc_discounts = 0, gross = 0, line_taxes = 0, breakdown = 0;
      for (const CalcLine& l : r.lines) {
        doc_discounts += l.doc_discount;
        gross += l.gross;
        line_taxes += l.tax_total;
        EXPECT_EQ(l.total, l.taxable + l.tax_total);
        // With inclusive prices, splitting out the tax must not change what the customer pays for
        // the line.
        if (inclusive) {
          EXPECT_EQ(l.total, l.amount - l.doc_discount);
        }
      }
      for (const auto& b : r.tax_breakdown) breakdown += b.amount;
      EXPECT_EQ(doc_discounts, r.discount);
      // Follows from each line discount being gross minus amount; adding up separately rounded
      // discounts could miss by some cents.
      EXPECT_EQ(r.line_discount_total, gross - r.subtotal);
      EXPECT_EQ(breakdown, r.tax_total);
      // Left out per document, where the breakdown is rounded apart from the lines: case D above
      // has line taxes of 3 but a document tax of 2.
      if (!per_document) {
        EXPECT_EQ(line_taxes, r.tax_total);
      }
      // Inclusive prices already contain the tax, so adding it again would count it twice.
      EXPECT_EQ(r.total, r.subtotal - r.discount + (inclusive ? 0 : r.tax_total));
      // Deterministic: the same input gives the same result, member for member.
      EXPECT_EQ(json_of(calculate_document(in).value()), json_of(r));
      EXPECT_EQ(calculate_document(in).value(), r);
    }
}

// Each case is built to pass the earlier steps and fail at the one it names. For the tax, 150% of
// 7e18 is 1.05e19, above the limit of about 9.22e18. In the breakdown case the untaxed negative
// line keeps the subtotal at 8e18 and the taxes are only -4e18 each, but the taxed bases add up to
// 1.6e19. An overflow anywhere must yield an error, not a partial result.
TEST(Calc, OverflowFailsTheWholeCalculation) {
  struct Case { const char* name; CalcInput input; };
  const Case cases[] = {
      {"quantity x price beyond the decimal type",
       {.currency = "EUR", .lines = {line("10000000000000000000000000000", "10")}}},
      {"gross beyond 64 bits (it used to become 0)",
       {.currency = "EUR", .lines = {line("100000000000000000", "1000")}}},
      {"negative gross beyond 64 bits",
       {.currency = "EUR", .lines = {line("-1", "92233720368547758.09")}}},
      {"subtotal beyond 64 bits", {.currency = "EUR", .lines = {line("1", "92233720368547758.07"), line("1", "0.01")}}},
      {"an amount discount that takes the amount below INT64_MIN",
       {.currency = "EUR", .lines = {line("-1", "92233720368547758.08", {}, amt("0.01"))}}},
      {"line discount total beyond 64 bits",
       {.currency = "EUR", .lines = {line("1", "92233720368547758.07", {}, pct("100")), line("1", "1.00", {}, pct("100"))}}},
      {"a document discount that takes a line below INT64_MIN",
       {.currency = "EUR", .lines = {line("-1", "92233720368547758.08")}, .discount = amt("5")}},
      {"tax beyond 64 bits",
       {.currency = "EUR", .lines = {line("1", "70000000000000000", {"1"})}, .tax_rates = {rate("1", "Odd", "150")}}},
      {"total beyond 64 bits",
       {.currency = "EUR", .lines = {line("1", "90000000000000000", {"1"})}, .tax_rates = {rate("1", "VAT", "5")}}},
      {"breakdown sum beyond 64 bits",
       {.currency = "JPY",
        .lines = {line("1", "8000000000000000000", {"1"}), line("1", "-8000000000000000000"), line("1", "8000000000000000000", {"1"})},
        .tax_rates = {rate("1", "Withholding", "-50")}}},
      {"division by a tax-inclusive divisor close to 0",
       {.currency = "EUR", .lines = {line("1", "1000000000000000", {"1"})},
        .tax_rates = {rate("1", "X", "-99.99999999999999999999999")}, .tax_inclusive = true}},
  };
  for (const Case& c : cases)
    for (bool per_document : {false, true}) {
      CalcInput in = c.input;
      in.per_document = per_document;
      auto r = calculate_document(in);
      // The message is evaluated only when the assertion fails, that is, when r holds a value, so
      // the dereference in it is valid. The assertion must be fatal because error() is read next.
      ASSERT_FALSE(r.has_value()) << c.name << " gave " << json_of(*r);
      EXPECT_EQ(r.error(), CalcError::overflow) << c.name;
      EXPECT_EQ(calc_error_text(r.error()), "Calculation overflow: an amount is too large");
    }
}

// Counterpart of the overflow cases: the same figures, one cent inside the limit.
// -92233720368547758.08 is exactly INT64_MIN in cents, so a check that negates an amount or takes
// its absolute value would wrongly reject it.
TEST(Calc, TheEdgesOf64BitsStillCalculate) {
  CalcResult r = calc({.currency = "EUR", .lines = {line("-1", "92233720368547758.08")}});
  EXPECT_EQ(r.lines[0].amount, INT64_MIN);
  EXPECT_EQ(r.total, INT64_MIN);
  r = calc({.currency = "EUR", .lines = {line("1", "92233720368547758.07")}, .discount = pct("100")});
  EXPECT_EQ(r.subtotal, INT64_MAX);
  // The percentage is taken of the largest amount without loss; a detour through double would
  // already be off in the last digits.
  EXPECT_EQ(r.discount, INT64_MAX);
  EXPECT_EQ(r.total, 0);
  r = calc({.currency = "EUR", .lines = {line("-1", "92233720368547758.08")}, .discount = pct("50")});
  // Half of INT64_MIN is a whole number, so no rounding is involved, and the negative discount
  // brings the total up to that same half.
  EXPECT_EQ(r.discount, INT64_MIN / 2);
  EXPECT_EQ(r.total, INT64_MIN / 2);
}

}  // namespace
}  // namespace tally::core
