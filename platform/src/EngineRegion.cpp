// The region engine: y-x banded rectangle lists combined by a sweep over
// the union of both regions' band edges. Each slab between two edges
// combines the two span lists of that slab; a slab whose spans equal those
// of the slab above it is merged into it, so the result is always in the
// canonical banded form and two equal regions have equal rectangle lists.
#include "EngineRegion.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace platform::engine {
namespace {

enum class Op { Union, Intersect, Subtract };

inline bool Apply(Op op, bool a, bool b) {
  switch (op) {
    case Op::Union:
      return a || b;
    case Op::Intersect:
      return a && b;
    case Op::Subtract:
      return a && !b;
  }
  return false;
}

struct Interval {
  LONG x0;
  LONG x1;
};

// Builds the banded list slab by slab.
class BandWriter {
 public:
  explicit BandWriter(std::vector<RECTL>& out) : m_out(out) {}

  void Add(LONG top, LONG bottom, const std::vector<Interval>& spans) {
    if (spans.empty() || top >= bottom) return;
    std::size_t count = m_out.size() - m_lastStart;
    if (m_haveLast && m_out.back().bottom == top && count == spans.size()) {
      bool same = true;
      for (std::size_t i = 0; i < count && same; ++i)
        same = m_out[m_lastStart + i].left == spans[i].x0 && m_out[m_lastStart + i].right == spans[i].x1;
      if (same) {
        for (std::size_t i = m_lastStart; i < m_out.size(); ++i) m_out[i].bottom = bottom;
        return;
      }
    }
    m_lastStart = m_out.size();
    m_haveLast = true;
    for (const Interval& s : spans) m_out.push_back({s.x0, top, s.x1, bottom});
  }

 private:
  std::vector<RECTL>& m_out;
  std::size_t m_lastStart = 0;
  bool m_haveLast = false;
};

// Merges sorted intervals that overlap or touch.
void MergeSorted(std::vector<Interval>& spans) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].x0 >= spans[i].x1) continue;
    if (w > 0 && spans[i].x0 <= spans[w - 1].x1) {
      spans[w - 1].x1 = std::max(spans[w - 1].x1, spans[i].x1);
    } else {
      spans[w++] = spans[i];
    }
  }
  spans.resize(w);
}

// Combines two sorted, disjoint interval lists.
void CombineSpans(const RECTL* a, const RECTL* aEnd, const RECTL* b, const RECTL* bEnd, Op op,
                  std::vector<Interval>& out) {
  out.clear();
  std::size_t na = static_cast<std::size_t>(aEnd - a), nb = static_cast<std::size_t>(bEnd - b);
  std::size_t ia = 0, ib = 0;  // edge indices: even = left edge, odd = right edge
  // Past the last edge: a value no coordinate reaches.
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  auto edgeA = [&]() -> std::int64_t { return ia >= 2 * na ? kNone : (ia & 1 ? a[ia / 2].right : a[ia / 2].left); };
  auto edgeB = [&]() -> std::int64_t { return ib >= 2 * nb ? kNone : (ib & 1 ? b[ib / 2].right : b[ib / 2].left); };
  bool inA = false, inB = false, inside = false;
  LONG start = 0;
  for (;;) {
    std::int64_t x = std::min(edgeA(), edgeB());
    if (x == kNone) break;
    while (edgeA() == x) {
      inA = !inA;
      ++ia;
    }
    while (edgeB() == x) {
      inB = !inB;
      ++ib;
    }
    bool now = Apply(op, inA, inB);
    if (now && !inside) {
      start = static_cast<LONG>(x);
      inside = true;
    } else if (!now && inside) {
      out.push_back({start, static_cast<LONG>(x)});
      inside = false;
    }
  }
}

struct BandCursor {
  const std::vector<RECTL>& rects;
  std::size_t index = 0;
  // The rectangles of the band that covers the slab starting at y (empty
  // when no band does); bands above y are skipped.
  void At(LONG y, const RECTL*& begin, const RECTL*& end) {
    while (index < rects.size() && rects[index].bottom <= y) ++index;
    if (index >= rects.size() || rects[index].top > y) {
      begin = end = nullptr;
      return;
    }
    std::size_t e = index;
    while (e < rects.size() && rects[e].top == rects[index].top) ++e;
    begin = rects.data() + index;
    end = rects.data() + e;
  }
};

// A banded list's band edges, in order: each band's top and bottom once.
void BandEdges(const std::vector<RECTL>& rects, std::vector<LONG>& out) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (i > 0 && rects[i].top == rects[i - 1].top) continue;
    out.push_back(rects[i].top);
    out.push_back(rects[i].bottom);
  }
}

