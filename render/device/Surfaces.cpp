/*
 * Builds and tears down the drawing surfaces of the two rendering modes, and walks a page band by
 * band. DrvEnableSurface chooses banding or plane set-up by IsBandingMode. Both first size the
 * surface with ComputeSurfaceSize, which inverts landscapeSwap for a long-edge-first feed;
 * DrvDisableSurface, or a failed enable, inverts it back. Banding set-up reserves a 24-bpp band
 * buffer, shrinking the band until the memory can be had, wraps it in a locked band bitmap and
 * hands GDI a band-sized device surface; plane set-up allocates whole-page planes under one
 * page-sized device surface. DrvStartBanding and DrvNextBand then move bandX or bandY across the
 * cell, and AdvanceBand puts out each finished band until the page ends.
 */
#include "Surfaces.h"

#include <algorithm>
#include <cstring>

#include "BandPipeline.h"
#include "DdiHooks.h"
#include "PageLayout.h"
#include "PendingParts.h"

namespace {

using Wide = long long;

// Rounds v up to a multiple of `to`, which must be nonzero: RoundUp(4961, 32) is 4992 and
// RoundUp(241, 8) is 248.
uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// Never below 1, so a zero or negative N-up count in the devmode still gives a usable divisor.
int Columns(const PDEV* pdev) { return std::max(pdev->devmode.Private.NupColumns, 1); }
int Rows(const PDEV* pdev) { return std::max(pdev->devmode.Private.NupRows, 1); }

// Bytes of one page plane of the mode.
Wide PlaneBytes(const PDEV* pdev, bool banding) {
  Wide lines = banding ? pdev->planeHeight : Wide{pdev->planeHeight} + 1;
  // Only the first matching resolution variant applies. A 600-dpi mode with kResolution600x1200
  // doubles even when kResolutionTwoBit is also set, and the two-bit factor counts only in
  // banding.
  Wide factor = 1;
  if (pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200))
    factor = 2;
  else if (pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300))
    factor = 4;
  else if (banding && (pdev->resolutionFlags & kResolutionTwoBit))
    factor = 4;
  // Computed in 64 bits: 7000 lines of 620 bytes at factor 2 gives 8,680,000 bytes.
  // AllocatePagePlanes rejects any result outside 1..0x7FFFFFFF.
  return lines * pdev->planeBytesPerLine * factor;
}

// Frees the block if there is one and always nulls the pointer, so a second call on the same
// pointer does nothing.
void FreeBlock(BYTE*& block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

}  // namespace

// Releases in dependency order: the band bitmap is unlocked before it is deleted, and bandBits,
// the memory that bitmap was created over, is freed last. Every pointer is nulled, so this can run
// after a partial set-up or more than once.
void ReleaseBandingSurface(PDEV* pdev) {
  if (pdev->bandSurfObj) EngUnlockSurface(pdev->bandSurfObj);
  pdev->bandSurfObj = nullptr;
  if (pdev->surface) EngDeleteSurface(pdev->surface);
  pdev->surface = nullptr;
  if (pdev->deviceSurface) EngDeleteSurface(pdev->deviceSurface);
  pdev->deviceSurface = nullptr;
  FreeBlock(pdev->bandBits);
}

