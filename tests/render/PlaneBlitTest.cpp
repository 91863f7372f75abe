// The plane-mode blit workers: clip walks over complex clips (more than one
// batch of 50 rectangles, in every order the enumeration may take, portrait
// and turned pages with their column runs) draw exactly what the unclipped
// call draws inside the clip and nothing outside; refused ROPs draw nothing;
// ESC_BEGINDPAROP turns brushes into pattern OR destination and leaves what
// it cannot draw to the engine without recursion; stretches go to the
// engine when they must, in pieces no larger than `division`, and report the
// real result of their pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "BlitHooks.h"
#include "PlaneBlit.h"
#include "PlaneTestSupport.h"

namespace {

using planetest::PlanePdev;
using planetest::PlaneSetup;
using planetest::TestBitmap;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::Region;
using platform::engine::XlateObject;

using Planes = std::vector<std::vector<BYTE>>;

// A clip of many small rectangles: several per band, more than 50 in all.
Region ManyRects(LONG width, LONG height) {
  std::vector<RECTL> rects;
  for (LONG j = 0; j * 5 + 6 < height; ++j)
    for (LONG i = 0; i * 9 + 8 < width; ++i) {
      const LONG x = 2 + 9 * i + (j % 3), y = 1 + 5 * j;
      rects.push_back(RECTL{x, y, x + 6 + (i % 2), y + 3 + (j % 2)});
    }
  return Region::FromRects(rects);
}

// The page pixels that the logical pixels of `area` map to.
std::vector<bool> PageArea(PlanePdev& pd, const Region& area) {
  std::vector<bool> inside(static_cast<std::size_t>(pd.Pixels() * pd.Lines()));
  const RECTL b = area.Bounds();
  for (LONG y = b.top; y < b.bottom; ++y)
    for (LONG x = b.left; x < b.right; ++x) {
      if (!area.Contains(x, y)) continue;
      RECTL r{x, y, x + 1, y + 1};
      MapRectToPage(pd.get(), &r);
      for (LONG py = r.top; py < r.bottom; ++py)
        for (LONG px = r.left; px < r.right; ++px)
          if (px >= 0 && py >= 0 && px < pd.Pixels() && py < pd.Lines())
            inside[static_cast<std::size_t>(py * pd.Pixels() + px)] = true;
    }
  return inside;
}

// The clipped drawing equals the whole drawing inside the clip and the page
// as it was outside.
void ExpectClipped(PlanePdev& pd, const Planes& before, const Planes& whole, const Planes& clipped,
                   const std::vector<bool>& inside) {
  for (int p = 0; p < 4; ++p) {
    if (!pd.Plane(p)) continue;
    PlanePdev& d = pd;
    auto level = [&](const Planes& planes, int64_t x, int64_t y) {
      const BYTE* row = planes[static_cast<std::size_t>(p)].data() + y * d->planeBytesPerLine;
      return planetest::PixelOf(row, x, d.Bits());
    };
    for (int64_t y = 0; y < pd.Lines(); ++y)
      for (int64_t x = 0; x < pd.Pixels(); ++x) {
        const bool in = inside[static_cast<std::size_t>(y * pd.Pixels() + x)];
        ASSERT_EQ(level(clipped, x, y), in ? level(whole, x, y) : level(before, x, y))
            << "plane " << p << " pixel " << x << " line " << y << (in ? " inside" : " outside");
      }
  }
}

struct WalkCase {
  const char* name;
  PlaneSetup setup;
};
const WalkCase kWalks[] = {
    {"Portrait", {true, 600, 0, 120, 48}},
    {"Landscape", {true, 600, 0, 48, 120, true}},
    {"LandscapeHalfTurn", {true, 600, 0, 48, 120, true, true}},
    {"HalfTurn", {true, 600, 0, 120, 48, false, true}},
    {"TwoBitLandscape", {true, 600, kResolutionTwoBit, 48, 120, true}},
    {"Mono600x1200", {false, 600, kResolution600x1200, 120, 24}},
};

class PlaneClipWalk : public ::testing::TestWithParam<WalkCase> {
 protected:
  void SetUp() override {
    m_live = platform::HeapLiveBlocks();
    m_device = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  }
  void TearDown() override {
    platform::engine::SetClipAnyOrder(CD_RIGHTDOWN);
    EngDeletePalette(m_device);
    EXPECT_EQ(platform::HeapLiveBlocks(), m_live);
  }
  std::size_t m_live = 0;
  HPALETTE m_device = nullptr;
};

// Solid and hatched brushes, a bitmap and a stretch, through a complex clip
// in each enumeration order, against the same call unclipped.
TEST_P(PlaneClipWalk, ComplexClipsDrawTheUnclippedResultInside) {
  PlanePdev pd(GetParam().setup);
  const LONG lw = static_cast<LONG>(pd->logicalWidth), lh = static_cast<LONG>(pd->logicalHeight);
  const Region region = ManyRects(lw, lh);
  ASSERT_GT(region.Rects().size(), 50u);
  ClipObject complex(region);
  ASSERT_EQ(complex.Get()->iDComplexity, DC_COMPLEX);
  const RECTL target{1, 2, lw - 3, lh - 1};
  ClipObject trivial = ClipObject::Trivial(target);
  const std::vector<bool> inside = PageArea(pd, region.Intersect(Region(target)));

  TestBitmap image(BMF_24BPP, lw, lh, 17);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  XlateObject toDevice(bgr, m_device);
  BrushObject solid = BrushObject::Solid(RGB(40, 160, 90));
  BrushObject hatch = BrushObject::Hatch(HS_DIAGCROSS, RGB(200, 20, 20), RGB(10, 10, 240));
  solid.SetTarget(pd.Device());
  hatch.SetTarget(pd.Device());
  POINTL origin{0, 0};
  using Draw = std::function<BOOL(CLIPOBJ*)>;
  const std::pair<const char*, Draw> draws[] = {
      {"solid",
       [&](CLIPOBJ* c) {
         RECTL t = target;
         return PlaneBitBlt(pd.Device(), nullptr, nullptr, c, nullptr, &t, nullptr, nullptr, solid.Get(), &origin,
                            0xF0F0);
       }},
      {"hatch",
       [&](CLIPOBJ* c) {
         RECTL t = target;
         return PlaneBitBlt(pd.Device(), nullptr, nullptr, c, nullptr, &t, nullptr, nullptr, hatch.Get(), &origin,
                            0xF0F0);
       }},
      {"image",
       [&](CLIPOBJ* c) {
         RECTL t = target;
         POINTL from{1, 2};
         return PlaneBitBlt(pd.Device(), image.so, nullptr, c, toDevice.Get(), &t, &from, nullptr, nullptr, nullptr,
                            0xCCCC);
       }},
      {"stretch",
       [&](CLIPOBJ* c) {
         RECTL t = target, s{0, 0, lw / 2, lh / 3};
         return PlaneStretchBlt(pd.Device(), image.so, nullptr, c, toDevice.Get(), nullptr, nullptr, &t, &s, nullptr,
                                COLORONCOLOR);
       }},
  };
  for (const auto& [name, draw] : draws) {
    SCOPED_TRACE(name);
    pd.Randomize(21);
    const Planes before = pd.Snapshot();
    ASSERT_TRUE(draw(trivial.Get()));
    const Planes whole = pd.Snapshot();
    for (ULONG order : {CD_RIGHTDOWN, CD_LEFTDOWN, CD_RIGHTUP, CD_LEFTUP}) {
      SCOPED_TRACE(testing::Message() << "order " << order);
      platform::engine::SetClipAnyOrder(order);
      pd.Randomize(21);
      ASSERT_TRUE(draw(complex.Get()));
      ExpectClipped(pd, before, whole, pd.Snapshot(), inside);
    }
  }
  EngDeletePalette(bgr);
}

INSTANTIATE_TEST_SUITE_P(Pages, PlaneClipWalk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Worker rules -----------------------------------------------------------------------------

class PlaneWorkers : public ::testing::Test {
 protected:
  void SetUp() override { m_live = platform::HeapLiveBlocks(); }
  void TearDown() override {
    platform::engine::TakeCallLog();
    EXPECT_EQ(platform::HeapLiveBlocks(), m_live);
  }
  std::size_t m_live = 0;
};

TEST_F(PlaneWorkers, RopsWithoutAnInkCodeDrawNothing) {
  PlanePdev pd(PlaneSetup{});
  BrushObject brush = BrushObject::Solid(RGB(1, 2, 3));
  brush.SetTarget(pd.Device());
  TestBitmap image(BMF_24BPP, 16, 16, 4);
  pd.Randomize(2);
  const Planes before = pd.Snapshot();
  RECTL t{0, 0, 16, 16};
  POINTL at{0, 0};
  EXPECT_FALSE(
      PlaneBitBlt(pd.Device(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, brush.Get(), &at, 0xB4B4));
  EXPECT_FALSE(
      PlaneBitBlt(pd.Device(), image.so, nullptr, nullptr, nullptr, &t, &at, nullptr, nullptr, nullptr, 0xB4B4));
  // A brush code without a brush.
  EXPECT_FALSE(
      PlaneBitBlt(pd.Device(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, nullptr, &at, 0xF0F0));
  EXPECT_EQ(pd.Snapshot(), before);
  // BLACKNESS needs none: ink in every plane.
  ASSERT_TRUE(PlaneBitBlt(pd.Device(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, nullptr, &at, 0x0000));
  for (int p = 0; p < 4; ++p)
    for (LONG y = 0; y < 16; ++y)
      for (LONG x = 0; x < 16; ++x) ASSERT_EQ(pd.Pixel(p, x, y), 1);
}

// While ESC_BEGINDPAROP is in force a brush BitBlt is pattern OR
// destination whatever ROP GDI asked; a BitBlt with a source is refused, and
// a CopyBits or StretchBlt goes to the engine on the device surface, whose
// breakdown comes back to DrvBitBlt (never to DrvCopyBits) and is refused
// there: no recursion, FALSE, nothing drawn.
TEST_F(PlaneWorkers, DpaRopPaintsBrushesAsOrAndLeavesTheRestToTheEngine) {
  PlanePdev dpa(PlaneSetup{}), plain(PlaneSetup{});
  dpa->state |= kStateBeginDpaRop;
  BrushObject a = BrushObject::Solid(RGB(30, 200, 120)), b = BrushObject::Solid(RGB(30, 200, 120));
  a.SetTarget(dpa.Device());
  b.SetTarget(plain.Device());
  RECTL t{3, 1, 70, 30};
  POINTL at{0, 0};
  dpa.Randomize(8);
  plain.Randomize(8);
  ASSERT_TRUE(
      PlaneBitBlt(dpa.Device(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, a.Get(), &at, 0xF0F0));
  ASSERT_TRUE(
      PlaneBitBlt(plain.Device(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, b.Get(), &at, 0xA0A0));
  EXPECT_EQ(dpa.Snapshot(), plain.Snapshot());

  TestBitmap image(BMF_24BPP, 16, 16, 4);
  const Planes before = dpa.Snapshot();
  RECTL s{0, 0, 16, 16};
  EXPECT_FALSE(
      PlaneBitBlt(dpa.Device(), image.so, nullptr, nullptr, nullptr, &t, &at, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_FALSE(DrvCopyBits(dpa.Device(), image.so, nullptr, nullptr, &t, &at));
  EXPECT_FALSE(DrvStretchBlt(dpa.Device(), image.so, nullptr, nullptr, nullptr, nullptr, nullptr, &t, &s, nullptr,
                             COLORONCOLOR));
  EXPECT_EQ(dpa.Snapshot(), before);
}

TEST_F(PlaneWorkers, StretchesTheEngineMustDrawGoThereInPieces) {
  PlanePdev pd(PlaneSetup{true, 600, 0, 200, 120});
  TestBitmap image(BMF_24BPP, 40, 30, 6), mask(BMF_1BPP, 40, 30, 7);
  BrushObject brush = BrushObject::Solid(RGB(0, 0, 0));
  brush.SetTarget(pd.Device());
  RECTL t{10, 10, 190, 110}, s{0, 0, 40, 30};
  POINTL maskAt{0, 0};
  // A masked fill in ROP4 0xE2E2 always goes to the engine, whole.
  platform::engine::StartCallLog(true);
  ASSERT_TRUE(PlaneStretchBltROP(pd.Device(), image.so, nullptr, nullptr, nullptr, nullptr, nullptr, &t, &s, nullptr,
                                 COLORONCOLOR, brush.Get(), 0xE2E2));
  auto log = platform::engine::TakeCallLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "EngStretchBltROP");
  // With a mask, cut into pieces of at most `division` pixels, each an engine call.
  pd->division = 3000;
  platform::engine::StartCallLog(true);
  ASSERT_TRUE(PlaneStretchBlt(pd.Device(), image.so, mask.so, nullptr, nullptr, nullptr, nullptr, &t, &s, &maskAt,
                              COLORONCOLOR));
  log = platform::engine::TakeCallLog();
  ASSERT_GT(log.size(), 1u);
  Region covered;
  for (const auto& call : log) {
    EXPECT_EQ(call.function, "EngStretchBlt");
    // The split counts H x (W / c) / r; the pieces' edges are placed in
    // the smaller (source) rectangle and matched in the destination, so a
    // destination piece may come out a few columns wider than its share.
    const int64_t area = int64_t{call.rect.right - call.rect.left} * (call.rect.bottom - call.rect.top);
    EXPECT_LE(area, 3000 + 3000 / 10);
    covered = covered.Union(Region(call.rect));
  }
  EXPECT_TRUE(covered == Region(t));
  // A mirrored destination goes to the engine too.
  pd->division = 0;
  RECTL mirrored{190, 10, 10, 110};
  platform::engine::StartCallLog(true);
  ASSERT_TRUE(PlaneStretchBlt(pd.Device(), image.so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &s,
                              nullptr, COLORONCOLOR));
  log = platform::engine::TakeCallLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "EngStretchBlt");
}

// A stretch cut into pieces (a turned page whose source does not fit the
// stretch buffer) reports whether every piece was drawn: a ROP no piece can
// draw is FALSE, as one piece is; a drawable one covers the whole
// destination.
TEST_F(PlaneWorkers, StretchInPiecesReportsTheRealResult) {
  PlanePdev pd(PlaneSetup{true, 600, 0, 80, 120, true});
  pd->division = 512;  // the stretch buffer holds a fraction of the source
  TestBitmap image(BMF_24BPP, 60, 40, 9);
  RECTL t{0, 0, 120, 80}, s{0, 0, 60, 40};
  pd.Clear();
  EXPECT_FALSE(PlaneStretchBltROP(pd.Device(), image.so, nullptr, nullptr, nullptr, nullptr, nullptr, &t, &s, nullptr,
                                  COLORONCOLOR, nullptr, 0xB4B4));
  EXPECT_LT(pd->stretchBufferBytes, 60u * 40u * 3u);
  ASSERT_TRUE(PlaneStretchBltROP(pd.Device(), image.so, nullptr, nullptr, nullptr, nullptr, nullptr, &t, &s, nullptr,
                                 COLORONCOLOR, nullptr, 0xCCCC));
  // Random colours leave no page line and no page column without ink.
  for (int64_t y = 0; y < pd.Lines(); ++y) {
    bool ink = false;
    for (int64_t x = 0; x < pd.Pixels() && !ink; ++x)
      for (int p = 0; p < 4 && !ink; ++p) ink = pd.Pixel(p, x, y) != 0;
    ASSERT_TRUE(ink) << "line " << y;
  }
}

TEST_F(PlaneWorkers, StretchOutsideARectangularClipDrawsNothing) {
  PlanePdev pd(PlaneSetup{});
  TestBitmap image(BMF_24BPP, 10, 10, 3);
  ClipObject clip(Region(RECTL{60, 20, 90, 38}));
  ASSERT_EQ(clip.Get()->iDComplexity, DC_RECT);
  pd.Randomize(5);
  const Planes before = pd.Snapshot();
  RECTL t{0, 0, 40, 16}, s{0, 0, 10, 10};
  EXPECT_TRUE(PlaneStretchBlt(pd.Device(), image.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &t, &s, nullptr,
                              COLORONCOLOR));
  EXPECT_EQ(pd.Snapshot(), before);
}

// Targets other than the device surface: the engine draws, with ROP 0xA8A8
// while ESC_BEGINDPAROP is in force on a PDEV with a colour word.
TEST_F(PlaneWorkers, OtherTargetsGoToTheEngine) {
  PlanePdev pd(PlaneSetup{});
  pd->state |= kStateBeginDpaRop;
  TestBitmap bitmap(BMF_24BPP, 8, 8, 1);
  bitmap.so->dhpdev = reinterpret_cast<DHPDEV>(pd.get());
  BrushObject brush = BrushObject::Solid(RGB(1, 2, 3));
  RECTL t{0, 0, 8, 8};
  platform::engine::StartCallLog(true);
  EXPECT_TRUE(
      PlaneBitBlt(bitmap.so, nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, brush.Get(), nullptr, 0xF0F0));
  const auto log = platform::engine::TakeCallLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "EngBitBlt");
  EXPECT_EQ(log[0].rop4, 0xA8A8u);
}

// A one-bit source copied by the engine into a 24-bit bitmap of no PDEV
// comes out pure black and pure white.
TEST_F(PlaneWorkers, OneBitCopiedIntoAnEngineBitmapIsBlackAndWhite) {
  TestBitmap target(BMF_24BPP, 12, 4, 0), source(BMF_1BPP, 12, 4, 5);
  RECTL t{0, 0, 12, 4};
  POINTL at{0, 0};
  ASSERT_TRUE(PlaneCopyBits(target.so, source.so, nullptr, nullptr, &t, &at));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 12; ++x) {
      const BYTE* s = static_cast<const BYTE*>(source.so->pvScan0) + y * source.so->lDelta;
      const BYTE* p = static_cast<const BYTE*>(target.so->pvScan0) + y * target.so->lDelta + 3 * x;
      const BYTE want = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 0x00 : 0xFF;
      EXPECT_EQ(p[0], want);
      EXPECT_EQ(p[1], want);
      EXPECT_EQ(p[2], want);
    }
}

// A device surface as the source of a BitBlt, CopyBits or stretch (an
// application blitting within the printer DC): it has no bits, so the
// transfer is refused and nothing is read or drawn.
TEST_F(PlaneWorkers, DeviceSurfaceSourcesAreRefused) {
  PlanePdev pd(PlaneSetup{});
  pd.Randomize(3);
  const Planes before = pd.Snapshot();
  RECTL t{0, 0, 16, 16}, s{0, 0, 16, 16};
  POINTL at{0, 0};
  EXPECT_FALSE(
      PlaneBitBlt(pd.Device(), pd.Device(), nullptr, nullptr, nullptr, &t, &at, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_FALSE(PlaneStretchBlt(pd.Device(), pd.Device(), nullptr, nullptr, nullptr, nullptr, nullptr, &t, &s, nullptr,
                               COLORONCOLOR));
  EXPECT_EQ(pd.Snapshot(), before);
}

// The page planes handed to the colour module are the page's own lines: a
// page placed lower on the sheet (a binding shift) and a bitmap reaching
// the logical page's bottom is cut at the last page line, however many
// lines the block output rounds the page up to.
TEST_F(PlaneWorkers, ConversionsStayInsideThePagePlanes) {
  for (uint16_t flags : {uint16_t{0}, kResolutionTwoBit, kResolution600x1200}) {
    PlanePdev pd(PlaneSetup{true, 600, flags, 64, 30});
    pd->planeLines = 512;  // whole blocks, as the page geometry sets them
    pd->cellY = 9;
    TestBitmap image(BMF_24BPP, 64, 30, 8);
    RECTL t{0, 0, 64, 30};
    POINTL at{0, 0};
    ASSERT_TRUE(
        PlaneBitBlt(pd.Device(), image.so, nullptr, nullptr, nullptr, &t, &at, nullptr, nullptr, nullptr, 0xCCCC));
    bool ink = false;
    for (int64_t x = 0; x < pd.Pixels(); ++x)
      for (int p = 0; p < 4; ++p) ink = ink || pd.Pixel(p, x, pd.Lines() - 1) != 0;
    EXPECT_TRUE(ink) << "the last page line is drawn";
  }
}

// ROP4 0xB8B8 through the hook: the brush lands exactly where the
// translated source is black and the page stays as it was elsewhere (0xE2E2
// the other way round), on a portrait and on a turned page.
TEST_F(PlaneWorkers, MaskedPatternFillPaintsWhereTheSourceIsBlack) {
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    PlanePdev pd(PlaneSetup{true, 600, 0, 64, 96, landscape});
    TestBitmap source(BMF_8BPP, 40, 24, 12);
    std::vector<ULONG> table(256);
    for (ULONG i = 0; i < 256; ++i) table[i] = i % 3 == 0 ? 0x000000 : 0x80FF40;
    XlateObject xlate = XlateObject::Table(table);
    BrushObject brush = BrushObject::Solid(RGB(200, 60, 20));
    brush.SetTarget(pd.Device());
    RECTL t{5, 3, 45, 27};
    POINTL at{0, 0}, origin{0, 0};
    for (ROP4 rop : {ROP4{0xB8B8}, ROP4{0xE2E2}}) {
      pd.Randomize(31);
      const Planes before = pd.Snapshot();
      ASSERT_TRUE(PlaneBitBlt(pd.Device(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, brush.Get(),
                              &origin, 0xF0F0));
      const Planes whole = pd.Snapshot();
      pd.Randomize(31);
      ASSERT_TRUE(DrvBitBlt(pd.Device(), source.so, nullptr, nullptr, xlate.Get(), &t, &at, nullptr, brush.Get(),
                            &origin, rop));
      std::vector<RECTL> black;
      for (LONG y = 0; y < 24; ++y)
        for (LONG x = 0; x < 40; ++x) {
          const BYTE v = static_cast<const BYTE*>(source.so->pvScan0)[y * source.so->lDelta + x];
          if ((table[v] == 0) == (rop == 0xB8B8))
            black.push_back(RECTL{t.left + x, t.top + y, t.left + x + 1, t.top + y + 1});
        }
      ExpectClipped(pd, before, whole, pd.Snapshot(), PageArea(pd, Region::FromRects(black)));
    }
  }
}

TEST(PlaneBlitHelpers, IrregularStrideAndNormalisedClip) {
  struct Case {
    ULONG format;
    LONG width;
    LONG stride;
    BOOL irregular;
  } cases[] = {{BMF_1BPP, 33, 8, FALSE},  {BMF_1BPP, 33, 5, TRUE},  {BMF_4BPP, 9, 8, FALSE},
               {BMF_4BPP, 9, 5, TRUE},    {BMF_8BPP, 5, 8, FALSE},  {BMF_16BPP, 5, 12, FALSE},
               {BMF_24BPP, 5, 16, FALSE}, {BMF_24BPP, 5, 15, TRUE}, {BMF_24BPP, 5, -16, FALSE},
               {BMF_32BPP, 5, 20, FALSE}, {BMF_8RLE, 5, 8, TRUE}};
  for (const Case& c : cases) {
    SURFOBJ s{};
    s.iBitmapFormat = c.format;
    s.sizlBitmap = SIZEL{c.width, 2};
    s.lDelta = c.stride;
    EXPECT_EQ(HasIrregularStride(&s), c.irregular) << c.format << " " << c.stride;
  }
  EXPECT_FALSE(HasIrregularStride(nullptr));
  RECTL r{30, 40, 10, 5};
  const RECTL bounds{20, 0, 0, 20};
  ASSERT_TRUE(ClipToNormalizedRect(&r, &bounds));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 20);
  RECTL apart{0, 0, 5, 5};
  const RECTL far{10, 10, 20, 20};
  EXPECT_FALSE(ClipToNormalizedRect(&apart, &far));
}

}  // namespace
