// Exact decimal arithmetic on a 96-bit coefficient. Intermediate results that do not fit in 128
// bits (products of two 96-bit coefficients, alignment by up to 10^28) go through a small 256-bit
// unsigned integer; the common small cases stay on the 128-bit fast path.
#include "tally/core/decimal.hpp"

#include <algorithm>
#include <array>

#include "wide_div.hpp"

namespace tally::core {

namespace {

using u64 = std::uint64_t;
using u128 = uint128_t;
using detail::divmod;

constexpr std::array<u128, 39> make_pow10() {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr auto pow10 = make_pow10();  // 10^0 .. 10^38, all below 2^128

// Unsigned 256-bit integer, little-endian 64-bit limbs; only what the decimal needs.
struct U256 {
  u64 w[4] = {0, 0, 0, 0};

  static U256 of(u128 v) {
    U256 r;
    r.w[0] = static_cast<u64>(v);
    r.w[1] = static_cast<u64>(v >> 64);
    return r;
  }

  bool is_zero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
  bool fits_coefficient() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 32) == 0; }
  u128 low128() const { return (u128{w[1]} << 64) | w[0]; }
  bool is_odd() const { return (w[0] & 1) != 0; }

  unsigned bit_length() const {
    for (int i = 3; i >= 0; --i)
      if (w[i] != 0) return static_cast<unsigned>(i * 64 + 64 - __builtin_clzll(w[i]));
    return 0;
  }

  // False when the product leaves 256 bits.
  bool mul_small(u64 m) {
    u128 carry = 0;
    for (auto& limb : w) {
      u128 p = static_cast<u128>(limb) * m + carry;
      limb = static_cast<u64>(p);
      carry = p >> 64;
    }
    return carry == 0;
  }

  bool add(const U256& o) {
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      u128 s = static_cast<u128>(w[i]) + o.w[i] + carry;
      w[i] = static_cast<u64>(s);
      carry = s >> 64;
    }
    return carry == 0;
  }

  // Requires *this >= o.
  void sub(const U256& o) {
    u64 borrow = 0;
    for (int i = 0; i < 4; ++i) {
      u64 a = w[i], b = o.w[i];
      u64 d = a - b - borrow;
      borrow = (a < b || (a == b && borrow)) ? 1 : 0;
      w[i] = d;
    }
  }

  // Divides in place, returns the remainder.
  // Divides in place, returns the remainder.
  u64 divmod_small(u64 d) {
    u64 rem = 0;
    int i = 3;
    while (i > 0 && w[i] == 0) --i;
    for (; i >= 0; --i) w[i] = detail::div_2by1(rem, w[i], d, rem);
    return rem;
  }

  friend int cmp(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
  }
};

U256 mul_full(u128 a, u128 b) {
  u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
  u128 p00 = static_cast<u128>(a0) * b0;
  u128 p01 = static_cast<u128>(a0) * b1;
  u128 p10 = static_cast<u128>(a1) * b0;
  u128 p11 = static_cast<u128>(a1) * b1;
  U256 r;
  r.w[0] = static_cast<u64>(p00);
  u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  r.w[1] = static_cast<u64>(mid);
  u128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<u64>(p11);
  r.w[2] = static_cast<u64>(high);
  r.w[3] = static_cast<u64>((high >> 64) + (p11 >> 64));
  return r;
}

// c / 10^k and its remainder, k <= 38, in at most two 64-bit divisor steps.
u128 divmod_pow10(u128 c, unsigned k, u128& rem) {
  u64 r;
  if (k == 0) {
    rem = 0;
    return c;
  }
  if (k <= 19) {
    u128 q = detail::div_by_u64(c, static_cast<u64>(pow10[k]), r);
    rem = r;
    return q;
  }
  u64 r2;
  u128 q1 = detail::div_by_u64(c, static_cast<u64>(pow10[19]), r);
  u128 q = detail::div_by_u64(q1, static_cast<u64>(pow10[k - 19]), r2);
  rem = static_cast<u128>(r2) * static_cast<u64>(pow10[19]) + r;
  return q;
}

