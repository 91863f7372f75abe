// Pattern-brush fills of the plane renderers. The brush's pattern, scaled to
// device resolution, turned with the page and shifted to the brush origin
// (ScalePatternBrush), is repeated across into a wide pattern so that one
// conversion covers a rectangle's width; the rectangle is walked on a tile
// grid anchored to the page, each piece converted by the colour module into
// temporary planes with the screen phased at the piece's page position, and
// combined into the page planes by the ink ROP4, through the brush's own
// mask where the two codes differ.
//
// A PatternFillState is prepared once per clip walk and serves every
// rectangle of it; without one a fill prepares its own.
#pragma once

#include <cstdint>

#include "PlaneRaster.h"
#include "RealizeBrush.h"
#include "platform/WinDdi.h"

struct PatternFillState {
  RealizedBrush* brush;
  SURFOBJ* patternTile;  // the pattern at device resolution (its own block)
  SURFOBJ* maskTile;     // the brush mask likewise, or null
  SURFOBJ* widePattern;  // the pattern tile repeated across, or the tile itself
  SURFOBJ* wideMask;     // the mask tile repeated as often, or the mask tile itself
  BYTE* bitmapInfo;      // kBitmapInfoBytes: the wide pattern's header and colour table
  uint32_t bitCount;     // 1, 4, 8, 16, 24 or 32 (0 for other formats)
};

// Checks the brush and ink ROP4 (FALSE: no realised brush, no pattern, an
// ink ROP4 below 0x100, a zero code, a code with neither a pattern operand
// nor none, two codes without a brush mask); without a state that is all.
// With one it makes the tiles when the state has none, and with a rectangle
// (device-surface or page coordinates: only its width matters) the wide
// pattern and mask for it and the BITMAPINFO block. FALSE also when a tile
// or the block cannot be made.
BOOL PreparePatternFill(PDEV* pdev, const RECTL* rect, BRUSHOBJ* pbo, uint16_t inkRop4, const POINTL* brushOrigin,
                        PatternFillState* state);
// Frees what the state holds (not the state itself).
void FreePatternFill(PDEV* pdev, PatternFillState* state);
// destination |= source over count bytes.
void OrPlaneBytes(BYTE* destination, const BYTE* source, std::size_t count);

// FALSE: no surface or brush, or the brush and ink ROP4 refused (a probe
// answers PreparePatternFill's check); also, with the job failed (out of
// memory), when the tiles or work planes cannot be made. TRUE otherwise.
BOOL PatternFillColor1Bit(SURFOBJ* pso, XLATEOBJ* xlate, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                          uint16_t inkRop4, PatternFillState* state);
BOOL PatternFillMono1Bit(SURFOBJ* pso, XLATEOBJ* xlate, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                         uint16_t inkRop4, PatternFillState* state);
BOOL PatternFillColor2Bit(SURFOBJ* pso, XLATEOBJ* xlate, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                          uint16_t inkRop4, PatternFillState* state);
BOOL PatternFillMono2Bit(SURFOBJ* pso, XLATEOBJ* xlate, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                         uint16_t inkRop4, PatternFillState* state);
// The family's fill (the dispatch of the clip walks).
BOOL PatternFill(const PlaneFamily& family, SURFOBJ* pso, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                 uint16_t inkRop4, PatternFillState* state);
