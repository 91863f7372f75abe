// Paths: the host's PathObject, the PATHOBJ services, scan conversion and
// cosmetic lines, and the area services EngFillPath, EngStrokePath,
// EngStrokeAndFillPath and EngPaint.
//
// Coordinates are 28.4 fixed point whose integer points are pixel centres.
// A fill covers the pixels whose centres lie inside the path (alternate or
// winding rule), a centre on a left or top edge inside and on a right or
// bottom edge outside, so a rectangle through the corners (l, t) and (r, b)
// fills exactly the pixels l..r-1 and t..b-1. A cosmetic line runs from its
// first point, rounded to the nearest pixel, up to but not including its last
// point; each step moves one pixel along the major axis and the minor
// coordinate is rounded to the nearest pixel, halves away from the start.
// Styles follow LINEATTRS in units of denStyleStep / xStyleStep pixels along
// x-major lines (yStyleStep for y-major ones), running on across segments
// and figures of one call.
//
// Both kinds of drawing become a region of pixels that is painted with the
// brush, so every pixel is written once per call.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CallFailure.h"
#include "platform/WideInt.h"
#include "EngineRaster.h"

namespace platform::engine {

struct PathSegment {
  bool bezier = false;
  POINTFIX c1{};
  POINTFIX c2{};
  POINTFIX end{};
};

struct PathFigure {
  POINTFIX start{};
  std::vector<PathSegment> segments;
  bool closed = false;
};

struct PathRecord {
  FLONG flags = 0;
  std::vector<POINTFIX> points;
};

struct PathState {
  PATHOBJ po{};
  std::vector<PathFigure> figures;
  bool figureOpen = false;
  std::vector<PathRecord> records;
  std::size_t next = 0;
  bool started = false;
};

namespace {

Registry<PathState>& Paths() {
  static Registry<PathState> registry;
  return registry;
}

void UpdateHeader(PathState& s) {
  s.po.fl = PO_ALL_INTEGERS;
  s.po.cCurves = 0;
  auto integral = [&s](const POINTFIX& p) {
    if ((p.x & 15) || (p.y & 15)) s.po.fl &= ~PO_ALL_INTEGERS;
  };
  for (const PathFigure& f : s.figures) {
    integral(f.start);
    for (const PathSegment& seg : f.segments) {
      ++s.po.cCurves;
      if (seg.bezier) {
        s.po.fl |= PO_BEZIERS;
        integral(seg.c1);
        integral(seg.c2);
      }
      integral(seg.end);
    }
  }
  s.started = false;
}

// Records of one figure: the start point opens the first record (alone when
// a Bézier follows); runs of lines and of Béziers make one record each.
void BuildRecords(PathState& s) {
  s.records.clear();
  for (const PathFigure& f : s.figures) {
    PathRecord head;
    head.flags = PD_BEGINSUBPATH;
    head.points.push_back(f.start);
    std::size_t i = 0;
    while (i < f.segments.size() && !f.segments[i].bezier) head.points.push_back(f.segments[i++].end);
    s.records.push_back(std::move(head));
    while (i < f.segments.size()) {
      PathRecord rec;
      bool bezier = f.segments[i].bezier;
      if (bezier) rec.flags = PD_BEZIERS;
      for (; i < f.segments.size() && f.segments[i].bezier == bezier; ++i) {
        if (bezier) {
          rec.points.push_back(f.segments[i].c1);
          rec.points.push_back(f.segments[i].c2);
        }
        rec.points.push_back(f.segments[i].end);
      }
      s.records.push_back(std::move(rec));
    }
    s.records.back().flags |= PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
  }
  s.next = 0;
  s.started = true;
}

POINTFIX BezierPoint(const POINTFIX& p0, const POINTFIX& p1, const POINTFIX& p2, const POINTFIX& p3, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {static_cast<FIX>(std::llround(a * p0.x + b * p1.x + c * p2.x + d * p3.x)),
          static_cast<FIX>(std::llround(a * p0.y + b * p1.y + c * p2.y + d * p3.y))};
}

// Points of a Bézier after its start, in steps short enough that the chords
// stay well within a pixel of the curve.
void FlattenBezier(POINTFIX p0, const PathSegment& seg, std::vector<POINTFIX>& out) {
  auto length = [](const POINTFIX& a, const POINTFIX& b) {
    return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y) / 16.0;
  };
  double polygon = length(p0, seg.c1) + length(seg.c1, seg.c2) + length(seg.c2, seg.end);
  int steps = static_cast<int>(std::ceil(std::sqrt(polygon) * 2.0));
  steps = std::clamp(steps, 1, 1024);
  for (int i = 1; i < steps; ++i)
    out.push_back(BezierPoint(p0, seg.c1, seg.c2, seg.end, static_cast<double>(i) / steps));
  out.push_back(seg.end);
}

struct Polyline {
  std::vector<POINTFIX> points;
  bool closed = false;
};

std::vector<Polyline> Flattened(const PathState& s) {
  std::vector<Polyline> out;
  for (const PathFigure& f : s.figures) {
    Polyline line;
    line.closed = f.closed;
    line.points.push_back(f.start);
    for (const PathSegment& seg : f.segments) {
      if (seg.bezier)
        FlattenBezier(line.points.back(), seg, line.points);
      else
        line.points.push_back(seg.end);
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Floor of a / b for b > 0.
std::int64_t FloorDiv(platform::WideInt a, platform::WideInt b) {
  platform::WideInt q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return static_cast<std::int64_t>(q);
}
std::int64_t CeilDiv(platform::WideInt a, platform::WideInt b) { return -FloorDiv(-a, b); }

struct Edge {
  FIX x0, y0, x1, y1;  // y0 < y1
  int direction;       // +1 downward, -1 upward
  std::int64_t rowStart, rowEnd;
};

// The pixels inside the path, limited to `bounds`.
Region FillRegion(const std::vector<Polyline>& lines, bool winding, const RECTL& bounds) {
  std::vector<Edge> edges;
  for (const Polyline& line : lines) {
    std::size_t n = line.points.size();
    for (std::size_t i = 0; i < n; ++i) {
      POINTFIX a = line.points[i], b = line.points[(i + 1) % n];
      if (a.y == b.y) continue;
      Edge e;
      e.direction = a.y < b.y ? 1 : -1;
      if (a.y > b.y) std::swap(a, b);
      e.x0 = a.x;
      e.y0 = a.y;
      e.x1 = b.x;
      e.y1 = b.y;
      // Rows whose centre 16 y lies in [y0, y1).
      e.rowStart = CeilDiv(e.y0, 16);
      e.rowEnd = CeilDiv(e.y1, 16);
      if (e.rowStart < e.rowEnd) edges.push_back(e);
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rowStart < b.rowStart; });

  std::vector<Span> spans;
  std::vector<const Edge*> active;
  std::vector<std::pair<std::int64_t, int>> crossings;
  std::size_t next = 0;
  std::int64_t top = bounds.top;
  if (!edges.empty()) top = std::max<std::int64_t>(top, edges.front().rowStart);
  for (std::int64_t y = top; y < bounds.bottom; ++y) {
    while (next < edges.size() && edges[next].rowStart <= y) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->rowEnd <= y; }),
                 active.end());
    if (active.empty()) {
      if (next >= edges.size()) break;
      y = std::max(y, edges[next].rowStart - 1);  // straight to the next edge's first row
      continue;
    }
    crossings.clear();
    platform::WideInt centre = platform::WideInt(y) * 16;
    for (const Edge* e : active) {
      platform::WideInt dy = e->y1 - e->y0;
      platform::WideInt num = static_cast<platform::WideInt>(e->x0) * dy + (centre - e->y0) * (e->x1 - e->x0);
      crossings.push_back({CeilDiv(num, dy * 16), e->direction});  // first pixel at or right of the crossing
    }
    std::sort(crossings.begin(), crossings.end());
    int count = 0;
    std::int64_t start = 0;
    for (const auto& [x, direction] : crossings) {
      bool wasInside = winding ? count != 0 : (count & 1) != 0;
      count += winding ? direction : 1;
      bool inside = winding ? count != 0 : (count & 1) != 0;
      if (!wasInside && inside) {
        start = x;
      } else if (wasInside && !inside) {
        std::int64_t x0 = std::max<std::int64_t>(start, bounds.left), x1 = std::min<std::int64_t>(x, bounds.right);
        if (x0 < x1) spans.push_back({static_cast<LONG>(y), static_cast<LONG>(x0), static_cast<LONG>(x1)});
      }
    }
  }
  return RegionAccess::FromSpans(std::move(spans));
}

struct StyleWalk {
  bool styled = false;
  bool alternate = false;
  bool startGap = false;
  std::vector<std::int64_t> ends;  // cumulative ends of the dashes and gaps, in 1/den units
  std::int64_t total = 0;
  std::int64_t position = 0;
  LONG stepX = 1, stepY = 1;

