/*
 * Fills rectangles of the plane-mode page with a brush, optionally through a 1-bpp mask, for four
 * plane families: colour or mono, at 1 or 2 bits per pixel. The four BrushBlt* entries share
 * BrushBlt. It finds a realised brush (GDI's own, realised on demand for patterns, or the PDEV's
 * one-colour cache), checks the ink ROP codes, maps the rectangle to page coordinates and picks a
 * drawing routine. Every routine passes through Spans to DrawBrushSpans, which combines cyclic
 * brush-tile rows with each page plane, row by row. Out-of-memory failures inside drawing are
 * reported through the PDEV's output-failed state, which BrushBlt turns into its return value.
 */
#include "BrushFill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "InkRop.h"
#include "PageMapping.h"
#include "PatternFill.h"
#include "Pdev.h"

namespace {

// The solid-brush cache key of the all-black brush, and the colour word
// that realises it (every tile full, ink bits K only).
constexpr uint32_t kAllBlackKey = 0x8FFFFFFFu;
constexpr ULONG kAllBlackWord = kBrushSolidColor | kBrushAllBlack;
constexpr ULONG kPatternBrushColor = 0xFFFFFFFFu;

// Initialiser order is colour, then bits per pixel.
constexpr PlaneFamily kColour1{true, 1};
constexpr PlaneFamily kMono1{false, 1};
constexpr PlaneFamily kColour2{true, 2};
constexpr PlaneFamily kMono2{false, 2};

// BrushBlt rejects the call when either ink code fails this test: a code must be non-zero and have
// a bit of 0x88 set.
bool CodeDrawable(uint8_t code) { return code != 0 && (code & 0x88) != 0; }

// Fills `out` with `count` bytes of a tile row taken cyclically from `start`.
void CyclicTileRow(const uint8_t* row, std::size_t rowBytes, std::size_t start, uint8_t* out, std::size_t count) {
  // Requires start < rowBytes and rowBytes > 0. Example with rowBytes 4, start 3, count 6: copies
  // byte 3, then bytes 0..3, then byte 0.
  std::size_t at = start;
  while (count > 0) {
    const std::size_t n = std::min(count, rowBytes - at);
    std::memcpy(out, row + at, n);
    out += n;
    count -= n;
    at = 0;
  }
}

void Spans(PDEV* pdev, const PlaneFamily& family, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
           const RealizedBrush* brush, uint16_t inkRop4) {
  // A null pdev or rect draws nothing; a null mask origin means (0,0).
  if (!pdev || !rect) return;
  DrawBrushSpans(pdev, family, *rect, brush, inkRop4, mask, maskOrigin ? *maskOrigin : POINTL{0, 0});
}

// The cached solid brush for colour c, realised anew when the colour
// changes; the all-black brush for black painted over or copied while
// graphics black is not printed in CMYK.
RealizedBrush* SolidBrush(PDEV* pdev, SURFOBJ* pso, const PlaneFamily& family, ULONG color, uint16_t inkRop4) {
  // solidBrushColor holds, signed, the key of the brush last realised here. The -1 stored after a
  // failure can never equal wantKey, because colour 0xFFFFFFFF is the pattern marker and never
  // reaches this function, and kAllBlackKey differs from it.
  const uint32_t key = static_cast<uint32_t>(pdev->solidBrushColor);
  uint32_t wantKey = color;
  ULONG word = color | kBrushSolidColor;
  if (family.colour && color == 0 && (inkRop4 == kInkRop4Dpa || inkRop4 == 0x8484) && !GraphicsBlackSetting(pdev)) {
    // blackAsK is set whenever this branch is taken and is not cleared here.
    pdev->blackAsK = 1;
    wantKey = kAllBlackKey;
    word = kAllBlackWord;
  }
  // A cache hit needs both the matching key and a brush pointer already in the PDEV.
  if (key == wantKey && pdev->solidBrush) return static_cast<RealizedBrush*>(pdev->solidBrush);
  RealizedBrush* brush = RealizeBrushRecord(nullptr, pso, nullptr, nullptr, nullptr, word);
  // A colour that could not be realised is not remembered as cached.
  pdev->solidBrushColor = brush ? static_cast<int32_t>(wantKey) : -1;
  return brush;
}

BOOL BrushBlt(const PlaneFamily& family, SURFOBJ* pso, SURFOBJ* mask, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
              POINTL* brushOrigin, uint16_t inkRop4) {
  PDEV* pdev = PlanePdevOf(pso);
  if (!pso || !pbo || !pdev) return FALSE;
  // Brushes are sought in this order: one GDI has already realised; for a pattern brush,
  // realisation on demand; for a solid colour, SolidBrush.
  auto* brush = static_cast<RealizedBrush*>(pbo->pvRbrush);
  if (!brush && pbo->iSolidColor == kPatternBrushColor) brush = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
  if (!brush && pbo->iSolidColor != kPatternBrushColor)
    brush = SolidBrush(pdev, pso, family, pbo->iSolidColor, inkRop4);
  if (!brush) return FALSE;
  // Colour families record the brush's ink once before the pattern test, so pattern fills record
  // it too.
  if (family.colour) RecordInk(pdev, family, brush->inkFlags, 0);

  // A pattern marker whose realised record is itself solid goes on to the solid path below.
  if (pbo->iSolidColor == kPatternBrushColor && !(brush->colorWord & kBrushSolidColor))
    return PatternFill(family, pso, rect, pbo, brushOrigin, inkRop4, nullptr);

  const uint8_t fore = InkForeground(inkRop4), back = InkBackground(inkRop4);
  // Differing foreground and background codes need a mask to choose between them; without one the
  // call fails.
  if (!CodeDrawable(fore) || !CodeDrawable(back) || (fore != back && !mask)) return FALSE;
  // Once the codes are valid, a null rectangle succeeds without drawing.
  if (!rect) return TRUE;

  RECTL page = *rect;
  MapRectToPage(pdev, &page);
  RecordInk(pdev, family, family.colour ? brush->inkFlags : 0, inkRop4);
  const bool plainWhite = (brush->colorWord & kBrushSolidColor) && (brush->colorWord & 0xFFFFFF) == 0xFFFFFF &&
                          !brush->pattern && !brush->maskCopy;
  // Without a mask, background code 0x0C, or 0x84 with a plain white solid brush, is drawn as one
  // 0x0C0C span fill, whatever inkRop4 was asked for.
  if (!mask && (back == 0x0C || (back == 0x84 && plainWhite))) {
    DrawBrushSpans(pdev, family, page, brush, 0x0C0C, nullptr, POINTL{0, 0});
    return TRUE;
  }

  // One routine per case, as the family names them (they draw alike).
  using Plain = void (*)(PDEV*, const RECTL*, const RealizedBrush*, uint16_t);
  using Masked = void (*)(PDEV*, SURFOBJ*, const POINTL*, const RECTL*, const RealizedBrush*, uint16_t);
  struct Routines {
    Plain rect, byte;
    Masked masked, maskedCopy, byteMasked;
  };
  static constexpr Routines kRoutines[4] = {
      {BrushRectColor1Bit, BrushByteColor1Bit, BrushRectMaskedColor1Bit, BrushRectMaskedCopyColor1Bit,
       BrushByteMaskedColor1Bit},
      {BrushRectMono1Bit, BrushByteMono1Bit, BrushRectMaskedMono1Bit, BrushRectMaskedCopyMono1Bit,
       BrushByteMaskedMono1Bit},
      {BrushRectColor2Bit, BrushByteColor2Bit, BrushRectMaskedColor2Bit, BrushRectMaskedCopyColor2Bit,
       BrushByteMaskedColor2Bit},
      {BrushRectMono2Bit, BrushByteMono2Bit, BrushRectMaskedMono2Bit, BrushRectMaskedCopyMono2Bit,
       BrushByteMaskedMono2Bit},
  };
  // The index is colour 1 bpp 0, mono 1 bpp 1, colour 2 bpp 2 and mono 2 bpp 3, matching the
  // table's rows.
  const Routines& r = kRoutines[(family.bitsPerPixel == 2 ? 2 : 0) + (family.colour ? 0 : 1)];
  // The routines draw or fail the job (a mask out of memory).
  const bool failedBefore = (pdev->state & kStateOutputFailed) != 0;
  const int64_t perByte = 8 / family.bitsPerPixel;
  // Pixels per byte are 8 at 1 bpp and 4 at 2 bpp. Example at 1 bpp, left 3, right 6: (6+8)/8 -
  // 3/8 = 1, so the byte routine runs. With right 20 the result is 3 and the rectangle routine
  // runs.
  const int64_t bytes = (int64_t{page.right} + perByte) / perByte - int64_t{page.left} / perByte;
  if (bytes <= 1) {
    if (mask)
      r.byteMasked(pdev, mask, maskOrigin, &page, brush, inkRop4);
    else
      r.byte(pdev, &page, brush, inkRop4);
  } else if (!mask) {
    r.rect(pdev, &page, brush, inkRop4);
  } else if (inkRop4 == 0x840A || inkRop4 == 0xA00A) {
    r.maskedCopy(pdev, mask, maskOrigin, &page, brush, inkRop4);
  } else {
    r.masked(pdev, mask, maskOrigin, &page, brush, inkRop4);
  }
  // FALSE only when this call set the output-failed state; a job that had already failed before
  // the call still reports TRUE.
  return failedBefore || !(pdev->state & kStateOutputFailed) ? TRUE : FALSE;
}

}  // namespace

