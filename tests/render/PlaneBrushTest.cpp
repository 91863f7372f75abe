// Brush blits and pattern fills of the plane renderers, one-bit and two-bit,
// colour and monochrome: the span routines at every width 1..40 and many
// bit offsets against a per-pixel reference (the brush tile at the page
// position, the ink code's definition, the mask pixel at the mask origin
// plus the offset), with every byte around the rectangle kept; the brush
// blit's own rules (white clear, brush-less codes, the all-black brush and
// blackAsK, the solid-brush cache, inks recorded); and pattern fills against
// the pattern's colours screened at their page positions, including widths
// whose pieces used to overrun the work planes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BrushFill.h"
#include "ColourConversion.h"
#include "InkRop.h"
#include "PatternFill.h"
#include "PlaneTestSupport.h"
#include "RealizeBrush.h"

namespace {

using planetest::InkPixel;
using planetest::PixelOf;
using planetest::PlanePdev;
using planetest::PlaneSetup;
using planetest::TestBitmap;

// The brush's operand at page pixel (x, y) of plane p: its tile anchored at
// the page origin, or 0 for a plane without ink.
int TileOperand(const PlanePdev& pd, const RealizedBrush* brush, int p, int64_t x, int64_t y) {
  BrushTileLayout layout{};
  EXPECT_TRUE(GetBrushTileLayout(pd.get(), &layout));
  if (brush->planeValues[p] == 0) return 0;
  const BYTE* tile = reinterpret_cast<const BYTE*>(brush) + brush->planeOffsets[p];
  const int bits = pd.Bits();
  const int64_t tilePixels = layout.rowBytes[p] * 8 / bits;
  return PixelOf(tile + (y % layout.rows[p]) * layout.rowBytes[p], x % tilePixels, bits);
}

struct ModeCase {
  const char* name;
  PlaneSetup setup;
};
const ModeCase kModes[] = {
    {"Colour600", {true, 600, 0, 120, 24}},
    {"Mono600", {false, 600, 0, 120, 24}},
    {"ColourTwoBit", {true, 600, kResolutionTwoBit, 120, 24}},
    {"MonoTwoBit", {false, 600, kResolutionTwoBit, 120, 24}},
    {"Colour600x1200", {true, 600, kResolution600x1200, 120, 12}},
    {"Colour300Doubled", {true, 300, kResolutionDoubled300, 60, 12}},
};

class PlaneSpans : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override { m_live = platform::HeapLiveBlocks(); }
  void TearDown() override { EXPECT_EQ(platform::HeapLiveBlocks(), m_live); }
  std::size_t m_live = 0;
};

// Every width 1..40 at left edges 0..9, through the routine the brush blit
// would pick, each code of the brush family: inside the rectangle the
// code's result, everywhere else the bytes as they were.
TEST_P(PlaneSpans, EveryWidthAndOffsetAgainstTheReference) {
  PlanePdev pd(GetParam().setup);
  // Red: no cyan ink in the colour family (a plane whose operand is 0).
  const RealizedBrush* brush =
      RealizeBrushRecord(nullptr, pd.Device(), nullptr, nullptr, nullptr, kBrushSolidColor | RGB(230, 40, 90));
  ASSERT_NE(brush, nullptr);
  const bool colour = GetParam().setup.colour;
  const int bits = pd.Bits();
  const uint16_t codes[] = {0x8484, 0xA0A0, 0xB6B6, 0x0D0D, 0xC4C4, 0x0808, 0x0C0C, 0x9696, 0xE5E5};
  int codeIndex = 0;
  for (LONG width = 1; width <= 40; ++width)
    for (LONG left = 0; left < 10; ++left) {
      const uint16_t rop = codes[codeIndex++ % std::size(codes)];
      const RECTL rect{left, 3, left + width, 6};
      pd.Randomize(static_cast<uint32_t>(width * 31 + left));
      const auto before = pd.Snapshot();
      const int64_t perByte = 8 / bits;
      const int64_t bytes = (rect.right + perByte) / perByte - rect.left / perByte;
      using Span = void (*)(PDEV*, const RECTL*, const RealizedBrush*, uint16_t);
      Span span = bits == 1 ? (colour ? (bytes <= 1 ? BrushByteColor1Bit : BrushRectColor1Bit)
                                      : (bytes <= 1 ? BrushByteMono1Bit : BrushRectMono1Bit))
                            : (colour ? (bytes <= 1 ? BrushByteColor2Bit : BrushRectColor2Bit)
                                      : (bytes <= 1 ? BrushByteMono2Bit : BrushRectMono2Bit));
      span(pd.get(), &rect, brush, rop);
      for (int p = 0; p < 4; ++p) {
        if (!pd.Plane(p)) continue;
        SCOPED_TRACE(testing::Message() << "width " << width << " left " << left << " plane " << p << " rop 0x"
                                        << std::hex << rop);
        const std::size_t stride = pd->planeBytesPerLine;
        for (int64_t y = 0; y < pd.Lines() + 1; ++y) {
          const BYTE* now = pd.Plane(p) + y * stride;
          const BYTE* was = before[static_cast<std::size_t>(p)].data() + y * stride;
          if (y < rect.top || y >= rect.bottom) {
            ASSERT_EQ(std::memcmp(now, was, stride), 0) << "line " << y;
            continue;
          }
          for (int64_t x = 0; x < pd.Pixels(); ++x) {
            const int old = PixelOf(was, x, bits);
            const int expected = x >= rect.left && x < rect.right
                                     ? InkPixel(InkForeground(rop), TileOperand(pd, brush, p, x, y), old, bits)
                                     : old;
            ASSERT_EQ(PixelOf(now, x, bits), expected) << "pixel " << x << " line " << y;
          }
        }
      }
    }
}

