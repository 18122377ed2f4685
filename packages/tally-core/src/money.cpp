// Money conversions, the currency look-up, the lenient reader and the largest-remainder split.
#include "tally/core/money.hpp"

#include <algorithm>
#include <numeric>
#include <string>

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

Decimal parse_decimal_lenient(std::string_view text) {
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so filtering bytes drops exactly the
  // code points that are not ASCII digits, "-" or ".".
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  return Decimal::parse(kept).value_or(Decimal{});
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
  std::vector<int128_t> q(n);
  std::vector<int128_t> rem(n);
  int128_t q_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int128_t p = static_cast<int128_t>(total) * std::max<std::int64_t>(weights[i], 0);
    q[i] = p / w_sum;
    int128_t r = p - q[i] * w_sum;
    rem[i] = r < 0 ? -r : r;
    q_sum += q[i];
  }
  int128_t leftover = static_cast<int128_t>(total) - q_sum;
  if (leftover != 0) {
    // |leftover| is below the number of nonzero remainders, so only that many indices need order.
    std::size_t take = static_cast<std::size_t>(leftover < 0 ? -leftover : leftover);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto larger_first = [&](std::size_t a, std::size_t b) {
      return rem[a] != rem[b] ? rem[a] > rem[b] : a < b;
    };
    take = std::min(take, n);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                      larger_first);
    int128_t step = leftover > 0 ? 1 : -1;
    for (std::size_t j = 0; leftover != 0; j = (j + 1) % take) {
      q[order[j]] += step;
      leftover -= step;
    }
  }
  for (std::size_t i = 0; i < n; ++i) shares[i] = static_cast<std::int64_t>(q[i]);
  return shares;
}

}  // namespace tally::core
