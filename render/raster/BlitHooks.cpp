/*
 * Routes each of the four GDI bit-block hooks to one drawing path, and holds the bit helpers the
 * plane renderers share. Every hook first asks ChooseBlitRoute, which reads the surface kinds, the
 * PDEV's banding mode and, for DrvBitBlt, two ROP4 values. The hook's switch then carries the
 * route out: an Eng* call as received, an Eng* call aimed at the locked band bitmap, a plane
 * worker reached through the swappable PlaneWorkers table, or the mask-and-fill path. A route a
 * hook has no case for ends in FALSE. The helpers read surfaces row by row through pvScan0 and
 * lDelta, so top-down and bottom-up bitmaps are walked alike.
 */
#include "BlitHooks.h"

#include <cstdlib>
#include <cstring>

#include "DrawingSurface.h"
#include "Pdev.h"
#include "PixelBits.h"
#include "PlaneRaster.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

namespace {

// ChooseBlitRoute compares these two values with the low 16 bits of the caller's rop4.
// MaskedPatternFill uses the first one to set the mask's polarity.
constexpr ROP4 kRopBrushWhereSourceBlack = 0xB8B8;
constexpr ROP4 kRopBrushWhereSourceNotBlack = 0xE2E2;
constexpr ROP4 kRopBrushThroughMask = 0xAAF0;  // brush where the mask is 1, destination kept where 0

// A null result here is what turns a device surface into a kRefused route.
PDEV* PdevOf(SURFOBJ* pso) { return SurfacePdev(pso); }

// The routes of BitBlt, StretchBlt and StretchBltROP by target kind and mode.
struct RouteRow {
  BlitHook hook;
  // The columns are: a device target in banding mode, a device target in plane mode, and a
  // non-device target whose PDEV is missing or banding versus one in plane mode.
  BlitRoute deviceBanding;
  BlitRoute devicePlane;
  BlitRoute otherBanding;
  BlitRoute otherPlane;
};
// The table is searched linearly by hook. CopyBits has no row because its route also depends on
// the source. For a non-device target in plane mode, StretchBltROP draws nothing and reports TRUE,
// while BitBlt and StretchBlt go to the engine unchanged.
constexpr RouteRow kRoutes[] = {
    {BlitHook::kBitBlt, BlitRoute::kEngineOnBand, BlitRoute::kPlaneWorker, BlitRoute::kEngineUnchanged,
     BlitRoute::kEngineUnchanged},
    {BlitHook::kStretchBlt, BlitRoute::kEngineOnBand, BlitRoute::kPlaneWorker, BlitRoute::kEngineUnchanged,
     BlitRoute::kEngineUnchanged},
    {BlitHook::kStretchBltROP, BlitRoute::kEngineBandLocked, BlitRoute::kPlaneWorker, BlitRoute::kEngineUnchanged,
     BlitRoute::kNothing},
};

// The source is tested first. A device source means the page is being read back: that read comes
// from the band in banding mode and gives a white target in plane mode. Only after that does a
// device target choose band or plane drawing. Two ordinary surfaces go to EngCopyBits unchanged.
BlitRoute CopyBitsRoute(SURFOBJ* target, SURFOBJ* source) {
  if (IsDeviceSurface(source)) {
    PDEV* pdev = PdevOf(source);
    if (!pdev) return BlitRoute::kRefused;
    return IsBandingMode(pdev) ? BlitRoute::kBandReadBack : BlitRoute::kWhiteTarget;
  }
  if (IsDeviceSurface(target)) {
    PDEV* pdev = PdevOf(target);
    if (!pdev) return BlitRoute::kRefused;
    return IsBandingMode(pdev) ? BlitRoute::kEngineOnBand : BlitRoute::kPlaneWorker;
  }
  return BlitRoute::kEngineUnchanged;
}

// The four plane workers, in the field order of PlaneBlitWorkers. Both the first use of
// PlaneWorkers and RestorePlaneBlitWorkers build from here.
PlaneBlitWorkers RealWorkers() { return {PlaneBitBlt, PlaneCopyBits, PlaneStretchBlt, PlaneStretchBltROP}; }

// The PDEV of the hook's device surface for the routes that need the band.
PDEV* RoutePdev(SURFOBJ* target, SURFOBJ* source) { return IsDeviceSurface(source) ? PdevOf(source) : PdevOf(target); }


// Returns the start of row y. The product is formed in 64 bits so a tall surface with a wide
// stride cannot wrap a 32-bit int. A negative lDelta walks a bottom-up bitmap upward from pvScan0.
const BYTE* Row(const SURFOBJ* s, int64_t y) {
  return static_cast<const BYTE*>(s->pvScan0) + y * static_cast<int64_t>(s->lDelta);
}

// PlaneMode BitBlt with ROP4 0xB8B8 or 0xE2E2: both use the source only to
// choose between brush and destination, so the source becomes a mask and the
// brush is painted through it.
BOOL MaskedPatternFill(SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                       POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  // A mask that cannot be made would leave the fill out of the page: the
  // call and the job fail.
  HBITMAP bitmap = EngCreateBitmap(psoSrc->sizlBitmap, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  if (!bitmap) return FailOutOfMemory(PdevOf(psoTrg));
  // The bitmap has to be locked to get a SURFOBJ that can be written. If locking fails, the
  // unlocked bitmap is deleted before out of memory is reported.
  SURFOBJ* mask = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  if (!mask) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return FailOutOfMemory(PdevOf(psoTrg));
  }
  // With 0xB8B8, invert is TRUE, so BuildSourceMask sets a mask bit where the translated source
  // value is 0. With 0xE2E2 it sets the bit where the value is non-zero.
  BOOL invert = rop4 == kRopBrushWhereSourceBlack ? TRUE : FALSE;
  // A source whose index 0 is white and index 1 black reads the other way.
  if (psoSrc->iBitmapFormat == BMF_1BPP && pxlo && XLATEOBJ_iXlate(pxlo, 0) == 0xFFFFFF &&
      XLATEOBJ_iXlate(pxlo, 1) == 0x000000)
    invert = !invert;
  BuildSourceMask(psoSrc, mask, pxlo, invert);
  // The mask has the whole source bitmap's size, so pptlSrc is passed unchanged as the mask
  // origin. No source is passed to the worker.
  const BOOL result =
      PlaneWorkers().bitBlt(psoTrg, nullptr, mask, pco, pxlo, prclTrg, nullptr, pptlSrc, pbo, pptlBrush,
                            kRopBrushThroughMask);
  // The mask is released whether or not the worker succeeded, and the worker's result is returned
  // as is.
  EngUnlockSurface(mask);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return result;
}

}  // namespace

