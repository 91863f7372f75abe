// The monochrome threshold matrix against the darkness and contrast
// transfer function (levels worked out by hand), its turn, and
// DrvDitherColor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "DitherMatrix.h"
#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

constexpr std::array<uint8_t, 256> Identity() {
  std::array<uint8_t, 256> c{};
  for (int k = 0; k < 256; ++k) c[k] = static_cast<uint8_t>(k);
  return c;
}
constexpr std::array<uint8_t, 256> kIdentity = Identity();

// Four cells with thresholds 1, 64, 128 and 255, remapped.
std::array<uint8_t, 4> Remap(int a, int b, const uint8_t* curve = kIdentity.data(), bool reverse = false,
                             int turn = 0) {
  const uint8_t source[4] = {1, 64, 128, 255};
  std::array<uint8_t, 4> out{};
  EXPECT_EQ(RemapDitherThresholds(a, b, curve, {2, 2}, source, {2, 2}, out.data(), reverse, turn), 1);
  return out;
}

// Each cell takes the first level k whose adjusted input reaches its
// threshold. Neutral (128, 128): level 63 gives 63, 64 gives 64, 126 only
// 127 and 127 gives 128; level 254 (input 64,773) stays at 254, so 255 is
// never reached.
TEST(DitherRemap, LevelsFromDarknessAndContrast) {
  struct Case {
    int a, b;
    std::array<uint8_t, 4> cells;
  } cases[] = {
      {128, 128, {1, 64, 127, 255}},  {0, 128, {255, 255, 255, 255}},  // no darkness: every level's input is 0
      {255, 128, {1, 1, 1, 1}},                                        // full darkness: level 1 is already full
      {0, 255, {255, 255, 255, 255}},                                  // the forced high contrast: curve[0] for all
      {128, 0, {1, 1, 1, 255}},                                        // no contrast: every level reads 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    EXPECT_EQ(Remap(c.a, c.b), c.cells);
  }
}

// The curve is read mirrored when asked: with curve[k] = min(255, 2k) the
// first cell (threshold 1) is reached at level 1 plainly, at level 127
// (input 128 x 255, mirrored value 1) reversed; 255 at 127 plainly, never
// reversed.
TEST(DitherRemap, ReversedCurve) {
  std::array<uint8_t, 256> steep{};
  for (int k = 0; k < 256; ++k) steep[k] = static_cast<uint8_t>(std::min(255, 2 * k));
  const std::array<uint8_t, 4> plain = Remap(128, 128, steep.data(), false);
  const std::array<uint8_t, 4> reversed = Remap(128, 128, steep.data(), true);
  EXPECT_EQ(plain[0], 1);
  EXPECT_EQ(plain[3], 127);
  EXPECT_EQ(reversed[0], 127);
  EXPECT_EQ(reversed[3], 255);
}

// Turn 2 moves cell (i, j) to row h - 1 - j, column w - 1 - i.
TEST(DitherRemap, TurnReflectsAcrossTheAntiDiagonal) {
  EXPECT_EQ(Remap(128, 128, kIdentity.data(), false, 2), (std::array<uint8_t, 4>{255, 64, 127, 1}));
}

TEST(DitherRemap, RefusesBadArguments) {
  const uint8_t source[4] = {1, 2, 3, 4};
  uint8_t out[4] = {};
  uint8_t small[2] = {};
  EXPECT_EQ(RemapDitherThresholds(128, 256, kIdentity.data(), {2, 2}, source, {2, 2}, out, false, 0), 0);
  EXPECT_EQ(RemapDitherThresholds(128, 128, nullptr, {2, 2}, source, {2, 2}, out, false, 0), 0);
  EXPECT_EQ(RemapDitherThresholds(128, 128, kIdentity.data(), {2, 2}, source, {2, 1}, small, false, 0), 0);
  EXPECT_EQ(RemapDitherThresholds(128, 128, kIdentity.data(), {2, 1}, source, {2, 1}, small, false, 2), 0);
  EXPECT_EQ(RemapDitherThresholds(128, 128, kIdentity.data(), {2, 2}, source, {2, 2}, out, false, 1), 0);
}

