// Text output (DrvTextOut). In BandingMode GDI's engine draws the string on
// the band bitmap. In PlaneMode the driver ORs the glyph bitmaps GDI gives it
// into a 1-bpp mask over the string's box and paints the text brush through
// that mask with one DrvBitBlt, after an optional opaque box; both blits go
// through the driver's own plane-mode blit.
#pragma once

#include <cstdint>

#include "platform/WinDdi.h"

// ROP4 of a MIX word: the MIX-to-ROP3 table applied to its background
// (bits 8-11) and foreground (bits 0-3) ROP2; R2_WHITE (16) reads as index 0.
ROP4 MixToRop4(MIX mix);

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// The plane-mode rendering; FALSE at once for a target that is not a device
// surface. prclExtra is not used: GDI passes none, and the text is always
// drawn into its own box. A string whose box the clip leaves empty draws no
// text and succeeds (the opaque box is still painted).
BOOL PlaneTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                  BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// ORs the part of one glyph inside `clipped` into the mask; both rectangles
// are in mask coordinates, `clipped` inside `glyphRect` and the mask. Mask
// bits are only ever set. Always TRUE.
BOOL DrawGlyphIntoMask(const GLYPHBITS* glyph, const RECTL* clipped, SURFOBJ* mask, const RECTL* glyphRect);