// CopyBits is decided separately; every other hook finds its row and picks a column. Example:
// DrvBitBlt on a device surface in plane mode gives kPlaneMaskedFill with rop4 0x0000B8B8 and
// kPlaneWorker with 0xCCCC. In banding mode, either rop4 gives kEngineOnBand.
BlitRoute ChooseBlitRoute(BlitHook hook, SURFOBJ* target, SURFOBJ* source, ROP4 rop4) {
  if (hook == BlitHook::kCopyBits) return CopyBitsRoute(target, source);
  for (const RouteRow& row : kRoutes) {
    if (row.hook != hook) continue;
    if (IsDeviceSurface(target)) {
      PDEV* pdev = PdevOf(target);
      if (!pdev) return BlitRoute::kRefused;
      if (IsBandingMode(pdev)) return row.deviceBanding;
      if (hook == BlitHook::kBitBlt &&
          ((rop4 & 0xFFFF) == kRopBrushWhereSourceBlack || (rop4 & 0xFFFF) == kRopBrushWhereSourceNotBlack))
        return BlitRoute::kPlaneMaskedFill;
      return row.devicePlane;
    }
    // Another surface: its own PDEV, when it has one, gives the mode.
    PDEV* pdev = PdevOf(target);
    // A non-device target without a PDEV is treated as banding and takes the otherBanding column.
    if (!pdev || IsBandingMode(pdev)) return row.otherBanding;
    return row.otherPlane;
  }
  // Reached only by a hook value that is not among the four enumerators.
  return BlitRoute::kRefused;
}

// A function-local static, built on first use. Tests replace its members in place, and the hooks
// read it on every call, so a replacement takes effect at the next hook call.
PlaneBlitWorkers& PlaneWorkers() {
  static PlaneBlitWorkers workers = RealWorkers();
  return workers;
}

void RestorePlaneBlitWorkers() { PlaneWorkers() = RealWorkers(); }

