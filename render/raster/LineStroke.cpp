#include "LineStroke.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "DrawingSurface.h"
#include "LineDrawers.h"
#include "PageMapping.h"
#include "Pdev.h"
#include "PlaneRaster.h"
#include "platform/WideInt.h"
#include "RealizeBrush.h"

namespace {

constexpr MIX kMixBlack = 0x0101;  // R2_BLACK in both bytes
constexpr MIX kMixNop = 0x0B0B;    // R2_NOP in both bytes
constexpr ULONG kPatternBrush = 0xFFFFFFFF;

constexpr int kClipBatch = 50;
struct ClipBatch {
  ULONG c;
  RECTL arcl[kClipBatch];
};
static_assert(sizeof(ClipBatch) == 804);

bool StyledLine(const LINEATTRS* a) { return a && (a->fl & LA_STYLED) && a->cstyle > 0 && a->pstyle; }

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// 28.4 to the nearest pixel, halves upward.
LONG FixToPixel(FIX v) { return ((v >> 3) + 1) >> 1; }

// The pen: GDI's realisation, a pattern brush's realisation, or the PDEV's
// solid-brush cache for the brush's colour. A colour the mix forces (black)
// is always taken from the cache: GDI's realisation is of the pen's own
// colour.
const RealizedBrush* PenOf(PDEV* pdev, SURFOBJ* pso, BRUSHOBJ* pbo, bool colourForced) {
  if (!colourForced && pbo->pvRbrush) return static_cast<const RealizedBrush*>(pbo->pvRbrush);
  if (!colourForced && pbo->iSolidColor == kPatternBrush)
    return static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  const ULONG color = pbo->iSolidColor;
  if (static_cast<uint32_t>(pdev->solidBrushColor) != color || !pdev->solidBrush) {
    pdev->solidBrushColor = static_cast<int32_t>(color);
    if (!RealizeBrushRecord(nullptr, pso, nullptr, nullptr, nullptr, color | kBrushSolidColor)) {
      pdev->solidBrushColor = -1;
      return nullptr;
    }
  }
  return static_cast<const RealizedBrush*>(pdev->solidBrush);
}

// The clip rectangle moved for an extra stroke: by +n both edges of the axis
// move; by -n an edge moves only when it is at least n.
RECTL MovedClip(const RECTL& r, LONG dx, LONG dy) {
  auto move = [](LONG edge, LONG by) { return by >= 0 || edge > -by - 1 ? edge + by : edge; };
  return {move(r.left, dx), move(r.top, dy), move(r.right, dx), move(r.bottom, dy)};
}

struct ExtraStroke {
  LONG dx, dy;
  bool advancesStyle;  // the shared style state runs on from this stroke
};

// The extra strokes of a clipped segment, in drawing order.
int ExtraStrokes(const PDEV* pdev, const POINTL& p, bool xMajor, bool horizontal, bool vertical, ExtraStroke* out) {
  const bool adjusted = (pdev->devmode.Private.DetailFlags & kDetailAdjustLine) != 0;
  int n = 0;
  if (Is600x1200(pdev)) {
    if (!xMajor) return 0;
    out[n++] = {0, horizontal && p.y == 0 ? 1 : -1, true};
    if (adjusted) {
      out[n++] = {0, horizontal && p.y <= 1 ? 2 : -2, true};
      out[n++] = {0, horizontal && p.y <= 2 ? 3 : -3, false};
    }
    return n;
  }
  if (!adjusted) return 0;
  if (horizontal && p.y == 0)
    out[n++] = {0, 1, false};
  else if (vertical && p.x == 0)
    out[n++] = {1, 0, false};
  else if (xMajor)
    out[n++] = {0, -1, false};
  else
    out[n++] = {-1, 0, false};
  return n;
}

// The page planes' pixel area.
RECTL PlaneArea(const PDEV* pdev) {
  PageTarget page{};
  if (!GetPageTarget(pdev, FamilyOf(pdev), &page)) return RECTL{0, 0, 0, 0};
  return RECTL{0, 0, static_cast<LONG>(std::min<int64_t>(page.pixels, LONG_MAX)),
               static_cast<LONG>(std::min<int64_t>(page.lines, LONG_MAX))};
}

}  // namespace

void MapPointToPage(const PDEV* pdev, POINTL* point) {
  RECTL r{point->x, point->y, point->x + 1, point->y + 1};
  MapRectToPageUnclamped(pdev, &r);
  *point = POINTL{r.left, r.top};
}

