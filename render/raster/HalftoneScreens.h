// The working halftone screen sets a PDEV owns. The records
// (HalftoneScreen, HalftoneScreenSet) are the colour module's, whose
// converters receive them.
#pragma once

#include <cstdint>

#include "ColourModuleContract.h"

// The repeat counts that go with a built-in set: x C, M, Y, K; y C, M, Y, K.
struct ScreenRepeatTable {
  uint32_t x[4];
  uint32_t y[4];
};

// Whether any plane of a working set holds a matrix.
bool HasScreenMatrices(const HalftoneScreenSet& set);
// Frees the matrices and level tables of a working set and zeroes it.
void FreeScreenSet(HalftoneScreenSet* set);