// NOTE: a band bitmap that cannot be locked fails the call (FALSE): drawing
// on without the band would lose the drawing silently.
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  switch (ChooseBlitRoute(BlitHook::kBitBlt, psoTrg, psoSrc, rop4)) {
    case BlitRoute::kEngineUnchanged:
      return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    case BlitRoute::kEngineOnBand: {
      BandLock band(PdevOf(psoTrg));
      if (!band.Get()) return FALSE;
      // Only the target is swapped for the band; source, mask, clip and brush reach EngBitBlt as
      // received.
      return EngBitBlt(band.Get(), psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    }
    case BlitRoute::kPlaneMaskedFill:
      // Without a source there is nothing to build a mask from, so the call falls through to the
      // plane worker with the caller's full rop4.
      if (psoSrc)
        return MaskedPatternFill(psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4 & 0xFFFF);
      [[fallthrough]];
    case BlitRoute::kPlaneWorker:
      return PlaneWorkers().bitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                                   rop4);
    // Any route without a case here, kRefused included, returns FALSE.
    default:
      return FALSE;
  }
}

BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc) {
  // CopyBits has no ROP: ChooseBlitRoute returns through CopyBitsRoute before rop4 is looked at.
  switch (ChooseBlitRoute(BlitHook::kCopyBits, psoDst, psoSrc, 0xCCCC)) {
    case BlitRoute::kEngineUnchanged:
      return EngCopyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
    case BlitRoute::kEngineOnBand: {
      // On this route only the destination is a device surface, because a device source would have
      // chosen kBandReadBack. RoutePdev therefore yields the destination's PDEV.
      BandLock band(RoutePdev(psoDst, psoSrc));
      if (!band.Get()) return FALSE;
      return EngCopyBits(band.Get(), psoSrc, pco, pxlo, prclDst, pptlSrc);
    }
    case BlitRoute::kBandReadBack: {
      // GDI reads the page back: the band bitmap holds what was drawn, at
      // the same coordinates as the device surface.
      BandLock band(RoutePdev(psoDst, psoSrc));
      if (!band.Get()) return FALSE;
      // When both surfaces are the device, the band is copied onto itself. Otherwise the caller's
      // own surface receives the band's pixels.
      SURFOBJ* target = IsDeviceSurface(psoDst) ? band.Get() : psoDst;
      return EngCopyBits(target, band.Get(), pco, pxlo, prclDst, pptlSrc);
    }
    case BlitRoute::kWhiteTarget:
      // In plane mode there is no readable page, so the caller's destination is filled with 0xFF
      // bytes across cjBits and TRUE is returned. A destination without bits is left as it is.
      if (psoDst && psoDst->pvBits && psoDst->cjBits) std::memset(psoDst->pvBits, 0xFF, psoDst->cjBits);
      return TRUE;
    case BlitRoute::kPlaneWorker:
      return PlaneWorkers().copyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
    default:
      return FALSE;
  }
}

BOOL DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  // The stretch hooks pass a constant 0xCCCC; rop4 only changes the outcome for BitBlt.
  switch (ChooseBlitRoute(BlitHook::kStretchBlt, psoDst, psoSrc, 0xCCCC)) {
    case BlitRoute::kEngineUnchanged:
      return EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
    case BlitRoute::kEngineOnBand: {
      BandLock band(PdevOf(psoDst));
      if (!band.Get()) return FALSE;
      return EngStretchBlt(band.Get(), psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
    }
    case BlitRoute::kPlaneWorker:
      return PlaneWorkers().stretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask,
                                       iMode);
    default:
      return FALSE;
  }
}

BOOL DrvStretchBltROP(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  switch (ChooseBlitRoute(BlitHook::kStretchBltROP, psoDst, psoSrc, rop4)) {
    case BlitRoute::kEngineUnchanged:
      return EngStretchBltROP(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode,
                              pbo, rop4);
    case BlitRoute::kEngineBandLocked: {
      // The engine breaks the stretch on the device surface down into
      // DrvBitBlt, which draws on the band.
      BandLock band(PdevOf(psoDst));
      if (!band.Get()) return FALSE;
      return EngStretchBltROP(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode,
                              pbo, rop4);
    }
    case BlitRoute::kPlaneWorker:
      return PlaneWorkers().stretchBltRop(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc,
                                          pptlMask, iMode, pbo, rop4);
    // Reached for a non-device surface whose own PDEV is in plane mode.
    case BlitRoute::kNothing:
      return TRUE;
    default:
      return FALSE;
  }
}

