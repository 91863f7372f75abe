// The monochrome threshold matrix of a PDEV and the DrvDitherColor hook.
//
// The matrix is cut from one of the DLL's two built-in threshold tables
// (16 x 16, or 32 x 32 at 600 x 1200 dpi) and reshaped by the job's darkness
// and contrast through a four-piece transfer function: for each output
// level k = 1..254 the function gives an input value D on the scale
// 0..65,025, the table's tone curve maps D to a byte E, and every cell whose
// threshold E reaches first takes k. Cells no level reaches become 255.
#pragma once

#include <cstdint>

#include "platform/Win32.h"
#include "platform/WinDdi.h"

struct PDEV;

namespace mono {

// A built-in threshold table as the DLL holds it: i16 width, i16 height, the
// 256-byte tone curve, then width x height thresholds (1..255) row by row.
struct DitherTable {
  int16_t width;
  int16_t height;
  const uint8_t* curve;       // 256 bytes
  const uint8_t* thresholds;  // width x height bytes
};

// The two built-in tables; both carry the identity curve.
const DitherTable& BuiltInTable16();
const DitherTable& BuiltInTable32();

}  // namespace mono

struct DitherMatrix {
  int32_t width;
  int32_t height;
  uint8_t* thresholds;  // width x height bytes in a global block owned by the PDEV
};

struct DitherSize {
  int32_t width;
  int32_t height;
};

// Builds the PDEV's matrix from its ditherTable, the job's darkness and
// contrast (high contrast when ColorOptionFlags has 0x2, which also writes
// the forced values into the job DEVMODE), turned for landscape pages.
// Returns 1, or 0 when the matrix cannot be allocated.
int BuildDitherMatrix(PDEV* pdev);

// Fills `destination` (W x H bytes) from the source thresholds reshaped by
// darkness a and contrast b through `curve`. turn 0 keeps cell (i, j) in
// place; turn 2 moves it to index h x w - 1 - i - j x W (for a square
// matrix: row h - 1 - j, column w - 1 - i). `reverse` reads the curve
// mirrored. Returns 1, or 0 when an argument is missing, b > 255, a > 255,
// the turn is neither 0 nor 2 or the destination is too small.
int RemapDitherThresholds(int a, int b, const uint8_t* curve, DitherSize sourceSize, const uint8_t* source,
                          DitherSize destinationSize, uint8_t* destination, bool reverse, int turn);

// The input value D (0..65,025) of output level k (1..254) for darkness a
// and contrast b (0..255 each).
uint32_t DitherInputLevel(int a, int b, int k);

// The DDI hook: a 1-bit pattern of the colour's luminance against the
// matrix, for monochrome jobs. Returns DCR_DRIVER (1) when it filled `pul`,
// DCR_SOLID (0) when GDI renders the colour itself.
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);

// Frees the PDEV's matrix bytes (they never point into a built-in table).
void FreeDitherMatrix(DitherMatrix* matrix);
