// Brush blits of the plane renderers: solid brushes (realised as one
// halftone tile per plane, anchored to the page) and the brush-less
// BLACKNESS, WHITENESS and DSTINVERT, drawn through the span routines, with
// or without a one-bit mask; a pattern brush goes on to the pattern fill.
//
// The span routines all apply one rule, plane by plane and line by line:
// the operand byte is the plane's tile byte at (page line mod tile rows,
// page byte mod tile row bytes), or 0 for a plane without ink in the brush;
// the mask (turned with the page, widened to two-bit pixels where the page
// has two bits a pixel or doubles 300 dpi) chooses the ink ROP4's
// foreground or background code bit by bit; only the bits of the rectangle
// change. The named routines differ only in the cases they are meant for
// (a rectangle within one byte of a row, with or without a mask, the masked
// copies of text); each of them draws any rectangle correctly.
//
// Rectangles of the span routines are page rectangles (mapped); those of
// the brush blits are device-surface rectangles, mapped here. A probe (no
// rectangle) answers whether the request can be drawn.
#pragma once

#include <cstdint>

#include "PlaneRaster.h"
#include "RealizeBrush.h"
#include "platform/WinDdi.h"

// The span routine every named one below calls: the family's planes inside
// `rect` (page coordinates; cut to the page), through `mask` when given. A
// mask that cannot be had for memory fails the job and draws nothing.
void DrawBrushSpans(PDEV* pdev, const PlaneFamily& family, const RECTL& rect, const RealizedBrush* brush,
                    uint16_t inkRop4, SURFOBJ* mask, POINTL maskOrigin);

void BrushRectColor1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedColor1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedCopyColor1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                  const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteColor1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteMaskedColor1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMono1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedMono1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedCopyMono1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                 const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteMono1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteMaskedMono1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectColor2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedColor2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedCopyColor2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                  const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteColor2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteMaskedColor2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMono2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedMono2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4);
void BrushRectMaskedCopyMono2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                 const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteMono2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4);
void BrushByteMaskedMono2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4);

// The brush blits. FALSE: no surface, brush or PDEV, no realised brush, or
// an ink ROP4 the brush cannot draw (a zero byte, a source operand, two
// codes without a mask); TRUE otherwise, also for a probe.
BOOL BrushBltColor1Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                       POINTL* brushOrigin, uint16_t inkRop4);
BOOL BrushBltMono1Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                      POINTL* brushOrigin, uint16_t inkRop4);
BOOL BrushBltColor2Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                       POINTL* brushOrigin, uint16_t inkRop4);
BOOL BrushBltMono2Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                      POINTL* brushOrigin, uint16_t inkRop4);
