// The N-up painter: the output sheet scaled into the control, turned over at
// a corner when printing is two-sided, a binding band, the grid of page
// cells with their pictures and numbers, staple, punch holes and the
// page-order path. Integer arithmetic; "/" truncates toward zero.
//
// A state the page never fed (no paper, no pages per sheet, a client too
// small for the 24-pixel rim) would divide by zero: the painter then leaves
// the control with its frame only.
#include <algorithm>
#include <iterator>

#include "LayoutPreview.h"

namespace {

struct NupRow {
  int pages;
  int orientation;
  bool turned;
  int across;
  int down;
};

// FindNupDescriptor takes the first row matching pages and orientation. Turned rows (2 and 6
// pages) make the painter exchange the sheet's sides.
const NupRow kNupLayoutTable[] = {
    {1, 1, false, 1, 1}, {1, 2, false, 1, 1}, {2, 1, true, 2, 1},  {2, 2, true, 1, 2},
    {4, 1, false, 2, 2}, {4, 2, false, 2, 2}, {6, 1, true, 3, 2},  {6, 2, true, 2, 3},
    {9, 1, false, 3, 3}, {9, 2, false, 3, 3}, {16, 1, false, 4, 4}, {16, 2, false, 4, 4},
};

// Staple line ends in 0.1 mm from the sheet's edges, with the pixel
// corrections added after scaling.
struct StapleEnd {
  bool fromRight;
  int dx;
  int xFix;
  bool fromBottom;
  int dy;
  int yFix;
};
// Indexed by staple - 1 and line end. Each end is measured from the left or right and the top or
// bottom edge, with negatives running inward: staple 1's first end is at L + px(60), T + px(130) +
// 1.
const StapleEnd kStapleMarkTable[4][2] = {
    {{false, 60, 0, false, 130, 1}, {false, 130, 1, false, 60, 0}},
    {{true, -130, -1, false, 60, 0}, {true, -60, 0, false, 130, 1}},
    {{true, -130, -1, true, -60, -1}, {true, -60, 0, true, -130, -2}},
    {{false, 60, 0, true, -130, -2}, {false, 130, 1, true, -60, -1}},
};

// Hole offsets in 0.1 mm from the middle of the punched edge.
const int kPunchTwo[] = {-400, 400};
const int kPunchThree[] = {-1080, 0, 1080};
const int kPunchFour[] = {-1200, -400, 400, 1200};

// Path index of a grid corner (top left, top right, bottom left, bottom
// right) by order.
const int kCornerIndex[5][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 2, 1, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}};

// The sheet outline with one corner cut, a shadow line of shadowCount points one pixel outside it,
// the flap triangle, and the sheet less the flap as a hexagon.
struct Flap {
  POINT sheet[5];
  POINT shadow[4];
  int shadowCount;
  POINT flap[3];
  POINT clip[6];
};

// The two-sided sheet, by the corner turned over (0 bottom right, 1 bottom
// left, 2 top right).
Flap FlapOf(int corner, LONG L, LONG T, LONG R, LONG B) {
  // Each cut spans 20 pixels along both edges; the default cuts the bottom right from (R - 21, B -
  // 1) to (R - 1, B - 21).
  switch (corner) {
    case 1:
      return {{{L, T}, {L, B - 21}, {L + 20, B - 1}, {R - 1, B - 1}, {R - 1, T}},
              {{L + 20, B}, {R, B}, {R, T}, {0, 0}}, 3,
              {{L, B - 21}, {L + 20, B - 21}, {L + 20, B - 1}},
              {{L, T}, {L, B - 21}, {L + 21, B - 21}, {L + 21, B - 1}, {R - 1, B - 1}, {R - 1, T}}};
    case 2:
      return {{{L, T}, {L, B - 1}, {R - 1, B - 1}, {R - 1, T + 20}, {R - 21, T}},
              {{L, B}, {R, B}, {R, T + 20}, {0, 0}}, 3,
              {{R - 21, T}, {R - 21, T + 20}, {R - 1, T + 20}},
              {{L, T}, {L, B - 1}, {R - 1, B - 1}, {R - 1, T + 21}, {R - 21, T + 21}, {R - 21, T}}};
    default:
      return {{{L, T}, {L, B - 1}, {R - 21, B - 1}, {R - 1, B - 21}, {R - 1, T}},
              {{L, B}, {R - 21, B}, {R, B - 21}, {R, T}}, 4,
              {{R - 21, B - 1}, {R - 21, B - 21}, {R - 1, B - 21}},
              {{L, T}, {L, B - 1}, {R - 21, B - 1}, {R - 21, B - 21}, {R - 1, B - 21}, {R - 1, T}}};
  }
}

}  // namespace

