// ROP3 and ROP4: the row kernels against their bit-by-bit references, and
// EngBitBlt against a per-pixel reference computed here from the truth table,
// for every code and every bitmap format.
#include "EngineRop.h"
#include "EngineTestSupport.h"

namespace {

using enginetest::ApplyRop3;
using enginetest::Inside;
using enginetest::TestBitmap;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::Region;
using platform::engine::XlateObject;

std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Each of the 256 codes runs at lengths below, at and above multiples of 8 bytes, including 0,
// where neither kernel may write anything.
TEST(RopKernel, Rop3MatchesTheReferenceForEveryCodeAndLength) {
  std::mt19937 rng(11);
  for (int rop = 0; rop < 256; ++rop) {
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 16u, 23u, 40u}) {
      SCOPED_TRACE(::testing::Message() << "rop " << rop << " length " << len);
      auto src = RandomBytes(rng, len), pat = RandomBytes(rng, len);
      // The destination gets 8 bytes more than the row, and d2 is copied before either call, so
      // both kernels start from identical bytes and the tail can be compared too.
      auto d1 = RandomBytes(rng, len + 8);
      auto d2 = d1;
      platform::engine::Rop3Row(d1.data(), src.data(), pat.data(), len, static_cast<std::uint8_t>(rop));
      platform::engine::Rop3RowReference(d2.data(), src.data(), pat.data(), len, static_cast<std::uint8_t>(rop));
      EXPECT_EQ(d1, d2);  // the 8 bytes after the row stay as they were in both
      // Absent operands read as zero bits.
      auto d3 = d1;
      auto d4 = d1;
      platform::engine::Rop3Row(d3.data(), nullptr, nullptr, len, static_cast<std::uint8_t>(rop));
      platform::engine::Rop3RowReference(d4.data(), nullptr, nullptr, len, static_cast<std::uint8_t>(rop));
      EXPECT_EQ(d3, d4);
    }
  }
}

// All 65536 fore and back pairs run on one fixed set of operands. Each pair restarts from the same
// destination bytes in start.
TEST(RopKernel, Rop4MatchesTheReferenceForEveryPairOfCodes) {
  std::mt19937 rng(12);
  // 19 bytes are two 8-byte words plus a 3-byte tail, so both the word path and the byte path are
  // compared.
  const std::size_t len = 19;  // two whole words and a tail
  auto src = RandomBytes(rng, len), pat = RandomBytes(rng, len), mask = RandomBytes(rng, len);
  auto start = RandomBytes(rng, len);
  for (int fore = 0; fore < 256; ++fore) {
    for (int back = 0; back < 256; ++back) {
      auto d1 = start, d2 = start;
      platform::engine::Rop4Row(d1.data(), src.data(), pat.data(), mask.data(), len, static_cast<std::uint8_t>(fore),
                                static_cast<std::uint8_t>(back));
      platform::engine::Rop4RowReference(d2.data(), src.data(), pat.data(), mask.data(), len,
                                         static_cast<std::uint8_t>(fore), static_cast<std::uint8_t>(back));
      // Only the first mismatching pair is reported before the test returns, so a broken kernel
      // cannot flood the log with up to 65536 failures.
      if (d1 != d2) {
        ADD_FAILURE() << "fore " << fore << " back " << back;
        return;
      }
    }
  }
}

// In the truth-table layout where 0xF0, 0xCC and 0xAA are pattern, source and destination alone, a
// code uses an operand when flipping that operand's input changes some output bit. For example,
// 0x66 equals 0xCC ^ 0xAA, so it reads source and destination but not pattern, and 0x5A equals
// 0xF0 ^ 0xAA.
TEST(RopKernel, OperandUseFollowsTheTruthTable) {
  EXPECT_TRUE(platform::engine::RopUsesSource(0xCC));
  EXPECT_FALSE(platform::engine::RopUsesSource(0xF0));
  EXPECT_TRUE(platform::engine::RopUsesPattern(0x5A));
  EXPECT_FALSE(platform::engine::RopUsesPattern(0x66));
  EXPECT_TRUE(platform::engine::RopUsesDestination(0x55));
  EXPECT_FALSE(platform::engine::RopUsesDestination(0xCC));
  // The constant codes give the same output for every input, so they use no operand.
  for (std::uint8_t constant : {0x00, 0xFF}) {
    EXPECT_FALSE(platform::engine::RopUsesSource(constant));
    EXPECT_FALSE(platform::engine::RopUsesPattern(constant));
    EXPECT_FALSE(platform::engine::RopUsesDestination(constant));
  }
}