// Each call inverts landscapeSwap when feedRotated is set, so every call must be paired with
// exactly one inversion back. Outside banding N-up the surface is one cell of cellWidth x
// cellHeight; in banding the draw area is then that same size, and in plane mode the draw area is
// not set at all.
void ComputeSurfaceSize(PDEV* pdev, bool banding) {
  if (pdev->feedRotated) pdev->landscapeSwap ^= 1;
  Wide cx = pdev->cellWidth, cy = pdev->cellHeight;
  Wide xDivisor = 1, yDivisor = 1;
  // A PlaneMode N-up surface is the logical page too, not the device page's
  // share per cell: where the cell is fitted to the page's shape that share
  // is larger, and what GDI draws past the page's edge would land in the
  // next cell.
  if (UsesNup(pdev) && banding) {
    const Wide columns = Columns(pdev), rows = Rows(pdev);
    // With a long-edge-first feed the cell is cut from the printable area. The comparison after
    // the inversion above decides whether columns divide printableWidth or are swapped with the
    // rows.
    if (pdev->feedRotated) {
      if (pdev->feedRotated == pdev->landscapeSwap) {
        xDivisor = columns;
        yDivisor = rows;
        cx = pdev->printableWidth / columns;
        cy = pdev->printableLength / rows;
      } else {
        xDivisor = rows;
        yDivisor = columns;
        cx = pdev->printableLength / rows;
        cy = pdev->printableWidth / columns;
      }
    } else if (!pdev->landscapeSwap) {
      xDivisor = columns;
      yDivisor = rows;
      cx = pdev->pageWidth / columns;
      cy = pdev->pageHeight / rows;
    } else {
      xDivisor = rows;
      yDivisor = columns;
      cx = pdev->pageHeight / rows;
      cy = pdev->pageWidth / columns;
    }
  }
  pdev->surfaceSize = SIZEL{static_cast<LONG>(cx), static_cast<LONG>(cy)};
  // The draw area is the cells put back together, so on each axis it can fall short of the page by
  // up to divisor - 1 pixels.
  if (banding) {
    pdev->drawAreaWidth = static_cast<uint32_t>(cx * xDivisor);
    pdev->drawAreaHeight = static_cast<uint32_t>(cy * yDivisor);
  }
}

// The size is checked before any allocation, so a bad size fails without touching existing planes.
// Each plane is zero-filled (GPTR) and PlaneBytes long.
BOOL AllocatePagePlanes(PDEV* pdev, bool banding) {
  const Wide bytes = PlaneBytes(pdev, banding);
  if (bytes <= 0 || bytes > 0x7FFFFFFF) return FALSE;
  for (int plane = kPlaneC; plane <= kPlaneK; ++plane) {
    // A job that is not colour gets only the K plane; its colour planes are skipped, not freed.
    if (plane != kPlaneK && !IsColourJob(pdev)) continue;
    // A plane that is already there, such as one handed over by a reset, is kept as it is.
    if (pdev->planes.plane[plane]) continue;
    pdev->planes.plane[plane] = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
    if (!pdev->planes.plane[plane]) {
      // A failed allocation frees every plane, including those found already present, so the PDEV
      // never holds a partial set.
      FreePagePlanes(pdev);
      return FALSE;
    }
  }
  return TRUE;
}

void FreePagePlanes(PDEV* pdev) {
  for (BYTE*& plane : pdev->planes.plane) FreeBlock(plane);
}

// Pixels are 3 bytes wide, and the rectangle is clipped to the bitmap: left -5 and right 10 on an
// 8-pixel-wide bitmap sets bytes 0..23 of each line. Missing bits or an empty clip return TRUE and
// change nothing.
BOOL EraseBandRect(SURFOBJ* pso, const RECTL& rect) {
  if (!pso || !pso->pvScan0) return TRUE;
  const LONG left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
  const LONG right = std::min<LONG>(rect.right, pso->sizlBitmap.cx);
  const LONG bottom = std::min<LONG>(rect.bottom, pso->sizlBitmap.cy);
  if (left >= right || top >= bottom) return TRUE;
  for (LONG y = top; y < bottom; ++y) {
    // lDelta is widened before the multiply so the offset of a late line cannot overflow.
    BYTE* line = static_cast<BYTE*>(pso->pvScan0) + static_cast<Wide>(y) * pso->lDelta;
    std::memset(line + 3 * static_cast<Wide>(left), 0xFF, 3 * static_cast<std::size_t>(right - left));
  }
  return TRUE;
}

