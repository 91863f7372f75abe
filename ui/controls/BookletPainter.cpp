// The booklet painter: the finished booklet lying open, seen slightly from
// above, as a stack of folded sheets whose halves rise away from the spine,
// with page pictures, the binding band, the spine and the page-order path.
// Integer arithmetic; "/" truncates toward zero; S(a) and C(a) are sine and
// cosine from the sine table, scaled by 10,000.
//
// Zero output sizes or a client below 25 pixels would divide by zero: the
// painter then leaves the control with its frame only.
#include <algorithm>
#include <cstdint>

#include "LayoutPreview.h"
#include "SineTable.h"

namespace {

// S expects an angle of 0 to 90 degrees and C reads the table at the complement, so both hold only
// for that range; the tilt search below stops at 90 for this reason.
int S(int a) { return kSineTable[a]; }
int C(int a) { return kSineTable[90 - a]; }

// Picture ids by view (1..4) and bookletOption1, colour and monochrome sets,
// in the order the view places them.
struct BookletPictures {
  int colour[4];
  int mono[4];
  int count;
};

// The monochrome ids are the colour ids plus 10 in every entry. Views 1 and 3 fill two places and
// leave the last two array slots zero; view 2 and every other view fill four.
BookletPictures PicturesOf(int view, bool firstRight) {
  switch (view) {
    case 1:
      return firstRight ? BookletPictures{{362, 343}, {372, 353}, 2} : BookletPictures{{342, 363}, {352, 373}, 2};
    case 3: return {{346, 367}, {356, 377}, 2};
    case 2:
      return firstRight ? BookletPictures{{364, 344, 365, 365}, {374, 354, 375, 375}, 4}
                        : BookletPictures{{344, 364, 365, 365}, {354, 374, 375, 375}, 4};
    default:
      return firstRight ? BookletPictures{{368, 368, 349, 369}, {378, 378, 359, 379}, 4}
                        : BookletPictures{{348, 368, 369, 369}, {358, 378, 379, 379}, 4};
  }
}

}  // namespace

