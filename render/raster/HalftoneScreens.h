// The halftone screen records the colour module's converters receive, and
// the working sets a PDEV owns. The layouts are fixed by that interface
// (offsets of the 64-bit build).
#pragma once

#include <cstddef>
#include <cstdint>

struct HalftoneScreen {
  int32_t width;   // matrix columns; 0 = plane not used
  int32_t height;  // matrix rows
  int32_t phaseX;  // column of the matrix at the current origin
  int32_t phaseY;  // row of the matrix at the current origin
  int32_t stride;  // bytes per matrix row (= width)
  int32_t reserved;
  uint8_t* thresholds;  // width x height bytes, row by row
  uint8_t* levels;      // levelCount x 256 bytes, or null (two-bit screens)
  int32_t levelBits;    // 8 for two-bit screens, else 0
  int32_t levelCount;
};

struct HalftoneScreenSet {
  int32_t mode;
  uint8_t reserved4[4];
  HalftoneScreen planes[4];  // C, M, Y, K
};

static_assert(sizeof(HalftoneScreen) == 48 && offsetof(HalftoneScreen, thresholds) == 24 &&
              offsetof(HalftoneScreen, levels) == 32 && offsetof(HalftoneScreen, levelCount) == 44);
static_assert(sizeof(HalftoneScreenSet) == 200 && offsetof(HalftoneScreenSet, planes) == 8);

// The repeat counts that go with a built-in set: x C, M, Y, K; y C, M, Y, K.
struct ScreenRepeatTable {
  uint32_t x[4];
  uint32_t y[4];
};

// Whether any plane of a working set holds a matrix.
bool HasScreenMatrices(const HalftoneScreenSet& set);
// Frees the matrices and level tables of a working set and zeroes it.
void FreeScreenSet(HalftoneScreenSet* set);
