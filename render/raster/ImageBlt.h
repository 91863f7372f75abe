// Image transfers of the plane renderers: a source bitmap (1, 4, 8, 16, 24
// or 32 bits a pixel) scaled, converted and halftoned by the colour
// module's stretch converter, with the job's screens phased at the area
// written. A plain copy (ink ROP4 0x0404, no mask) on a page that needs no
// turning is converted straight into the page planes; anything else goes
// into temporary planes, which are turned into page orientation when the
// source is not yet, and combined with the page planes by the ink ROP4,
// through the mask where one is given.
//
// Arguments: the device surface, the source, the mask or none, the
// XLATEOBJ or none, the destination rectangle (where the whole source
// rectangle lands; none: a probe), the source rectangle, the clip rectangle
// (the part of the destination this call draws), the mask origin, the ink
// ROP4 and the flags word (0x2: mark the source as device RGB order; 0x4:
// the source is already in page orientation). Coordinates are the device
// surface's.
#pragma once

#include <cstdint>

#include "PlaneRaster.h"
#include "platform/WinDdi.h"

inline constexpr ULONG kImageDeviceOrder = 0x2;
inline constexpr ULONG kImageTurned = 0x4;

// FALSE: no surface or source, a source that has no bits of its own (a
// device surface) or whose size does not fit its bits, a format other than
// the six, an ink ROP4 with a zero byte or a brush operand, two codes
// without a mask; also, with the job failed (out of memory), when a work
// buffer, the turned mask or the turned planes cannot be made, or the
// conversion could not finish. TRUE otherwise (a probe, or drawn; a
// conversion the module refuses or a mask that gives nothing to draw draws
// nothing).
BOOL ImageBltColor1Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                       RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ* pbo, uint16_t inkRop4,
                       ULONG reserved, ULONG flags);
BOOL ImageBltMono1Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                      RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ* pbo, uint16_t inkRop4,
                      ULONG reserved, ULONG flags);
BOOL ImageBltColor2Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                       RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ* pbo, uint16_t inkRop4,
                       ULONG reserved, ULONG flags);
BOOL ImageBltMono2Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                      RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ* pbo, uint16_t inkRop4,
                      ULONG reserved, ULONG flags);
// The family's transfer (the dispatch of the clip walks).
BOOL ImageBlt(const PlaneFamily& family, SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate,
              RECTL* destination, RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, uint16_t inkRop4, ULONG flags);
