#include "PageLayout.h"

#include <algorithm>

#include "Overlay.h"

namespace {

using Wide = long long;

int Columns(const PDEV* pdev) { return pdev->devmode.Private.NupColumns; }
int Rows(const PDEV* pdev) { return pdev->devmode.Private.NupRows; }
bool ColumnsEqualRows(const PDEV* pdev) { return Columns(pdev) == Rows(pdev); }
bool SheetLandscape(const PDEV* pdev) { return (pdev->nupFlags & kNupSheetLandscape) != 0; }
bool RightToLeft(const PDEV* pdev) { return (pdev->devmode.Private.BookletFlags & kBookletRightToLeft) != 0; }
bool TwoUp(const PDEV* pdev) { return (pdev->devmode.Private.BookletFlags & kBookletTwoUp) != 0; }
bool IsDuplex(const PDEV* pdev) { return pdev->devmode.Public.dmDuplex != DMDUP_SIMPLEX; }
bool OnBackSide(const PDEV* pdev) { return pdev->duplexSide == kDuplexBack; }

// The back side of a sheet is the turned one: long-edge duplex when the
// paper is not fed long edge first, short-edge duplex when it is.
bool BackSideTurns(const PDEV* pdev) {
  const int duplex = pdev->devmode.Public.dmDuplex;
  return OnBackSide(pdev) &&
         ((duplex == DMDUP_VERTICAL && !pdev->feedRotated) || (duplex == DMDUP_HORIZONTAL && pdev->feedRotated));
}

// The order nibble of the sheet's orientation, as stored (1..8 portrait,
// 0x10000..0x80000 landscape).
uint32_t OrderValue(const PDEV* pdev) {
  const uint32_t order = pdev->devmode.Private.NupOrder;
  return SheetLandscape(pdev) ? (order & kNupOrderLandscapeMask) : (order & kNupOrderPortraitMask);
}

// Placement codes come in both halves; the placement reads the low form.
uint32_t LowCode(uint32_t code) { return code > 0xFFFF ? code >> 16 : code; }

// The "rotate when not turned" base of a cell: 3 (turn) or 0.
int FeedRule(const PDEV* pdev) {
  const int turned = pdev->devmode.Private.PortraitTurned;
  if (pdev->feedRotated) return turned == 0 ? 3 : 0;
  return turned != 0 ? 3 : 0;
}

void SetRotationBits(PDEV* pdev, int bits) {
  uint16_t& flags = pdev->devmode.Private.PageTurnFlags;
  flags = static_cast<uint16_t>((flags & ~kPageTurn180) | (bits & kPageTurn180));
}

struct Grid {
  Wide d, e;          // cells across and down
  Wide xStep, yStep;  // cell pitch in device pixels
};

Grid SheetGrid(const PDEV* pdev) {
  Grid g;
  const Wide columns = std::max(Columns(pdev), 1), rows = std::max(Rows(pdev), 1);
  if (pdev->feedRotated) {
    g.d = rows;
    g.e = columns;
    g.xStep = pdev->nupAreaHeight / rows;
    g.yStep = pdev->nupAreaWidth / columns;
  } else {
    g.d = columns;
    g.e = rows;
    g.xStep = pdev->nupAreaWidth / columns;
    g.yStep = pdev->nupAreaHeight / rows;
  }
  return g;
}

void PlaceBooklet(PDEV* pdev, Wide k, Wide X, Wide Y, const Grid& grid) {
  const Wide A = pdev->bindingOffsetX, B = pdev->bindingOffsetY, g = pdev->bookletGutter;
  const bool fr = pdev->feedRotated != 0;
  const Wide U = fr ? pdev->planeHeight : pdev->planeWidth;
  const Wide T = fr ? pdev->planeWidth : pdev->planeHeight;
  const bool crossed = fr != (pdev->landscapeSwap != 0);
  const Wide cw = crossed ? pdev->logicalHeight : pdev->logicalWidth;
  const Wide ch = crossed ? pdev->logicalWidth : pdev->logicalHeight;
  const bool sheetLandscape = SheetLandscape(pdev);
  const bool rtl = RightToLeft(pdev);
  const bool back = OnBackSide(pdev);
  const Wide C = k + (TwoUp(pdev) && sheetLandscape && !rtl ? 1 : 0);

  if (TwoUp(pdev)) {
    const Wide P = (U - 2 * cw - A) / 4;
    const Wide Q = (T - 2 * (B + ch)) / 2;
    Wide G = k;
    if (sheetLandscape && rtl) G = (k & 2) ? k - 2 : k + 2;
    Wide o;
    if (Q > P) {
      o = (T - 2 * ch) / 4;
      const bool swapRtl = pdev->landscapeSwap && rtl;
      if (o <= B / 2) {
        if (swapRtl)
          o = (G & 2) ? 2 * o - B / 2 - T + pdev->nupAreaHeight : (B - T + pdev->nupAreaHeight) / 2;
        else
          o = (G & 2) ? (T + B - pdev->nupAreaHeight) / 2 : 2 * o - B / 2;
      }
      if (swapRtl) o = -o;
    } else {
      bool atB = (G & 2) != 0;
      if (fr && ((sheetLandscape && back) || (!sheetLandscape && !back))) atB = !atB;
      o = atB ? B : 0;
    }
    bool odd = (C & 1) != 0;
    if (fr && ((!sheetLandscape && back) || (sheetLandscape && !back))) odd = !odd;
    const Wide a = odd ? 3 * A : A;
    const Wide s = a / 2 + (Wide{pdev->nupAreaWidth} - 2 * cw) / 4;
    pdev->cellX = static_cast<int32_t>(fr ? X + o : X + s);
    pdev->cellY = static_cast<int32_t>(fr ? Y + s : Y + o);
    return;
  }

  const Wide gPrime = (U - 2 * A - cw) / 2;
  const Wide hPrime = (T - 2 * ch - B) / 2;
  Wide o;
  if (2 * g >= B) {
    o = g;
  } else {
    bool creep;
    if (!fr) {
      creep = (k & 1) != 0;
    } else {
      const bool selected = (!sheetLandscape && back) || (sheetLandscape && !back);
      creep = selected ? (k & 1) == 0 : (k & 1) != 0;
    }
    if (creep)
      o = (pdev->bookletCreep == 0 && gPrime <= hPrime) ? B / 2 : B - pdev->bookletCreep / 2;
    else
      o = T / 2 - B / 2 - ch;
  }
  if (rtl) o = T - ch - (fr ? grid.xStep : grid.yStep) - o;
  // Along the fold the page is centred in the room beside it, turned or not
  // (G' negated either way): G' kept for a turned page put a Letter
  // booklet's pages 360 pixels past the plane's left edge.
  const Wide a = A + gPrime;
  pdev->cellX = static_cast<int32_t>(fr ? X + o : X + a);
  pdev->cellY = static_cast<int32_t>(fr ? Y + a : Y + o);
}

// Column and row of the k-th page on a grid of `across` x `down` cells in
// one of the eight placement orders: 0 rows left to right from the top;
// 1 columns top down from the left; 2 rows from the right; 3 columns from
// the right; 4 rows from the bottom; 5 columns bottom up; 6 rows from the
// right and the bottom; 7 columns bottom up from the right.
void CellOfPage(int order, Wide k, Wide across, Wide down, Wide* x, Wide* y) {
  const bool byColumn = order % 2 == 1;
  const Wide along = byColumn ? k / down : k % across;
  const Wide inLine = byColumn ? k % down : k / across;
  const bool fromRight = order == 2 || order == 3 || order == 6 || order == 7;
  const bool fromBottom = order >= 4;
  *x = fromRight ? across - along - 1 : along;
  *y = fromBottom ? down - inLine - 1 : inLine;
}

}  // namespace