// A banded list cut to one rectangle: each band's spans cut to its columns,
// its rows to its rows; the writer merges bands the cut makes alike.
std::vector<RECTL> IntersectRect(const std::vector<RECTL>& rects, const RECTL& cut) {
  std::vector<RECTL> out;
  BandWriter writer(out);
  std::vector<Interval> spans;
  // Bands above the cut skipped at once: bottoms rise with the bands.
  std::size_t start = static_cast<std::size_t>(
      std::partition_point(rects.begin(), rects.end(), [&](const RECTL& r) { return r.bottom <= cut.top; }) -
      rects.begin());
  for (std::size_t i = start; i < rects.size();) {
    std::size_t e = i;
    while (e < rects.size() && rects[e].top == rects[i].top) ++e;
    const LONG top = std::max(rects[i].top, cut.top), bottom = std::min(rects[i].bottom, cut.bottom);
    if (rects[i].top >= cut.bottom) break;
    if (top < bottom) {
      spans.clear();
      for (std::size_t k = i; k < e; ++k) {
        const LONG x0 = std::max(rects[k].left, cut.left), x1 = std::min(rects[k].right, cut.right);
        if (x0 < x1) spans.push_back({x0, x1});
      }
      writer.Add(top, bottom, spans);
    }
    i = e;
  }
  return out;
}

std::vector<RECTL> Combine(const std::vector<RECTL>& a, const std::vector<RECTL>& b, Op op) {
  if (op == Op::Intersect && (a.size() == 1 || b.size() == 1))
    return a.size() == 1 ? IntersectRect(b, a.front()) : IntersectRect(a, b.front());
  std::vector<LONG> edgesA, edgesB, edges;
  BandEdges(a, edgesA);
  BandEdges(b, edgesB);
  edges.reserve(edgesA.size() + edgesB.size());
  std::merge(edgesA.begin(), edgesA.end(), edgesB.begin(), edgesB.end(), std::back_inserter(edges));
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  std::vector<RECTL> out;
  BandWriter writer(out);
  BandCursor ca{a}, cb{b};
  std::vector<Interval> spans;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const RECTL *a0, *a1, *b0, *b1;
    ca.At(edges[i], a0, a1);
    cb.At(edges[i], b0, b1);
    CombineSpans(a0, a1, b0, b1, op, spans);
    writer.Add(edges[i], edges[i + 1], spans);
  }
  return out;
}

}  // namespace

Region::Region(const RECTL& rect) {
  if (!IsEmptyRect(rect)) m_rects.push_back(rect);
}

Region Region::FromRects(std::span<const RECTL> rects) {
  std::vector<RECTL> live;
  for (const RECTL& r : rects)
    if (!IsEmptyRect(r)) live.push_back(r);
  std::vector<LONG> edges;
  for (const RECTL& r : live) {
    edges.push_back(r.top);
    edges.push_back(r.bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::sort(live.begin(), live.end(), [](const RECTL& x, const RECTL& y) { return x.top < y.top; });

  Region result;
  BandWriter writer(result.m_rects);
  std::vector<const RECTL*> active;
  std::size_t next = 0;
  std::vector<Interval> spans;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    LONG y0 = edges[i], y1 = edges[i + 1];
    while (next < live.size() && live[next].top <= y0) active.push_back(&live[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y0](const RECTL* r) { return r->bottom <= y0; }),
                 active.end());
    spans.clear();
    for (const RECTL* r : active) spans.push_back({r->left, r->right});
    std::sort(spans.begin(), spans.end(), [](const Interval& x, const Interval& y) { return x.x0 < y.x0; });
    MergeSorted(spans);
    writer.Add(y0, y1, spans);
  }
  return result;
}

Region RegionAccess::FromSpans(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  Region result;
  BandWriter writer(result.m_rects);
  std::vector<Interval> row;
  std::size_t i = 0;
  while (i < spans.size()) {
    LONG y = spans[i].y;
    row.clear();
    for (; i < spans.size() && spans[i].y == y; ++i) row.push_back({spans[i].x0, spans[i].x1});
    MergeSorted(row);
    writer.Add(y, y + 1, row);
  }
  return result;
}

RECTL Region::Bounds() const {
  if (m_rects.empty()) return {0, 0, 0, 0};
  RECTL b{std::numeric_limits<LONG>::max(), m_rects.front().top, std::numeric_limits<LONG>::min(),
          m_rects.back().bottom};
  for (const RECTL& r : m_rects) {
    b.left = std::min(b.left, r.left);
    b.right = std::max(b.right, r.right);
  }
  return b;
}

bool Region::Contains(LONG x, LONG y) const {
  bool found = false;
  RegionAccess::ForEachIn(*this, RECTL{x, y, x + 1, y + 1}, [&found](const RECTL&) { found = true; });
  return found;
}

Region Region::Union(const Region& other) const {
  Region r;
  r.m_rects = Combine(m_rects, other.m_rects, Op::Union);
  return r;
}

Region Region::Intersect(const Region& other) const {
  Region r;
  r.m_rects = Combine(m_rects, other.m_rects, Op::Intersect);
  return r;
}

Region Region::Subtract(const Region& other) const {
  Region r;
  r.m_rects = Combine(m_rects, other.m_rects, Op::Subtract);
  return r;
}

Region Region::Offset(LONG dx, LONG dy) const {
  Region r = *this;
  for (RECTL& rect : r.m_rects) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
  }
  return r;
}

bool Region::operator==(const Region& other) const {
  if (m_rects.size() != other.m_rects.size()) return false;
  for (std::size_t i = 0; i < m_rects.size(); ++i) {
    const RECTL& a = m_rects[i];
    const RECTL& b = other.m_rects[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

}  // namespace platform::engine