bool round_up(bool odd, int vs_half, bool sticky, RoundingMode mode) {
  if (vs_half > 0 || (vs_half == 0 && sticky)) return true;
  if (vs_half < 0) return false;
  return mode == RoundingMode::half_away_from_zero || odd;
}

// Drops the k lowest decimal digits of mag (k >= 1), deciding the rounding from them and from
// `sticky` (some nonzero digits already lost below them). Returns whether to round up.
bool drop_digits(U256& mag, unsigned k, bool sticky, RoundingMode mode) {
  while (k > 19) {
    sticky |= mag.divmod_small(static_cast<u64>(pow10[19])) != 0;
    k -= 19;
  }
  u64 d = static_cast<u64>(pow10[k]);
  u64 r = mag.divmod_small(d);
  u64 half = d / 2;
  int vs_half = r < half ? -1 : (r > half ? 1 : 0);
  return round_up(mag.is_odd(), vs_half, sticky, mode);
}

}  // namespace

// Private construction and normalisation, shared by every operation.
struct DecimalBuilder {
  static Decimal make(bool negative, u128 coefficient, int scale) {
    Decimal d;
    d.lo_ = static_cast<u64>(coefficient);
    d.hi_ = static_cast<std::uint32_t>(coefficient >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative && coefficient != 0;
    return d;
  }

  // Brings an exact magnitude at any scale into range: fraction digits that do not fit are
  // dropped with rounding (the scale never goes above 28, the coefficient never above 2^96 - 1);
  // integer digits are never dropped, so an integer part that does not fit is an overflow.
  [[nodiscard]] static std::expected<Decimal, DecimalError> finish(bool negative, U256 mag, int scale, bool sticky,
                                                     RoundingMode mode) {
    if (scale >= 0 && mag.w[2] == 0 && mag.w[3] == 0) return finish128(negative, mag.low128(), scale, mode, sticky);
    if (scale < 0) {
      if (mag.is_zero()) return make(negative, 0, 0);
      for (; scale < 0; ++scale)
        if (!mag.mul_small(10)) return std::unexpected(DecimalError::overflow);
    }
    if (scale <= static_cast<int>(Decimal::max_scale) && mag.fits_coefficient())
      return make(negative, mag.low128(), scale);

    int drop = std::max(0, scale - static_cast<int>(Decimal::max_scale));
    unsigned bits = mag.bit_length();
    if (bits > 97) drop = std::max(drop, static_cast<int>((bits - 97) * 3 / 10));
    for (;; ++drop) {
      if (drop > scale) return std::unexpected(DecimalError::overflow);
      U256 q = mag;
      if (drop > 0 && drop_digits(q, static_cast<unsigned>(drop), sticky, mode)) q.add(U256::of(1));
      if (q.fits_coefficient()) return make(negative, q.low128(), scale - drop);
    }
  }

  // finish() for a magnitude that fits in 128 bits, the common case, without the 256-bit
  // arithmetic: the digits to drop come from a table, then one division does the rounding.
  [[nodiscard]] static std::expected<Decimal, DecimalError> finish128(bool negative, u128 mag, int scale,
                                                        RoundingMode mode = RoundingMode::half_even,
                                                        bool sticky = false) {
    if (mag <= Decimal::max_coefficient && scale >= 0 && scale <= static_cast<int>(Decimal::max_scale))
      return make(negative, mag, scale);
    return reduce128(negative, mag, scale, mode, sticky);
  }

  [[nodiscard, gnu::noinline]] static std::expected<Decimal, DecimalError> reduce128(bool negative, u128 mag, int scale,
                                                                                     RoundingMode mode, bool sticky) {
    if (scale < 0) return finish(negative, U256::of(mag), scale, sticky, mode);
    // mag / 10^d < 2^96 exactly when mag < 2^96 * 10^d; at d = 10 that holds for every u128.
    static constexpr auto limit = [] {
      std::array<u128, 10> t{};
      for (std::size_t d = 0; d < t.size(); ++d) t[d] = (u128{1} << 96) * pow10[d];
      return t;
    }();
    int drop = std::max(0, scale - static_cast<int>(Decimal::max_scale));
    while (drop < 10 && mag >= limit[static_cast<std::size_t>(drop)]) ++drop;
    for (;; ++drop) {
      if (drop > scale) return std::unexpected(DecimalError::overflow);
      if (drop > 38) return make(negative, 0, scale - drop);  // 10^39 exceeds every u128
      u128 rem;
      u128 q = divmod_pow10(mag, static_cast<unsigned>(drop), rem);
      if (drop > 0) {
        u128 half = pow10[static_cast<std::size_t>(drop)] / 2;
        if (round_up((q & 1) != 0, rem < half ? -1 : (rem > half ? 1 : 0), sticky, mode)) ++q;
      }
      if (q <= Decimal::max_coefficient) return make(negative, q, scale - drop);
    }
  }
};

Decimal Decimal::from_i64(std::int64_t value, unsigned scale) {
  bool negative = value < 0;
  // Unsigned negation: well defined for INT64_MIN.
  u64 mag = negative ? u64{0} - static_cast<u64>(value) : static_cast<u64>(value);
  if (scale <= max_scale) return DecimalBuilder::make(negative, mag, static_cast<int>(scale));
  // A 64-bit magnitude has at most 20 digits: beyond 10^-48 the value rounds to 0.
  if (scale > 60) return DecimalBuilder::make(false, 0, max_scale);
  return *DecimalBuilder::finish(negative, U256::of(mag), static_cast<int>(scale), false,
                                 RoundingMode::half_away_from_zero);
}

[[nodiscard]] std::expected<Decimal, DecimalError> Decimal::from_parts(bool negative, uint128_t coefficient,
                                                         unsigned scale) {
  if (coefficient > max_coefficient || scale > max_scale) return std::unexpected(DecimalError::overflow);
  return DecimalBuilder::make(negative, coefficient, static_cast<int>(scale));
}

[[nodiscard]] std::expected<Decimal, DecimalError> Decimal::parse(std::string_view text) {
  std::size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Sixty significant digits are kept exactly; that is more than twice what a result can hold,
  // so the digits beyond only matter as "something nonzero was there" for the rounding.
  constexpr int kept_digits = 60;
  U256 mag;
  int significant = 0, scale = 0, digits = 0;
  bool sticky = false, seen_point = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c == '.') {
      if (seen_point) return std::unexpected(DecimalError::invalid_text);
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++digits;
    unsigned d = static_cast<unsigned>(c - '0');
    if (significant == 0 && d == 0) {
      if (seen_point) ++scale;
      continue;
    }
    if (significant < kept_digits) {
      mag.mul_small(10);
      mag.add(U256::of(d));
      ++significant;
      if (seen_point) ++scale;
    } else {
      sticky |= d != 0;
      if (!seen_point) --scale;  // an integer digit dropped: the kept ones are worth ten times more
    }
  }
  if (digits == 0) return std::unexpected(DecimalError::invalid_text);

