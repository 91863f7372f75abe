// Source bitmaps of the six formats GDI hands the driver, read as rows of
// 24-bit RGB for the colour module, and the checks every routine that reads
// a source surface makes before it touches a byte of it: GDI's bitmaps are
// trusted, but the driver also fabricates SURFOBJ copies, and a size that
// does not fit its stride must be refused, not read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinDdi.h"

// Bits per pixel of BMF_1BPP .. BMF_32BPP; 0 for any other format.
ULONG FormatBitsPerPixel(ULONG iBitmapFormat);

// Bytes that hold `pixels` pixels of the depth, unrounded; computed in 64
// bits so that no size from a surface can wrap.
inline uint64_t PackedRowBytes(uint64_t pixels, uint64_t bitsPerPixel) { return (pixels * bitsPerPixel + 7) / 8; }
// The same rounded up to 32 bits, as bitmap rows are.
inline uint64_t RowBytes32(uint64_t pixels, uint64_t bitsPerPixel) { return (pixels * bitsPerPixel + 31) / 32 * 4; }

// TRUE when the surface's bits can hold what its size promises at this
// depth: a first scan line, a positive width and height, and a stride at
// least as wide as one packed row.
bool HasReadableBits(const SURFOBJ* surface, ULONG bitsPerPixel);

// The row distance of ReadSourceRowsRGB's output: 3 x columns + 3 rounded
// down to a multiple of 4.
inline uint64_t RgbRowBytes(uint64_t columns) { return (3 * columns + 3) & ~uint64_t{3}; }

// Reads `size.cy` rows of `size.cx` pixels from (origin.x, origin.y) of the
// source into 24-bit rows RgbRowBytes(size.cx) apart: 1-bit pixels most
// significant bit first, 4-bit high nibble first, 16- and 32-bit words low
// byte first, 24-bit byte triples. With a translation object each value goes
// through XLATEOBJ_iXlate; the three low bytes of the result (or of the value
// itself without one) are stored low byte first. The pad bytes at the end of
// each output row are not written.
//
// NOTE: outputBytes is this build's addition: the output must hold
// (rows - 1) x row distance + 3 x columns bytes.
//
// Returns TRUE when the rows were read (or the size is empty); FALSE, with
// nothing written, when bitsPerPixel is not the surface format's, the
// surface's bits cannot hold its size, the requested rows do not lie on the
// surface, or the output is too small.
BOOL ReadSourceRowsRGB(SURFOBJ* source, BYTE* output, SIZE_T outputBytes, XLATEOBJ* xlate, POINTL origin,
                       ULONG bitsPerPixel, SIZEL size);

namespace sourcerows {

// One checked request: the rows lie on the bitmap and the output holds them.
struct RowsRequest {
  const uint8_t* scan0;  // row 0 of the source
  ptrdiff_t stride;      // negative for bottom-up bitmaps
  int bitsPerPixel;      // 1, 4, 8, 16, 24 or 32
  int64_t x;
  int64_t y;
  int64_t columns;
  int64_t rows;
  XLATEOBJ* xlate;  // or null
  uint8_t* output;
  size_t outputStride;
};

// Translated values of indexed sources are looked up once per call, and a
// run of equal values is translated once. Returns false for another depth.
bool ReadRows(const RowsRequest& request);
// One XLATEOBJ_iXlate per pixel, as the definition reads (a trivial
// translation object included).
bool ReadRowsReference(const RowsRequest& request);

}  // namespace sourcerows

// A temporary copy of a GDI source bitmap for the banding blits: a locked
// surface and its handle, both to be let go with ReleaseConvertedSource.
struct ConvertedSource {
  SURFOBJ* surface = nullptr;
  HSURF handle = nullptr;
  bool translated = false;  // the copy holds translated colours: no translation is needed any more
};

// Copies the source: 4- and 8-bpp bitmaps expanded to 24 bpp through the
// translation (the copy is then `translated`), 16-, 24- and 32-bpp bitmaps
// copied pixel by pixel in their own format. Returns FALSE, with `out`
// empty, when there is no source, it is not a bitmap (a device surface),
// its format is another, its bits cannot hold its size, or no copy can be
// made.
BOOL ConvertSourceBitmap(SURFOBJ* source, XLATEOBJ* xlate, ConvertedSource* out);
// Unlocks and then deletes the copy, and empties `copy`.
void ReleaseConvertedSource(ConvertedSource* copy);
