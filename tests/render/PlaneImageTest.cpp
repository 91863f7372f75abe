// Image transfers of the plane renderers against the colour module's own
// conversion: each source depth (with its palette, bit fields or byte
// order, and sources whose rows are not packed as a DIB's) drawn 1:1 and
// stretched, straight into the page and through the work planes, must give
// exactly the planes the module makes of the same pixels as 24-bit RGB.
// Then the transfers' own rules: a device surface as source is refused
// without a read, NOTSRCCOPY is inverted once, SRCPAINT keeps the page under
// black, a black-and-white SRCAND puts the same ink in all four planes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BlitHooks.h"
#include "FormatDepth.h"
#include "ImageBlt.h"
#include "InkRop.h"
#include "PlaneTestSupport.h"

namespace {

using planetest::PlanePdev;
using planetest::PlaneSetup;
using platform::engine::XlateObject;

struct Family {
  const char* name;
  bool colour;
  uint16_t flags;
};
const Family kFamilies[] = {{"Colour1", true, 0},
                            {"Mono1", false, 0},
                            {"Colour2", true, kResolutionTwoBit},
                            {"Mono2", false, kResolutionTwoBit}};

// A source bitmap in memory of our own, so that its row distance can be
// anything (an unpacked 24-bit source ends exactly at its last pixel).
struct Source {
  std::vector<BYTE> storage;
  BYTE* bits = nullptr;
  SURFOBJ so{};
  HPALETTE palette = nullptr;
  std::unique_ptr<XlateObject> xlate;
  ~Source() {
    if (bits) GlobalFree(bits);
    if (palette) EngDeletePalette(palette);
  }
};

struct SourceCase {
  const char* name;
  ULONG format;
  LONG width, height;
  int extraStride;  // bytes beyond the packed row; -1: rows of exactly the pixels' bytes
};
const SourceCase kSources[] = {
    {"OneBit", BMF_1BPP, 37, 9, 0},
    {"FourBit", BMF_4BPP, 21, 7, 0},
    {"EightBit", BMF_8BPP, 19, 8, 0},
    {"SixteenBit", BMF_16BPP, 17, 6, 0},
    {"TwentyFourBit", BMF_24BPP, 15, 7, 0},
    {"ThirtyTwoBit", BMF_32BPP, 13, 5, 0},
    {"TwentyFourBitUnpacked", BMF_24BPP, 13, 7, -1},
    {"FourBitWideRows", BMF_4BPP, 21, 7, 8},
};

std::unique_ptr<Source> MakeSource(const SourceCase& c, HPALETTE device, uint32_t seed) {
  auto s = std::make_unique<Source>();
  const int depth = rendertest::DepthOf(c.format);
  const LONG packed = (c.width * depth + 31) / 32 * 4;
  const LONG stride = c.extraStride < 0 ? (c.width * depth + 7) / 8 : packed + c.extraStride;
  const std::size_t bytes = static_cast<std::size_t>(stride) * c.height;
  s->bits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes));
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < bytes; ++i) s->bits[i] = static_cast<BYTE>(rng());
  s->so.sizlBitmap = SIZEL{c.width, c.height};
  s->so.cjBits = static_cast<ULONG>(bytes);
  s->so.pvBits = s->so.pvScan0 = s->bits;
  s->so.lDelta = stride;
  s->so.iBitmapFormat = c.format;
  s->so.iType = STYPE_BITMAP;
  s->so.fjBitmap = BMF_TOPDOWN;
  if (depth <= 8) {
    std::vector<ULONG> colours(1u << depth);
    for (auto& v : colours) v = rng() & 0xFFFFFF;
    if (depth == 1) colours = {RGB(200, 30, 30), RGB(20, 40, 220)};
    s->palette = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(colours.size()), colours.data(), 0, 0, 0);
  } else if (depth == 16) {
    s->palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  } else {
    s->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  s->xlate = std::make_unique<XlateObject>(s->palette, device);
  return s;
}

