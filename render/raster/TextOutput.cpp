#include "TextOutput.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "BlitHooks.h"
#include "DrawingSurface.h"
#include "Pdev.h"
#include "platform/Win32.h"

namespace {

// ROP3 of R2_WHITE (index 0, as 16 & 15) and R2_BLACK .. R2_MERGEPEN.
constexpr BYTE kMixToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                 0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

constexpr ROP4 kTextCopy = 0xAAF0;       // brush under the mask, destination elsewhere
constexpr ROP4 kTextOverprint = 0xAAA0;  // brush ANDed in under the mask (black overprints)
constexpr uint16_t kOverprintBlackText = 0x1;
constexpr uint32_t kTextDrawing = 0x1;  // graphicsBlack: text is being drawn

// The mask bitmap is refused above this many bytes.
constexpr int64_t kMaxMaskBytes = int64_t{1} << 30;

constexpr int kClipBatch = 50;
struct ClipBatch {
  ULONG c;
  RECTL arcl[kClipBatch];
};
static_assert(sizeof(ClipBatch) == 804);

LONG ClampToLong(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, LONG_MIN, LONG_MAX)); }

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// The 1-bpp text mask: zero-filled global bits over the aligned text box,
// made into an engine bitmap and locked for the length of one string.
class TextMask {
 public:
  TextMask(PDEV* pdev, const RECTL& box) {
    m_alignedLeft = static_cast<int64_t>(box.left) & ~int64_t{31};
    const int64_t width = ((static_cast<int64_t>(box.right) + 31) & ~int64_t{31}) - m_alignedLeft;
    const int64_t height = static_cast<int64_t>(box.bottom) - box.top;
    if (width <= 0 || height <= 0 || width > INT_MAX || width / 8 * height > kMaxMaskBytes) return;
    m_bits = GlobalAlloc(GPTR, static_cast<SIZE_T>(width / 8 * height));
    if (!m_bits) return;
    m_bitmap = EngCreateBitmap(SIZEL{static_cast<LONG>(width), static_cast<LONG>(height)},
                               static_cast<LONG>(width / 8), BMF_1BPP, BMF_TOPDOWN, m_bits);
    if (!m_bitmap) return;
    m_so = EngLockSurface(reinterpret_cast<HSURF>(m_bitmap));
    if (m_so) m_so->dhpdev = reinterpret_cast<DHPDEV>(pdev);
  }
  ~TextMask() {
    if (m_so) EngUnlockSurface(m_so);
    if (m_bitmap) EngDeleteSurface(reinterpret_cast<HSURF>(m_bitmap));
    if (m_bits) GlobalFree(m_bits);
  }
  TextMask(const TextMask&) = delete;
  TextMask& operator=(const TextMask&) = delete;

  SURFOBJ* Get() const { return m_so; }
  int64_t AlignedLeft() const { return m_alignedLeft; }

 private:
  int64_t m_alignedLeft = 0;
  HGLOBAL m_bits = nullptr;
  HBITMAP m_bitmap = nullptr;
  SURFOBJ* m_so = nullptr;
};

// Sets graphicsBlack bit 0x1 for the length of one internal blit.
class TextDrawingScope {
 public:
  explicit TextDrawingScope(PDEV* pdev) : m_pdev(pdev) { m_pdev->graphicsBlack |= kTextDrawing; }
  ~TextDrawingScope() { m_pdev->graphicsBlack &= ~kTextDrawing; }
  TextDrawingScope(const TextDrawingScope&) = delete;
  TextDrawingScope& operator=(const TextDrawingScope&) = delete;

 private:
  PDEV* m_pdev;
};

// The clip rectangles the glyphs are walked for: the string's box without
// clipping, the bounds of a single-rectangle clip, or each rectangle of a
// complex one (its bounds when the engine cannot count them).
template <class F>
bool ForEachClipRect(CLIPOBJ* pco, const RECTL& background, F&& f) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return f(background);
  if (pco->iDComplexity != DC_COMPLEX) return f(pco->rclBounds);
  if (CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0) == 0xFFFFFFFF) return f(pco->rclBounds);
  ClipBatch batch;
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(pco, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
    const ULONG count = std::min<ULONG>(batch.c, kClipBatch);
    for (ULONG i = 0; i < count; ++i)
      if (!f(batch.arcl[i])) return false;
  }
  return true;
}

// The glyph bitmap of one position: from the font when there is one, else
// the position's own definition; null when it is not delivered.
const GLYPHBITS* GlyphBitsOf(FONTOBJ* pfo, const GLYPHPOS& pos) {
  if (pfo) {
    HGLYPH hg = pos.hg;
    PVOID data = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, &data) != 1 || !data) return nullptr;
    return static_cast<GLYPHDATA*>(data)->gdf.pgb;
  }
  return pos.pgdf ? pos.pgdf->pgb : nullptr;
}