  if (i < n) {
    if (text[i] != 'e' && text[i] != 'E') return std::unexpected(DecimalError::invalid_text);
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i == n) return std::unexpected(DecimalError::invalid_text);
    long exponent = 0;
    for (; i < n; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return std::unexpected(DecimalError::invalid_text);
      exponent = std::min(exponent * 10 + (c - '0'), 100000L);  // saturates; far beyond any result
    }
    long s = static_cast<long>(scale) + (exp_negative ? exponent : -exponent);
    if (mag.is_zero()) return DecimalBuilder::make(negative, 0, static_cast<int>(std::clamp(s, 0L, 28L)));
    // Below 10^-120 a value of at most 61 digits rounds to zero at 28 places.
    if (s > 200) return DecimalBuilder::make(negative, 0, max_scale);
    if (s < -80) return std::unexpected(DecimalError::overflow);
    scale = static_cast<int>(s);
  }
  return DecimalBuilder::finish(negative, mag, scale, sticky, RoundingMode::half_even);
}

std::string Decimal::to_string() const {
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  u128 c = coefficient();
  do {
    *--p = static_cast<char>('0' + static_cast<unsigned>(c % 10));
    c /= 10;
  } while (c != 0);
  while (end - p < scale_ + 1) *--p = '0';
  std::string out;
  out.reserve(static_cast<std::size_t>(end - p) + 2);
  if (negative_) out.push_back('-');
  std::size_t int_digits = static_cast<std::size_t>(end - p) - scale_;
  out.append(p, int_digits);
  if (scale_ > 0) {
    out.push_back('.');
    out.append(p + int_digits, scale_);
  }
  return out;
}

