/*
 * Checks the emulated GDI pixel by pixel against expectations that each test works out on its own.
 * It covers polygon fills and regions, against a plain crossing/winding reference, and the edge
 * conventions of rectangles and lines. It also covers raster-operation blits against a truth-table
 * model, monochrome/colour conversion, stretching and mirroring, paletted DIBs, object selection
 * rules, text, pattern brushes and a palette display. Canvas owns a memory DC with its own white
 * bitmap and puts back the original selection before deleting. Tests that end with
 * GdiObjectCount() == 0 can therefore see every object they made freed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "platform/WinGdi.h"

namespace {

// A memory DC with a white 24-bpp (or 1-bpp) bitmap of its own.
class Canvas {
 public:
  // For bpp 1 a one-plane, one-bit bitmap is made explicitly. Otherwise CreateCompatibleBitmap
  // with a null DC gives the colour format. WHITENESS starts every pixel white, which Marked()
  // treats as blank.
  Canvas(int width, int height, int bpp = 24) : m_width(width), m_height(height) {
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = bpp == 1 ? CreateBitmap(width, height, 1, 1, nullptr) : CreateCompatibleBitmap(nullptr, width, height);
    // The bitmap that was selected before is kept, so the destructor can select it back; a
    // selected object cannot be deleted.
    m_old = SelectObject(m_dc, m_bitmap);
    PatBlt(m_dc, 0, 0, width, height, WHITENESS);
  }
  // The order matters: deselect the bitmap, then delete it, then delete the DC.
  ~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  HDC Dc() const { return m_dc; }
  HBITMAP Bitmap() const { return m_bitmap; }
  // The pixels that are not white, as a set of "x,y".
  std::vector<bool> Marked() const {
    // Returns one flag per pixel, stored row-major at y * width + x, true wherever GetPixel reads
    // anything other than pure white.
    std::vector<bool> out(static_cast<std::size_t>(m_width) * m_height);
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) out[static_cast<std::size_t>(y) * m_width + x] = GetPixel(m_dc, x, y) != RGB(255, 255, 255);
    return out;
  }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  int m_width, m_height;
  HDC m_dc;
  HBITMAP m_bitmap;
  HGDIOBJ m_old;
};

// The plain reference: a pixel is inside when the point just right of and
// below its centre is (crossing count or winding number), which puts centres
// on left and top edges inside and on right and bottom edges outside.
bool InsideReference(const std::vector<POINT>& poly, int px, int py, bool winding) {
  // The sample point is shifted right by 1/1024 and down by a far smaller amount, so a centre
  // lying exactly on an edge is decided one way. Example, square (2,2)-(12,12): at pixel (2,5) the
  // edge at x=12 lies right of 2.001, giving one crossing, so the pixel is inside. At pixel (12,5)
  // no edge lies right of 12.001, so it is outside.
  const double x = px + 1.0 / 1024, y = py + 1.0 / (1024.0 * 4096);
  int crossings = 0, wind = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const POINT a = poly[i], b = poly[(i + 1) % poly.size()];
    // Skips edges that do not straddle the sample line, one end at or above it and the other
    // below. This includes horizontal edges, so t never divides by zero.
    if ((a.y <= y) == (b.y <= y)) continue;
    const double t = (y - a.y) / static_cast<double>(b.y - a.y);
    if (a.x + t * (b.x - a.x) > x) {
      ++crossings;
      // An edge running down the screen (y increasing) adds +1 and one running up adds -1. Winding
      // mode tests the sum against zero; alternate mode tests the parity of crossings.
      wind += b.y > a.y ? 1 : -1;
    }
  }
  return winding ? wind != 0 : (crossings & 1) != 0;
}

struct Shape {
  const char* name;
  std::vector<POINT> points;
};

// The outlines are convex, thin, self-crossing and concave, all within a 24x24 grid. The
// self-crossing star is where alternate and winding fills can disagree.
std::vector<Shape> Shapes() {
  return {
      {"square", {{2, 2}, {12, 2}, {12, 12}, {2, 12}}},
      {"triangle", {{1, 1}, {20, 5}, {6, 18}}},
      {"thin diagonal", {{0, 0}, {22, 21}, {21, 22}}},
      {"star (self-crossing)", {{12, 1}, {18, 22}, {2, 8}, {22, 8}, {6, 22}}},
      {"concave", {{1, 1}, {20, 1}, {20, 20}, {10, 8}, {1, 20}}},
      {"tray polygon", {{3, 3}, {16, 4}, {18, 8}, {19, 2}, {22, 10}, {14, 20}, {5, 17}}},
  };
}

// For each shape and mode, both a region and a filled polygon must agree with the reference at
// every pixel of the grid. The canvas is scoped to the loop body, so the final count shows that
// every region and canvas object was freed.
TEST(GdiFill, PolygonRegionsAndFillsFollowTheReferenceInBothModes) {
  for (const Shape& shape : Shapes()) {
    for (int mode : {ALTERNATE, WINDING}) {
      SCOPED_TRACE(std::string(shape.name) + (mode == WINDING ? " winding" : " alternate"));
      const int n = static_cast<int>(shape.points.size());
      HRGN region = CreatePolygonRgn(shape.points.data(), n, mode);
      ASSERT_NE(region, nullptr);
      Canvas canvas(24, 24);
      // The null pen keeps outline pixels out, so only the fill rule decides each pixel.
      SelectObject(canvas.Dc(), GetStockObject(NULL_PEN));
      SelectObject(canvas.Dc(), GetStockObject(BLACK_BRUSH));
      // The DC's fill mode must match the mode passed to CreatePolygonRgn, so that both are held
      // to the same reference.
      SetPolyFillMode(canvas.Dc(), mode);
      Polygon(canvas.Dc(), shape.points.data(), n);
      std::vector<bool> filled = canvas.Marked();
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
          const bool expected = InsideReference(shape.points, x, y, mode == WINDING);
          EXPECT_EQ(PtInRegion(region, x, y) != 0, expected) << "region at " << x << "," << y;
          EXPECT_EQ(filled[static_cast<std::size_t>(y) * 24 + x], expected) << "fill at " << x << "," << y;
        }
      DeleteObject(region);
    }
  }
  EXPECT_EQ(platform::GdiObjectCount(), 0u);
}

TEST(GdiFill, EdgeConventions) {
  Canvas canvas(20, 20);
  HDC dc = canvas.Dc();
  // Rectangle excludes its right and bottom edges; a null pen takes one more.
  Rectangle(dc, 2, 2, 6, 5);
  // With the default pen, Rectangle(2,2,6,5) ends its outline at column 5 and row 4. Column 6 and
  // row 5 stay untouched.
  EXPECT_NE(GetPixel(dc, 5, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 6, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // With the null pen, only x 10..12 and y 10..11 are filled, so (13,11) and (12,12) stay white.
  Rectangle(dc, 10, 10, 14, 13);
  EXPECT_EQ(GetPixel(dc, 12, 11), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 13, 11), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 12, 12), RGB(255, 255, 255));
  SelectObject(dc, old);
  // A line leaves out its last pixel.
  MoveToEx(dc, 0, 18, nullptr);
  // Drawing from x=0 to 5 paints pixels 0..4, and the current position moves to the end point, 5.
  LineTo(dc, 5, 18);
  EXPECT_EQ(GetPixel(dc, 4, 18), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 5, 18), RGB(255, 255, 255));
  POINT pos;
  GetCurrentPositionEx(dc, &pos);
  EXPECT_EQ(pos.x, 5);
  // FillRect-style blits and clipping: nothing outside the clip changes.
  HRGN clip = CreateRectRgn(0, 0, 3, 3);
  // The clip region excludes its own right and bottom edges, so (2,2) turns black and (3,0) stays
  // white.
  SelectClipRgn(dc, clip);
  PatBlt(dc, 0, 0, 20, 20, BLACKNESS);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 3, 0), RGB(255, 255, 255));
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
}

TEST(GdiFill, MaskPenPaintsEachPixelOfOneCallOnce) {
  // A 3-pixel polyline with R2_XORPEN: where the strokes overlap at the joint
  // the pixel is still inverted once.
  Canvas canvas(30, 30);
  HDC dc = canvas.Dc();
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  // R2_NOTXORPEN gives NOT(pen XOR target). A black pen on white gives NOT(0 XOR 0xFFFFFF) = 0,
  // which is black. A pixel painted twice would flip back to white. Black at the joint (20,5), and
  // at (19,4) and (21,6) inside the 3-wide strokes, shows each was painted once.
  SetROP2(dc, R2_NOTXORPEN);
  POINT path[] = {{5, 5}, {20, 5}, {20, 20}};
  Polyline(dc, path, 3);
  EXPECT_EQ(GetPixel(dc, 20, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 19, 4), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 21, 6), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteObject(pen);
}

TEST(GdiBlit, MonochromeConversionRules) {
  // Colour -> monochrome: the source's background colour becomes 1.
  Canvas colour(4, 1);
  SetPixel(colour.Dc(), 0, 0, RGB(255, 0, 255));
  SetPixel(colour.Dc(), 1, 0, RGB(0, 0, 0));
  SetPixel(colour.Dc(), 2, 0, RGB(255, 255, 255));
  SetPixel(colour.Dc(), 3, 0, RGB(255, 0, 254));
  Canvas mono(4, 1, 1);
  // The background colour is set on the source DC, because in colour-to-mono conversion only an
  // exact match with the source's background gives 1. Pixel 3, (255,0,254), is one step off, so it
  // gives 0.
  SetBkColor(colour.Dc(), RGB(255, 0, 255));
  BitBlt(mono.Dc(), 0, 0, 4, 1, colour.Dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono.Dc(), 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mono.Dc(), 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mono.Dc(), 2, 0), RGB(0, 0, 0));  // white is not the background colour
  EXPECT_EQ(GetPixel(mono.Dc(), 3, 0), RGB(0, 0, 0));

  // Monochrome -> colour: 0 takes the text colour, 1 the background colour.
  Canvas target(4, 1);
  // These colours are set on the target DC. Mono pixel 0, white because it came from magenta,
  // takes (200,100,50). Pixel 1, which is black, takes the text colour.
  SetTextColor(target.Dc(), RGB(10, 20, 30));
  SetBkColor(target.Dc(), RGB(200, 100, 50));
  BitBlt(target.Dc(), 0, 0, 4, 1, mono.Dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(target.Dc(), 0, 0), RGB(200, 100, 50));
  EXPECT_EQ(GetPixel(target.Dc(), 1, 0), RGB(10, 20, 30));
}

TEST(GdiBlit, MagentaTransparencyThroughMergePaintAndSrcAnd) {
  // The picture: magenta where the background should show, red elsewhere.
  Canvas picture(4, 1);
  SetPixel(picture.Dc(), 0, 0, RGB(255, 0, 255));
  SetPixel(picture.Dc(), 1, 0, RGB(255, 0, 0));
  SetPixel(picture.Dc(), 2, 0, RGB(255, 0, 255));
  SetPixel(picture.Dc(), 3, 0, RGB(255, 0, 0));
  // The mask (1 where magenta) and the picture with magenta made white.
  Canvas mask(4, 1, 1);
  // The mask becomes 1 (white) at the magenta pixels 0 and 2, and 0 at the red ones.
  SetBkColor(picture.Dc(), RGB(255, 0, 255));
  BitBlt(mask.Dc(), 0, 0, 4, 1, picture.Dc(), 0, 0, SRCCOPY);
  // With white background and black text on the picture's DC, mask 1 converts to white and 0 to
  // black. SRCPAINT then ORs these in, so magenta becomes white and red is left as it is.
  SetBkColor(picture.Dc(), RGB(255, 255, 255));
  SetTextColor(picture.Dc(), RGB(0, 0, 0));
  BitBlt(picture.Dc(), 0, 0, 4, 1, mask.Dc(), 0, 0, SRCPAINT);  // white over magenta
  Canvas target(4, 1);
  PatBlt(target.Dc(), 0, 0, 4, 1, BLACKNESS);
  SetPixel(target.Dc(), 0, 0, RGB(0, 128, 0));
  SetBkColor(target.Dc(), RGB(255, 255, 255));
  SetTextColor(target.Dc(), RGB(0, 0, 0));
  // MERGEPAINT is NOT source OR target. Mask 1 converts to white, NOT gives black, and the target
  // is kept; mask 0 gives white. SRCAND with the picture then keeps the target under the picture's
  // white and gives red under red. Pixel 0 stays green; pixel 2 stays black.
  BitBlt(target.Dc(), 0, 0, 4, 1, mask.Dc(), 0, 0, MERGEPAINT);
  BitBlt(target.Dc(), 0, 0, 4, 1, picture.Dc(), 0, 0, SRCAND);
  EXPECT_EQ(GetPixel(target.Dc(), 0, 0), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(target.Dc(), 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(target.Dc(), 2, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(target.Dc(), 3, 0), RGB(255, 0, 0));
}

// Copies between two colour bitmaps and solid fills, which go row by row:
// the pixels past the source, outside the clip and outside the target stay
// as they were, and a source offset picks the right pixels.
TEST(GdiBlit, CopiesAndSolidFillsKeepToSourceClipAndTarget) {
  Canvas source(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(source.Dc(), x, y, RGB(10 + x, 20 + y, 30));
  Canvas target(7, 5);
  HRGN clip = CreateRectRgn(0, 0, 6, 3);
  SelectClipRgn(target.Dc(), clip);
  // Target (0..5, 1..3) from source (-1..4, 0..2): source column -1 and 4
  // and target row 3 (clipped) stay white.
  BitBlt(target.Dc(), 0, 1, 6, 3, source.Dc(), -1, 0, SRCCOPY);
  // Target (x,y) comes from source (x-1, y-1), because the destination starts one row down and the
  // source one column left. Target (1,1) gets source (0,0), which is (10,20,30). Target (0,1)
  // would need source column -1, so it stays white.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const int sx = x - 1, sy = y - 1;
      // y < 3 and x < 6 come from the clip and from the blit's 6-pixel width; sx < 4 is the
      // source's width.
      const bool copied = y >= 1 && y < 3 && x < 6 && sx >= 0 && sx < 4;
      EXPECT_EQ(GetPixel(target.Dc(), x, y), copied ? RGB(10 + sx, 20 + sy, 30) : RGB(255, 255, 255)) << x << "," << y;
    }
  // A solid brush within the clip; a blit reaching past the target's edge.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // The box reaches past both the clip and the canvas. With the clip still (0,0)-(6,3), only x
  // 4..5 and y 0..2 take the brush colour.
  RECT box{4, 0, 9, 9};
  FillRect(target.Dc(), &box, brush);
  SelectClipRgn(target.Dc(), nullptr);
  // The clip is gone now. Of the rectangle (5..8, 3..6), only x 5..6 and y 3..4 lie on the 7x5
  // target, so they take source (0..1, 0..1).
  BitBlt(target.Dc(), 5, 3, 4, 4, source.Dc(), 0, 0, SRCCOPY);
  for (int y = 0; y < 5; ++y)
    for (int x = 4; x < 7; ++x) {
      COLORREF expected = RGB(255, 255, 255);
      if (y < 3 && x < 6) expected = RGB(1, 2, 3);
      // For example, target (6,4) maps to source (1,1), which is RGB(11,21,30). This overrides the
      // brush colour only outside the brushed area.
      if (y >= 3 && x >= 5) expected = RGB(10 + x - 5, 20 + y - 3, 30);
      EXPECT_EQ(GetPixel(target.Dc(), x, y), expected) << x << "," << y;
    }
  DeleteObject(brush);
  DeleteObject(clip);
}

TEST(GdiBlit, StretchIsNearestNeighbourAndMirrors) {
  Canvas source(2, 1);
  SetPixel(source.Dc(), 0, 0, RGB(255, 0, 0));
  SetPixel(source.Dc(), 1, 0, RGB(0, 0, 255));
  Canvas target(6, 2);
  SetStretchBltMode(target.Dc(), COLORONCOLOR);
  // Stretching 2 columns to 6 gives each source pixel three target columns: red on 0..2, blue on
  // 3..5. Row 1 is checked because the mirrored blit below redraws only row 0.
  StretchBlt(target.Dc(), 0, 0, 6, 2, source.Dc(), 0, 0, 2, 1, SRCCOPY);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(GetPixel(target.Dc(), x, 1), x < 3 ? RGB(255, 0, 0) : RGB(0, 0, 255));
  // A width of -6 starting at x=5 covers columns 5 down to 0. Source pixel 0, red, lands on 5..3
  // and blue on 2..0.
  StretchBlt(target.Dc(), 5, 0, -6, 1, source.Dc(), 0, 0, 2, 1, SRCCOPY);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(GetPixel(target.Dc(), x, 0), x < 3 ? RGB(0, 0, 255) : RGB(255, 0, 0));
}

// The ROP3 truth table, bit by bit: bit i of the code is the result for
// pattern bit (i & 4), source bit (i & 2) and target bit (i & 1).
std::uint32_t TruthTable(std::uint8_t rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // Works on each of 32 bit positions, so a whole COLORREF, or a one-bit mono value, goes through
  // in one call. For SRCCOPY the code is 0xCC, with bits 2, 3, 6 and 7 set, exactly the indices
  // with i & 2, so the result equals the source.
  std::uint32_t r = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const int i = static_cast<int>(((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1));
    r |= static_cast<std::uint32_t>((rop >> i) & 1) << bit;
  }
  return r;
}

struct BlitCase {
  const char* name;
  int srcBpp, dstBpp;
  int x, y, w, h;      // target rectangle; a negative extent mirrors
  int sx, sy, sw, sh;  // source rectangle; likewise
  int mode;            // stretch mode
  bool clip;           // a clip cutting into the target
};

// Raster-operation blits against a plain model worked out pixel by pixel:
// the truth table over pattern, source and target, nearest-pixel stretches
// (a shrink in BLACKONWHITE / WHITEONBLACK merging the source pixels it
// drops), mirroring, clipping, pixels off the source left alone, and the
// monochrome <-> colour conversions.
TEST(GdiBlit, RasterOperationsMatchAPixelByPixelModel) {
  // Each case drives one StretchBlt call with a source and target rectangle. Negative extents and
  // offsets past either bitmap test mirroring and cut-off handling.
  const BlitCase cases[] = {
      {"colour, offset past the source", 24, 24, 1, 1, 7, 5, -1, 1, 7, 5, COLORONCOLOR, false},
      {"mono onto colour", 1, 24, 0, 0, 7, 5, 0, 0, 7, 5, COLORONCOLOR, false},
      {"colour onto mono", 24, 1, 2, 1, 6, 5, 1, 0, 6, 5, COLORONCOLOR, false},
      {"mono onto mono, clipped", 1, 1, 0, 0, 9, 7, 0, 0, 9, 7, COLORONCOLOR, true},
      {"colour clipped, past the target", 24, 24, -2, 3, 9, 6, 0, 0, 9, 6, COLORONCOLOR, true},
      {"stretch up", 24, 24, 0, 0, 9, 7, 1, 1, 3, 2, COLORONCOLOR, false},
      {"stretch down", 24, 24, 1, 1, 4, 3, 0, 0, 9, 7, COLORONCOLOR, false},
      {"mono stretch up onto colour, clipped", 1, 24, 0, 0, 9, 7, 0, 0, 4, 3, COLORONCOLOR, true},
      {"mirrored both ways", 24, 24, 8, 0, -9, 7, 0, 6, 9, -7, COLORONCOLOR, false},
      {"mirrored stretch, partly past the source", 24, 24, 0, 6, 9, -5, 5, -1, -6, 4, COLORONCOLOR, false},
      {"mono shrink, black on white", 1, 1, 0, 0, 4, 3, 0, 0, 9, 7, BLACKONWHITE, false},
      {"mono shrink, white on black", 1, 1, 1, 1, 3, 4, 0, 0, 9, 7, WHITEONBLACK, false},
      {"colour shrink onto mono, black on white", 24, 1, 0, 0, 4, 2, 0, 0, 9, 7, BLACKONWHITE, false},
      {"colour shrink, white on black, past the source", 24, 24, 0, 0, 5, 4, 3, 2, 9, 7, WHITEONBLACK, false},
  };
  // The list mixes codes that ignore the source (PATINVERT, DSTINVERT, BLACKNESS) with codes that
  // use it, plus one code given as a raw number. The model uses only bits 16..23 of each.
  const DWORD rops[] = {SRCCOPY,  SRCAND,    SRCPAINT,  SRCINVERT, MERGEPAINT, SRCERASE,
                        NOTSRCCOPY, MERGECOPY, PATINVERT, DSTINVERT, 0x00B8074A, BLACKNESS};
  // Magenta matches the source background, so colour-to-mono yields some 1s. (255,0,254), one step
  // off, must still map to 0.
  const COLORREF palette[] = {RGB(255, 0, 255), RGB(0, 0, 0),     RGB(255, 255, 255), RGB(18, 52, 86),
                              RGB(200, 100, 50), RGB(255, 0, 254), RGB(1, 128, 255)};
  const COLORREF srcBack = RGB(255, 0, 255), text = RGB(10, 20, 30), back = RGB(200, 100, 50);
  // A fixed-seed linear congruential generator fills the canvases the same way on every run; the
  // upper bits are taken through >> 16.
  unsigned seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  auto fill = [&](Canvas& c, int bpp) {
    for (int y = 0; y < c.Height(); ++y)
      for (int x = 0; x < c.Width(); ++x)
        SetPixel(c.Dc(), x, y, bpp == 1 ? (next() & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0)) : palette[next() % 7]);
  };
  // Pixel values of the model: a colour as its COLORREF, a mono pixel 1 for white.
  auto value = [](const Canvas& c, int bpp, int x, int y) -> std::uint32_t {
    const COLORREF v = GetPixel(c.Dc(), x, y);
    return bpp == 1 ? (v == RGB(255, 255, 255) ? 1u : 0u) : v;
  };
  for (const BlitCase& k : cases)
    for (DWORD rop : rops) {
      SCOPED_TRACE(std::string(k.name) + ", rop " + std::to_string(rop >> 16));
      // Fresh 9x7 canvases are made for every case and ROP, so no pixels or DC settings carry over
      // between rounds.
      Canvas source(9, 7, k.srcBpp), target(9, 7, k.dstBpp);
      fill(source, k.srcBpp);
      fill(target, k.dstBpp);
      // The source's background drives colour-to-mono. The target's text and background colours
      // drive mono-to-colour, matching sourceValue below.
      SetBkColor(source.Dc(), srcBack);
      SetTextColor(target.Dc(), text);
      SetBkColor(target.Dc(), back);
      SetStretchBltMode(target.Dc(), k.mode);
      // A mono target gets a white brush, which means pattern bit 1. This matches the 1u passed to
      // TruthTable for mono targets.
      const COLORREF brushColour = k.dstBpp == 1 ? RGB(255, 255, 255) : RGB(51, 204, 15);
      HBRUSH brush = CreateSolidBrush(brushColour);
      HGDIOBJ oldBrush = SelectObject(target.Dc(), brush);
      const RECT clip{1, 2, 7, 6};
      HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
      if (k.clip) SelectClipRgn(target.Dc(), region);
      std::vector<std::uint32_t> before;
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) before.push_back(value(target, k.dstBpp, x, y));

      ASSERT_TRUE(StretchBlt(target.Dc(), k.x, k.y, k.w, k.h, source.Dc(), k.sx, k.sy, k.sw, k.sh, rop));

      // The rectangles as the call normalises them.
      int x = k.x, y = k.y, w = k.w, h = k.h, sx = k.sx, sy = k.sy, sw = k.sw, sh = k.sh;
      // A negative extent moves the origin to the far end and toggles mirroring, so negatives on
      // both sides cancel out. For example, "mirrored both ways" turns x=8, w=-9 into x=0, w=9
      // with mirrorX. It turns sy=6, sh=-7 into sy=0, sh=7 with mirrorY.
      bool mirrorX = false, mirrorY = false;
      if (w < 0) x += w + 1, w = -w, mirrorX = !mirrorX;
      if (h < 0) y += h + 1, h = -h, mirrorY = !mirrorY;
      if (sw < 0) sx += sw + 1, sw = -sw, mirrorX = !mirrorX;
      if (sh < 0) sy += sh + 1, sh = -sh, mirrorY = !mirrorY;
      // Maps target offset i (of ds pixels) onto the source span [a, e) (of as pixels). When the
      // span is empty, as when stretching up, first and last are both the centre sample c.
      // Mirroring reflects all three within the source extent. For stretch up (3 to 9) at i=4,
      // a=e=1 and c=27/18=1. For stretch down (9 to 4) at i=1, a=2, e=4 and c=3, so the span is
      // 2..3.
      auto map = [](int i, int as, int ds, bool mirror, int& first, int& last) {
        const int a = i * as / ds, e = (i + 1) * as / ds;
        int c = (2 * i + 1) * as / (2 * ds);
        first = e <= a ? c : a;
        last = e <= a ? c : e - 1;
        if (mirror) {
          const int f = as - 1 - last;
          last = as - 1 - first;
          first = f;
          c = as - 1 - c;
        }
        return c;
      };
      auto onSource = [](int px, int py) { return px >= 0 && py >= 0 && px < 9 && py < 7; };
      // With equal depths the raw value is used. Colour to mono gives 1 only for an exact srcBack
      // match. Mono to colour gives 1 the target background and 0 the text colour.
      auto sourceValue = [&](int px, int py) {
        const std::uint32_t v = value(source, k.srcBpp, px, py);
        if (k.srcBpp == k.dstBpp) return v;
        if (k.srcBpp == 24) return v == srcBack ? 1u : 0u;
        return v ? static_cast<std::uint32_t>(back) : static_cast<std::uint32_t>(text);
      };
      const std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
      // A ROP ignores the source when its table is the same for source bit 0 and source bit 1.
      // Shifting by 2 lines up the source-1 indices 2,3,6,7 with the source-0 indices 0,1,4,5
      // (mask 0x33). For PATINVERT (0x5A) both sides are 0x12, so such ROPs write the whole
      // clipped rectangle.
      const bool usesSource = ((code >> 2) & 0x33) != (code & 0x33);
      const std::uint32_t mask = k.dstBpp == 1 ? 1u : 0xFFFFFFu;
      for (int ty = 0; ty < 7; ++ty)
        for (int tx = 0; tx < 9; ++tx) {
          std::uint32_t expected = before[static_cast<std::size_t>(ty * 9 + tx)];
          const bool inside = tx >= x && tx < x + w && ty >= y && ty < y + h &&
                              (!k.clip || (tx >= clip.left && tx < clip.right && ty >= clip.top && ty < clip.bottom));
          bool written = inside;
          std::uint32_t s = 0;
          if (inside && usesSource) {
            int fx, lx, fy, ly;
            const int cx = map(tx - x, sw, w, mirrorX, fx, lx), cy = map(ty - y, sh, h, mirrorY, fy, ly);
            // When the centre sample falls off the source, the target pixel is left as it was,
            // even in the shrink modes.
            if (!onSource(sx + cx, sy + cy)) {
              written = false;
            } else if ((k.mode == BLACKONWHITE || k.mode == WHITEONBLACK) && (lx > fx || ly > fy)) {
              // When several source pixels fall into one target pixel, BLACKONWHITE ANDs them
              // bitwise, so black wins, and WHITEONBLACK ORs them, so white wins. Source pixels
              // off the bitmap are skipped.
              bool first = true;
              for (int yy = fy; yy <= ly; ++yy)
                for (int xx = fx; xx <= lx; ++xx) {
                  if (!onSource(sx + xx, sy + yy)) continue;
                  const std::uint32_t v = sourceValue(sx + xx, sy + yy);
                  s = first ? v : (k.mode == BLACKONWHITE ? (s & v) : (s | v));
                  first = false;
                }
            } else {
              s = sourceValue(sx + cx, sy + cy);
            }
          }
          // The result is masked to 1 bit or 24 bits, so bits of TruthTable above the pixel's
          // width play no part.
          if (written) expected = TruthTable(code, k.dstBpp == 1 ? 1u : brushColour, s, expected) & mask;
          ASSERT_EQ(value(target, k.dstBpp, tx, ty), expected) << "at " << tx << "," << ty;
        }
      SelectClipRgn(target.Dc(), nullptr);
      DeleteObject(region);
      SelectObject(target.Dc(), oldBrush);
      DeleteObject(brush);
    }
}

// A large monochrome blit onto colour (taken a source byte at a time):
// every pixel, at source offsets on and off a byte's start.
TEST(GdiBlit, LargeMonochromeBlitsOntoColourKeepEveryPixel) {
  Canvas mono(83, 61, 1);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 83; ++x)
      SetPixel(mono.Dc(), x, y, (x * 7 + y * 3) % 5 < 2 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // Offsets 0, 3 and 8 start on a byte, in the middle of a byte and on the next byte, so source
  // bits are read across byte boundaries.
  for (int offset : {0, 3, 8}) {
    SCOPED_TRACE(offset);
    Canvas target(80, 61);
    SetTextColor(target.Dc(), RGB(10, 20, 30));
    SetBkColor(target.Dc(), RGB(200, 100, 50));
    // 75 columns from x=1 cover targets 1..75, and 76..79 stay white. With offset 8, target 75
    // reads source column 82, the last one.
    BitBlt(target.Dc(), 1, 0, 75, 61, mono.Dc(), offset, 0, SRCCOPY);
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 80; ++x) {
        const int sx = x - 1 + offset;
        COLORREF expected = RGB(255, 255, 255);
        if (x >= 1 && x < 76) expected = GetPixel(mono.Dc(), sx, y) == RGB(0, 0, 0) ? RGB(10, 20, 30) : RGB(200, 100, 50);
        ASSERT_EQ(GetPixel(target.Dc(), x, y), expected) << x << "," << y;
      }
  }
}

// Paletted DIB rows into a colour bitmap: each index through the colour
// table, an index past the table's used entries black, bottom-up rows.
TEST(GdiBlit, PalettedDibRowsGoThroughTheColourTable) {
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE(bpp);
    // Only `used` table entries are filled. At 4 and 8 bpp the indices cycle up to used+1, so
    // indices 5 and 6 fall past the table and must read black. At 1 bpp the indices are only 0 and
    // 1.
    const int width = 11, height = 3, used = bpp == 1 ? 2 : 5;
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[256];
    } info{};
    // biClrUsed is set to `used`, which limits how many table entries count.
    info.header = {sizeof(BITMAPINFOHEADER), width, height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0,
                   static_cast<DWORD>(used), 0};
    // RGBQUAD is ordered blue, green, red, reserved, so entry i reads back as RGB(30i+3, 20i+2,
    // 10i+1).
    for (int i = 0; i < used; ++i)
      info.colours[i] = {static_cast<BYTE>(10 * i + 1), static_cast<BYTE>(20 * i + 2), static_cast<BYTE>(30 * i + 3), 0};
    // Rows are padded to a multiple of 4 bytes. For example, 11 pixels at 4 bpp is 44 bits, which
    // rounds up to 64 bits, or 8 bytes.
    const int stride = ((width * bpp + 31) / 32) * 4;
    std::vector<BYTE> bits(static_cast<std::size_t>(stride) * height);
    auto index = [&](int x, int row) { return (x * 3 + row * 5) % (bpp == 1 ? 2 : used + 2); };
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) {
        // Pixels pack from the high bits of each byte. At 4 bpp, pixel x=1 starts at bit 4 and
        // shifts by 8-4-4=0, into the low nibble.
        const int bit = x * bpp;
        bits[static_cast<std::size_t>(row * stride + bit / 8)] |=
            static_cast<BYTE>(index(x, row) << (8 - bpp - bit % 8));
      }
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width, height);
    ASSERT_EQ(SetDIBits(nullptr, bitmap, 0, height, bits.data(), reinterpret_cast<const BITMAPINFO*>(&info),
                        DIB_RGB_COLORS),
              height);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) {
        const int i = index(x, row);
        const COLORREF expected = i < used ? RGB(30 * i + 3, 20 * i + 2, 10 * i + 1) : RGB(0, 0, 0);
        // DIB row 0 is the bottom row, so it is read back at y = height-1.
        EXPECT_EQ(GetPixel(dc, x, height - 1 - row), expected) << x << "," << row;
      }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

TEST(GdiObjects, SelectedObjectsAreNotDeletedAndMemoryDcsStartMonochrome) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A fresh memory DC holds a monochrome bitmap, so a bitmap made compatible with it is 1 bpp as
  // well.
  HBITMAP compatible = CreateCompatibleBitmap(dc, 8, 8);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(compatible, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  EXPECT_EQ(bm.bmBitsPixel, 1);  // a fresh memory DC holds a monochrome bitmap
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc, brush);
  // Deleting a brush that is still selected fails and leaves it alive. Once it is deselected, the
  // delete succeeds.
  EXPECT_FALSE(DeleteObject(brush));
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(brush));
  // A bitmap lives in one DC at a time.
  HDC other = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, compatible);
  // Selecting a bitmap that another DC already holds returns null.
  EXPECT_EQ(SelectObject(other, compatible), nullptr);
  SelectObject(dc, oldBitmap);
  EXPECT_TRUE(DeleteObject(compatible));
  DeleteDC(other);
  DeleteDC(dc);
  EXPECT_EQ(platform::GdiObjectCount(), 0u);
}

TEST(GdiText, TextHasMetricsExtentsAndInk) {
  Canvas canvas(120, 40);
  LOGFONTW lf{};
  // The negative height asks for a character height of 13 pixels, so the full cell height is at
  // least 13.
  lf.lfHeight = -13;
  std::u16string face = u"MS Shell Dlg";
  // lf is zero-initialised, so the face name gets its terminator from that, not from copy().
  face.copy(lf.lfFaceName, face.size());
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(canvas.Dc(), font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.Dc(), &tm));
  EXPECT_GE(tm.tmHeight, 13);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.Dc(), u"Hello", 5, &size));
  EXPECT_GT(size.cx, 20);
  EXPECT_EQ(size.cy, tm.tmHeight);
  WCHAR glyphs[8] = {};
  // Glyph indices go into an 8-slot buffer. The low word of the result is the width, which must
  // equal the extent, and nGlyphs is cut down to 5.
  GCP_RESULTSW results{sizeof(results)};
  results.lpGlyphs = glyphs;
  results.nGlyphs = 8;
  EXPECT_EQ(LOWORD(GetCharacterPlacementW(canvas.Dc(), u"Hello", 5, 0, &results, 0)), size.cx);
  EXPECT_EQ(results.nGlyphs, 5u);
  EXPECT_NE(glyphs[0], 0);
  // The same glyphs drawn by index and by character.
  SetBkMode(canvas.Dc(), TRANSPARENT);
  // The two strings are drawn 18 pixels apart. Comparing each pixel of rows 0..19 with the pixel
  // 18 rows lower shows that drawing by character and by glyph index gave the same ink.
  TextOutW(canvas.Dc(), 2, 2, u"Hello", 5);
  ExtTextOutW(canvas.Dc(), 2, 20, ETO_GLYPH_INDEX, nullptr, glyphs, 5, nullptr);
  int inkTop = 0, inkBottom = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) {
      inkTop += GetPixel(canvas.Dc(), x, y) == RGB(0, 0, 0);
      inkBottom += GetPixel(canvas.Dc(), x, y + 18) == RGB(0, 0, 0);
      EXPECT_EQ(GetPixel(canvas.Dc(), x, y), GetPixel(canvas.Dc(), x, y + 18));
    }
  EXPECT_GT(inkTop, 20);
  SelectObject(canvas.Dc(), old);
  DeleteObject(font);
  // When this environment variable names a directory, the canvas is saved there as a PNG for
  // inspection.
  if (const char* dir = std::getenv("KTRV_TEST_PICTURES"))
    platform::WriteBitmapPng(canvas.Bitmap(), std::string(dir) + "/gdi-text.png");
}

TEST(GdiText, FilledTextPathCoversTheGlyphs) {
  Canvas canvas(60, 30);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(canvas.Dc(), font);
  SetBkMode(canvas.Dc(), TRANSPARENT);
  // Between BeginPath and EndPath the text adds glyph outlines to the path instead of painting
  // them. FillPath then fills them with the black brush, so every inked pixel comes from the fill.
  BeginPath(canvas.Dc());
  TextOutW(canvas.Dc(), 2, 2, u"IX", 2);
  EndPath(canvas.Dc());
  HGDIOBJ oldBrush = SelectObject(canvas.Dc(), GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(FillPath(canvas.Dc()));
  int ink = 0;
  for (bool m : canvas.Marked()) ink += m;
  EXPECT_GT(ink, 40);
  SelectObject(canvas.Dc(), oldBrush);
  SelectObject(canvas.Dc(), oldFont);
  DeleteObject(font);
}

}  // namespace

namespace {

TEST(GdiBrush, CheckerboardPatternInMaskPenDarkensEveryOtherPixelOfTheRegion) {
  Canvas canvas(8, 8);
  // A monochrome bitmap row is 16 bits wide, so each 8-pixel row is one WORD.
  const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  DeleteObject(pattern);  // the brush keeps its own copy
  HGDIOBJ old = SelectObject(canvas.Dc(), brush);
  // PaintRgn combines the brush with the target through the DC's mix mode, which here is AND.
  SetROP2(canvas.Dc(), R2_MASKPEN);
  HRGN region = CreateRectRgn(0, 0, 4, 8);
  PaintRgn(canvas.Dc(), region);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Bit 1 (background colour white) keeps the pixel, bit 0 (text colour black) darkens it.
      const bool dark = x < 4 && !(((y % 2 ? 0x55 : 0xAA) >> (7 - x)) & 1);
      // Row 0 uses 0xAA, so x=0 reads bit 7, which is 1, and (0,0) stays white, while (1,0)
      // darkens. Columns 4..7 are outside the region and are never touched.
      EXPECT_EQ(GetPixel(canvas.Dc(), x, y), dark ? RGB(0, 0, 0) : RGB(255, 255, 255)) << x << "," << y;
    }
  SelectObject(canvas.Dc(), old);
  DeleteObject(brush);
  DeleteObject(region);
}

TEST(GdiBrush, FocusRectangleTwiceRestoresAndFrameRegionStaysInside) {
  Canvas canvas(10, 10);
  RECT r{1, 1, 9, 9};
  // The focus rectangle inverts a dotted outline: (1,1) flips to black and (2,1) is skipped by the
  // dots. A second identical call inverts the same pixels back to white.
  DrawFocusRect(canvas.Dc(), &r);
  EXPECT_EQ(GetPixel(canvas.Dc(), 1, 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 2, 1), RGB(255, 255, 255));
  DrawFocusRect(canvas.Dc(), &r);
  for (bool m : canvas.Marked()) EXPECT_FALSE(m);
  HRGN region = CreateRectRgn(2, 2, 8, 8);
  // The frame is 2 wide and 2 high, drawn inside the region. (2,2) and (3,3) turn black, (4,4)
  // stays white further in, and (1,2) outside the region stays white.
  FrameRgn(canvas.Dc(), region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 2, 2);
  EXPECT_EQ(GetPixel(canvas.Dc(), 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 3, 3), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(canvas.Dc(), 4, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(canvas.Dc(), 1, 2), RGB(255, 255, 255));
  DeleteObject(region);
  // A one-point polygon makes an empty region that contains nothing and paints nothing.
  POINT one{3, 3};
  // A single point encloses no area, yet CreatePolygonRgn still returns a valid handle.
  HRGN point = CreatePolygonRgn(&one, 1, WINDING);
  ASSERT_NE(point, nullptr);
  EXPECT_FALSE(PtInRegion(point, 3, 3));
  RECT box;
  EXPECT_EQ(GetRgnBox(point, &box), NULLREGION);
  DeleteObject(point);
}

}  // namespace

namespace {

TEST(GdiPalette, APaletteDisplayRealisesMissingColoursAndMapsDrawingOntoThem) {
  // Switches the emulation to a 256-entry palette device for this test. The call at the end
  // restores the non-palette mode.
  platform::SetPaletteDisplay(true);
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 4, 1);
  HGDIOBJ oldBitmap = SelectObject(screen, bitmap);
  EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
  PALETTEENTRY system[256];
  EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 256, system), 256u);
  const COLORREF wanted = RGB(10, 200, 30);
  EXPECT_NE(GetNearestColor(screen, wanted), wanted);  // not among the static colours
  // A palette holding the colour in its middle entry, realised in the foreground.
  struct {
    // The struct lays out the LOGPALETTE header (version, count) followed inline by its three
    // entries, so the cast passes one contiguous palette.
    WORD version = 0x300, count = 3;
    PALETTEENTRY entries[3] = {{0, 0, 0, 0}, {10, 200, 30, PC_RESERVED}, {255, 255, 255, 0}};
  } logical;
  HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
  HPALETTE oldPalette = SelectPalette(screen, palette, FALSE);
  // The expected count of 1 is the one colour not already in the system palette, and after
  // realising it GetNearestColor finds it exactly.
  EXPECT_EQ(RealizePalette(screen), 1u);
  EXPECT_EQ(GetNearestColor(screen, wanted), wanted);
  // PALETTEINDEX(1) draws through entry 1 of the selected palette, and the pixel reads back as
  // that exact colour.
  SetPixel(screen, 0, 0, PALETTEINDEX(1));
  EXPECT_EQ(GetPixel(screen, 0, 0), wanted);
  SelectPalette(screen, oldPalette, FALSE);
  SelectObject(screen, oldBitmap);
  DeleteObject(palette);
  DeleteObject(bitmap);
  DeleteDC(screen);
  platform::SetPaletteDisplay(false);
  EXPECT_EQ(platform::GdiObjectCount(), 0u);
}

}  // namespace