int SelectBindingEdge(PDEV* pdev) {
  static constexpr uint32_t kEdges[2][2][4] = {
      {{1, 2, 3, 4}, {3, 4, 1, 2}},  // not fed long edge first: plain, duplex moved
      {{2, 3, 4, 1}, {4, 1, 2, 3}},  // fed long edge first
  };
  const PrivateDevmode& p = pdev->devmode.Private;
  const int e = p.BindingArea & 0xF;
  const bool moved = IsDuplex(pdev) && (p.BindingOption & 0x1);
  pdev->bindingEdge = e >= 1 && e <= 4 ? kEdges[pdev->feedRotated ? 1 : 0][moved ? 1 : 0][e - 1] : 0;
  if (!(p.BindingArea & 0x10)) return 0;
  const int margin = static_cast<int>(Wide{p.BindingWidth} * pdev->resolution / 254);
  return IsBooklet(pdev) ? 2 * margin : margin;
}

void SetBindingOffsets(PDEV* pdev, uint32_t pageNumber) {
  if (UsesNup(pdev)) {
    if (pdev->sheetPageIndex == 0)
      pdev->sheetBindingEdge = pdev->bindingEdge;
    else
      pdev->bindingEdge = pdev->sheetBindingEdge;
  }
  const int32_t margin = pdev->bindingMargin;
  const int32_t shift = static_cast<int32_t>(pdev->bindingShift);
  const bool odd = (pageNumber & 1) != 0;
  int32_t x = 0, y = 0;
  if (IsBooklet(pdev)) {
    x = shift;
    y = margin;
  } else {
    switch (pdev->bindingEdge) {
      case 1:
        x = margin;
        y = shift;
        break;
      case 2:
        x = shift;
        y = !IsDuplex(pdev) || odd ? margin : 0;
        break;
      case 3:
        x = 0;
        y = shift;
        break;
      case 4:
        x = shift;
        y = IsDuplex(pdev) && !odd ? margin : 0;
        break;
      default:
        break;
    }
  }
  pdev->bindingOffsetX = x;
  pdev->bindingOffsetY = y;
}