// The band count starts from the surface height in blocks of 2 x blockLines and is incremented
// before the first try. With surfaceSize.cy 3508 and blockLines 64 that is 27 + 1 = 28, so 29
// bands are tried first.
bool AllocateBandMemory(PDEV* pdev) {
  ComputeSurfaceSize(pdev, true);
  const uint32_t cy = static_cast<uint32_t>(std::max<LONG>(pdev->surfaceSize.cy, 0));
  pdev->bandCount = cy / (2 * pdev->blockLines) + 1;
  pdev->bandWidth = pdev->drawAreaWidth;
  pdev->bandHeight = pdev->drawAreaHeight;

  // Page planes are allocated here only for N-up. Clearing kStatePlanesHandedOver makes
  // DrvDisableSurface free them.
  if (UsesNup(pdev) && !AllocatePagePlanes(pdev, true)) return false;
  pdev->state &= ~kStatePlanesHandedOver;

  // The band count grows until the band memory can be had.
  do {
    // Each pass splits the logical page into bandCount bands along the axis the bands advance on.
    // Portrait 4960 x 7016 with 29 bands gives 4960 x RoundUp(241, 8) = 248, which is 3 x 4960 x
    // 248 = 3,690,240 bytes.
    ++pdev->bandCount;
    if (pdev->landscapeSwap) {
      pdev->bandWidth = RoundUp(pdev->logicalWidth / pdev->bandCount, 8);
      pdev->bandHeight = RoundUp(pdev->logicalHeight, 32);
    } else {
      pdev->bandWidth = RoundUp(pdev->logicalWidth, 32);
      pdev->bandHeight = RoundUp(pdev->logicalHeight / pdev->bandCount, 8);
    }
    // A width that is a multiple of 4 pixels keeps the 3-byte-per-pixel stride a multiple of 4
    // bytes, the scanline alignment GDI bitmaps use.
    pdev->bandWidth = RoundUp(pdev->bandWidth, 4);
    const Wide bytes = 3 * Wide{pdev->bandWidth} * pdev->bandHeight;
    // bandBits is tested so a buffer from an earlier pass is never replaced. The loop ends once a
    // buffer is had, or once the band is down to 32 pixels wide or 8 high.
    if (!pdev->bandBits && bytes > 0 && bytes <= 0x7FFFFFFF)
      pdev->bandBits = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
  } while (!pdev->bandBits && pdev->bandWidth > 32 && pdev->bandHeight > 8);

  if (pdev->bandBits) return true;
  FreePagePlanes(pdev);
  ReleaseBandingSurface(pdev);
  return false;
}

// The stride is exactly 3 x bandWidth with no padding; it matches bandBits only because bandWidth
// was rounded to a multiple of 4.
bool CreateBandBitmap(PDEV* pdev) {
  const SIZEL band{static_cast<LONG>(pdev->bandWidth), static_cast<LONG>(pdev->bandHeight)};
  pdev->surface = reinterpret_cast<HSURF>(
      EngCreateBitmap(band, static_cast<LONG>(3 * pdev->bandWidth), BMF_24BPP, BMF_TOPDOWN, pdev->bandBits));
  if (!pdev->surface || !EngAssociateSurface(pdev->surface, pdev->hdev, kBandingHooks)) return false;
  pdev->bandSurfObj = EngLockSurface(pdev->surface);
  if (!pdev->bandSurfObj) return false;
  // Storing the PDEV as dhpdev lets hooks that are given the band SURFOBJ get back to their
  // device.
  pdev->bandSurfObj->dhpdev = reinterpret_cast<DHPDEV>(pdev);
  EraseBandRect(pdev->bandSurfObj, RECTL{0, 0, band.cx, band.cy});
  return true;
}

#if !defined(KTRV_X86_VARIANTS)
// The order matters: the band memory first, then the bitmap over it, then a device surface of the
// same band size that GDI draws on. Any failure releases everything through fail.
HSURF EnableBandingSurface(PDEV* pdev) {
  if (!AllocateBandMemory(pdev)) return nullptr;
  auto fail = [&]() -> HSURF {
    FreePagePlanes(pdev);
    ReleaseBandingSurface(pdev);
    return nullptr;
  };

  if (!CreateBandBitmap(pdev) || !EngMarkBandingSurface(pdev->surface)) return fail();
  pdev->state |= kStateBandSurface;
  const SIZEL band{static_cast<LONG>(pdev->bandWidth), static_cast<LONG>(pdev->bandHeight)};
  pdev->deviceSurface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), band, BMF_24BPP);
  // A starting value only; DrvStartBanding sets bandStep again for each page.
  pdev->bandStep = pdev->pageHeight / 8;
  if (!pdev->deviceSurface || !EngAssociateSurface(pdev->deviceSurface, pdev->hdev, kBandingHooks) ||
      !EngMarkBandingSurface(pdev->deviceSurface))
    return fail();
  return pdev->deviceSurface;
}
#endif