// The input level stays within 0..65,025 for every darkness, contrast and
// level (and the sanitizers see no division by zero); at neutral settings
// it follows 255 x k closely.
TEST(DitherRemap, InputLevelRange) {
  for (int a = 0; a <= 255; ++a)
    for (int b = 0; b <= 255; ++b)
      for (int k = 1; k <= 254; ++k) ASSERT_LE(DitherInputLevel(a, b, k), 65025u) << a << ", " << b << ", " << k;
  EXPECT_EQ(DitherInputLevel(128, 128, 1), 255u);
  EXPECT_EQ(DitherInputLevel(128, 128, 64), 16321u);
  EXPECT_EQ(DitherInputLevel(128, 128, 126), 32380u);
  EXPECT_EQ(DitherInputLevel(128, 128, 127), 32640u);
  EXPECT_EQ(DitherInputLevel(128, 128, 254), 64773u);
}

// The built-in tables: every threshold 1..255, spread evenly, identity
// curves.
TEST(DitherTables, BuiltInTables) {
  for (const mono::DitherTable* table : {&mono::BuiltInTable16(), &mono::BuiltInTable32()}) {
    SCOPED_TRACE(table->width);
    const int cells = table->width * table->height;
    std::vector<int> counts(256, 0);
    for (int i = 0; i < cells; ++i) ++counts[table->thresholds[i]];
    EXPECT_EQ(counts[0], 0);
    EXPECT_GE(counts[1], 1);
    EXPECT_GE(counts[255], 1);
    // Half the cells lie at or below the middle threshold.
    int below = 0;
    for (int t = 1; t <= 128; ++t) below += counts[t];
    EXPECT_NEAR(below, cells / 2, cells / 64);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(table->curve[k], k);
  }
}

class DitherMatrixOfPdev : public RenderTest {};

// 16 x 16 unless 600 x 1200; landscape pages get the reflected matrix.
TEST_F(DitherMatrixOfPdev, SizeAndTurn) {
  auto portrait = Enable(kMonoPrinter, [](DriverDevmode& d) { SetPaper(d, 9, DMORIENT_PORTRAIT); });
  auto landscape = Enable(kMonoPrinter, [](DriverDevmode& d) { SetPaper(d, 9, DMORIENT_LANDSCAPE); });
  ASSERT_TRUE(portrait && portrait->pdev && landscape && landscape->pdev);
  const DitherMatrix& p = portrait->pdev->ditherMatrix;
  const DitherMatrix& l = landscape->pdev->ditherMatrix;
  ASSERT_EQ(p.width, 16);
  ASSERT_EQ(l.width, 16);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(l.thresholds[r * 16 + c], p.thresholds[(15 - c) * 16 + (15 - r)]);
  Disable(portrait);
  Disable(landscape);

  auto fine = Enable(kColourPrinter, [](DriverDevmode& d) { SetQuality(d, -3); });
  ASSERT_TRUE(fine && fine->pdev);
  EXPECT_EQ(fine->pdev->ditherMatrix.width, 32);
  EXPECT_EQ(fine->devinfo.cxDither, 32);
  Disable(fine);
}

// The high-contrast colour option forces contrast 255 and darkness 0 into
// the job's DEVMODE: no level reaches any cell.
TEST_F(DitherMatrixOfPdev, HighContrastOption) {
  auto e = Enable(kMonoPrinter, [](DriverDevmode& d) { d.Private.ColorOptionFlags = 0x2; });
  ASSERT_TRUE(e && e->pdev);
  EXPECT_EQ(e->pdev->devmode.Private.UDContrast, 255);
  EXPECT_EQ(e->pdev->devmode.Private.UDDarkness, 0);
  const DitherMatrix& m = e->pdev->ditherMatrix;
  EXPECT_TRUE(std::all_of(m.thresholds, m.thresholds + 256, [](uint8_t v) { return v == 255; }));
  Disable(e);
}

