// Page layout: N-up placement for every order code, order codes, binding
// edges and offsets, turns, right-alignment, cell origins and frames, on
// PDEVs built in test memory; then N-up, booklet and binding geometry of
// enabled PDEVs, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PageLayout.h"
#include "PageMapping.h"
#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

// The page index that lands in each cell, row by row ("0 1 / 2 3"), with
// cells of 1,000 x 1,500 pixels.
std::string Picture(PDEV* pdev, int cellsAcross, int cellsDown, int pages) {
  std::vector<std::vector<int>> grid(cellsDown, std::vector<int>(cellsAcross, -1));
  for (int k = 0; k < pages; ++k) {
    pdev->sheetPageIndex = static_cast<uint32_t>(k);
    PlaceLogicalPage(pdev);
    int x = (pdev->cellX - pdev->bindingOffsetX) / 1000, y = (pdev->cellY - pdev->bindingOffsetY) / 1500;
    if (x < 0 || x >= cellsAcross || y < 0 || y >= cellsDown) return "page " + std::to_string(k) + " off the sheet";
    grid[y][x] = k;
  }
  std::ostringstream out;
  for (int y = 0; y < cellsDown; ++y) {
    if (y) out << " / ";
    for (int x = 0; x < cellsAcross; ++x) out << (x ? " " : "") << grid[y][x];
  }
  return out.str();
}

struct OrderCase {
  int columns, rows;
  uint32_t code;
  const char* picture;
};

// Reading orders: 1 rows left to right, 2 columns top down, 4 rows right to
// left, 8 columns from the right, 16/32/48/64 the same from the bottom.
const OrderCase kOrderCases[] = {
    {1, 2, 1, "0 / 1"},
    {1, 2, 2, "0 / 1"},
    {1, 2, 16, "1 / 0"},
    {1, 2, 64, "1 / 0"},
    {2, 2, 1, "0 1 / 2 3"},
    {2, 2, 2, "0 2 / 1 3"},
    {2, 2, 4, "1 0 / 3 2"},
    {2, 2, 8, "2 0 / 3 1"},
    {2, 2, 16, "2 3 / 0 1"},
    {2, 2, 32, "1 3 / 0 2"},
    {2, 2, 48, "3 2 / 1 0"},
    {2, 2, 64, "3 1 / 2 0"},
    {2, 3, 1, "0 1 / 2 3 / 4 5"},
    {2, 3, 2, "0 3 / 1 4 / 2 5"},
    {2, 3, 4, "1 0 / 3 2 / 5 4"},
    {2, 3, 8, "3 0 / 4 1 / 5 2"},
    {2, 3, 16, "4 5 / 2 3 / 0 1"},
    {2, 3, 32, "2 5 / 1 4 / 0 3"},
    {2, 3, 48, "5 4 / 3 2 / 1 0"},
    {2, 3, 64, "5 2 / 4 1 / 3 0"},
    {3, 3, 1, "0 1 2 / 3 4 5 / 6 7 8"},
    {3, 3, 2, "0 3 6 / 1 4 7 / 2 5 8"},
    {3, 3, 4, "2 1 0 / 5 4 3 / 8 7 6"},
    {3, 3, 8, "6 3 0 / 7 4 1 / 8 5 2"},
    {3, 3, 16, "6 7 8 / 3 4 5 / 0 1 2"},
    {3, 3, 32, "2 5 8 / 1 4 7 / 0 3 6"},
    {3, 3, 48, "8 7 6 / 5 4 3 / 2 1 0"},
    {3, 3, 64, "8 5 2 / 7 4 1 / 6 3 0"},
    {4, 4, 1, "0 1 2 3 / 4 5 6 7 / 8 9 10 11 / 12 13 14 15"},
    {4, 4, 2, "0 4 8 12 / 1 5 9 13 / 2 6 10 14 / 3 7 11 15"},
    {4, 4, 4, "3 2 1 0 / 7 6 5 4 / 11 10 9 8 / 15 14 13 12"},
    {4, 4, 8, "12 8 4 0 / 13 9 5 1 / 14 10 6 2 / 15 11 7 3"},
    {4, 4, 16, "12 13 14 15 / 8 9 10 11 / 4 5 6 7 / 0 1 2 3"},
    {4, 4, 32, "3 7 11 15 / 2 6 10 14 / 1 5 9 13 / 0 4 8 12"},
    {4, 4, 48, "15 14 13 12 / 11 10 9 8 / 7 6 5 4 / 3 2 1 0"},
    {4, 4, 64, "15 11 7 3 / 14 10 6 2 / 13 9 5 1 / 12 8 4 0"},
    // The landscape half of the order word places the same way.
    {2, 2, 0x20000, "0 2 / 1 3"},
    {3, 3, 0x400000, "8 5 2 / 7 4 1 / 6 3 0"},
};