  bool On(std::int64_t pos, std::int64_t pixelIndex) const {
    if (alternate) return (pixelIndex & 1) == 0;
    if (!styled) return true;
    std::int64_t p = pos % total;
    std::size_t k = 0;
    while (k < ends.size() && p >= ends[k]) ++k;
    return ((k & 1) == 0) != startGap;
  }
};

void AddPixel(std::vector<Span>& spans, LONG x, LONG y) {
  if (!spans.empty()) {
    Span& last = spans.back();
    if (last.y == y && last.x1 == x) {
      ++last.x1;
      return;
    }
    if (last.y == y && last.x0 == x + 1) {
      --last.x0;
      return;
    }
  }
  spans.push_back({y, x, x + 1});
}

LONG RoundFix(FIX v) { return ((v >> 3) + 1) >> 1; }

// Pixels of one segment from a to b (b excluded), inside `bounds`.
void StrokeSegment(POINTL a, POINTL b, const RECTL& bounds, StyleWalk& style, std::int64_t& pixelIndex,
                   std::vector<Span>& spans) {
  std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x, dy = static_cast<std::int64_t>(b.y) - a.y;
  std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  std::int64_t steps = std::max(adx, ady);
  if (steps == 0) return;
  bool xMajor = adx >= ady;
  std::int64_t majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
  int majorSign = majorDelta < 0 ? -1 : 1;
  std::int64_t majorStart = xMajor ? a.x : a.y, minorStart = xMajor ? a.y : a.x;
  std::int64_t lo = xMajor ? bounds.left : bounds.top, hi = xMajor ? bounds.right : bounds.bottom;
  // Steps whose major coordinate lies in [lo, hi).
  std::int64_t first = 0, last = steps - 1;
  if (majorSign > 0) {
    first = std::max<std::int64_t>(first, lo - majorStart);
    last = std::min<std::int64_t>(last, hi - 1 - majorStart);
  } else {
    first = std::max<std::int64_t>(first, majorStart - (hi - 1));
    last = std::min<std::int64_t>(last, majorStart - lo);
  }
  std::int64_t step = xMajor ? style.stepX : style.stepY;
  for (std::int64_t i = first; i <= last; ++i) {
    std::int64_t major = majorStart + majorSign * i;
    std::int64_t scaled = 2 * i * (minorDelta < 0 ? -minorDelta : minorDelta) + steps;
    std::int64_t offset = scaled / (2 * steps);
    std::int64_t minor = minorStart + (minorDelta < 0 ? -offset : offset);
    LONG x = static_cast<LONG>(xMajor ? major : minor), y = static_cast<LONG>(xMajor ? minor : major);
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) continue;
    if (style.On(style.position + i * step, pixelIndex + i)) AddPixel(spans, x, y);
  }
  style.position += steps * step;
  pixelIndex += steps;
}