// Plane mode draws on a page-sized device surface over the page planes, so no band buffer or band
// bitmap is made.
HSURF EnablePlaneSurface(PDEV* pdev) {
  ComputeSurfaceSize(pdev, false);
  if (!AllocatePagePlanes(pdev, false)) return nullptr;
  pdev->state &= ~kStatePlanesHandedOver;
  pdev->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), pdev->surfaceSize, BMF_24BPP);
  // On failure only this surface and the planes are released; DrvEnableSurface undoes the
  // landscapeSwap inversion.
  if (!pdev->surface || !EngAssociateSurface(pdev->surface, pdev->hdev, kPlaneHooks)) {
    if (pdev->surface) EngDeleteSurface(pdev->surface);
    pdev->surface = nullptr;
    FreePagePlanes(pdev);
    return nullptr;
  }
  return pdev->surface;
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  PDEV* pdev = CheckedPdev(dhpdev);
  if (!pdev) return nullptr;
  // Enabling a second time while a surface is live returns null and leaves the live surface alone.
  if (pdev->surfaceEnabled) return nullptr;
  HSURF surface = IsBandingMode(pdev) ? EnableBandingSurface(pdev) : EnablePlaneSurface(pdev);
  // A failed enable leaves the orientation as it found it.
  if (!surface && pdev->feedRotated) pdev->landscapeSwap ^= 1;
  // surfaceEnabled gates DrvDisableSurface, so teardown and the orientation flip back run only
  // after a successful enable.
  pdev->surfaceEnabled = surface ? 1 : 0;
  return surface;
}

VOID DrvDisableSurface(DHPDEV dhpdev) {
  PDEV* pdev = CheckedPdev(dhpdev);
  if (!pdev || !pdev->surfaceEnabled) return;
  pdev->surfaceEnabled = 0;
  // Whatever the mode bit says now, everything a surface enable made goes.
  ReleaseBandingSurface(pdev);
  // Planes handed over by a reset are not freed here; all others are.
  if (!(pdev->state & kStatePlanesHandedOver)) FreePagePlanes(pdev);
  if (pdev->solidBrush) GlobalFree(pdev->solidBrush);
  pdev->solidBrush = nullptr;
  // The cached solid brush and its colour are reset together.
  pdev->solidBrushColor = -1;
  // Undoes the inversion ComputeSurfaceSize made during the enable.
  if (pdev->feedRotated) pdev->landscapeSwap ^= 1;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev || !pptl) return FALSE;
  StartLogicalPage(pdev);
  pdev->bandedPageDone = 0;

  // In landscape with bit 0x2 clear, or in portrait with bit 0x1 set, the walk starts at the far
  // end of the cell with bandStep 0. Otherwise it starts at the origin with a step of one band.
  const uint16_t turn = pdev->devmode.Private.PageTurnFlags;
  pdev->bandLinesDone = 0;
  pdev->bandX = pdev->bandY = 0;
  if (pdev->landscapeSwap) {
    if (!(turn & 0x2)) {
      pdev->bandX = static_cast<int32_t>(Wide{pdev->cellWidth} - pdev->bandWidth);
      pdev->bandStep = 0;
    } else {
      pdev->bandStep = pdev->bandWidth / 8;
    }
  } else if (turn & 0x1) {
    pdev->bandY = static_cast<int32_t>(Wide{pdev->cellHeight} - pdev->bandHeight);
    pdev->bandStep = 0;
  } else {
    pdev->bandStep = pdev->bandHeight / 8;
  }
  // bandStep is a band extent in units of 8 pixels, and the cap keeps one step within the cell.
  // Example: bandHeight 248 gives 31, and a 7016-line cell ends after 29 bands, because 8 x 31 x
  // 29 = 7192 >= 7016.
  pdev->bandStep = std::min(pdev->bandStep, (pdev->landscapeSwap ? pdev->cellWidth : pdev->cellHeight) / 8);
  *pptl = POINTL{pdev->bandX, pdev->bandY};
  return TRUE;
}

