#include "LineDrawers.h"

#include <algorithm>

#include "Pdev.h"
#include "PlaneRaster.h"
#include "RealizeBrush.h"

namespace {

constexpr MIX kMaskPen = 0x0909;   // R2_MASKPEN in both bytes
constexpr MIX kMergePen = 0x0F0F;  // R2_MERGEPEN in both bytes

// One plane the drawer writes and the pen tile it reads.
struct PenPlane {
  BYTE* plane = nullptr;
  const BYTE* tile = nullptr;  // null: the pen has no ink in this plane
  int64_t tileRowBytes = 0;
  int64_t tileRows = 0;
};

struct LineTarget {
  PenPlane planes[4];
  int count = 0;
  int64_t stride = 0;
  RECTL cut{};  // pixels that may be written
};

// The pen tile byte over page byte `byteIndex` of line y (the byte that
// holds pixel 8k.. at one bit, 4k.. at two bits; a two-bit pattern word
// covers two page bytes, high byte first).
template <int Bits>
inline BYTE TileByte(const PenPlane& p, int64_t byteIndex, int64_t y) {
  if (!p.tile) return 0;
  const BYTE* row = p.tile + (y % p.tileRows) * p.tileRowBytes;
  if constexpr (Bits == 1) {
    return row[byteIndex % p.tileRowBytes];
  } else {
    const int64_t word = (2 * (byteIndex >> 1)) % p.tileRowBytes;
    return row[(word + (byteIndex & 1)) % p.tileRowBytes];
  }
}

template <PenWrite W>
inline void Put(BYTE* d, BYTE t, BYTE m) {
  if constexpr (W == PenWrite::kCopy) {
    *d = static_cast<BYTE>((t & m) | (*d & ~m));
  } else if constexpr (W == PenWrite::kOr) {
    *d = static_cast<BYTE>(*d | (t & m));
  } else {
    *d = static_cast<BYTE>(*d & (t | static_cast<BYTE>(~m)));
  }
}

template <int Bits, PenWrite W>
class Drawer {
 public:
  explicit Drawer(const LineTarget& t) : m_t(t) {}

  void Pixel(int64_t x, int64_t y) const {
    if (x < m_t.cut.left || x >= m_t.cut.right || y < m_t.cut.top || y >= m_t.cut.bottom) return;
    const int64_t byteIndex = Bits == 1 ? x >> 3 : x >> 2;
    const BYTE mask = Bits == 1 ? static_cast<BYTE>(0x80 >> (x & 7)) : static_cast<BYTE>(0xC0 >> (2 * (x & 3)));
    for (int i = 0; i < m_t.count; ++i) {
      const PenPlane& p = m_t.planes[i];
      Put<W>(p.plane + y * m_t.stride + byteIndex, TileByte<Bits>(p, byteIndex, y), mask);
    }
  }

  // Pixels x0..x1 of line y, both included, a byte at a time.
  void Run(int64_t x0, int64_t x1, int64_t y) const {
    if (y < m_t.cut.top || y >= m_t.cut.bottom) return;
    x0 = std::max<int64_t>(x0, m_t.cut.left);
    x1 = std::min<int64_t>(x1, static_cast<int64_t>(m_t.cut.right) - 1);
    if (x0 > x1) return;
    constexpr int perByte = 8 / Bits;
    const int64_t first = x0 / perByte, last = x1 / perByte;
    const BYTE firstMask = static_cast<BYTE>(0xFF >> ((x0 % perByte) * Bits));
    const BYTE lastMask = static_cast<BYTE>(0xFF << ((perByte - 1 - x1 % perByte) * Bits));
    for (int i = 0; i < m_t.count; ++i) {
      const PenPlane& p = m_t.planes[i];
      BYTE* row = p.plane + y * m_t.stride;
      for (int64_t b = first; b <= last; ++b) {
        BYTE mask = 0xFF;
        if (b == first) mask &= firstMask;
        if (b == last) mask &= lastMask;
        Put<W>(row + b, TileByte<Bits>(p, b, y), mask);
      }
    }
  }

  void Draw(const LineSegment& s, const LINEATTRS* attrs, LineStyleState* style) const {
    const int64_t px = s.p.x, py = s.p.y, qx = s.q.x, qy = s.q.y;
    const bool styled = style && style->pixelsPerUnit > 0;
    if (s.horizontal && !styled) {
      Run(px, qx, py);
      return;
    }
    if (s.vertical && !styled) {
      for (int64_t y = py; y < qy + (s.includeQ ? 1 : 0); ++y) Pixel(px, y);
      return;
    }
    const int64_t dx = qx - px, dy = qy - py;
    if (s.xMajor) {
      // y = ((c + Dy x) 10 / Dx + 5) / 10, in 64 bits.
      const int64_t c = py * qx - qy * px;
      auto plot = [&](int64_t x) { Pixel(x, dx == 0 ? py : ((c + dy * x) * 10 / dx + 5) / 10); };
      if (s.reversed)
        WalkLineRun(qx, px, -1, attrs, style, plot);
      else
        WalkLineRun(px, s.includeQ ? qx : qx - 1, 1, attrs, style, plot);
    } else {
      const int64_t c = qy * px - py * qx;
      auto plot = [&](int64_t y) { Pixel(dy == 0 ? px : ((dx * y + c) * 10 / dy + 5) / 10, y); };
      if (s.reversed)
        WalkLineRun(qy, py, -1, attrs, style, plot);
      else
        WalkLineRun(py, s.includeQ ? qy : qy - 1, 1, attrs, style, plot);
    }
  }