// Walks the string's glyphs for one clip rectangle and ORs each into the
// mask; false when the string or a glyph cannot be had.
class GlyphWalk {
 public:
  GlyphWalk(STROBJ* pstro, FONTOBJ* pfo, const RECTL& box, SURFOBJ* mask, int64_t alignedLeft)
      : m_pstro(pstro), m_pfo(pfo), m_box(box), m_mask(mask), m_alignedLeft(alignedLeft) {}

  bool Run(const RECTL& clip) {
    m_first = true;
    if (m_pstro->pgp) return Batch(clip, m_pstro->pgp, m_pstro->cGlyphs);
    STROBJ_vEnumStart(m_pstro);
    for (;;) {
      ULONG count = 0;
      GLYPHPOS* batch = nullptr;
      const BOOL more = STROBJ_bEnum(m_pstro, &count, &batch);
      if (more == static_cast<BOOL>(DDI_ERROR)) return false;
      if (count && !batch) return false;
      if (!Batch(clip, batch, count)) return false;
      if (!more) return true;
    }
  }

 private:
  bool Batch(const RECTL& clip, const GLYPHPOS* glyphs, ULONG count) {
    const FLONG accel = m_pstro->flAccel;
    const int sign = (accel & SO_REVERSED) ? -1 : 1;
    const bool horizontal = (accel & SO_HORIZONTAL) != 0, vertical = (accel & SO_VERTICAL) != 0;
    for (ULONG i = 0; i < count; ++i) {
      const GLYPHPOS& pos = glyphs[i];
      const GLYPHBITS* bits = GlyphBitsOf(m_pfo, pos);
      if (!bits) return false;
      if (m_first) {
        m_penX = pos.ptl.x;
        m_penY = pos.ptl.y;
        m_first = false;
      } else if (m_pstro->ulCharInc == 0 && !(accel & SO_CHAR_INC_EQUAL_BM_BASE)) {
        m_penX = pos.ptl.x;
        m_penY = pos.ptl.y;
      } else {
        m_penX += horizontal ? sign * m_advanceX : 0;
        m_penY += vertical ? sign * m_advanceY : 0;
      }
      Draw(clip, bits);
      // The advance the next glyph takes from this one.
      if (m_pstro->ulCharInc != 0) {
        m_advanceX = m_advanceY = m_pstro->ulCharInc;
      } else {
        m_advanceX = bits->sizlBitmap.cx;
        m_advanceY = bits->sizlBitmap.cy;
      }
    }
    return true;
  }

  void Draw(const RECTL& clip, const GLYPHBITS* bits) {
    if (bits->sizlBitmap.cx <= 0 || bits->sizlBitmap.cy <= 0) return;
    const int64_t left = m_penX + bits->ptlOrigin.x, top = m_penY + bits->ptlOrigin.y;
    const RECTL glyph{ClampToLong(left), ClampToLong(top), ClampToLong(left + bits->sizlBitmap.cx),
                      ClampToLong(top + bits->sizlBitmap.cy)};
    RECTL cut{};
    if (!ClipRectAndPoints(&cut, &glyph, &clip, nullptr, nullptr)) return;
    cut = Intersect(cut, m_box);
    if (IsEmpty(cut)) return;
    // Mask coordinates; the glyph rectangle keeps its true corner so that
    // the right glyph bits are read.
    const int64_t dx = -m_alignedLeft, dy = -static_cast<int64_t>(m_box.top);
    const RECTL inMask{ClampToLong(cut.left + dx), ClampToLong(cut.top + dy), ClampToLong(cut.right + dx),
                       ClampToLong(cut.bottom + dy)};
    const RECTL glyphInMask{ClampToLong(left + dx), ClampToLong(top + dy), ClampToLong(left + dx + bits->sizlBitmap.cx),
                            ClampToLong(top + dy + bits->sizlBitmap.cy)};
    DrawGlyphIntoMask(bits, &inMask, m_mask, &glyphInMask);
  }

  STROBJ* m_pstro;
  FONTOBJ* m_pfo;
  RECTL m_box;
  SURFOBJ* m_mask;
  int64_t m_alignedLeft;
  bool m_first = true;
  int64_t m_penX = 0, m_penY = 0;
  int64_t m_advanceX = 0, m_advanceY = 0;
};

// Eight glyph bits from bit `bit` of a row (bits outside the row read 0).
inline BYTE GlyphByte(const BYTE* row, int64_t rowBytes, int64_t bit) {
  const int64_t index = bit >> 3;  // arithmetic: bit may be negative
  const int shift = static_cast<int>(bit & 7);
  const unsigned hi = index >= 0 && index < rowBytes ? row[index] : 0u;
  const unsigned lo = index + 1 >= 0 && index + 1 < rowBytes ? row[index + 1] : 0u;
  return static_cast<BYTE>(((hi << 8 | lo) << shift) >> 8);
}

}  // namespace

