// The working halftone screen sets a PDEV owns, and the builders that make
// them from the built-in sets: turned with the page and remapped through
// the job's tone curves. The records (HalftoneScreen, HalftoneScreenSet) are
// the colour module's, whose converters receive them.
//
// A plane is used when its width and height are not 0, and then it always
// has its matrix (and, at two bits, its level table): a plane that cannot be
// built is left all zero, never with sizes over a null matrix, because the
// brush tiles and the colour module index the matrix by those sizes.
//
// Level tables hold 256 rows of levelCount bytes: row v (the plane value) has
// one entry per cell ordinal, and a pixel's two-bit level is the low two
// bits of levels[v x levelCount + ordinal]. levelCount is the number of cell
// ordinals, not of rows.
#pragma once

#include <cstdint>

#include "ColourModuleContract.h"

// The repeat counts that go with a built-in set: x C, M, Y, K; y C, M, Y, K.
struct ScreenRepeatTable {
  uint32_t x[4];
  uint32_t y[4];
};

// Tone curves handed to the builders: four 256-byte curves C, M, Y, K
// (entry k the output level for input level k, never falling), null to keep
// the thresholds, or this marker, under which a threshold t is taken as the
// level k = t (as the identity curve would give).
inline const uint8_t* const kNoToneCurves = reinterpret_cast<const uint8_t*>(~uintptr_t{0});

// Page rotation of the turned sets: 0 none, 1 the quarter turn alone, 2 the
// half turn alone, 3 both.
inline constexpr int kScreenTurnNone = 0;
inline constexpr int kScreenTurnQuarter = 1;
inline constexpr int kScreenTurnHalf = 2;
inline constexpr int kScreenTurnBoth = 3;

// Builds a one-bit working set into `destination` (whose old blocks the
// caller has freed) from `source`: mode copied; each used plane turned by
// `rotation` (the page size matters only for 1..3; any other value counts
// as 0), its thresholds remapped through its plane's curve, and its level
// table copied when it has one. Every threshold t becomes k - 1 in mode 1,
// else the low byte of 256 - k, where k is the first level whose curve entry
// reaches t (256 when none does), at least 1.
// Returns true when every used plane was built; a plane whose blocks could
// not be allocated is left unused (all zero).
bool BuildHalftoneScreens(HalftoneScreenSet* destination, const HalftoneScreenSet& source, const uint8_t* curves,
                          int rotation, int32_t pageWidth, int32_t pageHeight);

// Builds a two-bit working set: each used plane turned as above, its cell
// ordinals kept, and its own level table whose row i is the source's row
// curve[i] of the plane's curve (with null or kNoToneCurves, the source's
// table whole). A source plane without a level table cannot be a two-bit
// screen and is left unused. Returns true when every used plane was built.
bool BuildTwoBitScreenSet(HalftoneScreenSet* destination, const HalftoneScreenSet& source, const uint8_t* curves,
                          int rotation, int32_t pageWidth, int32_t pageHeight);

// Frees every plane's matrix and level table and leaves the set all zero.
void FreeHalftoneScreenSet(HalftoneScreenSet* set);

// Sets every used plane's phase for the origin (x, y): x mod width and
// y mod height, taken mathematically (-3 on a width of 16 gives 13).
// Unused planes keep their phase.
void SetHalftoneScreenPhase(HalftoneScreenSet* set, int32_t x, int32_t y);

// Whether any plane, or every plane, of a set holds a matrix.
bool HasScreenMatrices(const HalftoneScreenSet& set);
bool HasAllScreenMatrices(const HalftoneScreenSet& set);
