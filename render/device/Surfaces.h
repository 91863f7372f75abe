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
// The banding set-up that both builds share: band geometry, the N-up page
// planes and the band buffer (bandBits), the band shrunk until its 3 x width
// x height bytes can be had. False, with what it made released, when even
// the smallest band cannot be had.
bool AllocateBandMemory(PDEV* pdev);
// Creates the 24-bpp top-down band bitmap over bandBits with the banding
// hooks, locks it into bandSurfObj with the PDEV as its device data and
// erases it white. False when it cannot be created, associated or locked;
// what was made is left for ReleaseBandingSurface.
bool CreateBandBitmap(PDEV* pdev);
// Everything a banding surface set-up may have made: the band bitmap
// unlocked and then deleted, the device surface deleted, the band buffer
// freed.
void ReleaseBandingSurface(PDEV* pdev);
// The band advance both builds share: puts out the finished band (or the
// plane page), moves the band position in the page's orientation and sets
// pptl to the next band's origin, or (-1, -1) after the spool buffer is
// flushed at the page's end. False when the output or the flush failed (a
// failed flush sets kStateOutputFailed).
bool AdvanceBand(PDEV* pdev, SURFOBJ* pso, POINTL* pptl);
// Fills the rectangle of the band bitmap with white (0xFF bytes), line by
// line, cut to the bitmap; the colour is ignored. TRUE.
BOOL EraseBandRect(SURFOBJ* pso, const RECTL& rect);
