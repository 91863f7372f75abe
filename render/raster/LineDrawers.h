// Line drawers: one clipped segment into the page planes. Each pixel takes
// the pen's halftone tile bit (two-bit level) at its page position, so the
// pen's patterns are anchored at the page origin. Colour jobs write C, M, Y
// and K (the pen's graphics-black tiles while graphicsBlack & 0x10001 is
// 0x10000), monochrome jobs K alone.
//
// Which pixels: a horizontal run includes both ends; a vertical run leaves
// out q.y; an x-major (y-major) run computes the minor coordinate of each
// major one from the exact line equation rounded at one decimal, and leaves
// out q (a reversed, styled run goes from q down to p, both included).
//
// Styles: a styled run counts E pixels per style unit (E from the segment,
// LineStyleState.pixelsPerUnit), carries its position to the next segment,
// and skips the gap entries of the style array. The gap rule: the current
// entry is a gap when (element & 1) differs from LA_STARTGAP. A dash unit
// is drawn E + 1 pixels long and a gap unit skips E, as the counting below
// has it.
#pragma once

#include <cstdint>

#include "LineStroke.h"
#include "platform/WinDdi.h"

struct PDEV;
struct RealizedBrush;

// A clipped segment; p has the smaller major coordinate.
struct LineSegment {
  POINTL p;
  POINTL q;
  bool xMajor;
  bool vertical;
  bool horizontal;
  bool reversed;
  bool includeQ;  // q is where a clip cut the line, not its end: drawn too
};

// How the pen's tile bits T meet the plane bits D under the pixel mask M.
enum class PenWrite {
  kCopy,  // D = (T & M) | (D & ~M): the pen's ink exactly
  kOr,    // D |= T & M: the pen only adds ink (R2_MASKPEN)
  kAnd,   // D &= T | ~M: the pen only takes ink away (R2_MERGEPEN)
};

// Picks the drawer for the PDEV's depth and job colour and for the mix
// (0x0909 OR, 0x0F0F AND, else copy) and draws the segment; pixels outside
// `cut` (page-plane pixels, right and bottom exclusive) are never written,
// nor any outside the page planes. TRUE also when nothing is drawn.
BOOL DrawLineSegment(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                     LineStyleState* style, MIX mix, const RECTL& cut);

// The drawers by depth, job colour and write.
BOOL LineColor1Copy(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                    LineStyleState* style, const RECTL& cut);
BOOL LineMono1Copy(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                   LineStyleState* style, const RECTL& cut);
BOOL LineColor1Or(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                  LineStyleState* style, const RECTL& cut);
BOOL LineMono1Or(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                 LineStyleState* style, const RECTL& cut);
BOOL LineColor2Copy(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                    LineStyleState* style, const RECTL& cut);
BOOL LineMono2Copy(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                   LineStyleState* style, const RECTL& cut);
BOOL LineColor2Or(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                  LineStyleState* style, const RECTL& cut);
BOOL LineMono2Or(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                 LineStyleState* style, const RECTL& cut);
// The AND drawers that R2_MERGEPEN takes.
BOOL LineColor1And(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                   LineStyleState* style, const RECTL& cut);
BOOL LineMono1And(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                  LineStyleState* style, const RECTL& cut);
BOOL LineColor2And(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                   LineStyleState* style, const RECTL& cut);
BOOL LineMono2And(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                  LineStyleState* style, const RECTL& cut);

// The major coordinates of a run in drawing order, styled or not: calls
// plot(m) for each pixel drawn. Exposed for the tests of the dash counting.
template <class Plot>
void WalkLineRun(int64_t start, int64_t end, int direction, const LINEATTRS* plineattrs, LineStyleState* style,
                 Plot&& plot);

#include "LineRun.inl"
