/*
 * Fills rectangles of the page planes with a pattern brush. PreparePatternFill checks the brush
 * and ink ROP4, scales the pattern and mask tiles once per state, and repeats them across into
 * wide surfaces sized to the rectangle. PatternFill maps the rectangle onto the page, cuts it to
 * the family's page target, and walks it on a grid the size of the wide pattern. It converts each
 * piece into temporary planes and merges them row by row into the page planes, through the mask
 * where the two ink codes differ. A state the caller passes is reused and left to the caller;
 * without one, a local state is prepared and freed on return.
 */
#include "PatternFill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HalftoneScreens.h"
#include "InkRop.h"
#include "PageMapping.h"
#include "Pdev.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

namespace {

// The four plane families: colour or mono, at one or two bits per pixel.
constexpr PlaneFamily kColour1{true, 1};
constexpr PlaneFamily kMono1{false, 1};
constexpr PlaneFamily kColour2{true, 2};
constexpr PlaneFamily kMono2{false, 2};

// The widest wide pattern made: a page line at 300 dpi drawn doubled is
// under 10,000 pixels.
constexpr int64_t kMaxWidePixels = 1 << 15;

// Remainder that is never negative for a positive m: Mod(-3, 8) is 5, where % alone gives -3.
int64_t Mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// A wide surface is freed only when it is a separate block; when it is the tile itself it is only
// forgotten, so that the tile is not freed twice.
void FreeWide(PatternFillState* s) {
  if (s->widePattern && s->widePattern != s->patternTile) FreeBrushSurface(s->widePattern);
  if (s->wideMask && s->wideMask != s->maskTile) FreeBrushSurface(s->wideMask);
  s->widePattern = nullptr;
  s->wideMask = nullptr;
}

// The header of the wide pattern and the brush's colour table. Indexed
// patterns carry the brush's translation table, which holds device colours
// (red in the low byte): the header says so with the device-order mark.
void FillBitmapInfo(const PatternFillState& s) {
  std::memset(s.bitmapInfo, 0, kBitmapInfoBytes);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(s.bitmapInfo);
  const SURFOBJ& wide = *s.widePattern;
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = wide.sizlBitmap.cx;
  // A positive stride means the first row in memory is the top row, which a DIB header marks with
  // a negative height.
  header->biHeight = wide.lDelta > 0 ? -wide.sizlBitmap.cy : wide.sizlBitmap.cy;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(s.bitCount);
  header->biCompression = (s.bitCount == 16 || s.bitCount == 32) ? BI_BITFIELDS : BI_RGB;
  // Size taken from the absolute stride: for example, a stride of -64 with 16 rows gives 1024
  // bytes.
  header->biSizeImage = static_cast<DWORD>(std::llabs(static_cast<long long>(wide.lDelta)) * wide.sizlBitmap.cy);
  const RealizedBrush& brush = *s.brush;
  // 24-bit patterns, and brushes without a palette, get no colour table after the header.
  if (s.bitCount == 24 || brush.paletteCount == 0) return;
  // At most 256 four-byte entries are copied from the brush block, starting at paletteOffset.
  const uint32_t entries = std::min<uint32_t>(brush.paletteCount, 256);
  std::memcpy(s.bitmapInfo + sizeof(BITMAPINFOHEADER), reinterpret_cast<const BYTE*>(&brush) + brush.paletteOffset,
              4ull * entries);
  if (s.bitCount <= 8) header->biCompression = BI_DEVICE_RGB;
}

// The first row of a brush surface as a DIB's bits.
const void* DibBits(const SURFOBJ& s) {
  // With a negative stride pvScan0 is the top row, and the lowest address, which is where a
  // bottom-up DIB's bits begin, lies cy - 1 strides further on.
  if (s.lDelta > 0) return s.pvScan0;
  return static_cast<const BYTE*>(s.pvScan0) + static_cast<int64_t>(s.sizlBitmap.cy - 1) * s.lDelta;
}

}  // namespace

// Four bytes at a time through memcpy, so unaligned buffers are allowed, then any remaining tail
// bytes one at a time.
void OrPlaneBytes(BYTE* destination, const BYTE* source, std::size_t count) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t d, s;
    std::memcpy(&d, destination + i, 4);
    std::memcpy(&s, source + i, 4);
    d |= s;
    std::memcpy(destination + i, &d, 4);
  }
  for (; i < count; ++i) destination[i] = static_cast<BYTE>(destination[i] | source[i]);
}