void SetCellTurnBits(PDEV* pdev) {
  const uint32_t a = LowCode(OrderValue(pdev));
  uint32_t v = a == 1 || a == 2 ? 0x1100000u : a == 4 || a == 8 ? 0x110u : 0u;
  if (IsBooklet(pdev) && RightToLeft(pdev)) v = !SheetLandscape(pdev) && TwoUp(pdev) ? 0x11001010u : 0x110101u;
  uint32_t bits;
  if (SheetLandscape(pdev))
    bits = ColumnsEqualRows(pdev) ? v >> 8 : v >> 24;
  else
    bits = ColumnsEqualRows(pdev) ? v : v >> 16;
  pdev->cellTurnBits = bits & 0x11;
}

void SetCellRotation(PDEV* pdev) {
  const PrivateDevmode& p = pdev->devmode.Private;
  uint32_t t = pdev->cellTurnBits;
  if (BackSideTurns(pdev)) t ^= 0x11;
  int c;
  if (SheetLandscape(pdev))
    c = ColumnsEqualRows(pdev) ? (p.LandscapeDirection == 0 ? 3 : 0) : FeedRule(pdev);
  else
    c = !ColumnsEqualRows(pdev) ? (p.LandscapeDirection == 0 ? 3 : 0) : FeedRule(pdev);
  const bool portrait = pdev->devmode.Public.dmOrientation == DMORIENT_PORTRAIT;
  if ((portrait && (t & 0x1)) || (!portrait && (t & 0x10))) c ^= 3;
  if (pdev->paper.kindFlags & kPaperKindTurned) c ^= 3;
  SetRotationBits(pdev, c);
}

uint32_t GetNupOrder(PDEV* pdev) {
  if (pdev->nupOrderFront == 0) {
    const uint32_t a = OrderValue(pdev);
    const bool f = SheetLandscape(pdev) ? ColumnsEqualRows(pdev) : !ColumnsEqualRows(pdev);
    // {front, back} by a and by (feedRotated, F); 0 stands for a itself.
    struct Pair {
      uint32_t front, back;
    };
    static constexpr Pair kOrders[4][4] = {
        {{0, 48}, {0x200000, 0x80000}, {32, 8}, {0, 0x300000}},
        {{0, 64}, {0x100000, 0x40000}, {16, 4}, {0, 0x400000}},
        {{0, 16}, {0x20000, 0x400000}, {2, 64}, {0, 0x100000}},
        {{0, 32}, {0x10000, 0x300000}, {1, 0x300000}, {0, 0x200000}},
    };
    const uint32_t low = LowCode(a);
    const int row = low == 1 ? 0 : low == 2 ? 1 : low == 4 ? 2 : low == 8 ? 3 : -1;
    uint32_t front = a, back = a;
    if (row >= 0) {
      const Pair& pair = kOrders[row][(pdev->feedRotated ? 2 : 0) + (f ? 1 : 0)];
      front = pair.front ? pair.front : a;
      back = pair.back;
    }
    if (IsPageTurned(pdev)) std::swap(front, back);
    pdev->nupOrderFront = front;
    pdev->nupOrderBack = back;
  }
  return BackSideTurns(pdev) ? pdev->nupOrderBack : pdev->nupOrderFront;
}

