// Each routine reduces its turn to two axis maps (RotationKernels.h) worked
// out from how MapRectToPage moves a pixel:
//   landscapeSwap alone:     (x, y) -> (y, PH - 1 - x)
//   landscapeSwap with half: (x, y) -> (PW - 1 - y, x)
//   half turn alone:         (x, y) -> (PW - 1 - x, PH - 1 - y)
// and lets the kernels read nothing outside the window it has checked.
#include "Rotation.h"

#include <algorithm>
#include <cstdlib>

#include "Pdev.h"
#include "RotationKernels.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

using rotation::AxisMap;
using rotation::SourceView;
using rotation::TargetView;
using rotation::Turn;

namespace {

// An AxisMap gives the source coordinate origin + step × u for output coordinate u. Forward(5)
// reads 5, 6, 7, … and Backward(5) reads 5, 4, 3, …
constexpr AxisMap Forward(int64_t origin) { return {origin, 1}; }
constexpr AxisMap Backward(int64_t origin) { return {origin, -1}; }

// Opens the window on the whole surface, so the kernels may read any pixel of it and treat pixels
// past its width or height as 0.
SourceView WholeView(const SURFOBJ* surface) {
  return {static_cast<const uint8_t*>(surface->pvScan0),
          surface->lDelta,
          0,
          0,
          surface->sizlBitmap.cx,
          surface->sizlBitmap.cy};
}

// The bytes a surface's rows occupy, from its lowest address.
struct ByteRange {
  uintptr_t begin;
  uintptr_t end;
  // Both ranges are half-open, so ranges that only touch do not overlap.
  bool Overlaps(const ByteRange& other) const { return begin < other.end && other.begin < end; }
};

// With a negative lDelta the last row starts below pvScan0. For example, cy 3 and lDelta −16 give
// last −32, so the range starts 32 bytes below scan0. It ends one packed row after the farthest
// row start.
ByteRange SurfaceBytes(const SURFOBJ* surface, ULONG bitsPerPixel) {
  const auto scan0 = reinterpret_cast<uintptr_t>(surface->pvScan0);
  const int64_t last = static_cast<int64_t>(surface->sizlBitmap.cy - 1) * surface->lDelta;
  const uintptr_t low = last < 0 ? scan0 - static_cast<uintptr_t>(-last) : scan0;
  const uint64_t row = PackedRowBytes(static_cast<uint64_t>(surface->sizlBitmap.cx), bitsPerPixel);
  return {low, low + static_cast<uintptr_t>(std::llabs(last)) + static_cast<uintptr_t>(row)};
}

BYTE* AllocateZeroed(uint64_t bytes) {
  // Zero and oversize requests are refused. GPTR asks for fixed, zero-initialised memory, and the
  // result is null when allocation fails.
  if (bytes == 0 || bytes > kMaxTurnedBlockBytes) return nullptr;
  return static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
}

// ---- Source bitmaps ---------------------------------------------------------------------

BYTE* RotateBitsOf(ULONG bitsPerPixel, const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type,
                   LONG* rowBytes) {
  // Cleared before any check, so every refusal leaves *rowBytes 0.
  if (rowBytes) *rowBytes = 0;
  if (!pdev || !source || !rect || !rowBytes) return nullptr;
  if (type != kSourceTurnHalfAndQuarter && type != kSourceTurnHalf && type != kSourceTurnQuarter) return nullptr;
  // Requiring the format to match the depth is how each RotateBitsN refuses a surface of another
  // format.
  if (FormatBitsPerPixel(source->iBitmapFormat) != bitsPerPixel || !HasReadableBits(source, bitsPerPixel))
    return nullptr;
  const int64_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  // The rectangle is half-open, must be non-empty, and must lie on the surface, because the
  // kernels read only inside it.
  if (l < 0 || t < 0 || l >= r || t >= b || r > source->sizlBitmap.cx || b > source->sizlBitmap.cy) return nullptr;

  // Types 1 and 3 swap width and height. A 10 × 4 rectangle at 8 bits becomes 10 rows of 4 pixels,
  // which is 4 bytes once rounded to 32 bits.
  const bool quarter = type != kSourceTurnHalf;
  const int64_t outRows = quarter ? r - l : b - t;
  const int64_t outColumns = quarter ? b - t : r - l;
  const uint64_t outRowBytes = RowBytes32(static_cast<uint64_t>(outColumns), bitsPerPixel);
  // Computed in 64 bits and checked before allocating. The check also keeps the LONG cast of the
  // row length in range.
  const uint64_t needed = outRowBytes * static_cast<uint64_t>(outRows);
  if (needed > kMaxTurnedBlockBytes) return nullptr;

  // The stretch buffer serves when it is large enough, unless the source
  // itself lives there (a pattern tile made in it earlier).
  BYTE* out = nullptr;
  if (pdev->stretchBuffer && pdev->stretchBufferBytes >= needed) {
    const auto buffer = reinterpret_cast<uintptr_t>(pdev->stretchBuffer);
    // If the source bytes lie inside the stretch buffer, writing the output there would overwrite
    // pixels still to be read, so a new block is taken instead.
    if (!SurfaceBytes(source, bitsPerPixel).Overlaps({buffer, buffer + pdev->stretchBufferBytes}))
      out = pdev->stretchBuffer;
  }
  if (!out) out = AllocateZeroed(needed);
  if (!out) return nullptr;

  // The window is exactly the rectangle, so no pixel outside it is read.
  const SourceView view{static_cast<const uint8_t*>(source->pvScan0), source->lDelta, l, t, r, b};
  const TargetView target{out, static_cast<ptrdiff_t>(outRowBytes), outRows, outColumns,
                          static_cast<int64_t>(outRowBytes)};
  // With Turn::kTransposed, the `columns` map picks the source column for each output row, and the
  // `rows` map picks the source row for each output column.
  switch (type) {
    case kSourceTurnHalfAndQuarter:  // row i: column l + i, rows b - 1 up to t
      rotation::MapPixels(static_cast<int>(bitsPerPixel), Turn::kTransposed, view, Backward(b - 1), Forward(l), target);
      break;
    case kSourceTurnHalf:  // row i: row b - 1 - i, columns r - 1 down to l
      rotation::MapPixels(static_cast<int>(bitsPerPixel), Turn::kStraight, view, Backward(b - 1), Backward(r - 1),
                          target);
      break;
    default:  // row i: column r - 1 - i, rows t down to b - 1
      rotation::MapPixels(static_cast<int>(bitsPerPixel), Turn::kTransposed, view, Forward(t), Backward(r - 1), target);
      break;
  }
  *rowBytes = static_cast<LONG>(outRowBytes);
  return out;
}

using RotateFormat = BYTE* (*)(const PDEV*, SURFOBJ*, const RECTL*, ULONG, LONG*);

struct FormatRotator {
  ULONG format;
  RotateFormat rotate;
};

// RotateSourceBitmap searches this table by iBitmapFormat. A format that is not listed finds no
// routine.
constexpr FormatRotator kRotators[] = {
    {BMF_1BPP, RotateBits1},   {BMF_4BPP, RotateBits4},   {BMF_8BPP, RotateBits8},
    {BMF_16BPP, RotateBits16}, {BMF_24BPP, RotateBits24}, {BMF_32BPP, RotateBits32},
};

// ---- Masks ----------------------------------------------------------------------------------

BYTE* TurnedMask(ULONG outBits, const PDEV* pdev, SURFOBJ* mask, LONG* stride, POINTL* position,
                 const RECTL* destination) {
  // Cleared first so that every null result comes with stride 0.
  if (stride) *stride = 0;
  if (!pdev || !mask || !stride || !position || !destination) return nullptr;
  if (mask->iBitmapFormat != BMF_1BPP || !HasReadableBits(mask, 1)) return nullptr;
  const int64_t l = destination->left, t = destination->top, r = destination->right, b = destination->bottom;
  // The bit offset l % 8 and byte count l / 8 below assume l is not negative.
  if (l < 0 || l >= r || t >= b) return nullptr;
  const int64_t x = position->x, y = position->y;
  const int64_t width = mask->sizlBitmap.cx, height = mask->sizlBitmap.cy;
  const bool swap = pdev->landscapeSwap != 0, half = IsPageTurned(pdev);

  if (swap) {
    // Output row R is page line t + R, output pixel j page pixel l + j - e.
    const int64_t e = outBits == 1 ? l % 8 : l % 4;
    const int64_t outRowBytes = outBits == 1 ? (r + 8) / 8 - l / 8 : 2 * ((r + 4) / 4 - l / 4);
    const int64_t narrowBytes = outBits == 1 ? outRowBytes : outRowBytes / 2;
    // Rows are rounded up to a multiple of 8. The extra rows map past x + (b − t), outside the
    // window, so they stay 0.
    const int64_t rows = (b - t + 7) & ~int64_t{7};
    const uint64_t needed = static_cast<uint64_t>(rows) * static_cast<uint64_t>(outRowBytes);
    BYTE* out = needed <= kMaxTurnedBlockBytes ? AllocateZeroed(needed) : nullptr;
    if (!out) return nullptr;
    // Only the mask's part under the rectangle is read: x .. x + (b - t)
    // across, y .. y + (r - l) down.
    const SourceView view{static_cast<const uint8_t*>(mask->pvScan0),
                          mask->lDelta,
                          std::max<int64_t>(x, 0),
                          std::max<int64_t>(y, 0),
                          std::min(x + (b - t), width),
                          std::min(y + (r - l), height)};
    // The rows are mapped at 1 bit into the first narrowBytes of each row. The stride of
    // outRowBytes leaves room for widening them later.
    const TargetView target{out, static_cast<ptrdiff_t>(outRowBytes), rows, 8 * narrowBytes, narrowBytes};
    // Shifting the maps by e puts page pixel l at output pixel e. Pixels left of it fall outside
    // the window and read 0.
    if (half)  // (x + R, y + (r - l - 1) - (j - e))
      rotation::MapPixels(1, Turn::kTransposed, view, Backward(y + (r - l - 1) + e), Forward(x), target);
    else  // (x + (b - t) - 1 - R, y + (j - e))
      rotation::MapPixels(1, Turn::kTransposed, view, Forward(y - e), Backward(x + (b - t) - 1), target);
    // Widening runs only after the 1-bit rows are complete, one row at a time, within each row's
    // own bytes.
    if (outBits == 2)
      for (int64_t row = 0; row < rows; ++row)
        rotation::WidenBitsInPlace(out + row * outRowBytes, static_cast<size_t>(narrowBytes));
    *position = {static_cast<LONG>(e), 0};
    *stride = static_cast<LONG>(outRowBytes);
    return out;
  }

  // With no turn, the mask's own bits are returned. ReleaseTurnedBits recognises pvScan0 and does
  // not free them.
  if (!half && outBits == 1) {
    *stride = mask->lDelta;
    return static_cast<BYTE*>(mask->pvScan0);
  }

  // The whole mask, turned half round or not, in rows of the 32-bit rounded
  // width (widened to two bits when asked).
  const uint64_t narrowBytes = RowBytes32(static_cast<uint64_t>(width), 1);
  const uint64_t outRowBytes = narrowBytes * outBits;
  int64_t newX = x, newY = y;
  if (half) {
    // After the half turn, the pixel that lay over the rectangle's bottom-right comes to lie over
    // its top-left. It lands at W − x − (r − l), where W is 8 × narrowBytes. For width 20, W is
    // 32; with x 3 and r − l 10, newX is 19.
    newX = static_cast<int64_t>(8 * narrowBytes) + l - r - x;
    newY = t + height - b - y;
    // Refused unless the new position fits a LONG.
    if (newX < INT32_MIN || newX > INT32_MAX || newY < INT32_MIN || newY > INT32_MAX) return nullptr;
  }
  BYTE* out = AllocateZeroed(outRowBytes * static_cast<uint64_t>(height));
  if (!out) return nullptr;
  const TargetView target{out, static_cast<ptrdiff_t>(outRowBytes), height, static_cast<int64_t>(8 * narrowBytes),
                          static_cast<int64_t>(narrowBytes)};
  // Output column k reads source column W − 1 − k. Columns at or past the mask width lie outside
  // the whole-surface window, so they come out 0.
  if (half)
    rotation::MapPixels(1, Turn::kStraight, WholeView(mask), Backward(height - 1),
                        Backward(static_cast<int64_t>(8 * narrowBytes) - 1), target);
  else
    rotation::MapPixels(1, Turn::kStraight, WholeView(mask), Forward(0), Forward(0), target);
  if (outBits == 2)
    for (int64_t row = 0; row < height; ++row)
      rotation::WidenBitsInPlace(out + row * static_cast<int64_t>(outRowBytes), static_cast<size_t>(narrowBytes));
  *position = {static_cast<LONG>(newX), static_cast<LONG>(newY)};
  *stride = static_cast<LONG>(outRowBytes);
  return out;
}

// ---- Planes -----------------------------------------------------------------------------------

BYTE* TurnedPlanes(ULONG bits, const PDEV* pdev, BYTE* planes, ULONG width, ULONG lines, const RECTL* destination,
                   ULONG planeCount) {
  if (!planes) return nullptr;
  // With a PDEV that needs no turn, the block is returned as it is. Without a PDEV the checks
  // below fail, and the block is freed.
  if (pdev && SourceRotationType(pdev) == kSourceTurnNone) return planes;
  TurnedPlaneLayout layout{};
  const uint64_t inRowBytes = PackedRowBytes(width, bits);
  const uint64_t inPlaneBytes = inRowBytes * lines;
  BYTE* out = nullptr;
  // The block must hold every plane it is said to hold.
  if (pdev && destination && planeCount > 0 && GetTurnedPlaneLayout(pdev, width, lines, bits, &layout) &&
      inPlaneBytes <= kMaxTurnedBlockBytes && inPlaneBytes * planeCount <= GlobalSize(planes) &&
      static_cast<uint64_t>(layout.planeBytes) * planeCount <= kMaxTurnedBlockBytes)
    out = AllocateZeroed(static_cast<uint64_t>(layout.planeBytes) * planeCount);
  if (!out) {
    // The input block is consumed on refusal as well, so callers must not use or free it after
    // this call.
    GlobalFree(planes);
    return nullptr;
  }
  const int64_t l = destination->left, t = destination->top, r = destination->right, b = destination->bottom;
  const bool swap = pdev->landscapeSwap != 0;
  const bool half = IsPageTurned(pdev);
  for (ULONG p = 0; p < planeCount; ++p) {
    // Planes lie one after another, each inPlaneBytes long, with packed rows.
    const SourceView view{planes + p * inPlaneBytes, static_cast<ptrdiff_t>(inRowBytes), 0, 0, width, lines};
    // Under landscapeSwap a turned row holds every pixel its bytes can carry, so the pixels past
    // `lines` come out 0.
    const TargetView target{out + p * layout.planeBytes, static_cast<ptrdiff_t>(layout.rowBytes), layout.rows,
                            swap ? int64_t{8} * layout.rowBytes / bits : int64_t{width},
                            static_cast<int64_t>(layout.rowBytes)};
    if (swap && half)  // (row R, column k) = (line (r - l) - 1 - k, pixel R)
      rotation::MapPixels(static_cast<int>(bits), Turn::kTransposed, view, Backward(r - l - 1), Forward(0), target);
    else if (swap)  // (row R, column j) = (line j, pixel (b - t) - 1 - R)
      rotation::MapPixels(static_cast<int>(bits), Turn::kTransposed, view, Forward(0), Backward(b - t - 1), target);
    else  // row i = line (b - t) - 1 - i, pixel X = pixel (r - l) - 1 - X
      rotation::MapPixels(static_cast<int>(bits), Turn::kStraight, view, Backward(b - t - 1), Backward(r - l - 1),
                          target);
  }
  GlobalFree(planes);
  return out;
}

}  // namespace