Region StrokeRegion(const std::vector<Polyline>& lines, const LINEATTRS* attrs, const DeviceState& device,
                    const RECTL& bounds) {
  StyleWalk style;
  style.stepX = device.styleX;
  style.stepY = device.styleY;
  if (attrs != nullptr) {
    style.alternate = (attrs->fl & LA_ALTERNATE) != 0;
    style.startGap = (attrs->fl & LA_STARTGAP) != 0;
    if ((attrs->fl & LA_STYLED) && attrs->cstyle > 0 && attrs->pstyle != nullptr) {
      std::int64_t sum = 0;
      for (ULONG k = 0; k < attrs->cstyle; ++k) {
        LONG units = attrs->pstyle[k].l > 0 ? attrs->pstyle[k].l : 1;
        sum += static_cast<std::int64_t>(units) * device.styleDen;
        style.ends.push_back(sum);
      }
      style.total = sum;
      style.styled = true;
    }
  }
  std::vector<Span> spans;
  std::int64_t pixelIndex = 0;
  for (const Polyline& line : lines) {
    std::vector<POINTL> pts;
    for (const POINTFIX& p : line.points) pts.push_back({RoundFix(p.x), RoundFix(p.y)});
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
      StrokeSegment(pts[i], pts[i + 1], bounds, style, pixelIndex, spans);
    if (line.closed && pts.size() > 1) StrokeSegment(pts.back(), pts.front(), bounds, style, pixelIndex, spans);
  }
  return RegionAccess::FromSpans(std::move(spans));
}

DeviceState DeviceOf(SURFOBJ* pso) {
  DeviceTarget target;
  if (!DeviceTargetOf(pso, target)) return DeviceState{};
  return target.device;
}

