// GDI drawing: brushes and pens as pixel sources, lines, shapes, region
// painting, bit-block transfers with ROP3 codes, and paths.
//
// Every drawing call turns into a region of pixels (surface coordinates),
// cut to the DC's clip, and paints it once: a pen's pixels, a fill's pixels,
// a blit's rectangle. So overlapping pieces of one call (the joints of a
// polyline, the strokes of a wide pen) are written once, whatever the raster
// operation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CallFailure.h"
#include "EngineRegion.h"
#include "EngineRop.h"
#include "Gdi.h"
#include "platform/WinBase.h"

namespace platform::gdi {

namespace {

// Fills the eight rows of an 8×8 hatch cell, bit 7 of each row being column 0. A horizontal hatch
// sets only row 0 and a vertical one only column 0. HS_FDIAGONAL moves one column right per row
// (0x80 >> r), HS_BDIAGONAL one column left (0x01 << r), and any style not listed gets both
// diagonals.
void HatchRows(int style, std::uint8_t rows[8]) {
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t horizontal = r == 0 ? 0xFF : 0x00, vertical = 0x80;
    const auto forward = static_cast<std::uint8_t>(0x80 >> r), backward = static_cast<std::uint8_t>(0x01 << r);
    switch (style) {
      case HS_HORIZONTAL: rows[r] = horizontal; break;
      case HS_VERTICAL: rows[r] = vertical; break;
      case HS_FDIAGONAL: rows[r] = forward; break;
      case HS_BDIAGONAL: rows[r] = backward; break;
      case HS_CROSS: rows[r] = horizontal | vertical; break;
      default: rows[r] = forward | backward; break;
    }
  }
}

// The remainder always falls in [0, m), negative a included, so patterns tile across negative
// coordinates. Mod(-3, 8) is ((-3) + 8) % 8 = 5, where -3 % 8 alone is -3.
LONG Mod(LONG a, LONG m) { return ((a % m) + m) % m; }

// A brush as a source of pattern pixels for one DC.
struct BrushSampler {
  // True for a solid brush. At then returns `value` for every pixel and reads no other field.
  bool solid = true;
  std::uint32_t value = 0;
  // The BS_PATTERN brush's own surface, only read here. It tiles by its own width and height.
  const Surface* pattern = nullptr;
  bool monoPattern = false;
  std::uint32_t fore = 0, back = 0;  // 0 bits and 1 bits of a monochrome pattern; hatch line and gap
  bool hatch = false;
  // Set for a hatch drawn in TRANSPARENT background mode. At then reports false on gap pixels, and
  // callers leave those target pixels as they are.
  bool transparentGaps = false;
  std::uint8_t hatchRows[8] = {};
  // The brush origin in surface coordinates. Pattern and hatch cells repeat from this point.
  POINT org{0, 0};
  // A 1-bpp target keeps monochrome pattern bits unchanged and turns colour pattern pixels into
  // the nearer of black and white.
  bool targetMono = false;

  // Colours are turned into the DC's pixel format once here, so At does no colour work per pixel.
  // A BS_PATTERN brush with no pattern surface falls through to the solid branch and uses
  // brush.color.
  BrushSampler(const DcObject& dc, const BrushObject& brush) {
    targetMono = dc.target && dc.target->bpp == 1;
    // Adds the DC origin, so brushOrg (device units) becomes a surface point that lines up with
    // the surface coordinates callers pass to At.
    org = {dc.origin.x + dc.state.brushOrg.x, dc.origin.y + dc.state.brushOrg.y};
    if (brush.style == BS_PATTERN && brush.pattern) {
      solid = false;
      pattern = brush.pattern.get();
      monoPattern = pattern->bpp == 1;
      // On a monochrome target, fore and back stay 0 because the pattern's bits pass through
      // unchanged.
      if (monoPattern && !targetMono) {
        fore = PixelOf(dc, dc.state.textColor);
        back = PixelOf(dc, dc.state.bkColor);
      }
    } else if (brush.style == BS_HATCHED) {
      solid = false;
      hatch = true;
      HatchRows(brush.hatch, hatchRows);
      fore = PixelOf(dc, brush.color);
      back = PixelOf(dc, dc.state.bkColor);
      transparentGaps = dc.state.bkMode == TRANSPARENT;
    } else {
      value = PixelOf(dc, brush.color);
    }
  }
  // The pattern pixel at (x, y); false where a transparent hatch gap leaves the target alone.
  bool At(LONG x, LONG y, std::uint32_t& out) const {
    if (solid) {
      out = value;
      return true;
    }
    if (hatch) {
      // With org (0, 0) and HS_FDIAGONAL, row 3 is 0x10. At x = 11 the column is 3 and (0x10 >> 4)
      // & 1 = 1, a line pixel. At x = 10 the column is 2 and (0x10 >> 5) & 1 = 0, a gap.
      const bool line = (hatchRows[Mod(y - org.y, 8)] >> (7 - Mod(x - org.x, 8))) & 1;
      out = line ? fore : back;
      return line || !transparentGaps;
    }
    // On a colour target, a monochrome pattern's 0 bits take the text colour and its 1 bits the
    // background colour.
    std::uint32_t v = pattern->Get(Mod(x - org.x, pattern->width), Mod(y - org.y, pattern->height));
    if (monoPattern)
      out = targetMono ? v : (v ? back : fore);
    else
      out = targetMono ? RgbToMono(PixelToRgb(v)) : v;
    return true;
  }
};

// The bits a pixel value may hold. Rop3 results are cut to this because complements such as ~d set
// all 32 bits: R2_NOT on a 1-bpp pixel 1 gives 0xFFFFFFFE, and masking leaves 0.
std::uint32_t PixelMaskOf(const Surface& s) { return s.bpp == 1 ? 1u : 0xFFFFFFu; }

// Visits every pixel of the region, one rectangle at a time, top row to bottom and left to right
// within each.
template <class F>
void ForEachPixel(const Region& area, F&& f) {
  for (const RECTL& r : area.Rects())
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) f(x, y);
}

// Pixels of a line from a to b, b excluded; the minor coordinate rounds to
// the nearest pixel, halves away from the start.
template <class F>
void LinePixels(POINT a, POINT b, F&& f) {
  const LONG dx = b.x - a.x, dy = b.y - a.y;
  const LONG adx = std::abs(dx), ady = std::abs(dy);
  const LONG sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // The longer axis advances one pixel per step, so exactly max(adx, ady) pixels come out. When a
  // == b no pixel is produced and the divisions below never run with a zero divisor.
  if (adx >= ady) {
    for (LONG i = 0; i < adx; ++i) {
      // minor = i·ady/adx rounded, with halves rounded up. For a (0,0) to b (4,1), i = 0..3 gives
      // minors 0, 0, 1, 1, where i = 2 is exactly half. The pixels are (0,0) (1,0) (2,1) (3,1),
      // and b is left out.
      const LONG minor = static_cast<LONG>((2LL * i * ady + adx) / (2LL * adx));
      f(a.x + sx * i, a.y + sy * minor);
    }
  } else {
    for (LONG i = 0; i < ady; ++i) {
      const LONG minor = static_cast<LONG>((2LL * i * adx + ady) / (2LL * ady));
      f(a.x + sx * minor, a.y + sy * i);
    }
  }
}

// Dash and gap lengths of the cosmetic styles, in pixels.
std::vector<int> DashesOf(int style) {
  // Entries alternate dash, gap, dash, and so on. Any other style, PS_SOLID included, gets an
  // empty list, which PenPixels reads as an unbroken line.
  switch (style) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

// Span fields are {row, left, right}, with right exclusive.
void AddSpan(std::vector<engine::Span>& spans, LONG x, LONG y, LONG width) { spans.push_back({y, x, x + width}); }

}  // namespace

