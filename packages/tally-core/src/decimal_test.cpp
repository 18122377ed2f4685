/*
 * Checks decimal arithmetic through text: table rows are parsed, run through an operation and
 * compared with an exact expected string. Such a string fixes the scale (the trailing zeros) as
 * well as the value, which comparing two Decimal objects would not do, since equality ignores
 * scale. The limits that recur are the largest coefficient, 79228162514264337593543950335, and 28
 * fraction digits. A result with too many fraction digits is rounded to what fits, while one whose
 * whole part is too large comes back as a DecimalError.
 */
#include "tally/core/decimal.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace tally::core {
namespace {

// A text that does not parse fails the test but does not stop it: the caller goes on with a
// default Decimal, so later mismatches may stem from that one text. ASSERT_TRUE cannot be used
// here, because it needs a function that returns void.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal{});
}

// Fraction digits survive as given, while leading zeros, a plus sign and the sign of zero are
// dropped. An exponent shifts the scale: 2.50e-1 has scale 2 + 1 = 3 and reads back as 0.250,
// whereas 1.5e3 would have scale 1 - 3 = -2, so 15 gains two zeros and is written as 1500.
TEST(Decimal, ParsesAndWritesBack) {
  struct Case { const char* text; const char* want; };
  constexpr Case cases[] = {
      {"0.5", "0.5"}, {".5", "0.5"}, {"5.", "5"}, {"+5", "5"}, {"-3.5", "-3.5"},
      {"20.00", "20.00"}, {"007.50", "7.50"}, {"-0.00", "0.00"}, {"0", "0"},
      {"1.5e3", "1500"}, {"1e2", "100"}, {"1E-2", "0.01"}, {"2.50e-1", "0.250"}, {"-4e+0", "-4"},
      {"0e99999999", "0"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // More fraction digits than fit: the last kept digit is rounded half to even.
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
      {"0.000000000000000000000000000251", "0.0000000000000000000000000003"},
      {"1.23456789012345678901234567890123", "1.2345678901234567890123456789"},
      {"79228162514264337593543950335.4", "79228162514264337593543950335"},
      {"1e-40", "0.0000000000000000000000000000"},
      {"123456789012345678901234567890123456789012345678901234567890123456789e-60", "123456789.01234567890123456789"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(dec(text).to_string(), want) << text;
}

// Two kinds of refusal are kept apart: text that breaks the grammar, and well-formed text whose
// value is too large. 1e29 is too large because the limit is about 7.9 x 10^28. The exponent
// 100000000000 does not fit in 32 bits, so reading it must not wrap round to a small number.
TEST(Decimal, RefusesWhatIsNotADecimal) {
  struct Case { const char* text; DecimalError want; };
  constexpr Case cases[] = {
      {"", DecimalError::invalid_text},      {"-", DecimalError::invalid_text},
      {".", DecimalError::invalid_text},     {"1.2.3", DecimalError::invalid_text},
      {"1-2", DecimalError::invalid_text},   {" 1", DecimalError::invalid_text},
      {"1 ", DecimalError::invalid_text},    {"1,5", DecimalError::invalid_text},
      {"e5", DecimalError::invalid_text},    {"1e", DecimalError::invalid_text},
      {"1e+", DecimalError::invalid_text},   {"--1", DecimalError::invalid_text},
      {"1e5.5", DecimalError::invalid_text}, {"abc", DecimalError::invalid_text},
      {"79228162514264337593543950336", DecimalError::overflow},
      {"1e29", DecimalError::overflow},
      {"1e100000000000", DecimalError::overflow},
      {"1234567890123456789012345678901234567890123456789012345678901234567890", DecimalError::overflow},
  };
  for (auto [text, want] : cases) {
    auto d = Decimal::parse(text);
    // ASSERT ends the test at the first text accepted by mistake, because error() below has a
    // meaning only when d holds no value. The message is built only on failure, which is when d->
    // may be used.
    ASSERT_FALSE(d.has_value()) << text << " gave " << d->to_string();
    EXPECT_EQ(d.error(), want) << text;
  }
}

// Failure messages print the enumerator's number, so 0 stands for add and 3 for div.
enum class Op { add, sub, mul, div };

// The scale of a result depends on the operation. Sums and differences take the larger scale of
// the two (-5 + 3.0 gives -2.0), products add the scales (-1.5 x -2 gives 3.0), and quotients drop
// trailing zeros (119.00 / 1.19 gives 100). When the exact digits do not fit, fraction digits are
// given up first: 100 / 3 keeps 27 of them, since 28 would need a 30-digit coefficient.
TEST(Decimal, ArithmeticIsExactOrKeepsWhatFits) {
  struct Case { Op op; const char* a; const char* b; const char* want; };
  constexpr Case cases[] = {
      {Op::add, "1.1", "2.22", "3.32"},
      {Op::add, "20.00", "0", "20.00"},
      {Op::add, "-5", "3.0", "-2.0"},
      {Op::add, "0.1", "-0.1", "0.0"},
      {Op::add, "0.0000000000000000000000000001", "79228162514264337593543950334", "79228162514264337593543950334"},
      {Op::add, "-79228162514264337593543950335", "0.4", "-79228162514264337593543950335"},
      {Op::sub, "1", "0.001", "0.999"},
      {Op::sub, "-2.5", "-2.5", "0.0"},
      {Op::sub, "0.0000000000000000000000000001", "1", "-0.9999999999999999999999999999"},
      {Op::mul, "3", "19.99", "59.97"},
      {Op::mul, "0.1", "0.1", "0.01"},
      {Op::mul, "-2", "0", "0"},
      {Op::mul, "-1.5", "-2", "3.0"},
      {Op::mul, "7.9228162514264337593543950335", "10", "79.228162514264337593543950335"},
      {Op::mul, "0.0000000000000001", "0.0000000000000001", "0.0000000000000000000000000000"},
      {Op::mul, "1.0000000000000000000000000001", "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
      {Op::mul, "123456789012345.6789", "98765432109876.54321", "12193263113702179522374638011"},
      {Op::div, "1", "3", "0.3333333333333333333333333333"},
      {Op::div, "2", "3", "0.6666666666666666666666666667"},
      {Op::div, "10", "3", "3.3333333333333333333333333333"},
      {Op::div, "100", "3", "33.333333333333333333333333333"},
      {Op::div, "1", "7", "0.1428571428571428571428571429"},
      {Op::div, "1", "4", "0.25"},
      {Op::div, "6", "2", "3"},
      {Op::div, "119.00", "1.19", "100"},
      {Op::div, "1", "0.25", "4"},
      {Op::div, "-7.5", "2.5", "-3"},
      {Op::div, "1.000", "8", "0.125"},
      {Op::div, "0", "-3", "0"},
      {Op::div, "79228162514264337593543950335", "79228162514264337593543950335", "1"},
      {Op::div, "0.0000000000000000000000000001", "79228162514264337593543950335", "0.0000000000000000000000000000"},
  };
  for (auto [op, a, b, want] : cases) {
    Decimal x = dec(a), y = dec(b);
    // The last arm of this chain is div, so a new Op needs an arm of its own before it.
    auto r = op == Op::add ? x.add(y) : op == Op::sub ? x.sub(y) : op == Op::mul ? x.mul(y) : x.div(y);
    ASSERT_TRUE(r.has_value()) << a << " op " << static_cast<int>(op) << " " << b;
    EXPECT_EQ(r->to_string(), want) << a << " op " << static_cast<int>(op) << " " << b;
  }
}

// What counts is the size of the result, not of the operands. 1 / 10^-28 is 10^28 and fits, 10 /
// 10^-28 is 10^29 and does not, and 0.1 x max keeps all 29 digits by moving the point one place.
TEST(Decimal, ArithmeticOverflowIsAnError) {
  const Decimal max = dec("79228162514264337593543950335");
  EXPECT_EQ(max.add(dec("1")).error(), DecimalError::overflow);
  // The range is symmetric: the negated maximum is the lowest value, so taking 1 from it overflows
  // as well.
  EXPECT_EQ(max.negated().sub(dec("1")).error(), DecimalError::overflow);
  EXPECT_EQ(max.mul(dec("2")).error(), DecimalError::overflow);
  EXPECT_EQ(max.mul(max).error(), DecimalError::overflow);
  EXPECT_EQ(max.div(dec("0.1")).error(), DecimalError::overflow);
  EXPECT_EQ(dec("1").div(dec("0.0000000000000000000000000001"))->to_string(), "10000000000000000000000000000");
  EXPECT_EQ(dec("10").div(dec("0.0000000000000000000000000001")).error(), DecimalError::overflow);
  // The divisor is zero whatever its scale, so 0.00 must be caught just like 0.
  EXPECT_EQ(dec("1").div(dec("0.00")).error(), DecimalError::division_by_zero);
  // Just below the limit still works.
  EXPECT_EQ(dec("0.1").mul(max)->to_string(), "7922816251426433759354395033.5");
}

// Values of different scale have to be aligned before they are compared: 20.00 is 2000 at scale 2,
// while 20 is 20 at scale 0.
TEST(Decimal, ComparesByValueNotByScale) {
  EXPECT_EQ(dec("20.00"), dec("20"));
  EXPECT_EQ(dec("0"), dec("-0.000"));
  EXPECT_LT(dec("-1"), dec("0"));
  EXPECT_LT(dec("-0.5"), dec("-0.4"));
  EXPECT_GT(dec("0.1"), dec("0.09999"));
  // The widest gap in scale: bringing the maximum to scale 28 gives about 7.9 x 10^56, which is
  // more than 128 bits can hold, so a plain 128-bit multiplication would go wrong here.
  EXPECT_GT(dec("79228162514264337593543950335"), dec("0.0000000000000000000000000001"));
  // The left side has the largest coefficient there is, yet it is the smaller value; comparing
  // coefficients without their scales fails on this line.
  EXPECT_LT(dec("7.9228162514264337593543950335"), dec("8"));
  EXPECT_NE(dec("1.0000000000000000000000000001"), dec("1"));
}

// The modes differ only on an exact tie: 2.5 goes to 3 or to 2, whereas 2.3451 is past the tie and
// goes up to 2.35 even with half_even. Asking for more places than the value has adds no zeros
// (1.2 at 4 places stays 1.2), and a value that rounds to zero loses its sign.
TEST(Decimal, Rounds) {
  struct Case { const char* value; unsigned places; RoundingMode mode; const char* want; };
  constexpr auto away = RoundingMode::half_away_from_zero;
  constexpr auto even = RoundingMode::half_even;
  constexpr Case cases[] = {
      {"0.125", 2, away, "0.13"},  {"-0.125", 2, away, "-0.13"}, {"2.5", 0, away, "3"},
      {"-2.5", 0, away, "-3"},     {"1.0049", 2, away, "1.00"},  {"-0.4", 0, away, "0"},
      {"2.345", 2, even, "2.34"},  {"2.355", 2, even, "2.36"},   {"2.5", 0, even, "2"},
      {"3.5", 0, even, "4"},       {"-2.5", 0, even, "-2"},      {"2.3451", 2, even, "2.35"},
      {"1.2", 4, even, "1.2"},     {"1.2", 1, away, "1.2"},
      {"7922816251426433759354395033.5", 0, away, "7922816251426433759354395034"},
      {"0.0000000000000000000000000005", 27, away, "0.000000000000000000000000001"},
  };
  // round() returns a plain Decimal with no error to check. Dropping even one digit leaves a
  // coefficient of about a tenth of the limit, so the carry has room.
  for (auto [value, places, mode, want] : cases)
    EXPECT_EQ(dec(value).round(places, mode).to_string(), want) << value << " at " << places;
}

// trunc() cuts towards zero, not downwards: -1.99 becomes -1, and -0.9 becomes 0 without a sign.
TEST(Decimal, TruncatesAndConvertsToI64) {
  EXPECT_EQ(dec("-1.99").trunc().to_string(), "-1");
  EXPECT_EQ(dec("1.999").trunc(2).to_string(), "1.99");
  EXPECT_EQ(dec("-0.9").trunc().to_string(), "0");

  struct Case { const char* value; std::optional<std::int64_t> want; };
  // The fraction is cut before the range check, so -9223372036854775808.99 still gives INT64_MIN.
  // The negative side reaches one further than the positive, which is why 9223372036854775808
  // gives nullopt.
  const Case cases[] = {
      {"9223372036854775807", INT64_MAX},    {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},   {"-9223372036854775809", std::nullopt},
      {"-9223372036854775808.99", INT64_MIN}, {"12.9", 12}, {"-12.9", -12}, {"0.000", 0},
      {"79228162514264337593543950335", std::nullopt},
  };
  for (auto [value, want] : cases) EXPECT_EQ(dec(value).to_i64(), want) << value;
}

// INT64_MIN has no positive counterpart in int64_t, so its magnitude must not be formed by signed
// negation. The coefficient has room for 9223372036854775808, so negated() and abs() succeed, and
// only the way back through to_i64() gives nullopt.
TEST(Decimal, FromI64CoversTheWholeRange) {
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_i64(INT64_MIN, 2).to_string(), "-92233720368547758.08");
  EXPECT_EQ(Decimal::from_i64(INT64_MAX, 28).to_string(), "0.0000000009223372036854775807");
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_i64(), INT64_MIN);
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).negated().to_string(), "9223372036854775808");
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).abs().to_string(), "9223372036854775808");
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).negated().to_i64(), std::nullopt);
  // Beyond 28 places the value is rounded half away from zero.
  EXPECT_EQ(Decimal::from_i64(5, 29).to_string(), "0.0000000000000000000000000001");
  // Four tenths of the last place round to zero; the sign goes, but the 28 places stay.
  EXPECT_EQ(Decimal::from_i64(-4, 29).to_string(), "0.0000000000000000000000000000");
  // The place count is above INT32_MAX, so it has to stay unsigned all the way. The magnitude has
  // only 19 digits, so nothing of it is left at 28 places.
  EXPECT_EQ(Decimal::from_i64(INT64_MIN, 4000000000u).to_string(), "0.0000000000000000000000000000");
}

// Out-of-range parts are refused, not rounded: scale 29 gives no value here, while from_i64
// accepts 29 places and rounds.
TEST(Decimal, FromPartsChecksItsLimits) {
  EXPECT_EQ(Decimal::from_parts(true, 1234, 3)->to_string(), "-1.234");
  EXPECT_EQ(Decimal::from_parts(true, 0, 1)->to_string(), "0.0");
  // This relies on the coefficient type having room above the limit; a sum that wrapped to 0 would
  // be a valid coefficient.
  EXPECT_FALSE(Decimal::from_parts(false, Decimal::max_coefficient + 1, 0).has_value());
  EXPECT_FALSE(Decimal::from_parts(false, 1, 29).has_value());
}

}  // namespace
}  // namespace tally::core
