// Paths: PATHOBJ records, fills against an exact point-in-polygon test at
// pixel centres, cosmetic lines and styles, brush paints and mixes.
#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"

namespace {

using enginetest::TestBitmap;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::Device;
using platform::engine::PathObject;
using platform::engine::Region;

// Integer pixels to FIX, 28.4 fixed point, so Px(3, 2) is {48, 32}.
POINTFIX Px(LONG x, LONG y) { return {LTOFX(x), LTOFX(y)}; }

// Copies each record's points, since pd.pptfx is only read here; the record that returns FALSE is
// kept too because it still carries points, and the guard caps the loop at 100 records.
std::vector<PATHDATA> Records(PATHOBJ* ppo, std::vector<std::vector<POINTFIX>>& points) {
  std::vector<PATHDATA> out;
  PATHOBJ_vEnumStart(ppo);
  for (int guard = 0; guard < 100; ++guard) {
    PATHDATA pd;
    BOOL more = PATHOBJ_bEnum(ppo, &pd);
    out.push_back(pd);
    points.emplace_back(pd.pptfx, pd.pptfx + pd.count);
    if (!more) break;
  }
  return out;
}

TEST(PathObjects, RecordsMarkFiguresClosingAndBeziers) {
  PathObject path;
  path.MoveTo(Px(0, 0));
  path.LineTo(Px(10, 0));
  path.LineTo(Px(10, 10));
  path.BezierTo(Px(8, 12), Px(2, 12), Px(0, 10));
  // In FIX, {8, 72} is x 0.5, y 4.5 pixels.
  path.LineTo({8, 72});  // half a pixel: not all integers any more
  path.CloseFigure();
  path.MoveTo(Px(20, 20));
  path.LineTo(Px(30, 25));
  PATHOBJ* ppo = path.Get();
  // Every LineTo and BezierTo counts as one curve: four in the first figure, one in the second.
  EXPECT_EQ(ppo->cCurves, 5u);
  EXPECT_EQ(ppo->fl & PO_BEZIERS, static_cast<FLONG>(PO_BEZIERS));
  EXPECT_EQ(ppo->fl & PO_ALL_INTEGERS, 0u);

  std::vector<std::vector<POINTFIX>> points;
  std::vector<PATHDATA> recs = Records(ppo, points);
  // The start and two lines, the Bézier's three points, the closing line's record, then the second
  // figure.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].flags, static_cast<FLONG>(PD_BEGINSUBPATH));
  EXPECT_EQ(recs[0].count, 3u);  // the start and two line ends
  EXPECT_EQ(recs[1].flags, static_cast<FLONG>(PD_BEZIERS));
  EXPECT_EQ(recs[1].count, 3u);
  EXPECT_EQ(recs[2].flags, static_cast<FLONG>(PD_ENDSUBPATH | PD_CLOSEFIGURE));
  // Record 2 opens with the half-pixel point.
  EXPECT_EQ(points[2][0].y, 72);
  EXPECT_EQ(recs[3].flags, static_cast<FLONG>(PD_BEGINSUBPATH | PD_ENDSUBPATH));
  EXPECT_EQ(recs[3].count, 2u);
  // Past the end: nothing.
  PATHDATA pd;
  EXPECT_FALSE(PATHOBJ_bEnum(ppo, &pd));
  EXPECT_EQ(pd.count, 0u);

  RECTFX bounds;
  // The second figure holds the largest coordinates, so it sets xRight and yBottom.
  PATHOBJ_vGetBounds(ppo, &bounds);
  EXPECT_EQ(bounds.xRight, LTOFX(30));
  EXPECT_EQ(bounds.yBottom, LTOFX(25));

  // Flatten replaces the curve with lines; the path's last point must stay put.
  path.Flatten();
  EXPECT_EQ(ppo->fl & PO_BEZIERS, 0u);
  points.clear();
  for (const PATHDATA& r : Records(ppo, points)) EXPECT_EQ(r.flags & PD_BEZIERS, 0u);
  EXPECT_EQ(points.back().back().x, LTOFX(30));
}

// Inside test at a pixel centre from the edges alone: an edge counts when
// the centre's row lies in [y0, y1) and the crossing is at or left of it.
bool InsideAt(const std::vector<POINTFIX>& poly, LONG px, LONG py, bool winding) {
  // The centre of pixel (px, py) is taken at integer coordinate (px, py), i.e. 16*px, 16*py in
  // FIX.
  long long X = 16LL * px, Y = 16LL * py;
  int count = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    POINTFIX a = poly[i], b = poly[(i + 1) % poly.size()];
    // A horizontal edge never crosses a row.
    if (a.y == b.y) continue;
    // Direction is taken before the swap so winding keeps each edge's orientation.
    int dir = a.y < b.y ? 1 : -1;
    if (a.y > b.y) std::swap(a, b);
    // The half-open span means a vertex shared by two edges counts once.
    if (!(a.y <= Y && Y < b.y)) continue;
    long long dy = b.y - a.y;
    // The crossing x is a.x + (Y - a.y)(b.x - a.x)/dy; both sides are multiplied by dy, positive
    // after the swap, to stay exact in integers, e.g. a (0,0), b (32,32), Y 16 crosses at 16, so X
    // of 16 or more counts.
    if (a.x * dy + (Y - a.y) * (b.x - a.x) <= X * dy) count += winding ? dir : 1;
  }
  return winding ? count != 0 : (count & 1) != 0;
}

