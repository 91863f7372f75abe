// Source data turned with the page. GDI draws bitmaps, masks and patterns in
// the logical page's orientation, while the page planes lie in device
// orientation: a quarter turn away when `landscapeSwap` is set, a half turn
// when both rotation bits of `PageTurnFlags` are set, or both. These
// routines move the pixels exactly as MapRectToPage (PageMapping.h) moves
// rectangles, so that a turned block placed at the mapped rectangle holds
// every pixel where the page expects it.
//
// Every routine checks the sizes it is given (surface size against stride,
// rectangle against surface, products in 64 bits) before it allocates or
// reads; what does not fit is refused with a null result, which callers
// treat as nothing to draw. Every block returned is a new zero-filled global
// block that the caller releases with ReleaseTurnedBits, except the PDEV's
// `stretchBuffer` and a source's own bits handed back unturned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinDdi.h"

struct PDEV;

// Rotation types of the source family. NOTE: the halftone screens number
// the same page turns differently (1 is the quarter turn alone there).
inline constexpr ULONG kSourceTurnNone = 0;
inline constexpr ULONG kSourceTurnHalfAndQuarter = 1;  // half turn with landscapeSwap
inline constexpr ULONG kSourceTurnHalf = 2;            // half turn only
inline constexpr ULONG kSourceTurnQuarter = 3;         // landscapeSwap only

// The largest block any routine here allocates; also keeps every stride
// within a LONG.
inline constexpr uint64_t kMaxTurnedBlockBytes = 0x7FFFFFFF;

// The rotation type the page needs; kSourceTurnNone without a PDEV.
ULONG SourceRotationType(const PDEV* pdev);

// The pixels of `rect` (which must lie on the surface) turned for the page:
// with type 1 output row i is source column left + i read from row bottom - 1
// up; with type 2 output row i is source row bottom - 1 - i read from column
// right - 1 down; with type 3 output row i is source column right - 1 - i read
// from row top down. Output rows are rounded up to 32 bits, their pad bits
// zero, and run top down; *rowBytes receives their length.
// Returns the PDEV's `stretchBuffer` when it is large enough (and is not
// where the source's own bits lie), else a new block; null with *rowBytes 0
// when the page needs no turn, the format is not one of the six, the surface
// or rectangle is refused, or the block cannot be allocated. Callers that
// must tell "no turn" from "failed" ask SourceRotationType first.
BYTE* RotateSourceBitmap(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, LONG* rowBytes);
// The routine of each format, for a given rotation type (1 .. 3); null as
// above, and when the surface is not of that format.
BYTE* RotateBits1(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes);
BYTE* RotateBits4(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes);
BYTE* RotateBits8(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes);
BYTE* RotateBits16(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes);
BYTE* RotateBits24(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes);
BYTE* RotateBits32(const PDEV* pdev, SURFOBJ* source, const RECTL* rect, ULONG type, LONG* rowBytes);

// A 1-bit mask made ready for the destination rectangle (page coordinates,
// edges in order, left not negative). *position comes in as the mask pixel
// that lies over the rectangle's top-left pixel and goes out as that
// pixel's place in the result; *stride receives the result's row distance.
// - landscapeSwap: a new block of at most (bottom - top rounded up to 8) rows
//   of (right + 8) / 8 - left / 8 bytes, the rectangle's left pixel at bit
//   left mod 8 of row 0; mask pixels outside the mask read 0.
// - half turn only: the whole mask turned half round in a new block of rows
//   rounded up to 32 bits.
// - neither: the mask's own first scan line and stride.
// Returns null (stride 0) for an empty rectangle, a refused mask or
// rectangle, or a failed allocation.
BYTE* GetTurnedMaskBits(const PDEV* pdev, SURFOBJ* mask, LONG* stride, POINTL* position, const RECTL* destination);
// The same with every mask pixel widened to a two-bit pixel (11 for a set
// bit): under landscapeSwap rows of 2 x ((right + 4) / 4 - left / 4) bytes
// with the left pixel at pixel left mod 4; otherwise rows of twice the
// 32-bit rounded 1-bit rows. Always a new block.
BYTE* GetTurnedMaskBits2Bit(const PDEV* pdev, SURFOBJ* mask, LONG* stride, POINTL* position, const RECTL* destination);

// The layout of the planes TurnPlaneBits returns for planes of `width`
// pixels and `lines` lines at 1 or 2 bits per pixel: under landscapeSwap
// (width rounded up to 8) rows of ceil(lines x bits / 8) bytes, otherwise
// `lines` rows of ceil(width x bits / 8) bytes. FALSE when a size is zero
// or too large.
struct TurnedPlaneLayout {
  ULONG rowBytes;
  ULONG rows;
  SIZE_T planeBytes;
};
BOOL GetTurnedPlaneLayout(const PDEV* pdev, ULONG width, ULONG lines, ULONG bitsPerPixel, TurnedPlaneLayout* layout);

// Halftoned 1-bit planes made in logical orientation (`planeCount` planes
// one after another, each `lines` rows of ceil(width / 8) bytes, in one
// global block) turned into device orientation for the destination
// rectangle they will be placed at (page coordinates). Row R, pixel C of a
// turned plane lies on page line destination.top + R, pixel
// destination.left + C. Without a turn the block itself comes back;
// otherwise the block is freed whatever the result, and the result is a new
// block (GetTurnedPlaneLayout) or null when an argument is refused, the
// block is smaller than the planes, or the allocation fails.
BYTE* TurnPlaneBits(const PDEV* pdev, BYTE* planes, ULONG width, ULONG lines, const RECTL* destination,
                    ULONG planeCount);
// The same for two-bit planes (four pixels per byte).
BYTE* TurnPlaneBits2Bit(const PDEV* pdev, BYTE* planes, ULONG width, ULONG lines, const RECTL* destination,
                        ULONG planeCount);

// Frees a result of the routines above unless it is null, the PDEV's
// `stretchBuffer`, or the source's own bits (its first scan line or its
// bits pointer).
void ReleaseTurnedBits(const PDEV* pdev, const SURFOBJ* source, BYTE* bits);
