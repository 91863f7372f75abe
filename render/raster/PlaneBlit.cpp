/*
 * Handles device-surface BitBlt, CopyBits and StretchBlt for the plane renderers. Each entry first
 * makes a call with no destination rectangle; FALSE from it ends the blit, or for CopyBits hands
 * the copy to the engine. It then walks the clip. Trivial and rectangular clips give one piece.
 * Complex clips are enumerated 50 rectangles at a time, or, for brushes and stretches under
 * landscapeSwap, merged into one-pixel column runs. Each piece is cut from the target, with the
 * source and mask origins moved along, and sent to the family's brush, pattern or image blit.
 * Stretches that the renderer cannot take, or that exceed the PDEV's division or stretch buffer,
 * are split into a grid and handed to the engine or to PlaneStretchClipWalk, which turns the
 * source into page orientation once. Surfaces other than the device go straight to the engine.
 */
#include "PlaneBlit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "BlitHooks.h"
#include "BrushFill.h"
#include "ImageBlt.h"
#include "InkRop.h"
#include "Pdev.h"
#include "PlaneRaster.h"
#include "Rotation.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

namespace {

// Rectangles per CLIPOBJ_bEnum call, matching EnumBuffer's array.
constexpr ULONG kEnumBatch = 50;
constexpr ULONG kColorOnColor = 3;  // COLORONCOLOR
// Ink codes that PlaneBlitRect accepts without a brush.
constexpr uint16_t kInkBlackness = 0x0808, kInkWhiteness = 0x0C0C, kInkDstInvert = 0x0D0D;

bool IsDevice(const SURFOBJ* pso) { return pso && pso->iType == STYPE_DEVICE; }
bool DpaRop(const PDEV* pdev) { return (pdev->state & kStateBeginDpaRop) != 0; }

// A trivial translation is passed on as null.
XLATEOBJ* Translation(XLATEOBJ* xlate) { return xlate && (xlate->flXlate & XO_TRIVIAL) ? nullptr : xlate; }

// Device colour order unless the source needs RGB translation.
ULONG ImageFlags(SURFOBJ* source, XLATEOBJ* xlate) {
  return NeedsRgbTranslation(source, xlate) ? 0 : kImageDeviceOrder;
}

// The logical page, cut to the clip's bounds when the clip has any.
RECTL Bounds(const PDEV* pdev, const CLIPOBJ* pco) {
  RECTL bounds{0, 0, static_cast<LONG>(pdev->logicalWidth), static_cast<LONG>(pdev->logicalHeight)};
  // A trivial clip keeps the full page.
  if (pco && pco->iDComplexity != DC_TRIVIAL) {
    bounds.left = std::max(bounds.left, pco->rclBounds.left);
    bounds.top = std::max(bounds.top, pco->rclBounds.top);
    bounds.right = std::min(bounds.right, pco->rclBounds.right);
    bounds.bottom = std::min(bounds.bottom, pco->rclBounds.bottom);
  }
  return bounds;
}

// out is written even when the intersection is empty; the result is true only for a positive width
// and height.
bool Intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  *out =
      RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

// The layout that CLIPOBJ_bEnum fills: a count followed by the rectangles.
struct EnumBuffer {
  ULONG c;
  RECTL rects[kEnumBatch];
};

// f(rect) for every clip rectangle in the direction asked, 50 per
// enumeration call; false as soon as f says so.
template <class F>
bool ForEachClipRect(CLIPOBJ* pco, ULONG direction, F&& f) {
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, direction, 0);
  bool more = true;
  while (more) {
    EnumBuffer batch{};
    // The return value says whether more batches remain; the batch just returned is drawn either
    // way.
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch)) != FALSE;
    // min keeps a reported count inside the array.
    for (ULONG i = 0; i < std::min(batch.c, kEnumBatch); ++i)
      if (!f(batch.rects[i])) return false;
  }
  return true;
}

