// The hooks and output steps whose work is not built yet. Each hook reports
// itself: it fails with ERROR_CALL_NOT_IMPLEMENTED and changes nothing, so
// that GDI and the host see a clean refusal rather than a silent success.
#include "PendingParts.h"

#include "BlitHooks.h"
#include "DdiHooks.h"
#include "Overlay.h"
#include "PageStream.h"

namespace {

BOOL NotBuilt() {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

}  // namespace

// ---- Drawing ------------------------------------------------------------------------------

// The plane-mode blit workers (BlitHooks.h).
BOOL PlaneBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                 ROP4) {
  return NotBuilt();
}
BOOL PlaneCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) { return NotBuilt(); }
BOOL PlaneStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                     POINTL*, ULONG) {
  return NotBuilt();
}
BOOL PlaneStretchBltROP(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                        POINTL*, ULONG, BRUSHOBJ*, DWORD) {
  return NotBuilt();
}
BOOL DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) { return NotBuilt(); }
BOOL DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) { return NotBuilt(); }
BOOL DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG) {
  return NotBuilt();
}
BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return NotBuilt();
}
BOOL DrvPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX) { return NotBuilt(); }
