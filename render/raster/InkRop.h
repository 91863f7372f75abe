// The raster operations of the plane renderers. The page planes hold ink
// (a set bit is toner, a clear bit paper), while GDI's ROP3 is defined on
// light (a set RGB bit is white), so each drawable ROP3 becomes a one-byte
// ink code over the operand s (the source's, or the pattern's), the page
// bit d and the result r:
//
//     7     6      5..4      3        2..1     0
//  +-----+------+--------+---------+--------+------+
//  | pat | ~s   |   op   | no s    |  mark  |  ~r  |
//  +-----+------+--------+---------+--------+------+
//   0x80  0x40   0x00 s            0x08: a bit of 0x33 set: r = d,
//                0x10 s AND d            otherwise a constant:
//                0x20 s OR d             no ink for 0x0C, ink for others
//                0x30 NOT (s XOR d)
//
// An ink ROP4 carries the code applied where the mask bit is 1 in its high
// byte (from GDI's foreground ROP3, the low byte of its ROP4) and the code
// applied where it is 0 in its low byte. Without a mask both bytes are equal.
// Every code works bit by bit, so one-bit and two-bit planes (both bits of
// a pixel alike) combine with the same byte operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/WinDdi.h"

// The 28 drawable ROP3s; every other entry is 0, which every renderer refuses.
extern const std::array<uint32_t, 256> InkRopTable;

// The ink ROP4 of GDI's ROP4: InkRopTable[rop4 & 0xFF] << 8 | InkRopTable[(rop4 >> 8) & 0xFF].
uint16_t InkRop4FromGdi(ROP4 rop4);

// Pattern OR destination, drawn for every brush while ESC_BEGINDPAROP is in force.
inline constexpr uint16_t kInkRop4Dpa = 0xA0A0;
inline constexpr uint16_t kInkRop4Copy = 0x0404;

inline uint8_t InkForeground(uint16_t inkRop4) { return static_cast<uint8_t>(inkRop4 >> 8); }
inline uint8_t InkBackground(uint16_t inkRop4) { return static_cast<uint8_t>(inkRop4); }
// Whether a renderer must read the page planes for this ink ROP4.
inline bool InkRop4ReadsPage(uint16_t inkRop4) { return (inkRop4 & 0x3333) != 0; }

// One byte of a code: eight one-bit pixels or four two-bit pixels.
inline uint8_t ApplyInkCode(uint8_t code, uint8_t s, uint8_t d) {
  if (code & 0x08) {
    if (code & 0x33) return static_cast<uint8_t>((code & 0x01) ? ~d : d);
    return code == 0x0C ? 0x00 : 0xFF;
  }
  if (code & 0x40) s = static_cast<uint8_t>(~s);
  uint8_t r;
  switch (code & 0x30) {
    case 0x00:
      r = s;
      break;
    case 0x10:
      r = static_cast<uint8_t>(s & d);
      break;
    case 0x20:
      r = static_cast<uint8_t>(s | d);
      break;
    default:
      r = static_cast<uint8_t>(~(s ^ d));
      break;
  }
  return static_cast<uint8_t>((code & 0x01) ? ~r : r);
}

// One row of n bytes (n >= 1) of a page plane. Byte 0 is written only in
// the bits of `firstBits`, byte n - 1 only in those of `lastBits` (both in
// one byte when n is 1), the others whole. `operand` holds the n operand
// bytes lined up with the page bytes (it may be null for codes without an
// operand); `mask`, when given, the n mask bytes likewise: the foreground
// code applies where a mask bit is 1, the background code where it is 0.
// Without a mask the foreground code applies everywhere.
void CombineInkRow(uint16_t inkRop4, uint8_t* page, std::size_t n, uint8_t firstBits, uint8_t lastBits,
                   const uint8_t* operand, const uint8_t* mask);