// Scales each point by 16 into 28.4 fixed point (pixel 3 becomes 48), so polygon fills share
// engine::FillFigures with path fills. `bounds` limits the scan.
Region FillArea(const std::vector<std::vector<POINT>>& figures, bool winding, const RECTL& bounds) {
  std::vector<std::vector<POINTFIX>> fix;
  for (const auto& f : figures) {
    std::vector<POINTFIX> points;
    for (const POINT& p : f) points.push_back({p.x * 16, p.y * 16});
    fix.push_back(std::move(points));
  }
  return engine::FillFigures(fix, winding, bounds);
}

// Clips the area, samples the brush per pixel (or uses one colour when solid) and combines it with
// the destination through the binary raster operation. A DC without a surface, or a BS_NULL brush,
// paints nothing.
void PaintWithBrush(DcObject& dc, const Region& area, const BrushObject& brush, int rop2) {
  if (!dc.target || brush.style == BS_NULL) return;
  Surface& s = *dc.target;
  // Nothing outside EffectiveClip is painted. Every later step sees only the clipped region.
  const Region clipped = area.Intersect(EffectiveClip(dc));
  const BrushSampler sampler(dc, brush);
  // The binary operation becomes a ROP3 over pattern and destination. The source input is 0 in the
  // Rop3 call below because the source takes no part.
  const std::uint8_t rop3 = engine::Rop2ToRop3(static_cast<ULONG>(rop2));
  const std::uint32_t mask = PixelMaskOf(s);
  // Taken only when the result is the brush colour itself on a 24-bpp surface, so no destination
  // read and no mask are needed.
  if (sampler.solid && rop3 == 0xF0 && s.bpp == 24) {
    // A solid colour put down as it is (PATCOPY): row by row.
    const std::uint8_t bgr[3] = {std::uint8_t(sampler.value), std::uint8_t(sampler.value >> 8),
                                 std::uint8_t(sampler.value >> 16)};
    for (const RECTL& r : clipped.Rects()) {
      // Each rectangle is also clamped to the surface, and empty ones are skipped, before the raw
      // byte writes.
      const LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, s.width);
      const LONG top = std::max<LONG>(r.top, 0), bottom = std::min<LONG>(r.bottom, s.height);
      if (left >= right || top >= bottom) continue;
      // The first row pixel by pixel, the others copies of it.
      const std::size_t bytes = static_cast<std::size_t>(right - left) * 3;
      const std::uint8_t* first = s.bits.data() + static_cast<std::ptrdiff_t>(top) * s.stride + left * 3;
      std::uint8_t* p = s.bits.data() + static_cast<std::ptrdiff_t>(top) * s.stride + left * 3;
      for (LONG x = left; x < right; ++x, p += 3) std::memcpy(p, bgr, 3);
      for (LONG y = top + 1; y < bottom; ++y)
        std::memcpy(s.bits.data() + static_cast<std::ptrdiff_t>(y) * s.stride + left * 3, first, bytes);
    }
    return;
  }
  ForEachPixel(clipped, [&](LONG x, LONG y) {
    std::uint32_t p;
    // When At returns false (a transparent hatch gap), the pixel stays as it is. The mask drops
    // bits that a 1-bpp pixel cannot hold.
    if (sampler.At(x, y, p)) s.Set(x, y, Rop3(rop3, p, 0, s.Get(x, y)) & mask);
  });
}

// Wraps the colour in a temporary BrushObject whose default style is BS_SOLID. Colour fills thus
// share PaintWithBrush's clipping, raster operations and fast path.
void PaintWithColor(DcObject& dc, const Region& area, COLORREF color, int rop2) {
  BrushObject solid;
  solid.color = color;
  PaintWithBrush(dc, area, solid, rop2);
}

// Each pixel LinePixels yields becomes a w×w square, sorted into dash or gap spans by the dash
// pattern. The spans become two regions, so overlapping squares count once.
void PenPixels(const PenObject& pen, const std::vector<POINT>& points, bool closed, Region& on, Region& gaps) {
  std::vector<engine::Span> onSpans, gapSpans;
  const std::vector<int> dashes = DashesOf(pen.style);
  // A total of 0 means an unbroken pen. PS_DASHDOT, for example, sums to 24, so its pattern
  // repeats every 24 pixels.
  int total = 0;
  for (int d : dashes) total += d;
  // Counts pixels along the whole polyline, so the dash pattern carries on across vertices instead
  // of restarting at each segment.
  long position = 0;
  const int w = pen.width;
  // Places the square so that width 3 covers x-1..x+1 and width 4 covers x-1..x+2; before is 1 in
  // both cases.
  const LONG before = (w - 1) / 2;
  auto plot = [&](LONG x, LONG y) {
    bool drawn = true;
    if (total > 0) {
      // Finds which dash-list entry the position falls in: even entries are dashes, odd entries
      // gaps. For PS_DOT (3, 3) at position 4, p starts at 4, passing the first 3 leaves p = 1 at
      // k = 1, and the pixel is a gap.
      int p = static_cast<int>(position % total);
      std::size_t k = 0;
      while (p >= dashes[k]) p -= dashes[k++];
      drawn = (k & 1) == 0;
    }
    ++position;
    // One span per row of the square, added to the dash list or the gap list.
    for (LONG row = 0; row < w; ++row) AddSpan(drawn ? onSpans : gapSpans, x - before, y - before + row, w);
  };
  const std::size_t n = points.size();
  if (n == 0) return;
  // A closed figure adds the segment from the last point back to the first through the modulo. A
  // single open point makes no segment.
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) LinePixels(points[i], points[(i + 1) % n], plot);
  // A wide pen also covers its last point, as its end cap does.
  if (w > 1 && !closed && n > 0) plot(points[n - 1].x, points[n - 1].y);
  on = engine::RegionAccess::FromSpans(std::move(onSpans));
  // A pixel reached both as dash and as gap counts as dash.
  gaps = engine::RegionAccess::FromSpans(std::move(gapSpans)).Subtract(on);
}

// Unions the pixels of all lines before painting, so crossings and shared joints are written once
// under any raster operation.
void StrokeLines(DcObject& dc, const std::vector<std::vector<POINT>>& lines, bool closed) {
  PenObject* pen = CurrentPen(dc);
  // Without a pen, or with PS_NULL, nothing is drawn.
  if (!pen || pen->style == PS_NULL) return;
  Region on, gaps;
  for (const auto& line : lines) {
    Region a, b;
    PenPixels(*pen, line, closed, a, b);
    on = on.Union(a);
    gaps = gaps.Union(b);
  }
  PaintWithColor(dc, on, pen->color, dc.state.rop2);
  // Gaps are painted with bkColor only in OPAQUE mode. Subtracting `on` again is needed because
  // one line's gap can be another line's dash.
  if (dc.state.bkMode == OPAQUE && !gaps.IsEmpty()) PaintWithColor(dc, gaps.Subtract(on), dc.state.bkColor, dc.state.rop2);
}

}  // namespace platform::gdi

using namespace platform::gdi;
namespace engine = platform::engine;

