// Cosmetic lines and text drawn straight into the page planes: which pixels
// a segment sets (both ends of a horizontal run, q.y left out of a vertical
// one, the line equation for the rest) at one and two bits, colour and
// monochrome; exact clipping at every edge of a complex clip; the dash
// counting carried across segments; each pen mix; glyphs placed where the
// string's glyph positions put them, black text in K alone, clipped text
// inside its clip, and a wholly clipped string a success that draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BlitHooks.h"
#include "LineDrawers.h"
#include "LineStroke.h"
#include "PathHooks.h"
#include "PlaneTestSupport.h"
#include "RealizeBrush.h"
#include "TextOutput.h"

namespace {

using planetest::PlanePdev;
using planetest::PlaneSetup;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::FontObject;
using platform::engine::PathObject;
using platform::engine::Region;
using platform::engine::StringObject;

using Planes = std::vector<std::vector<BYTE>>;
using Pixel = std::pair<int64_t, int64_t>;  // x, y

POINTFIX Fix(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

struct Mode {
  const char* name;
  bool colour;
  uint16_t flags;
};
constexpr Mode kModes[] = {
    {"Colour1", true, 0},
    {"Mono1", false, 0},
    {"Colour2", true, kResolutionTwoBit},
    {"Mono2", false, kResolutionTwoBit},
};

PlaneSetup SetupOf(const Mode& m, LONG width = 96, LONG height = 64) {
  PlaneSetup s;
  s.colour = m.colour;
  s.flags = m.flags;
  s.width = width;
  s.height = height;
  return s;
}

// The planes the pen's brush paints over the whole page: the ink each pixel
// of a line or glyph drawn with it must carry.
Planes BrushPage(PlanePdev& pd, BRUSHOBJ* brush) {
  pd.Clear();
  RECTL all{0, 0, static_cast<LONG>(pd->logicalWidth), static_cast<LONG>(pd->logicalHeight)};
  POINTL origin{0, 0};
  EXPECT_TRUE(PlaneBitBlt(pd.Device(), nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, &origin,
                          0xF0F0));
  Planes out = pd.Snapshot();
  pd.Clear();
  // A black brush painted alone inks every plane; lines and text in black
  // are K alone.
  if (brush->iSolidColor == 0)
    for (int p = kPlaneC; p < kPlaneK; ++p) std::fill(out[p].begin(), out[p].end(), BYTE{0});
  return out;
}

// Every plane equals `ink` at the pixels of `set` and `rest` elsewhere.
void ExpectPixels(const PlanePdev& pd, const Planes& ink, const Planes& rest, const std::set<Pixel>& set) {
  const int bits = pd.Bits();
  const int64_t stride = pd->planeBytesPerLine;
  int wrong = 0;
  for (int p = 0; p < 4; ++p) {
    if (!pd.Plane(p)) continue;
    for (int64_t y = 0; y < pd.Lines(); ++y)
      for (int64_t x = 0; x < pd.Pixels(); ++x) {
        const BYTE* from = set.count({x, y}) ? ink[p].data() : rest[p].data();
        const int want = planetest::PixelOf(from + y * stride, x, bits);
        const int got = pd.Pixel(p, x, y);
        if (want != got && ++wrong <= 8)
          ADD_FAILURE() << "plane " << p << " pixel (" << x << ", " << y << "): " << got << ", want " << want;
      }
  }
  EXPECT_EQ(wrong, 0);
}

// The pixels of one segment as the drawers define them.
std::set<Pixel> SegmentPixels(LONG ax, LONG ay, LONG bx, LONG by) {
  std::set<Pixel> out;
  int64_t px = ax, py = ay, qx = bx, qy = by;
  const bool xMajor = std::llabs(qx - px) > std::llabs(qy - py);
  if (py == qy) {
    for (int64_t x = std::min(px, qx); x <= std::max(px, qx); ++x) out.insert({x, py});
    return out;
  }
  if ((xMajor && qx < px) || (!xMajor && qy < py)) {
    std::swap(px, qx);
    std::swap(py, qy);
  }
  if (px == qx) {
    for (int64_t y = py; y < qy; ++y) out.insert({px, y});
    return out;
  }
  const int64_t dx = qx - px, dy = qy - py;
  if (xMajor) {
    for (int64_t x = px; x < qx; ++x) {
      const int64_t t = (py * dx + dy * (x - px)) * 10;  // ten times y, times dx
      out.insert({x, (t / dx + 5) / 10});
    }
  } else {
    for (int64_t y = py; y < qy; ++y) {
      const int64_t t = (px * dy + dx * (y - py)) * 10;
      out.insert({(t / dy + 5) / 10, y});
    }
  }
  return out;
}

class PlaneLines : public ::testing::TestWithParam<Mode> {};

// Horizontal, vertical, diagonal, shallow and steep segments, each way
// round, with a red pen (its halftone ink where the line is) and a black one.
TEST_P(PlaneLines, SegmentsSetTheirPixelsWithThePensInk) {
  PlanePdev pd(SetupOf(GetParam()));
  struct Seg {
    LONG ax, ay, bx, by;
  };
  const Seg segs[] = {{3, 5, 40, 5},   {40, 7, 3, 7},   {10, 2, 10, 30}, {12, 30, 12, 2}, {20, 10, 50, 40},
                      {60, 50, 5, 20}, {70, 3, 90, 60}, {90, 40, 61, 9}, {1, 62, 94, 58}};
  for (ULONG colour : {RGB(230, 30, 20), RGB(0, 0, 0)}) {
    BrushObject pen = BrushObject::Solid(colour);
    pen.SetTarget(pd.Device());
    const Planes ink = BrushPage(pd, pen.Get());
    const Planes blank = pd.Snapshot();
    for (const Seg& s : segs) {
      SCOPED_TRACE(testing::Message() << "colour " << colour << " (" << s.ax << ", " << s.ay << ") - (" << s.bx << ", "
                                      << s.by << ")");
      pd.Clear();
      PathObject path;
      path.MoveTo(Fix(s.ax, s.ay));
      path.LineTo(Fix(s.bx, s.by));
      LINEATTRS line{};
      POINTL origin{0, 0};
      ASSERT_TRUE(DrvStrokePath(pd.Device(), path.Get(), nullptr, nullptr, pen.Get(), &origin, &line, 0x0D0D));
      ExpectPixels(pd, ink, blank, SegmentPixels(s.ax, s.ay, s.bx, s.by));
    }
  }
}

// Lines across a clip of many rectangles: horizontal, vertical and 45-degree
// lines draw exactly the unclipped pixels inside the clip; lines of any
// slope write nothing outside it.
TEST_P(PlaneLines, ComplexClipsCutLinesExactly) {
  PlanePdev pd(SetupOf(GetParam()));
  std::vector<RECTL> rects;
  for (LONG j = 0; j < 6; ++j)
    for (LONG i = 0; i < 9; ++i) rects.push_back(RECTL{1 + 10 * i + j % 3, 1 + 10 * j, 7 + 10 * i, 6 + 10 * j + i % 2});
  const Region region = Region::FromRects(rects);
  ClipObject complex(region);
  ASSERT_EQ(complex.Get()->iDComplexity, DC_COMPLEX);
  BrushObject pen = BrushObject::Solid(RGB(0, 0, 0));
  pen.SetTarget(pd.Device());
  const Planes ink = BrushPage(pd, pen.Get());
  const Planes blank = pd.Snapshot();
  struct Seg {
    LONG ax, ay, bx, by;
    bool exact;
  };
  const Seg segs[] = {{0, 3, 95, 3, true},     {0, 5, 95, 5, true},     {7, 0, 7, 63, true},  {6, 63, 6, 0, true},
                      {0, 0, 63, 63, true},    {95, 0, 32, 63, true},   {0, 10, 95, 40, false},
                      {3, 63, 40, 0, false},   {0, 50, 95, 50, true},   {1, 1, 1, 60, true}};
  for (const Seg& s : segs) {
    SCOPED_TRACE(testing::Message() << "(" << s.ax << ", " << s.ay << ") - (" << s.bx << ", " << s.by << ")");
    pd.Clear();
    PathObject path;
    path.MoveTo(Fix(s.ax, s.ay));
    path.LineTo(Fix(s.bx, s.by));
    LINEATTRS line{};
    POINTL origin{0, 0};
    ASSERT_TRUE(PlaneStrokePath(pd.Device(), path.Get(), complex.Get(), nullptr, pen.Get(), &origin, &line, 0x0D0D));
    std::set<Pixel> inside;
    for (const Pixel& px : SegmentPixels(s.ax, s.ay, s.bx, s.by))
      if (region.Contains(static_cast<LONG>(px.first), static_cast<LONG>(px.second))) inside.insert(px);
    if (s.exact) {
      ExpectPixels(pd, ink, blank, inside);
      continue;
    }
    int outside = 0;
    for (int p = 0; p < 4; ++p)
      if (pd.Plane(p))
        for (int64_t y = 0; y < pd.Lines(); ++y)
          for (int64_t x = 0; x < pd.Pixels(); ++x)
            if (pd.Pixel(p, x, y) && !region.Contains(static_cast<LONG>(x), static_cast<LONG>(y))) ++outside;
    EXPECT_EQ(outside, 0);
  }
}

// The mixes: R2_NOP draws nothing; R2_BLACK draws black with any pen;
// R2_MASKPEN only adds ink; R2_MERGEPEN only takes ink away (a black pen
// keeps the page, a white one clears the line). The brush's colour is
// given back afterwards.
TEST_P(PlaneLines, PenMixes) {
  PlanePdev pd(SetupOf(GetParam()));
  BrushObject black = BrushObject::Solid(RGB(0, 0, 0)), white = BrushObject::Solid(RGB(255, 255, 255));
  black.SetTarget(pd.Device());
  white.SetTarget(pd.Device());
  const Planes ink = BrushPage(pd, black.Get());
  const Planes blank = pd.Snapshot();
  const std::set<Pixel> line = SegmentPixels(2, 9, 90, 9);
  auto stroke = [&](BRUSHOBJ* pen, MIX mix) {
    PathObject path;
    path.MoveTo(Fix(2, 9));
    path.LineTo(Fix(90, 9));
    LINEATTRS attrs{};
    POINTL origin{0, 0};
    const ULONG colour = pen->iSolidColor;
    EXPECT_TRUE(PlaneStrokePath(pd.Device(), path.Get(), nullptr, nullptr, pen, &origin, &attrs, mix));
    EXPECT_EQ(pen->iSolidColor, colour);
  };
  // On a blank page.
  pd.Clear();
  stroke(black.Get(), 0x0B0B);  // R2_NOP
  ExpectPixels(pd, ink, blank, {});
  stroke(white.Get(), 0x0101);  // R2_BLACK
  ExpectPixels(pd, ink, blank, line);
  pd.Clear();
  stroke(white.Get(), 0x0909);  // R2_MASKPEN, white: nothing added
  ExpectPixels(pd, ink, blank, {});
  stroke(black.Get(), 0x0909);
  ExpectPixels(pd, ink, blank, line);
  // On a black page.
  std::set<Pixel> all;
  for (int64_t y = 0; y < pd.Lines(); ++y)
    for (int64_t x = 0; x < pd.Pixels(); ++x) all.insert({x, y});
  auto blackPage = [&] {
    for (int p = 0; p < 4; ++p)
      if (pd.Plane(p)) std::memcpy(pd.Plane(p), ink[p].data(), ink[p].size());
  };
  blackPage();
  stroke(black.Get(), 0x0F0F);  // R2_MERGEPEN, black: the page stays
  ExpectPixels(pd, ink, blank, all);
  stroke(white.Get(), 0x0F0F);  // white: the line is cleared
  std::set<Pixel> rest = all;
  for (const Pixel& p : line) rest.erase(p);
  ExpectPixels(pd, ink, blank, rest);
}

// With graphics black printed in CMYK, a colour line takes the pen's
// graphics-black tiles while graphicsBlack is 0x10000, and its normal tiles
// during text (0x10001) and without the bit. Here the graphics-black tiles
// are made full ink in every plane so that the two sets differ everywhere.
TEST_P(PlaneLines, GraphicsBlackPicksThePensSecondTiles) {
  if (!GetParam().colour) GTEST_SKIP() << "a monochrome pen has one set";
  PlanePdev pd(SetupOf(GetParam()));
  pd->devmode.Private.BlackFinishFlags |= kBlackFinishBlackCmyk;
  pd->devmode.Private.ColorAdjustMode = 0;
  pd->graphicsBlack = 0;
  BrushObject pen = BrushObject::Solid(RGB(230, 30, 20));
  pen.SetTarget(pd.Device());
  const Planes normal = BrushPage(pd, pen.Get());
  const Planes blank = pd.Snapshot();
  auto* record = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pen.Get()));
  ASSERT_NE(record, nullptr);
  BrushTileLayout layout{};
  ASSERT_TRUE(GetBrushTileLayout(pd.get(), &layout));
  ASSERT_EQ(layout.sets, 2);
  for (int p = 0; p < 4; ++p) {
    ASSERT_NE(record->planeOffsets[4 + p], record->planeOffsets[p]);
    std::memset(RealizedTile(record, 4 + p), 0xFF, layout.sizes[p]);
    record->planeValues[4 + p] = 0xFF;
  }
  Planes full = blank;
  for (auto& plane : full) std::fill(plane.begin(), plane.end(), BYTE{0xFF});
  const std::set<Pixel> line = SegmentPixels(3, 7, 80, 30);
  struct Case {
    uint32_t graphicsBlack;
    const Planes* ink;
  } cases[] = {{kGraphicsBlackCmyk, &full}, {kGraphicsBlackCmyk | 0x1, &normal}, {0, &normal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "graphicsBlack " << std::hex << c.graphicsBlack);
    pd.Clear();
    pd->graphicsBlack = c.graphicsBlack;
    PathObject path;
    path.MoveTo(Fix(3, 7));
    path.LineTo(Fix(80, 30));
    LINEATTRS attrs{};
    POINTL origin{0, 0};
    ASSERT_TRUE(PlaneStrokePath(pd.Device(), path.Get(), nullptr, nullptr, pen.Get(), &origin, &attrs, 0x0D0D));
    ExpectPixels(pd, *c.ink, blank, line);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PlaneLines, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Dashes ---------------------------------------------------------------------------------

// The dash reference: each entry of the style array is a dash of (E + 1)
// pixels a unit or a gap of E pixels a unit, alternating from a dash (from a
// gap with LA_STARTGAP).
std::vector<bool> DashReference(const std::vector<LONG>& style, bool startGap, int64_t e, int64_t length) {
  std::vector<bool> out;
  for (std::size_t i = 0; static_cast<int64_t>(out.size()) < length; i = (i + 1) % style.size()) {
    const bool gap = ((i & 1) != 0) != startGap;
    const int64_t n = style[i] * (gap ? e : e + 1);
    for (int64_t k = 0; k < n; ++k) out.push_back(!gap);
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::vector<bool> Walk(const std::vector<LONG>& style, bool startGap, int32_t e, int64_t length,
                       std::vector<int64_t> cuts) {
  std::vector<FLOAT_LONG> entries(style.size());
  for (std::size_t i = 0; i < style.size(); ++i) entries[i].l = style[i];
  LINEATTRS attrs{};
  attrs.fl = LA_STYLED | (startGap ? LA_STARTGAP : 0);
  attrs.cstyle = static_cast<ULONG>(style.size());
  attrs.pstyle = entries.data();
  LineStyleState state{0, style[0], e, 0};
  std::vector<bool> out(static_cast<std::size_t>(length));
  cuts.push_back(length);
  int64_t from = 0;
  for (int64_t to : cuts) {
    WalkLineRun(from, to - 1, 1, &attrs, &state, [&](int64_t m) { out[static_cast<std::size_t>(m)] = true; });
    from = to;
  }
  return out;
}

std::string Picture(const std::vector<bool>& v) {
  std::string s;
  for (bool b : v) s += b ? '#' : '.';
  return s;
}

// Dashes against the reference, in one run and cut into segments at every
// point (the style position runs on from one segment to the next).
TEST(LineDashes, DashesAndGapsRunOnAcrossSegments) {
  struct Case {
    std::vector<LONG> style;
    bool startGap;
    int32_t e;
  };
  const Case cases[] = {{{2, 1}, false, 4}, {{2, 1}, true, 4}, {{1, 1}, false, 3}, {{3, 1, 1, 1}, false, 2},
                        {{1, 2}, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "E " << c.e << " start gap " << c.startGap);
    const int64_t length = 61;
    const std::vector<bool> want = DashReference(c.style, c.startGap, c.e, length);
    EXPECT_EQ(Picture(Walk(c.style, c.startGap, c.e, length, {})), Picture(want));
    for (int64_t cut = 1; cut < length; ++cut) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut);
      EXPECT_EQ(Picture(Walk(c.style, c.startGap, c.e, length, {cut})), Picture(want));
    }
  }
}

// A styled path through the hook: the dashes of a horizontal line are the
// reference's, and they run on around the corner into the next segment.
TEST(LineDashes, StyledPathThroughTheHook) {
  PlanePdev pd(SetupOf(kModes[1], 200, 32));
  BrushObject pen = BrushObject::Solid(RGB(0, 0, 0));
  pen.SetTarget(pd.Device());
  const Planes ink = BrushPage(pd, pen.Get());
  FLOAT_LONG style[2];
  style[0].l = 2;
  style[1].l = 1;
  LINEATTRS attrs{};
  attrs.fl = LA_STYLED;
  attrs.cstyle = 2;
  attrs.pstyle = style;
  PathObject path;
  path.MoveTo(Fix(0, 4));
  path.LineTo(Fix(150, 4));
  POINTL origin{0, 0};
  ASSERT_TRUE(PlaneStrokePath(pd.Device(), path.Get(), nullptr, nullptr, pen.Get(), &origin, &attrs, 0x0D0D));
  const int32_t e = StyleStep(pd.get(), POINTL{0, 4}, POINTL{150, 4}, true);
  ASSERT_GT(e, 0);
  std::string got;
  for (int64_t x = 0; x < 150; ++x) got += pd.Pixel(kPlaneK, x, 4) ? '#' : '.';
  EXPECT_EQ(got, Picture(DashReference({2, 1}, false, e, 150)));
}

// ---- Text -----------------------------------------------------------------------------------

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The pixels the string's glyph positions put its glyph bitmaps at.
std::set<Pixel> GlyphPixels(const STROBJ* so) {
  std::set<Pixel> out;
  for (ULONG i = 0; i < so->cGlyphs; ++i) {
    const GLYPHPOS& pos = so->pgp[i];
    const GLYPHBITS* g = pos.pgdf->pgb;
    const LONG rowBytes = (g->sizlBitmap.cx + 7) / 8;
    for (LONG y = 0; y < g->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < g->sizlBitmap.cx; ++x)
        if (g->aj[y * rowBytes + x / 8] & (0x80 >> (x % 8)))
          out.insert({pos.ptl.x + g->ptlOrigin.x + x, pos.ptl.y + g->ptlOrigin.y + y});
  }
  return out;
}

class PlaneText : public ::testing::TestWithParam<Mode> {};

// An outline-font string, black and coloured: the glyphs land at their
// positions with the brush's ink, black text in K alone; clipped, only
// inside the clip; wholly clipped, nothing drawn and success.
TEST_P(PlaneText, GlyphsLandAtTheirPositions) {
  PlanePdev pd(SetupOf(GetParam(), 240, 64));
  FontObject font = FontObject::FromFile(kFontFile, 28);
  ASSERT_NE(font.Get(), nullptr);
  StringObject text(font, u"Hg W;fj", POINTL{6, 40});
  const std::set<Pixel> glyphs = GlyphPixels(text.Get());
  ASSERT_GT(glyphs.size(), 100u);
  POINTL origin{0, 0};
  for (ULONG colour : {RGB(0, 0, 0), RGB(30, 60, 220)}) {
    SCOPED_TRACE(testing::Message() << "colour " << colour);
    BrushObject fore = BrushObject::Solid(colour);
    fore.SetTarget(pd.Device());
    const Planes ink = BrushPage(pd, fore.Get());
    const Planes blank = pd.Snapshot();
    ASSERT_TRUE(DrvTextOut(pd.Device(), text.Get(), font.Get(), nullptr, nullptr, nullptr, fore.Get(), nullptr,
                           &origin, 0x0D0D));
    ExpectPixels(pd, ink, blank, glyphs);
    if (colour == RGB(0, 0, 0) && GetParam().colour) {
      // Black text is K alone: the graphics-black set.
      for (int p = kPlaneC; p < kPlaneK; ++p)
        EXPECT_EQ(pd.Snapshot()[p], blank[p]) << "plane " << p;
      int k = 0;
      for (const Pixel& px : glyphs) k += pd.Pixel(kPlaneK, px.first, px.second) != 0;
      EXPECT_EQ(k, static_cast<int>(glyphs.size()));
    }

    // Clipped by two rectangles across the string.
    const Region region = Region::FromRects(std::vector<RECTL>{{10, 20, 40, 34}, {60, 0, 120, 64}});
    ClipObject clip(region);
    std::set<Pixel> inside;
    for (const Pixel& px : glyphs)
      if (region.Contains(static_cast<LONG>(px.first), static_cast<LONG>(px.second))) inside.insert(px);
    pd.Clear();
    ASSERT_TRUE(DrvTextOut(pd.Device(), text.Get(), font.Get(), clip.Get(), nullptr, nullptr, fore.Get(), nullptr,
                           &origin, 0x0D0D));
    ExpectPixels(pd, ink, blank, inside);

    // Wholly clipped: success, nothing drawn.
    ClipObject away(Region(RECTL{200, 50, 230, 60}));
    pd.Clear();
    EXPECT_TRUE(DrvTextOut(pd.Device(), text.Get(), font.Get(), away.Get(), nullptr, nullptr, fore.Get(), nullptr,
                           &origin, 0x0D0D));
    ExpectPixels(pd, ink, blank, {});
  }
}

// The opaque box is painted with the opaque brush, then the glyphs over it.
TEST_P(PlaneText, OpaqueBoxUnderTheGlyphs) {
  PlanePdev pd(SetupOf(GetParam(), 160, 48));
  FontObject font = FontObject::FromFile(kFontFile, 20);
  ASSERT_NE(font.Get(), nullptr);
  StringObject text(font, u"Ag", POINTL{10, 30});
  BrushObject fore = BrushObject::Solid(RGB(0, 0, 0)), back = BrushObject::Solid(RGB(0, 160, 0));
  fore.SetTarget(pd.Device());
  back.SetTarget(pd.Device());
  const Planes ink = BrushPage(pd, fore.Get());
  const Planes green = BrushPage(pd, back.Get());
  RECTL opaque{4, 6, 120, 40};
  POINTL origin{0, 0};
  ASSERT_TRUE(DrvTextOut(pd.Device(), text.Get(), font.Get(), nullptr, nullptr, &opaque, fore.Get(), back.Get(),
                         &origin, 0x0D0D));
  std::set<Pixel> glyphs = GlyphPixels(text.Get());
  // Outside the box: blank; inside: green, and black glyphs.
  const Planes blank = Planes(4);
  int wrong = 0;
  for (int p = 0; p < 4; ++p) {
    if (!pd.Plane(p)) continue;
    for (int64_t y = 0; y < pd.Lines(); ++y)
      for (int64_t x = 0; x < pd.Pixels(); ++x) {
        const bool inBox = x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
        int want = 0;
        if (glyphs.count({x, y}))
          want = planetest::PixelOf(ink[p].data() + y * pd->planeBytesPerLine, x, pd.Bits());
        else if (inBox)
          want = planetest::PixelOf(green[p].data() + y * pd->planeBytesPerLine, x, pd.Bits());
        if (pd.Pixel(p, x, y) != want) ++wrong;
      }
  }
  EXPECT_EQ(wrong, 0);
}

// With the job's overprint bit, black text overprints what lies beneath
// (its K is added, the other inks stay) and text of any other colour still
// replaces it. On a blank page the two look alike, so both are drawn over
// a green background.
TEST_P(PlaneText, OnlyBlackTextOverprints) {
  PlanePdev pd(SetupOf(GetParam(), 200, 48));
  pd->devmode.Private.UDfOverPrint = 1;
  FontObject font = FontObject::FromFile(kFontFile, 28);
  ASSERT_NE(font.Get(), nullptr);
  StringObject text(font, u"Hg W", POINTL{6, 36});
  const std::set<Pixel> glyphs = GlyphPixels(text.Get());
  ASSERT_GT(glyphs.size(), 100u);
  BrushObject background = BrushObject::Solid(RGB(0, 160, 0));
  background.SetTarget(pd.Device());
  const Planes green = BrushPage(pd, background.Get());
  POINTL origin{0, 0};
  for (ULONG colour : {RGB(0, 0, 0), RGB(30, 60, 220)}) {
    SCOPED_TRACE(testing::Message() << "colour " << colour);
    BrushObject fore = BrushObject::Solid(colour);
    fore.SetTarget(pd.Device());
    Planes ink = BrushPage(pd, fore.Get());
    if (colour == RGB(0, 0, 0)) {
      // Overprinted: the background's inks with the text's K added.
      for (int p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < ink[p].size(); ++i)
          ink[p][i] = p == kPlaneK ? static_cast<BYTE>(ink[p][i] | green[p][i]) : green[p][i];
    }
    for (int p = 0; p < 4; ++p)
      if (pd.Plane(p)) std::memcpy(pd.Plane(p), green[p].data(), green[p].size());
    ASSERT_TRUE(DrvTextOut(pd.Device(), text.Get(), font.Get(), nullptr, nullptr, nullptr, fore.Get(), nullptr,
                           &origin, 0x0D0D));
    ExpectPixels(pd, ink, green, glyphs);
  }
}

// A fixed pitch (ulCharInc) places every glyph after the first at the
// first's position plus the fixed advance, whatever the later glyph
// positions say.
TEST_P(PlaneText, FixedPitchTakesTheFixedAdvance) {
  PlanePdev pd(SetupOf(GetParam(), 200, 48));
  FontObject font = FontObject::FromFile(kFontFile, 28);
  ASSERT_NE(font.Get(), nullptr);
  StringObject text(font, u"HIHI", POINTL{6, 36});
  STROBJ* so = text.Get();
  ASSERT_NE(so->pgp, nullptr);
  // Narrower than the font's own advance, so the glyph positions the string
  // carries are elsewhere; the background box covers the whole page.
  constexpr LONG kPitch = 13;
  so->ulCharInc = kPitch;
  so->rclBkGround = RECTL{0, 0, 200, 48};
  std::set<Pixel> placed;
  for (ULONG i = 0; i < so->cGlyphs; ++i) {
    const GLYPHBITS* g = so->pgp[i].pgdf->pgb;
    const LONG x0 = so->pgp[0].ptl.x + kPitch * static_cast<LONG>(i), y0 = so->pgp[0].ptl.y;
    const LONG rowBytes = (g->sizlBitmap.cx + 7) / 8;
    for (LONG y = 0; y < g->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < g->sizlBitmap.cx; ++x)
        if (g->aj[y * rowBytes + x / 8] & (0x80 >> (x % 8))) placed.insert({x0 + g->ptlOrigin.x + x, y0 + g->ptlOrigin.y + y});
  }
  ASSERT_NE(placed, GlyphPixels(so));
  BrushObject fore = BrushObject::Solid(RGB(0, 0, 0));
  fore.SetTarget(pd.Device());
  const Planes ink = BrushPage(pd, fore.Get());
  const Planes blank = pd.Snapshot();
  POINTL origin{0, 0};
  ASSERT_TRUE(DrvTextOut(pd.Device(), so, font.Get(), nullptr, nullptr, nullptr, fore.Get(), nullptr, &origin, 0x0D0D));
  ExpectPixels(pd, ink, blank, placed);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlaneText, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// MIX words to ROP4s: the standard ROP2 to ROP3 mapping in both bytes.
TEST(TextMix, MixToRop4) {
  EXPECT_EQ(MixToRop4(0x0D0D), 0xF0F0);  // R2_COPYPEN
  EXPECT_EQ(MixToRop4(0x0101), 0x0000);  // R2_BLACK
  EXPECT_EQ(MixToRop4(0x1010), 0xFFFF);  // R2_WHITE
  EXPECT_EQ(MixToRop4(0x0B0B), 0xAAAA);  // R2_NOP
  EXPECT_EQ(MixToRop4(0x0909), 0xA0A0);  // R2_MASKPEN
  EXPECT_EQ(MixToRop4(0x0F0F), 0xFAFA);  // R2_MERGEPEN
  EXPECT_EQ(MixToRop4(0x0B0D), 0xAAF0);  // copy pen over a transparent background
}

}  // namespace
