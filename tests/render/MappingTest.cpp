// Page mapping: quarter and half turns, the cell offset and the resolution
// scaling, against rectangles worked out by hand.
#include <gtest/gtest.h>

#include "PageMapping.h"
#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

// `in` mapped by MapRectToPage comes out as `out`.
void ExpectMapped(const PDEV* pdev, const RECTL& in, const RECTL& out) {
  RECTL r = in;
  MapRectToPage(pdev, &r);
  EXPECT_EQ(r.left, out.left);
  EXPECT_EQ(r.top, out.top);
  EXPECT_EQ(r.right, out.right);
  EXPECT_EQ(r.bottom, out.bottom);
}

struct MapCase {
  const char* name;
  uint32_t landscapeSwap;
  bool halfTurn;
  int32_t cellX, cellY;
  int resolution;
  uint16_t flags;
  RECTL in, out;
};

// A logical page of 4,800 x 7,000 (cellWidth x cellHeight), no N-up.
TEST(PageMapping, TurnsOffsetAndScaling) {
  const MapCase cases[] = {
      {"portrait, offset only", 0, false, 10, 20, 600, 0, {100, 200, 300, 400}, {110, 220, 310, 420}},
      {"quarter turn: (x, y) to (y, PH - x)", 1, false, 0, 0, 600, 0, {100, 200, 300, 400}, {200, 4500, 400, 4700}},
      {"quarter and half turn: (x, y) to (PW - y, x)",
       1,
       true,
       0,
       0,
       600,
       0,
       {100, 200, 300, 400},
       {6600, 100, 6800, 300}},
      {"half turn", 0, true, 0, 0, 600, 0, {100, 200, 300, 400}, {4500, 6600, 4700, 6800}},
      {"600 x 1200 doubles y", 0, false, 10, 20, 600, kResolution600x1200, {100, 200, 300, 400}, {110, 440, 310, 840}},
      {"300 drawn doubled doubles both",
       0,
       false,
       10,
       20,
       300,
       kResolutionDoubled300,
       {100, 200, 300, 400},
       {220, 440, 620, 840}},
      {"quarter turn then offset then doubling",
       1,
       false,
       5,
       7,
       600,
       kResolution600x1200,
       {0, 0, 10, 20},
       {5, 2 * (4790 + 7), 25, 2 * (4800 + 7)}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = SyntheticPdev();
    pdev->cellWidth = 4800;
    pdev->cellHeight = 7000;
    pdev->landscapeSwap = c.landscapeSwap;
    if (c.halfTurn) pdev->devmode.Private.PageTurnFlags = kPageTurn180;
    pdev->cellX = c.cellX;
    pdev->cellY = c.cellY;
    pdev->resolution = static_cast<int16_t>(c.resolution);
    pdev->resolutionFlags = c.flags;
    ExpectMapped(pdev.get(), c.in, c.out);
  }
}

// A rectangle reaching past the logical page's far edge: the turned top
// comes out negative; only MapRectToPage clamps it, and never the bottom.
TEST(PageMapping, ClampOfSubtractedEdges) {
  auto pdev = SyntheticPdev();
  pdev->cellWidth = 4800;
  pdev->cellHeight = 7000;
  pdev->landscapeSwap = 1;
  RECTL clamped{100, 200, 4900, 400};
  MapRectToPage(pdev.get(), &clamped);
  EXPECT_EQ(clamped.top, 0);
  EXPECT_EQ(clamped.bottom, 4700);
  RECTL raw{100, 200, 4900, 400};
  MapRectToPageUnclamped(pdev.get(), &raw);
  EXPECT_EQ(raw.top, -100);

  // Half turn: both left and top come from subtractions.
  pdev->landscapeSwap = 0;
  pdev->devmode.Private.PageTurnFlags = kPageTurn180;
  RECTL wide{-50, -60, 4900, 7100};
  MapRectToPage(pdev.get(), &wide);
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.top, 0);
  EXPECT_EQ(wide.right, 4850);
  EXPECT_EQ(wide.bottom, 7060);
  // An unturned rectangle is never clamped: its left was not subtracted.
  pdev->devmode.Private.PageTurnFlags = 0;
  RECTL left{-50, 0, 10, 10};
  MapRectToPage(pdev.get(), &left);
  EXPECT_EQ(left.left, -50);
}

// With N-up the turn runs in the logical page as GDI has it (its cell),
// booklet or not, also where the cell is fitted to the page's shape and so
// shorter than the device page's share (A4 at 600 dpi, 6 up: 1662 of
// 6814 / 3 = 2271 lines): a turn within the share would move the page by the
// difference, into the next cell.
TEST(PageMapping, NupExtents) {
  const struct {
    const char* name;
    int columns, rows;
    uint32_t pageWidth, pageHeight, logicalWidth, logicalHeight;
    uint32_t landscapeSwap;
    bool halfTurn, booklet;
    RECTL in, out;
  } cases[] = {
      {"2 x 2, half turn", 2, 2, 4000, 6000, 2000, 3000, 0, true, false, {0, 0, 100, 100}, {1900, 2900, 2000, 3000}},
      {"2 x 3 fitted, quarter turn", 2, 3, 4760, 6814, 1662, 2380, 1, false, false, {100, 200, 300, 400},
       {200, 1662 - 300, 400, 1662 - 100}},
      {"1 x 2 fitted, quarter turn", 1, 2, 4760, 6814, 3325, 4760, 1, false, false, {100, 200, 300, 400},
       {200, 3325 - 300, 400, 3325 - 100}},
      {"landscape 2 x 3 fitted, half turn", 2, 3, 4760, 6814, 2380, 1662, 0, true, false, {0, 0, 100, 100},
       {2280, 1562, 2380, 1662}},
      {"booklet, quarter turn", 1, 2, 4000, 6000, 2900, 4100, 1, false, true, {100, 200, 300, 400},
       {200, 2900 - 300, 400, 2900 - 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = SyntheticSheet(c.columns, c.rows, c.pageWidth, c.pageHeight);
    pdev->pageWidth = c.pageWidth;
    pdev->pageHeight = c.pageHeight;
    pdev->cellWidth = pdev->logicalWidth = c.logicalWidth;
    pdev->cellHeight = pdev->logicalHeight = c.logicalHeight;
    pdev->landscapeSwap = c.landscapeSwap;
    if (c.halfTurn) pdev->devmode.Private.PageTurnFlags = kPageTurn180;
    if (c.booklet) pdev->devmode.Private.UDdwFinishingMode = 1;
    ExpectMapped(pdev.get(), c.in, c.out);
  }
}

}  // namespace