// From 256 up the word is across << 8 | down: 0x0304 is 3 across, 4 down and 12 pages, turned
// because the two differ. Smaller words need a table row, so 0, 3 or an unset orientation find
// none. *out is written even when a zero across or down returns false.
bool FindNupDescriptor(unsigned nup, int orientation, NupDescriptor* out) {
  if (nup >= 256) {
    const int across = static_cast<int>(nup >> 8), down = static_cast<int>(nup & 0xFF);
    *out = {across * down, orientation, across != down, across, down};
    return across > 0 && down > 0;
  }
  for (const NupRow& row : kNupLayoutTable) {
    if (row.pages == static_cast<int>(nup) && row.orientation == orientation) {
      *out = {row.pages, row.orientation, row.turned, row.across, row.down};
      return true;
    }
  }
  return false;
}

// Numbers are 1-based. Order 2 counts down the columns, 3 runs each row right to left, 4 counts
// down the columns from the right, and other orders run rows left to right: in a 3 by 3 grid, row
// 1 column 2 is 6, or 8 in order 2. Two pages ignore the grid: cell (0, 0) is 1 unless the order
// is 3 or 4.
int NupPageNumber(const NupDescriptor& d, int order, int row, int column) {
  if (d.pages == 2) {
    const bool first = row == 0 && column == 0;
    if (order == 3 || order == 4) return first ? 2 : 1;
    return first ? 1 : 2;
  }
  switch (order) {
    case 2: return row + column * d.down + 1;
    case 3: return (row + 1) * d.across - column;
    case 4: return row + (d.across - column - 1) * d.down + 1;
    default: return column + row * d.across + 1;
  }
}