namespace {

// The lock is recursive, so a public call may run inside another that already holds it.
// std::lock_guard can be neither copied nor moved, so returning it by value relies on C++17's
// guaranteed elision.
std::lock_guard<std::recursive_mutex> Guard() { return std::lock_guard<std::recursive_mutex>(Lock()); }

// FindDc, plus ERROR_INVALID_HANDLE as the last error when the handle is not a live DC.
DcObject* Dc(HDC dc) {
  DcObject* d = FindDc(dc);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

// Maps logical points to surface points through the viewport origin and the DC origin, keeping
// their order.
std::vector<POINT> Points(const DcObject& dc, const POINT* points, int count) {
  std::vector<POINT> out;
  for (int i = 0; i < count; ++i) out.push_back(ToSurface(dc, points[i].x, points[i].y));
  return out;
}

// The pixel box of all points, with right and bottom one past the last pixel. Points (2,5) and
// (7,1) give {2, 1, 8, 6}. No points give {0, 0, 0, 0}.
RECTL Bounds(const std::vector<std::vector<POINT>>& figures) {
  RECTL b{0, 0, 0, 0};
  bool first = true;
  for (const auto& f : figures)
    for (const POINT& p : f) {
      if (first) b = {p.x, p.y, p.x + 1, p.y + 1}, first = false;
      b.left = std::min(b.left, p.x), b.top = std::min(b.top, p.y);
      b.right = std::max(b.right, p.x + 1), b.bottom = std::max(b.bottom, p.y + 1);
    }
  return b;
}

// Path recording: points in 28.4, surface coordinates.
void PathMove(DcObject& d, POINT p) {
  // Starts a new open figure of one point, scaled by 16 into 28.4 fixed point.
  d.path.push_back({{{p.x * 16, p.y * 16}}, false});
}
void PathLine(DcObject& d, POINT p) {
  // A line drawn before any figure exists starts one at the current position, converted to surface
  // coordinates.
  if (d.path.empty()) PathMove(d, ToSurface(d, d.state.position.x, d.state.position.y));
  d.path.back().points.push_back({p.x * 16, p.y * 16});
}

void FillFigures(DcObject& d, const std::vector<std::vector<POINT>>& figures) {
  BrushObject* brush = CurrentBrush(d);
  // Without a brush or figures nothing is filled. The stroke done by callers does not depend on
  // this.
  if (!brush || figures.empty()) return;
  // The box of the figures' own points bounds the scan. polyFill picks WINDING or alternate
  // filling.
  Region area = FillArea(figures, d.state.polyFill == WINDING, Bounds(figures));
  PaintWithBrush(d, area, *brush, d.state.rop2);
}

// The pixels of an ellipse whose box is [l, r) x [t, b) (pixel centres inside).
Region EllipseArea(double l, double t, double r, double b) {
  std::vector<engine::Span> spans;
  const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
  // Zero or negative radii, such as a box with no width, give the empty region.
  if (rx <= 0 || ry <= 0) return Region();
  for (LONG y = static_cast<LONG>(std::floor(t)); y < static_cast<LONG>(std::ceil(b)); ++y) {
    const double dy = (y + 0.5 - cy) / ry;
    // Rows whose centre lies above or below the ellipse are skipped.
    if (dy * dy > 1.0) continue;
    const double half = rx * std::sqrt(1.0 - dy * dy);
    // Columns whose centre x + 0.5 lies within [cx - half, cx + half].
    const LONG x0 = static_cast<LONG>(std::ceil(cx - half - 0.5));
    // For box [0,4)×[0,4): cx = 2 and rx = 2. Row 0 has dy = -0.75 and half ≈ 1.32, giving x0 =
    // ceil(0.18) = 1 and x1 = floor(2.82) + 1 = 3, so columns 1 and 2. Row 1 gives columns 0..3.
    const LONG x1 = static_cast<LONG>(std::floor(cx + half - 0.5)) + 1;
    if (x0 < x1) spans.push_back({y, x0, x1});
  }
  return engine::RegionAccess::FromSpans(std::move(spans));
}

}  // namespace

// ---- Lines and shapes ---------------------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  Record("MoveToEx %d %d", x, y);
  // `previous` receives the old position in logical coordinates, before it changes.
  if (previous) *previous = d->state.position;
  d->state.position = {x, y};
  // Inside a path, each MoveToEx starts a new figure and draws nothing.
  if (d->inPath) PathMove(*d, ToSurface(*d, x, y));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL LineTo(HDC dc, int x, int y) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  Record("LineTo %d %d", x, y);
  // Inside a path the line extends the last figure. Otherwise it is stroked from the current
  // position, and a 1-pixel pen leaves out the end point because LinePixels leaves it out.
  if (d->inPath) {
    PathLine(*d, ToSurface(*d, x, y));
  } else {
    StrokeLines(*d, {{ToSurface(*d, d->state.position.x, d->state.position.y), ToSurface(*d, x, y)}}, false);
  }
  // The current position moves in both cases, in logical coordinates.
  d->state.position = {x, y};
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL Polyline(HDC dc, const POINT* points, int count) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  // Fewer than two points fail. Polyline neither reads nor moves the current position.
  if (!d || !points || count < 2) return FALSE;
  if (Recording()) Record("Polyline %s", PointList(points, count).c_str());
  std::vector<POINT> line = Points(*d, points, count);
  if (d->inPath) {
    // Inside a path the polyline becomes a new open figure.
    PathMove(*d, line[0]);
    for (int i = 1; i < count; ++i) PathLine(*d, line[static_cast<std::size_t>(i)]);
    return TRUE;
  }
  StrokeLines(*d, {line}, false);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !points || count == 0) return FALSE;
  // The line begins at the current position, so `count` points make `count` segments.
  std::vector<POINT> line{ToSurface(*d, d->state.position.x, d->state.position.y)};
  for (DWORD i = 0; i < count; ++i) line.push_back(ToSurface(*d, points[i].x, points[i].y));
  if (d->inPath) {
    // Index 0 is the current position, so it is skipped. PathLine appends to the last figure, or
    // starts one at the current position when the path is empty.
    for (std::size_t i = 1; i < line.size(); ++i) PathLine(*d, line[i]);
  } else {
    StrokeLines(*d, {line}, false);
  }
  // The new position is the last given point, still in logical coordinates.
  d->state.position = points[count - 1];
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !points || !counts || polygons <= 0) return FALSE;
  std::vector<std::vector<POINT>> figures;
  for (int i = 0; i < polygons; ++i) {
    // One polygon with fewer than two points fails the whole call before anything is drawn.
    if (counts[i] < 2) return FALSE;
    if (Recording()) Record("Polygon %s", PointList(points, counts[i]).c_str());
    figures.push_back(Points(*d, points, counts[i]));
    // Polygons lie back to back in `points`, with counts[i] points each.
    points += counts[i];
  }
  if (d->inPath) {
    for (const auto& f : figures) {
      PathMove(*d, f[0]);
      for (std::size_t i = 1; i < f.size(); ++i) PathLine(*d, f[i]);
      // Each polygon becomes its own closed figure.
      d->path.back().closed = true;
    }
    return TRUE;
  }
  // Fill first, then outline, so the pen's pixels land over the brush's edge pixels.
  FillFigures(*d, figures);
  StrokeLines(*d, figures, true);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// Passes the address of `count` as a one-entry counts array.
