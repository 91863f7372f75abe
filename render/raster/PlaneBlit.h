// The plane-mode blit workers behind the four blit hooks (BlitHooks.h):
// PlaneBitBlt, PlaneCopyBits, PlaneStretchBlt and PlaneStretchBltROP. They
// turn GDI's ROP4 into the ink ROP4 (InkRop.h), decide when a stretch is
// left to the engine on the device surface, cut a stretch into pieces the
// buffers can hold, and walk the clip object, handing each rectangle to
// one operation (pattern fill, brush blit, image transfer) of the renderer
// family the PDEV draws with (PlaneRaster.h): colour or monochrome, one or
// two bits a pixel.
//
// Every worker probes once (the operation called without a destination
// rectangle answers whether it can draw the request) before it walks.
// Coordinates are the device surface's; the renderers map them into the
// page themselves.
#pragma once

#include <cstdint>

#include "PatternFill.h"
#include "platform/WinDdi.h"

// One rectangle (none: a probe): with a source an image transfer of the
// source rectangle that starts at the source origin, without one a brush
// blit (with no brush only BLACKNESS, WHITENESS and DSTINVERT, drawn with a
// black stand-in brush).
BOOL PlaneBlitRect(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                   POINTL* sourceOrigin, POINTL* maskOrigin, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                   ULONG flags);
// A stretch of the source rectangle onto the destination rectangle, clip by
// clip rectangle, the source turned into page orientation first where the
// page is turned. FALSE for a refused request or the first failing piece.
BOOL PlaneStretchClipWalk(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlate,
                          RECTL* destination, RECTL* sourceRect, POINTL* maskOrigin, BRUSHOBJ* pbo, ROP4 rop4,
                          ULONG flags);

// The family of the PDEV chosen afresh each call; arguments passed on.
BOOL DispatchPatternFill(SURFOBJ* pso, XLATEOBJ* xlate, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                         uint16_t inkRop4, PatternFillState* state);
BOOL DispatchBrushBlt(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                      POINTL* brushOrigin, uint16_t inkRop4);
BOOL DispatchImageBlt(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                      RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ* pbo, uint16_t inkRop4, ULONG flags);

// TRUE when the source's row distance is not the packed DIB row of its
// format (1 bpp: whole 32-bit words; 4 bpp: ((width + 7) / 8) x 4 bytes;
// 8, 16, 24, 32 bpp: the row's bytes rounded up to 4), and for any other
// format; FALSE without a surface.
BOOL HasIrregularStride(SURFOBJ* source);
// Puts the edges of both rectangles in order and cuts *rect to bounds;
// TRUE when something remains.
BOOL ClipToNormalizedRect(RECTL* rect, const RECTL* bounds);
