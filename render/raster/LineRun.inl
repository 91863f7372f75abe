// The dash counting of the line drawers (included by LineDrawers.h).
#pragma once

#include <algorithm>

namespace linerun {

inline bool IsGap(const LineStyleState& s, const LINEATTRS* attrs) {
  return ((s.element & 1) ^ ((attrs->fl & LA_STARTGAP) ? 1 : 0)) == 1;
}

// Consumes one style unit; true when that ended the element. An entry below
// one unit counts as one.
inline bool ConsumeUnit(LineStyleState& s, const LINEATTRS* attrs) {
  if (s.unitsLeft > 1) {
    --s.unitsLeft;
    return false;
  }
  const int32_t count = static_cast<int32_t>(attrs->cstyle);
  s.element = s.element + 1 >= count || s.element < 0 ? 0 : s.element + 1;
  s.unitsLeft = std::max<int32_t>(attrs->pstyle[s.element].l, 1);
  return true;
}

inline bool Before(int64_t a, int64_t b, int direction) { return direction > 0 ? a <= b : a >= b; }
inline bool Beyond(int64_t a, int64_t b, int direction) { return direction > 0 ? a > b : a < b; }
inline int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }
inline int32_t Percent(int64_t pixels, int64_t e) { return static_cast<int32_t>(std::min<int64_t>(pixels * 100 / e, INT32_MAX)); }

}  // namespace linerun

template <class Plot>
void WalkLineRun(int64_t start, int64_t end, int direction, const LINEATTRS* plineattrs, LineStyleState* style,
                 Plot&& plot) {
  using namespace linerun;
  const int64_t e = style ? style->pixelsPerUnit : 0;
  if (e <= 0 || !plineattrs || plineattrs->cstyle == 0 || !plineattrs->pstyle) {
    for (int64_t m = start; Before(m, end, direction); m += direction) plot(m);
    return;
  }
  LineStyleState& s = *style;
  // The pixels of the current unit used so far; rounded up, so that a
  // percentage taken at the same step gives the same count back.
  int64_t count = std::min<int64_t>((e * std::max<int32_t>(s.carry, 0) + 99) / 100, e);
  int64_t m = start;
  // An opening gap is skipped a unit at a time.
  while (IsGap(s, plineattrs)) {
    const int64_t rest = e - count;
    if (Beyond(m + direction * rest, end, direction)) {
      s.carry = Percent(Distance(end, m) + 1 + count, e);
      return;
    }
    m += direction * rest;
    ConsumeUnit(s, plineattrs);
    count = 0;
  }
  while (Before(m, end, direction)) {
    if (count < e) {
      ++count;
      plot(m);
      m += direction;
      continue;
    }
    // A unit ends at this pixel.
    count = 0;
    int64_t next = m + direction;
    if (ConsumeUnit(s, plineattrs)) {
      // The gap entries that follow are skipped E pixels a unit.
      int64_t last = m;
      while (IsGap(s, plineattrs)) {
        const int64_t skip = last + direction * e;
        if (Beyond(skip, end, direction)) {
          // The segment ends in the gap: the dash's last pixel is still drawn.
          plot(m);
          s.carry = Percent(Distance(end, last), e);
          return;
        }
        ConsumeUnit(s, plineattrs);
        last = skip;
      }
      next = last + direction;
    }
    plot(m);
    m = next;
  }
  s.carry = Percent(count, e);
}