BOOL Polygon(HDC dc, const POINT* points, int count) { return PolyPolygon(dc, points, &count, 1); }

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  Record("Rectangle %d %d %d %d", left, top, right, bottom);
  // Corners are ordered, so reversed corners draw the same rectangle.
  POINT a = ToSurface(*d, std::min(left, right), std::min(top, bottom));
  POINT b = ToSurface(*d, std::max(left, right), std::max(top, bottom));
  // An empty rectangle draws nothing but still succeeds.
  if (b.x - a.x < 1 || b.y - a.y < 1) return TRUE;
  // The figure runs through the pixel centres of l .. r-1 and t .. b-1.
  std::vector<POINT> frame{{a.x, a.y}, {b.x - 1, a.y}, {b.x - 1, b.y - 1}, {a.x, b.y - 1}};
  if (d->inPath) {
    PathMove(*d, frame[0]);
    for (int i = 1; i < 4; ++i) PathLine(*d, frame[static_cast<std::size_t>(i)]);
    d->path.back().closed = true;
    return TRUE;
  }
  PenObject* pen = CurrentPen(*d);
  BrushObject* brush = CurrentBrush(*d);
  const bool nullPen = !pen || pen->style == PS_NULL;
  if (brush) {
    // Interior by the fill rule: l .. r-2 (one less each way with the null pen).
    Region interior(RECTL{a.x, a.y, b.x - 1, b.y - 1});
    if (!nullPen) {
      // Rectangle(0, 0, 10, 10) with a 1-pixel pen has its frame on columns 0 and 9 and interior
      // RECTL {1, 1, 9, 9}, columns 1..8. A 3-pixel pen reaches columns -1..1 and 8..10, so inset
      // 1 leaves columns 2..7.
      const LONG inset = pen->width / 2;  // the part of a wide pen inside the frame
      interior = Region(RECTL{a.x + 1 + inset, a.y + 1 + inset, b.x - 1 - inset, b.y - 1 - inset});
    }
    PaintWithBrush(*d, interior, *brush, d->state.rop2);
  }
  // Stroked after the fill, as a closed figure, so the fourth side returns to the first corner.
  if (!nullPen) StrokeLines(*d, {frame}, true);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  Record("Ellipse %d %d %d %d", left, top, right, bottom);
  POINT a = ToSurface(*d, std::min(left, right), std::min(top, bottom));
  POINT b = ToSurface(*d, std::max(left, right), std::max(top, bottom));
  PenObject* pen = CurrentPen(*d);
  BrushObject* brush = CurrentBrush(*d);
  const bool nullPen = !pen || pen->style == PS_NULL;
  if (nullPen) {
    // With no pen, the brush fills the ellipse of a box shrunk by one pixel on the right and
    // bottom.
    if (brush) PaintWithBrush(*d, EllipseArea(a.x, a.y, b.x - 1, b.y - 1), *brush, d->state.rop2);
    return TRUE;
  }
  // The outer ellipse takes the full box and the inner one is inset by the pen width on every
  // side. The ring between them is painted in the pen's colour with rop2; the pen's style plays no
  // part.
  const double w = pen->width;
  Region outer = EllipseArea(a.x, a.y, b.x, b.y);
  Region inner = EllipseArea(a.x + w, a.y + w, b.x - w, b.y - w);
  // The brush fills only the inner ellipse, and the ring excludes it, so no pixel is painted
  // twice.
  if (brush) PaintWithBrush(*d, inner, *brush, d->state.rop2);
  PaintWithColor(*d, outer.Subtract(inner), pen->color, d->state.rop2);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !d->target) return CLR_INVALID;
  POINT p = ToSurface(*d, x, y);
  // SetPixel honours the clip. The result is read back, so a 1-bpp surface reports what it stored:
  // RGB(200, 200, 200) becomes white, since its distance to white is smaller.
  if (!EffectiveClip(*d).Contains(p.x, p.y)) return CLR_INVALID;
  d->target->Set(p.x, p.y, PixelOf(*d, color));
  // GetPixel takes the same recursive lock again.
  return GetPixel(dc, x, y);
} catch (...) {
  return platform::FailedCall(COLORREF(-1));
}

COLORREF GetPixel(HDC dc, int x, int y) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !d->target) return CLR_INVALID;
  POINT p = ToSurface(*d, x, y);
  // GetPixel checks only the surface bounds, not the clip.
  if (p.x < 0 || p.y < 0 || p.x >= d->target->width || p.y >= d->target->height) return CLR_INVALID;
  std::uint32_t v = d->target->Get(p.x, p.y);
  // A 1-bpp pixel of 1 reads as white and 0 as black.
  if (d->target->bpp == 1) return v ? RGB(255, 255, 255) : 0;
  return PixelToRgb(v);
} catch (...) {
  return platform::FailedCall(COLORREF(0xFFFFFFFF));
}

// ---- Regions ------------------------------------------------------------------------------------------

namespace {
// Copies the region of a live region handle into `out`. Any other handle gives false.
bool RegionOf(HRGN region, Region& out) {
  auto* r = FindAs<RegionObject>(region, Kind::Region);
  if (!r) return false;
  out = r->region;
  return true;
}
// Region handles hold logical coordinates. The viewport origin plus the DC origin moves them onto
// the surface.
Region ToSurfaceRegion(const DcObject& d, const Region& r) {
  return r.Offset(d.origin.x + d.state.viewportOrg.x, d.origin.y + d.state.viewportOrg.y);
}
}  // namespace

BOOL PaintRgn(HDC dc, HRGN region) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  Region r;
  if (!d || !RegionOf(region, r)) return FALSE;
  if (Recording()) {
    const RECTL box = r.Bounds();
    Record("PaintRgn %d %d %d %d", int(box.left), int(box.top), int(box.right), int(box.bottom));
  }
  // Uses the DC's current brush and rop2. With no brush, nothing is drawn and the call still
  // succeeds.
  if (BrushObject* brush = CurrentBrush(*d)) PaintWithBrush(*d, ToSurfaceRegion(*d, r), *brush, d->state.rop2);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  Region r;
  auto* b = FindAs<BrushObject>(brush, Kind::Brush);
  if (!d || !b || !RegionOf(region, r)) return FALSE;
  // FillRgn always copies the brush (R2_COPYPEN), whatever the DC's rop2.
  PaintWithBrush(*d, ToSurfaceRegion(*d, r), *b, R2_COPYPEN);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  Region r;
  auto* b = FindAs<BrushObject>(brush, Kind::Brush);
  if (!d || !b || !RegionOf(region, r) || width < 1 || height < 1) return FALSE;
  if (Recording()) {
    const RECTL box = r.Bounds();
    Record("FrameRgn %d %d %d %d %d %d", int(box.left), int(box.top), int(box.right), int(box.bottom), width, height);
  }
  // Keeps the pixels whose neighbours up to `width` columns away on both sides, and up to `height`
  // rows away, all lie in the region. The frame is what is left. For a region covering columns
  // 0..9 with width 2, the inner part is columns 2..7 and the frame is columns 0, 1, 8 and 9.
  Region inner = r;
  for (int k = 1; k <= width; ++k) inner = inner.Intersect(r.Offset(k, 0)).Intersect(r.Offset(-k, 0));
  for (int k = 1; k <= height; ++k) inner = inner.Intersect(r.Offset(0, k)).Intersect(r.Offset(0, -k));
  PaintWithBrush(*d, ToSurfaceRegion(*d, r.Subtract(inner)), *b, R2_COPYPEN);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL InvertRgn(HDC dc, HRGN region) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  Region r;
  if (!d || !RegionOf(region, r)) return FALSE;
  // R2_NOT ignores the colour. Each pixel of the region is complemented exactly once.
  PaintWithColor(*d, ToSurfaceRegion(*d, r), 0, R2_NOT);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Bit-block transfers -----------------------------------------------------------------------