// Under landscapeSwap device columns are lines of the turned page: the clip
// is handed on as one-pixel-wide strips, vertically adjacent rectangles of
// a column merged into one run. `band` is the area walked.
template <class Draw>
bool ColumnRunWalk(CLIPOBJ* pco, const RECTL& band, Draw&& draw) {
  const LONG L = band.left, R = band.right, T = band.top, B = band.bottom;
  if (L >= R || T >= B) return true;
  struct Run {
    LONG top;
    LONG bottom;  // 0: no open run
  };
  // One run per column of the band, indexed by x - L.
  std::vector<Run> runs;
  try {
    runs.assign(static_cast<std::size_t>(R - L), Run{0, 0});
  } catch (const std::bad_alloc&) {
    // NOTE: without the table the rectangles go on as they are.
    return ForEachClipRect(pco, CD_ANY, [&](const RECTL& r) {
      RECTL piece;
      return !Intersect(r, band, &piece) || draw(piece);
    });
  }
  // Emits column x from the run, cut to the band; an empty strip counts as drawn.
  auto strip = [&](LONG x, const Run& run) {
    RECTL piece{x, std::max(run.top, T), x + 1, std::min(run.bottom, B)};
    return piece.top >= piece.bottom || draw(piece);
  };
  // Right-down order gives the rectangles top to bottom. A rectangle whose top meets a column's
  // open run extends that run: (x, 0..10) then (x, 10..25) become one strip 0..25, while a later
  // 30..40 first emits 0..25 and then opens a new run.
  const bool walked = ForEachClipRect(pco, CD_RIGHTDOWN, [&](const RECTL& r) {
    // Rectangles wholly above or below the band are skipped.
    if (r.top >= B || r.bottom <= T) return true;
    for (LONG x = std::max(r.left, L); x < std::min(r.right, R); ++x) {
      Run& run = runs[static_cast<std::size_t>(x - L)];
      if (run.bottom != r.top) {
        if (run.bottom != 0 && !strip(x, run)) return false;
        run.top = r.top;
      }
      run.bottom = r.bottom;
    }
    return true;
  });
  if (!walked) return false;
  // Runs still open after the enumeration are emitted here.
  for (LONG x = L; x < R; ++x) {
    const Run& run = runs[static_cast<std::size_t>(x - L)];
    if (run.bottom != 0 && !strip(x, run)) return false;
  }
  return true;
}

// One piece of a BitBlt walk: the target cut to the piece, the origins moved
// as far as its left and top edges moved.
struct BlitPiece {
  RECTL target;
  POINTL source;
  POINTL mask;
  bool Cut(const RECTL& piece, const RECTL& whole, const POINTL& source0, const POINTL& mask0) {
    source = source0;
    mask = mask0;
    // FALSE when the piece does not meet the whole target; source and mask move by as much as the
    // target's left and top edges.
    return ClipRectAndPoints(&target, &whole, &piece, &source, &mask) != FALSE;
  }
};

// ---- Stretches ----------------------------------------------------------------------------------

// Row bytes of a stretch source of width w in the stretch buffer.
uint64_t StretchRowBytes(ULONG format, uint64_t w, bool rgb) {
  // Rows are 3-byte RGB when the source is converted, otherwise in the source format, and every
  // row is rounded up to 4 bytes. For example, 1 bpp with w = 100 gives (131 >> 3) & ~3 = 16
  // bytes.
  if (rgb) return (3 * w + 3) & ~uint64_t{3};
  switch (format) {
    case BMF_1BPP:
      return ((w + 31) >> 3) & ~uint64_t{3};
    case BMF_4BPP:
      return ((w + 7) >> 1) & ~uint64_t{3};
    case BMF_8BPP:
      return (w + 3) & ~uint64_t{3};
    case BMF_16BPP:
      return (2 * w + 3) & ~uint64_t{3};
    case BMF_24BPP:
      return (3 * w + 3) & ~uint64_t{3};
    default:
      return 4 * w;
  }
}

// Splits an extent of `width` x `height` until `fits(columns, rows)`:
// one more column when a piece is wider than high, else one more row.
template <class Fits>
void Split(uint64_t width, uint64_t height, uint32_t* columns, uint32_t* rows, Fits&& fits) {
  // Starts at 1 x 1 and stops once fits holds or both counts reach the extent. Pieces stay near
  // square: 1000 x 200 grows to 5 columns of 200 x 200 before the first extra row.
  uint32_t c = 1, r = 1;
  while (!fits(c, r) && (c < width || r < height)) {
    if (height / r < width / c)
      ++c;
    else
      ++r;
  }
  *columns = c;
  *rows = r;
}

