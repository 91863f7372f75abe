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
