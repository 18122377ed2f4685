// Money conversions, the currency look-up, the lenient reader and the largest-remainder split.
#include "tally/core/money.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "wide_div.hpp"

namespace tally::core {

namespace {

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const Currency* find_currency(std::string_view code) {
  for (const Currency& c : currency_table)
    if (equal_ascii_nocase(c.code, code)) return &c;
  return nullptr;
}

std::uint32_t currency_exponent(std::string_view code) {
  const Currency* c = find_currency(code);
  return c ? c->exponent : 2;
}

std::optional<std::int64_t> try_to_minor_units(const Decimal& value, std::uint32_t exponent) {
  // Round before scaling: 1.005 must give 101, not 100.
  Decimal rounded = value.round_half_away(exponent);
  uint128_t c = rounded.coefficient();
  if (c == 0) return 0;
  // Scaling happens on the integer coefficient, so a value too large for the decimal type after
  // multiplying by 10^exponent is simply out of range rather than an error.
  std::uint32_t shift = exponent - rounded.scale();  // rounded.scale() <= exponent
  if (shift > 19) return std::nullopt;               // c >= 1, so c * 10^20 > 2^63
  uint128_t factor = 1;
  for (std::uint32_t i = 0; i < shift; ++i) factor *= 10;
  uint128_t m;
  if (__builtin_mul_overflow(c, factor, &m)) return std::nullopt;
  constexpr uint128_t max_pos = static_cast<uint128_t>(INT64_MAX);
  if (rounded.is_negative()) {
    if (m > max_pos + 1) return std::nullopt;
    return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(m));
  }
  if (m > max_pos) return std::nullopt;
  return static_cast<std::int64_t>(m);
}

std::int64_t to_minor_units(const Decimal& value, std::uint32_t exponent) {
  return try_to_minor_units(value, exponent).value_or(0);
}

Decimal from_minor_units(std::int64_t amount, std::uint32_t exponent) {
  return Decimal::from_i64(amount, exponent);
}

namespace {

[[nodiscard]] std::expected<Decimal, DecimalError> read_kept_digits(std::string_view text) {
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so filtering bytes drops exactly the
  // code points that are not ASCII digits, "-" or ".".
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  return Decimal::parse(kept);
}

}  // namespace

Decimal parse_decimal_lenient(std::string_view text) { return read_kept_digits(text).value_or(Decimal{}); }

std::optional<Decimal> try_parse_decimal_lenient(std::string_view text) {
  auto read = read_kept_digits(text);
  if (read) return *read;
  if (read.error() == DecimalError::overflow) return std::nullopt;
  return Decimal{};
}

std::vector<std::int64_t> allocate_largest_remainder(std::int64_t total,
                                                     std::span<const std::int64_t> weights) {
  const std::size_t n = weights.size();
  std::vector<std::int64_t> shares(n, 0);
  if (n == 0) return shares;

  int128_t w_sum = 0;
  for (std::int64_t w : weights) w_sum += std::max<std::int64_t>(w, 0);
  if (w_sum == 0) {
    shares[0] = total;
    return shares;
  }

  // |total * weight| < 2^126 and every quotient lies between 0 and total, so nothing here can
  // overflow 128 bits and every share fits back into 64.
  struct Share {
    int128_t q;
    uint128_t rem;
  };
  std::vector<Share> parts(n);
  int128_t q_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int128_t p = static_cast<int128_t>(total) * std::max<std::int64_t>(weights[i], 0);
    // Truncation toward zero on magnitudes, then the sign back: the same as p / w_sum.
    uint128_t r;
    int128_t mag_q = static_cast<int128_t>(
        detail::divmod(static_cast<uint128_t>(p < 0 ? -p : p), static_cast<uint128_t>(w_sum), r));
    parts[i] = {p < 0 ? -mag_q : mag_q, r};
    q_sum += parts[i].q;
  }
  int128_t leftover = static_cast<int128_t>(total) - q_sum;
  if (leftover != 0) {
    // |leftover| is below the number of nonzero remainders, so every index receives at most one
    // unit and only which indices come first matters, not their order among themselves. The
    // comparison is a total order, so that set is the same for every correct selection.
    std::size_t take = std::min(static_cast<std::size_t>(leftover < 0 ? -leftover : leftover), n);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto larger_first = [&](std::size_t a, std::size_t b) {
      return parts[a].rem != parts[b].rem ? parts[a].rem > parts[b].rem : a < b;
    };
    if (take < n)
      std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                       larger_first);
    std::int64_t step = leftover > 0 ? 1 : -1;
    for (std::size_t j = 0; j < take; ++j) parts[order[j]].q += step;
  }
  for (std::size_t i = 0; i < n; ++i) shares[i] = static_cast<std::int64_t>(parts[i].q);
  return shares;
}

}  // namespace tally::core
