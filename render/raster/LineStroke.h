// Cosmetic line stroking in PlaneMode: every path GDI hands DrvStrokePath
// is drawn as one-pixel lines straight into the page planes. The walk turns
// each 28.4 vertex into a page-plane pixel, clips each segment, picks the
// pen's realised brush and hands the segment to a line drawer
// (LineDrawers.h). The 600 x 1200 mode and the adjusted-lines setting add
// parallel strokes; styled lines follow the LINEATTRS style array, the
// style position running on across segments and figures of one call.
//
// Clipping is exact: no pixel is written outside the clip rectangle (right
// and bottom exclusive) nor outside the page planes, whatever the segment's
// ends. Where the segment clipping below keeps a clip edge that is outside
// the rectangle, the drawers leave that pixel out.
#pragma once

#include <cstdint>

#include "platform/WinDdi.h"

struct PDEV;

// The style position of one stroked path (see LineDrawers.h).
struct LineStyleState {
  int32_t element;        // current entry of the style array
  int32_t unitsLeft;      // style units left in that entry
  int32_t pixelsPerUnit;  // major-axis pixels per unit of the segment drawn; 0: not styled
  int32_t carry;          // percent of the current unit the previous segment used
};
static_assert(sizeof(LineStyleState) == 16);

BOOL PlaneStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                     LINEATTRS* plineattrs, MIX mix);

// A logical point to its page-plane pixel: the corner of what the page
// mapping makes of the one-pixel rectangle at the point, not clamped.
void MapPointToPage(const PDEV* pdev, POINTL* point);

// Cuts the segment to the rectangle taken inclusively on all four sides;
// FALSE when nothing is left or the ends meet. Computed in 128 bits.
BOOL ClipSegment(const RECTL* clip, POINTL* first, POINTL* second);

// One segment from `from` to `to` (page-plane pixels) inside the clip
// rectangle (page-plane pixels), with its extra strokes.
BOOL StrokeSegment(PDEV* pdev, SURFOBJ* pso, BRUSHOBJ* pbo, const RECTL* clip, POINTL from, POINTL to,
                   const LINEATTRS* plineattrs, LineStyleState* style, MIX mix);

// The same for each rectangle of a complex clip; `rects` is an 804-byte
// enumeration buffer.
BOOL StrokeSegmentInClipRects(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, void* rects, POINTL from,
                              POINTL to, const LINEATTRS* plineattrs, LineStyleState* style, MIX mix);

// The style step E of a clipped segment: major-axis pixels per style unit.
int32_t StyleStep(const PDEV* pdev, POINTL p, POINTL q, bool xMajor);
