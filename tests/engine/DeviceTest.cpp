// Engine calls on a device-managed surface, broken down into a fake
// driver's DrvBitBlt and DrvCopyBits; the rule that a breakdown never calls
// back into itself; brush realisation through DrvRealizeBrush; the call log.
#include <set>
#include <string>

#include "EngineTestSupport.h"

namespace {

using enginetest::TestBitmap;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::Device;
using platform::engine::FontObject;
using platform::engine::PathObject;
using platform::engine::Region;
using platform::engine::StringObject;
using platform::engine::XlateObject;

// Collects a clip's rectangles in right-down order, using a 50-rectangle buffer in the
// count-then-rectangles layout. A null clip gives an empty list.
std::vector<RECTL> ClipRects(CLIPOBJ* pco) {
  std::vector<RECTL> out;
  if (pco == nullptr) return out;
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  struct {
    ULONG c;
    RECTL r[50];
  } buffer;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(pco, sizeof buffer, &buffer.c);
    // The last batch is taken before the loop tests the result that ended the walk.
    out.insert(out.end(), buffer.r, buffer.r + buffer.c);
  } while (more);
  return out;
}

// Temporary bitmaps of a breakdown are gone after the call, so their
// formats and sizes are kept here.
struct Shape {
  ULONG format = 0;
  SIZEL size{0, 0};
  explicit Shape(const SURFOBJ* so = nullptr) {
    if (so) {
      format = so->iBitmapFormat;
      size = so->sizlBitmap;
    }
  }
};

// A copy of each DrvBitBlt call. Clip rectangles and surface shapes are taken during the call
// because these objects may be temporary. complexity is 0xFF when there is no clip.
struct BitBltCall {
  SURFOBJ* target;
  SURFOBJ* source;
  SURFOBJ* mask;
  Shape sourceShape;
  Shape maskShape;
  CLIPOBJ* clip;
  BYTE complexity;
  std::vector<RECTL> clipRects;
  XLATEOBJ* xlate;
  RECTL rect;
  BRUSHOBJ* brush;
  ROP4 rop4;
};

struct CopyBitsCall {
  SURFOBJ* target;
  SURFOBJ* source;
  Shape sourceShape;
  CLIPOBJ* clip;
  RECTL rect;
  POINTL from;
};

struct RealizeCall {
  BRUSHOBJ* brush;
  SURFOBJ* target;
  SURFOBJ* pattern;
  SURFOBJ* mask;
  XLATEOBJ* xlate;
  ULONG hatch;
};

// What the fake driver does with its hooks.
enum class Mode {
  Record,   // note the call, draw nothing
  Band,     // draw on the band bitmap instead of the device surface
  Recurse,  // ask the engine for the same drawing on the device surface again
};

// The hook functions are plain functions, so they share this one global. SetUp resets it for each
// test.
struct FakeDriver {
  Mode mode = Mode::Record;
  SURFOBJ* device = nullptr;
  SURFOBJ* band = nullptr;
  std::vector<BitBltCall> bitBlts;
  std::vector<CopyBitsCall> copyBits;
  std::vector<RealizeCall> realizes;
  // Results of the engine calls the driver makes from inside a hook in Recurse mode.
  std::vector<BOOL> innerResults;
  BOOL realizeResult = TRUE;
  int depth = 0;
  int maxDepth = 0;
};
FakeDriver g_driver;

// Counts how deeply the hooks are nested. A maxDepth above 1 means one hook was entered while
// another was still running.
struct DepthGuard {
  DepthGuard() { g_driver.maxDepth = std::max(g_driver.maxDepth, ++g_driver.depth); }
  ~DepthGuard() { --g_driver.depth; }
};

