// The poster painter: one page enlarged over several tiles: the tiled area,
// the page picture fitted into it, grey overlap bands, seam marks, the
// seams, a red outline of the enlarged page and the tile order path.
// Integer arithmetic; "/" truncates toward zero.
//
// Zero sizes or counts (a state the page never fed) and a client below 25
// pixels would divide by zero: the painter then leaves the frame only.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "LayoutPreview.h"

namespace {

constexpr COLORREF kOutlineRed = 0x0000FF;

std::vector<int> Seams(int origin, int extent, int tiles) {
  std::vector<int> at;
  if (tiles >= 2 && tiles <= 4)
    for (int j = 1; j < tiles; ++j) at.push_back(origin + extent * j / tiles);
  return at;
}

void PaintPosterMarks(HDC dc, const LayoutPreviewState& s, int x0, int y0, int W, int H) {
  if (!s.posterMarks || s.posterAcross <= 0 || s.posterDown <= 0) return;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  auto square = [&](int cx, int cy) { Rectangle(dc, cx - 5, cy - 5, cx + 5, cy + 5); };
  for (int x : Seams(x0, W, s.posterAcross))
    for (int k = 0; k <= s.posterDown; ++k) square(x, y0 + k * H / s.posterDown);
  for (int y : Seams(y0, H, s.posterDown))
    for (int k = 0; k <= s.posterAcross; ++k) square(x0 + k * W / s.posterAcross, y);
  SelectObject(dc, oldBrush);
}

}  // namespace

