// The watermark preview: messages, and the painter that lays the turned
// text box out on the page with the sine table.
#include "WatermarkPreview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Boundary.h"
#include "ControlClasses.h"
#include "LayoutPreview.h"
#include "SineTable.h"

namespace {

// Signed 16-bit halves of lParam, so a half above 32767 comes out negative.
std::int16_t Low(LPARAM v) { return static_cast<std::int16_t>(LOWORD(v)); }
std::int16_t High(LPARAM v) { return static_cast<std::int16_t>(HIWORD(v)); }

// Table entries are fixed-point values in which 10000 stands for 1, as every product with S or C
// is divided by 10000; C reads the table at 90 minus x, so both take only 0..90.
int S(int x) { return kSineTable[x]; }
int C(int x) { return kSineTable[90 - x]; }
// Truncating square root through double; zero and negative input give 0.
int Isqrt(long long v) { return v <= 0 ? 0 : static_cast<int>(std::sqrt(static_cast<double>(v))); }

// Stores one value; false for a message that is not one of them.
bool StoreValue(WatermarkPreviewState& s, UINT message, LPARAM lParam) {
  switch (message) {
    case WPVM_SETPAPERSIZE: s.paperWidth = Low(lParam), s.paperLength = High(lParam); break;
    case WPVM_SETOFFSET: s.offsetX = Low(lParam), s.offsetY = High(lParam); break;
    case WPVM_SETFONT:
      if (lParam) s.font = *reinterpret_cast<const LOGFONTW*>(lParam);
      break;
    case WPVM_SETANGLE:
      // Any angle, so that the sine table is never read outside its range.
      s.angle = static_cast<std::int16_t>(((Low(lParam) % 360) + 360) % 360);
      break;
    case WPVM_SETSIZE: s.size = Low(lParam); break;
    case WPVM_SETCOLORPRESET: {
      const int preset = Low(lParam);
      // Preset 0 gives white, 50 a middle grey and any other value black.
      s.colour = preset == 0 ? 0xFFFFFF : preset == 50 ? 0x808080 : 0;
      break;
    }
    case WPVM_SETCOLOR:
      // MakePalette builds the colour into the palette, so a new colour drops it; the next paint
      // builds one again if still needed.
      if (s.palette && static_cast<COLORREF>(lParam) != s.colour) {
        DeleteObject(s.palette);
        s.palette = nullptr;
      }
      s.colour = static_cast<COLORREF>(lParam);
      break;
    case WPVM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      std::fill(std::begin(s.text), std::end(s.text), u'\0');
      // Bounded: a longer text (a joined job-information text) is cut.
      if (text && lstrcmpiW(text, u"!") != 0)
        for (int i = 0; i < kWatermarkPreviewTextChars - 1 && text[i]; ++i) s.text[i] = text[i];
      break;
    }
    case WPVM_SETPLACEMENT: s.placement = Low(lParam); break;
    case WPVM_SETPRINTABLEMARGINS: s.printableMarginX = Low(lParam), s.printableMarginY = High(lParam); break;
    case WPVM_SETMODELMARGINS: s.modelMarginX = Low(lParam), s.modelMarginY = High(lParam); break;
    case WPVM_SETFRAMESTYLE: s.frameStyle = Low(lParam); break;
    default: return false;
  }
  return true;
}

// Realizes the private palette in the window DC and repaints the whole window if any entry
// changed; the reply is the current colour.
LRESULT RealizeInWindow(HWND window, WatermarkPreviewState& s) {
  if (s.palette) {
    HDC dc = GetDC(window);
    HPALETTE old = SelectPalette(dc, s.palette, FALSE);
    if (RealizePalette(dc) > 0) InvalidateRect(window, nullptr, TRUE);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
  }
  return static_cast<LRESULT>(s.colour);
}

