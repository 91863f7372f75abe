/*
 * Sends GDI's path and paint hooks by the PDEV's mode. In banding mode the engine's own routines
 * draw: a BandLock is held around strokes and paints, and a failed lock fails the call. Outside
 * banding mode strokes go to the plane stroker and paints to PlanePaint, which turns the paint
 * into a single brush-only DrvBitBlt. Fills and stroke-and-fills are refused there.
 */
#include "PathHooks.h"

#include "BlitHooks.h"
#include "DrawingSurface.h"
#include "LineStroke.h"
#include "Pdev.h"
#include "TextOutput.h"

namespace {

// Pattern AND destination in both halves of the ROP4, so a mask would change nothing.
constexpr ROP4 kBrushAndDestination = 0xA0A0;

}  // namespace

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  if (!IsBandingMode(pdev)) return PlaneStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  BandLock band(pdev);
  // A lock that yields no band surface fails the stroke; there is no retry on the device surface.
  if (!band.Get()) return FALSE;
  return EngStrokePath(band.Get(), ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  PDEV* pdev = CheckedPdev(pso);
  // A null PDEV and plane mode both give FALSE here.
  if (!pdev || !IsBandingMode(pdev)) return FALSE;
  return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev || !IsBandingMode(pdev)) return FALSE;
  return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PDEV* pdev = CheckedPdev(pso);
  if (!pdev) return FALSE;
  if (!IsBandingMode(pdev)) return PlanePaint(pso, pco, pbo, pptlBrushOrg, mix);
  BandLock band(pdev);
  if (!band.Get()) return FALSE;
  return EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

BOOL PlanePaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PDEV* pdev = SurfacePdev(pso);
  if (!pdev) return FALSE;
  RECTL area{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  // Bounds that are empty in either axis leave the whole surface as the area.
  if (pco && pco->rclBounds.top < pco->rclBounds.bottom && pco->rclBounds.left < pco->rclBounds.right)
    area = pco->rclBounds;
  const ROP4 rop4 = (pdev->state & kStateBeginDpaRop) ? kBrushAndDestination : MixToRop4(mix);
  // No source, mask or translation: only the brush and ROP reach DrvBitBlt, and the clip still
  // limits what is drawn.
  return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &area, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}