TEST(NupPlacement, EveryOrderCodeOnEveryGrid) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " code " + std::to_string(c.code));
    auto pdev = SyntheticSheet(c.columns, c.rows, 1000u * c.columns, 1500u * c.rows);
    pdev->nupOrderFront = c.code;
    pdev->bindingOffsetX = 7;
    pdev->bindingOffsetY = 11;
    EXPECT_EQ(Picture(pdev.get(), c.columns, c.rows, c.columns * c.rows), c.picture);
  }
}

// Fed long edge first, the grid runs rows across (the sheet area's height
// divided by the rows) and columns down (its width by the columns).
TEST(NupPlacement, FeedRotatedGrid) {
  auto pdev = SyntheticSheet(2, 3, 3000, 3000);
  pdev->feedRotated = 1;
  pdev->nupOrderFront = 1;
  EXPECT_EQ(Picture(pdev.get(), 3, 2, 6), "0 1 2 / 3 4 5");
}

TEST(NupPlacement, WithoutNupThePageSitsAtTheBindingOffset) {
  auto pdev = SyntheticPdev();
  pdev->bindingOffsetX = 236;
  pdev->bindingOffsetY = 169;
  PlaceLogicalPage(pdev.get());
  EXPECT_EQ(pdev->cellX, 236);
  EXPECT_EQ(pdev->cellY, 169);
}

struct NupOrderCase {
  const char* name;
  uint32_t nupOrder;
  bool landscapeSheet, feedRotated, turned;
  int columns, rows;
  uint32_t front, back;
};

TEST(NupOrder, FrontAndBackCodes) {
  const NupOrderCase cases[] = {
      {"portrait 1, square grid", 0x1, false, false, false, 2, 2, 1, 48},
      {"portrait 2, 1x2 grid", 0x2, false, false, false, 1, 2, 0x100000, 0x40000},
      {"portrait 4, fed long edge, square", 0x4, false, true, false, 2, 2, 2, 64},
      {"portrait 8, fed long edge, 1x2", 0x8, false, true, false, 1, 2, 8, 0x200000},
      {"landscape 1, square grid", 0x10000, true, false, false, 2, 2, 0x200000, 0x80000},
      {"landscape 4, 1x2 grid", 0x40000, true, false, false, 1, 2, 0x40000, 16},
      {"turned page swaps the codes", 0x1, false, false, true, 2, 2, 48, 1},
      {"unknown order", 0x0, false, false, false, 2, 2, 0, 0},
  };
  for (const NupOrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = SyntheticSheet(c.columns, c.rows, 2000, 3000);
    pdev->devmode.Private.NupOrder = c.nupOrder;
    if (c.landscapeSheet) pdev->nupFlags |= kNupSheetLandscape;
    pdev->feedRotated = c.feedRotated;
    if (c.turned) pdev->devmode.Private.PageTurnFlags = kPageTurn180;
    EXPECT_EQ(GetNupOrder(pdev.get()), c.front);
    EXPECT_EQ(pdev->nupOrderFront, c.front);
    EXPECT_EQ(pdev->nupOrderBack, c.back);
  }
}

// The back code serves the back side of long-edge duplex (short-edge when
// fed long edge first).
TEST(NupOrder, BackSideTakesTheBackCode) {
  auto pdev = SyntheticSheet(2, 2, 2000, 3000);
  pdev->devmode.Private.NupOrder = 0x1;
  pdev->devmode.Public.dmDuplex = DMDUP_VERTICAL;
  pdev->duplexSide = kDuplexBack;
  EXPECT_EQ(GetNupOrder(pdev.get()), 48u);
  pdev->devmode.Public.dmDuplex = DMDUP_HORIZONTAL;
  EXPECT_EQ(GetNupOrder(pdev.get()), 1u);
  pdev->duplexSide = kDuplexFront;
  pdev->devmode.Public.dmDuplex = DMDUP_VERTICAL;
  EXPECT_EQ(GetNupOrder(pdev.get()), 1u);
}

TEST(Binding, EdgeByAreaFeedAndDuplex) {
  struct Case {
    uint16_t area;
    bool feedRotated, duplex, moveOnDuplex;
    uint32_t edge;
  } cases[] = {
      {0x1, false, false, false, 1}, {0x2, false, false, false, 2}, {0x4, false, false, false, 4},
      {0x3, false, true, true, 1},   {0x2, false, true, true, 4},   {0x1, true, false, false, 2},
      {0x4, true, false, false, 1},  {0x1, true, true, true, 4},    {0x3, true, true, true, 2},
      {0x1, false, true, false, 1},  {0x1, false, false, true, 1},  {0x5, false, false, false, 0},
      {0x0, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area) + (c.feedRotated ? " fed" : "") + (c.duplex ? " duplex" : "") +
                 (c.moveOnDuplex ? " moved" : ""));
    auto pdev = SyntheticPdev();
    pdev->devmode.Private.BindingArea = c.area;
    pdev->devmode.Private.BindingOption = c.moveOnDuplex ? 1 : 0;
    pdev->devmode.Public.dmDuplex = c.duplex ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
    pdev->feedRotated = c.feedRotated;
    EXPECT_EQ(SelectBindingEdge(pdev.get()), 0);
    EXPECT_EQ(pdev->bindingEdge, c.edge);
  }
}

