// The page's drawing replayed band by band: bands as the driver names them
// (the far-end walk's repeat included), every call cut to its band with the
// band origin taken off, and the bands together giving the same page as the
// same drawing on a whole-page surface. Also GDI's own fill of a path the
// driver declines or is not offered.
#include <numeric>

#include "HostTestSupport.h"

namespace {

using hosttest::HostTest;
using hosttest::Inside;
using hosttest::Page;
using hosttest::Settings;
using hosttest::Str;
using ktrvhost::Brush;
using ktrvhost::GdiHost;
using ktrvhost::HostOptions;
using ktrvhost::ImagePtr;
using ktrvhost::Path;

constexpr LONG kWidth = 120, kHeight = 90;

ImagePtr Gradient() {
  std::vector<BYTE> rgb(23 * 17 * 3);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      BYTE* p = &rgb[(y * 23 + x) * 3];
      p[0] = static_cast<BYTE>(x * 11);
      p[1] = static_cast<BYTE>(y * 15);
      p[2] = static_cast<BYTE>(255 - x * 5 - y * 3);
    }
  return ktrvhost::Image::FromRgb(23, 17, rgb.data(), 23 * 3);
}

ImagePtr Checker() {
  // 8 bpp, bottom-up, four palette colours.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[4];
  } info{};
  info.h = {sizeof(BITMAPINFOHEADER), 6, 5, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
  info.colors[0] = {0, 0, 0, 0};
  info.colors[1] = {0, 200, 0, 0};
  info.colors[2] = {200, 0, 0, 0};
  info.colors[3] = {0, 0, 200, 0};
  std::vector<BYTE> bits(8 * 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) bits[y * 8 + x] = static_cast<BYTE>((x + y) % 4);
  std::string error;
  auto image = ktrvhost::Image::FromDib(reinterpret_cast<const BITMAPINFO*>(&info), sizeof info, bits.data(),
                                        bits.size(), error);
  EXPECT_TRUE(image) << error;
  return image;
}

// One page of every kind of call, crossing band edges both ways.
void DrawScene(GdiHost& host) {
  ImagePtr gradient = Gradient(), checker = Checker();
  ASSERT_TRUE(host.BitBlt(RECTL{3, 20, 26, 37}, gradient, POINTL{0, 0}));
  ASSERT_TRUE(host.StretchBlt(RECTL{100, 25, 70, 75}, checker, RECTL{0, 0, 6, 5}));  // mirrored in x
  ASSERT_TRUE(host.FillRect(RECTL{30, 5, 60, 85}, Brush::Solid(RGB(250, 200, 0))));
  ASSERT_TRUE(host.FillRect(RECTL{5, 40, 110, 60}, Brush::Hatch(HS_DIAGCROSS, RGB(0, 0, 160), RGB(230, 230, 255)),
                            0x00A000C9 /* PATCOPY & dest */));
  ASSERT_TRUE(host.FillRect(RECTL{62, 2, 98, 22}, Brush::Pattern(checker)));
  ASSERT_TRUE(host.BitBlt(RECTL{40, 60, 63, 77}, gradient, POINTL{0, 0}, SRCINVERT));
  ktrvhost::TextStyle text;
  text.scale = 2;
  text.opaque = true;
  text.backColor = RGB(255, 255, 180);
  ASSERT_TRUE(host.TextOut(POINTL{30, 52}, u"Band 42", RGB(120, 0, 0), text));
  Path star;
  star.MoveTo({60, 28});
  star.LineTo({80, 86});
  star.LineTo({30, 50});
  star.LineTo({92, 50});
  star.LineTo({40, 86});
  star.Close();
  ASSERT_TRUE(host.FillPath(star, Brush::Solid(RGB(0, 150, 0)), FP_WINDINGMODE));
  Path curve;
  curve.MoveTo({2, 88});
  curve.BezierTo({40, -20}, {80, 120}, {118, 3});
  ASSERT_TRUE(host.StrokePath(curve, RGB(255, 0, 255), ktrvhost::LineStyle{{3, 2}}));
  RECTL clip[] = {{0, 0, 50, 45}, {70, 45, 120, 90}};
  host.SetClip(clip);
  ASSERT_TRUE(host.FillRect(RECTL{20, 30, 100, 70}, Brush::Solid(RGB(90, 90, 90))));
  host.SetClip({});
}

Page DrawPage(HostTest& test, const FakeSettings& settings, GdiHost& host) {
  EXPECT_TRUE(test.Open(host, settings));
  EXPECT_TRUE(host.StartDoc(u"scene", hosttest::kJobFile));
  EXPECT_TRUE(host.StartPage());
  DrawScene(host);
  EXPECT_TRUE(host.EndPage()) << host.LastError();
  EXPECT_EQ(host.LastPageDrawFailures(), 0);
  EXPECT_TRUE(host.EndDoc());
  std::vector<Page> pages = test.Pages();
  return pages.empty() ? Page{} : pages.back();
}

