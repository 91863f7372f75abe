/*
 * Translates GDI raster operations into ink codes through a 256-entry lookup table, then applies
 * those codes to rows of page bytes. CombineInkRow keeps the page's bits outside the first and
 * last bytes' edge masks. Where a mask is given and the two codes differ, each mask bit chooses
 * between the foreground and the background code.
 */
#include "InkRop.h"

#include <array>
#include <cstring>

namespace {

// One pairing of a GDI ROP3 with its ink code; MakeTable indexes the lookup table by rop3.
struct InkRow {
  uint8_t rop3;
  uint8_t code;
};

// GDI ROP3 and its ink code (ink = NOT light, so AND and OR trade places).
constexpr InkRow kInkRows[] = {
    {0xCC, 0x04}, {0x33, 0x44}, {0x88, 0x20}, {0xEE, 0x16}, {0x66, 0x36}, {0x99, 0x31}, {0x44, 0x53},
    {0x11, 0x11}, {0x22, 0x62}, {0xBB, 0x54}, {0xDD, 0x65}, {0x77, 0x27}, {0x00, 0x08}, {0xAA, 0x0A},
    {0xF0, 0x84}, {0x0F, 0xC4}, {0xA0, 0xA0}, {0xFA, 0x96}, {0x5A, 0xB6}, {0xA5, 0xB1}, {0x50, 0xD3},
    {0x05, 0x91}, {0x0A, 0xE2}, {0xAF, 0xD4}, {0xF5, 0xE5}, {0x5F, 0xA7}, {0xFF, 0x0C}, {0x55, 0x0D},
};
static_assert(std::size(kInkRows) == 28);

// Any ROP3 absent from kInkRows stays 0 in the table, so it yields ink code 0.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (const InkRow& row : kInkRows) table[row.rop3] = row.code;
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

// Takes the result's bits where `bits` is set and keeps the page's bits elsewhere: page 0xF0,
// result 0x0F, bits 0x3C gives 0xC0 | 0x0C = 0xCC.
inline uint8_t Merge(uint8_t page, uint8_t result, uint8_t bits) {
  return static_cast<uint8_t>((page & ~bits) | (result & bits));
}

// Middle bytes [1, n - 1) of one code without a mask; the common codes
// have loops of their own.
void MiddleBytes(uint8_t code, uint8_t* d, const uint8_t* s, std::size_t count) {
  // A two-byte row has no middle bytes and arrives here with a count of 0.
  if (count == 0) return;
  switch (code) {
    case 0x04:
    case 0x84:
      std::memcpy(d, s, count);
      return;
    case 0x08:
      std::memset(d, 0xFF, count);
      return;
    case 0x0C:
      std::memset(d, 0x00, count);
      return;
    case 0x0A:
      return;
    case 0x0D:
      for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(~d[i]);
      return;
    case 0x44:
    case 0xC4:
      for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(~s[i]);
      return;
    case 0x20:
    case 0xA0:
      for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(d[i] | s[i]);
      return;
    case 0x16:
    case 0x96:
      for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(d[i] & s[i]);
      return;
    case 0xB6:
    case 0x36:
      for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(~(d[i] ^ s[i]));
      return;
    default:
      for (std::size_t i = 0; i < count; ++i) d[i] = ApplyInkCode(code, s ? s[i] : 0, d[i]);
      return;
  }
}

}  // namespace

const std::array<uint32_t, 256> InkRopTable = kTable;

// The ROP4's low byte goes through the table into the result's high byte, and its high byte into
// the low byte: 0xCCCC becomes 0x0404.
uint16_t InkRop4FromGdi(ROP4 rop4) {
  return static_cast<uint16_t>((kTable[rop4 & 0xFF] << 8) | kTable[(rop4 >> 8) & 0xFF]);
}

void CombineInkRow(uint16_t inkRop4, uint8_t* page, std::size_t n, uint8_t firstBits, uint8_t lastBits,
                   const uint8_t* operand, const uint8_t* mask) {
  if (n == 0) return;
  const uint8_t fore = InkForeground(inkRop4), back = InkBackground(inkRop4);
  auto at = [operand](std::size_t i) -> uint8_t { return operand ? operand[i] : 0; };
  // With no mask, or with equal codes, the whole row uses the foreground code only.
  if (!mask || fore == back) {
    // A one-byte row is both the first and the last byte, so both edge masks apply together.
    if (n == 1) {
      page[0] = Merge(page[0], ApplyInkCode(fore, at(0), page[0]), static_cast<uint8_t>(firstBits & lastBits));
      return;
    }
    page[0] = Merge(page[0], ApplyInkCode(fore, at(0), page[0]), firstBits);
    MiddleBytes(fore, page + 1, operand ? operand + 1 : nullptr, n - 2);
    page[n - 1] = Merge(page[n - 1], ApplyInkCode(fore, at(n - 1), page[n - 1]), lastBits);
    return;
  }
  // Per byte, a mask bit of 1 takes the foreground code's result and a 0 takes the background
  // code's result. The edge masks then limit the first and last bytes.
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t bits = 0xFF;
    if (i == 0) bits = firstBits;
    if (i == n - 1) bits = static_cast<uint8_t>(bits & lastBits);
    const uint8_t s = at(i), d = page[i];
    const uint8_t r =
        static_cast<uint8_t>((ApplyInkCode(fore, s, d) & mask[i]) | (ApplyInkCode(back, s, d) & ~mask[i]));
    page[i] = Merge(d, r, bits);
  }
}