// 10 mm at 600 dpi is 236 pixels; booklets bind twice the width.
TEST(Binding, MarginInPixels) {
  auto pdev = SyntheticPdev();
  pdev->devmode.Private.BindingArea = 0x11;
  pdev->devmode.Private.BindingWidth = 100;
  EXPECT_EQ(SelectBindingEdge(pdev.get()), 236);
  pdev->resolution = 300;
  EXPECT_EQ(SelectBindingEdge(pdev.get()), 118);
  pdev->devmode.Private.UDdwFinishingMode = 1;
  EXPECT_EQ(SelectBindingEdge(pdev.get()), 236);
}

TEST(Binding, OffsetsByEdgeAndPage) {
  struct Case {
    uint32_t edge;
    bool duplex;
    uint32_t page;
    int32_t x, y;
  } cases[] = {
      {1, false, 1, 40, 7}, {2, false, 2, 7, 40}, {2, true, 1, 7, 40}, {2, true, 2, 7, 0},  {3, false, 1, 0, 7},
      {4, false, 1, 7, 0},  {4, true, 1, 7, 0},   {4, true, 2, 7, 40}, {0, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.edge) + (c.duplex ? " duplex page " : " page ") + std::to_string(c.page));
    auto pdev = SyntheticPdev();
    pdev->bindingEdge = c.edge;
    pdev->bindingMargin = 40;
    pdev->bindingShift = 7;
    pdev->devmode.Public.dmDuplex = c.duplex ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
    SetBindingOffsets(pdev.get(), c.page);
    EXPECT_EQ(pdev->bindingOffsetX, c.x);
    EXPECT_EQ(pdev->bindingOffsetY, c.y);
  }
  // A booklet takes the shift across and the margin down, whatever the edge.
  auto booklet = SyntheticPdev();
  booklet->devmode.Private.UDdwFinishingMode = 1;
  booklet->bindingEdge = 3;
  booklet->bindingMargin = 40;
  booklet->bindingShift = 7;
  SetBindingOffsets(booklet.get(), 2);
  EXPECT_EQ(booklet->bindingOffsetX, 7);
  EXPECT_EQ(booklet->bindingOffsetY, 40);
}

// Later pages of an N-up sheet keep the edge of its first page.
TEST(Binding, SheetKeepsItsFirstPagesEdge) {
  auto pdev = SyntheticSheet(2, 2, 2000, 3000);
  pdev->bindingEdge = 2;
  SetBindingOffsets(pdev.get(), 1);
  EXPECT_EQ(pdev->sheetBindingEdge, 2u);
  pdev->sheetPageIndex = 1;
  pdev->bindingEdge = 4;
  SetBindingOffsets(pdev.get(), 2);
  EXPECT_EQ(pdev->bindingEdge, 2u);
}

TEST(Turns, CellTurnBits) {
  struct Case {
    uint32_t order;
    bool landscapeSheet;
    int columns, rows;
    bool rightToLeftBooklet;
    uint32_t bits;
  } cases[] = {
      {0x1, false, 2, 2, false, 0x0},    {0x1, false, 1, 2, false, 0x10},   {0x4, false, 2, 2, false, 0x10},
      {0x8, false, 1, 2, false, 0x0},    {0x10000, true, 2, 2, false, 0x0}, {0x40000, true, 2, 2, false, 0x1},
      {0x10000, true, 1, 2, false, 0x1}, {0x1, false, 1, 2, true, 0x11},    {0x1, true, 1, 2, true, 0x0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + " " + std::to_string(c.columns) + "x" + std::to_string(c.rows));
    auto pdev = SyntheticSheet(c.columns, c.rows, 2000, 3000);
    pdev->devmode.Private.NupOrder = c.order;
    if (c.landscapeSheet) pdev->nupFlags |= kNupSheetLandscape;
    if (c.rightToLeftBooklet) {
      pdev->devmode.Private.UDdwFinishingMode = 1;
      pdev->devmode.Private.BookletFlags = kBookletRightToLeft;
    }
    SetCellTurnBits(pdev.get());
    EXPECT_EQ(pdev->cellTurnBits, c.bits);
  }
}

