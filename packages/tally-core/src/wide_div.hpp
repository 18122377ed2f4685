// Division of 128-bit unsigned integers by 64-bit divisors with the processor's own 128/64
// instruction. The compiler calls a generic 128/128 library routine for every `/` on
// unsigned __int128, which dominated the cost of the document calculation.
#pragma once

#include <cstdint>

#include "tally/core/decimal.hpp"

namespace tally::core::detail {

// (hi:lo) / d with hi < d, so the quotient fits in 64 bits.
inline std::uint64_t div_2by1(std::uint64_t hi, std::uint64_t lo, std::uint64_t d, std::uint64_t& rem) {
#if defined(__x86_64__)
  std::uint64_t q, r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  rem = r;
  return q;
#else
  uint128_t n = (static_cast<uint128_t>(hi) << 64) | lo;
  rem = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
#endif
}

// n / d and n % d for any 128-bit n and nonzero 64-bit d.
inline uint128_t div_by_u64(uint128_t n, std::uint64_t d, std::uint64_t& rem) {
  std::uint64_t hi = static_cast<std::uint64_t>(n >> 64), lo = static_cast<std::uint64_t>(n);
  std::uint64_t q_hi = 0;
  if (hi >= d) {
    q_hi = hi / d;
    hi %= d;
  }
  std::uint64_t q_lo = div_2by1(hi, lo, d, rem);
  return (static_cast<uint128_t>(q_hi) << 64) | q_lo;
}

// n / d and n % d for any 128-bit n and nonzero d, taking the fast path when d fits in 64 bits.
inline uint128_t divmod(uint128_t n, uint128_t d, uint128_t& rem) {
  if ((d >> 64) == 0) {
    std::uint64_t r;
    uint128_t q = div_by_u64(n, static_cast<std::uint64_t>(d), r);
    rem = r;
    return q;
  }
  uint128_t q = n / d;
  rem = n - q * d;
  return q;
}

}  // namespace tally::core::detail
