/*
 * Draws the printed sample page through the GDI host. It renders a raster picture from
 * DrawSamplePage at 200 dpi and stretches it into the page's top 68%. Below the picture it draws a
 * block of text, lines and shapes with the host's own text, stroke and fill calls.
 * DrawSampleDocumentPage sizes everything from the host's GDIINFO, blits the picture and then
 * calls DrawSampleBlock, which splits its area among three helpers; each helper stops at the first
 * failing host call and copies the host's LastError into error. SampleFile wraps this as a
 * one-page JobDocument.
 */
#include "SampleDocument.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "SamplePage.h"

namespace ktrvprint {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Rounds to the nearest device pixel instead of truncating, so 9.6 lands on 10 and -9.6 on -10
// rather than 9 and -9.
POINTL At(double x, double y) { return POINTL{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))}; }

// Text at falling sizes from the area's top, as many lines as fit.
bool DrawTextSizes(ktrvhost::GdiHost& host, const RECTL& area, std::string& error) {
  struct Line {
    const char* font;
    double points;
    COLORREF color;
    const char* text;
  } lines[] = {
      {kSerif, 28, RGB(0, 0, 0), "Sample page"},
      {kSans, 20, RGB(0, 0, 0), "Text, lines and shapes"},
      {kSans, 14, RGB(170, 0, 0), "14 pt: The quick brown fox jumps over the lazy dog."},
      {kSans, 10, RGB(0, 0, 0), "10 pt: The quick brown fox jumps over the lazy dog. 0123456789"},
      {kSerif, 10, RGB(0, 0, 0), "10 pt serif: Sphinx of black quartz, judge my vow. \xC3\x86\xC3\xB8\xC3\xA5 \xE2\x82\xAC"},
      {kMono, 8, RGB(0, 0, 0), "8 pt mono: if (x < 0) return -x; /* {[()]} */"},
      {kSans, 6, RGB(0, 0, 0), "6 pt: The quick brown fox jumps over the lazy dog. Pack my box with five dozen jugs."},
  };
  // The baseline starts at the area's top and each line first adds its ascent, so the first line's
  // tallest glyphs touch the top edge.
  LONG baseline = area.top;
  for (const Line& line : lines) {
    const ktrvhost::TextFont font{line.font, line.points};
    ktrvhost::TextMetrics metrics;
    // Whole words, as many as fit the area's width.
    std::string text = line.text;
    // Drops the last word and measures again until the text fits or only one word is left; a
    // single word wider than the area is kept whole.
    while (true) {
      if (!host.MeasureText(font, text, metrics)) return error = host.LastError(), false;
      const std::size_t space = text.find_last_of(' ');
      if (metrics.width <= area.right - area.left || space == std::string::npos) break;
      text.resize(space);
    }
    baseline += metrics.ascent;
    // Stops at the first line whose descent would cross the bottom, so the later, smaller lines
    // are skipped too even if they would fit.
    if (baseline + metrics.descent > area.bottom) break;
    if (!host.TextOut(POINTL{area.left, baseline}, font, text, line.color)) return error = host.LastError(), false;
    // Advances by one and a half descents, so a 20-pixel descent leaves a 10-pixel gap between
    // this line's descenders and the next line's ascenders.
    baseline += metrics.descent + metrics.descent / 2;
  }
  return true;
}