BOOL FakeBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl, POINTL* pptlSrc,
                POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  DepthGuard guard;
  g_driver.bitBlts.push_back({trg, src, mask, Shape(src), Shape(mask), pco, pco ? pco->iDComplexity : BYTE(0xFF),
                              ClipRects(pco), pxlo, *prcl, pbo, rop4});
  switch (g_driver.mode) {
    case Mode::Record:
      return TRUE;
    case Mode::Band:
      // Only the target is swapped for the band bitmap. The source, mask, clip and brush pass
      // through unchanged.
      return EngBitBlt(trg == g_driver.device ? g_driver.band : trg, src, mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo,
                       pptlBrush, rop4);
    case Mode::Recurse:
      // Three nested requests for drawing on the same device surface. The tests expect each to
      // answer FALSE.
      g_driver.innerResults.push_back(
          EngBitBlt(trg, src, mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo, pptlBrush, rop4));
      g_driver.innerResults.push_back(EngPaint(trg, pco, pbo, pptlBrush, 0x0D0D));
      // Without a source there is nothing to copy, so FALSE is recorded in its place.
      g_driver.innerResults.push_back(src ? EngCopyBits(trg, src, pco, pxlo, prcl, pptlSrc) : FALSE);
      return TRUE;
  }
  return FALSE;
}

BOOL FakeCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl, POINTL* pptl) {
  DepthGuard guard;
  g_driver.copyBits.push_back({dst, src, Shape(src), pco, *prcl, *pptl});
  switch (g_driver.mode) {
    case Mode::Record:
      return TRUE;
    case Mode::Band:
      // Both sides are swapped here, so a read-back from the device reads the band bitmap.
      return EngCopyBits(dst == g_driver.device ? g_driver.band : dst, src == g_driver.device ? g_driver.band : src,
                         pco, pxlo, prcl, pptl);
    case Mode::Recurse:
      g_driver.innerResults.push_back(EngCopyBits(dst, src, pco, pxlo, prcl, pptl));
      return TRUE;
  }
  return FALSE;
}

BOOL FakeRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch) {
  g_driver.realizes.push_back({pbo, target, pattern, mask, xlate, hatch});
  // Asking for the realisation from inside it must not start another.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(pbo), nullptr);
  if (!g_driver.realizeResult) return FALSE;
  // The 16-byte block comes from BRUSHOBJ_pvAllocRbrush. The marker written into it is what the
  // brush test reads back. When realizeResult is FALSE nothing is allocated.
  auto* block = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 16));
  if (block == nullptr) return FALSE;
  block[0] = 0xB5B5B5B5;
  return TRUE;
}

// A 64×48 24-bit device surface whose Device holds the three fake hooks. The surface is associated
// for blits, copies and stretches and stays locked through each test.
class DeviceSurface : public ::testing::Test {
 protected:
  static constexpr LONG kWidth = 64;
  static constexpr LONG kHeight = 48;

  void SetUp() override {
    // Resetting the global keeps calls recorded by an earlier test out of this one.
    g_driver = FakeDriver{};
    // The count of 3 must match the length of m_table.
    m_device = std::make_unique<Device>(DRVENABLEDATA{DDI_DRIVER_VERSION_NT4, 3, m_table});
    m_device->SetPdev(reinterpret_cast<DHPDEV>(&g_driver));
    m_handle = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&g_driver), SIZEL{kWidth, kHeight}, BMF_24BPP);
    ASSERT_TRUE(EngAssociateSurface(m_handle, m_device->Handle(), HOOK_BITBLT | HOOK_COPYBITS | HOOK_STRETCHBLT));
    m_so = EngLockSurface(m_handle);
    g_driver.device = m_so;
    g_driver.band = m_band.so();
  }
  void TearDown() override {
    // The surface is unlocked before it is deleted.
    EngUnlockSurface(m_so);
    EngDeleteSurface(m_handle);
  }

  DRVFN m_table[3] = {{INDEX_DrvBitBlt, reinterpret_cast<PFN>(&FakeBitBlt)},
                      {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&FakeCopyBits)},
                      {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&FakeRealizeBrush)}};
  std::unique_ptr<Device> m_device;
  HSURF m_handle = nullptr;
  SURFOBJ* m_so = nullptr;
  // The band has the device's format and size, so Band mode's result compares pixel for pixel with
  // a reference bitmap.
  TestBitmap m_band{BMF_24BPP, kWidth, kHeight};
};