// Through a mask, each mask pixel chooses the code for the page pixels it
// covers: the mask pixel at the origin lies over the rectangle's top-left,
// whatever the origin's bit offset; line-doubled pages use each mask row
// for two lines, 300 dpi drawn doubled each mask pixel for two pixels.
TEST_P(PlaneSpans, MaskedSpansPickTheCodeFromTheMaskPixel) {
  PlanePdev pd(GetParam().setup);
  const RealizedBrush* brush =
      RealizeBrushRecord(nullptr, pd.Device(), nullptr, nullptr, nullptr, kBrushSolidColor | RGB(20, 140, 250));
  ASSERT_NE(brush, nullptr);
  const bool colour = GetParam().setup.colour;
  const int bits = pd.Bits();
  const bool doubled = pd->resolution == 300 && (pd->resolutionFlags & kResolutionDoubled300);
  const int64_t sx = doubled ? 2 : 1;
  const int64_t sy = bits == 1 && (doubled || (pd->resolutionFlags & kResolution600x1200)) ? 2 : 1;
  TestBitmap mask(BMF_1BPP, 64, 16, 99);
  ASSERT_NE(mask.so, nullptr);
  const uint16_t codes[] = {0x840A, 0xA00A, 0xB60D, 0x0C84, 0x08C4};
  int codeIndex = 0;
  for (LONG width = 1; width <= 40; width += 3)
    for (LONG left = 0; left < 18; left += 2)
      for (LONG maskX : {0, 3, 5}) {
        const uint16_t rop = codes[codeIndex++ % std::size(codes)];
        const RECTL rect{left, 4, left + width, 8};
        const POINTL origin{maskX, 2};
        pd.Randomize(static_cast<uint32_t>(width * 7 + left + maskX));
        const auto before = pd.Snapshot();
        using Masked = void (*)(PDEV*, SURFOBJ*, const POINTL*, const RECTL*, const RealizedBrush*, uint16_t);
        Masked span = bits == 1 ? (colour ? BrushRectMaskedColor1Bit : BrushRectMaskedMono1Bit)
                                : (colour ? BrushRectMaskedColor2Bit : BrushRectMaskedMono2Bit);
        span(pd.get(), mask.so, &origin, &rect, brush, rop);
        for (int p = 0; p < 4; ++p) {
          if (!pd.Plane(p)) continue;
          SCOPED_TRACE(testing::Message()
                       << "width " << width << " left " << left << " mask x " << maskX << " plane " << p);
          for (int64_t y = rect.top; y < rect.bottom; ++y) {
            const BYTE* now = pd.Plane(p) + y * pd->planeBytesPerLine;
            const BYTE* was = before[static_cast<std::size_t>(p)].data() + y * pd->planeBytesPerLine;
            for (int64_t x = 0; x < pd.Pixels(); ++x) {
              const int old = PixelOf(was, x, bits);
              int expected = old;
              if (x >= rect.left && x < rect.right) {
                const int64_t mx = origin.x + (x - rect.left) / sx, my = origin.y + (y - rect.top) / sy;
                const BYTE* maskRow = static_cast<const BYTE*>(mask.so->pvScan0) + my * mask.so->lDelta;
                const uint8_t code = PixelOf(maskRow, mx, 1) ? InkForeground(rop) : InkBackground(rop);
                expected = InkPixel(code, TileOperand(pd, brush, p, x, y), old, bits);
              }
              ASSERT_EQ(PixelOf(now, x, bits), expected) << "pixel " << x << " line " << y;
            }
          }
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Modes, PlaneSpans, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Brush blits ------------------------------------------------------------------------------

class PlaneBrushBlt : public ::testing::Test {
 protected:
  void SetUp() override { m_live = platform::HeapLiveBlocks(); }
  void TearDown() override { EXPECT_EQ(platform::HeapLiveBlocks(), m_live); }
  static BOOL Blt(PlanePdev& pd, RECTL rect, ULONG colour, uint16_t rop) {
    BRUSHOBJ brush{};
    brush.iSolidColor = colour;
    const bool two = pd.Bits() == 2, col = IsColourJob(pd.get()) && pd->altDrawMode != 2;
    auto blt = two ? (col ? BrushBltColor2Bit : BrushBltMono2Bit) : (col ? BrushBltColor1Bit : BrushBltMono1Bit);
    return blt(pd.Device(), nullptr, nullptr, &rect, nullptr, &brush, nullptr, rop);
  }
  // Whether every pixel of the rectangle on plane p is at full ink (all) or none.
  static bool All(const PlanePdev& pd, int p, const RECTL& r, int level) {
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x)
        if (pd.Pixel(p, x, y) != level) return false;
    return true;
  }
  std::size_t m_live = 0;
};

TEST_F(PlaneBrushBlt, WhiteClearsBlacknessInksDstInvertInverts) {
  for (uint16_t flags : {uint16_t{0}, kResolutionTwoBit}) {
    PlanePdev pd(PlaneSetup{true, 600, flags, 64, 16});
    const int full = pd.Bits() == 2 ? 3 : 1;
    const RECTL r{5, 2, 41, 9};
    pd.Randomize(5);
    ASSERT_TRUE(Blt(pd, r, 0xFFFFFF, 0x8484));  // PATCOPY with plain white
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(All(pd, p, r, 0)) << p;
    pd.Randomize(6);
    ASSERT_TRUE(Blt(pd, r, 0x123456, 0x0C0C));  // WHITENESS
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(All(pd, p, r, 0)) << p;
    ASSERT_TRUE(Blt(pd, r, 0, 0x0808));  // BLACKNESS
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(All(pd, p, r, full)) << p;
    ASSERT_TRUE(Blt(pd, r, 0, 0x0D0D));  // DSTINVERT
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(All(pd, p, r, 0)) << p;
  }
}

// Refused: a zero code, a source operand, two codes without a mask.
TEST_F(PlaneBrushBlt, RefusesWhatABrushCannotDraw) {
  PlanePdev pd(PlaneSetup{});
  pd.Randomize(1);
  const auto before = pd.Snapshot();
  for (uint16_t rop : {uint16_t{0x0000}, uint16_t{0x0404}, uint16_t{0x840A}, uint16_t{0x2020}, uint16_t{0x8400}})
    EXPECT_FALSE(Blt(pd, RECTL{0, 0, 10, 10}, 0x00FF00, rop)) << std::hex << rop;
  EXPECT_EQ(pd.Snapshot(), before);
  BRUSHOBJ brush{};
  EXPECT_FALSE(BrushBltColor1Bit(nullptr, nullptr, nullptr, nullptr, nullptr, &brush, nullptr, 0x8484));
  EXPECT_FALSE(BrushBltColor1Bit(pd.Device(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x8484));
  // A probe answers without drawing.
  EXPECT_TRUE(BrushBltColor1Bit(pd.Device(), nullptr, nullptr, nullptr, nullptr, &brush, nullptr, 0x8484));
  EXPECT_EQ(pd.Snapshot(), before);
}

// A mask turned with a quarter-turned page, or widened for two-bit planes,
// that cannot be had fails the brush blit, never a page without the fill.
TEST(PlaneBrushBltMemory, FailedMaskAllocationsFailTheBlit) {
  TestBitmap mask(BMF_1BPP, 48, 24, 29);
  ASSERT_NE(mask.so, nullptr);
  for (uint16_t flags : {uint16_t{0}, kResolutionTwoBit})
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << (landscape ? " landscape" : ""));
      const PlaneSetup setup{true, 600, flags, 96, 40, landscape};
      PlanePdev owner(setup);
      RealizedBrush* record =
          RealizeBrushRecord(nullptr, owner.Device(), nullptr, nullptr, nullptr, 0x3366CC | kBrushSolidColor);
      ASSERT_NE(record, nullptr);
      for (uint16_t rop : {uint16_t{0x840A}, uint16_t{0x0884}}) {
        SCOPED_TRACE(rop);
        planetest::ExpectAllocationFailuresReported(setup, [&](PlanePdev& pd) {
          BRUSHOBJ brush{};
          brush.iSolidColor = 0x3366CC;
          brush.pvRbrush = record;
          RECTL rect{3, 2, 41, 19};
          POINTL maskOrigin{1, 2};
          auto blt = pd.Bits() == 2 ? BrushBltColor2Bit : BrushBltColor1Bit;
          return blt(pd.Device(), mask.so, nullptr, &rect, &maskOrigin, &brush, nullptr, rop);
        });
      }
      GlobalFree(record);
    }
}

// Black painted or copied while graphics black is not printed in CMYK: the
// all-black brush (ink in all four planes, K in inkMask) and blackAsK; with
// the CMYK setting, or another code, an ordinary black brush.
TEST_F(PlaneBrushBlt, BlackAsKOnlyForBlackCopiedOrPaintedWithoutCmykBlack) {
  struct Case {
    bool cmykSetting;
    uint16_t rop;
    bool blackAsK;
  } cases[] = {{false, 0x8484, true}, {false, 0xA0A0, true}, {false, 0xB6B6, false}, {true, 0x8484, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.cmykSetting << " rop 0x" << std::hex << c.rop);
    PlanePdev pd(PlaneSetup{true, 600, 0, 64, 16});
    if (c.cmykSetting) pd->devmode.Private.BlackFinishFlags |= kBlackFinishBlackCmyk;
    const RECTL r{0, 0, 32, 8};
    ASSERT_TRUE(Blt(pd, r, 0x000000, c.rop));
    EXPECT_EQ(pd->blackAsK != 0, c.blackAsK);
    if (c.blackAsK) {
      for (int p = 0; p < 4; ++p) EXPECT_TRUE(All(pd, p, r, 1)) << p;
      EXPECT_EQ(pd->inkMask, INK_BIT_K);
      EXPECT_EQ(static_cast<uint32_t>(pd->solidBrushColor), 0x8FFFFFFFu);
      // The cached all-black brush serves the next black.
      void* cached = pd->solidBrush;
      ASSERT_TRUE(Blt(pd, r, 0x000000, c.rop));
      EXPECT_EQ(pd->solidBrush, cached);
    }
  }
  // Monochrome: never blackAsK.
  PlanePdev mono(PlaneSetup{false, 600, 0, 64, 16});
  ASSERT_TRUE(Blt(mono, RECTL{0, 0, 32, 8}, 0x000000, 0xA0A0));
  EXPECT_EQ(mono->blackAsK, 0u);
}

TEST_F(PlaneBrushBlt, OneSolidBrushPerColourRun) {
  PlanePdev pd(PlaneSetup{});
  ASSERT_TRUE(Blt(pd, RECTL{0, 0, 8, 8}, 0x336699, 0x8484));
  void* first = pd->solidBrush;
  ASSERT_NE(first, nullptr);
  const int32_t lookups = pd->brushCache->lookups;
  ASSERT_TRUE(Blt(pd, RECTL{8, 0, 16, 8}, 0x336699, 0x8484));
  EXPECT_EQ(pd->solidBrush, first);
  EXPECT_EQ(pd->brushCache->lookups, lookups);  // not even looked up again
  ASSERT_TRUE(Blt(pd, RECTL{16, 0, 24, 8}, 0x996633, 0x8484));
  EXPECT_EQ(pd->solidBrushColor, 0x996633);
}

// The colour family records the brush's inks; the monochrome family (a
// monochrome job, or a colour job drawn as monochrome) draws K alone and
// records K, so that its sheets are never taken for blank ones.
TEST_F(PlaneBrushBlt, InksRecordedByFamily) {
  PlanePdev colour(PlaneSetup{});
  ASSERT_TRUE(Blt(colour, RECTL{0, 0, 16, 8}, RGB(255, 0, 0), 0x8484));
  EXPECT_EQ(colour->inkMask, INK_BIT_M | INK_BIT_Y);

  PlanePdev asMono(PlaneSetup{});
  asMono->altDrawMode = 2;
  asMono.Randomize(3);
  const auto before = asMono.Snapshot();
  ASSERT_TRUE(Blt(asMono, RECTL{0, 0, 16, 8}, RGB(255, 0, 0), 0x8484));
  for (int p = kPlaneC; p <= kPlaneY; ++p)
    EXPECT_EQ(std::vector<BYTE>(asMono.Plane(p), asMono.Plane(p) + asMono.PlaneBytes()),
              std::vector<BYTE>(before[p].begin(), before[p].begin() + asMono.PlaneBytes()));
  EXPECT_EQ(asMono->inkMask, INK_BIT_K);

  for (uint16_t flags : {uint16_t{0}, kResolutionTwoBit}) {
    PlanePdev mono(PlaneSetup{false, 600, flags, 64, 16});
    ASSERT_TRUE(Blt(mono, RECTL{0, 0, 16, 8}, RGB(90, 90, 90), 0x8484));
    EXPECT_EQ(mono->inkMask, INK_BIT_K);
  }
}

// ---- Pattern fills ----------------------------------------------------------------------------

struct PatternCase {
  const char* name;
  uint16_t flags;
  LONG patternWidth;  // at device resolution (device patterns: not scaled)
  bool colour;
};
const PatternCase kPatterns[] = {
    {"OneBitWidth31", 0, 31, true},
    {"OneBitWidth27", 0, 27, true},
    {"OneBitWidth29", 0, 29, true},
    {"OneBitWidth30", 0, 30, true},
    {"OneBitWidth8", 0, 8, true},
    {"MonoWidth31", 0, 31, false},
    {"TwoBitWidth15", kResolutionTwoBit, 15, true},
    {"TwoBitWidth31", kResolutionTwoBit, 31, true},
    {"MonoTwoBitWidth47", kResolutionTwoBit, 47, false},
};

class PlanePatternFill : public ::testing::TestWithParam<PatternCase> {
 protected:
  void SetUp() override { m_live = platform::HeapLiveBlocks(); }
  void TearDown() override { EXPECT_EQ(platform::HeapLiveBlocks(), m_live); }
  std::size_t m_live = 0;
};

// A 24-bit pattern brush over rectangles at every left bit offset: each page
// pixel is the pattern pixel at its page position (the brush origin's tile),
// converted and screened at that position, copied (PATCOPY) or ORed in with
// the pattern's black also put into C, M and Y (pattern OR destination).
TEST_P(PlanePatternFill, EveryPixelIsThePatternScreenedWhereItLies) {
  const PatternCase& c = GetParam();
  PlanePdev pd(PlaneSetup{c.colour, 600, c.flags, 200, 20});
  pd->devmode.Private.DevicePatternFlags = kDevicePatternsSet;  // patterns at device resolution
  TestBitmap pattern(BMF_24BPP, c.patternWidth, 5);
  ASSERT_NE(pattern.so, nullptr);
  std::mt19937 rng(static_cast<uint32_t>(c.patternWidth));
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < c.patternWidth; ++x) {
      BYTE* p = static_cast<BYTE*>(pattern.so->pvScan0) + y * pattern.so->lDelta + 3 * x;
      const int kind = static_cast<int>(rng() % 4);
      p[0] = kind == 0 ? 0 : static_cast<BYTE>(rng());  // some pure black
      p[1] = kind == 0 ? 0 : static_cast<BYTE>(rng());
      p[2] = kind == 0 ? 0 : static_cast<BYTE>(rng());
    }
  RealizedBrush* record = RealizeBrushRecord(nullptr, pd.Device(), pattern.so, nullptr, nullptr, HS_DDI_MAX);
  ASSERT_NE(record, nullptr);
  BRUSHOBJ brush{};
  brush.iSolidColor = 0xFFFFFFFF;
  brush.pvRbrush = record;
  POINTL origin{3, 1};
  SURFOBJ* tile = ScalePatternBrush(pd.get(), record, &origin);
  ASSERT_NE(tile, nullptr);
  ASSERT_EQ(tile->sizlBitmap.cx, c.patternWidth);
  const int bits = pd.Bits();
  auto expectedLevel = [&](int p, int64_t x, int64_t y) {
    const BYTE* px = static_cast<const BYTE*>(tile->pvScan0) + (y % tile->sizlBitmap.cy) * tile->lDelta +
                     3 * (x % tile->sizlBitmap.cx);
    const ktrv::colour::Rgb rgb{px[2], px[1], px[0]};
    uint8_t v;
    if (c.colour) {
      const ktrv::colour::Cmyk k = ktrv::colour::RgbToCmyk(rgb);
      v = p == 0 ? k.c : p == 1 ? k.m : p == 2 ? k.y : k.k;
    } else {
      v = ktrv::colour::RgbToGrayInk(rgb);
    }
    const HalftoneScreen& s = (c.colour ? pd->screensColor : pd->screensMono).planes[p];
    const uint8_t t = s.thresholds[(y % s.height) * s.stride + x % s.width];
    if (bits == 1) return v > t ? 1 : 0;
    return s.levels[v * s.levelCount + t] & 3;
  };
  for (uint16_t rop : {uint16_t{0x8484}, uint16_t{0xA0A0}}) {
    pd->devmode.Private.DevicePatternFlags = rop == 0xA0A0 ? 0 : kDevicePatternsSet;
    for (LONG left = 0; left < 9; ++left) {
      SCOPED_TRACE(testing::Message() << "rop 0x" << std::hex << rop << std::dec << " left " << left);
      // Device patterns keep their size only while the flag is set; the
      // OR case scales the 24-bit pattern by two, so it gets its own tile.
      SURFOBJ* usedTile = tile;
      SURFOBJ* scaled = nullptr;
      if (rop == 0xA0A0) {
        scaled = ScalePatternBrush(pd.get(), record, &origin);
        usedTile = scaled;
      }
      std::swap(tile, usedTile);
      pd.Randomize(static_cast<uint32_t>(left + rop));
      const auto before = pd.Snapshot();
      RECTL rect{left, 2, left + 3 * c.patternWidth + 5, 13};
      ASSERT_TRUE(PatternFill(PlaneFamily{c.colour, bits}, pd.Device(), &rect, &brush, &origin, rop, nullptr));
      for (int p = 0; p < 4; ++p) {
        if (!pd.Plane(p)) continue;
        for (int64_t y = 0; y < pd.Lines(); ++y)
          for (int64_t x = 0; x < pd.Pixels(); ++x) {
            const int old = PixelOf(before[static_cast<std::size_t>(p)].data() + y * pd->planeBytesPerLine, x, bits);
            int expected = old;
            if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
              int s = expectedLevel(p, x, y);
              if (rop == 0xA0A0 && c.colour && p != kPlaneK) s |= expectedLevel(kPlaneK, x, y);
              expected = InkPixel(InkForeground(rop), s, old, bits);
            }
            ASSERT_EQ(pd.Pixel(p, x, y), expected) << "plane " << p << " pixel " << x << " line " << y;
          }
      }
      std::swap(tile, usedTile);
      FreeBrushSurface(scaled);
    }
  }
  FreeBrushSurface(tile);
}

