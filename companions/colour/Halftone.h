// Screening runs of plane values into plane rows, one or two bits per pixel.
// The callers have checked the screen (HalftoneScreenUsable) and the run's
// place in the row.
//
// One bit: a screen is prepared once per call by the kernel of its set's
// mode, which turns every threshold into the level a value must exceed
// (mode 1: the threshold itself; any other mode: 255 - t for t != 0, and
// 255, which nothing exceeds, for t = 0). A row is then the screen row tiled
// under the run and one comparison kernel packing eight pixels a byte (SSE2
// sixteen at a time where the compiler has it). The plain per-pixel forms
// stay as the reference the kernels are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// A one-bit screen prepared for its mode: the level each cell's value must
// exceed, width x height bytes.
class PreparedScreen {
 public:
  // False when out of memory.
  bool Prepare(const HalftoneScreen& screen, int32_t mode);
  // Writes `count` pixels of levels `values` at pixels x .. x + count - 1 of
  // `row`, matrix row cellY from column cellX, leaving every other bit of the
  // row as it was. `tile` holds at least `count` bytes of work space.
  // Returns whether any pixel received ink.
  bool ScreenRow(const uint8_t* values, std::size_t count, uint8_t* row, int64_t x, int32_t cellX, int32_t cellY,
                 uint8_t* tile) const;

 private:
  int32_t m_width = 0, m_height = 0;
  std::vector<uint8_t> m_levels;
};

// Packs pixels x .. x + count - 1 of a one-bit row: ink where value > level.
bool PackThresholdRow(const uint8_t* values, const uint8_t* levels, std::size_t count, uint8_t* row, int64_t x);

// The plain per-pixel forms.
bool ScreenRun1BitReference(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x);
bool ScreenRun2Bit(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x);

}  // namespace ktrv::colour