// One page's worth of drawing through every service, the same on any target.
struct Scene {
  // A fixed seed gives the same images, mask, pattern and palette each run. One Scene is drawn on
  // both targets.
  std::mt19937 rng{71};
  TestBitmap image8{BMF_8BPP, 16, 12};
  TestBitmap image24{BMF_24BPP, 20, 20};
  TestBitmap mask{BMF_1BPP, 40, 30};
  std::vector<ULONG> colors;
  HPALETTE palette8 = nullptr, device = nullptr;
  std::unique_ptr<XlateObject> xlate;
  ClipObject clipA{Region::FromRects(std::vector<RECTL>{{2, 2, 30, 20}, {35, 10, 60, 40}})};
  ClipObject clipB{Region(RECTL{5, 5, 50, 45})};
  BrushObject red = BrushObject::Solid(0x0000FF), blue = BrushObject::Solid(0xFF0000);
  BrushObject black = BrushObject::Solid(0), white = BrushObject::Solid(0xFFFFFF);
  BrushObject hatch = BrushObject::Hatch(HS_DIAGCROSS, 0x00A000, 0x404040);
  TestBitmap pattern{BMF_8BPP, 6, 5};
  std::unique_ptr<BrushObject> patterned;
  PathObject triangle, outline;
  FontObject font{2};
  std::unique_ptr<StringObject> text;

  Scene() {
    image8.Randomize(rng);
    image24.Randomize(rng);
    mask.Randomize(rng);
    pattern.Randomize(rng);
    for (int i = 0; i < 256; ++i) colors.push_back(rng() & 0xFFFFFF);
    palette8 = EngCreatePalette(PAL_INDEXED, 256, colors.data(), 0, 0, 0);
    device = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    // Translates the random 256-colour palette to plain RGB for the 8-bit sources and the
    // patterned brush.
    xlate = std::make_unique<XlateObject>(palette8, device);
    patterned = std::make_unique<BrushObject>(BrushObject::Pattern(pattern.so(), xlate->Get()));
    triangle.MoveTo({LTOFX(3), LTOFX(40)});
    triangle.LineTo({LTOFX(60) + 5, LTOFX(30)});
    triangle.BezierTo({LTOFX(40), LTOFX(0)}, {LTOFX(20), LTOFX(0)}, {LTOFX(10), LTOFX(12)});
    triangle.CloseFigure();
    std::vector<POINTL> zigzag{{0, 47}, {20, 3}, {33, 40}, {63, 1}};
    outline.AddPolygon(zigzag);
    text = std::make_unique<StringObject>(font, u"Band 7", POINTL{4, 36});
  }
  ~Scene() {
    EngDeletePalette(palette8);
    EngDeletePalette(device);
  }

