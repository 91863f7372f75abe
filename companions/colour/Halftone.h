// Screening one run of plane values into one plane row, one or two bits per
// pixel. The callers have checked the screen (HalftoneScreenUsable) and the
// run's place in the row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ColourModuleContract.h"

namespace ktrv::colour {

// Whether a used plane's screen can be read safely at the given depth: a
// matrix with a stride of at least its width and, for two bits, a level table
// whose rows cover every cell ordinal of the matrix.
bool HalftoneScreenUsable(const HalftoneScreen& screen, int bitsPerPixel);

// n mod size in 0..size-1 for any n (size > 0).
inline int32_t FloorMod(int64_t n, int32_t size) {
  int64_t r = n % size;
  return static_cast<int32_t>(r < 0 ? r + size : r);
}

struct ScreenRun {
  const HalftoneScreen* screen;
  int32_t mode;   // the set's mode
  int32_t cellX;  // matrix column of the run's first pixel
  int32_t cellY;  // matrix row of the run
};

// Writes `count` pixels of levels `values` (0..255) at pixels x .. x + count - 1
// of `row`, leaving every other bit of the row as it was. Returns whether
// any pixel received ink.
bool ScreenRun1Bit(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x);
bool ScreenRun2Bit(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x);

}  // namespace ktrv::colour