BOOL ClipSegment(const RECTL* clip, POINTL* first, POINTL* second) {
  using Wide = platform::WideInt;
  const Wide x1 = first->x, y1 = first->y, x2 = second->x, y2 = second->y;
  const Wide left = clip->left, top = clip->top, right = clip->right, bottom = clip->bottom;
  auto code = [&](Wide x, Wide y) {
    return (x < left ? 1 : x > right ? 2 : 0) | (y < top ? 4 : y > bottom ? 8 : 0);
  };
  auto floorDiv = [](Wide a, Wide b) {
    Wide q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
  };
  // Each end outside is moved along the segment onto the edge it lies
  // beyond, then onto the other axis's edge if it is still outside; the
  // crossings come from the original ends, rounded down, so that a crossing
  // inside an edge's span stays inside it. Ends beyond one edge together
  // mean nothing is left.
  Wide p[2][2] = {{x1, y1}, {x2, y2}};
  for (int end = 0; end < 2; ++end) {
    Wide& x = p[end][0];
    Wide& y = p[end][1];
    for (int step = 0; step < 2; ++step) {
      const int c = code(x, y);
      if (c == 0) break;
      if (c & code(p[1 - end][0], p[1 - end][1])) return FALSE;
      if (c & 3) {
        const Wide edge = (c & 1) ? left : right;
        y = y1 + floorDiv((y2 - y1) * (edge - x1), x2 - x1);
        x = edge;
      } else {
        const Wide edge = (c & 4) ? top : bottom;
        x = x1 + floorDiv((x2 - x1) * (edge - y1), y2 - y1);
        y = edge;
      }
    }
    if (code(x, y) != 0) return FALSE;
  }
  *first = POINTL{static_cast<LONG>(p[0][0]), static_cast<LONG>(p[0][1])};
  *second = POINTL{static_cast<LONG>(p[1][0]), static_cast<LONG>(p[1][1])};
  return p[0][0] != p[1][0] || p[0][1] != p[1][1];
}

int32_t StyleStep(const PDEV* pdev, POINTL p, POINTL q, bool xMajor) {
  const int64_t h = IsDoubled300(pdev) ? 600 : pdev->resolution;
  const int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
  const int64_t i = Is600x1200(pdev) ? dy / 2 : dy;
  const int64_t squares = i * i + dx * dx;
  // The smallest J from max(|Dx|, |I|) up with J x J >= I x I + Dx x Dx;
  // at least 1, so that a one-pixel segment has a step too.
  int64_t j = std::max<int64_t>({std::llabs(dx), std::llabs(i), 1});
  const int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(squares)));
  j = std::max(j, root > 1 ? root - 1 : 1);
  while (j * j < squares) ++j;
  const int64_t e = (xMajor ? dx : dy) * h / (j * 25);
  return static_cast<int32_t>(std::min<int64_t>(std::llabs(e), INT32_MAX));
}

BOOL StrokeSegment(PDEV* pdev, SURFOBJ* pso, BRUSHOBJ* pbo, const RECTL* clip, POINTL from, POINTL to,
                   const LINEATTRS* plineattrs, LineStyleState* style, MIX mix) {
  if (from.x == to.x && from.y == to.y) return TRUE;
  const bool styled = StyledLine(plineattrs);
  // Major axis: at 600 x 1200 (lines doubled) x-major up to a slope of 2.
  const int64_t dx = static_cast<int64_t>(to.x) - from.x;
  bool xMajor = false;
  if (dx != 0) {
    const int64_t slope = (static_cast<int64_t>(to.y) - from.y) / dx;
    xMajor = Is600x1200(pdev) ? slope > -2 && slope < 2 : slope == 0;
  }
  LineSegment s{from, to, xMajor, false, false, false, false};
  const LONG fromMajor = xMajor ? from.x : from.y, toMajor = xMajor ? to.x : to.y;
  if (toMajor < fromMajor) {
    std::swap(s.p, s.q);
    s.reversed = styled;
  }
  const POINTL end = s.q;
  if (!ClipSegment(clip, &s.p, &s.q)) return TRUE;
  // A clip edge that cuts the line keeps its pixel (the exact cut below
  // drops it when it lies outside).
  s.includeQ = s.q.x != end.x || s.q.y != end.y;
  s.horizontal = s.p.y == s.q.y;
  s.vertical = s.p.x == s.q.x;

  ExtraStroke extras[3];
  const int extraCount = ExtraStrokes(pdev, s.p, xMajor, s.horizontal, s.vertical, extras);

  const RealizedBrush* pen = PenOf(pdev, pso, pbo, (mix & 0xFFFF) == kMixBlack);
  if (!pen) return FALSE;
  pdev->inkMask |= pen->inkFlags;

  if (styled) {
    style->pixelsPerUnit = StyleStep(pdev, s.p, s.q, xMajor);
    s.horizontal = s.vertical = false;
  }
  // Nothing outside the clip rectangle or the planes is written.
  const RECTL cut = Intersect(*clip, PlaneArea(pdev));
  const LineStyleState start = *style;
  BOOL result = DrawLineSegment(pdev, s, pen, plineattrs, style, mix, cut);
  for (int k = 0; k < extraCount; ++k) {
    const ExtraStroke& e = extras[k];
    LineSegment moved = s;
    moved.p = POINTL{s.p.x + e.dx, s.p.y + e.dy};
    moved.q = POINTL{s.q.x + e.dx, s.q.y + e.dy};
    const RECTL movedClip = MovedClip(*clip, e.dx, e.dy);
    if (!ClipSegment(&movedClip, &moved.p, &moved.q)) continue;
    if (!styled) {
      moved.horizontal = moved.p.y == moved.q.y;
      moved.vertical = moved.p.x == moved.q.x;
    }
    LineStyleState own = start;
    result = DrawLineSegment(pdev, moved, pen, plineattrs, &own, mix, cut);
    if (e.advancesStyle) *style = own;
  }
  return result;
}