namespace {

// The pixel at column x of a surface row.
inline std::uint32_t PixelAt(const Surface& s, const std::uint8_t* row, LONG x) {
  // Reads the same way as Surface::Get, but from a row pointer the caller computed once.
  if (s.bpp == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 3;
  return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}

// n pixels of row y from column x on (all on the surface).
void ReadRow(const Surface& s, LONG x, LONG y, std::size_t n, std::uint32_t* out) {
  // The row pointer is found once. 24-bpp pixels are assembled from their B, G, R bytes into
  // 0x00RRGGBB, and 1-bpp pixels are taken from the most significant bit down.
  const std::uint8_t* row = s.bits.data() + static_cast<std::ptrdiff_t>(y) * s.stride;
  if (s.bpp == 24) {
    const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * 3;
    for (std::size_t k = 0; k < n; ++k, p += 3)
      out[k] = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const LONG c = x + static_cast<LONG>(k);
    out[k] = (row[c >> 3] >> (7 - (c & 7))) & 1u;
  }
}

// Each lambda type gets its own copy of this loop, so the operation is inlined and nothing is
// chosen per pixel.
template <class Op>
void RopRow(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t* d, std::size_t n, Op op) {
  for (std::size_t k = 0; k < n; ++k) d[k] = op(p[k], s[k], d[k]);
}

// d = rop(p, s, d) over a row; the operation chosen once.
void ApplyRop(std::uint8_t rop, const std::uint32_t* p, const std::uint32_t* s, std::uint32_t* d, std::size_t n) {
  using U = std::uint32_t;
  // The operation is chosen once per row. Codes not listed go through Rop3's general truth table.
  switch (rop) {
    case 0xCC: RopRow(p, s, d, n, [](U, U s, U) { return s; }); break;
    case 0x88: RopRow(p, s, d, n, [](U, U s, U d) { return s & d; }); break;
    case 0xEE: RopRow(p, s, d, n, [](U, U s, U d) { return s | d; }); break;
    case 0x66: RopRow(p, s, d, n, [](U, U s, U d) { return s ^ d; }); break;
    case 0x22: RopRow(p, s, d, n, [](U, U s, U d) { return ~s & d; }); break;
    case 0xBB: RopRow(p, s, d, n, [](U, U s, U d) { return d | ~s; }); break;
    case 0xF0: RopRow(p, s, d, n, [](U p, U, U) { return p; }); break;
    case 0x5A: RopRow(p, s, d, n, [](U p, U, U d) { return p ^ d; }); break;
    default: RopRow(p, s, d, n, [rop](U p, U s, U d) { return Rop3(rop, p, s, d); }); break;
  }
}

// Eight bytes at a time, then the rest.
template <class Op>
void RopBytesWith(const std::uint8_t* p, const std::uint8_t* s, std::uint8_t* d, std::size_t n, Op op) {
  // memcpy loads 64-bit words without alignment needs. The tail loop handles the n % 8 leftover
  // bytes one by one.
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t pw, sw, dw;
    std::memcpy(&pw, p + k, 8);
    std::memcpy(&sw, s + k, 8);
    std::memcpy(&dw, d + k, 8);
    dw = op(pw, sw, dw);
    std::memcpy(d + k, &dw, 8);
  }
  for (; k < n; ++k) d[k] = static_cast<std::uint8_t>(op(std::uint64_t{p[k]}, std::uint64_t{s[k]}, std::uint64_t{d[k]}));
}

// The ROP3 truth table over 64 bits.
inline std::uint64_t Rop3Wide(std::uint8_t rop, std::uint64_t p, std::uint64_t s, std::uint64_t d) {
  // Bit i of rop, with i = 4·p + 2·s + d, gives the result for pattern, source and destination
  // bits p, s, d. 0xCC sets bits 2, 3, 6 and 7, exactly where s is 1, so the result is s.
  std::uint64_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// The same over a row of bytes: each byte as bits of pattern, source and
// target (the rows never overlap).
void RopBytes(std::uint8_t rop, const std::uint8_t* p, const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  using U = std::uint64_t;
  // Raster operations work bit by bit, so grouping the bits as bytes or words does not change the
  // result. Copy and constant codes become memcpy and memset.
  switch (rop) {
    case 0xCC: std::memcpy(d, s, n); break;
    case 0xF0: std::memcpy(d, p, n); break;
    case 0x00: std::memset(d, 0, n); break;
    case 0xFF: std::memset(d, 0xFF, n); break;
    case 0x88: RopBytesWith(p, s, d, n, [](U, U s, U d) { return s & d; }); break;
    case 0xEE: RopBytesWith(p, s, d, n, [](U, U s, U d) { return s | d; }); break;
    case 0x66: RopBytesWith(p, s, d, n, [](U, U s, U d) { return s ^ d; }); break;
    case 0x22: RopBytesWith(p, s, d, n, [](U, U s, U d) { return ~s & d; }); break;
    case 0xBB: RopBytesWith(p, s, d, n, [](U, U s, U d) { return d | ~s; }); break;
    case 0x5A: RopBytesWith(p, s, d, n, [](U p, U, U d) { return p ^ d; }); break;
    case 0x55: RopBytesWith(p, s, d, n, [](U, U, U d) { return ~d; }); break;
    default: RopBytesWith(p, s, d, n, [rop](U p, U s, U d) { return Rop3Wide(rop, p, s, d); }); break;
  }
}

// Setup fills this from a call's arguments and RunBlit carries it out. src stays null when the
// operation does not read a source.
struct Blit {
  DcObject* dst = nullptr;
  DcObject* src = nullptr;
  RECTL dstRect{};  // surface coordinates, may extend past the surface
  LONG srcX = 0, srcY = 0, srcW = 0, srcH = 0;  // source surface rectangle
  bool mirrorX = false, mirrorY = false;
  // The ROP3 code, taken from bits 16..23 of the call's rop.
  std::uint8_t rop = 0xCC;
};

// Clips the destination rectangle, gets the pattern and source pixels in the target's format, and
// applies the ROP3. It fails only when the destination has no surface or a needed source has none.
BOOL RunBlit(Blit& b) {
  DcObject& d = *b.dst;
  if (!d.target) return FALSE;
  Surface& target = *d.target;
  const bool useSource = engine::RopUsesSource(b.rop);
  const bool usePattern = engine::RopUsesPattern(b.rop);
  if (useSource && (!b.src || !b.src->target)) return FALSE;
  const LONG dw = b.dstRect.right - b.dstRect.left, dh = b.dstRect.bottom - b.dstRect.top;
  // A destination with no area succeeds without drawing. Setup has already made negative extents
  // positive.
  if (dw <= 0 || dh <= 0) return TRUE;
  Region area = Region(b.dstRect).Intersect(EffectiveClip(d));
  // The brush is fetched only when the operation reads a pattern.
  BrushObject* brush = usePattern ? CurrentBrush(d) : nullptr;
  if (usePattern && (!brush || brush->style == BS_NULL)) {
    // A null brush reads as black.
    static BrushObject black;
    // The default BrushObject is BS_SOLID with colour 0. This shared object is only read.
    brush = &black;
  }
  std::optional<BrushSampler> pattern;
  if (usePattern) pattern.emplace(d, *brush);
  const std::uint32_t mask = PixelMaskOf(target);

  // Source conversion into the target's format.
  const Surface* source = useSource ? b.src->target.get() : nullptr;
  std::uint32_t srcBack = 0, monoToZero = 0, monoToOne = 0;
  if (source) {
    // The source DC's background colour, in the source's pixel format, marks which colour pixels
    // become 1.
    if (source->bpp == 24 && target.bpp == 1) srcBack = PixelOf(*b.src, b.src->state.bkColor);
    if (source->bpp == 1 && target.bpp == 24) {
      monoToZero = PixelOf(d, d.state.textColor);
      monoToOne = PixelOf(d, d.state.bkColor);
    }
  }
  // Colour to mono: a source pixel equal to the source DC's background value becomes 1 and any
  // other becomes 0. Mono to colour: 1 bits become the destination DC's background colour and 0
  // bits its text colour.
  auto convert = [&](std::uint32_t v) -> std::uint32_t {
    if (source->bpp == target.bpp) return v;
    if (source->bpp == 24) return v == srcBack ? 1u : 0u;
    return v ? monoToOne : monoToZero;
  };
  const LONG asw = b.srcW, ash = b.srcH;
  // Any size difference or mirroring maps pixels through `map`. A same-size, unmirrored blit maps
  // pixel to pixel.
  const bool stretch = source && (asw != dw || ash != dh || b.mirrorX || b.mirrorY);
  const int mode = d.state.stretchMode;
  // The source index for target index i (nearest), and the run of source
  // indices a shrink drops onto it.
  auto map = [](LONG i, LONG as, LONG ds, bool mirror, LONG& first, LONG& last) {
    // Shrinking 8 source columns onto 4, target index 1 gives a = 2, e = 4 and c = 3: it covers
    // source columns 2..3 and the nearest is 3. When a stretch covers less than one source column,
    // first and last are both the nearest.
    const LONG a = static_cast<LONG>(static_cast<long long>(i) * as / ds);
    const LONG e = static_cast<LONG>(static_cast<long long>(i + 1) * as / ds);
    LONG c = static_cast<LONG>((2LL * i + 1) * as / (2LL * ds));
    if (e <= a) {
      first = last = c;
    } else {
      first = a;
      last = e - 1;
    }
    if (mirror) {
      // Mirroring flips the indices within [0, as). In the 8-column example, 2..3 becomes 4..5 and
      // the nearest becomes 4.
      const LONG f = as - 1 - last, l = as - 1 - first;
      first = f;
      last = l;
      c = as - 1 - c;
    }
    return c;
  };
  const LONG srcLeft = b.srcX, srcTop = b.srcY;
  auto inSource = [&](LONG x, LONG y) { return x >= 0 && y >= 0 && x < source->width && y < source->height; };

  // Requires SRCCOPY (0xCC), two different 24-bpp surfaces and no stretch. A blit within one
  // surface takes the ordered pixel path below instead, because memcpy must not overlap.
  if (b.rop == 0xCC && source && source != &target && !stretch && source->bpp == 24 && target.bpp == 24) {
    // A plain copy from another 24-bit surface: the rows' bytes, as the
    // pixel loop would copy them (pixels off the source stay as they are).
    for (const RECTL& r : area.Rects()) {
      LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, target.width);
      // Clamps the columns further so that the source column srcLeft + (x − dstRect.left) stays in
      // [0, source->width). With dstRect.left 10 and srcLeft −3, left is at least 13, where source
      // column 0 lands.
      left = std::max<LONG>(left, b.dstRect.left - srcLeft);
      right = std::min<LONG>(right, b.dstRect.left - srcLeft + source->width);
      if (left >= right) continue;
      for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, target.height); ++y) {
        const LONG sy = srcTop + (y - b.dstRect.top);
        // Rows whose source row lies off the source are not written.
        if (sy < 0 || sy >= source->height) continue;
        const LONG sx = srcLeft + (left - b.dstRect.left);
        std::memcpy(target.bits.data() + static_cast<std::ptrdiff_t>(y) * target.stride + left * 3,
                    source->bits.data() + static_cast<std::ptrdiff_t>(sy) * source->stride + sx * 3,
                    static_cast<std::size_t>(right - left) * 3);
      }
    }
    return TRUE;
  }

  // For the source pixels a shrink drops onto one target pixel, BLACKONWHITE ANDs them (a 0
  // anywhere wins) and WHITEONBLACK ORs them. Other modes take the nearest pixel only.
  const bool merging = mode == BLACKONWHITE || mode == WHITEONBLACK;
  auto sourceAt = [&](LONG x, LONG y) { return convert(source->Get(x, y)); };

  // RopBytes needs the source and target rows not to overlap, which a blit within one surface
  // cannot ensure. This path reads each pixel right before writing it, in region order.
  if (source == &target || (pattern && pattern->pattern == &target)) {
    // Reading what the blit itself writes: pixel by pixel, in order.
    ForEachPixel(area, [&](LONG x, LONG y) {
      std::uint32_t s = 0, p = 0;
      if (source) {
        const LONG i = x - b.dstRect.left, j = y - b.dstRect.top;
        if (!stretch) {
          const LONG sx = srcLeft + i, sy = srcTop + j;
          // A pixel whose source lies off the source surface is left as it is.
          if (!inSource(sx, sy)) return;
          s = sourceAt(sx, sy);
        } else {
          LONG fx, lx, fy, ly;
          const LONG cx = map(i, asw, dw, b.mirrorX, fx, lx), cy = map(j, ash, dh, b.mirrorY, fy, ly);
          if (!inSource(srcLeft + cx, srcTop + cy)) return;
          // Only source pixels on the surface count toward the merge, and the first one found
          // seeds the result.
          if (merging && (lx > fx || ly > fy)) {
            bool first = true;
            for (LONG yy = fy; yy <= ly; ++yy)
              for (LONG xx = fx; xx <= lx; ++xx) {
                if (!inSource(srcLeft + xx, srcTop + yy)) continue;
                std::uint32_t v = sourceAt(srcLeft + xx, srcTop + yy);
                s = first ? v : (mode == BLACKONWHITE ? (s & v) : (s | v));
                first = false;
              }
          } else {
            s = sourceAt(srcLeft + cx, srcTop + cy);
          }
        }
      }
      // Transparent hatch gaps are skipped before anything is written.
      if (pattern && !pattern->At(x, y, p)) return;
      target.Set(x, y, Rop3(b.rop, p, s, target.Get(x, y)) & mask);
    });
    return TRUE;
  }

  // Row by row: the row's source pixels in the target's format and its
  // pattern pixels, then the operation over the whole row. Raster operations
  // work bit by bit, so a 24-bit row is worked on as bytes. Pixels off the
  // source and transparent hatch gaps are left alone.
  RECTL box = area.Bounds();
  // The box is clamped to the surface's columns. The column table and `at` offsets below count
  // from box.left.
  box.left = std::max<LONG>(box.left, 0);
  box.right = std::min<LONG>(box.right, target.width);
  if (box.left >= box.right) return TRUE;
  const std::size_t boxWidth = static_cast<std::size_t>(box.right - box.left);
  // A stretch's columns, once per blit: the nearest source column (-1 off
  // the source) and the run of columns a shrink merges.
  struct Column {
    LONG nearest, first, last;
  };
  std::vector<Column> columns;
  if (stretch) {
    columns.resize(boxWidth);
    for (LONG x = box.left; x < box.right; ++x) {
      Column& c = columns[static_cast<std::size_t>(x - box.left)];
      c.nearest = srcLeft + map(x - b.dstRect.left, asw, dw, b.mirrorX, c.first, c.last);
      // A nearest column off the source is stored as −1, so its pixels are skipped per row.
      if (c.nearest < 0 || c.nearest >= source->width) c.nearest = -1;
    }
  }
  const bool wide = target.bpp == 24;
  // True when some pair of table bits that differ only in d (odd index versus even) disagree. For
  // 0xCC both sides give 0x44, so the destination is never read. For 0x66 they give 0x11 and 0x44,
  // so it is read.
  const bool usesDest = ((b.rop >> 1) & 0x55) != (b.rop & 0x55);
  // A solid pattern is the same everywhere, so it is filled once outside the loop below.
  const bool patternVaries = pattern && !pattern->solid;
  // A 24-bit target's rows as bytes, a 1-bit target's as pixel values;
  // zeros stand for a source or pattern the operation does not use.
  const std::size_t bytesWidth = wide ? 3 * boxWidth : 0, valuesWidth = wide ? 0 : boxWidth;
  // srcBytes has one spare byte for the four-byte stores below. The buffers of the format not in
  // use are sized 0.
  std::vector<std::uint8_t> srcBytes(bytesWidth + 1), patBytes(bytesWidth), work(bytesWidth), keep(boxWidth);
  std::vector<std::uint32_t> srcRow(valuesWidth), patRow(valuesWidth), dstRow(valuesWidth);
  auto emit = [&](std::uint8_t* bytes, std::uint32_t* values, std::size_t k, std::uint32_t v) {
    if (wide) {
      bytes[3 * k] = static_cast<std::uint8_t>(v);
      bytes[3 * k + 1] = static_cast<std::uint8_t>(v >> 8);
      bytes[3 * k + 2] = static_cast<std::uint8_t>(v >> 16);
    } else {
      values[k] = v;
    }
  };
  // The solid pattern fills the buffers for the whole box width once. Every row and rectangle
  // reuses them from offset 0.
  if (pattern && pattern->solid)
    for (std::size_t k = 0; k < boxWidth; ++k) emit(patBytes.data(), patRow.data(), k, pattern->value);
  // Only blits whose box covers at least 4096 pixels build the 256 × 24-byte lookup table, and
  // only when they first need it.
  const bool largeBlit = boxWidth * static_cast<std::size_t>(std::max<LONG>(0, area.Bounds().bottom - area.Bounds().top)) >= 4096;
  std::vector<std::uint8_t> eightPixels;

  // Each rectangle is clamped to the surface and, for an unstretched source, to the columns the
  // source covers, as in the copy path.
  for (const RECTL& r : area.Rects()) {
    LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, target.width);
    const LONG top = std::max<LONG>(r.top, 0), bottom = std::min<LONG>(r.bottom, target.height);
    if (source && !stretch) {
      left = std::max<LONG>(left, b.dstRect.left - srcLeft);
      right = std::min<LONG>(right, b.dstRect.left - srcLeft + source->width);
    }
    if (left >= right) continue;
    const std::size_t n = static_cast<std::size_t>(right - left);
    // The rectangle's first column as an index into the column table.
    const std::size_t at = static_cast<std::size_t>(left - box.left);
    for (LONG y = top; y < bottom; ++y) {
      bool all = true;  // every pixel of the row is written
      // keep is reset for every row. skip clears one pixel and sends the row through the masked
      // write.
      std::fill_n(keep.begin(), n, std::uint8_t{1});
      auto skip = [&](std::size_t k) {
        keep[k] = 0;
        all = false;
      };
      // sb defaults to srcBytes, which holds zeros unless filled, for operations that ignore the
      // source.
      const std::uint8_t* sb = srcBytes.data();
      if (source) {
        const LONG j = y - b.dstRect.top;
        if (!stretch) {
          const LONG sy = srcTop + j;
          // A row whose source row lies off the source is left untouched.
          if (sy < 0 || sy >= source->height) continue;
          const LONG sx = srcLeft + (left - b.dstRect.left);
          const std::uint8_t* row = source->bits.data() + static_cast<std::ptrdiff_t>(sy) * source->stride;
          if (wide && source->bpp == 24) {
            // Colour to colour: the source row's bytes are used in place, without a copy.
            sb = row + static_cast<std::ptrdiff_t>(sx) * 3;
          } else if (wide) {
            // Monochrome onto colour: 0 bits the text colour, 1 bits the background.
            const std::uint8_t zero[3] = {std::uint8_t(monoToZero), std::uint8_t(monoToZero >> 8),
                                          std::uint8_t(monoToZero >> 16)};
            const std::uint8_t one[3] = {std::uint8_t(monoToOne), std::uint8_t(monoToOne >> 8),
                                         std::uint8_t(monoToOne >> 16)};
            // Four bytes stored a pixel, the fourth overwritten by the next
            // pixel (the row has a byte to spare).
            std::uint32_t zero4 = 0, one4 = 0;
            std::memcpy(&zero4, zero, 3);
            std::memcpy(&one4, one, 3);
            auto single = [&](std::size_t k) {
              const LONG x = sx + static_cast<LONG>(k);
              const std::uint32_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? one4 : zero4;
              // Stores four bytes at 3k. The fourth is overwritten by pixel k + 1, or lands in
              // srcBytes' spare byte for the last pixel.
              std::memcpy(&srcBytes[3 * k], &v, 4);
            };
            std::size_t k = 0;
            if (largeBlit) {
              // Whole source bytes through a table of their eight pixels' 24 bytes.
              if (eightPixels.empty()) {
                eightPixels.resize(256 * 24);
                for (int byte = 0; byte < 256; ++byte)
                  for (int i = 0; i < 8; ++i)
                    std::memcpy(&eightPixels[static_cast<std::size_t>(byte * 24 + i * 3)], (byte >> (7 - i)) & 1 ? one : zero, 3);
              }
              // Pixels up to the next source byte boundary go one at a time, so table lookups read
              // whole source bytes. sx = 5 gives single pixels 5, 6 and 7, then groups of eight
              // from column 8.
              for (; k < n && ((sx + static_cast<LONG>(k)) & 7) != 0; ++k) single(k);
              for (; k + 8 <= n; k += 8)
                std::memcpy(&srcBytes[3 * k], &eightPixels[static_cast<std::size_t>(row[(sx + static_cast<LONG>(k)) >> 3]) * 24], 24);
            }
            // The fewer than eight pixels left, or the whole row for a small blit.
            for (; k < n; ++k) single(k);
          } else if (source->bpp == 1) {
            // Mono to mono: the bits pass through unchanged.
            ReadRow(*source, sx, sy, n, srcRow.data());
          } else {
            // Colour onto monochrome: the source's background colour is 1.
            const std::uint8_t* px = row + static_cast<std::ptrdiff_t>(sx) * 3;
            for (std::size_t k = 0; k < n; ++k, px += 3)
              srcRow[k] = (px[0] | (px[1] << 8) | (static_cast<std::uint32_t>(px[2]) << 16)) == srcBack ? 1u : 0u;
          }
        } else {
          LONG fy, ly;
          const LONG cy = map(j, ash, dh, b.mirrorY, fy, ly);
          // A row whose nearest source row lies off the source is left untouched.
          if (srcTop + cy < 0 || srcTop + cy >= source->height) continue;
          const std::uint8_t* row = source->bits.data() + static_cast<std::ptrdiff_t>(srcTop + cy) * source->stride;
          for (std::size_t k = 0; k < n; ++k) {
            const Column& c = columns[at + k];
            // A column off the source keeps its target pixel.
            if (c.nearest < 0) {
              skip(k);
              continue;
            }
            std::uint32_t v = 0;
            // Merges only when a shrink drops more than one source column or row onto this pixel.
            if (merging && (c.last > c.first || ly > fy)) {
              bool first = true;
              for (LONG yy = fy; yy <= ly; ++yy)
                for (LONG xx = c.first; xx <= c.last; ++xx) {
                  if (!inSource(srcLeft + xx, srcTop + yy)) continue;
                  const std::uint32_t u = sourceAt(srcLeft + xx, srcTop + yy);
                  v = first ? u : (mode == BLACKONWHITE ? (v & u) : (v | u));
                  first = false;
                }
            } else {
              // Reads from the row fetched once for cy, then converts to the target's format.
              v = convert(PixelAt(*source, row, c.nearest));
            }
            emit(srcBytes.data(), srcRow.data(), k, v);
          }
        }
      }
      if (patternVaries)
        for (std::size_t k = 0; k < n; ++k) {
          std::uint32_t v;
          // The pattern is sampled at surface column left + k. Transparent hatch gaps keep their
          // target pixel.
          if (pattern->At(left + static_cast<LONG>(k), y, v))
            emit(patBytes.data(), patRow.data(), k, v);
          else
            skip(k);
        }
      std::uint8_t* out = target.bits.data() + static_cast<std::ptrdiff_t>(y) * target.stride;
      if (wide) {
        std::uint8_t* db = out + static_cast<std::ptrdiff_t>(left) * 3;
        const std::uint8_t* pb = patBytes.data();
        // When every pixel is written, the result goes straight into the target. Otherwise it is
        // computed into `work` and only the kept pixels are copied back.
        if (all) {
          RopBytes(b.rop, pb, sb, db, 3 * n);
        } else {
          std::memcpy(work.data(), db, 3 * n);
          RopBytes(b.rop, pb, sb, work.data(), 3 * n);
          for (std::size_t k = 0; k < n; ++k)
            if (keep[k]) std::memcpy(db + 3 * k, work.data() + 3 * k, 3);
        }
        continue;
      }
      // When the operation ignores the destination, dstRow keeps stale values that it never reads.
      // ApplyRop leaves its result in dstRow.
      if (usesDest) ReadRow(target, left, y, n, dstRow.data());
      ApplyRop(b.rop, patRow.data(), srcRow.data(), dstRow.data(), n);
      // A target byte at a time: its bits written, those left alone kept.
      for (std::size_t k = 0; k < n;) {
        // Gathers the run of pixels that share one target byte.
        const LONG byte = (left + static_cast<LONG>(k)) >> 3;
        std::uint8_t bits = 0, written = 0;
        for (; k < n && ((left + static_cast<LONG>(k)) >> 3) == byte; ++k) {
          const auto bit = static_cast<std::uint8_t>(0x80 >> ((left + static_cast<LONG>(k)) & 7));
          if (!keep[k]) continue;
          written |= bit;
          // Only bit 0 of the result counts on a 1-bpp target.
          if (dstRow[k] & 1) bits |= bit;
        }
        // Bits outside `written` keep their old value, covering skipped pixels and columns outside
        // the rectangle.
        out[byte] = static_cast<std::uint8_t>((out[byte] & ~written) | bits);
      }
    }
  }
  return TRUE;
}