// The source's pixels as 24-bit rows, blue first, through its translation
// into device colours (red in the low byte): what the module is to see.
std::vector<BYTE> AsRgb(const Source& s, LONG* stride) {
  const LONG w = s.so.sizlBitmap.cx, h = s.so.sizlBitmap.cy;
  *stride = (3 * w + 3) & ~3;
  std::vector<BYTE> rgb(static_cast<std::size_t>(*stride) * h);
  const int depth = rendertest::DepthOf(s.so.iBitmapFormat);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      const BYTE* row = static_cast<const BYTE*>(s.so.pvScan0) + y * s.so.lDelta;
      ULONG v = 0;
      if (depth < 8)
        v = (row[x * depth / 8] >> (8 - depth - (x * depth) % 8)) & ((1u << depth) - 1);
      else
        for (int i = 0; i < depth / 8; ++i) v |= static_cast<ULONG>(row[x * (depth / 8) + i]) << (8 * i);
      const ULONG c = XLATEOBJ_iXlate(s.xlate->Get(), v);
      BYTE* out = &rgb[static_cast<std::size_t>(y) * *stride + 3 * x];
      out[0] = static_cast<BYTE>(c >> 16);
      out[1] = static_cast<BYTE>(c >> 8);
      out[2] = static_cast<BYTE>(c);
    }
  return rgb;
}

// The module's conversion of those RGB rows into a copy of the page planes,
// screened as the transfer screens them (phase from the clip's corner).
std::vector<std::vector<BYTE>> Reference(PlanePdev& pd, bool colour, const std::vector<BYTE>& rgb, LONG stride,
                                         SIZEL size, const RECTL& sourceRect, const RECTL& destination,
                                         const RECTL& clip, const std::vector<std::vector<BYTE>>& page) {
  std::vector<std::vector<BYTE>> out = page;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = size.cx;
  info.biHeight = -size.cy;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride * size.cy);
  PlaneSetDesc planes{static_cast<int32_t>(pd.Pixels()),
                      static_cast<int32_t>(pd.Lines()),
                      static_cast<int32_t>(pd->planeBytesPerLine),
                      colour ? 4 : 1,
                      pd.Bits(),
                      0,
                      {}};
  for (int p = 0; p < 4; ++p)
    if (!out[static_cast<std::size_t>(p)].empty()) planes.planes[p] = out[static_cast<std::size_t>(p)].data();
  HalftoneScreenSet* screens = colour ? &pd->screensColorTurned : &pd->screensMonoTurned;
  SetHalftoneScreenPhase(screens, clip.left, clip.top);
  const ktrv::colour::StretchRequest request{rgb.data(), &info, &sourceRect, &destination, &planes, &clip, screens};
  EXPECT_NE(
      ktrv::colour::ConvertStretch(colour ? ktrv::colour::InkModel::Colour : ktrv::colour::InkModel::Gray, request),
      0u);
  return out;
}

// A device palette (RGB, as the driver's) and no block left behind.
class PlaneImageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_live = platform::HeapLiveBlocks();
    m_device = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  }
  void TearDown() override {
    EngDeletePalette(m_device);
    EXPECT_EQ(platform::HeapLiveBlocks(), m_live);
  }
  std::size_t m_live = 0;
  HPALETTE m_device = nullptr;
};

class PlaneImage : public PlaneImageFixture, public ::testing::WithParamInterface<std::tuple<Family, SourceCase>> {};

