/*
 * Chooses the built-in halftone sets for a PDEV's resolution class and builds its four working
 * sets from them: a plain and a turned pair each for colour and monochrome. BuildJobScreens builds
 * the colour pair, then the monochrome one. Each pair goes through BuildPair, which frees both
 * destinations, builds the plain set unturned and the turned set with the page rotation and plane
 * size, and frees both again if either fails. Selecting a set also stores that set's repeat table
 * in the PDEV. CarryScreensOver copies existing pairs from an old PDEV into a new one.
 */
#include "ScreenSelection.h"

#include "ScreenTables.h"

namespace {

ScreenClass ClassOf(const PDEV* pdev) { return ScreenClassFor(pdev->resolution, pdev->resolutionFlags); }

bool BuildOne(PDEV* pdev, bool twoBit, const HalftoneScreenSet& source, HalftoneScreenSet* destination,
              const uint8_t* curves, int rotation, int32_t width, int32_t height) {
  // The two-bit path takes the PDEV, so it can set twoBitMode; the two builders also take source
  // and destination in opposite order.
  if (twoBit) return BuildHalftoneScreens2Bit(pdev, source, destination, curves, rotation, width, height);
  return BuildHalftoneScreens(destination, source, curves, rotation, width, height);
}

// A pair that could not be built whole is freed: a half-built set would
// screen the page with planes missing.
bool BuildPair(PDEV* pdev, const HalftoneScreenSet& source, HalftoneScreenSet* plain, HalftoneScreenSet* turned,
               const uint8_t* curves) {
  FreeHalftoneScreenSet(plain);
  FreeHalftoneScreenSet(turned);
  const bool twoBit = ClassOf(pdev) == ScreenClass::kTwoBit;
  if (BuildOne(pdev, twoBit, source, plain, curves, kScreenTurnNone, 0, 0) &&
      BuildOne(pdev, twoBit, source, turned, curves, PageScreenRotation(pdev),
               static_cast<int32_t>(pdev->planeBitsPerLine), static_cast<int32_t>(pdev->planeLines)))
    return true;
  // The error is read before freeing, since the free calls could change it; a failure that set no
  // error is reported as out of memory.
  const DWORD error = GetLastError();
  FreeHalftoneScreenSet(plain);
  FreeHalftoneScreenSet(turned);
  SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

}  // namespace

const HalftoneScreenSet* SelectColorScreenSet(PDEV* pdev) {
  const ScreenClass c = ClassOf(pdev);
  pdev->colorScreenSet = &BuiltInColourRepeats(c);
  return &BuiltInColourScreens(c);
}

const HalftoneScreenSet* SelectMonoScreenSet(PDEV* pdev) {
  const ScreenClass c = ClassOf(pdev);
  pdev->monoScreenSet = &BuiltInMonoRepeats(c);
  return &BuiltInMonoScreens(c);
}

bool BuildHalftoneScreens2Bit(PDEV* pdev, const HalftoneScreenSet& source, HalftoneScreenSet* destination,
                              const uint8_t* curves, int rotation, int32_t x, int32_t y) {
  pdev->twoBitMode = 3;
  return BuildTwoBitScreenSet(destination, source, curves, rotation, x, y);
}

int PageScreenRotation(const PDEV* pdev) {
  const bool quarter = pdev->landscapeSwap != 0, half = IsPageTurned(pdev);
  // For example, landscapeSwap set with the page also half turned gives kScreenTurnBoth.
  if (quarter) return half ? kScreenTurnBoth : kScreenTurnQuarter;
  return half ? kScreenTurnHalf : kScreenTurnNone;
}

bool BuildJobScreens(PDEV* pdev, const uint8_t* colourCurves) {
  if (!BuildPair(pdev, *SelectColorScreenSet(pdev), &pdev->screensColor, &pdev->screensColorTurned, colourCurves)) {
    const DWORD error = GetLastError();
    // The monochrome pair is still built after a colour failure, and the colour error is restored
    // afterwards, so the caller sees why the colour pair failed.
    BuildMonoJobScreens(pdev, kNoToneCurves);
    SetLastError(error);
    return false;
  }
  return BuildMonoJobScreens(pdev, kNoToneCurves);
}

bool BuildMonoJobScreens(PDEV* pdev, const uint8_t* monoCurves) {
  return BuildPair(pdev, *SelectMonoScreenSet(pdev), &pdev->screensMono, &pdev->screensMonoTurned, monoCurves);
}

void CarryScreensOver(const PDEV* from, PDEV* to) {
  // Two-bit is taken from the flag alone, without the 600 dpi check that ClassOf applies.
  const bool twoBit = (to->resolutionFlags & kResolutionTwoBit) != 0;
  auto carry = [&](const HalftoneScreenSet& plain, const HalftoneScreenSet& turned, HalftoneScreenSet* newPlain,
                   HalftoneScreenSet* newTurned) {
    // A pair with no matrices is skipped, and the new PDEV's sets stay untouched.
    if (!HasScreenMatrices(plain) && !HasScreenMatrices(turned)) return;
    FreeHalftoneScreenSet(newPlain);
    FreeHalftoneScreenSet(newTurned);
    // Both sets are copied with no turn and no page size, so the turned set keeps the rotation it
    // already holds.
    BuildOne(to, twoBit, plain, newPlain, nullptr, kScreenTurnNone, 0, 0);
    BuildOne(to, twoBit, turned, newTurned, nullptr, kScreenTurnNone, 0, 0);
  };
  carry(from->screensColor, from->screensColorTurned, &to->screensColor, &to->screensColorTurned);
  carry(from->screensMono, from->screensMonoTurned, &to->screensMono, &to->screensMonoTurned);
  to->colorScreenSet = from->colorScreenSet;
  to->monoScreenSet = from->monoScreenSet;
}