  void Draw(SURFOBJ* t) {
    RECTL all{0, 0, 64, 48};
    // Erasing first makes both targets start from the same white page.
    ASSERT_TRUE(EngEraseSurface(t, &all, 0xFFFFFF));
    POINTL org{3, 1};
    ASSERT_TRUE(EngPaint(t, clipA.Get(), red.Get(), nullptr, 0x0D0D));
    // Mix 0x0B0D leaves the destination where the hatch has its background, so the red paint below
    // shows through.
    ASSERT_TRUE(EngPaint(t, clipB.Get(), hatch.Get(), &org, 0x0B0D));
    ASSERT_TRUE(EngFillPath(t, triangle.Get(), clipB.Get(), patterned->Get(), &org, 0x0707, FP_WINDINGMODE));
    ASSERT_TRUE(EngStrokePath(t, outline.Get(), clipA.Get(), nullptr, blue.Get(), nullptr, nullptr, 0x0D0D));
    RECTL opaque = text->Get()->rclBkGround;
    ASSERT_TRUE(EngTextOut(t, text->Get(), font.Get(), clipB.Get(), nullptr, &opaque, black.Get(), white.Get(), nullptr,
                           0x0D0D));
    // left 58 is greater than right 26, so this stretch mirrors the source horizontally.
    RECTL mirrored{58, 4, 26, 30}, source{1, 1, 15, 11};
    ASSERT_TRUE(EngStretchBlt(t, image8.so(), nullptr, clipA.Get(), xlate->Get(), nullptr, nullptr, &mirrored, &source,
                              nullptr, COLORONCOLOR));
    RECTL masked{0, 20, 40, 48};
    POINTL maskPt{2, 3};
    ASSERT_TRUE(EngStretchBlt(t, image8.so(), mask.so(), nullptr, xlate->Get(), nullptr, nullptr, &masked, &source,
                              &maskPt, COLORONCOLOR));
    ASSERT_TRUE(EngStretchBltROP(t, image24.so(), nullptr, clipB.Get(), nullptr, nullptr, &org, &all, &source, nullptr,
                                 COLORONCOLOR, blue.Get(), 0xB8B8));
    RECTL r{10, 8, 30, 28};
    POINTL sp{0, 0};
    ASSERT_TRUE(
        EngBitBlt(t, image24.so(), nullptr, clipA.Get(), nullptr, &r, &sp, nullptr, patterned->Get(), &org, 0x6C6C));
    RECTL r2{30, 0, 64, 30};
    // Where the mask is set the red brush is drawn; elsewhere the destination is kept.
    ASSERT_TRUE(EngBitBlt(t, nullptr, mask.so(), nullptr, nullptr, &r2, nullptr, &maskPt, red.Get(), nullptr, 0xAAF0));
    RECTL r3{40, 30, 56, 42};
    ASSERT_TRUE(EngCopyBits(t, image8.so(), clipB.Get(), xlate->Get(), &r3, &sp));
  }
};

// The reference is drawn straight on a bitmap. The same scene on the device surface is broken down
// into hook calls that Band mode draws on m_band, and the two must match pixel for pixel.
TEST_F(DeviceSurface, BrokenDownDrawingEqualsDrawingOnABitmap) {
  g_driver.mode = Mode::Band;
  Scene scene;
  TestBitmap reference(BMF_24BPP, kWidth, kHeight);
  scene.Draw(reference.so());
  scene.Draw(m_so);
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) ASSERT_EQ(m_band.Get(x, y), reference.Get(x, y)) << x << "," << y;
  EXPECT_EQ(g_driver.maxDepth, 1);  // the driver was never entered twice
  std::set<std::uint32_t> colours;
  for (std::uint32_t p : reference.Pixels()) colours.insert(p);
  EXPECT_GT(colours.size(), 50u);  // the scene really drew something
  EXPECT_FALSE(g_driver.bitBlts.empty());
  EXPECT_FALSE(g_driver.copyBits.empty());
}

TEST_F(DeviceSurface, PaintIsOneBrushBlitWithTheCallersClip) {
  BrushObject brush = BrushObject::Solid(0x123456);
  ClipObject clip{Region::FromRects(std::vector<RECTL>{{0, 0, 10, 10}, {20, 20, 30, 30}})};
  // The XOR pen in both mixes becomes ROP4 0x5A5A. The blit rectangle is the clip's bounds, whose
  // right edge is 30.
  ASSERT_TRUE(EngPaint(m_so, clip.Get(), brush.Get(), nullptr, (R2_XORPEN << 8) | R2_XORPEN));
  ASSERT_EQ(g_driver.bitBlts.size(), 1u);
  const BitBltCall& call = g_driver.bitBlts[0];
  EXPECT_EQ(call.target, m_so);
  EXPECT_EQ(call.source, nullptr);
  EXPECT_EQ(call.mask, nullptr);
  EXPECT_EQ(call.clip, clip.Get());
  EXPECT_EQ(call.brush, brush.Get());
  EXPECT_EQ(call.rop4, 0x5A5Au);
  EXPECT_EQ(call.rect.right, 30);
  EXPECT_TRUE(g_driver.copyBits.empty());
}

