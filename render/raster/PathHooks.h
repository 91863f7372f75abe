// Path and area hooks (DrvStrokePath, DrvFillPath, DrvStrokeAndFillPath,
// DrvPaint). In BandingMode GDI's engine does the work; in PlaneMode the
// driver strokes paths with its own cosmetic lines (LineStroke.h), paints
// areas as one brush blit through its own DrvBitBlt, and declines path
// fills (FALSE), which GDI then fills itself through DrvPaint.
#pragma once

#include "platform/WinDdi.h"

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);

// One DrvBitBlt of the brush over the clip's bounds (the whole surface
// without a clip or with empty bounds); ROP4 0xA0A0 while ESC_BEGINDPAROP
// is in force, else the MIX through the MIX-to-ROP3 table.
BOOL PlanePaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