void DrawBrushSpans(PDEV* pdev, const PlaneFamily& family, const RECTL& rect, const RealizedBrush* brush,
                    uint16_t inkRop4, SURFOBJ* mask, POINTL maskOrigin) {
  PageTarget target{};
  RECTL cut{};
  // Nothing is drawn when the family has no page target or the rectangle lies outside the page.
  if (!pdev || !GetPageTarget(pdev, family, &target) || !CutToPage(target, rect, &cut)) return;
  const uint8_t fore = InkForeground(inkRop4), back = InkBackground(inkRop4);
  // The brush tile row is fetched only when an ink code lacks bit 0x08. Otherwise brush may be
  // null and no tile layout is needed.
  const bool needsOperand = !(fore & 0x08) || !(back & 0x08);
  BrushTileLayout layout{};
  if (needsOperand && (!brush || !GetBrushTileLayout(pdev, &layout))) return;
  // A mask matters only when the two codes differ; with equal codes a given mask is ignored.
  const bool masked = mask && fore != back;
  PageMask pageMask;
  if (masked && !pageMask.Make(pdev, mask, maskOrigin, rect, family.bitsPerPixel)) {
    // A mask that could not be had for memory fails the job; one that
    // gives nothing to draw draws nothing.
    if (pageMask.OutOfMemory()) FailOutOfMemory(pdev);
    return;
  }

  struct PlaneTile {
    uint8_t* page;
    const uint8_t* tile;
    std::size_t rowBytes;
    std::size_t rows;
  };
  PlaneTile planes[4];
  int count = 0;
  // Colour families under the graphics-black rule read the second tile set: plane 3 then uses tile
  // 7, otherwise tile 3. Mono families always use tile p.
  const int set = family.colour && GraphicsBlackRule(pdev) ? 1 : 0;
  for (int p = 0; p < 4; ++p) {
    if (!target.planes[p]) continue;
    // Planes absent from the target are skipped, so planes[0..count-1] stay packed in plane order.
    PlaneTile& t = planes[count++];
    t = PlaneTile{target.planes[p], nullptr, 0, 0};
    if (!needsOperand) continue;
    const int tile = (family.colour ? set * 4 : 0) + p;
    // A plane without ink in the brush takes operand 0.
    if (brush->planeValues[tile] == 0 || layout.rowBytes[p] == 0 || layout.rows[p] == 0) continue;
    t.tile = reinterpret_cast<const uint8_t*>(brush) + brush->planeOffsets[tile];
    t.rowBytes = layout.rowBytes[p];
    t.rows = layout.rows[p];
  }

  const RowSpan span = SpanOf(cut.left, cut.right, family.bitsPerPixel);
  // The buffers are allocated once per call and reused for every row; zeros stays zero and serves
  // the planes without ink.
  std::vector<uint8_t> operand(span.bytes), zeros(span.bytes), maskRow(span.bytes);
  for (int64_t y = cut.top; y < cut.bottom; ++y) {
    if (masked) pageMask.Row(y, cut.left, span, maskRow.data());
    for (int i = 0; i < count; ++i) {
      const PlaneTile& t = planes[i];
      const uint8_t* op = nullptr;
      if (needsOperand) {
        op = zeros.data();
        if (t.tile) {
          // The tile is anchored to the page origin. Example with 16 tile rows of 6 bytes: page
          // row 37 reads tile row 5, starting at byte firstByte % 6.
          const std::size_t row = static_cast<std::size_t>(y) % t.rows;
          CyclicTileRow(t.tile + row * t.rowBytes, t.rowBytes, static_cast<std::size_t>(span.firstByte) % t.rowBytes,
                        operand.data(), span.bytes);
          op = operand.data();
        }
      }
      // The row address is the plane base plus y whole strides plus the span's first byte.
      CombineInkRow(inkRop4, t.page + y * target.stride + span.firstByte, span.bytes, span.firstBits, span.lastBits, op,
                    masked ? maskRow.data() : nullptr);
    }
  }
}