[[nodiscard]] std::expected<Decimal, DecimalError> Decimal::add(const Decimal& other) const {
  const Decimal* a = this;
  const Decimal* b = &other;
  if (a->scale_ < b->scale_) std::swap(a, b);  // a has the larger scale
  int scale = a->scale_;
  u128 ca = a->coefficient();
  u128 cb_raw = b->coefficient();
  unsigned diff = static_cast<unsigned>(a->scale_ - b->scale_);

  u128 cb;
  bool aligned = diff == 0 ? (cb = cb_raw, true)
               : (cb_raw >> 64) == 0 && diff <= 19
                   ? (cb = static_cast<u128>(static_cast<u64>(cb_raw)) * static_cast<u64>(pow10[diff]), true)
                   : !__builtin_mul_overflow(cb_raw, pow10[diff], &cb);
  if (aligned) {
    if (a->negative_ == b->negative_) {
      u128 sum;
      if (!__builtin_add_overflow(ca, cb, &sum)) return DecimalBuilder::finish128(a->negative_, sum, scale);
    } else {
      if (ca >= cb) return DecimalBuilder::finish128(a->negative_, ca - cb, scale);
      return DecimalBuilder::finish128(b->negative_, cb - ca, scale);
    }
  }
  U256 wa = U256::of(ca);
  U256 wb = mul_full(cb_raw, pow10[diff]);
  if (a->negative_ == b->negative_) {
    wa.add(wb);  // below 2^191: cannot leave 256 bits
    return DecimalBuilder::finish(a->negative_, wa, scale, false, RoundingMode::half_even);
  }
  if (cmp(wa, wb) >= 0) {
    wa.sub(wb);
    return DecimalBuilder::finish(a->negative_, wa, scale, false, RoundingMode::half_even);
  }
  wb.sub(wa);
  return DecimalBuilder::finish(b->negative_, wb, scale, false, RoundingMode::half_even);
}

[[nodiscard]] std::expected<Decimal, DecimalError> Decimal::sub(const Decimal& other) const {
  return add(other.negated());
}

[[nodiscard]] std::expected<Decimal, DecimalError> Decimal::mul(const Decimal& other) const {
  bool negative = negative_ != other.negative_;
  int scale = scale_ + other.scale_;
  u128 product;
  if (hi_ == 0 && other.hi_ == 0)  // two 64-bit factors cannot pass 128 bits
    return DecimalBuilder::finish128(negative, static_cast<u128>(lo_) * other.lo_, scale);
  if (!__builtin_mul_overflow(coefficient(), other.coefficient(), &product))
    return DecimalBuilder::finish128(negative, product, scale);
  return DecimalBuilder::finish(negative, mul_full(coefficient(), other.coefficient()), scale, false,
                                RoundingMode::half_even);
}

namespace {

// this / other = (ca / cb) * 10^(sb - sa). Long division of ca by cb, several digits a step,
// until the quotient is exact, has one digit beyond 28 places (for the rounding), or has more
// digits than any result can hold; finish() then rounds. The general form of the division.
[[nodiscard]] std::expected<Decimal, DecimalError> divide_general(bool negative, u128 ca, u128 cb, int base_scale) {
  constexpr int guard_scale = static_cast<int>(Decimal::max_scale) + 1;
  u128 r;
  U256 q = U256::of(divmod(ca, cb, r));
  int k = 0;  // fraction digits of ca / cb generated so far
  // r < cb, so r * 10^step stays below 2^128.
  const int max_step = std::min(19, static_cast<int>((128 - U256::of(cb).bit_length()) * 3 / 10));
  while (r != 0 && k + base_scale < guard_scale && q.fits_coefficient()) {
    int step = std::min(max_step, guard_scale - (k + base_scale));
    u64 digits = static_cast<u64>(divmod(r * pow10[step], cb, r));
    if (r == 0) {
      // Exact: no trailing zeros beyond what the quotient needs.
      while (step > 0 && digits % 10 == 0) {
        digits /= 10;
        --step;
      }
    }
    q.mul_small(static_cast<u64>(pow10[step]));
    q.add(U256::of(digits));
    k += step;
  }
  return DecimalBuilder::finish(negative, q, k + base_scale, r != 0, RoundingMode::half_even);
}

// 2^96 / 10^s: a quotient below it still fits after s more digits.
constexpr auto fit_limit = [] {
  std::array<u128, 29> t{};
  for (std::size_t s = 0; s < t.size(); ++s) t[s] = (u128{1} << 96) / pow10[s];
  return t;
}();

}  // namespace