TEST(FillPath, RandomPolygonsMatchTheInsideTestForBothRules) {
  std::mt19937 rng(51);
  for (int round = 0; round < 120; ++round) {
    // Odd rounds use winding, even ones alternate.
    bool winding = round % 2 == 1;
    std::vector<POINTFIX> poly;
    int n = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i)
      poly.push_back({static_cast<FIX>(rng() % (44 * 16)) - 32, static_cast<FIX>(rng() % (36 * 16)) - 32});
    PathObject path;
    path.MoveTo(poly[0]);
    for (int i = 1; i < n; ++i) path.LineTo(poly[i]);
    path.CloseFigure();
    TestBitmap bmp(BMF_8BPP, 40, 32);
    BrushObject brush = BrushObject::Solid(0xFF);
    // 0x0D0D is R2_COPYPEN in both mix bytes.
    ASSERT_TRUE(EngFillPath(bmp.so(), path.Get(), nullptr, brush.Get(), nullptr, 0x0D0D,
                            winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
    for (LONG y = 0; y < 32; ++y)
      for (LONG x = 0; x < 40; ++x)
        ASSERT_EQ(bmp.Get(x, y), InsideAt(poly, x, y, winding) ? 0xFFu : 0u)
            << "round " << round << " at " << x << "," << y;
  }
}

TEST(FillPath, RectangleFillsExactlyItsPixelsAndRespectsTheClip) {
  TestBitmap bmp(BMF_1BPP, 30, 20);
  PathObject path;
  path.AddRectangle({3, 2, 25, 15});
  // Pixels are painted only where the rectangle and one of these clip parts overlap.
  RECTL parts[] = {{0, 0, 10, 10}, {20, 5, 30, 20}};
  Region region = Region::FromRects(parts);
  ClipObject clip(region);
  BrushObject brush = BrushObject::Solid(1);
  ASSERT_TRUE(EngFillPath(bmp.so(), path.Get(), clip.Get(), brush.Get(), nullptr, 0x0D0D, FP_ALTERNATEMODE));
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 30; ++x)
      ASSERT_EQ(bmp.Get(x, y), (enginetest::Inside({3, 2, 25, 15}, x, y) && region.Contains(x, y)) ? 1u : 0u);
}