// 1:1 and stretched, the plain copy straight into the page and the same
// pixels ORed onto a clear page through the work planes, whole or clipped.
TEST_P(PlaneImage, EveryDepthAsTheModuleConvertsIt) {
  const auto& [family, sc] = GetParam();
  PlanePdev pd(PlaneSetup{family.colour, 600, family.flags, 96, 40});
  auto source = MakeSource(sc, m_device, static_cast<uint32_t>(sc.width * 13 + sc.format));
  XLATEOBJ* xlate = source->xlate->Get();
  LONG rgbStride = 0;
  const std::vector<BYTE> rgb = AsRgb(*source, &rgbStride);
  const PlaneFamily f{family.colour, pd.Bits()};
  struct Geometry {
    RECTL destination, clip;
  } geometries[] = {
      {{7, 3, 7 + sc.width, 3 + sc.height}, {7, 3, 7 + sc.width, 3 + sc.height}},
      {{5, 2, 5 + 2 * sc.width + 3, 2 + sc.height + 11}, {9, 4, 5 + 2 * sc.width, 2 + sc.height + 6}},
  };
  for (const Geometry& g : geometries)
    for (uint16_t rop : {uint16_t{0x0404}, uint16_t{0x2020}}) {
      SCOPED_TRACE(testing::Message() << "rop 0x" << std::hex << rop << std::dec << " destination width "
                                      << g.destination.right - g.destination.left);
      if (rop == 0x0404)
        pd.Randomize(9);
      else
        pd.Clear();
      const auto before = pd.Snapshot();
      RECTL destination = g.destination, clip = g.clip;
      RECTL sourceRect{0, 0, sc.width, sc.height};
      const ULONG flags = NeedsRgbTranslation(&source->so, xlate) ? 0 : kImageDeviceOrder;
      ASSERT_TRUE(
          ImageBlt(f, pd.Device(), &source->so, nullptr, xlate, &destination, &sourceRect, &clip, nullptr, rop, flags));
      const auto expected = Reference(pd, family.colour, rgb, rgbStride, source->so.sizlBitmap,
                                      RECTL{0, 0, sc.width, sc.height}, g.destination, g.clip, before);
      const auto got = pd.Snapshot();
      for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(got[static_cast<std::size_t>(p)] == expected[static_cast<std::size_t>(p)]) << "plane " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PlaneImage,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kSources)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// ---- Transfer rules ---------------------------------------------------------------------------

class PlaneImageRules : public PlaneImageFixture {
 protected:
  // A one-bit source with the two colours given, random pixels.
  std::unique_ptr<Source> TwoColours(ULONG first, ULONG second) {
    auto s = MakeSource(SourceCase{"", BMF_1BPP, 29, 6, 0}, m_device, 77);
    EngDeletePalette(s->palette);
    ULONG colours[2] = {first, second};
    s->palette = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    s->xlate = std::make_unique<XlateObject>(s->palette, m_device);
    return s;
  }
};

// A device surface has no bits of its own: the transfer is refused, on the
// probe and on the draw, and nothing of it is read.
TEST_F(PlaneImageRules, DeviceSurfaceSourceIsRefused) {
  PlanePdev pd(PlaneSetup{});
  SURFOBJ device = *pd.Device();
  ASSERT_EQ(device.pvBits, nullptr);
  RECTL dst{0, 0, 8, 8}, src{0, 0, 8, 8}, clip = dst;
  for (auto blt : {ImageBltColor1Bit, ImageBltMono1Bit, ImageBltColor2Bit, ImageBltMono2Bit}) {
    EXPECT_FALSE(blt(pd.Device(), &device, nullptr, nullptr, nullptr, &src, &clip, nullptr, nullptr, 0x0404, 0, 0));
    EXPECT_FALSE(blt(pd.Device(), &device, nullptr, nullptr, &dst, &src, &clip, nullptr, nullptr, 0x0404, 0, 0));
  }
}

TEST_F(PlaneImageRules, ProbesRefuseBrushCodesAndOtherFormats) {
  PlanePdev pd(PlaneSetup{});
  planetest::TestBitmap rgb(BMF_24BPP, 8, 8, 3);
  RECTL src{0, 0, 8, 8};
  EXPECT_TRUE(
      ImageBltColor1Bit(pd.Device(), rgb.so, nullptr, nullptr, nullptr, &src, nullptr, nullptr, nullptr, 0x0404, 0, 0));
  EXPECT_FALSE(
      ImageBltColor1Bit(pd.Device(), rgb.so, nullptr, nullptr, nullptr, &src, nullptr, nullptr, nullptr, 0x8484, 0, 0));
  EXPECT_FALSE(ImageBltColor1Bit(pd.Device(), rgb.so, nullptr, nullptr, nullptr, &src, nullptr, nullptr, nullptr,
                                 0x040A, 0, 0));  // two codes, no mask
  SURFOBJ rle = *rgb.so;
  rle.iBitmapFormat = BMF_8RLE;
  EXPECT_FALSE(
      ImageBltColor1Bit(pd.Device(), &rle, nullptr, nullptr, nullptr, &src, nullptr, nullptr, nullptr, 0x0404, 0, 0));
}

// NOTSRCCOPY of a one-bit source comes out inverted once: the colour
// family through the palette, the monochrome family when combining.
TEST_F(PlaneImageRules, NotSourceCopyInvertsOnce) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    PlanePdev pd(PlaneSetup{family.colour, 600, family.flags, 96, 40});
    auto source = TwoColours(RGB(0, 0, 0), RGB(255, 255, 255));
    auto inverted = TwoColours(RGB(255, 255, 255), RGB(0, 0, 0));
    const PlaneFamily f{family.colour, pd.Bits()};
    RECTL dst{4, 2, 33, 8}, src{0, 0, 29, 6}, clip = dst;
    pd.Clear();
    ASSERT_TRUE(ImageBlt(f, pd.Device(), &source->so, nullptr, source->xlate->Get(), &dst, &src, &clip, nullptr, 0x4444,
                         kImageDeviceOrder));
    const auto notCopied = pd.Snapshot();
    pd.Clear();
    ASSERT_TRUE(ImageBlt(f, pd.Device(), &source->so, nullptr, source->xlate->Get(), &dst, &src, &clip, nullptr, 0x0404,
                         kImageDeviceOrder));
    const auto copied = pd.Snapshot();
    pd.Clear();
    ASSERT_TRUE(ImageBlt(f, pd.Device(), &inverted->so, nullptr, inverted->xlate->Get(), &dst, &src, &clip, nullptr,
                         0x0404, kImageDeviceOrder));
    const auto copiedInverse = pd.Snapshot();
    for (int p = 0; p < 4; ++p) {
      if (!pd.Plane(p)) continue;
      for (int64_t y = 0; y < pd.Lines(); ++y)
        for (int64_t x = 0; x < pd.Pixels(); ++x) {
          const bool inside = x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom;
          const int full = pd.Bits() == 2 ? 3 : 1;
          auto level = [&](const std::vector<std::vector<BYTE>>& planes) {
            const BYTE* row = planes[static_cast<std::size_t>(p)].data() + y * pd->planeBytesPerLine;
            return planetest::PixelOf(row, x, pd.Bits());
          };
          // Black and white convert to full or no ink in every screen.
          const int expected = !inside ? 0 : family.colour ? level(copiedInverse) : full - level(copied);
          ASSERT_EQ(level(notCopied), expected) << "plane " << p << " pixel " << x << " line " << y;
        }
    }
  }
}