void PaintNupLayout(HWND window, HDC dc, const LayoutPreviewState& s, RECT* rect, const PreviewPens& pens) {
  // The caller's inset rectangle is replaced by the whole client area.
  GetClientRect(window, rect);
  const int cW = rect->right - rect->left, cH = rect->bottom - rect->top;

  // 1. The corner turned over on a two-sided sheet.
  const int corner = s.binding == 3 ? 1 : s.binding == 4 ? 2 : s.staple == 3 ? 1 : 0;

  // 2. Output sheet and scale references.
  int w = s.outputWidth, l = s.outputLength, ratio = 100;
  // References in 0.1 mm, replaced by the model's largest paper when the oriented long side of the
  // output sheet exceeds 4200.
  int refW = 2970, refL = 4200;
  if ((s.orientation == 1 && s.outputLength > 4200) || (s.orientation == 2 && s.outputWidth > 4200)) {
    const int ref = s.orientation == 2 ? s.maxWidth : s.maxLength;
    if (ref <= 0) return;
    int& longer = w > l ? w : l;
    int& other = w > l ? l : w;
    // longer and other refer into w and l: longer 8400 against ref 4200 gives ratio 200, so longer
    // becomes 4200 and other 5940 becomes 2970.
    ratio = longer * 100 / ref;
    if (ratio <= 0) return;
    longer = ref;
    other = other * 100 / ratio;
    refW = s.maxWidth, refL = s.maxLength;
  }
  const int marginScaled = s.bindingMargin * 100 / ratio;

  // 3. The N-up descriptor; a turned sheet exchanges its sides.
  NupDescriptor d;
  if (!FindNupDescriptor(s.nup, s.orientation, &d)) return;
  // The unturned sheet; the logical page drawn in each cell keeps its shape.
  const int pageW = w, pageH = l;
  if (d.turned) std::swap(w, l), std::swap(refW, refL);

  // 4. Pixels.
  const int rim = std::min(cW, cH) - 24;
  if (w <= 0 || l <= 0 || rim <= 0) return;
  // The larger reference fills the client's smaller side less 24: rim 176 and reference 4200 give
  // pixelScale 2386, and a 2970 by 4200 sheet becomes 124 by 176 pixels.
  const int pixelScale = std::max(refW, refL) * 100 / rim;
  if (pixelScale <= 0) return;
  const int W = w * 100 / pixelScale, H = l * 100 / pixelScale;
  if (W <= 0 || H <= 0) return;
  const int marginPx = marginScaled * 100 / pixelScale;
  const LONG L = (cW - W) / 2, T = (cH - H) / 2, R = L + W, B = T + H;
  // Converts 0.1 mm to pixels by the sheet's own ratio and scale.
  auto px = [&](int v) { return v * 100 / ratio * 100 / pixelScale; };

  // 5, 6. The sheet.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HRGN clip = nullptr;
  if (s.duplex == 0) {
    // The extra lines make the right and bottom sides two pixels thick.
    Rectangle(dc, L, T, R, B);
    MoveToEx(dc, R, T + 1, nullptr);
    LineTo(dc, R, B);
    LineTo(dc, L, B);
  } else {
    const Flap f = FlapOf(corner, L, T, R, B);
    Polygon(dc, f.sheet, 5);
    Polyline(dc, f.shadow, f.shadowCount);
    Polyline(dc, f.flap, 3);
    clip = CreatePolygonRgn(f.flap, 3, ALTERNATE);
    SelectClipRgn(dc, clip);
    if (corner == 1) {
      for (LONG x = L + 17; x > L; x -= 3) MoveToEx(dc, x, B - 17, nullptr), LineTo(dc, x, B);
    } else if (corner == 2) {
      for (LONG x = R - 17; x < R; x += 3) MoveToEx(dc, x, T + 17, nullptr), LineTo(dc, x, T);
    } else {
      for (LONG x = R - 17; x < R; x += 3) MoveToEx(dc, x, B - 17, nullptr), LineTo(dc, x, B);
    }
    // Nothing drawn later covers the flap.
    HRGN after = CreatePolygonRgn(f.clip, 6, ALTERNATE);
    // SelectClipRgn copies the region, so the flap's handle can be deleted at once; the hexagon's
    // handle stays in clip until the end.
    SelectClipRgn(dc, after);
    DeleteObject(clip);
    clip = after;
  }

  // 7. Binding band.
  if (s.binding != 0) {
    // One pixel narrower when page numbers are drawn, by the same test as below.
    const int gap = d.pages != 1 && s.order != 0 ? 3 : 4;
    HGDIOBJ oldPen = SelectObject(dc, pens.face);
    HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    switch (s.binding) {
      case 1: Rectangle(dc, L + 2, T + 2, L + gap + marginPx, B - 2); break;
      case 2: Rectangle(dc, L + 2, T + 2, R - 2, T + gap + marginPx); break;
      case 3: Rectangle(dc, R - gap - marginPx, T + 2, R - 2, B - 2); break;
      case 4: Rectangle(dc, L + 2, B - gap - marginPx, R - 2, B - 2); break;
      default: break;
    }
    SelectObject(dc, previousBrush);
    SelectObject(dc, oldPen);
  }

  // 8. The page area beside the binding.
  LONG areaLeft = L, areaTop = T;
  int areaW = W, areaH = H;
  // Binding takes marginPx off one axis, and the other shrinks by the same percentage and is
  // centred: W 124 and margin 12 give areaW 112, 90 percent, areaH 158 and areaTop 9 lower.
  if (s.binding == 1 || s.binding == 3) {
    areaW = W - marginPx;
    areaH = H * ((W - marginPx) * 100 / W) / 100;
    areaTop += (H - areaH) / 2;
    if (s.binding == 1) areaLeft += marginPx;
  } else if (s.binding == 2 || s.binding == 4) {
    areaH = H - marginPx;
    areaW = W * ((H - marginPx) * 100 / H) / 100;
    areaLeft += (W - areaW) / 2;
    if (s.binding == 2) areaTop += marginPx;
  }

  // 9, 10. Cells and the logical page in them.
  int cellW = (areaW - (3 * d.across + 3)) / d.across, cellH = (areaH - (3 * d.down + 3)) / d.down;
  // Cells sit between across + 1 gutters of 3 pixels; the spare pixels left by truncation shift
  // cell c by min(c + 1, spare).
  const int spareW = areaW - d.across * (cellW + 3) - 3, spareH = areaH - d.down * (cellH + 3) - 3;
  cellW = std::max(cellW, 1);
  cellH = std::max(cellH, 1);
  // k is the larger of the two scales, so the page keeps the sheet's shape within its cell.
  const unsigned kW = static_cast<unsigned>(pageW * 100 / cellW), kH = static_cast<unsigned>(pageH * 100 / cellH);
  const int k = static_cast<int>(std::max(kW, kH));
  // The early return puts back the clip and brush as the end does.
  if (k <= 0) {
    SelectClipRgn(dc, nullptr);
    SelectObject(dc, oldBrush);
    if (clip) DeleteObject(clip);
    return;
  }
  const int pw = pageW * 100 / k, ph = pageH * 100 / k;

  // 11. Page numbers.
  const bool numbers = d.pages != 1 && s.order != 0;
  HGDIOBJ oldFont = nullptr;
  UINT oldAlign = 0;
  COLORREF oldBk = 0;
  if (numbers) {
    // Numbers use the parent's WM_GETFONT font on opaque white.
    oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0)));
    oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
    oldBk = SetBkColor(dc, 0xFFFFFF);
  }

  // 12. The cells.
  // Corner points by path index; a grid of one row or column with more
  // than two pages fills only some of them, and the path runs through
  // those that were stored, in index order.
  POINT path[4] = {};
  bool stored[4] = {};
  for (int r = 0; r < d.down; ++r) {
    const int extraY = spareH > 0 ? std::min(r + 1, spareH) : 0;
    for (int c = 0; c < d.across; ++c) {
      const int extraX = spareW > 0 ? std::min(c + 1, spareW) : 0;
      const LONG y = (cellH - ph) / 2 + (cellH + 3) * r + extraY + areaTop + 3;
      const LONG x = extraX + (cellW + 3) * c + (cellW - pw) / 2 + areaLeft + 3;
      // The shadow pen is used when border is set, else the face pen; a single page gets no frame.
      HGDIOBJ oldPen = SelectObject(dc, s.border ? pens.shadow : pens.face);
      if (d.pages != 1) {
        Rectangle(dc, x, y, x + pw, y + ph);
        MoveToEx(dc, x + pw, y + 1, nullptr);
        LineTo(dc, x + pw, y + ph);
        LineTo(dc, x, y + ph);
      }
      SelectObject(dc, oldPen);
      const int n = d.pages == 1 ? 1 : NupPageNumber(d, s.order, r, c);
      DrawPagePicture(dc, s.resourceModule, PagePictureId(s, n == 1), x + 1, y + 1, pw - 2, ph - 2, SRCCOPY);
      if (!numbers) continue;
      WCHAR text[16];
      const int length = wsprintfW(text, u"%d", n);
      SIZE extent{};
      GetTextExtentPoint32W(dc, text, length, &extent);
      const RECT page{x, y, x + pw, y + ph};
      // The number's box is cut to the page, so on a small page ETO_CLIPPED trims the digits and
      // ETO_OPAQUE paints white only inside the page.
      const RECT box{x + 1, y + 1, x + 1 + extent.cx, y + 1 + extent.cy};
      RECT cut;
      IntersectRect(&cut, &page, &box);
      ExtTextOutW(dc, x + 1, y + 1, ETO_OPAQUE | ETO_CLIPPED, &cut, text, static_cast<UINT>(length), nullptr);
      int slot = -1;
      // Two pages use the page number less one, so the path starts at page 1. Other grids look
      // their corners up in kCornerIndex, where order 3 gives top right, top left, bottom right,
      // bottom left.
      if (d.pages == 2) {
        slot = n - 1;
      } else {
        int which = -1;
        if (r == 0 && c == 0) which = 0;
        else if (c == 0 && r == d.down - 1) which = 2;
        else if (c > 0 && r == 0 && c == d.across - 1) which = 1;
        else if (r == d.down - 1 && c == d.across - 1) which = 3;
        // The order is clamped only for the table; NupPageNumber treats other orders like 0.
        if (which >= 0) slot = kCornerIndex[std::clamp<int>(s.order, 0, 4)][which];
      }
      if (slot >= 0 && slot < 4) {
        path[slot] = {x + pw / 2, y + ph / 2};
        stored[slot] = true;
      }
    }
  }
  if (numbers) {
    SetBkColor(dc, oldBk);
    SetTextAlign(dc, oldAlign);
    SelectObject(dc, oldFont);
  }

  // 13. Staple.
  if (s.staple >= 1 && s.staple <= 4) {
    POINT ends[2];
    for (int i = 0; i < 2; ++i) {
      const StapleEnd& e = kStapleMarkTable[s.staple - 1][i];
      ends[i] = {(e.fromRight ? R : L) + px(e.dx) + e.xFix, (e.fromBottom ? B : T) + px(e.dy) + e.yFix};
    }
    MoveToEx(dc, ends[0].x, ends[0].y, nullptr);
    LineTo(dc, ends[1].x, ends[1].y);
    // A second line one pixel lower makes the staple two pixels thick.
    MoveToEx(dc, ends[0].x, ends[0].y + 1, nullptr);
    LineTo(dc, ends[1].x, ends[1].y + 1);
  }

  // 14. Punch holes.
  if (s.punch != 0) {
    const unsigned punch = static_cast<std::uint16_t>(s.punch);
    const int* offsets;
    int count;
    unsigned position;
    // The lowest nonzero nibble picks the hole count; position 2 is the top, 3 the right, 4 the
    // bottom and anything else the left.
    if (punch & 0xF) offsets = kPunchTwo, count = 2, position = punch;
    else if (punch & 0xF0) offsets = kPunchThree, count = 3, position = punch >> 4;
    else offsets = kPunchFour, count = 4, position = punch >> 8;
    // The sheet's rectangle, one larger each way to keep the two-pixel edges, replaces the flap
    // clip.
    HRGN sheet = CreateRectRgn(L, T, R + 1, B + 1);
    SelectClipRgn(dc, sheet);
    if (clip) DeleteObject(clip);
    clip = sheet;
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    for (int i = 0; i < count; ++i) {
      const int o = px(offsets[i]);
      LONG x, y;
      switch (position) {
        case 2: x = L + W / 2 + o - 3, y = T + 2; break;
        case 3: x = R - 8, y = T + H / 2 + o - 3; break;
        case 4: x = L + W / 2 + o - 3, y = B - 8; break;
        default: x = L + 2, y = T + H / 2 + o - 3; break;
      }
      // Each hole is a 6-pixel circle centred on its offset, 2 pixels in from the top or left edge
      // and 8 from the right or bottom.
      Ellipse(dc, x, y, x + 6, y + 6);
    }
  }

  // 15. Page-order path.
  POINT points[4];
  int count = 0;
  // Stored slots are packed in slot order, skipping corners that no cell filled.
  for (int i = 0; i < 4; ++i)
    if (stored[i]) points[count++] = path[i];
  if (count > 0) {
    ArrowDirection arrow;
    const bool reversed = s.order == 3 || s.order == 4;
    // Two pages point down or up in landscape and right or left otherwise, reversed for orders 3
    // and 4; other grids point by the order alone.
    if (d.pages == 2) {
      if (s.orientation == 2) arrow = reversed ? ArrowDirection::Up : ArrowDirection::Down;
      else arrow = reversed ? ArrowDirection::Left : ArrowDirection::Right;
    } else {
      arrow = s.order == 2 || s.order == 4 ? ArrowDirection::Down
              : s.order == 3             ? ArrowDirection::Left
                                         : ArrowDirection::Right;
    }
    DrawOrderPath(dc, points, count, arrow);
  }

  // 16.
  SelectClipRgn(dc, nullptr);
  // The clip is deselected before its region is deleted.
  SelectObject(dc, oldBrush);
  if (clip) DeleteObject(clip);
}
