// The module's colour conversion until real transform blocks are evaluated:
// a deterministic RGB to CMYK separation with full grey-component
// replacement, and the luminance ink of monochrome jobs. Both are exact
// integer formulas, so tests can state the expected planes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "SourceBitmap.h"

namespace ktrv::colour {

struct Cmyk {
  uint8_t c, m, y, k;
};

// K = 255 - max(R, G, B) takes all the grey; C, M and Y are what each channel
// lacks of that maximum, so that C + K = 255 - R (and likewise for M, Y):
// white gives no ink, black K alone, a primary two full inks.
inline Cmyk RgbToCmyk(Rgb in) {
  uint8_t max = std::max({in.r, in.g, in.b});
  return Cmyk{static_cast<uint8_t>(max - in.r), static_cast<uint8_t>(max - in.g), static_cast<uint8_t>(max - in.b),
              static_cast<uint8_t>(255 - max)};
}

// The graphics DLL's own luminance (77 R + 151 G + 28 B) / 256, as ink.
inline uint8_t RgbToGrayInk(Rgb in) {
  return static_cast<uint8_t>(255 - (77u * in.r + 151u * in.g + 28u * in.b) / 256u);
}

}  // namespace ktrv::colour
