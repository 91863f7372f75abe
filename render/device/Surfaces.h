// The surfaces of the two rendering modes, the page planes they own and the
// band walk.
//
// BandingMode (BlackFinishFlags 0x100): GDI draws on a device surface marked
// for banding, the size of one band; the DLL keeps a 24-bpp band bitmap of
// the same size, locked for the surface's life, and GDI walks the page band
// by band through DrvStartBanding and DrvNextBand. PlaneMode: a device
// surface over whole-page planes. Every hook tests the mode bit on each call.
#pragma once

#include "Pdev.h"
#include "platform/WinDdi.h"

inline constexpr FLONG kBandingHooks =
    HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
inline constexpr FLONG kPlaneHooks = kBandingHooks | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH;
static_assert(kBandingHooks == 0x243B && kPlaneHooks == 0x24FB);

// The surface GDI draws on (BandingMode: deviceSurface; PlaneMode:
// surface), or null with everything made so far released.
HSURF EnableBandingSurface(PDEV* pdev);
HSURF EnablePlaneSurface(PDEV* pdev);
// surfaceSize (and in BandingMode the drawing area) from the geometry;
// inverts landscapeSwap first for a paper fed long edge first.
void ComputeSurfaceSize(PDEV* pdev, bool banding);
// The page planes the mode needs that are not there yet (planes handed over
// by a reset are kept); FALSE, with them all freed, when one cannot be made.
BOOL AllocatePagePlanes(PDEV* pdev, bool banding);
// Frees the five planes and clears the pointers.
void FreePagePlanes(PDEV* pdev);
// Fills the rectangle of the band bitmap with white (0xFF bytes), line by
// line, cut to the bitmap; the colour is ignored. TRUE.
BOOL EraseBandRect(SURFOBJ* pso, const RECTL& rect);