// Each routine below only sets the family and forwards to Spans. The Rect, Byte, Masked and
// MaskedCopy variants of one family therefore draw identically.
void BrushRectColor1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour1, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushRectMaskedColor1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour1, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectMaskedCopyColor1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                  const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour1, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushByteColor1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour1, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushByteMaskedColor1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour1, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectMono1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono1, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushRectMaskedMono1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono1, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectMaskedCopyMono1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                 const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono1, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushByteMono1Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono1, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushByteMaskedMono1Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono1, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectColor2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour2, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushRectMaskedColor2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour2, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectMaskedCopyColor2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                  const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour2, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushByteColor2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour2, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushByteMaskedColor2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                              const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kColour2, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectMono2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono2, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushRectMaskedMono2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono2, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushRectMaskedCopyMono2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                                 const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono2, mask, maskOrigin, rect, brush, inkRop4);
}
void BrushByteMono2Bit(PDEV* pdev, const RECTL* rect, const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono2, nullptr, nullptr, rect, brush, inkRop4);
}
void BrushByteMaskedMono2Bit(PDEV* pdev, SURFOBJ* mask, const POINTL* maskOrigin, const RECTL* rect,
                             const RealizedBrush* brush, uint16_t inkRop4) {
  Spans(pdev, kMono2, mask, maskOrigin, rect, brush, inkRop4);
}

// The XLATEOBJ is accepted to keep a common signature and is not used.
BOOL BrushBltColor1Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ*, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                       POINTL* brushOrigin, uint16_t inkRop4) {
  return BrushBlt(kColour1, pso, mask, rect, maskOrigin, pbo, brushOrigin, inkRop4);
}
BOOL BrushBltMono1Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ*, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                      POINTL* brushOrigin, uint16_t inkRop4) {
  return BrushBlt(kMono1, pso, mask, rect, maskOrigin, pbo, brushOrigin, inkRop4);
}
BOOL BrushBltColor2Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ*, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                       POINTL* brushOrigin, uint16_t inkRop4) {
  return BrushBlt(kColour2, pso, mask, rect, maskOrigin, pbo, brushOrigin, inkRop4);
}
BOOL BrushBltMono2Bit(SURFOBJ* pso, SURFOBJ* mask, XLATEOBJ*, RECTL* rect, POINTL* maskOrigin, BRUSHOBJ* pbo,
                      POINTL* brushOrigin, uint16_t inkRop4) {
  return BrushBlt(kMono2, pso, mask, rect, maskOrigin, pbo, brushOrigin, inkRop4);
}
