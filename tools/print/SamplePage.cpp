/*
 * Paints the sample picture into an RgbImage of three-byte pixels: a landscape in the top 60%,
 * colour bars with a grey wedge and ramp in the next 22%, and line patterns in the rest.
 * DrawSamplePage sizes the buffer and hands one Canvas to the three painters in that order. Canvas
 * writes through a reference to the image, dropping pixels outside its bounds and clamping
 * channels to bytes. Nothing depends on time or randomness: the grain comes from a hash of each
 * pixel's coordinates.
 */
#include "SamplePage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ktrvprint {

namespace {

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  // Clamping t holds a blend at its end colours, so the formulas below may pass values outside 0
  // to 1.
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Rounds, then saturates at 0 and 255, so grain or glow that overshoots a channel clips instead of
// wrapping.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Small deterministic grain, as film or sensor noise on a photo.
double Grain(int x, int y) {
  // Mixes both coordinates into one 32-bit value with wrapping multiplies and shifts; the low byte
  // then maps to a value from -0.5 to 0.5.
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<double>(h & 0xFF) / 255.0 - 0.5;
}

class Canvas {
 public:
  explicit Canvas(RgbImage& image) : m_image(image) {}
  void Put(int x, int y, Rgb c) {
    // Writes outside the image are dropped, so the painters may overrun its edges.
    if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height) return;
    // Rows are Stride() bytes apart and each pixel is three bytes in R, G, B order.
    uint8_t* p = &m_image.rgb[static_cast<std::size_t>(y) * m_image.Stride() + static_cast<std::size_t>(x) * 3];
    p[0] = Byte(c.r);
    p[1] = Byte(c.g);
    p[2] = Byte(c.b);
  }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c);
  }

 private:
  RgbImage& m_image;
};

void DrawLandscape(Canvas& canvas, int width, int top, int height) {
  const Rgb skyHigh{40, 90, 170}, skyLow{235, 200, 150}, sun{255, 245, 210};
  const Rgb hillNear{50, 110, 40}, hillNearLit{150, 170, 60}, hillFar{90, 100, 130}, water{30, 70, 110};
  const double sunX = 0.68 * width, sunY = top + 0.38 * height, sunR = 0.06 * width;
  for (int y = top; y < top + height; ++y) {
    const double v = static_cast<double>(y - top) / height;
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      // The sky blends from skyHigh at the top to skyLow at v = 0.62 and holds there; the 1.6
      // power keeps the upper sky dark for longer.
      Rgb c = Mix(skyHigh, skyLow, std::pow(v / 0.62, 1.6));
      const double d = std::hypot(x - sunX, y - sunY) / sunR;
      // Full sun inside the disc; outside, the glow falls off with distance, so at two radii the
      // weight is exp(-0.9) * 0.85, about 0.35.
      c = Mix(c, sun, d < 1.0 ? 1.0 : std::exp(-(d - 1.0) * 0.9) * 0.85);
      const double far = 0.50 + 0.06 * std::sin(u * 7.0 + 1.2) + 0.03 * std::sin(u * 23.0);
      // Later layers overwrite earlier ones: far hills, then near hills, then water below 86% of
      // the height.
      if (v > far) c = Mix(hillFar, skyLow, 0.35 - (v - far) * 2.0);
      const double nearEdge = 0.62 + 0.08 * std::sin(u * 4.2 + 0.4) + 0.02 * std::sin(u * 31.0 + 2.0);
      if (v > nearEdge) {
        const double slope = std::cos(u * 4.2 + 0.4);
        c = Mix(hillNear, hillNearLit, 0.5 + 0.45 * slope - (v - nearEdge) * 1.5);
      }
      if (v > 0.86) c = Mix(water, skyLow, 0.25 + 0.2 * std::sin(y * 0.9 + u * 3.0) * (1.0 - v));
      // Grain of up to 5 levels either way, added equally to all three channels so it does not
      // tint.
      const double g = Grain(x, y) * 10.0;
      canvas.Put(x, y, {c.r + g, c.g + g, c.b + g});
    }
  }
}

