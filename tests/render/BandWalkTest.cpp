// Surfaces of both rendering modes and the band walk: band sizes from the
// band count, origins worked out by hand for walks from either end, and the
// rows each band puts out covering the page exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RenderTestSupport.h"
#include "Surfaces.h"

namespace {

using namespace rendertest;

struct Band {
  POINTL origin;
  long long outBefore, outAfter;  // rows put out before and after this band (8 x bandLinesDone)
};

class BandWalk : public RenderTest {
 protected:
  // A PDEV in BandingMode with its surface, locked as GDI locks it.
  void Open(const char16_t* printer, const DevmodeEdit& edit) {
    m_enabled = Enable(printer, [&](DriverDevmode& d) {
      d.Private.BlackFinishFlags |= kBlackFinishBanding;
      if (edit) edit(d);
    });
    ASSERT_TRUE(m_enabled && m_enabled->pdev);
    m_surface = DrvEnableSurface(reinterpret_cast<DHPDEV>(m_enabled->pdev));
    ASSERT_NE(m_surface, nullptr);
    m_so = EngLockSurface(m_surface);
    ASSERT_NE(m_so, nullptr);
  }
  void TearDown() override {
    platform::engine::SetAbortAfterChecks(0);
    if (m_so) EngUnlockSurface(m_so);
    if (m_enabled && m_enabled->pdev) DrvDisableSurface(reinterpret_cast<DHPDEV>(m_enabled->pdev));
    Disable(m_enabled);
    EXPECT_EQ(platform::engine::LiveSurfaceCount(), 0u);
    RenderTest::TearDown();
  }

  // The whole walk of one page, as GDI walks it.
  std::vector<Band> Walk() {
    std::vector<Band> bands;
    PDEV* p = m_enabled->pdev;
    POINTL origin{};
    EXPECT_TRUE(DrvStartBanding(m_so, &origin));
    for (int guard = 0; guard < 200 && !(origin.x == -1 && origin.y == -1); ++guard) {
      Band band{origin, 8LL * p->bandLinesDone, 0};
      if (!DrvNextBand(m_so, &origin)) {
        ADD_FAILURE() << "DrvNextBand failed";
        break;
      }
      band.outAfter = 8LL * p->bandLinesDone;
      bands.push_back(band);
    }
    return bands;
  }

  std::unique_ptr<Enabled> m_enabled;
  HSURF m_surface = nullptr;
  SURFOBJ* m_so = nullptr;
};

std::vector<LONG> Along(const std::vector<Band>& bands, bool x) {
  std::vector<LONG> out;
  for (const Band& b : bands) out.push_back(x ? b.origin.x : b.origin.y);
  return out;
}

// The rows each band puts out, counted from the edge the walk starts at,
// lie inside the band and tile the extent once; only the first band of a
// walk from the far end repeats, putting out nothing the first time.
void ExpectCoverage(const std::vector<Band>& bands, long long extent, long long bandExtent, bool alongX, bool farEnd) {
  long long covered = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    SCOPED_TRACE(i);
    const Band& b = bands[i];
    const long long from = std::min(b.outBefore, extent), to = std::min(b.outAfter, extent);
    if (farEnd && i == 0) {
      EXPECT_EQ(from, to);  // rendered once without output
      continue;
    }
    if (i > 0) {
      const POINTL& prev = bands[i - 1].origin;
      const bool repeat = prev.x == b.origin.x && prev.y == b.origin.y;
      EXPECT_EQ(repeat, farEnd && i == 1);
    }
    EXPECT_EQ(from, covered);
    EXPECT_GT(to, from);
    covered = to;
    const long long origin = alongX ? b.origin.x : b.origin.y;
    const long long low = farEnd ? extent - to : from, high = farEnd ? extent - from : to;
    EXPECT_GE(low, origin);
    EXPECT_LE(high, origin + bandExtent);
  }
  EXPECT_EQ(covered, extent);
}