[[nodiscard]] std::expected<Decimal, DecimalError> Decimal::div(const Decimal& other) const {
  if (other.is_zero()) return std::unexpected(DecimalError::division_by_zero);
  bool negative = negative_ != other.negative_;
  if (is_zero()) return DecimalBuilder::make(false, 0, std::max(0, scale_ - other.scale_));

  const u128 ca = coefficient(), cb = other.coefficient();
  const int base_scale = scale_ - other.scale_;
  constexpr int max = static_cast<int>(max_scale);

  // The common case: generate only digits that fit, then round on the remainder itself, so no
  // digit has to be divided away again afterwards.
  u128 r;
  u128 q = divmod(ca, cb, r);
  int k = 0;
  const int max_step = std::min(19, static_cast<int>((128 - U256::of(cb).bit_length()) * 3 / 10));
  while (r != 0 && k + base_scale < max) {
    int step = std::min(max_step, max - (k + base_scale));
    while (step > 0 && q >= fit_limit[static_cast<std::size_t>(step)]) --step;
    if (step == 0) {
      // At exactly 2^96 / 10 one more digit may still fit, depending on the digit.
      if (q == fit_limit[1]) return divide_general(negative, ca, cb, base_scale);
      break;
    }
    u64 digits = static_cast<u64>(divmod(r * pow10[step], cb, r));
    if (r == 0) {
      while (step > 0 && digits % 10 == 0) {
        digits /= 10;
        --step;
      }
    }
    q = q * static_cast<u64>(pow10[step]) + digits;
    k += step;
  }
  int scale = k + base_scale;
  if (scale > max) return divide_general(negative, ca, cb, base_scale);
  if (scale < 0) {
    // An exact whole quotient only needs its zeros back; an inexact one whose integer digits do
    // not all fit overflows, which the general path reports.
    if (r == 0) return DecimalBuilder::finish128(negative, q, scale);
    return divide_general(negative, ca, cb, base_scale);
  }
  if (r != 0) {
    u128 twice = r << 1;  // r < cb < 2^96
    if (twice > cb || (twice == cb && (q & 1) != 0)) ++q;
    if (q > max_coefficient) return divide_general(negative, ca, cb, base_scale);
  }
  return DecimalBuilder::make(negative, q, scale);
}

Decimal Decimal::negated() const {
  Decimal d = *this;
  d.negative_ = !negative_ && !is_zero();
  return d;
}

Decimal Decimal::abs() const {
  Decimal d = *this;
  d.negative_ = false;
  return d;
}

Decimal Decimal::round(unsigned places, RoundingMode mode) const {
  if (scale_ <= places) return *this;
  unsigned k = scale_ - places;
  u128 p = pow10[k];
  u128 rem;
  u128 q = divmod_pow10(coefficient(), k, rem), half = p / 2;
  int vs_half = rem < half ? -1 : (rem > half ? 1 : 0);
  if (round_up((q & 1) != 0, vs_half, false, mode)) ++q;  // (2^96-1)/10 + 1 still fits
  return DecimalBuilder::make(negative_, q, static_cast<int>(places));
}

Decimal Decimal::trunc(unsigned places) const {
  if (scale_ <= places) return *this;
  u128 rem;
  return DecimalBuilder::make(negative_, divmod_pow10(coefficient(), scale_ - places, rem),
                              static_cast<int>(places));
}