// Simplex page turn from the direction words, and the duplex sides: the
// back side of long-edge duplex is turned.
TEST(Turns, PageRotationAndDuplexSides) {
  struct Case {
    const char* name;
    int orientation;
    int16_t portraitTurned, landscapeDirection;
    uint16_t kind;
    uint16_t bits;
  } cases[] = {
      {"portrait", DMORIENT_PORTRAIT, 0, 1, 0, 0},
      {"portrait turned", DMORIENT_PORTRAIT, 1, 1, 0, 3},
      {"turned paper kind", DMORIENT_PORTRAIT, 1, 1, kPaperKindTurned, 0},
      {"landscape", DMORIENT_LANDSCAPE, 0, 1, 0, 0},
      {"landscape other direction", DMORIENT_LANDSCAPE, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = SyntheticPdev();
    pdev->devmode.Public.dmOrientation = static_cast<short>(c.orientation);
    pdev->devmode.Private.PortraitTurned = c.portraitTurned;
    pdev->devmode.Private.LandscapeDirection = c.landscapeDirection;
    pdev->paper.kindFlags = c.kind;
    SetPageRotation(pdev.get());
    EXPECT_EQ(pdev->devmode.Private.PageTurnFlags & kPageTurn180, c.bits);
    EXPECT_EQ(pdev->duplexSide, 0u);
  }

  auto pdev = SyntheticPdev();
  pdev->devmode.Public.dmDuplex = DMDUP_VERTICAL;
  SetPageRotation(pdev.get());
  EXPECT_EQ(pdev->duplexSide, kDuplexFront);
  EXPECT_EQ(pdev->devmode.Private.PageTurnFlags & kPageTurn180, 0);
  SetPageRotation(pdev.get());
  EXPECT_EQ(pdev->duplexSide, kDuplexBack);
  EXPECT_EQ(pdev->devmode.Private.PageTurnFlags & kPageTurn180, kPageTurn180);
  SetPageRotation(pdev.get());
  EXPECT_EQ(pdev->duplexSide, kDuplexFront);
  // Short-edge duplex of a page not fed long edge first keeps the back side
  // upright.
  pdev->devmode.Public.dmDuplex = DMDUP_HORIZONTAL;
  SetPageRotation(pdev.get());
  EXPECT_EQ(pdev->duplexSide, kDuplexBack);
  EXPECT_EQ(pdev->devmode.Private.PageTurnFlags & kPageTurn180, 0);
}

TEST(Turns, CellRotationOnTheBackSide) {
  auto pdev = SyntheticSheet(1, 2, 2000, 3000);
  pdev->devmode.Private.LandscapeDirection = 1;  // columns differ: no base turn
  pdev->cellTurnBits = 0x1;                      // portrait pages of this sheet turn
  SetCellRotation(pdev.get());
  EXPECT_EQ(pdev->devmode.Private.PageTurnFlags & kPageTurn180, kPageTurn180);
  pdev->devmode.Public.dmDuplex = DMDUP_VERTICAL;
  pdev->duplexSide = kDuplexBack;  // the back side inverts the turn bits
  SetCellRotation(pdev.get());
  EXPECT_EQ(pdev->devmode.Private.PageTurnFlags & kPageTurn180, 0);
}

// A long-edge-fed fit-to-page page is aligned to the right edge of the
// plane, less the margin on edge 3.
TEST(Alignment, RightAlignedToTheBindingEdge) {
  struct Case {
    int16_t margin;
    uint32_t edge;
    int32_t cellX;
  } cases[] = {{0, 0, 1000}, {300, 1, 1000}, {300, 3, 700}, {300, 2, 5}, {1200, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.margin) + " edge " + std::to_string(c.edge));
    auto pdev = SyntheticPdev();
    pdev->feedRotated = 1;
    pdev->devmode.Private.FitToPageFlags = kFitToPage;
    pdev->planeWidth = 7000;
    pdev->nupAreaHeight = 6000;
    pdev->bindingMargin = c.margin;
    pdev->bindingEdge = c.edge;
    pdev->cellX = 5;
    AlignToBindingEdge(pdev.get());
    EXPECT_EQ(pdev->cellX, c.cellX);
  }
  auto plain = SyntheticPdev();
  plain->devmode.Private.FitToPageFlags = kFitToPage;
  plain->planeWidth = 7000;
  plain->nupAreaHeight = 6000;
  AlignToBindingEdge(plain.get());
  EXPECT_EQ(plain->cellX, 0);
}

TEST(CellOrigin, ByOrderAndIndex) {
  auto pdev = SyntheticSheet(2, 2, 2000, 3000);
  pdev->cellWidth = 1000;
  pdev->cellHeight = 1500;
  pdev->devmode.Private.PagesPerSheet = 4;
  struct Case {
    uint32_t order;
    int index;
    LONG x, y;
  } cases[] = {{0x1, 1, 0, 0},    {0x1, 2, 1000, 0}, {0x1, 3, 0, 1500},   {0x1, 0, 1000, 1500},
               {0x2, 2, 0, 1500}, {0x4, 1, 1000, 0}, {0x8, 2, 1000, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + " index " + std::to_string(c.index));
    pdev->devmode.Private.NupOrder = c.order;
    POINTL origin{};
    GetCellOrigin(pdev.get(), c.index, &origin);
    EXPECT_EQ(origin.x, c.x);
    EXPECT_EQ(origin.y, c.y);
  }
  // Landscape pages read the landscape half.
  pdev->devmode.Public.dmOrientation = DMORIENT_LANDSCAPE;
  pdev->devmode.Private.NupOrder = 0x20001;
  POINTL origin{};
  GetCellOrigin(pdev.get(), 2, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 1500);
}

