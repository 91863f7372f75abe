// The screens of a job: which built-in sets a PDEV's resolution takes, and
// the four working sets built from them (screensColor, screensColorTurned,
// screensMono, screensMonoTurned), which the tone-curve escapes, the end of
// the first page and a PDEV reset rebuild.
#pragma once

#include <cstdint>

#include "HalftoneScreens.h"
#include "Pdev.h"

// The built-in colour (monochrome) set for the PDEV's resolution; also
// stores that set's repeat table in colorScreenSet (monoScreenSet).
const HalftoneScreenSet* SelectColorScreenSet(PDEV* pdev);
const HalftoneScreenSet* SelectMonoScreenSet(PDEV* pdev);

// The two-bit builder: sets twoBitMode to 3 and builds as
// BuildTwoBitScreenSet, the page size being (x, y). Returns true when every
// used plane was built.
bool BuildHalftoneScreens2Bit(PDEV* pdev, const HalftoneScreenSet& source, HalftoneScreenSet* destination,
                              const uint8_t* curves, int rotation, int32_t x, int32_t y);

// Rotation of the turned sets: 3 with landscapeSwap and the half turn (both
// bits 0x1 and 0x2 of PageTurnFlags), 1 with landscapeSwap alone, 2 with the
// half turn alone, else 0.
int PageScreenRotation(const PDEV* pdev);

// Frees the four working sets and builds them anew in the usual order: the
// colour pair from SelectColorScreenSet with `colourCurves`, the monochrome
// pair from SelectMonoScreenSet with kNoToneCurves; the plain sets unturned,
// the turned ones with the page's rotation and (planeBitsPerLine,
// planeLines); two-bit builder at two bits per pixel. False, with the last
// error set (out of memory), when a pair could not be built whole; that
// pair is left empty.
bool BuildJobScreens(PDEV* pdev, const uint8_t* colourCurves);
// The same for the monochrome pair alone, with `monoCurves`.
bool BuildMonoJobScreens(PDEV* pdev, const uint8_t* monoCurves);

// DrvResetPDEV: each pair of the old PDEV that holds any matrix is copied
// into the new one (unturned, curves kept; the two-bit builder when the new
// PDEV draws two bits per pixel), and the repeat tables are carried over.
void CarryScreensOver(const PDEV* from, PDEV* to);
