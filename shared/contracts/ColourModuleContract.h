// Contract owner: the colour module (KTRVCMSU.DLL; stand-in in companions/colour); bound by KTRV_UM.
// Contract of the colour module (file name from the printer data value
// ColorModule3, KTRVCMSU.DLL by default): the records the graphics DLL and the
// module share, the entry points the graphics DLL binds by name, their
// argument and result conventions, and the statistics export of our stand-in.
// The graphics DLL includes this header rather than defining the records
// again. Layouts are those of the 64-bit build, where pointers take 8 bytes.
//
// Phase rule (which screen cell a destination pixel uses): with the clip
// rectangle's edges put in order, destination pixel (x, y) of a plane uses
// screen cell
//     column (phaseX + x - clip.left) mod width,
//     row    (phaseY + y - clip.top)  mod height,
// taken mathematically (results in 0..size-1), with the phase the caller left
// in that plane's HalftoneScreen. A caller that sets the phase from the
// top-left of the clip rectangle, in the coordinates the screen set belongs
// to, therefore keeps the screen anchored to the page whether it converts
// straight into the page planes or into temporary planes whose clip starts
// at (0, 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinGdi.h"
#include "platform/WinTypes.h"

extern "C" {

// ---- Ink bits and converter results ---------------------------------------------------
#define INK_BIT_C 0x2u
#define INK_BIT_M 0x4u
#define INK_BIT_Y 0x8u
#define INK_BIT_K 0x10u
#define INK_BITS_ALL 0x1Eu
// Set in every successful converter result, so that a conversion that put
// down no ink (a white band) is not taken for a failure, which is 0.
#define CONVERT_RESULT_DONE 0x1u

// Plane indexes of PlaneSetDesc::planes and HalftoneScreenSet::planes.
#define PLANE_INDEX_C 0
#define PLANE_INDEX_M 1
#define PLANE_INDEX_Y 2
#define PLANE_INDEX_K 3

// ---- Destination planes -------------------------------------------------------------
// One or two bits per pixel, 1 = ink. One bit: most significant bit leftmost.
// Two bits: pixel x in byte x / 4 at bits 7-6, 5-4, 3-2, 1-0 for x mod 4 =
// 0..3, the halftone level 0 (no ink) to 3 (full ink).
struct PlaneSetDesc {
  int32_t pixelsPerLine;  // 0
  int32_t lines;          // 4
  int32_t bytesPerLine;   // 8
  int32_t planeCount;     // 12: 4 colour, 1 monochrome
  int32_t bitsPerPixel;   // 16: 1 or 2
  int32_t reserved;       // 20
  uint8_t* planes[4];     // 24, 32, 40, 48: C, M, Y, K first bytes; a one-plane set uses only K
};
static_assert(sizeof(void*) != 8 ||
              (sizeof(PlaneSetDesc) == 56 && offsetof(PlaneSetDesc, lines) == 4 &&
               offsetof(PlaneSetDesc, bytesPerLine) == 8 && offsetof(PlaneSetDesc, planeCount) == 12 &&
               offsetof(PlaneSetDesc, bitsPerPixel) == 16 && offsetof(PlaneSetDesc, reserved) == 20 &&
               offsetof(PlaneSetDesc, planes) == 24 && offsetof(PlaneSetDesc, planes) + 3 * sizeof(void*) == 48));

// ---- Halftone screens ---------------------------------------------------------------
// One plane's screen: a matrix of thresholds tiled over the plane.
// One bit per pixel: with the set's mode 1 a pixel of level v is ink when
// v > threshold; with any other mode the threshold t is stored as 256 - k
// (low byte) and the pixel is ink when t != 0 and v + t >= 256 (both forms
// mean v >= k). Two bits per pixel: the matrix holds cell ordinals below
// levelCount and the pixel's level is the low two bits of
// levels[v x levelCount + ordinal].
struct HalftoneScreen {
  int32_t width;        // 0: matrix columns (0 = plane not used)
  int32_t height;       // 4: matrix rows
  int32_t phaseX;       // 8: column of the matrix at the current origin
  int32_t phaseY;       // 12: row of the matrix at the current origin
  int32_t stride;       // 16: bytes per matrix row (= width)
  int32_t reserved;     // 20: copied unchanged
  uint8_t* thresholds;  // 24: height rows of stride bytes
  uint8_t* levels;      // 32: 256 x levelCount bytes, or null (two-bit screens only)
  int32_t levelBits;    // 40: 8 for two-bit screens, else 0
  int32_t levelCount;   // 44: cell ordinals per level-table row; 0 for one-bit screens
};
static_assert(sizeof(void*) != 8 ||
              (sizeof(HalftoneScreen) == 48 && offsetof(HalftoneScreen, height) == 4 &&
               offsetof(HalftoneScreen, phaseX) == 8 && offsetof(HalftoneScreen, phaseY) == 12 &&
               offsetof(HalftoneScreen, stride) == 16 && offsetof(HalftoneScreen, reserved) == 20 &&
               offsetof(HalftoneScreen, thresholds) == 24 && offsetof(HalftoneScreen, levels) == 32 &&
               offsetof(HalftoneScreen, levelBits) == 40 && offsetof(HalftoneScreen, levelCount) == 44));

#define HALFTONE_MODE_THRESHOLD 1  // mode of every built-in set: ink when v > threshold

struct HalftoneScreenSet {
  int32_t mode;              // 0
  uint8_t reserved4[4];      // 4: zero
  HalftoneScreen planes[4];  // 8, 56, 104, 152: C, M, Y, K
};
static_assert(sizeof(void*) != 8 || (sizeof(HalftoneScreenSet) == 200 && offsetof(HalftoneScreenSet, reserved4) == 4 &&
                                     offsetof(HalftoneScreenSet, planes) == 8 &&
                                     offsetof(HalftoneScreenSet, planes) + 1 * sizeof(HalftoneScreen) == 56 &&
                                     offsetof(HalftoneScreenSet, planes) + 2 * sizeof(HalftoneScreen) == 104 &&
                                     offsetof(HalftoneScreenSet, planes) + 3 * sizeof(HalftoneScreen) == 152));

// ---- Colour records -----------------------------------------------------------------
// Four 16-bit words. Input RGB: R, G, B, unused, each 8-bit value x 0x101.
// Output CMYK: C, M, Y, K; the low byte is the plane value.
struct ColorWords {
  uint16_t value[4];
};
static_assert(sizeof(ColorWords) == 8);

#define COLOR_WORDS_RGB 2        // input type
#define COLOR_WORDS_CMYK 7       // output type of the normal brush set
#define COLOR_WORDS_CMYK_SET2 8  // output type of the graphics-black brush set

// Source bitmaps: biCompression BI_RGB (0), BI_BITFIELDS (3), or this mark:
// the pixels and colour-table entries are in the device's RGB order, red in
// the lowest byte (24 and 32 bits: R, G, B bytes; 16 bits: red in bits 0-4;
// table entries R, G, B, 0), where BI_RGB has blue there.
#define BI_DEVICE_RGB 0x10000L

// ---- Entry points -------------------------------------------------------------------
// A transform handle; null means none.
typedef HANDLE ColorTransformHandle;

// block: a colour transform block, its byte size in its first u32. The block
// stays the caller's and must stay allocated and unchanged until the handle
// is released. Returns the handle, or null (null block, a size word below 4,
// or a global block shorter than its size word).
typedef ColorTransformHandle (*CopyColorTransformMToHFn)(PVOID block);
// Releases a handle and returns null, to be stored in the handle's slot. A
// handle this module does not hold (never made, or released already) is
// refused and returned unchanged.
typedef ColorTransformHandle (*FreeColorTransformFn)(ColorTransformHandle transform);
// count records from inColors to outColors (which may be the same array).
// inType COLOR_WORDS_RGB; outType COLOR_WORDS_CMYK or COLOR_WORDS_CMYK_SET2.
// TRUE, or FALSE for a bad handle, type or pointer.
typedef BOOL (*TranslateColorsFn)(ColorTransformHandle transform, const ColorWords* inColors, DWORD count, DWORD inType,
                                  ColorWords* outColors, DWORD outType);
// srcRect (clipped to the bitmap) is stretched onto dstRect (nearest
// neighbour; edges in reverse order on one axis of either rectangle mirror
// that axis); only pixels inside clipRect, dstRect and the plane set are
// written, each plane through its screen of the set. Returns 0 on failure,
// else CONVERT_RESULT_DONE | the ink bits of the planes that received ink.
typedef DWORD (*TranslateStretchRGBBitmapToBinaryFn)(ColorTransformHandle transform, const void* srcBits,
                                                     const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect,
                                                     const RECTL* dstRect, const PlaneSetDesc* planeSet,
                                                     const RECTL* clipRect, const HalftoneScreenSet* screens,
                                                     DWORD reserved);
// The same for monochrome jobs: K only, from luminance, into the K plane.
typedef TranslateStretchRGBBitmapToBinaryFn TranslateStretchRGBBitmapToGrayBinaryFn;
// The same as TranslateStretchRGBBitmapToBinary, plus the VuzedIvori module.
typedef DWORD (*TranslateStretchRGBBitmapToBinarySCFn)(ColorTransformHandle transform, const void* srcBits,
                                                       const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect,
                                                       const RECTL* dstRect, const PlaneSetDesc* planeSet,
                                                       const RECTL* clipRect, const HalftoneScreenSet* screens,
                                                       DWORD reserved, HMODULE vuzedIvori);
// Entry points the graphics DLL resolves but never calls
// (TranslateRGBBitmapBits, TranslateRGBBitmapToBinary,
// TranslateRGBBitmapBitsToCMYK, TranslateRGBBitmapBitsSC,
// TranslateRGBBitmapToBinarySC): their arguments are not part of the
// contract; the stand-in reads none, counts the call and returns 0.
typedef DWORD (*UnusedColorEntryFn)();

// ---- Stand-in statistics ------------------------------------------------------------
// Counters of the stand-in module since it was loaded (or last reset), for
// tests: a block found freed or changed while its handle lived, handles
// refused, calls of entry points that should never be called.
struct ColourModuleStatistics {
  DWORD size;                // in: sizeof(ColourModuleStatistics)
  DWORD transformsMade;      // handles made by CopyColorTransformMToH
  DWORD transformsReleased;  // handles released by FreeColorTransform
  DWORD liveTransforms;      // handles not yet released
  DWORD blocksFreedEarly;    // blocks found released while their handle lived
  DWORD blocksChanged;       // blocks whose first bytes changed while their handle lived
  DWORD refusedHandles;      // unknown, stale or released handles passed in
  DWORD unusedEntryCalls;    // calls of the never-called entry points
  DWORD conversions;         // successful stretch conversions
  DWORD failedCalls;         // calls that failed for any reason
};
static_assert(sizeof(ColourModuleStatistics) == 40);

// Fills *out (out->size must be set) and, when reset is TRUE, clears the
// counters afterwards (liveTransforms stays). FALSE for a bad size.
typedef BOOL (*GetColourModuleStatisticsFn)(ColourModuleStatistics* out, BOOL reset);

ColorTransformHandle CopyColorTransformMToH(PVOID block);
ColorTransformHandle FreeColorTransform(ColorTransformHandle transform);
BOOL TranslateColors(ColorTransformHandle transform, const ColorWords* inColors, DWORD count, DWORD inType,
                     ColorWords* outColors, DWORD outType);
DWORD TranslateStretchRGBBitmapToBinary(ColorTransformHandle transform, const void* srcBits,
                                        const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect, const RECTL* dstRect,
                                        const PlaneSetDesc* planeSet, const RECTL* clipRect,
                                        const HalftoneScreenSet* screens, DWORD reserved);
DWORD TranslateStretchRGBBitmapToGrayBinary(ColorTransformHandle transform, const void* srcBits,
                                            const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect, const RECTL* dstRect,
                                            const PlaneSetDesc* planeSet, const RECTL* clipRect,
                                            const HalftoneScreenSet* screens, DWORD reserved);
DWORD TranslateStretchRGBBitmapToBinarySC(ColorTransformHandle transform, const void* srcBits,
                                          const BITMAPINFOHEADER* srcInfo, const RECTL* srcRect, const RECTL* dstRect,
                                          const PlaneSetDesc* planeSet, const RECTL* clipRect,
                                          const HalftoneScreenSet* screens, DWORD reserved, HMODULE vuzedIvori);
DWORD TranslateRGBBitmapBits();
DWORD TranslateRGBBitmapToBinary();
DWORD TranslateRGBBitmapBitsToCMYK();
DWORD TranslateRGBBitmapBitsSC();
DWORD TranslateRGBBitmapToBinarySC();
BOOL GetColourModuleStatistics(ColourModuleStatistics* out, BOOL reset);

}  // extern "C"