// Two path rectangles become one DrvBitBlt whose complex clip is exactly the filled area. Its
// rectangle is the path's bounds, with bottom 30.
TEST_F(DeviceSurface, FillsHandTheDriverTheirAreaAsAClip) {
  PathObject path;
  path.AddRectangle({4, 4, 20, 10});
  path.AddRectangle({10, 12, 14, 30});
  BrushObject brush = BrushObject::Solid(1);
  ASSERT_TRUE(EngFillPath(m_so, path.Get(), nullptr, brush.Get(), nullptr, 0x0D0D, FP_ALTERNATEMODE));
  ASSERT_EQ(g_driver.bitBlts.size(), 1u);
  const BitBltCall& call = g_driver.bitBlts[0];
  EXPECT_EQ(call.complexity, DC_COMPLEX);
  Region expected = Region::FromRects(std::vector<RECTL>{{4, 4, 20, 10}, {10, 12, 14, 30}});
  EXPECT_TRUE(Region::FromRects(call.clipRects) == expected);
  EXPECT_EQ(call.rop4, 0xF0F0u);
  EXPECT_EQ(call.rect.bottom, 30);
}

// A brush-only blit on the device never reaches DrvBitBlt. It is drawn in a temporary bitmap of
// the rectangle's size, 25 − 5 = 20 wide, and handed over with DrvCopyBits.
TEST_F(DeviceSurface, BlitsGoThroughCopyBitsReadingBackOnlyWhenTheRopReadsTheTarget) {
  BrushObject brush = BrushObject::Solid(7);
  RECTL r{5, 6, 25, 16};
  ASSERT_TRUE(EngBitBlt(m_so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.Get(), nullptr, 0xF0F0));
  EXPECT_TRUE(g_driver.bitBlts.empty());  // never the same family
  ASSERT_EQ(g_driver.copyBits.size(), 1u);
  EXPECT_EQ(g_driver.copyBits[0].target, m_so);
  EXPECT_NE(g_driver.copyBits[0].source, m_so);
  EXPECT_EQ(g_driver.copyBits[0].rect.left, 5);
  EXPECT_EQ(g_driver.copyBits[0].sourceShape.size.cx, 20);

  g_driver.copyBits.clear();
  // 0x5A5A reads the destination, so the device is first copied back from (5, 6) and then written.
  // 0xF0F0 above does not read it and needed only one copy.
  ASSERT_TRUE(EngBitBlt(m_so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.Get(), nullptr, 0x5A5A));
  ASSERT_EQ(g_driver.copyBits.size(), 2u);
  EXPECT_EQ(g_driver.copyBits[0].source, m_so);  // read back first
  EXPECT_EQ(g_driver.copyBits[0].from.x, 5);
  EXPECT_EQ(g_driver.copyBits[0].from.y, 6);
  EXPECT_EQ(g_driver.copyBits[1].target, m_so);
}

TEST_F(DeviceSurface, CopyBitsBecomesASourceCopyBlit) {
  TestBitmap src(BMF_8BPP, 8, 8);
  XlateObject xlate = XlateObject::Trivial();
  RECTL r{1, 2, 9, 10};
  POINTL sp{0, 0};
  // A copy onto the device becomes one DrvBitBlt with ROP 0xCCCC, passing the caller's source and
  // translation unchanged.
  ASSERT_TRUE(EngCopyBits(m_so, src.so(), nullptr, xlate.Get(), &r, &sp));
  ASSERT_EQ(g_driver.bitBlts.size(), 1u);
  EXPECT_EQ(g_driver.bitBlts[0].source, src.so());
  EXPECT_EQ(g_driver.bitBlts[0].xlate, xlate.Get());
  EXPECT_EQ(g_driver.bitBlts[0].rop4, 0xCCCCu);
  EXPECT_TRUE(g_driver.copyBits.empty());
  // Reading a device surface takes the driver's DrvCopyBits: refused.
  EXPECT_FALSE(EngCopyBits(src.so(), m_so, nullptr, nullptr, &r, &sp));
}