void PaintBookletLayout(HWND window, HDC dc, const LayoutPreviewState& s, RECT* rect, const PreviewPens& pens) {
  GetClientRect(window, rect);
  const int cW = rect->right - rect->left, cH = rect->bottom - rect->top;
  // view = 1, plus 2 when the output width exceeds the length (both compared as unsigned 16-bit
  // values), plus 1 when bookletOption2 is set. For example, 2100 by 2970 with option 2 clear
  // gives view 1, which is drawn side by side.
  const int view = 1 + (static_cast<std::uint16_t>(s.outputWidth) > static_cast<std::uint16_t>(s.outputLength) ? 2 : 0) +
                   (s.bookletOption2 ? 1 : 0);
  const bool sideBySide = view == 1 || view == 4;
  const int m = s.bindingMargin;

  // 1, 2. Size of the open spread.
  int w = s.outputWidth, l = s.outputLength;
  // Views 2 and 4 exchange the two dimensions, so w and l follow the spread as drawn.
  if (view == 2 || view == 4) std::swap(w, l);
  if (w <= 0 || l <= 0 || cW < 25 || cH < 25) return;
  int X, Y, M, G;
  if (sideBySide) {
    // p caps the width at 1.8 times the length. The test compares the client's aspect with the
    // spread's: a tall enough client fits X to cW - 24, otherwise Y is fitted to cH - 24 scaled by
    // 141/171. M and G are the binding margin and a fixed 50 units in the same pixel scale. For
    // example, w 2100, l 2970 and a 200 by 200 client give p 2100, 594000 >= 509200, so X is 176,
    // Y is 124 and G is 2.
    const int p = std::min(w, l * 18 / 10);
    if (cH * l >= cW * (p * 171 / 141)) {
      X = cW - 24, Y = X * p / l, M = X * m / l, G = X * 50 / l;
    } else {
      Y = (cH - 24) * 141 / 171, X = Y * l / p, M = Y * m / p, G = Y * 50 / p;
    }
    // Outputs of 4200 units or less shrink in proportion. Continuing the example, X becomes 124, Y
    // becomes 87 and G becomes 1.
    if (l <= 4200) X = X * l / 4200, Y = Y * l / 4200, M = M * l / 4200, G = G * l / 4200;
  } else {
    const int p = std::min(l, w * 18 / 10);
    if ((p * 171 / 141) * cH >= cW * w) {
      X = (cW - 24) * 141 / 171, Y = X * w / p, M = X * m / p, G = X * 50 / p;
    } else {
      Y = cH - 24, X = Y * p / w, M = Y * m / w, G = Y * 50 / w;
    }
    if (w <= 4200) X = X * w / 4200, Y = Y * w / 4200, M = M * w / 4200, G = G * w / 4200;
  }
  // Truncation can still leave a zero side on very small clients, and the tilt division below
  // needs both sides.
  if (X <= 0 || Y <= 0) return;
  const int hx = X / 2, hy = Y / 2;

  // 3. Tilt.
  const unsigned v = sideBySide ? static_cast<unsigned>(Y) * 720000u / static_cast<unsigned>(X * 141)
                                : static_cast<unsigned>(X) * 720000u / static_cast<unsigned>(Y * 141);
  // a is the smallest angle whose scaled sine reaches v. For X 124 and Y 87, v is 3582 and a is
  // 21, since sin 21 degrees is about 0.358. A v above the table's values stops the search at 90.
  int a = 0;
  while (a < 90 && static_cast<std::uint16_t>(S(a)) < static_cast<std::uint16_t>(v)) ++a;

  // 4. Stack.
  const bool defaultStack = s.bookletStack == -1;
  // The default stack is 8 sheets, 1 pixel apart. A set value takes its signed low word as the
  // count, with sheets 6 pixels apart. Dp is the diagonal offset of the backmost sheet, 7 by
  // default. A count of zero or less draws no sheets.
  const int sheets = defaultStack ? 8 : static_cast<std::int16_t>(s.bookletStack & 0xFFFF);
  const int step = defaultStack ? 1 : 6;
  const int Dp = (sheets - 1) * step;

  // 5. Origin of the front sheet.
  int x0, y0;
  if (sideBySide) {
    // The stack is centred together with its diagonal offset. Subtracting (1 - rise) centres the
    // sheet height plus the rise of the raised outer corners.
    x0 = (cW - Dp - X) / 2;
    y0 = (cH - (1 - hx * S(a) / 10000) - Dp - Y) / 2;
  } else {
    x0 = (cW - (1 - hy * S(a) / 10000) - Dp - X) / 2;
    y0 = (cH - Dp - Y) / 2;
  }

  // 6, 7. The sheets, backmost first.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ dcPen = GetCurrentObject(dc, OBJ_PEN);
  // Sheets are drawn from back to front so that each nearer sheet covers the one behind it. The
  // points at the fold (q[2], q[5] or q[1], q[4]) stay put, while the outer corners are pulled
  // toward the spine by the cosine and raised by the sine of the tilt. Each sheet is shifted by k
  // * step on both axes.
  for (int k = sheets - 1; k >= 0; --k) {
    const int o = k * step;
    POINT q[7];
    if (sideBySide) {
      const int c = hx * C(a) / 10000, sn = hx * S(a) / 10000;
      q[0] = {x0 + hx - c, y0 - sn};
      q[1] = {x0 + hx - c, y0 + Y - sn - 1};
      q[2] = {x0 + hx, y0 + Y - 1};
      q[3] = {x0 + hx + c - 1, y0 + Y - sn - 1};
      q[4] = {x0 + hx + c - 1, y0 - sn};
      q[5] = {x0 + hx, y0};
    } else {
      const int c = hy * C(a) / 10000, sn = hy * S(a) / 10000;
      q[0] = {x0 - sn, y0 + hy - c};
      q[1] = {x0, y0 + hy};
      q[2] = {x0 - sn, y0 + hy + c - 1};
      q[3] = {x0 + X - sn - 1, y0 + hy + c - 1};
      q[4] = {x0 + X - 1, y0 + hy};
      q[5] = {x0 + X - sn - 1, y0 + hy - c};
    }
    q[6] = q[0];
    for (POINT& pt : q) pt.x += o, pt.y += o;
    // In the default stack, sheets 1 to 6 take the shadow pen. The front and back sheets, and
    // every sheet of a custom stack, keep the DC's pen.
    SelectObject(dc, defaultStack && k >= 1 && k <= 6 ? static_cast<HGDIOBJ>(pens.shadow) : dcPen);
    Polygon(dc, q, 7);
    // These lines run one pixel below, or to the right of, the backmost outline.
    if (k == sheets - 1) {
      // The thickness edge of the backmost sheet (points P1..P5 = q[1..5]).
      auto line = [&](POINT from, POINT to) {
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
      };
      if (sideBySide) {
        line({q[1].x, q[1].y + 1}, {q[2].x, q[2].y + 1});
        LineTo(dc, q[3].x, q[3].y + 1);
        line({q[4].x + 1, q[4].y + 1}, {q[3].x + 1, q[3].y + 1});
      } else {
        line({q[2].x, q[2].y + 1}, {q[3].x, q[3].y + 1});
        line({q[3].x + 1, q[3].y}, {q[4].x + 1, q[4].y});
        LineTo(dc, q[5].x + 1, q[5].y);
      }
    }
  }
  SelectObject(dc, dcPen);

  // 8. Pictures.
  const int Gg = G + (s.binding ? M : 0);
  const int cg = Gg * C(a) / 10000;
  const BookletPictures pictures = PicturesOf(view, s.bookletOption1 != 0);
  const int* ids = s.colourPictures ? pictures.colour : pictures.mono;
  struct Place {
    int x, y, width, height;
  } places[4];
  // In each view the picture block is the spread inset by G, or by Gg across the fold. q is half
  // the block along the tilted axis; cq and sq are its projected length and rise. bx and by centre
  // the block like the sheets. The first picture ends cg before the spine and the second starts cg
  // after it, with the heights enlarged by the rise.
  if (view == 1) {
    const int pw = X - 2 * G, ph = Y - 2 * Gg, q = pw / 2;
    const int cq = q * C(a) / 10000, sq = q * S(a) / 10000;
    const int bx = (cW - pw - Dp) / 2, by = (cH - (1 - hx * S(a) / 10000) - ph - Dp) / 2;
    places[0] = {bx + q - cq + 1, by - sq + 1, x0 + hx - bx - q + cq - cg - 1, ph + sq - 4};
    places[1] = {x0 + hx + cg + 1, by - sq + 1, bx + q + cq - cg - x0 - hx - 4, ph + sq - 4};
  } else if (view == 3) {
    const int pw = X - 2 * Gg, ph = Y - 2 * G, q = ph / 2;
    const int cq = q * C(a) / 10000, sq = q * S(a) / 10000;
    const int bx = (cW - (1 - hy * S(a) / 10000) - pw - Dp) / 2, by = (cH - ph - Dp) / 2;
    places[0] = {bx - sq + 1, by + q - cq + 1, pw + sq - 4, y0 + hy - by - q + cq - cg - 1};
    places[1] = {bx - sq + 1, y0 + hy + cg + 1, pw + sq - 4, by + q + cq - cg - y0 - hy - 2};
  } else if (view == 4) {
    const int pw = X - 2 * G, ph = (Y - 2 * Gg) / 2, q = pw / 2;
    const int cq = q * C(a) / 10000, sq = q * S(a) / 10000;
    const int bx = (cW - pw - Dp) / 2;
    const int rows[2] = {y0 + Y / 4 - ph / 2 + G, y0 + 3 * Y / 4 - ph / 2 - G};
    for (int i = 0; i < 2; ++i) {
      places[i] = {bx + q - cq + 1, rows[i] - sq + 1, x0 + hx - bx - q + cq - cg - 1, ph + sq - 4};
      places[2 + i] = {x0 + hx + cg + 1, rows[i] - sq + 1, x0 - bx - q + hx + cq - cg - 4, ph + sq - 4};
    }
  } else {
    const int pw = (X - 2 * Gg) / 2, ph = Y - 2 * G, q = ph / 2;
    const int cq = q * C(a) / 10000, sq = q * S(a) / 10000;
    const int by = (cH - ph - Dp) / 2;
    const int columns[2] = {x0 + X / 4 - pw / 2 + G, x0 + 3 * X / 4 - pw / 2 - G};
    for (int i = 0; i < 2; ++i) {
      places[i] = {columns[i] - sq + 1, by + q - cq + 1, pw + sq - 4, y0 + hy - by - q + cq - cg - 1};
      places[2 + i] = {columns[i] - sq + 1, y0 + hy + cg + 1, pw + sq - 4, by + q + cq - cg - y0 - hy - 2};
    }
  }
  // SRCAND lets the white parts of a picture leave the sheet unchanged while its dark lines darken
  // it. ids[i] belongs to places[i].
  for (int i = 0; i < pictures.count; ++i)
    DrawPagePicture(dc, s.resourceModule, ids[i], places[i].x, places[i].y, places[i].width, places[i].height, SRCAND);

  // 9. Middle line of the halves.
  if (s.bookletOption2) {
    POINT middle[3];
    if (view == 4) {
      middle[0] = {x0 + hx - hx * C(a) / 10000 + 1, y0 + hy - hx * S(a) / 10000};
      middle[1] = {x0 + hx, y0 + hy};
      middle[2] = {x0 + hx + hx * C(a) / 10000 - 1, y0 + hy - hx * S(a) / 10000};
    } else {
      middle[0] = {x0 + hx - hy * S(a) / 10000, y0 + hy - hy * C(a) / 10000 + 1};
      middle[1] = {x0 + hx, y0 + hy};
      middle[2] = {x0 + hx - hy * S(a) / 10000, y0 + hy + hy * C(a) / 10000 - 1};
    }
    SelectObject(dc, pens.face);
    Polyline(dc, middle, 3);
    SelectObject(dc, dcPen);
  }

  // 10. Binding band.
  if (s.binding) {
    const int Sg = Gg * S(a) / 10000, Cg = Gg * C(a) / 10000;
    POINT band[7];
    if (!sideBySide) {
      const int y = y0 + hy;
      band[0] = {x0 - Sg + 1, y - Cg};
      band[1] = {x0 + 1, y};
      band[2] = {x0 - Sg + 1, y + Cg};
      band[3] = {x0 - Sg + X - 2, y + Cg};
      band[4] = {x0 + X - 2, y};
      band[5] = {x0 - Sg + X - 2, y - Cg};
    } else {
      const int x = x0 + hx;
      band[0] = {x - Cg, y0 - Sg + 1};
      band[1] = {x - Cg, y0 - Sg + Y - 2};
      band[2] = {x, y0 + Y - 2};
      band[3] = {x + Cg, y0 - Sg + Y - 2};
      band[4] = {x + Cg, y0 - Sg + 1};
      band[5] = {x, y0 + 1};
    }
    band[6] = band[0];
    SelectObject(dc, pens.face);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    Polygon(dc, band, 7);
    SelectObject(dc, dcPen);
  }

  // 11. Spine.
  if (sideBySide) {
    MoveToEx(dc, x0 + hx, y0, nullptr);
    LineTo(dc, x0 + hx, y0 + Y - 1);
  } else {
    MoveToEx(dc, x0, y0 + hy, nullptr);
    LineTo(dc, x0 + X, y0 + hy);
  }

  // 12. Page-order path.
  const int u = hx * C(a) / 20000, vv = hy * C(a) / 20000, e = hx * S(a) / 20000, f = hy * S(a) / 20000;
  const int xc = x0 + hx;
  POINT path[4];
  ArrowDirection arrow = ArrowDirection::Down;
  // In landscape with option 2, the path runs down one column and then down the other; option 1
  // starts on the right. Landscape alone steps once down across the fold, with each point doubled.
  // Otherwise it crosses the spine to the right (left with option 1), or reads two rows as a Z.
  if (s.orientation == 2 && s.bookletOption2 == 1) {
    int x1 = xc - u, x2 = xc + u;
    if (s.bookletOption1 == 1) std::swap(x1, x2);
    path[0] = {x1, y0 + Y / 4 - e};
    path[1] = {x1, y0 + 3 * Y / 4 - e};
    path[2] = {x2, y0 + Y / 4 - e};
    path[3] = {x2, y0 + 3 * Y / 4 - e};
  } else if (s.orientation == 2) {
    path[0] = path[1] = {xc - f, y0 + hy - vv};
    path[2] = path[3] = {xc - f, y0 + hy + vv};
  } else if (s.bookletOption2 != 1) {
    int first = xc - u, second = xc + u;
    arrow = ArrowDirection::Right;
    if (s.bookletOption1 == 1) std::swap(first, second), arrow = ArrowDirection::Left;
    path[0] = path[1] = {first, y0 + hy - e};
    path[2] = path[3] = {second, y0 + hy - e};
  } else {
    int xa = x0 + X / 4 - f, xb = x0 + 3 * X / 4 - f;
    arrow = ArrowDirection::Right;
    if (s.bookletOption1 == 1) std::swap(xa, xb), arrow = ArrowDirection::Left;
    path[0] = {xa, y0 + hy - vv};
    path[1] = {xb, y0 + hy - vv};
    path[2] = {xa, y0 + hy + vv};
    path[3] = {xb, y0 + hy + vv};
  }
  DrawOrderPath(dc, path, 4, arrow);
  // The pen was already restored after each use; the brush returns here.
  SelectObject(dc, oldBrush);
}