struct WalkCase {
  const char* name;
  LONG band;
  DWORD walk;
  std::vector<POINTL> origins;  // in walk order, repeats included
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class BandWalk : public HostTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(BandWalk, BandsAsTheDriverNamesThemGiveTheWholePage) {
  const WalkCase& c = GetParam();
  Page whole;
  {
    GdiHost host;
    whole = DrawPage(*this, Settings(kWidth, kHeight, 0), host);
  }
  std::size_t firstBandCall = CallCount();
  GdiHost host;
  Page banded = DrawPage(*this, Settings(kWidth, kHeight, c.band, c.walk), host);

  // The bands the host walked are the ones the driver named.
  const std::vector<RECTL>& bands = host.LastPageBands();
  ASSERT_EQ(bands.size(), c.origins.size());
  const LONG cx = (c.walk & kFakeWalkAcross) ? c.band : kWidth, cy = (c.walk & kFakeWalkAcross) ? kHeight : c.band;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bands[i].left, c.origins[i].x);
    EXPECT_EQ(bands[i].top, c.origins[i].y);
    EXPECT_EQ(bands[i].right - bands[i].left, cx);
    EXPECT_EQ(bands[i].bottom - bands[i].top, cy);
  }
  // Every drawing call reached the driver cut to the band surface.
  std::vector<FakeCall> calls = Calls();
  int drawing = 0;
  for (std::size_t i = firstBandCall; i < calls.size(); ++i) {
    const FakeCall& call = calls[i];
    if (!hosttest::IsDrawingHook(call.index)) continue;
    ++drawing;
    SCOPED_TRACE(std::string(hosttest::HookName(call.index)) + " " + Str(call.clipBounds));
    RECTL surface{0, 0, cx, cy};
    EXPECT_TRUE(Inside(call.clipBounds, surface));
    for (ULONG r = 0; r < std::min<ULONG>(call.clipCount, kFakeMaxClipRects); ++r)
      EXPECT_TRUE(Inside(call.clipRects[r], call.clipBounds)) << Str(call.clipRects[r]);
  }
  EXPECT_GE(drawing, 10) << "every call of the scene reached the driver";

  // The page put together from the bands is the page drawn whole, and the
  // scene is really there.
  ASSERT_EQ(banded.width, kWidth);
  EXPECT_TRUE(banded == whole);
  EXPECT_EQ(whole.At(14, 27), RGB(121, 105, 179)) << "gradient pixel (11, 7)";
  EXPECT_EQ(whole.At(45, 10), RGB(250, 200, 0)) << "solid fill";
  std::size_t white = 0;
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) white += whole.At(x, y) == RGB(255, 255, 255);
  EXPECT_LT(white, static_cast<std::size_t>(kWidth * kHeight / 2));
}

INSTANTIATE_TEST_SUITE_P(
    Walks, BandWalk,
    ::testing::Values(WalkCase{"Down", 32, 0, {{0, 0}, {0, 32}, {0, 64}}},
                      WalkCase{"Across", 40, kFakeWalkAcross, {{0, 0}, {40, 0}, {80, 0}}},
                      WalkCase{"AcrossUneven", 48, kFakeWalkAcross, {{0, 0}, {48, 0}, {96, 0}}},
                      // The far end first, twice; then back, the last band overlapping the one before.
                      WalkCase{"FarEndDown", 32, kFakeWalkFarEnd, {{0, 58}, {0, 58}, {0, 26}, {0, 0}}},
                      WalkCase{
                          "FarEndAcross", 40, kFakeWalkFarEnd | kFakeWalkAcross, {{80, 0}, {80, 0}, {40, 0}, {0, 0}}},
                      WalkCase{"OneBand", 96, 0, {{0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, EachBandGetsItsPartWithTheBandOriginTakenOff) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(kWidth, kHeight, 32)));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage());
  std::size_t before = CallCount();
  ASSERT_TRUE(host.FillRect(RECTL{10, 20, 110, 80}, Brush::Solid(0)));  // three bands
  ASSERT_TRUE(host.FillRect(RECTL{5, 40, 15, 50}, Brush::Solid(0)));    // inside the second
  RECTL clip[] = {{0, 0, 20, 90}, {100, 0, 120, 90}};
  host.SetClip(clip);
  ASSERT_TRUE(host.FillRect(RECTL{0, 60, 120, 70}, Brush::Solid(0)));  // second and third, clipped
  EXPECT_EQ(CallCount(), before) << "nothing reaches the driver before the page ends";
  ASSERT_TRUE(host.EndPage());

  struct Expected {
    RECTL rect;
    BYTE complexity;
    std::vector<RECTL> clipRects;
  } expected[] = {
      // Band at y 0.
      {{10, 20, 110, 32}, DC_RECT, {{10, 20, 110, 32}}},
      // Band at y 32.
      {{10, 0, 110, 32}, DC_RECT, {{10, 0, 110, 32}}},
      {{5, 8, 15, 18}, DC_TRIVIAL, {}},
      {{0, 28, 120, 32}, DC_COMPLEX, {{0, 28, 20, 32}, {100, 28, 120, 32}}},
      // Band at y 64: the page ends at 90, so does the band's visible part.
      {{10, 0, 110, 16}, DC_RECT, {{10, 0, 110, 16}}},
      {{0, 0, 120, 6}, DC_COMPLEX, {{0, 0, 20, 6}, {100, 0, 120, 6}}},
  };
  std::vector<FakeCall> blits = Calls(INDEX_DrvBitBlt);
  ASSERT_EQ(blits.size(), std::size(expected));
  for (std::size_t i = 0; i < blits.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(Str(blits[i].rect), Str(e.rect));
    EXPECT_EQ(blits[i].clipComplexity, e.complexity);
    if (e.complexity == DC_TRIVIAL) {
      EXPECT_EQ(Str(blits[i].clipBounds), Str(e.rect)) << "bounds even when trivial";
      continue;
    }
    ASSERT_EQ(blits[i].clipCount, e.clipRects.size());
    for (std::size_t r = 0; r < e.clipRects.size(); ++r) EXPECT_EQ(Str(blits[i].clipRects[r]), Str(e.clipRects[r]));
  }
}