// A fan of cosmetic lines from the area's bottom left corner: solid black
// every 15 degrees, dashed in colour between them.
bool DrawLineFan(ktrvhost::GdiHost& host, const RECTL& area, std::string& error) {
  // The fan's origin is the last pixel row inside the area, since area.bottom lies just outside
  // it, as the frame below also assumes.
  const double cx = area.left, cy = area.bottom - 1;
  // The length is the shorter side less two pixels, so the horizontal and vertical rays end inside
  // the dashed frame.
  const double length = std::min(area.right - area.left, area.bottom - area.top) - 2;
  const ktrvhost::LineStyle dashes[] = {{{6, 3}}, {{2, 2}}, {{12, 4, 2, 4}}};
  const COLORREF colours[] = {RGB(0, 0, 200), RGB(200, 0, 0), RGB(0, 130, 0)};
  // Thirteen rays at k times 7.5 degrees, from 0 degrees (horizontal) to 90 degrees (vertical).
  for (int k = 0; k <= 12; ++k) {
    const double a = k * kPi / 24.0;
    ktrvhost::Path path;
    path.MoveTo(At(cx, cy));
    path.LineTo(At(cx + length * std::cos(a), cy - length * std::sin(a)));
    // Odd k take style and colour (k/2)%3, so k=1, 3 and 5 use the first, second and third pattern
    // and k=7 starts over with the first.
    const bool solid = k % 2 == 0;
    const bool ok = solid ? host.StrokePath(path, RGB(0, 0, 0))
                          : host.StrokePath(path, colours[(k / 2) % 3], dashes[(k / 2) % 3]);
    if (!ok) return error = host.LastError(), false;
  }
  // A closed dashed frame around the fan.
  ktrvhost::Path frame;
  frame.MoveTo(POINTL{area.left, area.top});
  frame.LineTo(POINTL{area.right - 1, area.top});
  frame.LineTo(POINTL{area.right - 1, area.bottom - 1});
  frame.LineTo(POINTL{area.left, area.bottom - 1});
  frame.Close();
  if (!host.StrokePath(frame, RGB(0, 0, 0), ktrvhost::LineStyle{{4, 4}})) return error = host.LastError(), false;
  return true;
}

// An ellipse of four Béziers.
void AddEllipse(ktrvhost::Path& path, double cx, double cy, double rx, double ry) {
  // Each quarter arc is one cubic whose control points lie 0.5523 of the radius along the tangents
  // at its ends; the segments run from the rightmost point through the bottom, left and top.
  const double k = 0.5523;
  path.MoveTo(At(cx + rx, cy));
  path.BezierTo(At(cx + rx, cy + k * ry), At(cx + k * rx, cy + ry), At(cx, cy + ry));
  path.BezierTo(At(cx - k * rx, cy + ry), At(cx - rx, cy + k * ry), At(cx - rx, cy));
  path.BezierTo(At(cx - rx, cy - k * ry), At(cx - k * rx, cy - ry), At(cx, cy - ry));
  path.BezierTo(At(cx + k * rx, cy - ry), At(cx + rx, cy - k * ry), At(cx + rx, cy));
  path.Close();
}

// Three filled shapes side by side: an ellipse (winding), a five-pointed
// star drawn in one stroke (alternate: its middle stays empty) and a drop
// of curves filled with its outline.
bool DrawShapes(ktrvhost::GdiHost& host, const RECTL& area, std::string& error) {
  // The area splits into three equal columns of width w, and each shape is centred in its own
  // column at left plus 0.5, 1.5 or 2.5 times w.
  const double w = (area.right - area.left) / 3.0, h = area.bottom - area.top;
  // r is 45% of the smaller of column width and height, leaving a margin round each shape; the
  // ellipse has radii r and 0.7 r.
  const double r = std::min(w, h) * 0.45, cy = area.top + h / 2;
  ktrvhost::Path ellipse;
  AddEllipse(ellipse, area.left + w * 0.5, cy, r, r * 0.7);
  if (!host.FillPath(ellipse, ktrvhost::Brush::Solid(RGB(0, 150, 220)), FP_WINDINGMODE))
    return error = host.LastError(), false;
  ktrvhost::Path star;
  const double sx = area.left + w * 1.5;
  for (int i = 0; i < 5; ++i) {
    // Steps of 144 degrees from the top point visit every second vertex of a regular pentagon,
    // giving the self-crossing star outline.
    const double a = -kPi / 2 + i * 4 * kPi / 5;
    const POINTL p = At(sx + r * std::cos(a), cy + r * std::sin(a));
    if (i == 0)
      star.MoveTo(p);
    else
      star.LineTo(p);
  }
  star.Close();
  if (!host.FillPath(star, ktrvhost::Brush::Solid(RGB(220, 0, 120)), FP_ALTERNATEMODE))
    return error = host.LastError(), false;
  ktrvhost::Path drop;
  const double dx = area.left + w * 2.5;
  drop.MoveTo(At(dx, cy - r));
  // Two mirrored curves run from the top point to the bottom point and back, bulging up to r to
  // either side of dx.
  drop.BezierTo(At(dx + r * 0.2, cy - r * 0.4), At(dx + r, cy), At(dx, cy + r));
  drop.BezierTo(At(dx - r, cy), At(dx - r * 0.2, cy - r * 0.4), At(dx, cy - r));
  drop.Close();
  if (!host.StrokeAndFillPath(drop, ktrvhost::Brush::Solid(RGB(250, 200, 0)), RGB(0, 0, 0)))
    return error = host.LastError(), false;
  return true;
}