// The k-th of n edges of one axis of a piece, in both rectangles: placed in
// the one with the smaller extent, matched in the other by rounding, then
// kept within each rectangle.
void PieceEdge(LONG dStart, LONG dEnd, LONG sStart, LONG sEnd, uint32_t k, uint32_t n, LONG* dEdge, LONG* sEdge) {
  // The axis with the smaller extent is divided evenly and the other is matched by rounding.
  // Example: destination 0..10 and source 0..30 with k = 1, n = 3 give d = 10 * 1 / 3 = 3 and s =
  // (3 * 30 + 5) / 10 = 9.
  const int64_t dExtent = std::llabs(int64_t{dEnd} - dStart), sExtent = std::llabs(int64_t{sEnd} - sStart);
  const int64_t dSign = dEnd >= dStart ? 1 : -1, sSign = sEnd >= sStart ? 1 : -1;
  auto place = [&](int64_t start, int64_t extent, int64_t sign) { return start + sign * (extent * k / n); };
  auto match = [](int64_t distance, int64_t extent, int64_t otherExtent) {
    // A zero extent matches to a distance of 0.
    return extent == 0 ? 0 : (distance * otherExtent + (extent + 1) / 2) / extent;
  };
  int64_t d, s;
  if (sExtent >= dExtent) {
    d = place(dStart, dExtent, dSign);
    s = sStart + sSign * match(std::llabs(d - dStart), dExtent, sExtent);
  } else {
    s = place(sStart, sExtent, sSign);
    d = dStart + dSign * match(std::llabs(s - sStart), sExtent, dExtent);
  }
  *dEdge = static_cast<LONG>(std::clamp<int64_t>(d, std::min(dStart, dEnd), std::max(dStart, dEnd)));
  *sEdge = static_cast<LONG>(std::clamp<int64_t>(s, std::min(sStart, sEnd), std::max(sStart, sEnd)));
}

// The stretch buffer for a source of need bytes: grown (at most to
// `division`, halved while allocations fail), never shrunk.
void GrowStretchBuffer(PDEV* pdev, uint64_t need) {
  if (pdev->stretchBufferBytes >= need) return;
  // The old buffer is freed before a new one is sought, so if every allocation fails the PDEV is
  // left with a null buffer of size 0.
  if (pdev->stretchBuffer) GlobalFree(pdev->stretchBuffer);
  pdev->stretchBuffer = nullptr;
  pdev->stretchBufferBytes = 0;
  uint64_t want = need;
  if (pdev->division != 0) want = std::min<uint64_t>(want, pdev->division);
  want = std::min<uint64_t>(want, kMaxTurnedBlockBytes);
  // Halves until an allocation succeeds; the buffer can end up smaller than need, which the caller
  // checks.
  while (want > 0) {
    pdev->stretchBuffer = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(want)));
    if (pdev->stretchBuffer) {
      pdev->stretchBufferBytes = static_cast<uint32_t>(want);
      return;
    }
    want /= 2;
  }
}