void DrawBars(Canvas& canvas, int width, int top, int height) {
  static const Rgb kBars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                              {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  const int bars = static_cast<int>(std::size(kBars));
  // The bars take the top half, the wedge a quarter and the ramp the rest; i*width/bars spreads
  // the remainder so the bars tile the width exactly.
  const int barHeight = height / 2;
  for (int i = 0; i < bars; ++i)
    canvas.Fill(i * width / bars, top, (i + 1) * width / bars, top + barHeight, kBars[i]);
  // An 11-step grey wedge, then a continuous ramp from white to black.
  const int wedgeTop = top + barHeight, wedgeHeight = height / 4;
  for (int i = 0; i < 11; ++i) {
    // Steps of 25.5 run from 255 down to 0 at i = 10.
    const double level = 255.0 - i * 25.5;
    canvas.Fill(i * width / 11, wedgeTop, (i + 1) * width / 11, wedgeTop + wedgeHeight, {level, level, level});
  }
  for (int x = 0; x < width; ++x) {
    // x = 0 is white and x = width-1 is black; max(1, ...) keeps a one-pixel-wide image from
    // dividing by zero.
    const double level = 255.0 * (1.0 - static_cast<double>(x) / std::max(1, width - 1));
    canvas.Fill(x, wedgeTop + wedgeHeight, x + 1, top + height, {level, level, level});
  }
}

void DrawLines(Canvas& canvas, int width, int top, int height) {
  const Rgb black{0, 0, 0}, red{200, 0, 0}, blue{0, 0, 200};
  canvas.Fill(0, top, width, top + height, {255, 255, 255});
  // Groups of one-pixel lines, 2 to 5 pixels apart: vertical on the left,
  // horizontal in the middle.
  const int groupWidth = width / 8;
  for (int g = 0; g < 4; ++g) {
    const int spacing = g + 2, x0 = g * groupWidth / 2 + 4;
    for (int x = x0; x < x0 + groupWidth / 2 - 8; x += spacing)
      for (int y = top + 4; y < top + height - 4; ++y) canvas.Put(x, y, black);
  }
  for (int g = 0; g < 4; ++g) {
    // The horizontal groups split the band's height into four, alternating blue and red and
    // starting with blue.
    const int spacing = g + 2, y0 = top + 4 + g * (height - 8) / 4;
    for (int y = y0; y < y0 + (height - 8) / 4 - 4; y += spacing)
      for (int x = 2 * groupWidth + 8; x < 4 * groupWidth; ++x) canvas.Put(x, y, g % 2 ? red : blue);
  }
  // A fan of thin lines from one corner of the right half.
  const int cx = 4 * groupWidth + 8, cy = top + height - 5;
  // There are 25 rays 3.75 degrees apart over a quarter turn, plotted point by point; the length
  // keeps them 8 pixels short of the right edge and inside the band.
  const int length = std::min(width - cx - 8, height - 10);
  for (int k = 0; k <= 24; ++k) {
    const double a = k * (3.14159265358979 / 2.0) / 24.0;
    for (int t = 0; t < length; ++t)
      canvas.Put(cx + static_cast<int>(std::lround(t * std::cos(a))), cy - static_cast<int>(std::lround(t * std::sin(a))),
                 black);
  }
}

}  // namespace

RgbImage DrawSamplePage(int width, int height) {
  RgbImage image;
  // Out-of-range sizes return a default RgbImage, so callers get an empty image rather than an
  // error.
  if (width < 16 || height < 16 || width > kMaxImageSide || height > kMaxImageSide) return image;
  image.width = width;
  image.height = height;
  // Every byte starts at 255, giving a white background under the painters.
  image.rgb.assign(image.Stride() * static_cast<std::size_t>(height), 255);
  Canvas canvas(image);
  // A height of 2339 gives 1403 rows of landscape, 514 of bars and 422 of lines.
  const int photo = height * 60 / 100, bars = height * 22 / 100;
  DrawLandscape(canvas, width, 0, photo);
  DrawBars(canvas, width, photo, bars);
  DrawLines(canvas, width, photo + bars, height - photo - bars);
  return image;
}

}  // namespace ktrvprint