class SampleFile : public JobDocument {
 public:
  // Always one page, set without measuring anything on the host.
  bool Prepare(ktrvhost::GdiHost&, int& pages, std::string&) override {
    pages = 1;
    return true;
  }
  // The index is ignored: every page number draws the same sample page.
  bool DrawPage(ktrvhost::GdiHost& host, int, std::string& error) override {
    return DrawSampleDocumentPage(host, error);
  }
  // Returns the fixed name in m_name, as this document has no file behind it.
  const std::string& Path() const override { return m_name; }

 private:
  std::string m_name = "sample page";
};

}  // namespace

bool DrawSampleBlock(ktrvhost::GdiHost& host, const RECTL& area, std::string& error) {
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  // The gap is a fortieth of the width, at least 1 pixel; with a 2000-pixel width it is 50, so the
  // text ends 50 pixels short of the middle and the fan and shapes sit 25 pixels above and below
  // the vertical middle.
  const LONG gap = std::max<LONG>(1, w / 40);
  const LONG middleX = area.left + w / 2, middleY = area.top + h / 2;
  // The && chain stops at the first part that fails, leaving error as that part set it.
  return DrawTextSizes(host, RECTL{area.left, area.top, middleX - gap, area.bottom}, error) &&
         DrawLineFan(host, RECTL{middleX, area.top, area.right, middleY - gap / 2}, error) &&
         DrawShapes(host, RECTL{middleX, middleY + gap / 2, area.right, area.bottom}, error);
}

bool DrawSampleDocumentPage(ktrvhost::GdiHost& host, std::string& error) {
  const GDIINFO& gi = host.GdiInfo();
  const LONG width = static_cast<LONG>(gi.ulHorzRes), height = static_cast<LONG>(gi.ulVertRes);
  // The horizontal dpi, at least 1 so the divisions below never divide by zero; the margin is a
  // sixth of an inch.
  const LONG dpi = std::max<LONG>(1, static_cast<LONG>(gi.ulLogPixelsX));
  const LONG margin = dpi / 6;
  // At 600 dpi the margin is 100, so the page must be at least 400 by 800 pixels.
  if (width < 4 * margin || height < 8 * margin) {
    error = "the printable page is too small for the sample page";
    return false;
  }
  // The picture keeps its A4 shape in the page's top 68%, drawn at 200 dpi
  // and stretched to the page's resolution.
  const LONG pictureHeight = height * 68 / 100;
  // At 600 dpi on a 4760x6814 page: pictureHeight is 4633 and pictureWidth is min(4760,
  // 4633*1654/2339 = 3276) = 3276.
  const LONG pictureWidth = std::min(width, static_cast<LONG>(static_cast<long long>(pictureHeight) * 1654 / 2339));
  // The 64-bit products keep page pixels times 200 from overflowing LONG; the floor of 16 stays
  // within DrawSamplePage's minimum, below which it returns an empty image. The example above
  // gives 1092x1544.
  const int drawWidth = std::max(16, static_cast<int>(static_cast<long long>(pictureWidth) * 200 / dpi));
  const int drawHeight = std::max(16, static_cast<int>(static_cast<long long>(pictureHeight) * 200 / dpi));
  const RgbImage picture = DrawSamplePage(drawWidth, drawHeight);
  ktrvhost::ImagePtr image = ktrvhost::Image::FromRgb(picture.width, picture.height, picture.rgb.data(), picture.Stride());
  if (!image) {
    error = "no memory for the sample picture";
    return false;
  }
  // Centred horizontally at the page's top; in the example, left is (4760 - 3276) / 2 = 742.
  const LONG left = (width - pictureWidth) / 2;
  if (!host.StretchBlt(RECTL{left, 0, left + pictureWidth, pictureHeight}, image,
                       RECTL{0, 0, picture.width, picture.height}))
    return error = host.LastError(), false;
  // The block fills the rest of the page inside the margins, starting one margin below the
  // picture.
  return DrawSampleBlock(host, RECTL{margin, pictureHeight + margin, width - margin, height - margin}, error);
}

// Each call makes a new sample document.
std::unique_ptr<JobDocument> SamplePageDocument() { return std::make_unique<SampleFile>(); }

}  // namespace ktrvprint