// The common body of PlaneStretchBlt and PlaneStretchBltROP.
BOOL Stretch(bool withRop, SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
             COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
             BRUSHOBJ* pbo, ROP4 rop4) {
  auto engine = [&](RECTL* dst, RECTL* src, POINTL* maskPt, ULONG mode) {
    return withRop
               ? EngStretchBltROP(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, dst, src, maskPt, mode, pbo, rop4)
               : EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, dst, src, maskPt, mode);
  };
  // Engine bitmaps are stretched by the engine with the mode as given.
  if (!IsDevice(psoDst)) return engine(prclDst, prclSrc, pptlMask, iMode);
  if (!prclDst || !prclSrc) return FALSE;
  PDEV* pdev = PlanePdevOf(psoDst);
  const ROP4 rop = rop4 & 0xFFFF;
  // Goes to the engine when the PDEV is under ESC_BEGINDPAROP, there is no source, there is a
  // mask, the destination runs right to left, or the ROP4 is one of those listed.
  bool fallback = !pdev || DpaRop(pdev) || !psoSrc || psoMask || prclDst->left > prclDst->right ||
                  (withRop && (rop == 0xB8B8 || rop == 0xEEEE || rop == 0xBBBB || rop == 0xE2E2));
  // Also goes to the engine for a complex clip over a source with an irregular stride, or when the
  // colour module has no stretch-to-binary entry.
  if (pdev && !fallback)
    fallback = (pco && pco->iDComplexity == DC_COMPLEX && HasIrregularStride(psoSrc)) ||
               !pdev->colorModule.TranslateStretchRGBBitmapToBinary;
  // A masked pattern fill is never split.
  if (!pdev || (withRop && rop == 0xB8B8)) return engine(prclDst, prclSrc, pptlMask, kColorOnColor);

  const bool swap = pdev->landscapeSwap != 0;
  uint64_t W = std::llabs(int64_t{prclDst->right} - prclDst->left);
  uint64_t H = std::llabs(int64_t{prclDst->bottom} - prclDst->top);
  // W and H are the destination in page orientation: under landscapeSwap the device's width is the
  // page's height.
  if (swap) std::swap(W, H);
  uint32_t columns = 1, rows = 1;
  const uint64_t division = pdev->division;
  // Only stretches that go to the engine are split for division, into a grid whose pieces hold at
  // most division pixels. For example, 4000 x 3000 with a division of 4,000,000 gives 2 x 2 pieces
  // of 3,000,000.
  if ((psoMask || fallback) && division != 0 && division < W * H)
    Split(W, H, &columns, &rows, [&](uint32_t c, uint32_t r) { return H * (W / c) / r <= division; });

  const ULONG flags = ImageFlags(psoSrc, pxlo);
  // A source that is repacked, converted or turned passes through the stretch buffer, so one
  // piece's source must fit there.
  if (psoSrc && (fallback || HasIrregularStride(psoSrc) || swap || IsPageTurned(pdev))) {
    uint64_t w = std::llabs(int64_t{prclSrc->right} - prclSrc->left);
    uint64_t h = std::llabs(int64_t{prclSrc->bottom} - prclSrc->top);
    if (swap) std::swap(w, h);
    const bool rgb = fallback || HasIrregularStride(psoSrc);
    const uint64_t need = h * StretchRowBytes(psoSrc->iBitmapFormat, w, rgb);
    GrowStretchBuffer(pdev, need);
    // A buffer that was obtained but is short of need causes more pieces, so that each piece's
    // rows fit; a failed allocation adds no split.
    if (pdev->stretchBuffer && pdev->stretchBufferBytes < need) {
      uint32_t c2 = 1, r2 = 1;
      const uint64_t have = pdev->stretchBufferBytes;
      Split(w, h, &c2, &r2,
            [&](uint32_t c, uint32_t r) { return have >= h * StretchRowBytes(psoSrc->iBitmapFormat, w / c, rgb) / r; });
      if (swap) std::swap(c2, r2);
      columns = std::max(columns, c2);
      rows = std::max(rows, r2);
    }
  }
  // The counts above are in page orientation; pieces are cut on the device
  // surface.
  if (swap) std::swap(columns, rows);

  auto piece = [&](RECTL* dst, RECTL* src, POINTL* maskPt) -> BOOL {
    if (fallback) return engine(dst, src, maskPt, kColorOnColor);
    return PlaneStretchClipWalk(psoDst, psoSrc, psoMask, pco, pxlo, dst, src, maskPt, pbo, rop4, flags);
  };
  // One piece: the original rectangles and mask origin go through unchanged.
  if (columns == 1 && rows == 1) return piece(prclDst, prclSrc, pptlMask);

  // Several pieces: every one is drawn, the result says whether all were.
  BOOL all = TRUE;
  // Copies, so that every piece is cut from the original rectangles.
  const RECTL d = *prclDst, s = *prclSrc;
  for (uint32_t row = 0; row < rows; ++row) {
    RECTL pd{}, ps{};
    // Edges k and k + 1 of the same axis, so neighbouring pieces share an edge and leave no gap.
    PieceEdge(d.top, d.bottom, s.top, s.bottom, row, rows, &pd.top, &ps.top);
    PieceEdge(d.top, d.bottom, s.top, s.bottom, row + 1, rows, &pd.bottom, &ps.bottom);
    for (uint32_t column = 0; column < columns; ++column) {
      PieceEdge(d.left, d.right, s.left, s.right, column, columns, &pd.left, &ps.left);
      PieceEdge(d.left, d.right, s.left, s.right, column + 1, columns, &pd.right, &ps.right);
      // Pieces that are empty on the destination side are skipped.
      if (pd.left == pd.right || pd.top == pd.bottom) continue;
      POINTL maskPt{}, *maskArg = nullptr;
      if (pptlMask) {
        // The mask origin moves as far as the source piece's low corner moved from the whole
        // source's corner.
        maskPt = POINTL{pptlMask->x + (std::min(ps.left, ps.right) - std::min(s.left, s.right)),
                        pptlMask->y + (std::min(ps.top, ps.bottom) - std::min(s.top, s.bottom))};
        maskArg = &maskPt;
      }
      if (!piece(&pd, &ps, maskArg)) {
        all = FALSE;
        // A failing engine call ends the pieces of its row.
        if (fallback) break;
      }
    }
  }
  return all;
}

PlaneFamily DispatchFamily(SURFOBJ* pso, PDEV** pdev) {
  *pdev = PlanePdevOf(pso);
  // Callers return FALSE before using the family when there is no PDEV.
  return *pdev ? FamilyOf(*pdev) : PlaneFamily{true, 1};
}

}  // namespace