void PlaceLogicalPage(PDEV* pdev) {
  if (!UsesNup(pdev)) {
    pdev->cellX = pdev->bindingOffsetX;
    pdev->cellY = pdev->bindingOffsetY;
    return;
  }
  Wide k = pdev->sheetPageIndex;
  if (IsBooklet(pdev) && RightToLeft(pdev)) {
    if (TwoUp(pdev) && !SheetLandscape(pdev))
      k = 3 - k;
    else if (!TwoUp(pdev) && SheetLandscape(pdev))
      k = 1 - k;
  }
  const Grid grid = SheetGrid(pdev);
  const Wide D = grid.d, E = grid.e;
  const uint32_t code = LowCode(GetNupOrder(pdev));
  SetCellRotation(pdev);

  int order = 0;
  switch (code) {
    case 2: order = 1; break;
    case 4: order = 2; break;
    case 8: order = 3; break;
    case 16: order = 4; break;
    case 32: order = 5; break;
    case 48: order = 6; break;
    case 64: order = 7; break;
  }
  Wide x, y;
  CellOfPage(order, k, D, E, &x, &y);
  const Wide X = x * grid.xStep, Y = y * grid.yStep;
  if (!IsBooklet(pdev)) {
    pdev->cellX = static_cast<int32_t>(X + pdev->bindingOffsetX);
    pdev->cellY = static_cast<int32_t>(Y + pdev->bindingOffsetY);
    return;
  }
  PlaceBooklet(pdev, k, X, Y, grid);
}

void AlignToBindingEdge(PDEV* pdev) {
  if (!pdev->feedRotated || !(pdev->devmode.Private.FitToPageFlags & kFitToPage) || UsesNup(pdev)) return;
  const Wide x = Wide{pdev->planeWidth} - pdev->nupAreaHeight;
  if (x <= 0) return;
  const Wide margin = pdev->bindingMargin;
  if (margin == 0) {
    pdev->cellX = static_cast<int32_t>(x);
  } else if (x > margin) {
    if (pdev->bindingEdge == 1) pdev->cellX = static_cast<int32_t>(x);
    if (pdev->bindingEdge == 3) pdev->cellX = static_cast<int32_t>(x - margin);
  }
}

void SetPageRotation(PDEV* pdev) {
  DEVMODEW& dm = pdev->devmode.Public;
  const PrivateDevmode& p = pdev->devmode.Private;
  bool firstRule;
  if (UsesNup(pdev))
    firstRule = SheetLandscape(pdev) ? !ColumnsEqualRows(pdev) : ColumnsEqualRows(pdev);
  else
    firstRule = dm.dmOrientation == DMORIENT_PORTRAIT;
  const bool turn = firstRule ? ((pdev->feedRotated != 0) != (p.PortraitTurned == 1)) : p.LandscapeDirection == 0;
  const bool kindTurned = (pdev->paper.kindFlags & kPaperKindTurned) != 0;
  SetRotationBits(pdev, turn != kindTurned ? 3 : 0);

  if (!(dm.dmFields & DM_DUPLEX) || dm.dmDuplex == DMDUP_SIMPLEX) return;
  if (pdev->duplexSide != kDuplexFront) {
    pdev->duplexSide = kDuplexFront;
    return;
  }
  pdev->duplexSide = kDuplexBack;
  const bool longFed = pdev->feedRotated || (dm.dmPaperSize == 263 && dm.dmPaperLength < dm.dmPaperWidth);
  if ((dm.dmDuplex == DMDUP_HORIZONTAL && longFed) || (dm.dmDuplex == DMDUP_VERTICAL && !longFed))
    FlipRotationBits(pdev);
}

void GetCellOrigin(const PDEV* pdev, int index, POINTL* out) {
  const PrivateDevmode& p = pdev->devmode.Private;
  const Wide i = index == 0 ? p.PagesPerSheet - 1 : index - 1;
  const Wide c = std::max(pdev->landscapeSwap ? p.NupRows : p.NupColumns, 1);
  const Wide b = std::max(pdev->landscapeSwap ? p.NupColumns : p.NupRows, 1);
  const uint32_t half =
      pdev->devmode.Public.dmOrientation == DMORIENT_LANDSCAPE ? (p.NupOrder >> 16) & 0xFFFF : p.NupOrder & 0xFFFF;
  int n = 0;
  while (n < 16 && half && !(half & (1u << n))) ++n;
  Wide x, y;
  CellOfPage(half && n <= 7 ? n : 0, i, c, b, &x, &y);
  out->x = static_cast<LONG>(x * pdev->cellWidth);
  out->y = static_cast<LONG>(y * pdev->cellHeight);
}

