/*
 * Checks the currency table, the conversions between Decimal and 64-bit minor units, the lenient
 * reader and the largest-remainder split, mostly by running tables of inputs and wanted results.
 * Exact decimals enter through dec, while the lenient reader gets raw text. to_minor_units and
 * parse_decimal_lenient turn failure into 0, so their optional forms are called too, where failure
 * and a real zero stay apart.
 */
#include "tally/core/money.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace tally::core {
namespace {

Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

TEST(CurrencyTable, HoldsSixtyEightDistinctRowsInTheirOrder) {
  // ASSERT stops the test here, since the fixed indexes below would read past a shorter table.
  ASSERT_EQ(currency_table.size(), 68u);
  EXPECT_EQ(currency_table.front().code, "USD");
  EXPECT_EQ(currency_table[44].code, "JPY");
  EXPECT_EQ(currency_table[44].symbol, "¥");
  EXPECT_EQ(currency_table[10].name, "Polish Złoty");
  EXPECT_EQ(currency_table[65].symbol, "Bds$");
  EXPECT_EQ(currency_table.back().code, "FJD");
  std::set<std::string_view> codes;
  int exp0 = 0, exp3 = 0;
  for (const Currency& c : currency_table) {
    codes.insert(c.code);
    exp0 += c.exponent == 0;
    exp3 += c.exponent == 3;
  }
  EXPECT_EQ(codes.size(), 68u);
  EXPECT_EQ(exp0, 9);
  EXPECT_EQ(exp3, 4);
}

TEST(CurrencyTable, LooksUpCodesWithoutCase) {
  struct Case { const char* code; std::uint32_t exponent; };
  // An unknown code falls back to exponent 2, the same answer as EUR, so these rows cannot show
  // whether a code was found; the find_currency checks below do.
  constexpr Case cases[] = {{"JPY", 0}, {"jpy", 0}, {"KWD", 3}, {"EUR", 2}, {"ABC", 2},
                            {"US", 2},  {"", 2},    {" USD", 2}, {"isk", 0}, {"Omr", 3}};
  for (auto [code, want] : cases) EXPECT_EQ(currency_exponent(code), want) << '"' << code << '"';
  ASSERT_NE(find_currency("Usd"), nullptr);
  EXPECT_EQ(find_currency("Usd")->code, "USD");
  EXPECT_EQ(find_currency("USDX"), nullptr);
  // The explicit length keeps the NUL in the view, so the size matches "USD" and only the third
  // byte rejects it.
  EXPECT_EQ(find_currency(std::string_view("US\0", 3)), nullptr);
}

TEST(Money, ToMinorUnitsRoundsHalfAwayThenScales) {
  struct Case { const char* value; std::uint32_t exp; std::int64_t minor; };
  // Rounding precedes the range check: -92233720368547758.084 becomes .08, exactly INT64_MIN,
  // while .085 becomes .09 and is out of range. At exponent 40 the shift for 1 exceeds 19, hence
  // 0; a zero coefficient returns before the shift is computed.
  constexpr Case cases[] = {
      {"1.005", 2, 101},   {"-1.005", 2, -101}, {"1.0049", 2, 100}, {"2.5", 0, 3},
      {"-2.5", 0, -3},     {"12.3456", 3, 12346}, {"59.97", 2, 5997}, {"0.125", 2, 13},
      {"-0.125", 2, -13},  {"7", 3, 7000},    {"0.000", 3, 0},
      {"1e20", 2, 0},      {"1e27", 2, 0},    {"-1e27", 2, 0},
      {"92233720368547758.07", 2, INT64_MAX}, {"92233720368547758.08", 2, 0},
      {"-92233720368547758.08", 2, INT64_MIN}, {"-92233720368547758.09", 2, 0},
      {"-92233720368547758.084", 2, INT64_MIN}, {"-92233720368547758.085", 2, 0},
      {"1", 40, 0}, {"0.4", 40, 0},  {"0", 4000000000u, 0},
  };
  for (auto [v, e, want] : cases) EXPECT_EQ(to_minor_units(dec(v), e), want) << v << " at " << e;
  EXPECT_EQ(try_to_minor_units(dec("1e20"), 2), std::nullopt);
  EXPECT_EQ(try_to_minor_units(dec("0"), 2), 0);
}

TEST(Money, FromMinorUnitsIsExactForEveryAmount) {
  struct Case { std::int64_t amount; std::uint32_t exp; const char* want; };
  constexpr Case cases[] = {
      {-5, 2, "-0.05"}, {12345, 0, "12345"}, {0, 3, "0.000"}, {12345, 3, "12.345"},
      {INT64_MIN, 2, "-92233720368547758.08"}, {INT64_MAX, 0, "9223372036854775807"},
      {INT64_MIN, 0, "-9223372036854775808"},
  };
  for (auto [amount, e, want] : cases) EXPECT_EQ(from_minor_units(amount, e).to_string(), want) << amount;
  // The magnitude of INT64_MIN is one above INT64_MAX, so it fits only the wider limit of the
  // negative branch.
  for (std::int64_t amount : {INT64_MIN, INT64_MIN + 1, std::int64_t{-1}, INT64_MAX})
    for (std::uint32_t e : {0u, 2u, 3u}) EXPECT_EQ(to_minor_units(from_minor_units(amount, e), e), amount);
}

TEST(Money, LenientParseKeepsDigitsSignAndPoint) {
  struct Case { const char* text; const char* want; };
  // Filtering comes before parsing: "1e5" loses its e and reads as 15, while "1-2" keeps its inner
  // sign, fails to parse and gives 0.
  constexpr Case cases[] = {
      {"1,234.50", "1234.50"}, {"$ 12", "12"}, {"12 %", "12"}, {"+5", "5"},
      {" -3.5 kg", "-3.5"},   {"1.234,56", "1.23456"}, {"€ ١٢ 7", "7"}, {"1-2", "0"},
      {"1.2.3", "0"}, {"-", "0"}, {"", "0"}, {"abc", "0"}, {"1e5", "15"},
      {"99999999999999999999999999999", "0"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_decimal_lenient(text).to_string(), want) << text;

  // The checked reader tells a number too large to hold from text without one.
  for (auto [text, want] : cases) {
    auto checked = try_parse_decimal_lenient(text);
    // An empty result becomes -1 below, which no row wants, so an unexpected nullopt shows as a
    // mismatch.
    if (std::string_view(text) == "99999999999999999999999999999") EXPECT_FALSE(checked) << text;
    else EXPECT_EQ(checked.value_or(Decimal::from_i64(-1, 0)).to_string(), want) << text;
  }
}

TEST(Money, AllocatesByLargestRemainder) {
  struct Case { std::int64_t total; std::vector<std::int64_t> weights, want; };
  // For 7 over {2, 3, 4} the weights sum to 9: 14/9, 21/9 and 28/9 give 1, 2, 3 with remainders 5,
  // 3, 1, and the one leftover unit goes to the first. Equal remainders favour the lower index.
  // Negative weights count as 0, and with no positive weight the first share takes the whole
  // total.
  const Case cases[] = {
      {100, {1, 1, 1}, {34, 33, 33}},
      {7, {2, 3, 4}, {2, 2, 3}},
      {-7, {2, 3, 4}, {-2, -2, -3}},
      {1, {1, 1}, {1, 0}},
      {10, {3, 5, 2}, {3, 5, 2}},
      {5, {0, -3}, {5, 0}},
      {0, {4, 6}, {0, 0}},
      {2000, {5397, 10000}, {701, 1299}},
      {-500, {-5000, 0}, {-500, 0}},
      {3, {-1, 1, 1, 1, 1}, {0, 1, 1, 1, 0}},
      {{}, {}, {}},
      // The extremes of 64 bits: products and sums need all of 128.
      {INT64_MIN, {INT64_MAX, INT64_MAX}, {INT64_MIN / 2, INT64_MIN / 2}},
      {INT64_MAX, {INT64_MAX, INT64_MAX, INT64_MAX}, {3074457345618258603, 3074457345618258602, 3074457345618258602}},
      {INT64_MIN, {1, 1, 1}, {-3074457345618258603, -3074457345618258603, -3074457345618258602}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allocate_largest_remainder(c.total, c.weights), c.want) << c.total;
  }
}

}  // namespace
}  // namespace tally::core