// A4 portrait at 600 dpi: 6,814 lines, 6814 / 512 + 1 = 14 bands raised to
// 15 before the first allocation: bands of 456 lines (454 rounded up to 8),
// 4,768 pixels wide (4,760 rounded up to 32).
TEST_F(BandWalk, PortraitWalksDownThePage) {
  Open(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
  });
  PDEV* p = m_enabled->pdev;
  EXPECT_EQ(p->bandCount, 15u);
  EXPECT_EQ(p->bandWidth, 4768u);
  EXPECT_EQ(p->bandHeight, 456u);
  EXPECT_EQ(m_so->sizlBitmap.cx, 4768);
  EXPECT_EQ(m_so->sizlBitmap.cy, 456);
  EXPECT_TRUE(p->state & kStateBandSurface);
  EXPECT_TRUE(platform::engine::IsBandingSurface(m_surface));
  EXPECT_EQ(platform::engine::SurfaceHooks(m_surface), kBandingHooks);
  ASSERT_NE(p->bandSurfObj, nullptr);
  EXPECT_EQ(p->bandSurfObj->dhpdev, reinterpret_cast<DHPDEV>(p));
  EXPECT_EQ(p->bandSurfObj->lDelta, 3 * 4768);

  const std::vector<Band> bands = Walk();
  std::vector<LONG> expected;
  for (LONG y = 0; y <= 6384; y += 456) expected.push_back(y);
  EXPECT_EQ(Along(bands, false), expected);
  for (const Band& b : bands) EXPECT_EQ(b.origin.x, 0);
  ExpectCoverage(bands, 6814, 456, false, false);
  // The band walk ended the page: a DrvSendPage after it finds nothing to do.
  EXPECT_TRUE(DrvSendPage(m_so));
}

// Turned by 180 degrees the walk starts at the far end (6814 - 456), names
// that band twice, and its last band is clamped to the top edge.
TEST_F(BandWalk, TurnedPortraitWalksUpFromTheFarEnd) {
  Open(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.UDPrintMode = 1;
    d.Private.PortraitTurned = 1;
  });
  PDEV* p = m_enabled->pdev;
  ASSERT_EQ(p->devmode.Private.PageTurnFlags & kPageTurn180, kPageTurn180);
  const std::vector<Band> bands = Walk();
  std::vector<LONG> expected{6358};
  for (LONG y = 6358; y >= 430; y -= 456) expected.push_back(y);
  expected.push_back(0);
  EXPECT_EQ(Along(bands, false), expected);
  ExpectCoverage(bands, 6814, 456, false, true);
}

// Landscape: the logical page is 6,814 x 4,760 and the bands run across it,
// 619 rounded up to 624 pixels wide (11 bands), from the far end unless the
// page is turned.
TEST_F(BandWalk, LandscapeWalksAcrossFromTheFarEnd) {
  Open(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9, DMORIENT_LANDSCAPE);
    SetQuality(d, -2);
  });
  PDEV* p = m_enabled->pdev;
  EXPECT_EQ(p->bandCount, 11u);
  EXPECT_EQ(p->bandWidth, 624u);
  EXPECT_EQ(p->bandHeight, 4768u);
  const std::vector<Band> bands = Walk();
  std::vector<LONG> expected{6190};
  for (LONG x = 6190; x >= 574; x -= 624) expected.push_back(x);
  expected.push_back(0);
  EXPECT_EQ(Along(bands, true), expected);
  for (const Band& b : bands) EXPECT_EQ(b.origin.y, 0);
  ExpectCoverage(bands, 6814, 624, true, true);
}

TEST_F(BandWalk, TurnedLandscapeWalksAcrossFromTheNearEnd) {
  Open(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9, DMORIENT_LANDSCAPE);
    SetQuality(d, -2);
    d.Private.UDPrintMode = 1;
    d.Private.LandscapeDirection = 0;
  });
  ASSERT_EQ(m_enabled->pdev->devmode.Private.PageTurnFlags & kPageTurn180, kPageTurn180);
  const std::vector<Band> bands = Walk();
  std::vector<LONG> expected;
  for (LONG x = 0; x <= 6240; x += 624) expected.push_back(x);
  EXPECT_EQ(Along(bands, true), expected);
  ExpectCoverage(bands, 6814, 624, true, false);
}

// Two pages in a row: every page starts its walk afresh.
TEST_F(BandWalk, EveryPageWalksAgain) {
  Open(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 1);
    SetQuality(d, -1);
  });
  const std::vector<Band> first = Walk();
  const std::vector<Band> second = Walk();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Along(first, false), Along(second, false));
  ExpectCoverage(second, 3200, m_enabled->pdev->bandHeight, false, false);
}