void PaintPosterLayout(HWND window, HDC dc, const LayoutPreviewState& s, RECT* rect, const PreviewPens& pens) {
  GetClientRect(window, rect);
  const int cW = rect->right - rect->left, cH = rect->bottom - rect->top;
  const int oW = s.outputWidth, oL = s.outputLength;

  // 1. Poster size and seam counts.
  int E, F, nV, nH;
  switch (s.posterSetting) {
    case -1:
      if (s.orientation == s.posterDirection) E = s.posterAcross * oW, F = s.posterDown * oL;
      else E = s.posterAcross * oL, F = s.posterDown * oW;
      nV = s.posterAcross - 1, nH = s.posterDown - 1;
      break;
    case 4: E = 2 * oW, F = 2 * oL, nV = 1, nH = 1; break;
    case 9: E = 3 * oW, F = 3 * oL, nV = 2, nH = 2; break;
    default:
      if (s.orientation == 2) E = 2 * oL, F = oW, nV = 1, nH = 0;
      else E = oL, F = 2 * oW, nV = 0, nH = 1;
      break;
  }

  // 2. Scale to the model's largest paper.
  const int ref = s.orientation == 2 ? s.maxWidth : s.maxLength;
  if (ref <= 0 || E <= 0 || F <= 0) return;
  int k, Ep, Fp;
  if (static_cast<unsigned>(E) > static_cast<unsigned>(F)) {
    k = E * 100 / ref;
    if (k <= 0) return;
    Ep = ref, Fp = F * 100 / k;
  } else {
    k = F * 100 / ref;
    if (k <= 0) return;
    Fp = ref, Ep = E * 100 / k;
  }
  const int pageW = s.paperWidth * 100 / k, pageL = s.paperLength * 100 / k;

  // 3, 4. Pixels.
  const int rim = std::min(cW, cH) - 24;
  if (rim <= 0) return;
  const int pixelScale = std::max(s.maxWidth, s.maxLength) * 100 / rim;
  if (pixelScale <= 0) return;
  int W = Ep * 100 / pixelScale, H = Fp * 100 / pixelScale;
  int scaleFactor = k;
  const bool longOutput = (s.orientation == 1 && oL > 4200) || (s.orientation == 2 && oW > 4200);
  if (!longOutput) {
    const int f = std::max(oW, oL) * 100 / 4200;
    W = W * f / 100, H = H * f / 100;
    scaleFactor = f;
  }

  // 5. The page and the area.
  const int pw = pageW * 100 / pixelScale, pl = pageL * 100 / pixelScale;
  const int D = pixelScale * scaleFactor;
  if (W <= 0 || H <= 0 || pw <= 0 || pl <= 0 || D <= 0) return;
  const int x0 = (cW - W) / 2, y0 = (cH - H) / 2;

  // 6. The area, then a clip to its inside.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ dcPen = GetCurrentObject(dc, OBJ_PEN);
  Rectangle(dc, x0, y0, x0 + W, y0 + H);
  MoveToEx(dc, x0 + W, y0 + 1, nullptr);
  LineTo(dc, x0 + W, y0 + H);
  LineTo(dc, x0, y0 + H);
  HRGN inside = CreateRectRgn(x0 + 1, y0 + 1, x0 + W - 1, y0 + H - 1);
  SelectClipRgn(dc, inside);

  // 7, 8. The page picture's size, with the overlap taken in.
  const int ov = s.posterOverlapWidth * 10000 / D;
  const int m = static_cast<std::int16_t>(std::min(W * 100 / pw, H * 100 / pl));
  int picW = m * pw / 100, picH = m * pl / 100;
  if (s.posterOverlap) {
    const int bx = picW - nV * ov / 2, by = picH - nH * ov / 2;
    if (nV > nH) {
      if (W - picW > 1) picW += ov;
      else if (picW) picH = by * bx / picW;
    } else if (nV < nH) {
      if (H - picH > 1) picH += ov;
      else if (picH) picW = by * bx / picH;
    }
  }

  // 9. The first page.
  const int px = (cW - picW) / 2, py = (cH - picH) / 2;
  DrawPagePicture(dc, s.resourceModule, PagePictureId(s, true), px + 2, py + 2, picW - 4, picH - 4, SRCCOPY);

  // 10, 11. Seams and overlap bands.
  const std::vector<int> vertical = Seams(x0, W, s.posterAcross), horizontal = Seams(y0, H, s.posterDown);
  if (s.posterOverlap) {
    const int c = longOutput ? s.posterOverlapWidth * 10000 / D : s.posterOverlapWidth * 100 / pixelScale;
    const int e = 500000 / D;
    const int lo = -2 - e - c, hi = c + e + 2;
    SelectObject(dc, pens.face);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    const int oldRop = SetROP2(dc, R2_MASKPEN);
    for (int x : vertical) Rectangle(dc, x + lo, y0 + 1, x + hi, y0 + H - 1);
    for (int y : horizontal) Rectangle(dc, x0 + 1, y + lo, x0 + W - 1, y + hi);
    SetROP2(dc, oldRop);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, dcPen);
  }

  // 12, 13.
  PaintPosterMarks(dc, s, x0, y0, W, H);
  SelectClipRgn(dc, nullptr);
  DeleteObject(inside);

  // 14. The seams: black, with a grey centre line.
  SelectObject(dc, pens.black);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  for (int x : vertical) Rectangle(dc, x - 2, y0, x + 2, y0 + H);
  for (int y : horizontal) Rectangle(dc, x0, y - 2, x0 + W, y + 2);
  SelectObject(dc, pens.face);
  SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  for (int x : vertical) Rectangle(dc, x, y0, x + 1, y0 + H + 1);
  for (int y : horizontal) Rectangle(dc, x0, y, x0 + W + 1, y + 1);

  // 15. The enlarged page's outline.
  HPEN red = CreatePen(PS_SOLID, 1, kOutlineRed);
  SelectObject(dc, red);
  MoveToEx(dc, px + 1, py + 1, nullptr);
  LineTo(dc, px + 1, py + picH - 2);
  LineTo(dc, px + picW - 2, py + picH - 2);
  LineTo(dc, px + picW - 2, py + 1);
  LineTo(dc, px + 1, py + 1);
  SelectObject(dc, dcPen);
  DeleteObject(red);

  // 16. Tile order path.
  auto inset = [](int extent, int tiles) { return tiles >= 2 && tiles <= 4 ? extent / (2 * tiles) : -1; };
  const int a = inset(W, s.posterAcross), b = inset(H, s.posterDown);
  const int xl = a >= 0 ? x0 + a : x0 + W / 2, xr = a >= 0 ? x0 + W - a : x0 + W / 2;
  const int yt = b >= 0 ? y0 + b : y0 + H / 2, yb = b >= 0 ? y0 + H - b : y0 + H / 2;
  if (!(s.posterAcross == 1 && s.posterDown == 1)) {
    const POINT path[4] = {{xl, yt}, {xr, yt}, {xl, yb}, {xr, yb}};
    DrawOrderPath(dc, path, 4, s.posterAcross == 1 ? ArrowDirection::Down : ArrowDirection::Right);
  }

  // 17.
  SelectObject(dc, oldBrush);
  SelectObject(dc, dcPen);
}