// Gives a remainder in [0, n) even for negative v, where % alone would stay negative. For example,
// Wrap(-2, 5) is ((-2) + 5) % 5 = 3. n must be positive.
LONG Wrap(LONG v, LONG n) { return ((v % n) + n) % n; }

class BitBltFormat : public ::testing::TestWithParam<ULONG> {};

// Every ROP3 with a pattern brush (origin away from zero), a source at an
// odd offset and a target rectangle inside a larger bitmap.
TEST_P(BitBltFormat, EveryRop3MatchesThePerPixelTruthTable) {
  ULONG format = GetParam();
  // The seed depends on the format, so each format gets different but repeatable data.
  std::mt19937 rng(100 + format);
  // A 5 by 3 pattern tiled from org. The reference at the check below recovers each cell with
  // Wrap.
  TestBitmap pattern(format, 5, 3);
  pattern.Randomize(rng);
  XlateObject trivial = XlateObject::Trivial();
  BrushObject brush = BrushObject::Pattern(pattern.so(), trivial.Get());
  // A 17 by 5 rectangle inside the 23 by 7 target. Its source span runs from (5,2) to (21,6),
  // which fits the 29 by 9 source.
  const RECTL rect{3, 1, 20, 6};
  POINTL srcPt{5, 2}, org{2, 1};
  for (int rop = 0; rop < 256; ++rop) {
    SCOPED_TRACE(::testing::Message() << "rop 0x" << std::hex << rop);
    // The orientation flags vary with the code, so top-down and bottom-up targets and sources meet
    // in every combination across the 256 runs.
    TestBitmap dst(format, 23, 7, rop % 2 == 0), src(format, 29, 9, rop % 3 == 0);
    dst.Randomize(rng);
    src.Randomize(rng);
    // The pixels are taken before the call, because the reference needs the original destination
    // values.
    auto before = dst.Pixels();
    // A copy is passed, so rect stays the reference bounds whatever the call does with its
    // argument.
    RECTL r = rect;
    ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &srcPt, nullptr, brush.Get(), &org,
                          static_cast<ROP4>(rop * 0x101)));
    for (LONG y = 0; y < dst.height(); ++y) {
      for (LONG x = 0; x < dst.width(); ++x) {
        std::uint32_t d = before[static_cast<std::size_t>(y * dst.width() + x)];
        std::uint32_t want = d;
        if (Inside(rect, x, y)) {
          // The source is offset by srcPt from the rectangle's corner, so target (3,1) reads
          // source (5,2).
          std::uint32_t s = src.Get(x - rect.left + srcPt.x, y - rect.top + srcPt.y);
          // The pattern is anchored to target coordinates through org, not to the rectangle.
          // Target x = 3 reads column Wrap(1, 5) = 1, and target x = 1 would read Wrap(-1, 5) = 4.
          std::uint32_t p = pattern.Get(Wrap(x - org.x, 5), Wrap(y - org.y, 3));
          want = ApplyRop3(static_cast<std::uint8_t>(rop), p, s, d, dst.bpp());
        }
        // Every pixel of the bitmap is checked, so pixels outside rect must keep their value from
        // before.
        ASSERT_EQ(dst.Get(x, y), want) << "at " << x << "," << y;
      }
    }
  }
}

