// Stretching transfers against a centre-sampling reference: growing,
// shrinking, mirroring on either rectangle, masks, ROPs and clipping.
#include <algorithm>

#include "EngineTestSupport.h"

namespace {

using enginetest::Inside;
using enginetest::TestBitmap;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::Region;

// Source pixel under the centre of target pixel i of n, on one axis.
LONG Sample(LONG i, LONG n, LONG start, LONG extent, bool mirror) {
  // Target pixel i has its centre at (i + 0.5) / n of the extent, and floor((2k + 1) * extent /
  // (2n)) picks the source pixel there. With n = 4 and extent = 2, k = 0..3 give offsets 0, 0, 1,
  // 1. The 64-bit products avoid overflow, and mirroring counts k from the far end.
  LONG k = mirror ? n - 1 - i : i;
  return start + static_cast<LONG>(((2LL * k + 1) * extent) / (2LL * n));
}

struct StretchCase {
  const char* name;
  RECTL dest;  // as passed: reversed edges mirror
  // A source whose left exceeds its right is reversed as well.
  RECTL src;
};

class Stretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(Stretch, EveryTargetPixelTakesTheSourcePixelUnderItsCentre) {
  const StretchCase& c = GetParam();
  for (ULONG format : enginetest::kFormats) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    std::mt19937 rng(31 + format);
    // The source is bottom-up while the target uses the default layout, so the stretch must handle
    // both row orders.
    TestBitmap src(format, 24, 20, false), dst(format, 40, 30);
    src.Randomize(rng);
    dst.FillBytes(0xAA);
    auto before = dst.Pixels();
    RECTL d = c.dest, s = c.src;
    ASSERT_TRUE(
        EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
    // An axis mirrors when exactly one of the two rectangles is reversed on it, so
    // MirrorBothCancel copies without flipping.
    bool mirrorX = (c.dest.left > c.dest.right) != (c.src.left > c.src.right);
    bool mirrorY = (c.dest.top > c.dest.bottom) != (c.src.top > c.src.bottom);
    // Normalised copies give the target area and the sampling range regardless of edge order.
    RECTL dn{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
             std::max(d.top, d.bottom)};
    RECTL sn{std::min(s.left, s.right), std::min(s.top, s.bottom), std::max(s.left, s.right),
             std::max(s.top, s.bottom)};
    for (LONG y = 0; y < 30; ++y)
      for (LONG x = 0; x < 40; ++x) {
        std::uint32_t want = before[static_cast<std::size_t>(y * 40 + x)];
        if (Inside(dn, x, y)) {
          // In the Shrink case, dest x 5..12 gives n = 7 over a source extent of 24. The first
          // column takes 24 / 14 = 1, and the last takes 13 * 24 / 14 = 22.
          LONG sx = Sample(x - dn.left, dn.right - dn.left, sn.left, sn.right - sn.left, mirrorX);
          LONG sy = Sample(y - dn.top, dn.bottom - dn.top, sn.top, sn.bottom - sn.top, mirrorY);
          want = src.Get(sx, sy);
        }
        ASSERT_EQ(dst.Get(x, y), want) << x << "," << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, Stretch,
                         ::testing::Values(StretchCase{"Same", {2, 3, 22, 18}, {1, 1, 21, 16}},
                                           StretchCase{"Grow", {1, 1, 39, 29}, {3, 2, 16, 11}},
                                           StretchCase{"Shrink", {5, 5, 12, 9}, {0, 0, 24, 20}},
                                           StretchCase{"GrowOneAxisShrinkOther", {0, 4, 37, 9}, {2, 1, 11, 19}},
                                           StretchCase{"MirrorTargetX", {30, 2, 4, 20}, {0, 0, 17, 13}},
                                           StretchCase{"MirrorTargetY", {4, 27, 30, 3}, {0, 0, 17, 13}},
                                           StretchCase{"MirrorTargetBoth", {35, 25, 5, 1}, {2, 3, 22, 19}},
                                           StretchCase{"MirrorSource", {3, 3, 30, 20}, {20, 0, 2, 14}},
                                           StretchCase{"MirrorBothCancel", {30, 3, 3, 20}, {20, 0, 2, 14}}),
                         [](const ::testing::TestParamInfo<StretchCase>& info) {
                           return std::string(info.param.name);
                         });

// The target is exactly twice the source on each axis, so centre sampling gives x / 2. For
// example, x = 3 gives (7 * 10) / 40 = 1. The mask is sampled at the same scaled position plus
// maskPt.
TEST(StretchBlt, MaskCopiesTheSourceOnlyWhereItIsSet) {
  std::mt19937 rng(41);
  TestBitmap src(BMF_8BPP, 10, 8), mask(BMF_1BPP, 14, 10), dst(BMF_8BPP, 30, 24);
  src.Randomize(rng);
  mask.Randomize(rng);
  dst.FillBytes(0x33);
  RECTL d{0, 0, 20, 16}, s{0, 0, 10, 8};
  POINTL maskPt{2, 1};
  ASSERT_TRUE(
      EngStretchBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &d, &s, &maskPt, COLORONCOLOR));
  for (LONG y = 0; y < 24; ++y)
    for (LONG x = 0; x < 30; ++x) {
      std::uint32_t want = 0x33;
      if (Inside(d, x, y) && mask.Get(x / 2 + 2, y / 2 + 1)) want = src.Get(x / 2, y / 2);
      ASSERT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
}

TEST(StretchBlt, RopCombinesTheStretchedSourceWithTheBrush) {
  std::mt19937 rng(42);
  TestBitmap src(BMF_24BPP, 6, 6), dst(BMF_24BPP, 12, 12);
  src.Randomize(rng);
  dst.Randomize(rng);
  auto before = dst.Pixels();
  BrushObject brush = BrushObject::Solid(0x00F0F00F);
  RECTL d{0, 0, 12, 12}, s{0, 0, 6, 6};
  // 0xB8 depends on pattern, source and destination, and the same code in both bytes means no mask
  // is needed. The target rectangle covers the whole bitmap, so every pixel follows the formula.
  ASSERT_TRUE(EngStretchBltROP(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                               COLORONCOLOR, brush.Get(), 0xB8B8));
  for (LONG y = 0; y < 12; ++y)
    for (LONG x = 0; x < 12; ++x)
      ASSERT_EQ(dst.Get(x, y), enginetest::ApplyRop3(0xB8, 0xF0F00F, src.Get(x / 2, y / 2),
                                                     before[static_cast<std::size_t>(y * 12 + x)], 24));
}

TEST(StretchBlt, ClippingDoesNotMoveTheSampling) {
  std::mt19937 rng(43);
  TestBitmap src(BMF_8BPP, 7, 5), whole(BMF_8BPP, 25, 19), clipped(BMF_8BPP, 25, 19);
  src.Randomize(rng);
  RECTL d{1, 2, 24, 18}, s{0, 0, 7, 5};
  ASSERT_TRUE(
      EngStretchBlt(whole.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  RECTL parts[] = {{0, 0, 9, 9}, {12, 7, 20, 19}};
  Region region = Region::FromRects(parts);
  ClipObject clip(region);
  ASSERT_TRUE(EngStretchBlt(clipped.so(), src.so(), nullptr, clip.Get(), nullptr, nullptr, nullptr, &d, &s, nullptr,
                            COLORONCOLOR));
  for (LONG y = 0; y < 19; ++y)
    for (LONG x = 0; x < 25; ++x) ASSERT_EQ(clipped.Get(x, y), region.Contains(x, y) ? whole.Get(x, y) : 0u);
}

TEST(StretchBlt, SourceRectangleOutsideTheSourceIsRefused) {
  TestBitmap src(BMF_8BPP, 7, 5), dst(BMF_8BPP, 10, 10);
  // s.right of 8 exceeds the source width of 7.
  RECTL d{0, 0, 10, 10}, s{0, 0, 8, 5};
  EXPECT_FALSE(
      EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  RECTL inside{0, 0, 7, 5};
  POINTL maskPt{0, 0};
  // A 3 by 3 mask cannot cover the 7 by 5 source area read from maskPt (0,0).
  TestBitmap smallMask(BMF_1BPP, 3, 3);
  EXPECT_FALSE(EngStretchBlt(dst.so(), src.so(), smallMask.so(), nullptr, nullptr, nullptr, nullptr, &d, &inside,
                             &maskPt, COLORONCOLOR));
}

}  // namespace