TEST(FillPath, TwoSquaresTheSameWayRoundDifferByRule) {
  PathObject path;
  path.AddRectangle({0, 0, 10, 10});
  // Both squares turn the same way, so the overlap has winding count 2: filled under winding, even
  // under alternate and thus empty.
  path.AddRectangle({5, 5, 15, 15});
  for (bool winding : {false, true}) {
    TestBitmap bmp(BMF_8BPP, 16, 16);
    BrushObject brush = BrushObject::Solid(1);
    ASSERT_TRUE(EngFillPath(bmp.so(), path.Get(), nullptr, brush.Get(), nullptr, 0x0D0D,
                            winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
    EXPECT_EQ(bmp.Get(7, 7), winding ? 1u : 0u);  // the overlap
    EXPECT_EQ(bmp.Get(2, 2), 1u);
    EXPECT_EQ(bmp.Get(12, 12), 1u);
  }
}

TEST(FillPath, CurvesAreFilledInsideTheirControlPolygon) {
  PathObject path;
  path.MoveTo(Px(2, 20));
  path.BezierTo(Px(2, 0), Px(38, 0), Px(38, 20));
  path.CloseFigure();
  TestBitmap bmp(BMF_8BPP, 40, 24);
  BrushObject brush = BrushObject::Solid(9);
  ASSERT_TRUE(EngFillPath(bmp.so(), path.Get(), nullptr, brush.Get(), nullptr, 0x0D0D, FP_ALTERNATEMODE));
  // The cubic's midpoint y is (20 + 3*0 + 3*0 + 20)/8 = 5.
  EXPECT_EQ(bmp.Get(20, 10), 9u);  // under the arch (its top is at y 5)
  EXPECT_EQ(bmp.Get(20, 3), 0u);   // above it
  EXPECT_EQ(bmp.Get(3, 19), 9u);
  EXPECT_EQ(bmp.Get(20, 21), 0u);  // below the closing line
}

// Every non-zero pixel, row by row.
std::vector<POINTL> Painted(const TestBitmap& bmp) {
  std::vector<POINTL> out;
  for (LONG y = 0; y < bmp.height(); ++y)
    for (LONG x = 0; x < bmp.width(); ++x)
      if (bmp.Get(x, y)) out.push_back({x, y});
  return out;
}

// The pixels of a cosmetic line: from its start, one per step of the major
// axis, the minor offset rounded half away from the start, the end pixel
// left out.
std::vector<POINTL> LinePixels(POINTL a, POINTL b) {
  std::vector<POINTL> out;
  long dx = b.x - a.x, dy = b.y - a.y;
  // E.g. (0,0) to (4,1): four steps, y offsets round 0, 0.25, 0.5, 0.75 to 0, 0, 1, 1, giving
  // (0,0), (1,0), (2,1), (3,1); equal endpoints give no pixels.
  long steps = std::max(std::labs(dx), std::labs(dy));
  auto offset = [steps](long d, long i) {
    long magnitude = static_cast<long>(std::floor(static_cast<double>(std::labs(d) * i) / steps + 0.5));
    return d < 0 ? -magnitude : magnitude;
  };
  for (long i = 0; i < steps; ++i)
    out.push_back({static_cast<LONG>(a.x + offset(dx, i)), static_cast<LONG>(a.y + offset(dy, i))});
  return out;
}

TEST(StrokePath, SegmentsCoverTheirPixelsWithoutTheEnd) {
  std::mt19937 rng(61);
  for (int round = 0; round < 200; ++round) {
    POINTL a{static_cast<LONG>(rng() % 40), static_cast<LONG>(rng() % 30)};
    POINTL b{static_cast<LONG>(rng() % 40), static_cast<LONG>(rng() % 30)};
    PathObject path;
    path.MoveTo(Px(a.x, a.y));
    path.LineTo(Px(b.x, b.y));
    TestBitmap bmp(BMF_8BPP, 40, 30);
    BrushObject brush = BrushObject::Solid(1);
    ASSERT_TRUE(EngStrokePath(bmp.so(), path.Get(), nullptr, nullptr, brush.Get(), nullptr, nullptr, 0x0D0D));
    std::vector<POINTL> want = LinePixels(a, b);
    std::vector<POINTL> got = Painted(bmp);
    // Equal counts plus every wanted pixel being set means the painted set is exactly the wanted
    // one.
    ASSERT_EQ(got.size(), want.size()) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    for (const POINTL& p : want) ASSERT_EQ(bmp.Get(p.x, p.y), 1u) << p.x << "," << p.y;
  }
}

TEST(StrokePath, ClosedFigureDrawsEachPixelOnceEvenWithXor) {
  PathObject path;
  // The border includes x 12 and y 8, so the outline runs through the corners (2,2) and (12,8).
  path.AddRectangle({2, 2, 12, 8});
  TestBitmap bmp(BMF_8BPP, 16, 12);
  BrushObject brush = BrushObject::Solid(0x0F);
  ASSERT_TRUE(EngStrokePath(bmp.so(), path.Get(), nullptr, nullptr, brush.Get(), nullptr, nullptr,
                            (R2_XORPEN << 8) | R2_XORPEN));
  for (LONG y = 0; y < 12; ++y)
    for (LONG x = 0; x < 16; ++x) {
      bool border = (x >= 2 && x <= 12 && (y == 2 || y == 8)) || (y >= 2 && y <= 8 && (x == 2 || x == 12));
      ASSERT_EQ(bmp.Get(x, y), border ? 0x0Fu : 0u) << x << "," << y;
    }
}

TEST(StrokePath, LongLinesMostlyOutsideAreCutToTheSurface) {
  PathObject path;
  // Endpoints 100000 pixels off either side; only the 20 pixels of row 5 may be drawn.
  path.MoveTo(Px(-100000, 5));
  path.LineTo(Px(100000, 5));
  TestBitmap bmp(BMF_1BPP, 20, 10);
  BrushObject brush = BrushObject::Solid(1);
  ASSERT_TRUE(EngStrokePath(bmp.so(), path.Get(), nullptr, nullptr, brush.Get(), nullptr, nullptr, 0x0D0D));
  for (LONG x = 0; x < 20; ++x) EXPECT_EQ(bmp.Get(x, 5), 1u);
  EXPECT_EQ(Painted(bmp).size(), 20u);
}

TEST(StrokePath, StylesFollowTheDevicesStyleSteps) {
  DRVENABLEDATA driver{DDI_DRIVER_VERSION_NT4, 0, nullptr};
  Device device(driver);
  device.SetStyleSteps(1, 1, 3);  // a style unit is three pixels
  TestBitmap bmp(BMF_8BPP, 40, 4);
  // Associating the surface with the device lets the stroke use its style steps.
  ASSERT_TRUE(EngAssociateSurface(bmp.handle(), device.Handle(), 0));
  FLOAT_LONG style[2];
  style[0].l = 2;  // dash of 6 pixels
  style[1].l = 1;  // gap of 3
  LINEATTRS attrs{};
  attrs.fl = LA_STYLED;
  attrs.cstyle = 2;
  attrs.pstyle = style;
  PathObject path;
  path.MoveTo(Px(0, 1));
  path.LineTo(Px(20, 1));
  path.MoveTo(Px(20, 2));  // the style runs on into the next figure
  path.LineTo(Px(40, 2));
  BrushObject brush = BrushObject::Solid(1);
  ASSERT_TRUE(EngStrokePath(bmp.so(), path.Get(), nullptr, nullptr, brush.Get(), nullptr, &attrs, 0x0D0D));
  for (LONG i = 0; i < 40; ++i) {
    LONG x = i, y = i < 20 ? 1 : 2;
    // The period is 9, a 6-pixel dash then a 3-pixel gap; i counts on through the second figure,
    // which starts at 20 % 9 = 2, still in the dash.
    EXPECT_EQ(bmp.Get(x, y), (i % 9) < 6 ? 1u : 0u) << "pixel " << i;
  }
  // Starting with the gap, and the alternate style.
  TestBitmap gap(BMF_8BPP, 40, 4), alt(BMF_8BPP, 40, 4);
  ASSERT_TRUE(EngAssociateSurface(gap.handle(), device.Handle(), 0));
  attrs.fl = LA_STYLED | LA_STARTGAP;
  ASSERT_TRUE(EngStrokePath(gap.so(), path.Get(), nullptr, nullptr, brush.Get(), nullptr, &attrs, 0x0D0D));
  // Pixel 0 must fall in a gap, pixel 6 in a dash.
  EXPECT_EQ(gap.Get(0, 1), 0u);
  EXPECT_EQ(gap.Get(6, 1), 1u);
  // LA_ALTERNATE alone gives every other pixel, starting on.
  attrs.fl = LA_ALTERNATE;
  ASSERT_TRUE(EngStrokePath(alt.so(), path.Get(), nullptr, nullptr, brush.Get(), nullptr, &attrs, 0x0D0D));
  EXPECT_EQ(alt.Get(0, 1), 1u);
  EXPECT_EQ(alt.Get(1, 1), 0u);
  EXPECT_EQ(alt.Get(2, 1), 1u);
}

TEST(Mixes, BinaryOperationsBecomeTheirPatternRops) {
  // Indexed by r2 & 15, so 16 (R2_WHITE) reads entry 0, 0xFF; R2_COPYPEN, 13, reads 0xF0.
  const BYTE table[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                          0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
  for (ULONG r2 = 1; r2 <= 16; ++r2) EXPECT_EQ(platform::engine::Rop2ToRop3(r2), table[r2 & 15]) << r2;
  // The background byte R2_NOP becomes 0xAA, which keeps the destination; the foreground
  // R2_COPYPEN becomes 0xF0.
  EXPECT_EQ(platform::engine::MixToRop4((R2_NOP << 8) | R2_COPYPEN), 0xAAF0u);
}

TEST(Paint, HatchBrushWithATransparentBackgroundPaintsOnlyItsLines) {
  // HS_CROSS lines every 8 pixels from the brush origin, red foreground and green background as
  // 0x00BBGGRR.
  BrushObject hatch = BrushObject::Hatch(HS_CROSS, 0x0000FF, 0x00FF00);
  TestBitmap bmp(BMF_24BPP, 20, 12);
  bmp.FillBytes(0x80);
  ClipObject clip{Region(RECTL{0, 0, 20, 12})};
  POINTL org{3, 2};
  // The background mix R2_NOP leaves the 0x80 fill in the gaps.
  ASSERT_TRUE(EngPaint(bmp.so(), clip.Get(), hatch.Get(), &org, (R2_NOP << 8) | R2_COPYPEN));
  for (LONG y = 0; y < 12; ++y)
    for (LONG x = 0; x < 20; ++x) {
      // Adding 8 before the second modulo keeps pixels left of or above the origin non-negative,
      // e.g. x 0 with org.x 3 gives -3, then 5.
      bool line = ((x - org.x) % 8 + 8) % 8 == 0 || ((y - org.y) % 8 + 8) % 8 == 0;
      ASSERT_EQ(bmp.Get(x, y), line ? 0x0000FFu : 0x808080u) << x << "," << y;
    }
  // With both mixes copying, the background colour fills the gaps.
  ASSERT_TRUE(EngPaint(bmp.so(), clip.Get(), hatch.Get(), &org, (R2_COPYPEN << 8) | R2_COPYPEN));
  // (4,4) is 1 and 2 pixels past the origin, so it lies on neither line; x 3 lies on a vertical
  // line.
  EXPECT_EQ(bmp.Get(4, 4), 0x00FF00u);
  EXPECT_EQ(bmp.Get(3, 4), 0x0000FFu);
  // A solid brush has no background: its foreground applies everywhere.
  BrushObject solid = BrushObject::Solid(0x123456);
  // No clip and no brush origin: the whole surface is painted.
  ASSERT_TRUE(EngPaint(bmp.so(), nullptr, solid.Get(), nullptr, (R2_NOP << 8) | R2_COPYPEN));
  EXPECT_EQ(bmp.Get(4, 4), 0x123456u);
}

TEST(StrokeAndFill, TheOutlineIsDrawnOverTheFill) {
  PathObject path;
  path.AddRectangle({2, 2, 10, 10});
  TestBitmap bmp(BMF_8BPP, 12, 12);
  BrushObject pen = BrushObject::Solid(1), fill = BrushObject::Solid(2);
  ASSERT_TRUE(EngStrokeAndFillPath(bmp.so(), path.Get(), nullptr, nullptr, pen.Get(), nullptr, fill.Get(), nullptr,
                                   0x0D0D, FP_ALTERNATEMODE));
  EXPECT_EQ(bmp.Get(5, 5), 2u);
  EXPECT_EQ(bmp.Get(2, 5), 1u);
  // The fill is half-open and stops at 9, while the outline passes through (10,10).
  EXPECT_EQ(bmp.Get(10, 10), 1u);  // the outline reaches the corner the fill leaves out
  EXPECT_EQ(bmp.Get(11, 11), 0u);
}

}  // namespace