BOOL StrokeSegmentInClipRects(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, void* rects, POINTL from,
                              POINTL to, const LINEATTRS* plineattrs, LineStyleState* style, MIX mix) {
  auto* batch = static_cast<ClipBatch*>(rects);
  const RECTL& bounds = pco->rclBounds;
  BOOL result = TRUE;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, kClipBatch);
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(pco, sizeof(ClipBatch), reinterpret_cast<ULONG*>(batch));
    const ULONG count = std::min<ULONG>(batch->c, kClipBatch);
    for (ULONG i = 0; i < count; ++i) {
      const RECTL& r = batch->arcl[i];
      if (r.left > bounds.right || r.top > bounds.bottom || r.right < bounds.left || r.bottom < bounds.top) continue;
      RECTL clip = Intersect(r, bounds);
      MapRectToPage(pdev, &clip);
      result = StrokeSegment(pdev, pso, pbo, &clip, from, to, plineattrs, style, mix);
    }
  }
  return result;
}

BOOL PlaneStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                     LINEATTRS* plineattrs, MIX mix) {
  if (!pbo) return FALSE;
  // The mix: R2_NOP draws nothing, R2_BLACK draws black whatever the pen.
  // R2_MERGEPEN keeps the pen and only takes ink away (the AND drawers).
  if ((mix & 0xFFFF) == kMixNop) return TRUE;
  const ULONG savedColor = pbo->iSolidColor;
  if ((mix & 0xFFFF) == kMixBlack) pbo->iSolidColor = 0;
  struct Restore {
    BRUSHOBJ* pbo;
    ULONG color;
    ~Restore() { pbo->iSolidColor = color; }
  } restore{pbo, savedColor};

  if (!IsDeviceSurface(pso)) return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  PDEV* pdev = SurfacePdev(pso);
  if (!pdev || !ppo) return FALSE;

  // The clip rectangle of a clip that is not complex: its bounds, or the
  // whole surface when nothing is clipped.
  RECTL bounds{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  if (pco && pco->iDComplexity != DC_TRIVIAL) bounds = pco->rclBounds;
  MapRectToPage(pdev, &bounds);
  const bool complexClip = pco && pco->iDComplexity == DC_COMPLEX;
  ClipBatch rects;

  LineStyleState style{0, StyledLine(plineattrs) ? plineattrs->pstyle[0].l : 0, 0, 0};
  BOOL result = TRUE;
  auto segment = [&](POINTL a, POINTL b) {
    result = complexClip ? StrokeSegmentInClipRects(pdev, pso, pco, pbo, &rects, a, b, plineattrs, &style, mix)
                         : StrokeSegment(pdev, pso, pbo, &bounds, a, b, plineattrs, &style, mix);
  };
  auto point = [&](const POINTFIX& f) {
    POINTL p{FixToPixel(f.x), FixToPixel(f.y)};
    MapPointToPage(pdev, &p);
    return p;
  };

  bool open = false;
  POINTL figureStart{}, current{};
  PATHOBJ_vEnumStart(ppo);
  BOOL more = TRUE;
  while (more) {
    PATHDATA data{};
    more = PATHOBJ_bEnum(ppo, &data);
    if (data.count == 0 || !data.pptfx) continue;
    ULONG i = 0;
    if (!open || (data.flags & PD_BEGINSUBPATH)) {
      figureStart = current = point(data.pptfx[0]);
      open = true;
      i = 1;
    }
    for (; i < data.count; ++i) {
      const POINTL next = point(data.pptfx[i]);
      segment(current, next);
      current = next;
    }
    if (data.flags & PD_CLOSEFIGURE) segment(figureStart, current);
    if (data.flags & PD_ENDSUBPATH) open = false;
  }
  return result;
}
