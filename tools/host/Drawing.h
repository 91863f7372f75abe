// What the host's drawing calls take: brushes, paths and text settings, as
// plain values in page pixels (GDI's device coordinates: no mapping modes).
#pragma once

#include <string>
#include <vector>

#include "Image.h"
#include "platform/WinDdi.h"
#include "platform/WinGdi.h"

namespace ktrvhost {

struct Brush {
  enum class Kind { Solid, Hatch, Pattern };
  Kind kind = Kind::Solid;
  COLORREF color = 0;      // solid colour, or the hatch lines
  COLORREF backColor = 0;  // between the hatch lines
  ULONG hatchStyle = HS_HORIZONTAL;
  ImagePtr pattern;  // tiled from the brush origin, the page's (0, 0)

  static Brush Solid(COLORREF color) { return Brush{Kind::Solid, color, 0, 0, nullptr}; }
  static Brush Hatch(ULONG style, COLORREF lines, COLORREF back) {
    return Brush{Kind::Hatch, lines, back, style, nullptr};
  }
  static Brush Pattern(ImagePtr image) { return Brush{Kind::Pattern, 0, 0, 0, std::move(image)}; }
};

// Figures of lines and Béziers through pixel points, and rectangles around
// pixels (right and bottom exclusive), in the order they were added.
class Path {
 public:
  void MoveTo(POINTL point) { m_ops.push_back({Op::Move, {point}}); }
  void LineTo(POINTL point) { m_ops.push_back({Op::Line, {point}}); }
  void BezierTo(POINTL control1, POINTL control2, POINTL end) {
    m_ops.push_back({Op::Bezier, {control1, control2, end}});
  }
  void Close() { m_ops.push_back({Op::Close, {}}); }
  void AddRectangle(const RECTL& rect) {
    m_ops.push_back({Op::Rectangle, {POINTL{rect.left, rect.top}, POINTL{rect.right, rect.bottom}}});
  }

  enum class Op { Move, Line, Bezier, Close, Rectangle };
  struct Step {
    Op op;
    std::vector<POINTL> points;
  };
  const std::vector<Step>& Steps() const { return m_ops; }

 private:
  std::vector<Step> m_ops;
};

// A font file (TrueType, OpenType ..., read with FreeType) at a size in
// points; the host realises it at the device's resolution (GDIINFO
// ulLogPixelsY), as GDI realises a font for a printer DC.
struct TextFont {
  std::string file;
  double points = 10.0;
};

// A realised font's metrics and a text's advance, in device pixels.
struct TextMetrics {
  LONG ascent = 0;   // rows above the baseline
  LONG descent = 0;  // rows below it
  LONG width = 0;    // from the first character's origin to the point after the last
};

struct TextStyle {
  int scale = 1;        // pixels per font pixel of the engine's built-in font
  bool opaque = false;  // fill the text's cell box first
  COLORREF backColor = 0xFFFFFF;
};

// A cosmetic (one-pixel) line; a non-empty style gives dash and gap lengths
// in style units, starting with a dash.
struct LineStyle {
  std::vector<LONG> style;
  ULONG rop2 = R2_COPYPEN;  // the pen's mix, R2_BLACK .. R2_WHITE
};

}  // namespace ktrvhost