 private:
  const LineTarget& m_t;
};

// The planes and pen tiles of a drawer; false when the planes or the pen's
// tiles are not there.
bool MakeTarget(PDEV* pdev, bool colour, int bits, const RealizedBrush* pen, const RECTL& cut, LineTarget* t) {
  if (!pdev || !pen) return false;
  PlaneFamily family{colour, bits};
  PageTarget page{};
  BrushTileLayout layout{};
  if (!GetPageTarget(pdev, family, &page) || !GetBrushTileLayout(pdev, &layout)) return false;
  if (layout.bitsPerPixel != bits) return false;
  t->stride = page.stride;
  if (!CutToPage(page, cut, &t->cut)) t->cut = RECTL{0, 0, 0, 0};
  // The graphics-black tiles under the same rule as the brush fills (the
  // setting on, so that the brush has the second set).
  const int set = colour && GraphicsBlackRule(pdev) ? 1 : 0;
  t->count = 0;
  for (int p = colour ? 0 : kPlaneK; p < 4; ++p) {
    PenPlane& out = t->planes[t->count++];
    out.plane = page.planes[p];
    const int tile = set * 4 + p;
    if (pen->planeValues[tile] != 0 && layout.rowBytes[p] != 0 && layout.rows[p] != 0) {
      out.tile = reinterpret_cast<const BYTE*>(pen) + pen->planeOffsets[tile];
      out.tileRowBytes = layout.rowBytes[p];
      out.tileRows = layout.rows[p];
    }
  }
  return true;
}

template <int Bits, PenWrite W>
BOOL DrawWith(PDEV* pdev, bool colour, const LineSegment& segment, const RealizedBrush* pen,
              const LINEATTRS* plineattrs, LineStyleState* style, const RECTL& cut) {
  LineTarget target;
  // Without planes or tiles nothing is written, but the dashes still run on.
  if (!MakeTarget(pdev, colour, Bits, pen, cut, &target)) target = LineTarget{};
  Drawer<Bits, W>(target).Draw(segment, plineattrs, style);
  return TRUE;
}

}  // namespace

#define KTRV_LINE_DRAWER(name, colour, bits, write)                                                              \
  BOOL name(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,      \
            LineStyleState* style, const RECTL& cut) {                                                          \
    return DrawWith<bits, PenWrite::write>(pdev, colour, segment, pen, plineattrs, style, cut);                 \
  }
KTRV_LINE_DRAWER(LineColor1Copy, true, 1, kCopy)
KTRV_LINE_DRAWER(LineMono1Copy, false, 1, kCopy)
KTRV_LINE_DRAWER(LineColor1Or, true, 1, kOr)
KTRV_LINE_DRAWER(LineMono1Or, false, 1, kOr)
KTRV_LINE_DRAWER(LineColor2Copy, true, 2, kCopy)
KTRV_LINE_DRAWER(LineMono2Copy, false, 2, kCopy)
KTRV_LINE_DRAWER(LineColor2Or, true, 2, kOr)
KTRV_LINE_DRAWER(LineMono2Or, false, 2, kOr)
KTRV_LINE_DRAWER(LineColor1And, true, 1, kAnd)
KTRV_LINE_DRAWER(LineMono1And, false, 1, kAnd)
KTRV_LINE_DRAWER(LineColor2And, true, 2, kAnd)
KTRV_LINE_DRAWER(LineMono2And, false, 2, kAnd)
#undef KTRV_LINE_DRAWER

BOOL DrawLineSegment(PDEV* pdev, const LineSegment& segment, const RealizedBrush* pen, const LINEATTRS* plineattrs,
                     LineStyleState* style, MIX mix, const RECTL& cut) {
  using Fn = BOOL (*)(PDEV*, const LineSegment&, const RealizedBrush*, const LINEATTRS*, LineStyleState*,
                      const RECTL&);
  // [two bits][colour][copy, or, and]
  static constexpr Fn kDrawers[2][2][3] = {
      {{LineMono1Copy, LineMono1Or, LineMono1And}, {LineColor1Copy, LineColor1Or, LineColor1And}},
      {{LineMono2Copy, LineMono2Or, LineMono2And}, {LineColor2Copy, LineColor2Or, LineColor2And}},
  };
  if (!pdev) return TRUE;
  const PlaneFamily family = FamilyOf(pdev);
  const int write = (mix & 0xFFFF) == kMaskPen ? 1 : (mix & 0xFFFF) == kMergePen ? 2 : 0;
  return kDrawers[family.bitsPerPixel == 2 ? 1 : 0][family.colour ? 1 : 0][write](pdev, segment, pen, plineattrs,
                                                                                   style, cut);
}