INSTANTIATE_TEST_SUITE_P(Widths, PlanePatternFill, ::testing::ValuesIn(kPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// Tiles, wide copies, the header and the work planes of a pattern fill:
// one that cannot be had fails the fill, never a page without the pattern.
TEST(PlanePatternFillMemory, FailedAllocationsFailTheFill) {
  for (const PatternCase& c : {kPatterns[0], kPatterns[8]}) {
    SCOPED_TRACE(c.name);
    const PlaneSetup setup{c.colour, 600, c.flags, 200, 20};
    PlanePdev owner(setup);
    TestBitmap pattern(BMF_24BPP, c.patternWidth, 5, 17);
    RealizedBrush* record = RealizeBrushRecord(nullptr, owner.Device(), pattern.so, nullptr, nullptr, HS_DDI_MAX);
    ASSERT_NE(record, nullptr);
    for (uint16_t rop : {uint16_t{0x8484}, uint16_t{0xA0A0}}) {
      SCOPED_TRACE(rop);
      planetest::ExpectAllocationFailuresReported(setup, [&](PlanePdev& pd) {
        BRUSHOBJ brush{};
        brush.iSolidColor = 0xFFFFFFFF;
        brush.pvRbrush = record;
        POINTL origin{3, 1};
        RECTL rect{5, 2, 5 + 4 * c.patternWidth, 13};
        return PatternFill(PlaneFamily{c.colour, pd.Bits()}, pd.Device(), &rect, &brush, &origin, rop, nullptr);
      });
    }
    GlobalFree(record);
  }
}

}  // namespace
