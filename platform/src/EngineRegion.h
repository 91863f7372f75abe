// Region building blocks the engine uses internally.
#pragma once

#include <vector>

#include "platform/EngineHost.h"

namespace platform::engine {

// One run of pixels [x0, x1) on row y.
struct Span {
  LONG y;
  LONG x0;
  LONG x1;
};

struct RegionAccess {
  // The region covered by spans in any order (overlaps merge).
  static Region FromSpans(std::vector<Span> spans);
  // Calls f(rect) for each rectangle of the region that meets `area`, cut
  // to it, band by band from the top.
  template <class F>
  static void ForEachIn(const Region& region, const RECTL& area, F&& f);
};

// The pixels inside closed figures of 28.4 points whose integer points are
// pixel centres (a centre on a left or top edge inside, on a right or bottom
// edge outside), by the alternate or winding rule, within `bounds`.
Region FillFigures(const std::vector<std::vector<POINTFIX>>& figures, bool winding, const RECTL& bounds);

inline RECTL IntersectRect(const RECTL& a, const RECTL& b) {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
          a.bottom < b.bottom ? a.bottom : b.bottom};
}
inline bool IsEmptyRect(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

template <class F>
void RegionAccess::ForEachIn(const Region& region, const RECTL& area, F&& f) {
  const std::vector<RECTL>& rects = region.m_rects;
  // The first rectangle whose band reaches below the area's top.
  std::size_t lo = 0, hi = rects.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (rects[mid].bottom <= area.top)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (std::size_t i = lo; i < rects.size(); ++i) {
    const RECTL& r = rects[i];
    if (r.top >= area.bottom) break;
    RECTL cut = IntersectRect(r, area);
    if (!IsEmptyRect(cut)) f(cut);
  }
}

}  // namespace platform::engine
