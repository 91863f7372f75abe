// The ROP evaluator: a multiplexer tree over the truth table, 64 bits at a
// time. Each truth-table bit becomes an all-ones or all-zeros word; D picks
// between neighbouring entries, then S, then P.
#include "EngineRop.h"

#include <cstring>

namespace platform::engine {
namespace {

// Each of the eight truth-table bits becomes a whole word: unsigned 0 - 1 wraps to all ones and 0
// - 0 stays zero, so for code 0xCC (bits 2, 3, 6 and 7 set) t[2], t[3], t[6] and t[7] are all ones
// and the rest are zero.
struct TruthWords {
  std::uint64_t t[8];
  explicit TruthWords(std::uint8_t rop3) {
    for (int i = 0; i < 8; ++i) t[i] = 0 - static_cast<std::uint64_t>((rop3 >> i) & 1u);
  }
};

// A bitwise multiplexer: each result bit comes from a where the matching bit of c is 1 and from b
// where it is 0.
inline std::uint64_t Select(std::uint64_t c, std::uint64_t a, std::uint64_t b) { return (c & a) | (~c & b); }

// The table index is P << 2 | S << 1 | D, so D first picks between the odd and even entry of each
// pair, S then picks between the pairs, and P picks between the upper and lower half. For p=1,
// s=0, d=1 the result is t[5].
inline std::uint64_t Evaluate(const TruthWords& w, std::uint64_t p, std::uint64_t s, std::uint64_t d) {
  std::uint64_t p1s1 = Select(d, w.t[7], w.t[6]);
  std::uint64_t p1s0 = Select(d, w.t[5], w.t[4]);
  std::uint64_t p0s1 = Select(d, w.t[3], w.t[2]);
  std::uint64_t p0s0 = Select(d, w.t[1], w.t[0]);
  return Select(p, Select(s, p1s1, p1s0), Select(s, p0s1, p0s0));
}

// memcpy allows unaligned rows and keeps native byte order; the operation is bitwise, so byte
// order does not matter as long as Store writes back the same way.
inline std::uint64_t Load(const std::uint8_t* p, std::size_t i) {
  std::uint64_t v;
  std::memcpy(&v, p + i, 8);
  return v;
}
inline void Store(std::uint8_t* p, std::size_t i, std::uint64_t v) { std::memcpy(p + i, &v, 8); }

// Shorter loops for codes that are plain copies, fills or two-operand
// operations; false when the code has none.
bool FastRop3(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, std::size_t bytes,
              std::uint8_t rop3) {
  // A case returns false when the operand it needs is null, which sends the row to the general
  // loop where a null operand reads as zeros. Code 0xAA leaves dst as it is. memmove allows src or
  // pat to overlap dst.
  switch (rop3) {
    case 0xAA:  // D
      return true;
    case 0x00:
      std::memset(dst, 0, bytes);
      return true;
    case 0xFF:
      std::memset(dst, 0xFF, bytes);
      return true;
    case 0xCC:  // S
      if (src == nullptr) return false;
      std::memmove(dst, src, bytes);
      return true;
    case 0xF0:  // P
      if (pat == nullptr) return false;
      std::memmove(dst, pat, bytes);
      return true;
    case 0x55:  // ~D
      for (std::size_t i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>(~dst[i]);
      return true;
    case 0x33:  // ~S
      if (src == nullptr) return false;
      for (std::size_t i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
      return true;
    case 0x88:  // S & D
      if (src == nullptr) return false;
      for (std::size_t i = 0; i < bytes; ++i) dst[i] &= src[i];
      return true;
    case 0xEE:  // S | D
      if (src == nullptr) return false;
      for (std::size_t i = 0; i < bytes; ++i) dst[i] |= src[i];
      return true;
    case 0x66:  // S ^ D
      if (src == nullptr) return false;
      for (std::size_t i = 0; i < bytes; ++i) dst[i] ^= src[i];
      return true;
    case 0x5A:  // P ^ D
      if (pat == nullptr) return false;
      for (std::size_t i = 0; i < bytes; ++i) dst[i] ^= pat[i];
      return true;
    default:
      return false;
  }
}

}  // namespace

void Rop3Row(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, std::size_t bytes,
             std::uint8_t rop3) {
  if (FastRop3(dst, src, pat, bytes, rop3)) return;
  TruthWords w(rop3);
  // Whole 8-byte words first, then the remaining tail bytes one at a time.
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t s = src ? Load(src, i) : 0;
    std::uint64_t p = pat ? Load(pat, i) : 0;
    Store(dst, i, Evaluate(w, p, s, Load(dst, i)));
  }
  for (; i < bytes; ++i) {
    std::uint64_t s = src ? src[i] : 0;
    std::uint64_t p = pat ? pat[i] : 0;
    // Only the low 8 bits of the word evaluation are kept; the higher input bits are zero and are
    // dropped by the cast.
    dst[i] = static_cast<std::uint8_t>(Evaluate(w, p, s, dst[i]));
  }
}

void Rop4Row(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, const std::uint8_t* mask,
             std::size_t bytes, std::uint8_t fore, std::uint8_t back) {
  // Both codes are expanded once per row. Each word is evaluated under both, and the mask picks
  // fore where its bit is 1. mask is always read, so it must not be null.
  TruthWords wf(fore);
  TruthWords wb(back);
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t s = src ? Load(src, i) : 0;
    std::uint64_t p = pat ? Load(pat, i) : 0;
    std::uint64_t d = Load(dst, i);
    Store(dst, i, Select(Load(mask, i), Evaluate(wf, p, s, d), Evaluate(wb, p, s, d)));
  }
  for (; i < bytes; ++i) {
    std::uint64_t s = src ? src[i] : 0;
    std::uint64_t p = pat ? pat[i] : 0;
    std::uint64_t d = dst[i];
    dst[i] = static_cast<std::uint8_t>(Select(mask[i], Evaluate(wf, p, s, d), Evaluate(wb, p, s, d)));
  }
}

void Rop3RowReference(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, std::size_t bytes,
                      std::uint8_t rop3) {
  for (std::size_t i = 0; i < bytes; ++i) {
    std::uint8_t out = 0;
    for (int b = 0; b < 8; ++b) {
      int p = pat ? (pat[i] >> b) & 1 : 0;
      int s = src ? (src[i] >> b) & 1 : 0;
      int d = (dst[i] >> b) & 1;
      // The shift picks the code bit for these operands. For code 0x66 with p=0, s=1, d=0 the
      // index is 2, and bit 2 of 0x66 is 1.
      out |= static_cast<std::uint8_t>(((rop3 >> (p << 2 | s << 1 | d)) & 1) << b);
    }
    dst[i] = out;
  }
}

void Rop4RowReference(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, const std::uint8_t* mask,
                      std::size_t bytes, std::uint8_t fore, std::uint8_t back) {
  for (std::size_t i = 0; i < bytes; ++i) {
    std::uint8_t out = 0;
    for (int b = 0; b < 8; ++b) {
      int p = pat ? (pat[i] >> b) & 1 : 0;
      int s = src ? (src[i] >> b) & 1 : 0;
      int d = (dst[i] >> b) & 1;
      // A mask bit of 1 picks fore and a 0 picks back, bit by bit, matching the Select in Rop4Row.
      std::uint8_t rop = ((mask[i] >> b) & 1) ? fore : back;
      out |= static_cast<std::uint8_t>(((rop >> (p << 2 | s << 1 | d)) & 1) << b);
    }
    dst[i] = out;
  }
}

}  // namespace platform::engine