std::optional<std::int64_t> Decimal::to_i64() const {
  u128 rem;
  u128 c = divmod_pow10(coefficient(), scale_, rem);
  constexpr u128 max_pos = static_cast<u128>(INT64_MAX);
  if (negative_) {
    if (c > max_pos + 1) return std::nullopt;
    return static_cast<std::int64_t>(u64{0} - static_cast<u64>(c));
  }
  if (c > max_pos) return std::nullopt;
  return static_cast<std::int64_t>(c);
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  int sign = a.negative_ ? -1 : 1;
  u128 ca = a.coefficient(), cb = b.coefficient();
  int magnitude;
  if (a.scale_ == b.scale_) {
    magnitude = ca < cb ? -1 : (ca > cb ? 1 : 0);
  } else {
    U256 wa = a.scale_ < b.scale_ ? mul_full(ca, pow10[b.scale_ - a.scale_]) : U256::of(ca);
    U256 wb = b.scale_ < a.scale_ ? mul_full(cb, pow10[a.scale_ - b.scale_]) : U256::of(cb);
    magnitude = cmp(wa, wb);
  }
  return sign * magnitude;
}

void DecimalSum::add(const Decimal& term) {
  const unsigned s = term.scale();
  if (!wide_) {
    // Signed 128 bits at the largest scale so far: enough for any realistic document.
    int128_t c = static_cast<int128_t>(term.coefficient());
    if (term.is_negative()) c = -c;
    int128_t aligned, sum;
    bool fits;
    if (s == scale_) {
      fits = !__builtin_add_overflow(small_, c, &sum);
    } else if (s < scale_ && scale_ - s <= 9) {
      // |c| < 2^96 and 10^9 < 2^30: the product cannot overflow.
      fits = !__builtin_add_overflow(small_, c * static_cast<int128_t>(pow10[scale_ - s]), &sum);
    } else if (s < scale_) {
      fits = !__builtin_mul_overflow(c, static_cast<int128_t>(pow10[scale_ - s]), &aligned) &&
             !__builtin_add_overflow(small_, aligned, &sum);
    } else {
      fits = !__builtin_mul_overflow(small_, static_cast<int128_t>(pow10[s - scale_]), &aligned) &&
             !__builtin_add_overflow(aligned, c, &sum);
    }
    if (fits) {
      small_ = sum;
      scale_ = std::max(scale_, static_cast<std::uint8_t>(s));
      return;
    }
    // Too large: continue as two 256-bit magnitudes at scale 28.
    wide_ = true;
    u128 mag = small_ < 0 ? u128{0} - static_cast<u128>(small_) : static_cast<u128>(small_);
    U256 w = mul_full(mag, pow10[Decimal::max_scale - scale_]);
    std::copy(w.w, w.w + 4, small_ < 0 ? negative_ : positive_);
    small_ = 0;
  }
  scale_ = std::max(scale_, static_cast<std::uint8_t>(s));
  // Below 2^190 a term: some 2^66 terms would be needed to leave 256 bits.
  U256 aligned = mul_full(term.coefficient(), pow10[Decimal::max_scale - s]);
  std::uint64_t* limbs = term.is_negative() ? negative_ : positive_;
  U256 sum;
  std::copy(limbs, limbs + 4, sum.w);
  overflow_ |= !sum.add(aligned);
  std::copy(sum.w, sum.w + 4, limbs);
}

[[nodiscard]] std::expected<Decimal, DecimalError> DecimalSum::value() const {
  if (!wide_) {
    u128 mag = small_ < 0 ? u128{0} - static_cast<u128>(small_) : static_cast<u128>(small_);
    return DecimalBuilder::finish128(small_ < 0, mag, scale_);
  }
  if (overflow_) return std::unexpected(DecimalError::overflow);
  U256 pos, neg;
  std::copy(positive_, positive_ + 4, pos.w);
  std::copy(negative_, negative_ + 4, neg.w);
  bool is_negative = cmp(pos, neg) < 0;
  U256 mag = is_negative ? neg : pos;
  mag.sub(is_negative ? pos : neg);
  // Every term was a whole number at scale_, so this division is exact.
  for (unsigned k = Decimal::max_scale - scale_; k > 0;) {
    unsigned step = std::min(k, 19u);
    mag.divmod_small(static_cast<u64>(pow10[step]));
    k -= step;
  }
  return DecimalBuilder::finish(is_negative, mag, scale_, false, RoundingMode::half_even);
}

}  // namespace tally::core