// The area a call may draw on: the surface cut to the clip's bounds.
RECTL DrawBounds(SURFOBJ* pso, const ClipShape& clip) {
  RECTL bounds{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  if (clip.kind == ClipShape::Rect) bounds = IntersectRect(bounds, clip.rect);
  if (clip.kind == ClipShape::Complex) bounds = IntersectRect(bounds, clip.region->Bounds());
  return bounds;
}

// A mix whose background differs needs a brush mask; without one the
// foreground applies everywhere.
ROP4 BrushRop4(BRUSHOBJ* pbo, MIX mix) {
  ROP4 rop4 = MixToRop4(mix);
  if ((rop4 & 0xFF) == ((rop4 >> 8) & 0xFF)) return rop4;
  BrushState* brush = FindBrush(pbo);
  if (brush != nullptr && brush->kind == BrushKind::Pattern && brush->mask != nullptr) return rop4;
  return (rop4 & 0xFF) * 0x101u;
}

BOOL FillPath(SURFOBJ* pso, PathState* path, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL org, MIX mix, FLONG options) try {
  ClipShape clip;
  if (pso == nullptr || path == nullptr || !ClipShapeOf(pco, clip)) return FALSE;
  RECTL bounds = DrawBounds(pso, clip);
  if (IsEmptyRect(bounds)) return TRUE;
  Region area = FillRegion(Flattened(*path), (options & FP_WINDINGMODE) != 0, bounds);
  if (clip.kind == ClipShape::Complex) area = area.Intersect(*clip.region);
  return PaintArea(pso, area, pbo, org, BrushRop4(pbo, mix));
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL StrokePath(SURFOBJ* pso, PathState* path, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL org, LINEATTRS* attrs, MIX mix) try {
  ClipShape clip;
  if (pso == nullptr || path == nullptr || !ClipShapeOf(pco, clip)) return FALSE;
  RECTL bounds = DrawBounds(pso, clip);
  if (IsEmptyRect(bounds)) return TRUE;
  Region area = StrokeRegion(Flattened(*path), attrs, DeviceOf(pso), bounds);
  if (clip.kind == ClipShape::Complex) area = area.Intersect(*clip.region);
  return PaintArea(pso, area, pbo, org, BrushRop4(pbo, mix));
} catch (...) {
  return platform::FailedCall(FALSE);
}

}  // namespace

Region FillFigures(const std::vector<std::vector<POINTFIX>>& figures, bool winding, const RECTL& bounds) {
  std::vector<Polyline> lines;
  for (const auto& f : figures) {
    Polyline line;
    line.points = f;
    line.closed = true;
    lines.push_back(std::move(line));
  }
  return FillRegion(lines, winding, bounds);
}

// ---- Host objects ---------------------------------------------------------------------------------
PathObject::PathObject() : m_state(new PathState) {
  Paths().Add(&m_state->po, m_state);
  UpdateHeader(*m_state);
}

PathObject::PathObject(PathObject&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }

PathObject& PathObject::operator=(PathObject&& other) noexcept {
  std::swap(m_state, other.m_state);
  return *this;
}

PathObject::~PathObject() {
  if (m_state == nullptr) return;
  Paths().Remove(&m_state->po);
  delete m_state;
}

void PathObject::MoveTo(POINTFIX point) {
  PathFigure figure;
  figure.start = point;
  m_state->figures.push_back(figure);
  m_state->figureOpen = true;
  UpdateHeader(*m_state);
}

void PathObject::LineTo(POINTFIX point) {
  if (!m_state->figureOpen) MoveTo(m_state->figures.empty() ? POINTFIX{0, 0} : m_state->figures.back().start);
  PathSegment seg;
  seg.end = point;
  m_state->figures.back().segments.push_back(seg);
  UpdateHeader(*m_state);
}

void PathObject::BezierTo(POINTFIX control1, POINTFIX control2, POINTFIX end) {
  if (!m_state->figureOpen) MoveTo(m_state->figures.empty() ? POINTFIX{0, 0} : m_state->figures.back().start);
  PathSegment seg;
  seg.bezier = true;
  seg.c1 = control1;
  seg.c2 = control2;
  seg.end = end;
  m_state->figures.back().segments.push_back(seg);
  UpdateHeader(*m_state);
}

void PathObject::CloseFigure() {
  if (!m_state->figureOpen) return;
  m_state->figures.back().closed = true;
  m_state->figureOpen = false;
  UpdateHeader(*m_state);
}

void PathObject::AddRectangle(const RECTL& rect) {
  MoveTo({LTOFX(rect.left), LTOFX(rect.top)});
  LineTo({LTOFX(rect.right), LTOFX(rect.top)});
  LineTo({LTOFX(rect.right), LTOFX(rect.bottom)});
  LineTo({LTOFX(rect.left), LTOFX(rect.bottom)});
  CloseFigure();
}

void PathObject::AddPolygon(std::span<const POINTL> pixels) {
  if (pixels.empty()) return;
  MoveTo({LTOFX(pixels[0].x), LTOFX(pixels[0].y)});
  for (std::size_t i = 1; i < pixels.size(); ++i) LineTo({LTOFX(pixels[i].x), LTOFX(pixels[i].y)});
  CloseFigure();
}

void PathObject::Flatten() {
  for (PathFigure& f : m_state->figures) {
    std::vector<PathSegment> lines;
    POINTFIX current = f.start;
    for (const PathSegment& seg : f.segments) {
      std::vector<POINTFIX> points;
      if (seg.bezier)
        FlattenBezier(current, seg, points);
      else
        points.push_back(seg.end);
      for (const POINTFIX& p : points) {
        PathSegment line;
        line.end = p;
        lines.push_back(line);
      }
      current = seg.end;
    }
    f.segments = std::move(lines);
  }
  UpdateHeader(*m_state);
}

PATHOBJ* PathObject::Get() const { return m_state ? &m_state->po : nullptr; }

}  // namespace platform::engine

