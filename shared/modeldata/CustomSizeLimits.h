// One set of custom paper-size limits of a model (16 bytes).
#pragma once

#include <cstdint>

struct CustomSizeLimits {
  std::int16_t maxWidth;         // 0.1 mm
  std::int16_t maxLength;        // 0.1 mm
  std::int16_t maxWidthDots;     // 1/300 inch
  std::int16_t maxLengthDots;    // 1/300 inch
  std::int16_t minWidth;         // 0.1 mm
  std::int16_t minLength;        // 0.1 mm
  std::int16_t minWidthDots;     // 1/300 inch
  std::int16_t minLengthDots;    // 1/300 inch

  bool Contains(int width, int length) const {
    return width >= minWidth && width <= maxWidth && length >= minLength && length <= maxLength;
  }
};

// A set that holds sizes: each smallest value positive and not above its
// largest, in both units.
inline bool HoldsSizes(const CustomSizeLimits& l) {
  auto range = [](int low, int high) { return low > 0 && low <= high; };
  return range(l.minWidth, l.maxWidth) && range(l.minLength, l.maxLength) && range(l.minWidthDots, l.maxWidthDots) &&
         range(l.minLengthDots, l.maxLengthDots);
}
static_assert(sizeof(CustomSizeLimits) == 16);