// SRCPAINT of a black-on-white source keeps every plane under its black
// pixels and clears them under its white ones.
TEST_F(PlaneImageRules, SourcePaintKeepsThePageUnderBlack) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    PlanePdev pd(PlaneSetup{family.colour, 600, family.flags, 96, 40});
    auto source = TwoColours(RGB(255, 255, 255), RGB(0, 0, 0));
    RECTL dst{3, 5, 32, 11}, src{0, 0, 29, 6}, clip = dst;
    pd.Randomize(4);
    const auto before = pd.Snapshot();
    ASSERT_TRUE(ImageBlt(PlaneFamily{family.colour, pd.Bits()}, pd.Device(), &source->so, nullptr, source->xlate->Get(),
                         &dst, &src, &clip, nullptr, 0x1616, kImageDeviceOrder));
    for (int p = 0; p < 4; ++p) {
      if (!pd.Plane(p)) continue;
      for (int64_t y = dst.top; y < dst.bottom; ++y)
        for (int64_t x = dst.left; x < dst.right; ++x) {
          const BYTE* srow = static_cast<const BYTE*>(source->so.pvScan0) + (y - dst.top) * source->so.lDelta;
          const bool black = (srow[(x - dst.left) >> 3] >> (7 - ((x - dst.left) & 7))) & 1;
          const BYTE* was = before[static_cast<std::size_t>(p)].data() + y * pd->planeBytesPerLine;
          const int old = planetest::PixelOf(was, x, pd.Bits());
          ASSERT_EQ(pd.Pixel(p, x, y), black ? old : 0) << "plane " << p << " pixel " << x << " line " << y;
        }
    }
  }
}

