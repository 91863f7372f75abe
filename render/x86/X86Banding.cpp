#include "X86Banding.h"

#include "BlitHooks.h"
#include "DdiHooks.h"
#include "DrawingSurface.h"
#include "LineStroke.h"
#include "PathHooks.h"
#include "SourceConversion.h"
#include "Surfaces.h"
#include "TextOutput.h"

// The band bitmap is the primary surface: locked for its whole life into
// bandSurfObj, its device data the PDEV, no device surface.
HSURF EnableBandingSurface(PDEV* pdev) {
  if (!AllocateBandMemory(pdev)) return nullptr;
  auto fail = [&]() -> HSURF {
    FreePagePlanes(pdev);
    ReleaseBandingSurface(pdev);  // unlocks the bitmap before it deletes it
    return nullptr;
  };
  if (!CreateBandBitmap(pdev)) return fail();
  pdev->deviceSurface = nullptr;
  if (!EngMarkBandingSurface(pdev->surface)) return fail();
  pdev->state |= kStateBandSurface;
  return pdev->surface;
}

namespace x86 {

namespace {

// The PDEV of a bitmap target: its device data.
PDEV* BitmapPdev(SURFOBJ* pso) { return CheckedPdev(pso); }

// The banding blits' source: a converted copy when the PDEV asks for one and
// the copy can be made, else the source as given.
class BlitSource {
 public:
  BlitSource(PDEV* pdev, SURFOBJ* source, XLATEOBJ* xlate) : m_source(source), m_xlate(xlate) {
    if (pdev && pdev->convertSources && ConvertSourceBitmap(source, xlate, &m_copy)) {
      m_source = m_copy.surface;
      if (m_copy.translated) m_xlate = nullptr;
    }
  }
  ~BlitSource() { ReleaseConvertedSource(&m_copy); }
  BlitSource(const BlitSource&) = delete;
  BlitSource& operator=(const BlitSource&) = delete;
  SURFOBJ* Surface() const { return m_source; }
  XLATEOBJ* Xlate() const { return m_xlate; }

 private:
  ConvertedSource m_copy;
  SURFOBJ* m_source;
  XLATEOBJ* m_xlate;
};

// The engine draws a bitmap target; a target without the PDEV behind it is
// taken as banding, as the shared hooks take it.
bool BandingTarget(SURFOBJ* pso) {
  PDEV* pdev = BitmapPdev(pso);
  return !pdev || IsBandingMode(pdev);
}

}  // namespace

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev || !pptl) return FALSE;
  if (!AdvanceBand(pdev, pso, pptl)) return FALSE;
  // The next band starts white on the surface GDI draws on: the band bitmap.
  RECTL band{0, 0, static_cast<LONG>(pdev->bandWidth), static_cast<LONG>(pdev->bandHeight)};
  return EngEraseSurface(pso, &band, 0xFFFFFF);
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (IsDeviceSurface(psoTrg))
    return ::DrvBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  BlitSource source(BitmapPdev(psoTrg), psoSrc, pxlo);
  return EngBitBlt(psoTrg, source.Surface(), psoMask, pco, source.Xlate(), prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                   rop4);
}

BOOL DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc) {
  if (IsDeviceSurface(psoDst) || IsDeviceSurface(psoSrc))
    return ::DrvCopyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
  BlitSource source(BitmapPdev(psoDst), psoSrc, pxlo);
  return EngCopyBits(psoDst, source.Surface(), pco, source.Xlate(), prclDst, pptlSrc);
}

BOOL DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  if (IsDeviceSurface(psoDst))
    return ::DrvStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
  BlitSource source(BitmapPdev(psoDst), psoSrc, pxlo);
  return EngStretchBlt(psoDst, source.Surface(), psoMask, pco, source.Xlate(), pca, pptlHTOrg, prclDst, prclSrc,
                       pptlMask, iMode);
}

// NOTE: a bitmap target in PlaneMode is reported drawn and left as it is.
BOOL DrvStretchBltROP(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  if (IsDeviceSurface(psoDst))
    return ::DrvStretchBltROP(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode,
                              pbo, rop4);
  if (!BandingTarget(psoDst)) return TRUE;
  return EngStretchBltROP(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode, pbo,
                          rop4);
}

// NOTE: as DrvStretchBltROP, text on a bitmap target in PlaneMode is
// reported drawn and left out.
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  if (IsDeviceSurface(pso))
    return ::DrvTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  if (!BandingTarget(pso)) return TRUE;
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  if (IsDeviceSurface(pso)) return ::DrvStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  if (!BandingTarget(pso)) return PlaneStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (IsDeviceSurface(pso)) return ::DrvPaint(pso, pco, pbo, pptlBrushOrg, mix);
  if (!BandingTarget(pso)) return PlanePaint(pso, pco, pbo, pptlBrushOrg, mix);
  return EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

}  // namespace x86