// TRUE when the absolute stride differs from the packed, 4-byte-aligned row (for example, 8 bpp at
// width 10 packs to 12 bytes), and for every format not listed; FALSE for no source.
BOOL HasIrregularStride(SURFOBJ* source) {
  if (!source) return FALSE;
  const uint64_t w = source->sizlBitmap.cx > 0 ? static_cast<uint64_t>(source->sizlBitmap.cx) : 0;
  uint64_t packed;
  switch (source->iBitmapFormat) {
    case BMF_1BPP:
      packed = (w + 31) / 32 * 4;
      break;
    case BMF_4BPP:
      packed = (w + 7) / 8 * 4;
      break;
    case BMF_8BPP:
    case BMF_16BPP:
    case BMF_24BPP:
    case BMF_32BPP:
      packed = (w * (FormatBitsPerPixel(source->iBitmapFormat) / 8) + 3) & ~uint64_t{3};
      break;
    default:
      return TRUE;
  }
  return static_cast<uint64_t>(std::llabs(static_cast<long long>(source->lDelta))) != packed ? TRUE : FALSE;
}

// Both rectangles are ordered first, so a mirrored rectangle still clips. rect becomes the ordered
// intersection, and the result is FALSE when that is empty.
BOOL ClipToNormalizedRect(RECTL* rect, const RECTL* bounds) {
  if (!rect || !bounds) return FALSE;
  const RECTL a{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
                std::max(rect->top, rect->bottom)};
  const RECTL b{std::min(bounds->left, bounds->right), std::min(bounds->top, bounds->bottom),
                std::max(bounds->left, bounds->right), std::max(bounds->top, bounds->bottom)};
  return Intersect(a, b, rect) ? TRUE : FALSE;
}

BOOL DispatchPatternFill(SURFOBJ* pso, XLATEOBJ*, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                         PatternFillState* state) {
  PDEV* pdev = nullptr;
  const PlaneFamily family = DispatchFamily(pso, &pdev);
  if (!pdev) return FALSE;
  return PatternFill(family, pso, rect, pbo, brushOrigin, inkRop4, state);
}

BOOL DispatchBrushBlt(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                      POINTL* brushOrigin, uint16_t inkRop4) {
  PDEV* pdev = nullptr;
  const PlaneFamily family = DispatchFamily(pso, &pdev);
  if (!pdev) return FALSE;
  using BrushBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*, BRUSHOBJ*, POINTL*, uint16_t);
  // The family's depth and colour choose one of the four brush blits.
  const BrushBlt blt = family.bitsPerPixel == 2 ? (family.colour ? BrushBltColor2Bit : BrushBltMono2Bit)
                                                : (family.colour ? BrushBltColor1Bit : BrushBltMono1Bit);
  return blt(pso, mask, xlate, rect, maskOrigin, pbo, brushOrigin, inkRop4);
}

BOOL DispatchImageBlt(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                      RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ*, uint16_t inkRop4, ULONG flags) {
  PDEV* pdev = nullptr;
  const PlaneFamily family = DispatchFamily(pso, &pdev);
  if (!pdev) return FALSE;
  return ImageBlt(family, pso, source, mask, xlate, destination, sourceRect, clip, maskOrigin, inkRop4, flags);
}

BOOL PlaneBlitRect(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                   POINTL* sourceOrigin, POINTL* maskOrigin, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                   ULONG flags) {
  if (source) {
    if (!pso) return FALSE;
    const POINTL at = sourceOrigin ? *sourceOrigin : POINTL{0, 0};
    // Without a destination, the source rectangle runs from the origin to the bitmap's full size.
    RECTL sourceRect{at.x, at.y, source->sizlBitmap.cx, source->sizlBitmap.cy};
    RECTL clip{0, 0, 0, 0};
    if (destination) {
      // Width and height come from the destination's extent, whichever way it runs: destination
      // (10, 20, 50, 30) with origin (5, 5) gives source (5, 5, 45, 15).
      sourceRect.right = static_cast<LONG>(at.x + std::llabs(int64_t{destination->right} - destination->left));
      sourceRect.bottom = static_cast<LONG>(at.y + std::llabs(int64_t{destination->bottom} - destination->top));
      clip = *destination;
      // Negative left and top edges of the clip are raised to 0.
      clip.left = std::max<LONG>(clip.left, 0);
      clip.top = std::max<LONG>(clip.top, 0);
    }
    return DispatchImageBlt(pso, source, mask, xlate, destination, &sourceRect, &clip, maskOrigin, pbo, inkRop4, flags);
  }
  BRUSHOBJ black{};
  if (!pbo) {
    // Only the three brushless ink codes go on without a brush, drawn with a solid brush of colour
    // 0.
    if (inkRop4 != kInkBlackness && inkRop4 != kInkWhiteness && inkRop4 != kInkDstInvert) return FALSE;
    black.iSolidColor = 0;
    pbo = &black;
  }
  return DispatchBrushBlt(pso, mask, xlate, destination, maskOrigin, pbo, brushOrigin, inkRop4);
}