ULONG SourceRotationType(const PDEV* pdev) {
  if (!pdev) return kSourceTurnNone;
  const bool swap = pdev->landscapeSwap != 0, half = IsPageTurned(pdev);
  // The numbering follows the constants in Rotation.h: 1 for both turns, 2 for the half turn, 3
  // for the quarter turn.
  if (half) return swap ? kSourceTurnHalfAndQuarter : kSourceTurnHalf;
  return swap ? kSourceTurnQuarter : kSourceTurnNone;
}

BYTE* RotateSourceBitmap(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, LONG* rowBytes) {
  if (rowBytes) *rowBytes = 0;
  const ULONG type = SourceRotationType(pdev);
  // A null result here cannot be told apart from a refusal, which is why callers ask
  // SourceRotationType first.
  if (type == kSourceTurnNone || !source) return nullptr;
  for (const FormatRotator& entry : kRotators)
    if (entry.format == source->iBitmapFormat) return entry.rotate(pdev, source, rect, type, rowBytes);
  return nullptr;
}

BYTE* RotateBits1(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes) {
  return RotateBitsOf(1, pdev, source, rect, type, rowBytes);
}
BYTE* RotateBits4(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes) {
  return RotateBitsOf(4, pdev, source, rect, type, rowBytes);
}
BYTE* RotateBits8(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes) {
  return RotateBitsOf(8, pdev, source, rect, type, rowBytes);
}
BYTE* RotateBits16(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes) {
  return RotateBitsOf(16, pdev, source, rect, type, rowBytes);
}
BYTE* RotateBits24(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes) {
  return RotateBitsOf(24, pdev, source, rect, type, rowBytes);
}
BYTE* RotateBits32(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes) {
  return RotateBitsOf(32, pdev, source, rect, type, rowBytes);
}