// The private palette: the system entries with the text colour reserved in
// the middle one.
HPALETTE MakePalette(HDC dc, int colours, COLORREF colour) {
  if (colours <= 0) return nullptr;
  // LOGPALETTE already contains one entry, so this block has one spare beyond the colours entries
  // it fills.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<std::size_t>(colours));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(colours);
  GetSystemPaletteEntries(dc, 0, static_cast<UINT>(colours), lp->palPalEntry);
  // The middle entry, e.g. 128 of 256, is the one PaintWatermarkPreview later names with
  // PALETTEINDEX(colours / 2); PC_RESERVED keeps it for this colour.
  PALETTEENTRY& e = lp->palPalEntry[colours / 2];
  e.peRed = GetRValue(colour);
  e.peGreen = GetGValue(colour);
  e.peBlue = GetBValue(colour);
  e.peFlags = PC_RESERVED;
  return CreatePalette(lp);
}

// Scale a (paper units per 100 pixels), page size in pixels and the page's top-left corner in the
// client.
struct Layout {
  int a, W, H, x0, y0;
};

// Repeats the first point so that Polyline closes the quadrilateral; nothing is filled.
void DrawClosed(HDC dc, const POINT (&p)[4]) {
  const POINT line[5] = {p[0], p[1], p[2], p[3], p[0]};
  Polyline(dc, line, 5);
}

}  // namespace

static LRESULT WatermarkProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // When no state can be allocated the window closes itself.
      if (!AllocateControlState(window, sizeof(WatermarkPreviewState))) {
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 1;
      }
      return 0;
    case WM_DESTROY: {
      {
        LockedState<WatermarkPreviewState> s(window);
        if (s && s->palette) DeleteObject(s->palette);
      }
      FreeControlState(window);
      return 0;
    }
    // The background is never erased; painting draws the frame and copies the page from the
    // buffer.
    case WM_ERASEBKGND: return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc) PaintWatermarkPreview(window, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WPVM_REALIZEPALETTE: {
      LockedState<WatermarkPreviewState> s(window);
      return s ? RealizeInWindow(window, *s) : 0;
    }
    default: {
      // Only the setter messages reach StoreValue; these three ranges and StoreValue's cases must
      // cover the same messages.
      if (!(message >= WPVM_SETPAPERSIZE && message <= WPVM_SETTEXT) &&
          !(message >= WPVM_SETPLACEMENT && message <= WPVM_SETMODELMARGINS) && message != WPVM_SETFRAMESTYLE)
        return DefWindowProcW(window, message, wParam, lParam);
      bool stored = false;
      {
        LockedState<WatermarkPreviewState> s(window);
        if (s) stored = StoreValue(*s, message, lParam);
      }
      // A non-zero wParam asks for a repaint once the value is stored, so a caller can send
      // several values with 0 and the last with 1.
      if (stored && wParam) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
  }
}

LRESULT WatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<LRESULT>(0), [&] { return WatermarkProcBody(window, message, wParam, lParam); });
}