// The band bitmap is white after every band.
TEST_F(BandWalk, BandIsErasedAfterEachBand) {
  Open(kColourPrinter, [](DriverDevmode& d) { SetQuality(d, -1); });
  PDEV* p = m_enabled->pdev;
  const std::size_t bytes = 3ull * p->bandWidth * p->bandHeight;
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(m_so, &origin));
  std::fill(p->bandBits, p->bandBits + bytes, 0x12);
  ASSERT_TRUE(DrvNextBand(m_so, &origin));
  EXPECT_TRUE(std::all_of(p->bandBits, p->bandBits + bytes, [](BYTE b) { return b == 0xFF; }));
}

TEST_F(BandWalk, AbortFailsTheBand) {
  Open(kColourPrinter, {});
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(m_so, &origin));
  platform::engine::SetAbortAfterChecks(1);
  EXPECT_FALSE(DrvNextBand(m_so, &origin));
}

class BandMemory : public RenderTest {};

// A4 at 300 dpi: 3,407 lines start at 3407 / 512 + 1 = 7 bands, raised to 8
// for the first try (432-line bands); when that allocation fails the count
// grows to 9 (384 lines).
TEST_F(BandMemory, CountGrowsUntilTheMemoryIsHad) {
  for (int failures : {0, 1}) {
    SCOPED_TRACE(failures);
    auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
      SetPaper(d, 9);
      SetQuality(d, -1);
      d.Private.BlackFinishFlags |= kBlackFinishBanding;
    });
    ASSERT_TRUE(e && e->pdev);
    auto dhpdev = reinterpret_cast<DHPDEV>(e->pdev);
    // Only the first try's band memory fails; the next one is had.
    if (failures) platform::HeapFailNthAllocation(1);
    HSURF surface = DrvEnableSurface(dhpdev);
    platform::HeapFailNthAllocation(0);
    ASSERT_NE(surface, nullptr);
    const uint32_t expectedCount = failures ? 9u : 8u;
    EXPECT_EQ(e->pdev->bandCount, expectedCount);
    EXPECT_EQ(e->pdev->bandHeight, failures ? 384u : 432u);
    DrvDisableSurface(dhpdev);
    Disable(e);
  }
}

// PlaneMode: a device surface of the logical page over whole-page planes.
TEST_F(BandMemory, PlaneModeSurface) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.BlackFinishFlags &= ~kBlackFinishBanding;
  });
  ASSERT_TRUE(e && e->pdev);
  auto dhpdev = reinterpret_cast<DHPDEV>(e->pdev);
  const std::size_t before = platform::HeapLiveBlocks();
  HSURF surface = DrvEnableSurface(dhpdev);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface, e->pdev->surface);
  EXPECT_FALSE(platform::engine::IsBandingSurface(surface));
  EXPECT_EQ(platform::engine::SurfaceHooks(surface), kPlaneHooks);
  EXPECT_EQ(e->pdev->surfaceSize.cx, 4760);
  EXPECT_EQ(e->pdev->surfaceSize.cy, 6814);
  // C, M, Y and K planes of (6814 + 1) x 595 bytes.
  for (int plane = kPlaneC; plane <= kPlaneK; ++plane) {
    ASSERT_NE(e->pdev->planes.plane[plane], nullptr);
    EXPECT_EQ(GlobalSize(e->pdev->planes.plane[plane]), 6815u * 595u);
  }
  EXPECT_EQ(e->pdev->planes.plane[kPlaneSetAsideK], nullptr);
  DrvDisableSurface(dhpdev);
  EXPECT_EQ(platform::HeapLiveBlocks(), before);
  EXPECT_EQ(e->pdev->planes.plane[kPlaneK], nullptr);
  Disable(e);
}

// A monochrome job has only the K plane.
TEST_F(BandMemory, MonochromeJobHasOnlyK) {
  auto e = Enable(kMonoPrinter);
  ASSERT_TRUE(e && e->pdev);
  auto dhpdev = reinterpret_cast<DHPDEV>(e->pdev);
  ASSERT_NE(DrvEnableSurface(dhpdev), nullptr);
  EXPECT_EQ(e->pdev->planes.plane[kPlaneC], nullptr);
  EXPECT_NE(e->pdev->planes.plane[kPlaneK], nullptr);
  DrvDisableSurface(dhpdev);
  Disable(e);
}

}  // namespace
