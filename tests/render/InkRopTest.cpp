// The plane renderers' raster operations: every row of the ink ROP table
// against GDI's ROP3 truth table (ink = NOT light), the row combine against
// a per-bit reference written from the ink code's definition (edges, masks,
// the fast paths of the common codes), and the bit alignment and widening
// that line operand and mask rows up with page bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "InkRop.h"
#include "PlaneRaster.h"
#include "PlaneTestSupport.h"

namespace {

using planetest::InkBit;

// GDI's ROP3 on light bits: bit (P << 2 | S << 1 | D) of the code.
int Rop3(uint8_t rop3, int p, int s, int d) { return (rop3 >> ((p << 2) | (s << 1) | d)) & 1; }

TEST(InkRopTable, EveryRowIsTheRop3OnInk) {
  int rows = 0;
  for (int rop3 = 0; rop3 < 256; ++rop3) {
    const uint32_t code = InkRopTable[static_cast<std::size_t>(rop3)];
    if (code == 0) continue;
    ++rows;
    SCOPED_TRACE(testing::Message() << "ROP3 0x" << std::hex << rop3 << " code 0x" << code);
    ASSERT_LT(code, 0x100u);
    for (int p = 0; p < 2; ++p)
      for (int s = 0; s < 2; ++s)
        for (int d = 0; d < 2; ++d) {
          // Ink bits p, s, d are the light bits inverted.
          const int expected = 1 - Rop3(static_cast<uint8_t>(rop3), 1 - p, 1 - s, 1 - d);
          const int operand = (code & 0x80) ? p : s;
          const uint8_t got = ApplyInkCode(static_cast<uint8_t>(code), operand ? 0xFF : 0x00, d ? 0xFF : 0x00);
          EXPECT_EQ(got, expected ? 0xFF : 0x00) << "p " << p << " s " << s << " d " << d;
          EXPECT_EQ(InkBit(static_cast<uint8_t>(code), operand, d), expected);
        }
  }
  EXPECT_EQ(rows, 28);
  // A ROP3 without a row (0xB4) draws nothing.
  EXPECT_EQ(InkRopTable[0xB4], 0u);
}

TEST(InkRopTable, Rop4TakesTheForegroundIntoTheHighByte) {
  EXPECT_EQ(InkRop4FromGdi(0xCCCC), 0x0404);
  EXPECT_EQ(InkRop4FromGdi(0xAAF0), 0x840A);  // brush where the mask is 1, page kept where 0
  EXPECT_EQ(InkRop4FromGdi(0xAACC), 0x040A);
  EXPECT_EQ(InkRop4FromGdi(0xF0AA), 0x0A84);
  EXPECT_EQ(InkRop4FromGdi(0xB4B4), 0x0000);
  EXPECT_TRUE(InkRop4ReadsPage(0x2020));
  EXPECT_FALSE(InkRop4ReadsPage(0x8484));
  EXPECT_FALSE(InkRop4ReadsPage(0x0C08));
}

// Rows of random page, operand and mask bytes through every code pair the
// renderers meet, against the per-bit reference; the bits outside the two
// edge masks never change.
TEST(InkRopTable, CombineRowMatchesTheDefinition) {
  std::vector<uint8_t> codes;
  for (int rop3 = 0; rop3 < 256; ++rop3)
    if (InkRopTable[static_cast<std::size_t>(rop3)]) codes.push_back(static_cast<uint8_t>(InkRopTable[rop3]));
  std::mt19937 rng(7);
  for (int trial = 0; trial < 4000; ++trial) {
    const std::size_t n = 1 + rng() % 40;
    const uint8_t fore = codes[rng() % codes.size()];
    const uint8_t back = (trial % 3 == 0) ? fore : codes[rng() % codes.size()];
    const bool masked = fore != back || trial % 5 == 0;
    const uint8_t first = static_cast<uint8_t>(0xFFu >> (rng() % 8));
    const uint8_t last = static_cast<uint8_t>(0xFF00u >> (1 + rng() % 8));
    std::vector<uint8_t> page(n + 2), operand(n), mask(n);
    for (auto* v : {&page, &operand, &mask})
      for (auto& b : *v) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before = page;
    const uint16_t rop4 = static_cast<uint16_t>(fore << 8 | back);
    CombineInkRow(rop4, page.data() + 1, n, first, last, operand.data(), masked ? mask.data() : nullptr);
    SCOPED_TRACE(testing::Message() << "n " << n << " rop4 0x" << std::hex << rop4);
    EXPECT_EQ(page[0], before[0]);
    EXPECT_EQ(page[n + 1], before[n + 1]);
    for (std::size_t i = 0; i < n; ++i) {
      uint8_t edge = 0xFF;
      if (i == 0) edge = first;
      if (i == n - 1) edge = static_cast<uint8_t>(edge & last);
      for (int b = 7; b >= 0; --b) {
        const int bit = 1 << b;
        const int d = (before[i + 1] & bit) != 0, s = (operand[i] & bit) != 0;
        const uint8_t code = !masked || (mask[i] & bit) ? fore : back;
        const int expected = (edge & bit) ? InkBit(code, s, d) : d;
        ASSERT_EQ((page[i + 1] & bit) != 0, expected != 0) << "byte " << i << " bit " << b;
      }
    }
  }
}

int SourceBit(const std::vector<uint8_t>& source, int64_t bit) {
  if (bit < 0 || bit >= static_cast<int64_t>(8 * source.size())) return 0;
  return (source[static_cast<std::size_t>(bit >> 3)] >> (7 - (bit & 7))) & 1;
}

// Bits of a row moved to any bit offset, forwards and (as pixels of one or
// two bits) backwards: only the bytes given are read
// (the buffer is exactly their size, so a read past them shows under the
// address sanitizer), and bits from outside read as 0.
TEST(PlaneBits, AlignReverseAndWidenMatchABitByBitCopy) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> source(1 + rng() % 12);
    for (auto& b : source) b = static_cast<uint8_t>(rng());
    const int64_t count = 1 + rng() % 100;
    const int64_t from = static_cast<int64_t>(rng() % (8 * source.size() + 16)) - 8;
    const int outBit = static_cast<int>(rng() % 8);
    std::vector<uint8_t> out(static_cast<std::size_t>((outBit + count + 7) / 8));
    AlignBits(source.data(), source.size(), from, out.data(), outBit, count);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t at = outBit + i;
      ASSERT_EQ((out[static_cast<std::size_t>(at >> 3)] >> (7 - (at & 7))) & 1, SourceBit(source, from + i))
          << "trial " << trial << " bit " << i;
    }
    for (int bits : {1, 2}) {
      const int64_t pixels = count / bits;
      if (pixels == 0) continue;
      std::vector<uint8_t> reversed(static_cast<std::size_t>((outBit + pixels * bits + 7) / 8)),
          scratch(static_cast<std::size_t>((pixels * bits + 7) / 8));
      AlignBitsReversed(source.data(), source.size(), from, bits, reversed.data(), outBit, pixels * bits,
                        scratch.data());
      for (int64_t i = 0; i < pixels; ++i)
        for (int b = 0; b < bits; ++b) {
          const int64_t at = outBit + i * bits + b;
          ASSERT_EQ((reversed[static_cast<std::size_t>(at >> 3)] >> (7 - (at & 7))) & 1,
                    SourceBit(source, from + (pixels - 1 - i) * bits + b))
              << "trial " << trial << " bits " << bits << " pixel " << i;
        }
    }
    std::vector<uint8_t> wide(static_cast<std::size_t>((count + 7) / 8 * 2));
    WidenBits(source.data(), source.size(), from, wide.data(), count);
    for (int64_t i = 0; i < count; ++i) {
      const int pixel = (wide[static_cast<std::size_t>(i >> 2)] >> (6 - 2 * (i & 3))) & 3;
      ASSERT_EQ(pixel, SourceBit(source, from + i) ? 3 : 0) << "trial " << trial << " pixel " << i;
    }
  }
}

TEST(PlaneBits, RowSpansCoverExactlyTheirPixels) {
  for (int bits : {1, 2})
    for (int64_t left = 0; left < 20; ++left)
      for (int64_t right = left + 1; right < left + 40; ++right) {
        const RowSpan span = SpanOf(left, right, bits);
        for (int64_t bit = 8 * span.firstByte - 8; bit < 8 * (span.firstByte + static_cast<int64_t>(span.bytes)) + 8;
             ++bit) {
          const bool inside = bit >= left * bits && bit < right * bits;
          const int64_t byte = (bit >> 3) - span.firstByte;
          bool written = false;
          if (byte >= 0 && byte < static_cast<int64_t>(span.bytes)) {
            uint8_t edge = 0xFF;
            if (byte == 0) edge = span.firstBits;
            if (byte == static_cast<int64_t>(span.bytes) - 1) edge = static_cast<uint8_t>(edge & span.lastBits);
            written = (edge >> (7 - (bit & 7))) & 1;
          }
          ASSERT_EQ(written, inside) << "bits " << bits << " [" << left << ", " << right << ") bit " << bit;
        }
      }
}

}  // namespace