void StartLogicalPage(PDEV* pdev) {
  const DEVMODEW& dm = pdev->devmode.Public;
  const bool landscape = dm.dmOrientation == DMORIENT_LANDSCAPE;
  if (pdev->pagesSent == 0 && !(pdev->state & kStateJobBegun)) {
    if (UsesNup(pdev) && landscape) pdev->nupFlags |= kNupSheetLandscape;
    pdev->state |= kStateJobBegun;
  }
  // The first page of a two-sided job takes its side and turn before it is
  // placed, in both modes: the placement order is fixed by the turn the
  // job's first placement finds, and a plane-mode sheet that waited for its
  // page end to turn placed its pages in the opposite order from banding's.
  // A page alone on its one-sided sheet (duplexSide stays 0) takes its turn
  // at every start, not only from the previous page's end: the first page
  // of a job turned by half, or fed long edge first, was printed upright
  // while the rest were turned, its binding strip on the other edge of its
  // picture. N-up cells take theirs from the cell rotation, and a one-sided
  // sheet's cell order stays the one its first placement found.
  if (pdev->duplexSide == 0 && (dm.dmDuplex != DMDUP_SIMPLEX || !UsesNup(pdev))) SetPageRotation(pdev);
  if (pdev->sheetPageIndex == 0) {
    if (UsesNup(pdev)) {
      if (pdev->pagesSent == 0)
        pdev->nupFlags = landscape ? pdev->nupFlags | kNupSheetLandscape : pdev->nupFlags & ~kNupSheetLandscape;
      pdev->sheetOrientation = dm.dmOrientation;
      SetCellTurnBits(pdev);
    } else {
      pdev->nupFlags = 0;
    }
  }
  if (UsesNup(pdev)) SelectBindingEdge(pdev);
  SetBindingOffsets(pdev, pdev->pagesSent + 1);
  PlaceLogicalPage(pdev);
  AlignToBindingEdge(pdev);
  PlaceForm(pdev);
  if (UsesNup(pdev)) ++pdev->sheetPageIndex;
}

void FinishLogicalSheet(PDEV* pdev) {
  ++pdev->pagesSent;
  pdev->sheetPageIndex = 0;
  SetPageRotation(pdev);
}

// ---- Cell frames -----------------------------------------------------------------------

FramePattern MakeFramePattern(int style, int resolution, int scale) {
  auto round8 = [&](int length) { return std::max(((length + 4) & ~7) * scale, 1); };
  const int dash = round8(resolution / 6), dot = round8(resolution / 21), gap = round8(resolution / 10);
  FramePattern pattern{};
  auto set = [&](std::initializer_list<int32_t> lengths) {
    for (int32_t v : lengths) pattern.lengths[pattern.count++] = v;
  };
  switch (style) {
    case 2:
      set({dash, gap});
      break;
    case 3:
      set({dot, gap});
      break;
    case 4:
      set({dash, gap, dot, gap});
      break;
    case 5:
      set({dash, gap, dot, gap, dot, gap});
      break;
    default:
      break;
  }
  pattern.index = 0;
  pattern.left = pattern.count ? pattern.lengths[0] : 0;
  return pattern;
}