TEST_F(DeviceSurface, ADeviceSourceIsReadBackThroughCopyBits) {
  // Band mode makes the read-back come from the randomised band bitmap. ROP 0x3333 inverts each
  // source pixel.
  g_driver.mode = Mode::Band;
  std::mt19937 rng(81);
  m_band.Randomize(rng);
  TestBitmap target(BMF_24BPP, 30, 20);
  RECTL r{2, 3, 30, 20};
  POINTL sp{40, 30};  // runs past the device's right and bottom edges
  ASSERT_TRUE(EngBitBlt(target.so(), m_so, nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0x3333));
  ASSERT_EQ(g_driver.copyBits.size(), 1u);
  EXPECT_EQ(g_driver.copyBits[0].source, m_so);
  EXPECT_TRUE(g_driver.bitBlts.empty());
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 30; ++x) {
      // Example: target (2, 3) reads device (40, 30), which is inside. Target (29, 19) would read
      // (67, 46), past the right edge, so it is expected to stay 0.
      LONG sx = x - r.left + sp.x, sy = y - r.top + sp.y;
      bool inside = enginetest::Inside(r, x, y) && sx < kWidth && sy < kHeight;
      ASSERT_EQ(target.Get(x, y), inside ? (~m_band.Get(sx, sy) & 0xFFFFFFu) : 0u) << x << "," << y;
    }
}