BOOL PlaneBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                 POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (!IsDevice(psoTrg)) {
    PDEV* pdev = PlanePdevOf(psoTrg);
    // On an engine bitmap a colour PDEV under ESC_BEGINDPAROP draws with ROP4 0xA8A8.
    const ROP4 rop = pdev && pdev->devmode.Private.ColorFlag != 0 && DpaRop(pdev) ? 0xA8A8 : rop4;
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop);
  }
  PDEV* pdev = PlanePdevOf(psoTrg);
  if (!pdev || !prclTrg) return FALSE;
  // The DPA ink code while ESC_BEGINDPAROP holds, otherwise GDI's ROP4 converted.
  const uint16_t ink = DpaRop(pdev) ? kInkRop4Dpa : InkRop4FromGdi(rop4);
  const ULONG flags = ImageFlags(psoSrc, pxlo);
  // Called with no destination before any piece; FALSE here ends the blit before the clip is
  // walked.
  if (!PlaneBlitRect(psoTrg, psoSrc, psoMask, pxlo, nullptr, pptlSrc, pptlMask, pbo, pptlBrush, ink, flags))
    return FALSE;
  XLATEOBJ* xlate = Translation(pxlo);
  const RECTL bounds = Bounds(pdev, pco);
  const RECTL whole = *prclTrg;
  const POINTL source0 = pptlSrc ? *pptlSrc : POINTL{0, 0};
  const POINTL mask0 = pptlMask ? *pptlMask : POINTL{0, 0};
  auto draw = [&](const RECTL& piece) {
    BlitPiece p;
    if (!p.Cut(piece, whole, source0, mask0)) return true;
    return PlaneBlitRect(psoTrg, psoSrc, psoMask, xlate, &p.target, &p.source, psoMask ? &p.mask : nullptr, pbo,
                         pptlBrush, ink, flags) != FALSE;
  };

  const BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
  // A trivial or single-rectangle clip gives one piece: the page cut to the clip bounds.
  if (complexity == DC_TRIVIAL || complexity == DC_RECT) return draw(bounds) ? TRUE : FALSE;
  // Any other complexity is refused.
  if (complexity != DC_COMPLEX) return FALSE;
  auto pieceOfBounds = [&](const RECTL& r) {
    RECTL piece;
    return !Intersect(r, bounds, &piece) || draw(piece);
  };
  // Source blits, and blits without a brush, walk the clip rectangles directly.
  if (psoSrc || !pbo) return ForEachClipRect(pco, CD_ANY, pieceOfBounds) ? TRUE : FALSE;

  // A brush over a complex clip: a pattern brush is expanded and converted
  // once for the whole walk.
  PatternFillState* state = nullptr;
  // An iSolidColor of 0xFFFFFFFF is the DDI's mark for a brush that is not solid.
  if (pbo->iSolidColor == 0xFFFFFFFF) {
    auto* brush = static_cast<RealizedBrush*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
    // Brushes flagged solid in colorWord stay on the brush blit.
    if (brush && !(brush->colorWord & kBrushSolidColor)) {
      state = static_cast<PatternFillState*>(GlobalAlloc(GPTR, sizeof(PatternFillState)));
      // Prepared for the clip's bounds, so that one wide pattern serves every piece. If
      // preparation fails, the state is dropped and the pieces go to DispatchBrushBlt.
      if (state && !PreparePatternFill(pdev, &pco->rclBounds, pbo, ink, pptlBrush, state)) {
        FreePatternFill(pdev, state);
        GlobalFree(state);
        state = nullptr;
      }
    }
  }
  auto fill = [&](const RECTL& piece) {
    BlitPiece p;
    if (!p.Cut(piece, whole, source0, mask0)) return true;
    if (state) return DispatchPatternFill(psoTrg, xlate, &p.target, pbo, pptlBrush, ink, state) != FALSE;
    return DispatchBrushBlt(psoTrg, psoMask, xlate, &p.target, psoMask ? &p.mask : nullptr, pbo, pptlBrush, ink) !=
           FALSE;
  };
  bool ok;
  // Under landscapeSwap only the target within bounds is walked, as column runs.
  if (pdev->landscapeSwap) {
    RECTL band;
    ok = !Intersect(whole, bounds, &band) || ColumnRunWalk(pco, band, fill);
  } else {
    ok = ForEachClipRect(pco, CD_ANY, [&](const RECTL& r) {
      RECTL piece;
      return !Intersect(r, bounds, &piece) || fill(piece);
    });
  }
  // The shared state lives only for this walk.
  if (state) {
    FreePatternFill(pdev, state);
    GlobalFree(state);
  }
  return ok ? TRUE : FALSE;
}