// SRCAND of a source that translates to black and white: blackAsK, and
// the same ink in all four planes (monochrome: K only, blackAsK untouched).
TEST_F(PlaneImageRules, BlackAndWhiteSourceAndPutsOneInkInEveryPlane) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    PlanePdev pd(PlaneSetup{family.colour, 600, family.flags, 96, 40});
    auto source = TwoColours(RGB(0, 0, 0), RGB(255, 255, 255));
    RECTL dst{3, 5, 32, 11}, src{0, 0, 29, 6}, clip = dst;
    pd.Clear();
    ASSERT_TRUE(ImageBlt(PlaneFamily{family.colour, pd.Bits()}, pd.Device(), &source->so, nullptr, source->xlate->Get(),
                         &dst, &src, &clip, nullptr, 0x2020, kImageDeviceOrder));
    EXPECT_EQ(pd->blackAsK != 0, family.colour);
    bool anyInk = false;
    for (int64_t y = dst.top; y < dst.bottom; ++y)
      for (int64_t x = dst.left; x < dst.right; ++x) {
        const int k = pd.Pixel(kPlaneK, x, y);
        anyInk |= k != 0;
        if (family.colour) {
          for (int p = kPlaneC; p <= kPlaneY; ++p) ASSERT_EQ(pd.Pixel(p, x, y), k) << "plane " << p;
        }
      }
    EXPECT_TRUE(anyInk);
  }
}

// On a page turned by half a turn the work planes are turned into the page:
// page pixel (x, y) of the placed rectangle is the work planes' pixel
// counted from their far corner, the work planes being the module's
// conversion of the source in its own orientation through the turned screens.
TEST_F(PlaneImageRules, HalfTurnedPageTurnsTheWorkPlanes) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    PlanePdev pd(PlaneSetup{family.colour, 600, family.flags, 96, 40, false, true});
    auto source = MakeSource(SourceCase{"", BMF_24BPP, 37, 23, 0}, m_device, 5);
    LONG rgbStride = 0;
    const std::vector<BYTE> rgb = AsRgb(*source, &rgbStride);
    RECTL dst{11, 7, 48, 30}, src{0, 0, 37, 23}, clip{13, 9, 40, 30};
    const RECTL clipCopy = clip;
    for (uint16_t rop : {uint16_t{0x0404}, uint16_t{0x2020}}) {
      pd.Clear();
      ASSERT_TRUE(ImageBlt(PlaneFamily{family.colour, pd.Bits()}, pd.Device(), &source->so, nullptr,
                           source->xlate->Get(), &dst, &src, &clip, nullptr, rop, 0));
      // The work planes as the module makes them.
      const LONG W = clipCopy.right - clipCopy.left, H = clipCopy.bottom - clipCopy.top;
      const int bits = pd.Bits();
      const int32_t rowBytes = (W * bits + 7) / 8;
      std::vector<std::vector<BYTE>> work(4, std::vector<BYTE>(static_cast<std::size_t>(rowBytes) * H));
      PlaneSetDesc planes{W, H, rowBytes, family.colour ? 4 : 1, bits, 0, {}};
      for (int p = 0; p < 4; ++p)
        if (family.colour || p == kPlaneK) planes.planes[p] = work[static_cast<std::size_t>(p)].data();
      BITMAPINFOHEADER info{sizeof info, 37, -23, 1, 24, BI_RGB, static_cast<DWORD>(rgbStride * 23), 0, 0, 0, 0};
      const RECTL moved{dst.left - clipCopy.left, dst.top - clipCopy.top, dst.right - clipCopy.left,
                        dst.bottom - clipCopy.top};
      const RECTL whole{0, 0, W, H};
      HalftoneScreenSet* screens = family.colour ? &pd->screensColorTurned : &pd->screensMonoTurned;
      SetHalftoneScreenPhase(screens, clipCopy.left, clipCopy.top);
      ASSERT_NE(
          ktrv::colour::ConvertStretch(family.colour ? ktrv::colour::InkModel::Colour : ktrv::colour::InkModel::Gray,
                                       {rgb.data(), &info, &src, &moved, &planes, &whole, screens}),
          0u);
      RECTL placed = clipCopy;
      MapRectToPage(pd.get(), &placed);
      for (int p = 0; p < 4; ++p) {
        if (!pd.Plane(p)) continue;
        for (int64_t y = 0; y < pd.Lines(); ++y)
          for (int64_t x = 0; x < pd.Pixels(); ++x) {
            int expected = 0;
            if (x >= placed.left && x < placed.right && y >= placed.top && y < placed.bottom) {
              const int64_t wx = W - 1 - (x - placed.left), wy = H - 1 - (y - placed.top);
              const BYTE* row = work[static_cast<std::size_t>(p)].data() + wy * rowBytes;
              expected = planetest::PixelOf(row, wx, bits);
            }
            ASSERT_EQ(pd.Pixel(p, x, y), expected)
                << "rop 0x" << std::hex << rop << std::dec << " plane " << p << " pixel " << x << " line " << y;
          }
      }
    }
  }
}

