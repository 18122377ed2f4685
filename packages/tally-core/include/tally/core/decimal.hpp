// Exact decimal numbers: the number type of quantities, prices, discounts, rates and every
// intermediate value of a calculation. Never binary floating point.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tally::core {

// g++ accepts __int128 under -Wpedantic only behind __extension__.
__extension__ typedef unsigned __int128 uint128_t;
__extension__ typedef __int128 int128_t;

enum class DecimalError {
  invalid_text,      // the text is not a decimal number
  overflow,          // the integer part of the result does not fit in 96 bits
  division_by_zero,
};

enum class RoundingMode {
  half_away_from_zero,  // money: 0.125 -> 0.13, -0.125 -> -0.13
  half_even,            // display of quantities and rates: 2.345 -> 2.34, 2.355 -> 2.36
};

// value = (negative ? -1 : 1) * coefficient / 10^scale, with coefficient < 2^96 and scale 0..28.
// A value keeps its scale: 20.00 compares equal to 20 but writes as "20.00". Zero is never negative.
class Decimal {
 public:
  static constexpr unsigned max_scale = 28;
  static constexpr uint128_t max_coefficient = (uint128_t{1} << 96) - 1;

  constexpr Decimal() = default;

  // Exact for every 64-bit value. A scale above 28 cannot be held exactly: the value is then
  // rounded half away from zero to 28 fraction digits.
  static Decimal from_i64(std::int64_t value, unsigned scale = 0);

  // Builds a value from its parts; overflow when the coefficient passes 2^96 - 1 or the scale 28.
  [[nodiscard]] static std::expected<Decimal, DecimalError> from_parts(bool negative, uint128_t coefficient,
                                                         unsigned scale);

  // Strict: an optional "+" or "-", digits with at most one "." (".5" and "5." read), and, when
  // the text holds "e" or "E", a signed decimal exponent after it ("1.5e3" is 1500). No blanks,
  // no grouping marks. More fraction digits than fit are rounded half to even; an integer part
  // too large for the type is an overflow.
  [[nodiscard]] static std::expected<Decimal, DecimalError> parse(std::string_view text);

  bool is_negative() const { return negative_; }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  unsigned scale() const { return scale_; }
  uint128_t coefficient() const { return (uint128_t{hi_} << 64) | lo_; }

  // Plain notation: at least one digit before the point, exactly scale() digits after it.
  std::string to_string() const;

  // Exact when the result fits. A result with more significant digits than the coefficient holds
  // keeps as many fraction digits as fit (the last one rounded half to even); a result whose
  // integer part does not fit is an overflow.
  [[nodiscard]] std::expected<Decimal, DecimalError> add(const Decimal& other) const;
  [[nodiscard]] std::expected<Decimal, DecimalError> sub(const Decimal& other) const;
  [[nodiscard]] std::expected<Decimal, DecimalError> mul(const Decimal& other) const;
  [[nodiscard]] std::expected<Decimal, DecimalError> div(const Decimal& other) const;

  // Never overflow: the coefficient's range is symmetric.
  Decimal negated() const;
  Decimal abs() const;

  // To at most `places` fraction digits; a value with no more fraction digits is unchanged.
  Decimal round(unsigned places, RoundingMode mode) const;
  Decimal round_half_away(unsigned places) const { return round(places, RoundingMode::half_away_from_zero); }
  Decimal round_half_even(unsigned places) const { return round(places, RoundingMode::half_even); }
  // Toward zero, to at most `places` fraction digits.
  Decimal trunc(unsigned places = 0) const;

  // The value truncated toward zero, or none when that lies outside the signed 64-bit range.
  std::optional<std::int64_t> to_i64() const;

  // Numeric: 20.00 == 20.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return compare(a, b) <=> 0;
  }

 private:
  static int compare(const Decimal& a, const Decimal& b);
  friend struct DecimalBuilder;

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// An exact running sum of decimals. Adding values with many fraction digits one Decimal::add at
// a time rounds whenever the sum outgrows 96 bits; here every add() is exact and only value()
// rounds, once. Cheap while the sum fits in 128 bits at the largest scale of its terms.
class DecimalSum {
 public:
  void add(const Decimal& term);
  // The sum at the largest scale of its terms (0 when empty), its last digit rounded half to
  // even when it does not fit; overflow when its integer part does not fit.
  [[nodiscard]] std::expected<Decimal, DecimalError> value() const;

 private:
  int128_t small_ = 0;  // the sum at scale_, until it needs more than 128 bits
  std::uint8_t scale_ = 0;
  bool wide_ = false;  // then: magnitudes of the positive and negative terms at scale 28
  bool overflow_ = false;
  std::uint64_t positive_[4] = {0, 0, 0, 0};
  std::uint64_t negative_[4] = {0, 0, 0, 0};
};

// The strict reader under the name the data layer uses.
[[nodiscard]] inline std::expected<Decimal, DecimalError> parse_decimal_strict(std::string_view text) {
  return Decimal::parse(text);
}

}  // namespace tally::core