// ROP4: the low byte where the mask bit is 1, the high byte where it is 0.
TEST_P(BitBltFormat, Rop4TakesTheLowByteWhereTheMaskIsSet) {
  ULONG format = GetParam();
  std::mt19937 rng(200 + format);
  // The mask is read from maskPt onward over the 17 by 7 rectangle, which reaches (23,9) and fits
  // the 31 by 12 mask.
  TestBitmap mask(BMF_1BPP, 31, 12);
  mask.Randomize(rng);
  BrushObject brush = BrushObject::Solid(0x00C35A17);
  const RECTL rect{2, 2, 19, 9};
  POINTL srcPt{1, 0}, maskPt{7, 3};
  // Fixed cases: 0xAACC copies the source where the mask is set and keeps the destination
  // elsewhere, 0xCCAA does the reverse, and 0xAAF0 paints the brush where the mask is set. Sixty
  // random 16-bit codes follow.
  std::vector<ROP4> rops{0xAACC, 0xCCAA, 0xAAF0, 0x5566};
  for (int i = 0; i < 60; ++i) rops.push_back(rng() & 0xFFFF);
  for (ROP4 rop4 : rops) {
    SCOPED_TRACE(::testing::Message() << "rop4 0x" << std::hex << rop4);
    TestBitmap dst(format, 21, 11), src(format, 20, 8);
    dst.Randomize(rng);
    src.Randomize(rng);
    auto before = dst.Pixels();
    RECTL r = rect;
    ASSERT_TRUE(
        EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &r, &srcPt, &maskPt, brush.Get(), nullptr, rop4));
    // The reference treats the solid colour as a raw pixel value cut to the target's depth, with
    // no per-format translation.
    std::uint32_t p = 0x00C35A17u & enginetest::AllOnes(dst.bpp());
    for (LONG y = 0; y < dst.height(); ++y) {
      for (LONG x = 0; x < dst.width(); ++x) {
        std::uint32_t d = before[static_cast<std::size_t>(y * dst.width() + x)];
        std::uint32_t want = d;
        if (Inside(rect, x, y)) {
          std::uint32_t s = src.Get(x - rect.left + srcPt.x, y - rect.top + srcPt.y);
          bool bit = mask.Get(x - rect.left + maskPt.x, y - rect.top + maskPt.y) != 0;
          // For example, with rop4 0xAAF0 a set mask bit gives 0xF0 and a clear bit gives 0xAA.
          std::uint8_t rop3 = static_cast<std::uint8_t>(bit ? rop4 & 0xFF : rop4 >> 8);
          want = ApplyRop3(rop3, p, s, d, dst.bpp());
        }
        ASSERT_EQ(dst.Get(x, y), want) << "at " << x << "," << y;
      }
    }
  }
}

// Runs of every width up to a byte and one more, at every bit offset: the
// pixels written are the run's, and every other byte keeps the sentinel.
TEST_P(BitBltFormat, RunsAtEveryOffsetLeaveTheRestOfTheRowAlone) {
  ULONG format = GetParam();
  int bpp = enginetest::Bits(format);
  // perByte is 8 for 1 bpp and 2 for 4 bpp. Widths up to perByte + 1 force some run to span two
  // bytes, and x0 from 0 to 8 covers every bit offset within a byte.
  int perByte = bpp < 8 ? 8 / bpp : 1;
  BrushObject brush = BrushObject::Solid(0x00357BD1);
  for (LONG x0 = 0; x0 < 9; ++x0) {
    for (LONG w = 1; w <= perByte + 1; ++w) {
      SCOPED_TRACE(::testing::Message() << "x " << x0 << " width " << w);
      TestBitmap dst(format, 24, 3);
      // Both bitmaps get the same 0xAA sentinel, and the reference changes only the run's pixels
      // through Set, so any stray write differs.
      dst.FillBytes(0xAA);
      TestBitmap reference(format, 24, 3);
      reference.FillBytes(0xAA);
      for (LONG x = x0; x < x0 + w; ++x) reference.Set(x, 1, 0x00357BD1);
      RECTL r{x0, 1, x0 + w, 2};
      ASSERT_TRUE(
          EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.Get(), nullptr, 0xF0F0));
      for (LONG y = 0; y < 3; ++y)
        ASSERT_EQ(0, std::memcmp(dst.Row(y), reference.Row(y), dst.RowStride())) << "row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BitBltFormat, ::testing::ValuesIn(enginetest::kFormats));

TEST(BitBlt, ComplexClipLimitsTheCopyToTheRegion) {
  std::mt19937 rng(3);
  TestBitmap dst(BMF_8BPP, 40, 30), src(BMF_8BPP, 40, 30);
  dst.FillBytes(0x11);
  src.Randomize(rng);
  RECTL parts[] = {{0, 0, 10, 10}, {15, 5, 30, 12}, {5, 20, 38, 25}};
  Region region = Region::FromRects(parts);
  ClipObject clip(region);
  // The assertion makes sure the region path runs, not a single-rectangle clip.
  ASSERT_EQ(clip.Get()->iDComplexity, DC_COMPLEX);
  RECTL r{2, 2, 36, 28};
  POINTL sp{2, 2};
  // sp equals r's top-left corner, so source and target coordinates coincide and the check can
  // read src.Get(x, y) directly.
  ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, clip.Get(), nullptr, &r, &sp, nullptr, nullptr, nullptr, 0xCCCC));
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 40; ++x)
      ASSERT_EQ(dst.Get(x, y), Inside(r, x, y) && region.Contains(x, y) ? src.Get(x, y) : 0x11u) << x << "," << y;
}

