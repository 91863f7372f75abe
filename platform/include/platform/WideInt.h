// A signed 128-bit integer for exact products of 64-bit coordinates: the
// compiler's own where it has one, else (32-bit x86) a small two-word type
// with the operations the rasterisers use. Division truncates toward zero
// and the remainder takes the dividend's sign, as for the built-in type.
#pragma once

#include <cstdint>

namespace platform {

#if defined(__SIZEOF_INT128__)
using WideInt = __int128;
#else
class WideInt {
 public:
  constexpr WideInt() = default;
  constexpr WideInt(std::int64_t v) : m_lo(static_cast<std::uint64_t>(v)), m_hi(v < 0 ? ~0ull : 0ull) {}
  explicit constexpr operator std::int64_t() const { return static_cast<std::int64_t>(m_lo); }
  explicit constexpr operator std::int32_t() const { return static_cast<std::int32_t>(m_lo); }

  friend constexpr WideInt operator+(WideInt a, WideInt b) {
    WideInt r;
    r.m_lo = a.m_lo + b.m_lo;
    r.m_hi = a.m_hi + b.m_hi + (r.m_lo < a.m_lo ? 1 : 0);
    return r;
  }
  friend constexpr WideInt operator-(WideInt a) { return WideInt(~a.m_lo, ~a.m_hi) + WideInt(1); }
  friend constexpr WideInt operator-(WideInt a, WideInt b) { return a + -b; }
  friend constexpr WideInt operator*(WideInt a, WideInt b) {
    // Low 128 bits of the product: two's complement makes signs work out.
    const std::uint64_t a0 = a.m_lo & 0xFFFFFFFFu, a1 = a.m_lo >> 32, b0 = b.m_lo & 0xFFFFFFFFu, b1 = b.m_lo >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    WideInt r;
    r.m_lo = (p00 & 0xFFFFFFFFu) | (middle << 32);
    r.m_hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.m_lo * b.m_hi + a.m_hi * b.m_lo;
    return r;
  }
  friend constexpr WideInt operator/(WideInt a, WideInt b) { return Divide(a, b, false); }
  friend constexpr WideInt operator%(WideInt a, WideInt b) { return Divide(a, b, true); }
  friend constexpr bool operator==(WideInt a, WideInt b) { return a.m_lo == b.m_lo && a.m_hi == b.m_hi; }
  friend constexpr bool operator<(WideInt a, WideInt b) {
    const auto ah = static_cast<std::int64_t>(a.m_hi), bh = static_cast<std::int64_t>(b.m_hi);
    return ah != bh ? ah < bh : a.m_lo < b.m_lo;
  }
  friend constexpr bool operator>(WideInt a, WideInt b) { return b < a; }
  friend constexpr bool operator<=(WideInt a, WideInt b) { return !(b < a); }
  friend constexpr bool operator>=(WideInt a, WideInt b) { return !(a < b); }
  WideInt& operator+=(WideInt b) { return *this = *this + b; }
  WideInt& operator-=(WideInt b) { return *this = *this - b; }
  WideInt& operator*=(WideInt b) { return *this = *this * b; }
  WideInt& operator--() { return *this = *this - WideInt(1); }
  WideInt& operator++() { return *this = *this + WideInt(1); }

 private:
  constexpr WideInt(std::uint64_t lo, std::uint64_t hi) : m_lo(lo), m_hi(hi) {}
  constexpr bool Negative() const { return (m_hi >> 63) != 0; }
  static constexpr WideInt Divide(WideInt a, WideInt b, bool remainder) {
    const bool negA = a.Negative(), negB = b.Negative();
    WideInt n = negA ? -a : a, d = negB ? -b : b, q, r;
    for (int bit = 127; bit >= 0; --bit) {
      r = WideInt((r.m_lo << 1) | (bit >= 64 ? (n.m_hi >> (bit - 64)) & 1 : (n.m_lo >> bit) & 1),
                  (r.m_hi << 1) | (r.m_lo >> 63));
      if (!(r < d)) {  // unsigned compare: both are below 2^127 here
        r = r - d;
        if (bit >= 64)
          q.m_hi |= 1ull << (bit - 64);
        else
          q.m_lo |= 1ull << bit;
      }
    }
    if (remainder) return negA ? -r : r;
    return negA != negB ? -q : q;
  }
  std::uint64_t m_lo = 0;
  std::uint64_t m_hi = 0;
};
#endif

}  // namespace platform