TEST_F(HostTest, BlitsAreCutToTheBandWithTheSourceMovedAlong) {
  // A source copy goes to DrvCopyBits, cut to the band: the source point
  // follows the cut so that the band shows the right part of the image.
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(kWidth, kHeight, 32)));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(host.BitBlt(RECTL{3, 20, 26, 37}, Gradient(), POINTL{0, 0}));
  ASSERT_TRUE(host.EndPage());
  std::vector<FakeCall> copies = Calls(INDEX_DrvCopyBits);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(Str(copies[0].rect), Str(RECTL{3, 20, 26, 32}));
  EXPECT_EQ(Str(copies[1].rect), Str(RECTL{3, 0, 26, 5}));
  ASSERT_TRUE(host.EndDoc());
  Page page = Pages().at(0);
  // Image row 12 (green 180) lands on page row 32, the second band's first line.
  EXPECT_EQ(page.At(3 + 4, 32), RGB(44, 180, 199));
  EXPECT_EQ(page.At(3 + 4, 31), RGB(44, 165, 202));
}

struct FillCase {
  const char* name;
  DWORD fail;
  FLONG caps;
  bool fillPathNeedsCaps;
  FLONG hooks;
  const char* calls;  // the drawing hooks the fill reaches
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class PathFill : public HostTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(PathFill, GdiFillsWhatTheDriverDoesNotAndTheResultIsTheSame) {
  const FillCase& c = GetParam();
  Path triangle;
  triangle.MoveTo({10, 5});
  triangle.LineTo({100, 40});
  triangle.LineTo({20, 80});
  triangle.Close();
  auto draw = [&](const FakeSettings& settings, HostOptions options) {
    GdiHost host(options);
    EXPECT_TRUE(Open(host, settings));
    EXPECT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
    EXPECT_TRUE(host.StartPage());
    EXPECT_TRUE(host.FillPath(triangle, Brush::Hatch(HS_CROSS, RGB(200, 0, 0), RGB(255, 255, 0))));
    EXPECT_TRUE(host.EndPage());
    EXPECT_EQ(host.LastPageDrawFailures(), 0);
    EXPECT_TRUE(host.EndDoc());
    return Pages().back();
  };
  Page reference = draw(Settings(kWidth, kHeight, 0), HostOptions{});
  std::size_t before = CallCount();
  FakeSettings settings = Settings(kWidth, kHeight, 0);
  settings.fail = c.fail;
  settings.graphicsCaps = c.caps;
  settings.hooks = c.hooks;
  HostOptions options;
  options.fillPathNeedsCaps = c.fillPathNeedsCaps;
  Page page = draw(settings, options);
  std::string hooks;
  std::vector<FakeCall> calls = Calls();
  for (std::size_t i = before; i < calls.size(); ++i)
    if (hosttest::IsDrawingHook(calls[i].index))
      hooks += (hooks.empty() ? "" : " ") + std::string(hosttest::HookName(calls[i].index));
  EXPECT_EQ(hooks.substr(0, std::string(c.calls).size()), c.calls);
  EXPECT_TRUE(page == reference);
  EXPECT_EQ(page.At(30, 40), RGB(200, 0, 0)) << "a hatch line inside the triangle";
}

constexpr FLONG kHooks = HOOK_BITBLT | HOOK_FILLPATH | HOOK_PAINT | HOOK_COPYBITS;
constexpr FLONG kFills = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;

INSTANTIATE_TEST_SUITE_P(
    Routes, PathFill,
    ::testing::Values(FillCase{"DriverFills", 0, kFills, true, kHooks, "FillPath"},
                      FillCase{"DriverDeclines", kFakeDeclineFillPath, kFills, true, kHooks, "FillPath Paint"},
                      FillCase{"NotOfferedWithoutCaps", 0, GCAPS_WINDINGFILL, true, kHooks, "Paint"},
                      FillCase{"OfferedWhenSwitchedOff", 0, 0, false, kHooks, "FillPath"},
                      // Without the paint hook the engine paints, through the driver's blits.
                      FillCase{"EnginePaints", kFakeDeclineFillPath, kFills, true, kHooks & ~HOOK_PAINT,
                               "FillPath BitBlt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