// The source's 24-bit copy, the work planes and their quarter turn: one
// that cannot be had fails the transfer, never a page without the image.
TEST_F(PlaneImageRules, FailedAllocationsFailTheTransfer) {
  auto source = MakeSource(SourceCase{"", BMF_24BPP, 13, 7, -1}, m_device, 31);
  for (const Family& family : {kFamilies[0], kFamilies[3]})
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(testing::Message() << family.name << (landscape ? " landscape" : ""));
      const PlaneSetup setup{family.colour, 600, family.flags, 96, 40, landscape};
      planetest::ExpectAllocationFailuresReported(setup, [&](PlanePdev& pd) {
        RECTL dst{3, 5, 29, 19}, src{0, 0, 13, 7}, clip{4, 5, 27, 18};
        return ImageBlt(PlaneFamily{family.colour, pd.Bits()}, pd.Device(), &source->so, nullptr,
                        source->xlate->Get(), &dst, &src, &clip, nullptr, 0x2020, 0);
      });
    }
}

// The same through a mask: the mask turned with a quarter-turned page, or
// widened for two-bit planes, is work memory too.
TEST_F(PlaneImageRules, FailedMaskAllocationsFailTheTransfer) {
  auto source = MakeSource(SourceCase{"", BMF_24BPP, 13, 7, 0}, m_device, 37);
  planetest::TestBitmap mask(BMF_1BPP, 40, 30, 41);
  ASSERT_NE(mask.so, nullptr);
  for (const Family& family : {kFamilies[0], kFamilies[3]})
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(testing::Message() << family.name << (landscape ? " landscape" : ""));
      const PlaneSetup setup{family.colour, 600, family.flags, 96, 40, landscape};
      planetest::ExpectAllocationFailuresReported(setup, [&](PlanePdev& pd) {
        RECTL dst{3, 5, 29, 19}, src{0, 0, 13, 7}, clip{4, 5, 27, 18};
        POINTL maskOrigin{2, 1};
        return ImageBlt(PlaneFamily{family.colour, pd.Bits()}, pd.Device(), &source->so, mask.so,
                        source->xlate->Get(), &dst, &src, &clip, &maskOrigin, 0x040A, 0);
      });
    }
}

// A mask that gives nothing to draw (not a one-bit surface) is no failure:
// nothing is drawn and the job goes on.
TEST_F(PlaneImageRules, MaskThatGivesNothingToDrawIsNoFailure) {
  auto source = MakeSource(SourceCase{"", BMF_24BPP, 13, 7, 0}, m_device, 43);
  planetest::TestBitmap mask(BMF_8BPP, 40, 30, 47);
  ASSERT_NE(mask.so, nullptr);
  for (const Family& family : kFamilies)
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(testing::Message() << family.name << (landscape ? " landscape" : ""));
      PlanePdev pd(PlaneSetup{family.colour, 600, family.flags, 96, 40, landscape});
      pd.Clear();
      const auto before = pd.Snapshot();
      RECTL dst{3, 5, 29, 19}, src{0, 0, 13, 7}, clip{4, 5, 27, 18};
      POINTL maskOrigin{0, 0};
      EXPECT_TRUE(ImageBlt(PlaneFamily{family.colour, pd.Bits()}, pd.Device(), &source->so, mask.so,
                           source->xlate->Get(), &dst, &src, &clip, &maskOrigin, 0x040A, 0));
      EXPECT_TRUE(pd.Snapshot() == before);
      EXPECT_FALSE(pd->state & kStateOutputFailed);
    }
}

}  // namespace
