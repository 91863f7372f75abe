// Realised brushes: one variable-size record per brush with a halftoned tile
// per page plane (computed through the colour module's TranslateColors and
// the job's screens) and, for pattern brushes, a copy of the pattern, its
// translation table and its mask. The renderers read the record through
// the offsets of its fixed header; its data lies behind that header in this
// order: pattern copy, 4 spare bytes, palette table, 4 spare bytes, the
// eight plane tiles, 4 spare bytes (then up to 8-byte alignment), the mask
// surface header copy (80 bytes), the mask bits.
//
// Pattern rows are kept top-down, 32-bit aligned. 16- and 32-bit patterns
// are translated pixel by pixel and kept as 24-bit rows, and the record says
// 24-bit: a reader sizes rows by the format, so the format must be that of
// the rows kept. Every 24-bit row holds its pixels blue first (bitmap
// order), as a 24-bit pattern copied from a bitmap does; a device-format
// pattern (red first) is turned round on the way in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrushCache.h"
#include "platform/WinDdi.h"

struct PDEV;

// Colour word bits.
inline constexpr uint32_t kBrushSolidColor = 0x80000000u;  // a solid colour, RGB in the low 24 bits
inline constexpr uint32_t kBrushAllBlack = 0x40000000u;    // every plane full (cleared once handled)
inline constexpr uint32_t kBrushHatchLimit = 6;            // colour words below are hatch styles

// Ink flags (the colour module's ink bits).
inline constexpr uint32_t kBrushInkC = 0x2;
inline constexpr uint32_t kBrushInkM = 0x4;
inline constexpr uint32_t kBrushInkY = 0x8;
inline constexpr uint32_t kBrushInkK = 0x10;

inline constexpr uint32_t kBrushSpareBytes = 4;

struct RealizedBrush {
  BRUSHOBJ* brush;      // the BRUSHOBJ, or null for a brush the driver realised for itself
  SURFOBJ* target;      // the target surface
  SURFOBJ* pattern;     // GDI's pattern surface (only whether there is one matters later), or null
  SURFOBJ* maskCopy;    // the copy of the mask surface header inside this record, or null
  uint32_t colorWord;   // iHatch, or the driver's own solid colour word
  uint32_t patternRowBytes;
  int32_t patternWidth;
  int32_t patternHeight;  // a positive count
  uint32_t patternFormat;
  uint32_t patternFlags;  // the pattern's fjBitmap with BMF_TOPDOWN added
  uint32_t maskRowBytes;
  uint32_t paletteCount;
  uint32_t paletteOffset;  // from the start of the record
  uint32_t planeOffsets[kBrushTilesPerEntry];  // C, M, Y, K of set 0, then of set 1
  uint32_t maskBitsOffset;
  uint8_t planeValues[kBrushTilesPerEntry];
  uint32_t inkFlags;
  // The pattern copy begins here.
};
static_assert(offsetof(RealizedBrush, target) == sizeof(void*) &&
              offsetof(RealizedBrush, pattern) == 2 * sizeof(void*) &&
              offsetof(RealizedBrush, maskCopy) == 3 * sizeof(void*) &&
              offsetof(RealizedBrush, colorWord) == 4 * sizeof(void*));
static_assert(offsetof(RealizedBrush, patternRowBytes) == offsetof(RealizedBrush, colorWord) + 4 &&
              offsetof(RealizedBrush, patternWidth) == offsetof(RealizedBrush, colorWord) + 8 &&
              offsetof(RealizedBrush, patternHeight) == offsetof(RealizedBrush, colorWord) + 12 &&
              offsetof(RealizedBrush, patternFormat) == offsetof(RealizedBrush, colorWord) + 16 &&
              offsetof(RealizedBrush, patternFlags) == offsetof(RealizedBrush, colorWord) + 20 &&
              offsetof(RealizedBrush, maskRowBytes) == offsetof(RealizedBrush, colorWord) + 24 &&
              offsetof(RealizedBrush, paletteCount) == offsetof(RealizedBrush, colorWord) + 28 &&
              offsetof(RealizedBrush, paletteOffset) == offsetof(RealizedBrush, colorWord) + 32 &&
              offsetof(RealizedBrush, planeOffsets) == offsetof(RealizedBrush, colorWord) + 36 &&
              offsetof(RealizedBrush, maskBitsOffset) == offsetof(RealizedBrush, colorWord) + 68 &&
              offsetof(RealizedBrush, planeValues) == offsetof(RealizedBrush, colorWord) + 72 &&
              offsetof(RealizedBrush, inkFlags) == offsetof(RealizedBrush, colorWord) + 80);
static_assert(sizeof(void*) != 8 || sizeof(RealizedBrush) == 120);
static_assert(sizeof(void*) != 4 || sizeof(RealizedBrush) == 100);

// The pattern copy of a record.
inline BYTE* RealizedPatternBits(RealizedBrush* record) { return reinterpret_cast<BYTE*>(record + 1); }
inline const BYTE* RealizedPatternBits(const RealizedBrush* record) {
  return reinterpret_cast<const BYTE*>(record + 1);
}
// Plane tile i (0..7) of a record.
inline BYTE* RealizedTile(RealizedBrush* record, int i) {
  return reinterpret_cast<BYTE*>(record) + record->planeOffsets[i];
}

// The tile of each plane for the PDEV's screens: row bytes (x repeat x
// screen width x bits per pixel / 8), rows (screen height) and size, C, M,
// Y, K; all zero for a plane the screens do not use.
struct BrushTileLayout {
  uint32_t rowBytes[4];
  uint32_t rows[4];
  uint32_t sizes[4];
  int sets;           // 1, or 2 with the graphics-black set
  int bitsPerPixel;   // 1 or 2
  bool colour;        // colour screens (a colour job not drawn as monochrome)
};
// FALSE without a PDEV, without the repeat table of the screens in use, or
// when those screens hold no matrix.
BOOL GetBrushTileLayout(const PDEV* pdev, BrushTileLayout* layout);

// DDI hook (index 12): TRUE when a record was made and stored in the brush.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);

// Makes the record for the target's PDEV (the device surface's dhsurf, or
// any other surface's dhpdev). With a brush object the record is allocated
// through BRUSHOBJ_pvAllocRbrush and becomes the brush's realisation;
// without one the PDEV's previous `solidBrush` is freed and the new record
// (a zero-filled global block) is stored there. Returns the record, or null
// (nothing stored) without a PDEV, screens or memory, for a pattern or mask
// whose format or bits cannot be read, or when the colour module cannot
// translate the colour.
RealizedBrush* RealizeBrushRecord(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                                  ULONG colorWord);

// Surfaces made for the renderers from a record: one global block holding a
// SURFOBJ (80 bytes, STYPE_BITMAP, top-down, rows 32-bit aligned) followed
// by its own bits. Release with FreeBrushSurface.
//
// The record's pattern at device resolution, turned with the page and
// shifted to the brush origin (none: (0, 0)); null without a pattern, for a
// size that does not fit, or without memory.
SURFOBJ* ScalePatternBrush(PDEV* pdev, const RealizedBrush* record, const POINTL* origin);
// The same for the 1-bit mask copy; null when the record has no mask.
SURFOBJ* ScaleBrushMask(PDEV* pdev, const RealizedBrush* record, const POINTL* origin);
// The surface repeated count.cx times across and count.cy times down (none:
// once each way); null for an unreadable surface, counts below 1, a size
// that does not fit, or without memory.
SURFOBJ* TilePatternSurface(const SURFOBJ* surface, const SIZEL* count);
void FreeBrushSurface(SURFOBJ* surface);