using namespace platform::engine;

VOID PATHOBJ_vEnumStart(PATHOBJ* ppo) try {
  if (PathState* state = Paths().Find(ppo)) BuildRecords(*state);
} catch (...) {
  platform::FailedCall();
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) try {
  if (ppd == nullptr) return FALSE;
  *ppd = PATHDATA{};
  PathState* state = Paths().Find(ppo);
  if (state == nullptr) return FALSE;
  if (!state->started) BuildRecords(*state);
  if (state->next >= state->records.size()) return FALSE;
  PathRecord& rec = state->records[state->next++];
  ppd->flags = rec.flags;
  ppd->count = static_cast<ULONG>(rec.points.size());
  ppd->pptfx = rec.points.data();
  return state->next < state->records.size() ? TRUE : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

VOID PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) try {
  if (prectfx == nullptr) return;
  *prectfx = RECTFX{0, 0, 0, 0};
  PathState* state = Paths().Find(ppo);
  if (state == nullptr) return;
  bool any = false;
  auto add = [&](const POINTFIX& p) {
    if (!any) {
      *prectfx = RECTFX{p.x, p.y, p.x, p.y};
      any = true;
    }
    prectfx->xLeft = std::min(prectfx->xLeft, p.x);
    prectfx->yTop = std::min(prectfx->yTop, p.y);
    prectfx->xRight = std::max(prectfx->xRight, p.x);
    prectfx->yBottom = std::max(prectfx->yBottom, p.y);
  };
  for (const PathFigure& f : state->figures) {
    add(f.start);
    for (const PathSegment& seg : f.segments) {
      if (seg.bezier) {
        add(seg.c1);
        add(seg.c2);
      }
      add(seg.end);
    }
  }
} catch (...) {
  platform::FailedCall();
}

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) try {
  if (LogEngineCall("EngFillPath", pso, nullptr, mix, nullptr)) return TRUE;
  return FillPath(pso, Paths().Find(ppo), pco, pbo, pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0}, mix, flOptions);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) try {
  if (LogEngineCall("EngStrokePath", pso, nullptr, mix, nullptr)) return TRUE;
  return StrokePath(pso, Paths().Find(ppo), pco, pbo, pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0}, plineattrs, mix);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) try {
  if (LogEngineCall("EngStrokeAndFillPath", pso, nullptr, mixFill, nullptr)) return TRUE;
  PathState* path = Paths().Find(ppo);
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  // The outline is drawn over the fill with the pen copied.
  if (!FillPath(pso, path, pco, pboFill, org, mixFill, flOptions)) return FALSE;
  return StrokePath(pso, path, pco, pboStroke, org, plineattrs, (R2_COPYPEN << 8) | R2_COPYPEN);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) try {
  if (LogEngineCall("EngPaint", pso, nullptr, mix, pco ? &pco->rclBounds : nullptr)) return TRUE;
  if (pso == nullptr) return FALSE;
  POINTL org = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
  ROP4 rop4 = BrushRop4(pbo, mix);
  RECTL bounds{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) bounds = IntersectRect(bounds, pco->rclBounds);
  if (IsEmptyRect(bounds)) return TRUE;
  // A device surface gets one brush blit with the caller's clip object.
  return BrushBlit(pso, nullptr, POINTL{0, 0}, pco, bounds, pbo, org, rop4);
} catch (...) {
  return platform::FailedCall(FALSE);
}