namespace {

// Whether the pattern puts ink on the next pixel; advances it.
bool NextInk(FramePattern* pattern) {
  if (pattern->count == 0) return true;
  const bool ink = (pattern->index & 1) == 0;
  if (--pattern->left <= 0) {
    pattern->index = (pattern->index + 1) % pattern->count;
    pattern->left = pattern->lengths[pattern->index];
  }
  return ink;
}

void MarkPixel(BYTE* line, int bitsPerPixel, int32_t x) {
  if (bitsPerPixel == 2)
    line[x / 4] |= static_cast<BYTE>(0xC0 >> (2 * (x % 4)));
  else
    line[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
}

// How one drawer lays device pixels on the plane.
struct FrameTarget {
  BYTE* plane;
  uint32_t bytesPerLine;
  uint32_t lines;
  int bitsPerPixel;
  int xScale;         // plane columns per device pixel
  int yScale;         // plane lines per device line
  int markedLines;    // of those, the lines a frame line marks
  int markedColumns;  // plane columns a frame column marks
};

void DrawFrames(const PDEV* pdev, const FrameTarget& t) {
  if (!t.plane || t.bytesPerLine == 0) return;
  const Wide columns = std::max(pdev->devmode.Private.NupColumns, 1);
  const Wide rows = std::max(pdev->devmode.Private.NupRows, 1);
  Wide d, e, xStep, yStep;
  if (pdev->feedRotated) {
    d = rows;
    e = columns;
    xStep = pdev->nupAreaHeight / rows;
    yStep = pdev->nupAreaWidth / columns;
  } else {
    d = columns;
    e = rows;
    xStep = pdev->nupAreaWidth / columns;
    yStep = pdev->nupAreaHeight / rows;
  }
  const Wide x0 = pdev->bindingOffsetX, y0 = pdev->bindingOffsetY;
  const int style = pdev->devmode.Private.PageBorderCopy;
  const int32_t widthPixels = static_cast<int32_t>(Wide{t.bytesPerLine} * 8 / t.bitsPerPixel);

  auto horizontal = [&](Wide y) {
    const FramePattern start = MakeFramePattern(style, pdev->resolution, t.xScale);
    for (int k = 0; k < t.markedLines; ++k) {
      const Wide line = y * t.yScale + k;
      if (line < 0 || line >= t.lines) continue;
      FramePattern pattern = start;
      DrawFrameRunHorizontal(t.plane + line * t.bytesPerLine, widthPixels, t.bitsPerPixel,
                             static_cast<int32_t>(x0 * t.xScale), static_cast<int32_t>(d * xStep * t.xScale), &pattern);
    }
  };
  auto vertical = [&](Wide x) {
    for (int k = 0; k < t.markedColumns; ++k) {
      FramePattern pattern = MakeFramePattern(style, pdev->resolution, t.markedLines);
      const int32_t column = static_cast<int32_t>(x * t.xScale + k);
      if (column < 0 || column >= widthPixels) continue;
      for (Wide y = y0; y < y0 + e * yStep; ++y)
        DrawFrameRunVertical(t.plane, t.bytesPerLine, t.lines, t.bitsPerPixel, column,
                             static_cast<int32_t>(y * t.yScale), t.markedLines, &pattern);
    }
  };

  horizontal(y0);
  for (Wide r = 1; r <= e; ++r) horizontal(y0 + r * yStep - 1);
  vertical(x0);
  for (Wide c = 1; c <= d; ++c) vertical(x0 + c * xStep - 1);
}

}  // namespace

void DrawFrameRunHorizontal(BYTE* line, int32_t widthPixels, int bitsPerPixel, int32_t x, int32_t length,
                            FramePattern* pattern) {
  for (int32_t i = 0; i < length; ++i) {
    const int32_t px = x + i;
    const bool ink = NextInk(pattern);
    if (ink && px >= 0 && px < widthPixels) MarkPixel(line, bitsPerPixel, px);
  }
}

void DrawFrameRunVertical(BYTE* plane, uint32_t bytesPerLine, uint32_t lines, int bitsPerPixel, int32_t x, int32_t y,
                          int32_t count, FramePattern* pattern) {
  for (int32_t i = 0; i < count; ++i) {
    const Wide line = Wide{y} + i;
    const bool ink = NextInk(pattern);
    if (ink && line >= 0 && line < lines) MarkPixel(plane + line * bytesPerLine, bitsPerPixel, x);
  }
}

void DrawCellFrames(const PDEV* pdev, BYTE* kPlane, uint32_t bytesPerLine, uint32_t lines) {
  FrameTarget t{kPlane, bytesPerLine, lines, 1, 1, 1, 1, 1};
  if (pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200)) {
    t.yScale = 2;
    t.markedLines = 2;
  } else if ((pdev->resolutionFlags & kResolutionTwoBit) && IsBandingMode(pdev)) {
    // Two-bit banding planes hold each line as a pair of one-bit lines at
    // 4y and 4y + 1.
    t.yScale = 4;
    t.markedLines = 2;
  }
  DrawFrames(pdev, t);
}

void DrawCellFrames2Bit(const PDEV* pdev, BYTE* kPlane, uint32_t bytesPerLine, uint32_t lines) {
  DrawFrames(pdev, FrameTarget{kPlane, bytesPerLine, lines, 2, 1, 1, 1, 1});
}

void DrawCellFramesDoubled300(const PDEV* pdev, BYTE* kPlane, uint32_t bytesPerLine, uint32_t lines) {
  DrawFrames(pdev, FrameTarget{kPlane, bytesPerLine, lines, 1, 2, 2, 2, 2});
}