bool Setup(Blit& b, HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcW, int srcH,
           DWORD rop) {
  b.dst = FindDc(dc);
  if (!b.dst) return false;
  // SRCCOPY, 0x00CC0020, gives code 0xCC.
  b.rop = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  // The source DC is looked up only when the code reads a source. Otherwise src stays null and a
  // null source handle is accepted.
  if (engine::RopUsesSource(b.rop)) {
    b.src = FindDc(source);
    if (!b.src) return false;
  }
  // Negative extents mirror: x, width -6 covers pixels x - 5 .. x.
  if (width < 0) {
    x += width + 1;
    width = -width;
    // Toggled rather than set, so a negative destination extent and a negative source extent on
    // the same axis cancel.
    b.mirrorX = !b.mirrorX;
  }
  if (height < 0) {
    y += height + 1;
    height = -height;
    b.mirrorY = !b.mirrorY;
  }
  if (srcW < 0) {
    xSrc += srcW + 1;
    srcW = -srcW;
    b.mirrorX = !b.mirrorX;
  }
  if (srcH < 0) {
    ySrc += srcH + 1;
    srcH = -srcH;
    b.mirrorY = !b.mirrorY;
  }
  POINT a = ToSurface(*b.dst, x, y);
  // The destination rectangle in surface coordinates, now with non-negative extents.
  b.dstRect = {a.x, a.y, a.x + width, a.y + height};
  if (b.src) {
    POINT s = ToSurface(*b.src, xSrc, ySrc);
    b.srcX = s.x;
    b.srcY = s.y;
  }
  // The source extents, now non-negative, in surface pixels.
  b.srcW = srcW;
  b.srcH = srcH;
  return true;
}

}  // namespace

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop) try {
  auto g = Guard();
  Blit b;
  // BitBlt passes its own extents as the source's. A negative width flips both and they cancel, so
  // BitBlt never stretches or mirrors.
  if (!Setup(b, dc, x, y, width, height, source, xSrc, ySrc, width, height, rop)) {
    // Any Setup failure is reported as a bad handle.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Record("BitBlt %d %d %d %d from %d %d rop 0x%06X", x, y, width, height, xSrc, ySrc, unsigned(rop));
  return RunBlit(b);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) try {
  auto g = Guard();
  Blit b;
  if (!Setup(b, dc, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, rop)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A zero source extent fails after Setup, without setting a last error.
  if (srcWidth == 0 || srcHeight == 0) return FALSE;
  Record("StretchBlt %d %d %d %d from %d %d %d %d rop 0x%06X", x, y, width, height, xSrc, ySrc, srcWidth, srcHeight,
         unsigned(rop));
  return RunBlit(b);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) try {
  auto g = Guard();
  Blit b;
  const std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  // Codes that read a source are rejected, and an unknown DC is reported the same way, as
  // ERROR_INVALID_PARAMETER.
  if (engine::RopUsesSource(code) || !Setup(b, dc, x, y, width, height, nullptr, 0, 0, width, height, rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record("PatBlt %d %d %d %d rop 0x%06X", x, y, width, height, unsigned(rop));
  return RunBlit(b);
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Paths --------------------------------------------------------------------------------------

BOOL BeginPath(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  // Discards any earlier path, open or finished, and starts recording.
  d->inPath = true;
  d->pathDone = false;
  d->path.clear();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EndPath(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  // Only an open path can end. Afterwards it is kept for FinishPath, and drawing calls paint
  // again.
  if (!d || !d->inPath) return FALSE;
  d->inPath = false;
  d->pathDone = true;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL AbortPath(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d) return FALSE;
  // Drops the path in any state. The DC draws directly again.
  d->inPath = d->pathDone = false;
  d->path.clear();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL CloseFigure(HDC dc) try {
  auto g = Guard();
  DcObject* d = Dc(dc);
  // Marks the last figure closed. It fails with no open path or no figure yet.
  if (!d || !d->inPath || d->path.empty()) return FALSE;
  d->path.back().closed = true;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {
// Works only on a path ended by EndPath. It takes the lock itself, so the public wrappers do not.
BOOL FinishPath(HDC dc, bool fill, bool stroke) {
  auto g = Guard();
  DcObject* d = Dc(dc);
  if (!d || !d->pathDone) return FALSE;
  std::vector<std::vector<POINTFIX>> fixed;
  for (const PathFigure& f : d->path)
    if (f.points.size() >= 2) fixed.push_back(f.points);
  if (fill) {
    if (BrushObject* brush = CurrentBrush(*d)) {
      RECTL bounds{0, 0, 0, 0};
      // The fill scan is bounded by the target surface. A DC without one gets an empty box.
      if (d->target) bounds = d->target->Bounds();
      PaintWithBrush(*d, engine::FillFigures(fixed, d->state.polyFill == WINDING, bounds), *brush, d->state.rop2);
    }
  }
  if (stroke) {
    std::vector<std::vector<POINT>> lines;
    bool closedAll = true;
    for (const PathFigure& f : d->path) {
      std::vector<POINT> line;
      // Rounds 28.4 to the nearest pixel: 40 (2.5) becomes 3 and 39 becomes 2.
      for (const POINTFIX& p : f.points) line.push_back({(p.x + 8) >> 4, (p.y + 8) >> 4});
      // Filled or closed figures get their first point appended, so they are stroked as polylines
      // that return to the start.
      if (fill || f.closed) line.push_back(line.front());
      closedAll = closedAll && f.closed;
      lines.push_back(std::move(line));
    }
    StrokeLines(*d, lines, false);
  }
  // The path is used up: a second FillPath fails until another BeginPath and EndPath.
  d->pathDone = false;
  d->path.clear();
  return TRUE;
}
}  // namespace

// FillPath, StrokePath and StrokeAndFillPath differ only in the fill and stroke flags they pass.
BOOL FillPath(HDC dc) try {
  return FinishPath(dc, true, false);
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL StrokePath(HDC dc) try {
  return FinishPath(dc, false, true);
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL StrokeAndFillPath(HDC dc) try {
  return FinishPath(dc, true, true);
} catch (...) {
  return platform::FailedCall(FALSE);
}
