// Raster operations over packed rows (internal).
//
// A ROP3 code is its own truth table: bit (P << 2 | S << 1 | D) of the code
// is the result for those operand bits. The operation is applied bit by bit
// to the packed bytes of pattern, source and destination, so one evaluator
// serves every pixel format and every one of the 256 codes; a few common
// codes take a shorter loop. A ROP4 picks its low byte where the mask bit is
// 1 and its high byte where it is 0; the mask row comes expanded, every bit
// of a pixel equal to that pixel's mask bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::engine {

inline bool RopUsesSource(std::uint8_t rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }
inline bool RopUsesPattern(std::uint8_t rop3) { return (((rop3 >> 4) ^ rop3) & 0x0F) != 0; }
inline bool RopUsesDestination(std::uint8_t rop3) { return (((rop3 >> 1) ^ rop3) & 0x55) != 0; }

// dst = rop3(pat, src, dst) over `bytes` bytes. A null src or pat reads as
// zero bits (only for codes that do not use it).
void Rop3Row(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, std::size_t bytes, std::uint8_t rop3);
// dst = mask ? fore(pat, src, dst) : back(pat, src, dst).
void Rop4Row(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, const std::uint8_t* mask,
             std::size_t bytes, std::uint8_t fore, std::uint8_t back);

// The plain versions the kernels are checked against: one bit at a time
// through the truth table.
void Rop3RowReference(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, std::size_t bytes,
                      std::uint8_t rop3);
void Rop4RowReference(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, const std::uint8_t* mask,
                      std::size_t bytes, std::uint8_t fore, std::uint8_t back);

}  // namespace platform::engine