// ---- Frames --------------------------------------------------------------------------------

// At 600 dpi a dash is 104 pixels, a dot 32 and a gap 64.
TEST(Frames, PatternLengths) {
  FramePattern dash = MakeFramePattern(2, 600, 1);
  ASSERT_EQ(dash.count, 2);
  EXPECT_EQ(dash.lengths[0], 104);
  EXPECT_EQ(dash.lengths[1], 64);
  FramePattern dot = MakeFramePattern(3, 600, 1);
  EXPECT_EQ(dot.lengths[0], 32);
  FramePattern dashDotDot = MakeFramePattern(5, 600, 2);
  ASSERT_EQ(dashDotDot.count, 6);
  EXPECT_EQ(dashDotDot.lengths[0], 208);
  EXPECT_EQ(dashDotDot.lengths[4], 64);
  EXPECT_EQ(MakeFramePattern(1, 600, 1).count, 0);
}

// Bits set on a one-bit plane line between x0 and x1.
std::string Bits(const std::vector<BYTE>& plane, uint32_t bytesPerLine, uint32_t line, int x0, int x1) {
  std::string s;
  for (int x = x0; x < x1; ++x) s += (plane[line * bytesPerLine + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
  return s;
}

// Runs of one character: {{3, '#'}, {2, '.'}} is "###..".
std::string Runs(std::initializer_list<std::pair<int, char>> runs) {
  std::string s;
  for (const auto& [count, c] : runs) s.append(static_cast<std::size_t>(count), c);
  return s;
}

TEST(Frames, RunsGoOnFromOneCallToTheNext) {
  std::vector<BYTE> line(64, 0);
  FramePattern pattern{{3, 2}, 2, 0, 3};
  DrawFrameRunHorizontal(line.data(), 512, 1, 0, 4, &pattern);
  DrawFrameRunHorizontal(line.data(), 512, 1, 4, 6, &pattern);
  EXPECT_EQ(Bits(line, 64, 0, 0, 12), "###..###....");
}

// A solid 2 x 2 sheet: the top line and the last line of each cell row, the
// left edge and the last column of each cell; nothing else.
TEST(Frames, SolidFramesOnATwoByTwoSheet) {
  auto pdev = SyntheticSheet(2, 2, 40, 30);
  pdev->devmode.Private.PageBorderCopy = 1;
  pdev->bindingOffsetX = 8;
  pdev->bindingOffsetY = 2;
  const uint32_t bytesPerLine = 8, lines = 40;
  std::vector<BYTE> plane(bytesPerLine * lines, 0);
  DrawCellFrames(pdev.get(), plane.data(), bytesPerLine, lines);
  for (uint32_t y = 0; y < lines; ++y) {
    SCOPED_TRACE(y);
    const bool horizontal = y == 2 || y == 16 || y == 31;
    const bool inside = y >= 2 && y < 32;
    for (int x = 0; x < 64; ++x) {
      const bool vertical = inside && (x == 8 || x == 27 || x == 47);
      const bool onLine = horizontal && x >= 8 && x < 48;
      const bool set = plane[y * bytesPerLine + x / 8] & (0x80 >> (x % 8));
      EXPECT_EQ(set, vertical || onLine) << "x " << x;
    }
  }
}

// 600 x 1200 draws each frame line on both plane lines of its device line,
// and the dashes of vertical lines count plane lines (lengths doubled).
TEST(Frames, DoubledLinesAt600x1200) {
  auto pdev = SyntheticSheet(1, 2, 200, 400);
  pdev->resolutionFlags = kResolution600x1200;
  pdev->devmode.Private.PageBorderCopy = 2;
  const uint32_t bytesPerLine = 32, lines = 800;
  std::vector<BYTE> plane(bytesPerLine * lines, 0);
  DrawCellFrames(pdev.get(), plane.data(), bytesPerLine, lines);
  // Top line: device line 0, plane lines 0 and 1: a dash of 104, a gap.
  for (uint32_t line : {0u, 1u}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Bits(plane, bytesPerLine, line, 0, 200), Runs({{104, '#'}, {64, '.'}, {32, '#'}}));
  }
  // The next plane line holds only the two vertical lines.
  EXPECT_EQ(Bits(plane, bytesPerLine, 2, 0, 200), Runs({{1, '#'}, {198, '.'}, {1, '#'}}));
  // Left edge down the plane: 208 plane lines of ink, then 128 without.
  std::string column;
  for (uint32_t y = 0; y < 400; ++y) column += (plane[y * bytesPerLine] & 0x80) ? '#' : '.';
  EXPECT_EQ(column.substr(0, 208), std::string(208, '#'));
  EXPECT_EQ(column.substr(208, 128).find('#'), std::string::npos);
}

// Two bits per pixel: both bits of a pixel are set; doubled 300: both axes.
TEST(Frames, TwoBitAndDoubled300Drawers) {
  auto pdev = SyntheticSheet(1, 2, 16, 8);
  pdev->devmode.Private.PageBorderCopy = 1;
  std::vector<BYTE> twoBit(4 * 12, 0);
  DrawCellFrames2Bit(pdev.get(), twoBit.data(), 4, 12);
  EXPECT_EQ(twoBit[0], 0xFF);  // top line, pixels 0..3
  EXPECT_EQ(twoBit[3], 0xFF);  // pixels 12..15
  EXPECT_EQ(twoBit[4], 0xC0);  // next line: only the left edge (pixel 0)
  EXPECT_EQ(twoBit[7], 0x03);  // and the cell's last column (pixel 15)

  std::vector<BYTE> doubled(4 * 20, 0);
  DrawCellFramesDoubled300(pdev.get(), doubled.data(), 4, 20);
  for (int line : {0, 1}) {
    EXPECT_EQ(doubled[line * 4 + 0], 0xFF);
    EXPECT_EQ(doubled[line * 4 + 3], 0xFF);
  }
  EXPECT_EQ(doubled[2 * 4 + 0], 0xC0);  // columns 0 and 1 of the left edge
  EXPECT_EQ(doubled[2 * 4 + 3], 0x03);  // columns 30 and 31 of the last column
}

// ---- Enabled layouts --------------------------------------------------------------------

class EnabledLayout : public RenderTest {};

// N-up on A4 at 600 dpi (printable 4760 x 6814): cells of grids whose columns
// and rows differ turn the logical page and keep the paper's aspect
// (2380 x 3407).
TEST_F(EnabledLayout, NupCells) {
  struct Case {
    int multipage;
    uint32_t landscapeSwap, nupFlags;
    uint32_t cellWidth, cellHeight, areaWidth, areaHeight;
  } cases[] = {
      {1, 1, 3, 3325, 4760, 4760, 6650},  // 2-up: 1 column, 2 rows
      {2, 0, 1, 2380, 3407, 4760, 6814},  // 4-up
      {3, 1, 3, 1662, 2380, 4760, 4986},  // 6-up: 2 columns, 3 rows
      {4, 1, 3, 1662, 2380, 4760, 6648},  // 8-up: 2 columns, 4 rows
      {5, 0, 1, 1586, 2271, 4758, 6813},  // 9-up
      {6, 0, 1, 1190, 1703, 4760, 6812},  // 16-up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multipage);
    auto e = Enable(kColourPrinter, [&](DriverDevmode& d) {
      SetPaper(d, 9);
      SetQuality(d, -2);
      SetNup(d, c.multipage);
    });
    ASSERT_TRUE(e && e->pdev);
    const PDEV& p = *e->pdev;
    EXPECT_EQ(p.landscapeSwap, c.landscapeSwap);
    EXPECT_EQ(p.nupFlags, c.nupFlags);
    EXPECT_EQ(p.cellWidth, c.cellWidth);
    EXPECT_EQ(p.cellHeight, c.cellHeight);
    EXPECT_EQ(e->gdi.ulHorzRes, c.cellWidth);
    EXPECT_EQ(e->gdi.ulVertRes, c.cellHeight);
    EXPECT_EQ(p.nupAreaWidth, c.areaWidth);
    EXPECT_EQ(p.nupAreaHeight, c.areaHeight);
    EXPECT_EQ(p.pageWidth, 4760u);
    EXPECT_EQ(p.pageHeight, 6814u);
    Disable(e);
  }
}

TEST_F(EnabledLayout, FourUpSheetPlacesPagesInOrder) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    SetNup(d, 2);
    d.Private.NupOrder = 0x10001;
  });
  ASSERT_TRUE(e && e->pdev);
  PDEV* p = e->pdev;
  const POINTL expected[] = {{0, 0}, {2380, 0}, {0, 3407}, {2380, 3407}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    StartLogicalPage(p);
    EXPECT_EQ(p->cellX, expected[k].x);
    EXPECT_EQ(p->cellY, expected[k].y);
    EXPECT_EQ(p->sheetPageIndex, static_cast<uint32_t>(k + 1));
  }
  EXPECT_TRUE(p->state & kStateJobBegun);
  Disable(e);
}