ROP4 MixToRop4(MIX mix) { return static_cast<ROP4>(kMixToRop3[(mix >> 8) & 0xF]) << 8 | kMixToRop3[mix & 0xF]; }

BOOL DrawGlyphIntoMask(const GLYPHBITS* glyph, const RECTL* clipped, SURFOBJ* mask, const RECTL* glyphRect) {
  if (!glyph || !clipped || !mask || !glyphRect || !mask->pvScan0) return TRUE;
  // Never outside the glyph or the mask, whatever the caller hands in.
  RECTL cut = Intersect(Intersect(*clipped, *glyphRect), RECTL{0, 0, mask->sizlBitmap.cx, mask->sizlBitmap.cy});
  if (IsEmpty(cut) || glyphRect->right - static_cast<int64_t>(glyphRect->left) != glyph->sizlBitmap.cx ||
      glyphRect->bottom - static_cast<int64_t>(glyphRect->top) != glyph->sizlBitmap.cy)
    return TRUE;
  const int64_t rowBytes = (static_cast<int64_t>(glyph->sizlBitmap.cx) + 7) / 8;
  const int64_t first = cut.left >> 3, last = (static_cast<int64_t>(cut.right) - 1) >> 3;
  const BYTE leftMask = static_cast<BYTE>(0xFF >> (cut.left & 7));
  const BYTE rightMask = static_cast<BYTE>(0xFF << (7 - ((cut.right - 1) & 7)));
  // Mask pixel x shows glyph column x - glyph left.
  const int64_t base = -static_cast<int64_t>(glyphRect->left);
  const bool aligned = (base & 7) == 0;
  for (LONG y = cut.top; y < cut.bottom; ++y) {
    const BYTE* src = glyph->aj + (static_cast<int64_t>(y) - glyphRect->top) * rowBytes;
    BYTE* dst = static_cast<BYTE*>(mask->pvScan0) + static_cast<int64_t>(y) * mask->lDelta;
    for (int64_t b = first; b <= last; ++b) {
      BYTE m = 0xFF;
      if (b == first) m &= leftMask;
      if (b == last) m &= rightMask;
      const int64_t bit = b * 8 + base;
      const BYTE v = aligned && bit >= 0 && (bit >> 3) < rowBytes ? src[bit >> 3] : GlyphByte(src, rowBytes, bit);
      dst[b] |= static_cast<BYTE>(v & m);
    }
  }
  return TRUE;
}

BOOL PlaneTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque,
                  BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  if (!IsDeviceSurface(pso)) return FALSE;
  PDEV* pdev = SurfacePdev(pso);
  if (!pdev || !pstro) return FALSE;

  RECTL box = pstro->rclBkGround;
  if (pco) box = Intersect(box, pco->rclBounds);
  const bool hasText = !IsEmpty(box);

  // The glyphs go into the mask first: a glyph that cannot be had fails the
  // string before anything is drawn.
  std::optional<TextMask> mask;
  if (hasText) {
    mask.emplace(pdev, box);
    if (!mask->Get()) return FALSE;
    GlyphWalk walk(pstro, pfo, box, mask->Get(), mask->AlignedLeft());
    if (!ForEachClipRect(pco, pstro->rclBkGround, [&](const RECTL& clip) { return walk.Run(clip); })) return FALSE;
  }

  if (prclOpaque && pboOpaque) {
    TextDrawingScope scope(pdev);
    if (!DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, prclOpaque, nullptr, nullptr, pboOpaque, pptlOrg,
                   MixToRop4(mix)))
      return FALSE;
  }
  if (!hasText) return TRUE;

  const bool overprint = pboFore && pboFore->iSolidColor == 0 &&
                         (pdev->devmode.Private.UDfOverPrint & kOverprintBlackText) != 0;
  POINTL maskPoint{static_cast<LONG>(box.left - mask->AlignedLeft()), 0};
  TextDrawingScope scope(pdev);
  return DrvBitBlt(pso, nullptr, mask->Get(), pco, nullptr, &box, nullptr, &maskPoint, pboFore, pptlOrg,
                   overprint ? kTextOverprint : kTextCopy);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  PDEV* pdev = SurfacePdev(pso);
  if (!pdev) return FALSE;
  if (IsDeviceSurface(pso)) {
    if (!IsBandingMode(pdev))
      return PlaneTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    BandLock band(pdev);
    if (!band.Get()) return FALSE;
    return EngTextOut(band.Get(), pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  }
  if (!IsBandingMode(pdev)) return TRUE;
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}
