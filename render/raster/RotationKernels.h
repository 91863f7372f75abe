// Pixel-moving kernels behind the turning routines (Rotation.h): every quarter
// or half turn, mirror and plain copy of a packed bitmap is one affine map of
// the output's rows and columns onto the source's, with each axis stepping +1
// or -1. The turns differ only in their two maps, so one kernel per pixel
// depth serves them all, and one plain reference version checks them.
//
// The fast kernels move whole bytes: 1-, 2- and 4-bit quarter turns transpose
// square blocks of one byte per row (8 x 8 bits, 4 x 4 and 2 x 2 pixels)
// inside a machine word; byte-sized pixels go through tiles that read source
// rows contiguously.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rotation {

// The readable part of a source bitmap. Row y starts at scan0 + y x stride
// (stride negative for bottom-up bitmaps); only pixels with left <= x <
// right and top <= y < bottom are read, every other one reads as 0. The
// window must lie on the bitmap and its left and top must not be negative.
struct SourceView {
  const uint8_t* scan0;
  ptrdiff_t stride;
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

// The output: `rows` rows of `rowBytes` bytes, `stride` bytes apart. The
// first `columns` pixels of each row are mapped; later pixels and the pad
// bits and bytes up to rowBytes are written 0; rowBytes must hold `columns`
// pixels. Bytes between rowBytes and the stride are not touched.
struct TargetView {
  uint8_t* scan0;
  ptrdiff_t stride;
  int64_t rows;
  int64_t columns;
  int64_t rowBytes;
};

// One axis of the map: source coordinate = origin + step x output
// coordinate, step +1 or -1.
struct AxisMap {
  int64_t origin;
  int32_t step;
};

enum class Turn : uint8_t {
  // Output (row R, column C) = source (row rows(R), column columns(C)).
  kStraight,
  // Output (row R, column C) = source (row rows(C), column columns(R)): the
  // output rows run along the source columns, a quarter turn.
  kTransposed,
};

// 1, 2, 4, 8, 16, 24 or 32.
bool IsKernelDepth(int bitsPerPixel);

// Writes every output byte of the target (see TargetView). Pixels are packed
// most significant bits first; multi-byte pixels are moved as they are.
// Returns false, writing nothing, for a depth other than the seven.
bool MapPixels(int bitsPerPixel, Turn turn, const SourceView& source, AxisMap rows, AxisMap columns,
               const TargetView& target);
// The same, one pixel at a time, as the definition reads.
bool MapPixelsReference(int bitsPerPixel, Turn turn, const SourceView& source, AxisMap rows, AxisMap columns,
                        const TargetView& target);

// Widens the first `narrowBytes` bytes of a 1-bit row in place into two-bit
// pixels (a set bit becomes 11, a clear one 00); the row must hold
// 2 x narrowBytes bytes.
void WidenBitsInPlace(uint8_t* row, size_t narrowBytes);
// The same from one row into another, one bit at a time.
void WidenBitsReference(const uint8_t* narrow, size_t narrowBytes, uint8_t* wide);

}  // namespace rotation