// A binding margin of 10 mm (236 pixels) on edge 1 shrinks the page across
// in proportion (4760 x 6814 to 4524 x 6476) and centres it down the page
// ((6814 - 6476) / 2 = 169).
TEST_F(EnabledLayout, BindingMarginShrinksAndShiftsThePage) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.DetailFlags &= ~kDetailDriverExpand;
    d.Private.BindingArea = 0x11;
    d.Private.BindingWidth = 100;
  });
  ASSERT_TRUE(e && e->pdev);
  PDEV* p = e->pdev;
  EXPECT_EQ(p->bindingEdge, 1u);
  EXPECT_EQ(p->bindingMargin, 236);
  EXPECT_EQ(p->printableWidth, 4524u);
  EXPECT_EQ(p->printableLength, 6476u);
  EXPECT_EQ(p->pageWidth, 4524u);
  EXPECT_EQ(p->pageHeight, 6476u);
  EXPECT_EQ(p->planeWidth, 4760u);
  EXPECT_EQ(p->planeHeight, 6814u);
  EXPECT_EQ(p->cellWidth, 4523u);
  EXPECT_EQ(p->cellHeight, 6476u);
  EXPECT_EQ(p->bindingShift, 169u);
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 236);
  EXPECT_EQ(p->cellY, 169);
  Disable(e);
}