BOOL PreparePatternFill(PDEV* pdev, const RECTL* rect, BRUSHOBJ* pbo, uint16_t inkRop4, const POINTL* brushOrigin,
                        PatternFillState* state) {
  if (!pdev || !pbo) return FALSE;
  // Uses the brush that is already realised, or asks GDI to realise it.
  auto* brush = static_cast<RealizedBrush*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
  if (!brush) return FALSE;
  const uint8_t fore = InkForeground(inkRop4), back = InkBackground(inkRop4);
  // Every refusal returns before the state is touched, so a call without a state is only this
  // check.
  if (!brush->pattern || brush->patternWidth <= 0 || brush->patternHeight <= 0 || inkRop4 < 0x100 || back == 0 ||
      !(fore & 0x88) || !(back & 0x88) || (fore != back && !brush->maskCopy))
    return FALSE;
  if (!state) return TRUE;
  // A state keeps the first brush it was prepared with.
  if (!state->brush) state->brush = brush;
  state->bitCount = FormatBitsPerPixel(brush->patternFormat);

  // Tiles are made once per state; later calls with a rectangle only rebuild the wide surfaces.
  if (!state->patternTile) {
    state->patternTile = ScalePatternBrush(pdev, brush, brushOrigin);
    if (!state->patternTile) return FALSE;
    if (brush->maskCopy) state->maskTile = ScaleBrushMask(pdev, brush, brushOrigin);
  }
  // Two different codes need the mask tile, so a mask that could not be scaled fails here.
  if (fore != back && !state->maskTile) return FALSE;
  if (!rect) return TRUE;

  // Wide surfaces left from an earlier rectangle are dropped first.
  FreeWide(state);
  const int64_t c = state->patternTile->sizlBitmap.cx;
  const int64_t left = std::min(rect->left, rect->right), right = std::max(rect->left, rect->right);
  const bool doubled = pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300);
  // d is the span from the start of the tile that holds left up to right, plus c - 1, so that d /
  // c rounds up. Example with c = 8, left = 5, right = 21: d = 8 + 21 + 5 - 5 - 1 = 28, which
  // gives 3 copies. Doubled, the same values give 8 + 2 + 42 - 10 - 1 = 41, which gives 5 copies.
  const int64_t d = doubled ? c + Mod(2 * left, c) + 2 * right - 2 * left - 1 : c + right + Mod(left, c) - left - 1;
  // At least one copy, and no more than fit kMaxWidePixels; for example, c = 8 allows up to 4096
  // copies.
  const int64_t copies = std::clamp<int64_t>(d / c, 1, std::max<int64_t>(1, kMaxWidePixels / c));
  const SIZEL count{static_cast<LONG>(copies), 1};
  // A single copy needs no new surface, because the tile itself serves.
  state->widePattern = copies > 1 ? TilePatternSurface(state->patternTile, &count) : nullptr;
  if (!state->widePattern) state->widePattern = state->patternTile;
  if (state->maskTile) {
    // The mask is repeated only when the pattern was. Otherwise the branch below pairs the two
    // single tiles, so the pattern and mask are repeated together or not at all.
    state->wideMask = state->widePattern != state->patternTile ? TilePatternSurface(state->maskTile, &count) : nullptr;
    if (!state->wideMask) {
      // The mask could not be repeated: both stay single tiles.
      FreeWide(state);
      state->widePattern = state->patternTile;
      state->wideMask = state->maskTile;
    }
  }

  // The header block is allocated once per state and refilled for every rectangle.
  if (!state->bitmapInfo) state->bitmapInfo = static_cast<BYTE*>(GlobalAlloc(GPTR, kBitmapInfoBytes));
  if (!state->bitmapInfo) return FALSE;
  FillBitmapInfo(*state);
  return TRUE;
}

void FreePatternFill(PDEV*, PatternFillState* state) {
  if (!state) return;
  FreeWide(state);
  FreeBrushSurface(state->patternTile);
  FreeBrushSurface(state->maskTile);
  if (state->bitmapInfo) GlobalFree(state->bitmapInfo);
  state->patternTile = state->maskTile = nullptr;
  state->bitmapInfo = nullptr;
}