// Width and height are each the smaller of the two surfaces', so neither bitmap's row is read or
// written past its size. Example, 4-bpp source of width 10, invert FALSE: pixels 0..7 fill mask
// byte 0 when x reaches 7. Pixels 8 and 9 fill the top two bits of byte 1 when x reaches width-1,
// and its other six bits stay 0.
void BuildSourceMask(SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, BOOL invert) {
  if (!source || !mask) return;
  const ULONG bits = FormatBitsPerPixel(source->iBitmapFormat);
  if (bits == 0 || !HasReadableBits(source, bits) || !HasReadableBits(mask, 1)) return;
  const int64_t rows = source->sizlBitmap.cy < mask->sizlBitmap.cy ? source->sizlBitmap.cy : mask->sizlBitmap.cy;
  const uint64_t sourceStride = static_cast<uint64_t>(std::llabs(static_cast<long long>(source->lDelta)));
  const uint64_t maskStride = static_cast<uint64_t>(std::llabs(static_cast<long long>(mask->lDelta)));
  const int64_t width = source->sizlBitmap.cx < mask->sizlBitmap.cx ? source->sizlBitmap.cx : mask->sizlBitmap.cx;
  for (int64_t y = 0; y < rows; ++y) {
    const BYTE* in = Row(source, y);
    BYTE* out = const_cast<BYTE*>(Row(mask, y));
    if (bits == 1) {
      // A 1-bpp source is copied in whole bytes, the shorter stride of the two, padding bytes
      // included. The XLATEOBJ is not consulted for it.
      const uint64_t bytes = sourceStride < maskStride ? sourceStride : maskStride;
      for (uint64_t i = 0; i < bytes; ++i) out[i] = invert ? static_cast<BYTE>(~in[i]) : in[i];
      continue;
    }
    BYTE acc = 0;
    for (int64_t x = 0; x < width; ++x) {
      ULONG value = ReadRowPixel(in, bits, x);
      if (xlate) value = XLATEOBJ_iXlate(xlate, value);
      const bool set = invert ? value == 0 : value != 0;
      if (set) acc = static_cast<BYTE>(acc | (0x80u >> (x & 7)));
      if ((x & 7) == 7 || x == width - 1) {
        out[x >> 3] = acc;
        acc = 0;
      }
    }
  }
}

// Example: rect (10,10)-(100,50) and clip (20,5)-(80,60). The clip cuts the left edge by 10, so
// each point's x grows by 10. The top stays 10 with the points' y unmoved, and the result is
// (20,10)-(80,50) with TRUE. The points are moved before emptiness is tested, so they move even
// when FALSE is returned.
BOOL ClipRectAndPoints(RECTL* result, const RECTL* rect, const RECTL* clip, POINTL* first, POINTL* second) {
  if (!result || !rect || !clip) return FALSE;
  const RECTL r = *rect, c = *clip;
  RECTL out{};
  if (c.left < r.left) {
    out.left = r.left;
  } else {
    out.left = c.left;
    if (first) first->x += c.left - r.left;
    if (second) second->x += c.left - r.left;
  }
  if (c.top < r.top) {
    out.top = r.top;
  } else {
    out.top = c.top;
    if (first) first->y += c.top - r.top;
    if (second) second->y += c.top - r.top;
  }
  out.right = c.right < r.right ? c.right : r.right;
  out.bottom = c.bottom < r.bottom ? c.bottom : r.bottom;
  if (out.left < out.right && out.top < out.bottom) {
    *result = out;
    return TRUE;
  }
  out.left = out.right;
  out.top = out.bottom;
  *result = out;
  return FALSE;
}

// Without an XLATEOBJ the raw pixel values are compared, so a 1-bpp source with any pixel of index
// 1 returns FALSE. Every pixel is read until the first exception.
BOOL IsBlackWhiteSource(SURFOBJ* source, XLATEOBJ* xlate) {
  if (!source) return FALSE;
  const ULONG bits = FormatBitsPerPixel(source->iBitmapFormat);
  if (bits == 0 || !HasReadableBits(source, bits)) return FALSE;
  for (int64_t y = 0; y < source->sizlBitmap.cy; ++y) {
    const BYTE* in = Row(source, y);
    for (int64_t x = 0; x < source->sizlBitmap.cx; ++x) {
      ULONG value = ReadRowPixel(in, bits, x);
      if (xlate) value = XLATEOBJ_iXlate(xlate, value);
      if (value != 0x000000 && value != 0xFFFFFF) return FALSE;
    }
  }
  return TRUE;
}

// A single probe colour stands for the whole translation: an XLATEOBJ that maps 0x123456 to itself
// counts as no translation.
BOOL NeedsRgbTranslation(SURFOBJ* source, XLATEOBJ* xlate) {
  return source && source->iBitmapFormat == BMF_24BPP && xlate && XLATEOBJ_iXlate(xlate, 0x123456) != 0x123456
             ? TRUE
             : FALSE;
}
