// A small raster canvas for plots: lines, dots and text in a built-in 5 x 7
// capital font, over an 8-bit RGB image (the print command's PNG writer
// saves it).
#pragma once

#include <cstdint>
#include <string>

#include "PngImage.h"

namespace ktrvccm {

struct Rgb {
  uint8_t r, g, b;
};

class PlotCanvas {
 public:
  PlotCanvas(int width, int height, Rgb background);
  const ktrvprint::RgbImage& Image() const { return m_image; }

  void Pixel(int x, int y, Rgb colour);
  // A line `width` pixels wide between two points (image coordinates).
  void Line(double x0, double y0, double x1, double y1, Rgb colour, int width = 1);
  void Rect(int x0, int y0, int x1, int y1, Rgb colour);  // outline
  void Dot(double x, double y, int radius, Rgb colour);
  // Text with its top-left corner at (x, y), each font pixel `scale` wide.
  // Lower-case letters are drawn as capitals; unknown characters as blanks.
  void Text(int x, int y, const std::string& text, Rgb colour, int scale = 2);
  static int TextWidth(const std::string& text, int scale = 2) { return int(text.size()) * 6 * scale; }

 private:
  ktrvprint::RgbImage m_image;
};

}  // namespace ktrvccm