TEST(BitBlt, OverlappingCopyOnOneSurfaceReadsTheOriginalPixels) {
  std::mt19937 rng(4);
  // Shifts in each direction make a copy on one surface choose its row and column order. With
  // shift (1,1), target (6,5) must get the original (5,4).
  for (POINTL shift : {POINTL{1, 1}, POINTL{-2, -1}, POINTL{3, 0}, POINTL{0, -3}}) {
    SCOPED_TRACE(::testing::Message() << "shift " << shift.x << "," << shift.y);
    // At 4 bpp two pixels share a byte, so neighbours of the moved area must survive partial-byte
    // writes.
    TestBitmap bmp(BMF_4BPP, 20, 16);
    bmp.Randomize(rng);
    auto before = bmp.Pixels();
    RECTL r{5 + shift.x, 4 + shift.y, 15 + shift.x, 12 + shift.y};
    POINTL sp{5, 4};
    ASSERT_TRUE(EngCopyBits(bmp.so(), bmp.so(), nullptr, nullptr, &r, &sp));
    for (LONG y = 0; y < 16; ++y)
      for (LONG x = 0; x < 20; ++x) {
        // The expected value comes from the snapshot, so a pixel overwritten before it was read
        // shows as a mismatch.
        std::uint32_t want = Inside(r, x, y) ? before[static_cast<std::size_t>((y - shift.y) * 20 + x - shift.x)]
                                             : before[static_cast<std::size_t>(y * 20 + x)];
        ASSERT_EQ(bmp.Get(x, y), want) << x << "," << y;
      }
  }
}

TEST(BitBlt, ClipsToTheSourceAndTargetBounds) {
  TestBitmap dst(BMF_8BPP, 10, 10), src(BMF_8BPP, 4, 4);
  dst.FillBytes(0);
  src.FillBytes(7);
  RECTL r{-3, 6, 12, 14};  // sticks out of the target on three sides
  POINTL sp{-1, 1};        // and starts left of the source
  ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, nullptr, &r, &sp));
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 10; ++x) {
      // Target x maps to source x + 2 and target y to source y - 5. Only x 0 and 1 (source x 2 and
      // 3) and y 6 to 8 (source y 1 to 3, with y from 6 because of r.top) fall inside both bitmaps
      // and r.
      LONG sx = x - r.left + sp.x, sy = y - r.top + sp.y;
      bool copied = Inside(r, x, y) && sx >= 0 && sx < 4 && sy >= 0 && sy < 4;
      ASSERT_EQ(dst.Get(x, y), copied ? 7u : 0u) << x << "," << y;
    }
}

TEST(BitBlt, RefusesMissingOperands) {
  TestBitmap dst(BMF_24BPP, 8, 8);
  RECTL r{0, 0, 4, 4};
  POINTL sp{0, 0};
  // The ROP reads a source, a pattern, or needs a mask that is not there.
  EXPECT_FALSE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_FALSE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xF0F0));
  BrushObject solid = BrushObject::Solid(1);
  // The solid brush gives a pattern, but the two different bytes of 0xAAF0 need a mask, and none
  // is passed.
  EXPECT_FALSE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, solid.Get(), nullptr, 0xAAF0));
  // A pattern brush the engine did not make cannot be read.
  BRUSHOBJ foreign{0xFFFFFFFF, nullptr, 0};
  EXPECT_FALSE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &foreign, nullptr, 0xF0F0));
  // Operations without operands need none.
  EXPECT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
  EXPECT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x5555));
}

TEST(BitBlt, ReadsTheSolidColourAfreshOnEachCall) {
  TestBitmap dst(BMF_24BPP, 2, 1);
  BrushObject brush = BrushObject::Solid(0x000000FF);
  RECTL r{0, 0, 1, 1};
  ASSERT_TRUE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.Get(), nullptr, 0xF0F0));
  brush.Get()->iSolidColor = 0x0000FF00;  // drivers rewrite it between calls
  r = {1, 0, 2, 1};
  ASSERT_TRUE(
      EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.Get(), nullptr, 0xF0F0));
  // Each call used the colour current at that time, and the first pixel was not repainted by the
  // second call.
  EXPECT_EQ(dst.Get(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.Get(1, 0), 0x00FF00u);
  // Device colours are R, G, B in memory.
  EXPECT_EQ(dst.Row(0)[0], 0xFF);
  EXPECT_EQ(dst.Row(0)[4], 0xFF);
}

}  // namespace