// The band just drawn (or, in plane mode, the whole page) is put out before anything moves, so a
// failed output leaves the position unchanged.
bool AdvanceBand(PDEV* pdev, SURFOBJ* pso, POINTL* pptl) {
  if (!(IsBandingMode(pdev) ? CheckAbortAndOutputBand(pdev->bandSurfObj) : OutputPlanePage(pso))) return false;

  const uint32_t step = pdev->bandStep;
  const uint16_t turn = pdev->devmode.Private.PageTurnFlags;
  pdev->bandLinesDone += step;
  // A nonzero step moves one band in the turn direction. A zero step, set at the start of a
  // far-end walk, leaves the position where it is, so the next band gets the same origin; only
  // then is the step set.
  if (pdev->landscapeSwap) {
    if (step != 0) {
      pdev->bandX += (turn & 0x2) ? static_cast<int32_t>(pdev->bandWidth) : -static_cast<int32_t>(pdev->bandWidth);
      pdev->bandStep = pdev->bandWidth / 8;
    } else {
      // The step is the distance left to the cell's end: cellWidth 7016 with bandX 6768 gives
      // (7016 - 6768) / 8 = 31.
      pdev->bandStep = static_cast<uint32_t>(std::max<Wide>(Wide{pdev->cellWidth} - pdev->bandX, 0) / 8);
    }
  } else {
    if (step != 0) {
      pdev->bandY += (turn & 0x1) ? -static_cast<int32_t>(pdev->bandHeight) : static_cast<int32_t>(pdev->bandHeight);
      pdev->bandStep = pdev->bandHeight / 8;
    } else {
      pdev->bandStep = static_cast<uint32_t>(std::max<Wide>(Wide{pdev->cellHeight} - pdev->bandY, 0) / 8);
    }
  }
  // Walking backwards can pass the cell's start; clamping to 0 makes the last band overlap the one
  // before it rather than begin outside the surface.
  pdev->bandX = std::max(pdev->bandX, 0);
  pdev->bandY = std::max(pdev->bandY, 0);

  const Wide extent = pdev->landscapeSwap ? pdev->cellWidth : pdev->cellHeight;
  // Multiplying by 8 turns the summed steps back into pixels, so the page ends once the bands
  // cover the cell's extent.
  if (8 * Wide{pdev->bandLinesDone} >= extent) {
    *pptl = POINTL{-1, -1};
    pdev->bandedPageDone = 1;
    DEVMODEW& dm = pdev->devmode.Public;
    if (dm.dmYResolution != pdev->resolution) dm.dmYResolution = pdev->resolution;
    // Unlike a failed band output, a failed flush is also recorded in state.
    if (!FlushSpoolBuffer(pdev)) {
      pdev->state |= kStateOutputFailed;
      return false;
    }
  } else {
    *pptl = POINTL{pdev->bandX, pdev->bandY};
  }
  return true;
}

#if !defined(KTRV_X86_VARIANTS)
// After each advance the band is erased to white, so the next band starts on a blank bitmap; the
// erase still runs after the page-end marker.
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev || !pptl) return FALSE;
  if (!AdvanceBand(pdev, pso, pptl)) return FALSE;
  RECTL band{0, 0, static_cast<LONG>(pdev->bandWidth), static_cast<LONG>(pdev->bandHeight)};
  return EngEraseSurface(IsBandingMode(pdev) ? pdev->bandSurfObj : pso, &band, 0xFFFFFF);
}
#endif
