// Stretching transfers: EngStretchBlt and EngStretchBltROP.
//
// Every mode is drawn as COLORONCOLOR: target pixel i of a run of w pixels
// takes source pixel (2i + 1) * sw / (2w), the source pixel under the centre
// of the target pixel when the two rectangles are mapped onto each other, so
// shrinking drops whole rows and columns and growing repeats them. A
// rectangle whose edges are given in reverse order on one axis (target or
// source) mirrors the image on that axis. The mask, when given, is stretched
// with the source; EngStretchBlt copies the source where it is 1.
//
// On a device surface the source (and mask) are first stretched into engine
// bitmaps of their own formats, so the translation object still applies,
// and the result goes to the driver's DrvBitBlt (DrvCopyBits for a plain
// copy when only that is hooked).
#include <algorithm>

#include "CallFailure.h"
#include "EngineRaster.h"
#include "EngineRop.h"

namespace platform::engine {
namespace {

RECTL Normalized(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

bool Inside(const RECTL& inner, const RECTL& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Source coordinate of each target pixel along one axis.
std::vector<LONG> AxisTable(LONG targetExtent, LONG sourceStart, LONG sourceExtent, bool mirror) {
  std::vector<LONG> table(static_cast<std::size_t>(targetExtent));
  for (LONG i = 0; i < targetExtent; ++i) {
    std::int64_t k = mirror ? targetExtent - 1 - i : i;
    table[static_cast<std::size_t>(i)] =
        sourceStart + static_cast<LONG>(((2 * k + 1) * sourceExtent) / (2 * static_cast<std::int64_t>(targetExtent)));
  }
  return table;
}

BOOL Stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, const RECTL& destIn,
             const RECTL& srcIn, const POINTL* pptlMask, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4);

BOOL StretchToDevice(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     const RECTL& destIn, const RECTL& srcIn, POINTL maskPt, BRUSHOBJ* pbo, POINTL brushOrg,
                     ROP4 rop4) {
  DeviceTarget device;
  if (!DeviceTargetOf(psoDest, device)) return FALSE;
  auto bitBlt = reinterpret_cast<PFN_DrvBitBlt>(DriverHook(device, HOOK_BITBLT, INDEX_DrvBitBlt));
  auto copyBits = reinterpret_cast<PFN_DrvCopyBits>(DriverHook(device, HOOK_COPYBITS, INDEX_DrvCopyBits));
  if (bitBlt == nullptr && (copyBits == nullptr || rop4 != 0xCCCC)) return FALSE;
  if (IsDeviceManaged(psoSrc)) return FALSE;  // reading it back would nest a second breakdown
  BreakdownScope scope;
  if (!scope.Entered()) return FALSE;

  RECTL dest = Normalized(destIn);
  RECTL area = IntersectRect(dest, RECTL{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy});
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) area = IntersectRect(area, pco->rclBounds);
  if (IsEmptyRect(area)) return TRUE;
  LONG w = area.right - area.left, h = area.bottom - area.top;
  RECTL shifted{destIn.left - area.left, destIn.top - area.top, destIn.right - area.left, destIn.bottom - area.top};

  TempBitmap source(psoSrc->iBitmapFormat, w, h, psoDest);
  if (!source) return FALSE;
  if (!Stretch(source.Get(), psoSrc, nullptr, nullptr, nullptr, shifted, srcIn, nullptr, nullptr, POINTL{0, 0}, 0xCCCC))
    return FALSE;
  std::unique_ptr<TempBitmap> mask;
  if (psoMask != nullptr) {
    RECTL src = Normalized(srcIn);
    RECTL maskRect{maskPt.x, maskPt.y, maskPt.x + (src.right - src.left), maskPt.y + (src.bottom - src.top)};
    // Mirroring follows the source rectangle's order.
    if (srcIn.left > srcIn.right) std::swap(maskRect.left, maskRect.right);
    if (srcIn.top > srcIn.bottom) std::swap(maskRect.top, maskRect.bottom);
    mask = std::make_unique<TempBitmap>(BMF_1BPP, w, h, psoDest);
    if (!*mask || !Stretch(mask->Get(), psoMask, nullptr, nullptr, nullptr, shifted, maskRect, nullptr, nullptr,
                           POINTL{0, 0}, 0xCCCC))
      return FALSE;
  }
  POINTL origin{0, 0};
  if (bitBlt != nullptr)
    return bitBlt(psoDest, source.Get(), mask ? mask->Get() : nullptr, pco, pxlo, &area, &origin,
                  mask ? &origin : nullptr, pbo, &brushOrg, rop4);
  return copyBits(psoDest, source.Get(), pco, pxlo, &area, &origin);
}

BOOL Stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, const RECTL& destIn,
             const RECTL& srcIn, const POINTL* pptlMask, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4) {
  if (psoDest == nullptr) return FALSE;
  RECTL dest = Normalized(destIn);
  RECTL src = Normalized(srcIn);
  bool needSource = RopUsesSource(rop4 & 0xFF) || RopUsesSource((rop4 >> 8) & 0xFF);
  if (!needSource)
    return BlitInternal(psoDest, nullptr, nullptr, pco, nullptr, dest, POINTL{0, 0}, POINTL{0, 0}, pbo, brushOrg, rop4);
  if (psoSrc == nullptr || IsEmptyRect(dest) || IsEmptyRect(src)) return psoSrc != nullptr;
  POINTL maskPt = pptlMask ? *pptlMask : POINTL{src.left, src.top};
  if (IsDeviceManaged(psoDest))
    return StretchToDevice(psoDest, psoSrc, psoMask, pco, pxlo, destIn, srcIn, maskPt, pbo, brushOrg, rop4);
  if (IsDeviceManaged(psoSrc)) return FALSE;

  Bitmap target, source, mask;
  ClipShape clip;
  if (!BitmapOf(psoDest, target) || !BitmapOf(psoSrc, source) || !ClipShapeOf(pco, clip)) return FALSE;
  // The whole source rectangle must exist; a part of it would change the scale.
  if (!Inside(src, source.Bounds())) return FALSE;
  LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  LONG sw = src.right - src.left, sh = src.bottom - src.top;
  bool mirrorX = (destIn.left > destIn.right) != (srcIn.left > srcIn.right);
  bool mirrorY = (destIn.top > destIn.bottom) != (srcIn.top > srcIn.bottom);
  std::vector<LONG> columns = AxisTable(dw, src.left, sw, mirrorX);
  std::vector<LONG> rows = AxisTable(dh, src.top, sh, mirrorY);

  RECTL area = IntersectRect(dest, target.Bounds());
  if (clip.kind != ClipShape::None)
    area = IntersectRect(area, clip.kind == ClipShape::Rect ? clip.rect : clip.region->Bounds());
  if (IsEmptyRect(area)) return TRUE;

  Translator xlate(pxlo);
  BlitJob job;
  job.target = target;
  job.fore = rop4 & 0xFF;
  job.back = (rop4 >> 8) & 0xFF;
  job.source = &source;
  job.xlate = &xlate;
  job.sourceMap.columns = columns.data();
  job.sourceMap.rows = rows.data();
  job.sourceMap.left = dest.left;
  job.sourceMap.top = dest.top;
  job.sourceMap.cacheLeft = src.left;
  job.sourceMap.cacheRight = src.right;

  BrushSource brush;
  bool masked = job.fore != job.back;
  if (RopUsesPattern(job.fore) || RopUsesPattern(job.back) || (masked && psoMask == nullptr)) {
    bool loaded = brush.Load(pbo, target.bpp);
    if (!loaded && (RopUsesPattern(job.fore) || (masked && RopUsesPattern(job.back)))) return FALSE;
    if (loaded) {
      job.brush = &brush;
      job.brushOrigin = brushOrg;
    }
  }
  if (masked) {
    if (psoMask != nullptr) {
      if (!BitmapOf(psoMask, mask) || mask.bpp != 1) return FALSE;
      RECTL maskRect{maskPt.x, maskPt.y, maskPt.x + sw, maskPt.y + sh};
      if (!Inside(maskRect, mask.Bounds())) return FALSE;
      job.mask = &mask;
      job.maskMap = job.sourceMap;
      job.maskMap.dx = maskPt.x - src.left;
      job.maskMap.dy = maskPt.y - src.top;
    } else if (job.brush != nullptr && brush.HasMask()) {
      job.brushMask = true;
    } else {
      return FALSE;
    }
  }

  Blitter blitter(job);
  ForEachClipRect(clip, area, [&blitter](const RECTL& r) { blitter.Rect(r); });
  ++psoDest->iUniq;
  return TRUE;
}

}  // namespace
}  // namespace platform::engine

using namespace platform::engine;

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                   POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG) try {
  ROP4 rop4 = psoMask ? 0xAACC : 0xCCCC;
  if (LogEngineCall("EngStretchBlt", psoDest, psoSrc, rop4, prclDest)) return TRUE;
  if (prclDest == nullptr || prclSrc == nullptr) return FALSE;
  return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, *prclDest, *prclSrc, pptlMask, nullptr, POINTL{0, 0}, rop4);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT*, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG,
                      BRUSHOBJ* pbo, DWORD rop4) try {
  if (LogEngineCall("EngStretchBltROP", psoDest, psoSrc, rop4, prclDest)) return TRUE;
  if (prclDest == nullptr || prclSrc == nullptr) return FALSE;
  // The brush is aligned with the halftone origin, the only origin this call has.
  POINTL brushOrg = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
  return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, *prclDest, *prclSrc, pptlMask, pbo, brushOrg, rop4 & 0xFFFF);
} catch (...) {
  return platform::FailedCall(FALSE);
}