// Edge 2 on a duplex job: odd pages move down by the margin, even pages do
// not; the page is shrunk down (6578) and centred across ((4760 - 4595) / 2).
TEST_F(EnabledLayout, DuplexBindingOnTheTopEdge) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.DetailFlags &= ~kDetailDriverExpand;
    d.Private.BindingArea = 0x12;
    d.Private.BindingWidth = 100;
    d.Public.dmDuplex = DMDUP_VERTICAL;
    d.Public.dmFields |= DM_DUPLEX;
  });
  ASSERT_TRUE(e && e->pdev);
  PDEV* p = e->pdev;
  EXPECT_EQ(p->bindingEdge, 2u);
  EXPECT_EQ(p->cellWidth, 4595u);
  EXPECT_EQ(p->cellHeight, 6578u);
  EXPECT_EQ(p->bindingShift, 82u);
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 82);
  EXPECT_EQ(p->cellY, 236);
  p->pagesSent = 1;
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 82);
  EXPECT_EQ(p->cellY, 0);
  Disable(e);
}

// A booklet of two pages per side on A4 portrait: cells 3325 x 4760 (the
// turned page fitted to the paper), booklet offset (6814 - 2 x 3325) / 2 =
// 82, gutter 41; without a margin each page sits the gutter away from its
// half of the sheet, the first page in the upper half (the pages are turned
// by half: that is the left of the spread as it is read).
TEST_F(EnabledLayout, BookletGutter) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.UDdwFinishingMode = 1;
    d.Private.BookletFlags = 0;
    d.Private.BindingArea = 0x1;
  });
  ASSERT_TRUE(e && e->pdev);
  PDEV* p = e->pdev;
  EXPECT_EQ(p->devmode.Public.dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(p->devmode.Private.NupRows, 2);
  EXPECT_EQ(p->devmode.Private.NupColumns, 1);
  EXPECT_EQ(p->devmode.Private.PagesPerSheet, 2);
  EXPECT_EQ(p->devmode.Private.NupOrder, 0x20001u);
  EXPECT_EQ(p->cellWidth, 3325u);
  EXPECT_EQ(p->cellHeight, 4760u);
  EXPECT_EQ(p->bookletGutter, 41);
  EXPECT_EQ(p->bookletCreep, 0);
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 0);
  EXPECT_EQ(p->cellY, 41);
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 0);
  EXPECT_EQ(p->cellY, 3325 + 41);
  Disable(e);
}

// With a binding margin of 2 x 20 mm (944 pixels) beyond twice the offset,
// the inner pages creep: creep = (6814 - 944) x 2 x 82 / 6814 = 141, margin
// 803; the length shrinks to 6011, the width to 4199, cells 2933 x 4199,
// offset 72, gutter 36, shift (4760 - 4199) / 2 = 280. The first page, in
// the upper half, ends half a margin above the middle (offset 6814 / 2 -
// 803 / 2 - 2933 = 73); the second, in the lower half, creeps: 803 - 141 / 2
// = 733 below the upper cell.
TEST_F(EnabledLayout, BookletCreep) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.UDdwFinishingMode = 1;
    d.Private.BookletFlags = 0;
    d.Private.BindingArea = 0x11;
    d.Private.BindingWidth = 200;
  });
  ASSERT_TRUE(e && e->pdev);
  PDEV* p = e->pdev;
  EXPECT_EQ(p->devmode.Private.BindingArea, 0x12);
  EXPECT_EQ(p->bindingEdge, 2u);
  EXPECT_EQ(p->bookletCreep, 141);
  EXPECT_EQ(p->bindingMargin, 803);
  EXPECT_EQ(p->printableLength, 6011u);
  EXPECT_EQ(p->printableWidth, 4199u);
  EXPECT_EQ(p->cellWidth, 2933u);
  EXPECT_EQ(p->cellHeight, 4199u);
  EXPECT_EQ(p->bookletGutter, 36);
  EXPECT_EQ(p->bindingShift, 280u);
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 280);
  EXPECT_EQ(p->cellY, 73);
  StartLogicalPage(p);
  EXPECT_EQ(p->cellX, 280);
  EXPECT_EQ(p->cellY, 2933 + 733);
  Disable(e);
}