class DitherColor : public RenderTest {};

TEST_F(DitherColor, PatternOfTheLuminance) {
  auto e = Enable(kMonoPrinter);
  ASSERT_TRUE(e && e->pdev);
  auto dhpdev = reinterpret_cast<DHPDEV>(e->pdev);
  std::vector<BYTE> buffer(48 * 16 + 16, 0xAA);
  ULONG* pul = reinterpret_cast<ULONG*>(buffer.data());

  // White: no threshold exceeds 255; 16 rows of 4 bytes in mode 2.
  ASSERT_EQ(DrvDitherColor(dhpdev, DM_MONOCHROME, 0xFFFFFF, pul), DCR_DRIVER);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 64, [](BYTE b) { return b == 0; }));
  EXPECT_EQ(buffer[64], 0xAA);

  // Black: every cell; the two bytes of each 16-pixel row full.
  ASSERT_EQ(DrvDitherColor(dhpdev, DM_MONOCHROME, 0x000000, pul), DCR_DRIVER);
  for (int row = 0; row < 16; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(buffer[row * 4], 0xFF);
    EXPECT_EQ(buffer[row * 4 + 1], 0xFF);
    EXPECT_EQ(buffer[row * 4 + 2], 0);
  }

  // Any other mode strides the rows as 24-bpp rows (48 bytes), bits first.
  ASSERT_EQ(DrvDitherColor(dhpdev, DM_DEFAULT, 0x000000, pul), DCR_DRIVER);
  for (int row = 0; row < 16; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(buffer[row * 48], 0xFF);
    EXPECT_EQ(buffer[row * 48 + 2], 0);
    EXPECT_EQ(buffer[row * 48 + 47], 0);
  }
  EXPECT_EQ(buffer[48 * 16], 0xAA);

  // Luminance (77 R + 151 G + 28 B) / 256 against each cell: pure red is
  // 76, so a cell is set where its threshold exceeds 76.
  ASSERT_EQ(DrvDitherColor(dhpdev, DM_MONOCHROME, 0x0000FF, pul), DCR_DRIVER);
  const DitherMatrix& m = e->pdev->ditherMatrix;
  for (int row = 0; row < 16; ++row)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ((buffer[row * 4 + x / 8] >> (7 - x % 8)) & 1, m.thresholds[row * 16 + x] > 76 ? 1 : 0);
  Disable(e);
}

// GDI renders the colour itself for colour jobs and for print mode 0.
TEST_F(DitherColor, ColourJobsAndPrintModeZeroDecline) {
  std::vector<BYTE> buffer(48 * 16, 0);
  auto colour = Enable(kColourPrinter);
  ASSERT_TRUE(colour && colour->pdev);
  EXPECT_EQ(
      DrvDitherColor(reinterpret_cast<DHPDEV>(colour->pdev), DM_MONOCHROME, 0, reinterpret_cast<ULONG*>(buffer.data())),
      DCR_SOLID);
  Disable(colour);
  auto mode0 = Enable(kMonoPrinter, [](DriverDevmode& d) { d.Private.UDPrintMode = 0; });
  ASSERT_TRUE(mode0 && mode0->pdev);
  EXPECT_EQ(
      DrvDitherColor(reinterpret_cast<DHPDEV>(mode0->pdev), DM_MONOCHROME, 0, reinterpret_cast<ULONG*>(buffer.data())),
      DCR_SOLID);
  Disable(mode0);
  EXPECT_EQ(DrvDitherColor(nullptr, DM_MONOCHROME, 0, reinterpret_cast<ULONG*>(buffer.data())), DCR_SOLID);
}

}  // namespace