void PaintWatermarkPreview(HWND window, HDC dc) {
  // The state stays locked for the whole paint, and a palette made below is stored in it.
  LockedState<WatermarkPreviewState> locked(window);
  if (!locked) return;
  WatermarkPreviewState& s = *locked;
  // 1. Frame.
  const int colours = GetDeviceCaps(dc, SIZEPALETTE);
  HPEN black = CreatePen(PS_SOLID, 1, 0);
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  RECT client;
  GetClientRect(window, &client);
  RECT edge = client;
  // Shrunk by one so that the right and bottom edge lines fall inside the client.
  --edge.right;
  --edge.bottom;
  DrawPreviewEdge(dc, edge, shadow, highlight);
  const int cW = client.right - client.left, cH = client.bottom - client.top;
  auto cleanup = [&] {
    DeleteObject(black);
    DeleteObject(highlight);
    DeleteObject(shadow);
  };
  // 2. Nothing fed yet, or no room for a page: the frame only.
  const int room = std::min(cW, cH) - 16;
  // Leaves only the frame when no paper size has been fed or the client is under 17 pixels in
  // either direction.
  if (s.paperWidth <= 0 || s.paperLength <= 0 || room <= 0) return cleanup();

  // 3. Page outline.
  Layout g;
  // a maps paper units to pixels, at least 1; e.g. paper 2100 by 2970 in a 200 by 180 client: room
  // 164, a 1810, page 116 by 164 at (42, 8).
  g.a = std::max(1, std::max<int>(s.paperWidth, s.paperLength) * 100 / room);
  g.W = s.paperWidth * 100 / g.a;
  g.H = s.paperLength * 100 / g.a;
  g.x0 = (cW - g.W) / 2;
  g.y0 = (cH - g.H) / 2;
  const int a = g.a, W = g.W, H = g.H, x0 = g.x0, y0 = g.y0;
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // The outline sits one pixel outside the page; the lines after it add a second edge one pixel
  // further right and below.
  Rectangle(dc, x0 - 1, y0 - 1, x0 + W + 1, y0 + H + 1);
  SelectObject(dc, oldBrush);
  MoveToEx(dc, x0 + W + 1, y0, nullptr);
  LineTo(dc, x0 + W + 1, y0 + H + 1);
  LineTo(dc, x0, y0 + H + 1);

  // 4. Own palette where the display cannot show the colour.
  if (!s.palette && GetNearestColor(dc, s.colour) != s.colour && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE))
    s.palette = MakePalette(dc, colours, s.colour);
  const COLORREF textColour = s.palette ? PALETTEINDEX(colours / 2) : s.colour;

  // 5. The page off screen.
  HDC mem = CreateCompatibleDC(dc);
  // Without a memory bitmap the frame and page outline stay, but no text is drawn.
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, cW, cH) : nullptr;
  if (!bitmap) {
    if (mem) DeleteDC(mem);
    return cleanup();
  }
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  // The whole buffer starts white; only the page rectangle is copied to the window at the end.
  BitBlt(mem, 0, 0, cW, cH, nullptr, 0, 0, WHITENESS);

  // 6. Font and text attributes.
  LOGFONTW lf = s.font;
  const unsigned size = static_cast<unsigned>(std::max<int>(s.size, 0));
  // Works out to size * 100 / a rounded to nearest, plus 2; e.g. a 1810 and size 360 give 73810 /
  // 3620 = 20, so a height of 22. A negative size counts as 0.
  lf.lfHeight = static_cast<LONG>((static_cast<unsigned>(a) + size * 200) / (2u * static_cast<unsigned>(a)) + 2);
  lf.lfWidth = 0;
  // lfEscapement is in tenths of a degree.
  lf.lfEscapement = s.angle * 10;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(mem, font);
  const int oldMode = SetBkMode(mem, TRANSPARENT);
  HPALETTE oldMemPalette = nullptr;
  if (s.palette) {
    oldMemPalette = SelectPalette(mem, s.palette, FALSE);
    RealizePalette(mem);
  }
  const COLORREF oldColour = SetTextColor(mem, textColour);
  // TA_BOTTOM makes the point given to ExtTextOutW the bottom of the text cell, which the start
  // offsets xo and yo below are measured to.
  const UINT oldAlign = SetTextAlign(mem, TA_BOTTOM);

  // 7. Scaled offsets and margins, the text's extent, the start and area.
  const int length = lstrlenW(s.text);
  SIZE extent{};
  if (length) GetTextExtentPoint32W(mem, s.text, length, &extent);
  int tw = extent.cx, th = extent.cy;
  // Offsets and margins arrive in paper units and are scaled with a like the page.
  int ox = s.offsetX * 100 / a, oy = s.offsetY * 100 / a;
  const int p1X = s.printableMarginX * 100 / a, p1Y = s.printableMarginY * 100 / a;
  int p2X = s.modelMarginX * 100 / a, p2Y = s.modelMarginY * 100 / a;
  // Placement 7 tiles the text over the page: a space's width is added to the text as spacing,
  // offsets and model margins are dropped, and below the frame style is forced to 0.
  const bool tiled = s.placement == 7;
  if (tiled) {
    SIZE space{};
    GetTextExtentPoint32W(mem, u" ", 1, &space);
    tw += space.cx;
    ox = oy = p2X = p2Y = 0;
  }
  // The larger of printable and model margin applies on each axis; sx, sy start the area, aw by ah
  // is its size.
  const int mx = std::max(p1X, p2X), my = std::max(p1Y, p2Y);
  const int sx = x0 + mx + ox, sy = y0 + my + oy;
  const int aw = W - 2 * mx, ah = H - 2 * my;

  // 8. The turned text box.
  const int angle = s.angle;
  // Splits the angle into a quadrant and a reference angle r in 0..90: e.g. 120 gives quadrant 2
  // with r 60, 300 gives quadrant 4 with r 60, 90 stays in quadrant 1 with r 90.
  const int quadrant = angle <= 90 ? 1 : angle <= 180 ? 2 : angle <= 270 ? 3 : 4;
  const int r = quadrant == 1 ? angle : quadrant == 2 ? 180 - angle : quadrant == 3 ? angle - 180 : 360 - angle;
  // bw by bh is the upright bounding box of the turned tw by th text: width th sin r + tw cos r,
  // height tw sin r + th cos r, in fixed point.
  const int bw = static_cast<int>((static_cast<unsigned>(th) * S(r) + static_cast<unsigned>(tw) * C(r)) / 10000);
  const int bh = static_cast<int>((static_cast<unsigned>(tw) * S(r) + static_cast<unsigned>(th) * C(r)) / 10000);
  int xo, yo;
  // Offset from the box's top-left to the text's start point for each quadrant, so that the turned
  // text lands inside the box.
  switch (quadrant) {
    case 1: xo = th * S(r) / 10000, yo = bh; break;
    case 2: xo = bw, yo = tw * S(r) / 10000; break;
    case 3: xo = tw * C(r) / 10000, yo = 0; break;
    default: xo = 0, yo = th * C(r) / 10000; break;
  }
  // Signed cosine and sine of the full angle rebuilt from r; T runs along the text's length (y
  // negated because screen y grows downward), N across its height.
  const int cosA = (quadrant == 1 || quadrant == 4) ? C(r) : -C(r);
  const int sinA = (quadrant <= 2) ? S(r) : -S(r);
  const POINT T{tw * cosA / 10000, -tw * sinA / 10000};
  const POINT N{th * sinA / 10000, th * cosA / 10000};

  // 9. Frame sizes.
  const int fh = th * 120 / 100 + 4;
  const int fw = tw + 2 * (fh - th) - 4;
  const int grow = s.size < 222 ? 6 : 8;
  const int fh2 = fh + grow, fw2 = fw + grow;
  // fbW by fbH bounds the turned frame, dbW by dbH the turned outer frame; d, the text's diagonal,
  // is the circle's diameter, e.g. 101 for tw 100 and th 20.
  const int fbW = (C(r) * fw + S(r) * fh) / 10000, fbH = (S(r) * fw + C(r) * fh) / 10000;
  const int dbW = (S(r) * fh2 + C(r) * fw2) / 10000, dbH = (S(r) * fw2 + C(r) * fh2) / 10000;
  const int d = Isqrt(static_cast<long long>(tw) * tw + static_cast<long long>(th) * th);

  // 10. Placement.
  const int style = tiled ? 0 : s.frameStyle;
  int ew = bw, eh = bh;
  if (style == 1) ew = eh = d;
  else if (style == 2) ew = fbW, eh = fbH;
  else if (style == 3) ew = dbW, eh = dbH;
  // Placement 0 top-left, 1 top centre, 2 top right, 4 bottom left, 5 bottom centre, 6 bottom
  // right; 3 and any other value centre both ways. In tiled mode the start stays at sx, sy.
  int K = sx, L = sy;
  switch (s.placement) {
    case 0: case 7: break;
    case 1: K += aw / 2 - ew / 2; break;
    case 2: K += aw - ew; break;
    case 4: L += ah - eh; break;
    case 5: K += aw / 2 - ew / 2, L += ah - eh; break;
    case 6: K += aw - ew, L += ah - eh; break;
    default: K += aw / 2 - ew / 2, L += ah / 2 - eh / 2; break;
  }
  // The text box is centred in the placed element, e.g. inside the circle of style 1.
  const int tx = K + ew / 2 - bw / 2, ty = L + eh / 2 - bh / 2;
  // Text is clipped to the printable margins only, not the model margins.
  const RECT clip{x0 + p1X, y0 + p1Y, x0 + W - p1X, y0 + H - p1Y};

  // 11. Frame.
  if (length && style >= 1 && style <= 3) {
    // The pen is one pixel thinner for the double frame, and one pixel thicker from size 222 up.
    const int width = style == 3 ? (s.size >= 222 ? 2 : 1) : (s.size >= 222 ? 3 : 2);
    HPEN pen = CreatePen(PS_SOLID, width, s.colour);
    HGDIOBJ oldPen = SelectObject(mem, pen);
    if (style == 1) {
      // The circle is 4 pixels wider than the diagonal, 2 on each side.
      Ellipse(mem, K - 2, L - 2, K + d + 2, L + d + 2);
    } else {
      // Angles above 90 are folded into 1..90: 91 and 181 give 1, 180 and 270 give 90, 359 gives
      // 89.
      const int f = angle <= 90 ? angle : (angle - 91) % 90 + 1;
      // Unsigned products, so sf and cf expect non-negative values.
      auto sf = [&](int v) { return static_cast<int>(static_cast<unsigned>(S(f)) * static_cast<unsigned>(v) / 10000); };
      auto cf = [&](int v) { return static_cast<int>(static_cast<unsigned>(C(f)) * static_cast<unsigned>(v) / 10000); };
      // Odd and even quadrants list the frame's corners from different box edges, which keeps the
      // quadrilateral turned the right way.
      const bool oddQuadrant = quadrant == 1 || quadrant == 3;
      if (style == 3) {
        if (oddQuadrant) {
          const POINT outer[4] = {{K + sf(fh2), L + dbH}, {K + dbW, L + cf(fh2)}, {K + cf(fw2), L}, {K, L + sf(fw2)}};
          DrawClosed(mem, outer);
        } else {
          const POINT outer[4] = {{K + cf(fh2), L}, {K + dbW, L + cf(fw2)}, {K + sf(fw2), L + dbH}, {K, L + sf(fh2)}};
          DrawClosed(mem, outer);
        }
        // After the outer frame K and L move so the inner frame is centred in it.
        K += dbW / 2 - fbW / 2;
        L += dbH / 2 - fbH / 2;
      }
      if (oddQuadrant) {
        const POINT box[4] = {{K + sf(fh), L + fbH}, {K + fbW, L + cf(fh)}, {K + cf(fw), L}, {K, L + sf(fw)}};
        DrawClosed(mem, box);
      } else {
        const POINT box[4] = {{K + cf(fh), L}, {K + fbW, L + cf(fw)}, {K + sf(fw), L + fbH}, {K, L + sf(fh)}};
        DrawClosed(mem, box);
      }
    }
    SelectObject(mem, oldPen);
    DeleteObject(pen);
  }

  // 12. Text.
  if (length && s.size >= 5) {
    WCHAR glyphs[kWatermarkPreviewTextChars] = {};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.nGlyphs = kWatermarkPreviewTextChars;
    // Converts the text to glyph indices for ETO_GLYPH_INDEX output; the count is capped at the
    // glyph buffer's size.
    GetCharacterPlacementW(mem, s.text, length, 0, &results, 0);
    const UINT count = std::min<UINT>(results.nGlyphs, kWatermarkPreviewTextChars);
    if (!tiled) {
      // A single copy at its placed start, clipped to the printable area.
      ExtTextOutW(mem, tx + xo, ty + yo, ETO_GLYPH_INDEX | ETO_CLIPPED, &clip, glyphs, count, nullptr);
    } else {
      // Each tiled copy is drawn as a path and filled with a brush of the colour, so the text
      // colour does not apply to them.
      HBRUSH brush = CreateSolidBrush(s.colour);
      SelectObject(mem, brush);
      POINT c, w;
      // c steps from one copy to the next along a row, w from one row to the next, both taken from
      // T and N by quadrant; their lengths are held at least 1 for the divisions below.
      switch (quadrant) {
        case 1: c = T, w = N; break;
        case 2: c = N, w = {-T.x, -T.y}; break;
        case 3: c = {-T.x, -T.y}, w = {-N.x, -N.y}; break;
        default: c = {-N.x, -N.y}, w = T; break;
      }
      const int cl = std::max(1, Isqrt(static_cast<long long>(c.x) * c.x + static_cast<long long>(c.y) * c.y));
      const int wl = std::max(1, Isqrt(static_cast<long long>(w.x) * w.x + static_cast<long long>(w.y) * w.y));
      const bool direct = quadrant == 1 || quadrant == 3;
      const int sn = direct ? S(r) : C(r), cs = direct ? C(r) : S(r);
      // Row count and column range are taken from the page's extent along the turned axes;
      // firstColumn starts below zero so copies also reach the page corners behind the start
      // point.
      const int rows = (W * sn / 10000 + H * cs / 10000) / wl + 1;
      const int firstColumn = -(H * sn / 10000) / cl - 1, lastColumn = (W * cs / 10000) / cl + 1;
      for (int i = 0; i <= rows; ++i) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
          const POINT P{sx + i * w.x + j * c.x, sy + i * w.y + j * c.y};
          const int xs[4] = {P.x, P.x + T.x, P.x - N.x, P.x + T.x - N.x};
          const int ys[4] = {P.y, P.y + T.y, P.y - N.y, P.y + T.y - N.y};
          const int left = *std::min_element(xs, xs + 4), right = *std::max_element(xs, xs + 4);
          const int top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
          // A copy whose bounding box misses the page is skipped; a copy only partly on the page
          // is cut by the final copy of the page rectangle.
          if (right < x0 || left > x0 + W || bottom < y0 || top > y0 + H) continue;
          BeginPath(mem);
          ExtTextOutW(mem, P.x, P.y, ETO_GLYPH_INDEX, nullptr, glyphs, count, nullptr);
          EndPath(mem);
          FillPath(mem);
        }
      }
      // The colour brush is replaced before it is deleted, since a selected object must not be
      // deleted.
      SelectObject(mem, GetStockObject(BLACK_BRUSH));
      DeleteObject(brush);
    }
  }

  // 13. Restore, copy the page to the window, release.
  SetTextAlign(mem, oldAlign);
  SetTextColor(mem, oldColour);
  SelectObject(mem, oldFont);
  SetBkMode(mem, oldMode);
  // The buffer's palette is put back before the window DC gets the palette for the copy.
  if (s.palette) SelectPalette(mem, oldMemPalette, FALSE);
  HPALETTE oldPalette = nullptr;
  if (s.palette) {
    oldPalette = SelectPalette(dc, s.palette, FALSE);
    RealizePalette(dc);
  }
  // Only the page rectangle is copied, so the frame drawn earlier around it stays untouched.
  BitBlt(dc, x0, y0, W, H, mem, x0, y0, SRCCOPY);
  if (s.palette) SelectPalette(dc, oldPalette, FALSE);
  // The font can be deleted here because the buffer's old font was selected back above.
  DeleteObject(font);
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
  cleanup();
}