BOOL PlaneCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc) {
  PDEV* pdev = PlanePdevOf(psoDst);
  if (IsDevice(psoDst) && pdev && prclDst) {
    // Copy ink unless ESC_BEGINDPAROP holds.
    const uint16_t ink = DpaRop(pdev) ? kInkRop4Dpa : kInkRop4Copy;
    const ULONG flags = ImageFlags(psoSrc, pxlo);
    // If this first call fails, the copy drops through to the engine below.
    if (PlaneBlitRect(psoDst, psoSrc, nullptr, pxlo, nullptr, pptlSrc, nullptr, nullptr, nullptr, ink, flags)) {
      XLATEOBJ* xlate = Translation(pxlo);
      const RECTL bounds = Bounds(pdev, pco);
      const RECTL whole = *prclDst;
      const POINTL source0 = pptlSrc ? *pptlSrc : POINTL{0, 0};
      auto draw = [&](const RECTL& piece) {
        BlitPiece p;
        // No mask here, so the mask origin is zero.
        if (!p.Cut(piece, whole, source0, POINTL{0, 0})) return true;
        return PlaneBlitRect(psoDst, psoSrc, nullptr, xlate, &p.target, &p.source, nullptr, nullptr, nullptr, ink,
                             flags) != FALSE;
      };
      const BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
      if (complexity == DC_TRIVIAL || complexity == DC_RECT) return draw(bounds) ? TRUE : FALSE;
      if (complexity != DC_COMPLEX) return FALSE;
      return ForEachClipRect(pco, CD_ANY,
                             [&](const RECTL& r) {
                               RECTL piece;
                               return !Intersect(r, bounds, &piece) || draw(piece);
                             })
                 ? TRUE
                 : FALSE;
    }
  }
  // Left to the engine (on the device surface it comes back as DrvBitBlt,
  // never as DrvCopyBits).
  const BOOL copied = EngCopyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
  // A one-bit source copied into an engine bitmap of a PDEV that draws no
  // colour comes out pure black and white.
  const bool colourless = !pdev || pdev->devmode.Private.ColorFlag == 0;
  // Only a successful engine copy into a non-device bitmap of a PDEV without colour is changed
  // afterwards.
  if (!copied || !colourless || IsDevice(psoDst) || !psoDst || !psoSrc || !prclDst) return copied;
  // The change also needs a 24-bit destination, a 1-bit source, readable destination bits and no
  // translation.
  if (psoDst->iBitmapFormat != BMF_24BPP || psoSrc->iBitmapFormat != BMF_1BPP || !HasReadableBits(psoDst, 24) ||
      (pxlo && !(pxlo->flXlate & XO_TRIVIAL)))
    return copied;
  // The destination is cut to the bitmap's size.
  RECTL area{std::max<LONG>(prclDst->left, 0), std::max<LONG>(prclDst->top, 0),
             std::min<LONG>(prclDst->right, psoDst->sizlBitmap.cx),
             std::min<LONG>(prclDst->bottom, psoDst->sizlBitmap.cy)};
  // A clip whose bounds miss the area leaves nothing to change.
  if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(area, pco->rclBounds, &area)) return TRUE;
  for (LONG y = area.top; y < area.bottom; ++y) {
    BYTE* row = static_cast<BYTE*>(psoDst->pvScan0) + static_cast<int64_t>(y) * psoDst->lDelta;
    for (LONG x = area.left; x < area.right; ++x) {
      BYTE* p = row + 3 * static_cast<int64_t>(x);
      // Pixels whose first byte is odd become black and the others white: 0x01 gives 0x000000,
      // 0xFE gives 0xFFFFFF.
      const BYTE v = (p[0] & 1) ? 0x00 : 0xFF;
      p[0] = p[1] = p[2] = v;
    }
  }
  return copied;
}

BOOL PlaneStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                     ULONG iMode) {
  // A plain stretch has no brush and uses ROP4 0xCCCC, source copy.
  return Stretch(false, psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode, nullptr,
                 0xCCCC);
}