TEST_F(DeviceSurface, StretchesReachTheDriverAsPreparedSourceBitmaps) {
  TestBitmap src(BMF_4BPP, 10, 10);
  TestBitmap mask(BMF_1BPP, 10, 10);
  BrushObject brush = BrushObject::Solid(3);
  // The destination runs from x = 40 down to 0 and is 20 tall from a 10×10 source. The source is
  // stretched into a 40×20 bitmap in its own 4-bit format before one DrvBitBlt.
  RECTL d{40, 0, 0, 20}, s{0, 0, 10, 10};  // mirrored, doubled
  ASSERT_TRUE(EngStretchBltROP(m_so, src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                               COLORONCOLOR, brush.Get(), 0xE2E2));
  ASSERT_EQ(g_driver.bitBlts.size(), 1u);
  const BitBltCall& call = g_driver.bitBlts[0];
  EXPECT_EQ(call.sourceShape.format, static_cast<ULONG>(BMF_4BPP));  // the source's own format
  EXPECT_EQ(call.sourceShape.size.cx, 40);
  EXPECT_EQ(call.sourceShape.size.cy, 20);
  EXPECT_EQ(call.rop4, 0xE2E2u);
  EXPECT_EQ(call.brush, brush.Get());
  g_driver.bitBlts.clear();
  ASSERT_TRUE(
      EngStretchBlt(m_so, src.so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
  ASSERT_EQ(g_driver.bitBlts.size(), 1u);
  ASSERT_NE(g_driver.bitBlts[0].mask, nullptr);
  EXPECT_EQ(g_driver.bitBlts[0].maskShape.size.cx, 40);
  EXPECT_EQ(g_driver.bitBlts[0].rop4, 0xAACCu);
}

TEST_F(DeviceSurface, TextIsAnOpaqueBlitAndAMaskedBrushBlit) {
  FontObject font(1);
  StringObject text(font, u"ok", POINTL{2, 10});
  BrushObject fore = BrushObject::Solid(0), back = BrushObject::Solid(0xFFFFFF);
  RECTL opaque = text.Get()->rclBkGround;
  // The opaque rectangle comes first as a background-brush fill. Then the glyphs go as a 1-bit
  // mask with the foreground brush.
  ASSERT_TRUE(
      EngTextOut(m_so, text.Get(), font.Get(), nullptr, nullptr, &opaque, fore.Get(), back.Get(), nullptr, 0x0D0D));
  ASSERT_EQ(g_driver.bitBlts.size(), 2u);
  EXPECT_EQ(g_driver.bitBlts[0].brush, back.Get());
  EXPECT_EQ(g_driver.bitBlts[0].rop4, 0xF0F0u);
  EXPECT_EQ(g_driver.bitBlts[0].mask, nullptr);
  EXPECT_EQ(g_driver.bitBlts[1].brush, fore.Get());
  EXPECT_EQ(g_driver.bitBlts[1].rop4, 0xAAF0u);
  ASSERT_NE(g_driver.bitBlts[1].mask, nullptr);
  EXPECT_EQ(g_driver.bitBlts[1].maskShape.format, static_cast<ULONG>(BMF_1BPP));
}

TEST_F(DeviceSurface, ADriverAskingForTheSameDrawingAgainGetsFalse) {
  // In Recurse mode each hook asks the engine again for drawing on the device surface while it is
  // running. Every such request must answer FALSE, and no hook may be entered twice.
  g_driver.mode = Mode::Recurse;
  BrushObject brush = BrushObject::Solid(9);
  TestBitmap src(BMF_24BPP, 8, 8);
  RECTL r{0, 0, 8, 8};
  POINTL sp{0, 0};
  ASSERT_TRUE(EngPaint(m_so, nullptr, brush.Get(), nullptr, 0x0D0D));
  ASSERT_TRUE(EngCopyBits(m_so, src.so(), nullptr, nullptr, &r, &sp));
  ASSERT_TRUE(EngBitBlt(m_so, src.so(), nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0x6666));
  ASSERT_FALSE(g_driver.innerResults.empty());
  for (BOOL inner : g_driver.innerResults) EXPECT_FALSE(inner);
  EXPECT_EQ(g_driver.maxDepth, 1);
}

TEST_F(DeviceSurface, WithoutTheHookTheDeviceCannotBeDrawn) {
  // Created with no driver surface handle and, at first, associated with no device.
  HSURF other = EngCreateDeviceSurface(nullptr, SIZEL{10, 10}, BMF_24BPP);
  SURFOBJ* so = EngLockSurface(other);
  BrushObject brush = BrushObject::Solid(1);
  EXPECT_FALSE(EngPaint(so, nullptr, brush.Get(), nullptr, 0x0D0D));  // not associated at all
  ASSERT_TRUE(EngAssociateSurface(other, m_device->Handle(), HOOK_COPYBITS));
  EXPECT_FALSE(EngPaint(so, nullptr, brush.Get(), nullptr, 0x0D0D));  // no HOOK_BITBLT
  RECTL r{0, 0, 5, 5};
  // The brush-only blit needs only DrvCopyBits, as in the read-back test above, so HOOK_COPYBITS
  // is enough. DrvBitBlt is never called.
  EXPECT_TRUE(EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.Get(), nullptr, 0xF0F0));
  EngUnlockSurface(so);
  EngDeleteSurface(other);
  EXPECT_TRUE(g_driver.bitBlts.empty());
}

TEST_F(DeviceSurface, BrushesAreRealisedOnceThroughTheDriver) {
  BrushObject solid = BrushObject::Solid(0x00336699);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid.Get()), nullptr);  // no target surface yet
  solid.SetTarget(m_so);
  // Setting the target lets the first query realise the brush through DrvRealizeBrush. The second
  // query returns the same block without another realisation.
  auto* rbrush = static_cast<ULONG*>(BRUSHOBJ_pvGetRbrush(solid.Get()));
  ASSERT_NE(rbrush, nullptr);
  EXPECT_EQ(rbrush[0], 0xB5B5B5B5u);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid.Get()), rbrush);
  ASSERT_EQ(g_driver.realizes.size(), 1u);
  EXPECT_EQ(solid.RealizeCalls(), 1);
  const RealizeCall& call = g_driver.realizes[0];
  EXPECT_EQ(call.brush, solid.Get());
  EXPECT_EQ(call.target, m_so);
  EXPECT_EQ(call.pattern, nullptr);
  EXPECT_EQ(call.hatch, 0x80336699u);  // RB_DITHERCOLOR with the colour
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid.Get()), 0x336699u);

  // A hatch is realised from an 8-pixel-wide 1-bit pattern. Its translation maps 0 to the
  // background colour and 1 to the foreground colour. iSolidColor of 0xFFFFFFFF marks the brush as
  // not solid.
  BrushObject hatch = BrushObject::Hatch(HS_BDIAGONAL, 0x0000FF, 0x00FFFF);
  hatch.SetTarget(m_so);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(hatch.Get()), nullptr);
  const RealizeCall& h = g_driver.realizes.back();
  EXPECT_EQ(h.hatch, static_cast<ULONG>(HS_BDIAGONAL));
  ASSERT_NE(h.pattern, nullptr);
  EXPECT_EQ(h.pattern->iBitmapFormat, static_cast<ULONG>(BMF_1BPP));
  EXPECT_EQ(h.pattern->sizlBitmap.cx, 8);
  ASSERT_NE(h.xlate, nullptr);
  EXPECT_EQ(XLATEOBJ_iXlate(h.xlate, 0), 0x00FFFFu);
  EXPECT_EQ(XLATEOBJ_iXlate(h.xlate, 1), 0x0000FFu);
  EXPECT_EQ(hatch.Get()->iSolidColor, 0xFFFFFFFFu);

  // When the driver refuses, the query answers null and pvRbrush stays unset.
  g_driver.realizeResult = FALSE;
  BrushObject refused = BrushObject::Solid(1);
  refused.SetTarget(m_so);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(refused.Get()), nullptr);
  EXPECT_EQ(refused.Get()->pvRbrush, nullptr);
}