// Where page j lies from page i, in page i's own reading frame (its logical
// page's x to the right, y down, through the page mapping at its placement).
std::string Toward(const PDEV* placed, const RECTL& from, const RECTL& to) {
  const LONG w = static_cast<LONG>(placed->cellWidth), h = static_cast<LONG>(placed->cellHeight);
  RECTL origin{0, 0, 1, 1}, right{w - 1, 0, w, 1}, down{0, h - 1, 1, h};
  for (RECTL* r : {&origin, &right, &down}) MapRectToPageUnclamped(placed, r);
  const double dx = (to.left + to.right - from.left - from.right) / 2.0;
  const double dy = (to.top + to.bottom - from.top - from.bottom) / 2.0;
  const double alongX = dx * (right.left - origin.left) + dy * (right.top - origin.top);
  const double alongY = dx * (down.left - origin.left) + dy * (down.top - origin.top);
  if (std::abs(alongX) / w > std::abs(alongY) / h) return alongX > 0 ? "right" : "left";
  return alongY > 0 ? "below" : "above";
}

// Booklet sides as a job places them (the page start of both modes, the
// sheet's finish between the front and the back), on A4 and on Letter, whose
// fitted page is narrower than the sheet: every page lies on the plane, none
// over another, a one-up page centred along the fold; left to right, the
// pages follow as the layout preview shows them, in the first page's reading
// frame: one up, the second page right of the first (portrait) or below it
// (landscape); two up, the second right of the first and the third below it
// (portrait), or the second below and the third to the right (landscape).
TEST_F(EnabledLayout, BookletSidesAsAJobPlacesThem) {
  for (int paper : {DMPAPER_A4, DMPAPER_LETTER})
    for (bool twoUp : {false, true})
      for (short orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE})
        for (bool rtl : {false, true})
          for (int margin : {0, 200}) {
            const bool portrait = orientation == DMORIENT_PORTRAIT;
            SCOPED_TRACE(std::string(paper == DMPAPER_A4 ? "A4 " : "Letter ") + (twoUp ? "two-up " : "") +
                         (portrait ? "portrait" : "landscape") + (rtl ? " right to left" : "") +
                         (margin ? " with a margin" : ""));
            auto e = Enable(kColourPrinter, [&](DriverDevmode& d) {
              SetPaper(d, paper, orientation);
              SetQuality(d, -2);
              d.Private.UDdwFinishingMode = 1;
              d.Private.BookletFlags = (twoUp ? kBookletTwoUp : 0) | (rtl ? kBookletRightToLeft : 0);
              d.Private.BindingArea = margin ? 0x11 : 0x1;
              d.Private.BindingWidth = static_cast<int16_t>(margin);
            });
            ASSERT_TRUE(e && e->pdev);
            PDEV* p = e->pdev;
            const LONG w = static_cast<LONG>(p->landscapeSwap ? p->cellHeight : p->cellWidth);
            const LONG h = static_cast<LONG>(p->landscapeSwap ? p->cellWidth : p->cellHeight);
            const int pages = p->devmode.Private.PagesPerSheet;
            for (int side = 0; side < 2; ++side) {
              SCOPED_TRACE(side ? "back side" : "front side");
              if (side) FinishLogicalSheet(p);
              std::vector<RECTL> cells;
              auto first = std::make_unique<PDEV>();
              for (int k = 0; k < pages; ++k) {
                StartLogicalPage(p);
                if (k == 0) std::memcpy(static_cast<void*>(first.get()), p, sizeof(PDEV));
                cells.push_back(RECTL{p->cellX, p->cellY, p->cellX + w, p->cellY + h});
                const RECTL& c = cells.back();
                EXPECT_TRUE(c.left >= 0 && c.top >= 0 && c.right <= static_cast<LONG>(p->planeWidth) &&
                            c.bottom <= static_cast<LONG>(p->planeHeight))
                    << "page " << k + 1 << " at (" << c.left << ", " << c.top << ")-(" << c.right << ", " << c.bottom
                    << ") runs past the plane";
                if (!twoUp) {
                  EXPECT_LE(std::abs(c.left - (static_cast<LONG>(p->planeWidth) - c.right)), 1)
                      << "page " << k + 1 << " is not centred along the fold";
                }
                for (int j = 0; j < k; ++j) {
                  const RECTL& o = cells[j];
                  EXPECT_FALSE(o.left < c.right && c.left < o.right && o.top < c.bottom && c.top < o.bottom)
                      << "pages " << j + 1 << " and " << k + 1 << " overlap";
                }
              }
              if (rtl) continue;
              EXPECT_EQ(Toward(first.get(), cells[0], cells[1]), portrait ? "right" : "below") << "page 2";
              if (twoUp) {
                EXPECT_EQ(Toward(first.get(), cells[0], cells[2]), portrait ? "below" : "right") << "page 3";
              }
            }
            Disable(e);
          }
}

}  // namespace