BOOL PatternFill(const PlaneFamily& family, SURFOBJ* pso, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin,
                 uint16_t inkRop4, PatternFillState* given) {
  PDEV* pdev = PlanePdevOf(pso);
  if (!pso || !pbo || !pdev) return FALSE;
  // Without a rectangle the call only checks the brush and ink ROP4.
  if (!rect) return PreparePatternFill(pdev, nullptr, pbo, inkRop4, brushOrigin, nullptr);
  // Checked before anything is allocated, so that a refused brush gives FALSE and not an
  // out-of-memory failure of the job.
  if (!PreparePatternFill(pdev, nullptr, pbo, inkRop4, brushOrigin, nullptr)) return FALSE;

  RECTL page = *rect;
  // The page rectangle sets both the wide pattern's width and the tile grid walked below.
  MapRectToPage(pdev, &page);
  PatternFillState own{};
  PatternFillState* state = given ? given : &own;
  // Frees only the local state, on every return; a state passed in by the caller is left to the
  // caller.
  struct Release {
    PDEV* pdev;
    PatternFillState* state;
    ~Release() { FreePatternFill(pdev, state); }
  } release{pdev, &own};
  // The brush was checked above: what fails now is the memory of its tiles.
  if ((!state->widePattern || !state->bitmapInfo) && !PreparePatternFill(pdev, &page, pbo, inkRop4, brushOrigin, state))
    return FailOutOfMemory(pdev);

  PageTarget target{};
  RECTL cut{};
  // When the family has no target, or the rectangle lies off the page, there is nothing to draw
  // and the call succeeds.
  if (!GetPageTarget(pdev, family, &target) || !CutToPage(target, page, &cut)) return TRUE;
  const SURFOBJ& wide = *state->widePattern;
  const int64_t W = wide.sizlBitmap.cx, H = wide.sizlBitmap.cy;
  const int bpp = family.bitsPerPixel;
  TempPlanes temp;
  // Room for the piece and its bit offset within the first page byte.
  if (W <= 0 || H <= 0) return TRUE;
  if (!temp.Allocate(family, W + (bpp == 1 ? 7 : 3), H, 4)) return FailOutOfMemory(pdev);

  const uint8_t fore = InkForeground(inkRop4), back = InkBackground(inkRop4);
  // With equal codes the whole pattern is combined, and no mask is used.
  const SURFOBJ* mask = fore != back ? state->wideMask : nullptr;
  const std::size_t maskBytes = mask ? static_cast<std::size_t>(std::llabs(static_cast<long long>(mask->lDelta))) : 0;
  // A colour family picks its transform by whether the pattern is one bit deep; a mono family uses
  // the module's first transform.
  ColorTransformHandle transform =
      family.colour ? ConversionTransform(pdev, state->bitCount == 1) : pdev->colorModule.transforms[0];
  HalftoneScreenSet* screens = family.colour ? &pdev->screensColor : &pdev->screensMono;
  const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(state->bitmapInfo);
  const PlaneSetDesc planes = temp.Describe();
  // In these two cases the converted K plane is ORed into C, M and Y before the rows are combined.
  const bool blackIntoColour =
      family.colour && ((inkRop4 == kInkRop4Dpa && !(pdev->devmode.Private.DevicePatternFlags & kDevicePatternsSet)) ||
                        inkRop4 == 0x9696);
  // maskRow holds one temporary row plus slack; wideRow holds twice that, for the two-bit
  // widening.
  std::vector<uint8_t> maskRow(static_cast<std::size_t>(temp.rowBytes) + 2), wideRow(maskRow.size() * 2 + 2);

  for (int64_t top = cut.top; top < cut.bottom;) {
    // B is the pattern row at which this band starts, and h runs to the pattern's bottom or the
    // cut's bottom. For example, H = 16 and top = 37 give B = 5 and h of at most 11, so the next
    // band starts at pattern row 0.
    const int64_t B = Mod(top, H), h = std::min<int64_t>(cut.bottom - top, H - B);
    for (int64_t left = cut.left; left < cut.right;) {
      // The same for columns: F is the pattern column under left, and w stops at the pattern's
      // right edge or the cut's right edge.
      const int64_t F = Mod(left, W), w = std::min<int64_t>(cut.right - left, W - F);
      // o is the piece's pixel position within its page byte (8 pixels per byte at one bit, 4 at
      // two bits), so the temporary rows line up byte for byte with the page.
      const int64_t o = left & (bpp == 1 ? 7 : 3);
      const RECTL source{static_cast<LONG>(F), static_cast<LONG>(B), static_cast<LONG>(F + w),
                         static_cast<LONG>(B + h)};
      const RECTL piece{static_cast<LONG>(o), 0, static_cast<LONG>(o + w), static_cast<LONG>(h)};
      // The screen is phased at the piece's page position, so that the halftone stays continuous
      // from one piece to the next.
      SetHalftoneScreenPhase(screens, static_cast<int32_t>(left), static_cast<int32_t>(top));
      const DWORD result =
          ConvertStretch(pdev, family, transform, DibBits(wide), info, source, piece, planes, piece, screens);
      // A zero result fails the fill only once the job's output has failed; otherwise that piece
      // is skipped.
      if (result == 0 && (pdev->state & kStateOutputFailed)) return FALSE;
      if (result != 0) {
        RecordInk(pdev, family, result, inkRop4);
        if (blackIntoColour)
          for (int p = kPlaneC; p <= kPlaneY; ++p)
            OrPlaneBytes(temp.PlaneOf(p), temp.PlaneOf(kPlaneK), static_cast<std::size_t>(h * temp.rowBytes));
        const RowSpan span = SpanOf(left, left + w, bpp);
        for (int64_t r = 0; r < h; ++r) {
          if (mask) {
            const int64_t maskLine = B + r;
            // Rows past the end of the mask give zero mask bits.
            if (maskLine >= mask->sizlBitmap.cy) {
              std::fill(maskRow.begin(), maskRow.end(), 0);
            } else {
              const auto* line = static_cast<const uint8_t*>(mask->pvScan0) + maskLine * mask->lDelta;
              // At one bit the mask bits move from column F to the span's bit offset. At two bits
              // each bit is first widened to cover a two-bit pixel, hence 2 * w bits.
              if (bpp == 1) {
                AlignBits(line, maskBytes, F, maskRow.data(), span.bitOffset, w);
              } else {
                WidenBits(line, maskBytes, F, wideRow.data(), w);
                AlignBits(wideRow.data(), wideRow.size(), 0, maskRow.data(), span.bitOffset, 2 * w);
              }
            }
          }
          // Only the planes that the target has are combined.
          for (int p = 0; p < 4; ++p) {
            if (!target.planes[p]) continue;
            CombineInkRow(inkRop4, target.planes[p] + (top + r) * target.stride + span.firstByte, span.bytes,
                          span.firstBits, span.lastBits, temp.PlaneOf(p) + r * temp.rowBytes,
                          mask ? maskRow.data() : nullptr);
          }
        }
      }
      // The next piece starts on a pattern tile boundary, where F is 0.
      left += w;
    }
    top += h;
  }
  return TRUE;
}

// Fixed-family entry points with the common clip-walk signature; the translation object is not
// used.
BOOL PatternFillColor1Bit(SURFOBJ* pso, XLATEOBJ*, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                          PatternFillState* state) {
  return PatternFill(kColour1, pso, rect, pbo, brushOrigin, inkRop4, state);
}
BOOL PatternFillMono1Bit(SURFOBJ* pso, XLATEOBJ*, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                         PatternFillState* state) {
  return PatternFill(kMono1, pso, rect, pbo, brushOrigin, inkRop4, state);
}
BOOL PatternFillColor2Bit(SURFOBJ* pso, XLATEOBJ*, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                          PatternFillState* state) {
  return PatternFill(kColour2, pso, rect, pbo, brushOrigin, inkRop4, state);
}
BOOL PatternFillMono2Bit(SURFOBJ* pso, XLATEOBJ*, RECTL* rect, BRUSHOBJ* pbo, POINTL* brushOrigin, uint16_t inkRop4,
                         PatternFillState* state) {
  return PatternFill(kMono2, pso, rect, pbo, brushOrigin, inkRop4, state);
}