TEST(CallLog, RecordsEngineCallsAndCanLeavePixelsAlone) {
  TestBitmap bmp(BMF_8BPP, 8, 8), src(BMF_8BPP, 8, 8);
  src.FillBytes(5);
  BrushObject brush = BrushObject::Solid(1);
  RECTL r{1, 1, 4, 4};
  POINTL sp{0, 0};
  // With logging on and the argument true, engine calls are recorded without drawing.
  platform::engine::StartCallLog(true);
  EXPECT_TRUE(EngBitBlt(bmp.so(), src.so(), nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_TRUE(EngPaint(bmp.so(), nullptr, brush.Get(), nullptr, 0x0D0D));
  std::vector<platform::engine::EngineCall> calls = platform::engine::TakeCallLog();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "EngBitBlt");
  EXPECT_EQ(calls[0].target, bmp.so());
  EXPECT_EQ(calls[0].source, src.so());
  EXPECT_EQ(calls[0].rop4, 0xCCCCu);
  EXPECT_EQ(calls[0].rect.right, 4);
  EXPECT_EQ(calls[1].function, "EngPaint");
  EXPECT_EQ(calls[1].rop4, 0x0D0Du);
  // (2, 2) lies inside r, so 0 here shows the source's 5s were not copied while logging.
  EXPECT_EQ(bmp.Get(2, 2), 0u);  // nothing drawn
  // Stopped: calls draw again and are not recorded.
  EXPECT_TRUE(EngBitBlt(bmp.so(), src.so(), nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(bmp.Get(2, 2), 5u);
  EXPECT_TRUE(platform::engine::TakeCallLog().empty());
}

}  // namespace