BOOL PlaneStretchBltROP(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                        ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  return Stretch(true, psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode, pbo,
                 rop4);
}

BOOL PlaneStretchClipWalk(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlate,
                          RECTL* destination, RECTL* sourceRect, POINTL* maskOrigin, BRUSHOBJ* pbo, ROP4 rop4,
                          ULONG flags) {
  PDEV* pdev = PlanePdevOf(pso);
  if (!pdev || !destination) return FALSE;
  const uint16_t ink = InkRop4FromGdi(rop4);
  // Called with no destination before the clip walk; FALSE ends the stretch.
  if (!DispatchImageBlt(pso, source, mask, xlate, nullptr, sourceRect, nullptr, maskOrigin, pbo, ink, flags))
    return FALSE;
  POINTL* maskPt = mask ? maskOrigin : nullptr;
  xlate = Translation(xlate);

  // The source turned into page orientation once, for every clip piece.
  SURFOBJ turned{};
  SURFOBJ* src = source;
  RECTL srcRect = sourceRect ? *sourceRect : RECTL{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy};
  RECTL dst = *destination;
  BYTE* turnedBits = nullptr;
  const bool swap = pdev->landscapeSwap != 0;
  // The source is turned under landscapeSwap or a turned page, except when feedRotated and
  // nupFlags are both set.
  if (!(pdev->feedRotated && pdev->nupFlags) && (swap || IsPageTurned(pdev))) {
    SURFOBJ copy = *source;
    RECTL rect = srcRect;
    // upward means that under landscapeSwap the destination runs from bottom to top.
    const bool upward = swap && destination->bottom < destination->top;
    if (upward && copy.pvScan0) {
      // A bottom-up destination: the source is read from its last line up.
      copy.pvScan0 = static_cast<BYTE*>(copy.pvScan0) + static_cast<int64_t>(copy.sizlBitmap.cy - 1) * copy.lDelta;
      copy.lDelta = -copy.lDelta;
      // Rows are counted from the bottom of the reversed view: with height 100, rows 10..30 become
      // 70..90.
      rect = RECTL{srcRect.left, copy.sizlBitmap.cy - srcRect.bottom, srcRect.right, copy.sizlBitmap.cy - srcRect.top};
    }
    LONG stride = 0;
    turnedBits = RotateSourceBitmap(pdev, &copy, &rect, &stride);
    if (turnedBits) {
      const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
      turned = copy;
      // Under landscapeSwap the turned source's width and height are exchanged.
      turned.sizlBitmap = swap ? SIZEL{h, w} : SIZEL{w, h};
      turned.lDelta = stride;
      turned.pvBits = turned.pvScan0 = turnedBits;
      turned.cjBits = static_cast<ULONG>(static_cast<int64_t>(stride) * turned.sizlBitmap.cy);
      turned.fjBitmap = static_cast<USHORT>(turned.fjBitmap | BMF_TOPDOWN);
      turned.iType = STYPE_BITMAP;
      src = &turned;
      srcRect = RECTL{0, 0, turned.sizlBitmap.cx, turned.sizlBitmap.cy};
      // The reversed read already flips the image, so the destination is made top-down.
      if (upward) std::swap(dst.top, dst.bottom);
      flags |= kImageTurned;
    }
  }

  const RECTL bounds = Bounds(pdev, pco);
  auto draw = [&](RECTL clip) {
    // Pieces outside the destination are skipped and count as drawn.
    if (!ClipToNormalizedRect(&clip, &dst)) return true;
    return DispatchImageBlt(pso, src, mask, xlate, &dst, &srcRect, &clip, maskPt, pbo, ink, flags) != FALSE;
  };
  BOOL result = FALSE;
  const BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
  if (complexity == DC_TRIVIAL || complexity == DC_RECT) {
    result = draw(bounds) ? TRUE : FALSE;
  } else if (complexity == DC_COMPLEX && !swap) {
    result = ForEachClipRect(pco, CD_ANY,
                             [&](const RECTL& r) {
                               RECTL piece;
                               return !Intersect(r, bounds, &piece) || draw(piece);
                             })
                 ? TRUE
                 : FALSE;
  } else if (complexity == DC_COMPLEX) {
    RECTL band = dst;
    result = (!ClipToNormalizedRect(&band, &bounds) || ColumnRunWalk(pco, band, draw)) ? TRUE : FALSE;
  }
  // The turned bits may be the PDEV's stretch buffer, which the PDEV keeps; only a separate block
  // is freed here.
  if (turnedBits && turnedBits != pdev->stretchBuffer) GlobalFree(turnedBits);
  return result;
}