BYTE* GetTurnedMaskBits(const PDEV* pdev, SURFOBJ* mask, LONG* stride, POINTL* position, const RECTL* destination) {
  return TurnedMask(1, pdev, mask, stride, position, destination);
}

BYTE* GetTurnedMaskBits2Bit(const PDEV* pdev, SURFOBJ* mask, LONG* stride, POINTL* position, const RECTL* destination) {
  return TurnedMask(2, pdev, mask, stride, position, destination);
}

BOOL GetTurnedPlaneLayout(const PDEV* pdev, ULONG width, ULONG lines, ULONG bitsPerPixel, TurnedPlaneLayout* layout) {
  // Only 1-bit and 2-bit planes with non-zero sizes are accepted.
  if (!pdev || !layout || width == 0 || lines == 0 || (bitsPerPixel != 1 && bitsPerPixel != 2)) return FALSE;
  uint64_t rowBytes, rows;
  // Under landscapeSwap, page rows run along the plane's pixels. Width 10, 5 lines at 2 bits gives
  // 16 rows of 2 bytes, which is 32 bytes.
  if (pdev->landscapeSwap) {
    rowBytes = PackedRowBytes(lines, bitsPerPixel);
    rows = (static_cast<uint64_t>(width) + 7) & ~uint64_t{7};
  } else {
    rowBytes = PackedRowBytes(width, bitsPerPixel);
    rows = lines;
  }
  const uint64_t planeBytes = rowBytes * rows;
  // Checked before the narrowing casts, so rowBytes, rows and planeBytes keep their values.
  if (planeBytes > kMaxTurnedBlockBytes) return FALSE;
  *layout = {static_cast<ULONG>(rowBytes), static_cast<ULONG>(rows), static_cast<SIZE_T>(planeBytes)};
  return TRUE;
}

BYTE* TurnPlaneBits(const PDEV* pdev, BYTE* planes, ULONG width, ULONG lines, const RECTL* destination,
                    ULONG planeCount) {
  return TurnedPlanes(1, pdev, planes, width, lines, destination, planeCount);
}

BYTE* TurnPlaneBits2Bit(const PDEV* pdev, BYTE* planes, ULONG width, ULONG lines, const RECTL* destination,
                        ULONG planeCount) {
  return TurnedPlanes(2, pdev, planes, width, lines, destination, planeCount);
}

void ReleaseTurnedBits(const PDEV* pdev, const SURFOBJ* source, BYTE* bits) {
  if (!bits) return;
  // The stretch buffer and a source's own bits were never allocated here, so they are left alone.
  // Only blocks from AllocateZeroed, or a plane block handed back unturned, reach GlobalFree.
  if (pdev && bits == pdev->stretchBuffer) return;
  if (source && (bits == source->pvScan0 || bits == source->pvBits)) return;
  GlobalFree(bits);
}
