/*
 * Builds the driver's realised brush records and the device-resolution brush surfaces the
 * renderers draw from. RealizeBrushRecord gets the tile sizes of the screens in use from
 * GetBrushTileLayout and has PlanRecord lay out a single block holding the header, pattern copy,
 * palette, plane tiles and mask copy. It then allocates that block through the brush object or as
 * the PDEV's solidBrush, fills the copies, and halftones the brush colour into the tiles with
 * MakeColourTiles or MakeMonoTile. The tile step reads the palette already copied into the record,
 * so the copies must come first. ScalePatternBrush, ScaleBrushMask and TilePatternSurface later
 * turn a record's copies into separate global-block surfaces, which FreeBrushSurface releases.
 */
#include "RealizeBrush.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "HalftoneScreens.h"
#include "Pdev.h"
#include "PixelBits.h"
#include "Rotation.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

namespace {

// The largest record or brush surface made here; keeps every size a ULONG
// and every product below in 64 bits.
constexpr uint64_t kMaxBrushBlockBytes = 0x7FFFFFFF;

// BlackFinishFlags bit 0x1: graphics black as CMYK also under colour
// adjustment.
constexpr uint16_t kBlackFinishCmykAdjusted = 0x1;

// Alternate draw mode 2 draws a colour job as monochrome; mode 1 selects the alternate transforms
// in BrushTransform when alternate drawing is allowed.
constexpr int kAltDrawMono = 2;
constexpr int kAltDrawSetAside = 1;

// The layout, the screens and the repeat table all follow this one choice, so tiles are always
// sized and filled from the same screen set.
bool UsesColourScreens(const PDEV* pdev) { return IsColourJob(pdev) && pdev->altDrawMode != kAltDrawMono; }

// True when the graphics-black flag is set and either colour adjustment is off or the flag
// allowing CMYK black under adjustment is set; it gives the tile layout its second set.
bool HasGraphicsBlackSet(const PDEV* pdev) {
  const PrivateDevmode& p = pdev->devmode.Private;
  return (p.BlackFinishFlags & kBlackFinishBlackCmyk) &&
         (p.ColorAdjustMode == 0 || (p.BlackFinishFlags & kBlackFinishCmykAdjusted));
}

const HalftoneScreenSet& ScreensInUse(const PDEV* pdev) {
  return UsesColourScreens(pdev) ? pdev->screensColor : pdev->screensMono;
}

// A device surface is checked through its dhsurf; any other surface is checked by passing the
// surface itself to CheckedPdev. A null target gives null.
PDEV* PdevOfTarget(SURFOBJ* target) {
  if (!target) return nullptr;
  if (target->iType == STYPE_DEVICE) return CheckedPdev(reinterpret_cast<void*>(target->dhsurf));
  return CheckedPdev(target);
}

// Bits per pixel of a pattern row as the record keeps it.
ULONG StoredPatternBits(ULONG format) {
  const ULONG bits = FormatBitsPerPixel(format);
  // 16-, 24- and 32-bit rows are all kept as 24-bit. A format for which FormatBitsPerPixel gives 0
  // stays 0, and PlanRecord then refuses the pattern.
  return bits >= 16 ? 24 : bits;
}

// lDelta is signed, so for a bottom-up surface (negative lDelta) row y is still the y-th image row
// counted from pvScan0.
const BYTE* SourceRow(const SURFOBJ* s, int64_t y) {
  return static_cast<const BYTE*>(s->pvScan0) + y * static_cast<int64_t>(s->lDelta);
}


// One-bit pixels are written most significant bit first and four-bit pixels high nibble first;
// other bits of the byte are kept. Wider pixels are written as bits / 8 bytes, low byte first, so
// the 24-bit value 0x112233 lands as 33 22 11.
void SetPixel(BYTE* row, ULONG bits, int64_t x, uint32_t v) {
  switch (bits) {
    case 1: {
      const BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<BYTE>(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      return;
    }
    case 4:
      row[x >> 1] = (x & 1) ? static_cast<BYTE>((row[x >> 1] & 0xF0) | (v & 0xF))
                            : static_cast<BYTE>((row[x >> 1] & 0x0F) | ((v & 0xF) << 4));
      return;
    default:
      for (ULONG i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = static_cast<BYTE>(v >> (8 * i));
      return;
  }
}

// One plane's tile from its screen at phase 0: each screen row repeated
// across the tile row, one or two bits per pixel, most significant first.
void FillTile(BYTE* tile, const HalftoneScreen& screen, int mode, uint32_t pixels, uint32_t rowBytes, uint32_t rows,
              int bitsPerPixel, uint8_t value) {
  // The tile has as many rows as the screen (layout.rows is the screen height), so tile row r
  // takes screen row r directly. Pixel x takes threshold column x modulo the screen width.
  for (uint32_t r = 0; r < rows; ++r) {
    BYTE* out = tile + static_cast<size_t>(r) * rowBytes;
    std::memset(out, 0, rowBytes);
    const uint8_t* thresholds = screen.thresholds + static_cast<size_t>(r) * screen.stride;
    for (uint32_t x = 0; x < pixels; ++x) {
      const uint8_t t = thresholds[x % static_cast<uint32_t>(screen.width)];
      if (bitsPerPixel == 1) {
        // The two threshold forms of the colour module's contract.
        const bool ink = mode == HALFTONE_MODE_THRESHOLD ? value > t : (t != 0 && value + t >= 256);
        if (ink) out[x >> 3] |= static_cast<BYTE>(0x80u >> (x & 7));
      } else {
        // A two-bit pixel is the low two bits of the level table at row `value`, column t. A
        // missing table, or a threshold at or past levelCount, leaves the pixel 0. The pixel is
        // shifted by 6 - 2(x mod 4), so pixel 0 fills the top two bits.
        uint32_t level = 0;
        if (screen.levels && t < static_cast<uint32_t>(screen.levelCount))
          level = screen.levels[static_cast<size_t>(value) * screen.levelCount + t] & 3u;
        out[x >> 2] |= static_cast<BYTE>(level << (6 - 2 * (x & 3)));
      }
    }
  }
}

// Byte sizes and offsets of one record, all counted from the record's start. They are computed in
// 64 bits before any is narrowed to the header's 32-bit fields.
struct RecordPlan {
  uint64_t patternRowBytes = 0;
  uint64_t patternBytes = 0;
  uint32_t paletteCount = 0;
  uint64_t maskRowBytes = 0;
  uint64_t maskBytes = 0;
  uint64_t paletteOffset = 0;
  uint64_t planeOffsets[kBrushTilesPerEntry] = {};
  uint64_t maskHeaderOffset = 0;
  uint64_t maskBitsOffset = 0;
  uint64_t size = 0;
};

// Fails for a pattern whose stored depth is 0 or whose bits cannot be read, for a mask that is not
// one bit deep or cannot be read, for a pattern or mask over the block limit, and for a total over
// it.
bool PlanRecord(const BrushTileLayout& layout, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, RecordPlan* plan) {
  if (pattern) {
    const ULONG stored = StoredPatternBits(pattern->iBitmapFormat);
    if (stored == 0 || !HasReadableBits(pattern, FormatBitsPerPixel(pattern->iBitmapFormat))) return false;
    plan->patternRowBytes = RowBytes32(static_cast<uint64_t>(pattern->sizlBitmap.cx), stored);
    plan->patternBytes = plan->patternRowBytes * static_cast<uint64_t>(pattern->sizlBitmap.cy);
  }
  // Only a table translation with a vector is copied; its entry count sizes the palette at 4 bytes
  // an entry.
  if (xlate && (xlate->flXlate & XO_TABLE) && XLATEOBJ_piVector(xlate)) plan->paletteCount = xlate->cEntries;
  if (mask) {
    if (mask->iBitmapFormat != BMF_1BPP || !HasReadableBits(mask, 1)) return false;
    plan->maskRowBytes = RowBytes32(static_cast<uint64_t>(mask->sizlBitmap.cx), 1);
    plan->maskBytes = plan->maskRowBytes * static_cast<uint64_t>(mask->sizlBitmap.cy);
  }
  if (plan->patternBytes > kMaxBrushBlockBytes || plan->maskBytes > kMaxBrushBlockBytes) return false;
  // Example on a 64-bit build (header 120 bytes) with an 8x8 one-bit pattern (4-byte rows, 32
  // bytes): the palette starts at 120 + 32 + 4 = 156, and with two entries the first tile starts
  // at 156 + 8 + 4 = 168.
  uint64_t offset = sizeof(RealizedBrush) + plan->patternBytes + kBrushSpareBytes;
  plan->paletteOffset = offset;
  offset += 4ull * plan->paletteCount + kBrushSpareBytes;
  for (int s = 0; s < 2; ++s)
    for (int p = 0; p < 4; ++p) {
      // Without the second set its offsets name the first set's tiles, so
      // that no reader of the record is ever sent outside it.
      if (s >= layout.sets) {
        plan->planeOffsets[s * 4 + p] = plan->planeOffsets[p];
        continue;
      }
      plan->planeOffsets[s * 4 + p] = offset;
      offset += layout.sizes[p];
    }
  offset += kBrushSpareBytes;
  if (mask) {
    // The mask header copy, which holds pointers, starts on an 8-byte boundary; its bits follow it
    // directly.
    offset = (offset + 7) & ~uint64_t{7};
    plan->maskHeaderOffset = offset;
    plan->maskBitsOffset = offset + sizeof(SURFOBJ);
    offset = plan->maskBitsOffset + plan->maskBytes;
  }
  plan->size = offset;
  return offset <= kMaxBrushBlockBytes;
}

// Rows are read through SourceRow, so the record always holds the pattern top-down whatever the
// source's row order.
void CopyPattern(RealizedBrush* record, SURFOBJ* pattern, XLATEOBJ* xlate) {
  const ULONG format = pattern->iBitmapFormat;
  const ULONG bits = FormatBitsPerPixel(format);
  const int64_t width = pattern->sizlBitmap.cx, height = pattern->sizlBitmap.cy;
  const uint64_t rowBytes = record->patternRowBytes;
  const uint64_t stride = static_cast<uint64_t>(std::llabs(static_cast<long long>(pattern->lDelta)));
  // The translation counts as trivial only for a trivial-only flag word with iUniq 1; anything
  // else takes the plain copy below for 24-bit rows.
  const bool trivial = xlate && xlate->iUniq == 1 && xlate->flXlate == XO_TRIVIAL;
  for (int64_t y = 0; y < height; ++y) {
    const BYTE* in = SourceRow(pattern, y);
    BYTE* out = RealizedPatternBits(record) + static_cast<uint64_t>(y) * rowBytes;
    if (format == BMF_16BPP || format == BMF_32BPP) {
      // Device colours (red in the low byte) kept blue first, as every
      // 24-bit row of a record is.
      for (int64_t x = 0; x < width; ++x) {
        const ULONG c = XLATEOBJ_iXlate(xlate, ReadRowPixel(in, bits, x));
        out[3 * x] = static_cast<BYTE>(c >> 16);
        out[3 * x + 1] = static_cast<BYTE>(c >> 8);
        out[3 * x + 2] = static_cast<BYTE>(c);
      }
    } else if (format == BMF_24BPP && trivial && pattern->lDelta > 0) {
      for (int64_t x = 0; x < width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    } else {
      // At most the smaller of source stride and record row is copied, so neither the source row
      // nor the record row is overrun.
      std::memcpy(out, in, static_cast<size_t>(stride < rowBytes ? stride : rowBytes));
    }
  }
}

// The rows are copied first. The cloned header is then pointed at the record's bits, top-down,
// with the record's stride and size, so ScaleBrushMask reads only the record.
void CopyMask(RealizedBrush* record, SURFOBJ* mask, const RecordPlan& plan) {
  auto* base = reinterpret_cast<BYTE*>(record);
  auto* header = reinterpret_cast<SURFOBJ*>(base + plan.maskHeaderOffset);
  BYTE* bits = base + plan.maskBitsOffset;
  const uint64_t stride = static_cast<uint64_t>(std::llabs(static_cast<long long>(mask->lDelta)));
  const uint64_t copy = stride < plan.maskRowBytes ? stride : plan.maskRowBytes;
  for (int64_t y = 0; y < mask->sizlBitmap.cy; ++y)
    std::memcpy(bits + static_cast<uint64_t>(y) * plan.maskRowBytes, SourceRow(mask, y), static_cast<size_t>(copy));
  *header = *mask;
  header->pvBits = bits;
  header->pvScan0 = bits;
  header->lDelta = static_cast<LONG>(plan.maskRowBytes);
  header->cjBits = static_cast<ULONG>(plan.maskBytes);
  header->fjBitmap = static_cast<USHORT>(header->fjBitmap | BMF_TOPDOWN);
  record->maskCopy = header;
  record->maskRowBytes = static_cast<uint32_t>(plan.maskRowBytes);
  record->maskBitsOffset = static_cast<uint32_t>(plan.maskBitsOffset);
}

// The transform index is 1 + set, or 4 + set when alternate drawing is allowed and mode 1 is
// active; set 1 is the graphics-black set.
ColorTransformHandle BrushTransform(const PDEV* pdev, int set) {
  const bool alternate = pdev->altDrawAllowed && pdev->altDrawMode == kAltDrawSetAside;
  return pdev->colorModule.transforms[(alternate ? 4 : 1) + set];
}

// Solid tiles of a colour job: every plane full for the all-black word,
// else from the cache or translated, halftoned and cached.
bool MakeColourTiles(PDEV* pdev, RealizedBrush* record, const BrushTileLayout& layout, uint32_t key) {
  uint32_t sizes[kBrushTilesPerEntry] = {};
  for (int s = 0; s < layout.sets; ++s)
    for (int p = 0; p < 4; ++p) sizes[s * 4 + p] = layout.sizes[p];
  // The all-black bit is cleared in the stored word, and only K ink is reported. Set-1 tiles are
  // filled only when two sets exist, because their sizes stay zero otherwise.
  if (record->colorWord & kBrushAllBlack) {
    record->colorWord &= ~kBrushAllBlack;
    record->inkFlags = kBrushInkK;
    for (int t = 0; t < kBrushTilesPerEntry; ++t) {
      record->planeValues[t] = 0xFF;
      if (sizes[t]) std::memset(RealizedTile(record, t), 0xFF, sizes[t]);
    }
    return true;
  }
  // A cache hit fills the record's tiles, so nothing is translated or halftoned.
  if (FindBrushCacheEntry(key, pdev->brushCache, record, sizes)) return true;
  if (!pdev->colorModule.TranslateColors) return false;
  const HalftoneScreenSet& screens = pdev->screensColor;
  // Each of the key's low three bytes is widened to 16 bits by multiplying by 257, so 0x80 becomes
  // 0x8080 and 0xFF becomes 0xFFFF; the fourth word stays 0.
  const ColorWords in{{static_cast<uint16_t>((key & 0xFF) * 257), static_cast<uint16_t>(((key >> 8) & 0xFF) * 257),
                       static_cast<uint16_t>(((key >> 16) & 0xFF) * 257), 0}};
  const uint32_t inkBits[4] = {kBrushInkC, kBrushInkM, kBrushInkY, kBrushInkK};
  record->inkFlags = 0;
  for (int s = 0; s < layout.sets; ++s) {
    ColorWords out{};
    // Set s asks for output format COLOR_WORDS_CMYK + s. A failing call fails the whole record
    // before anything is cached.
    if (!pdev->colorModule.TranslateColors(BrushTransform(pdev, s), &in, 1, COLOR_WORDS_RGB, &out,
                                           COLOR_WORDS_CMYK + static_cast<DWORD>(s)))
      return false;
    for (int p = 0; p < 4; ++p) {
      // A plane counts as inked for any nonzero output word, but its tile is halftoned from the
      // word's low byte only.
      if (out.value[p]) record->inkFlags |= inkBits[p];
      const uint8_t v = static_cast<uint8_t>(out.value[p]);
      record->planeValues[s * 4 + p] = v;
      if (layout.sizes[p])
        FillTile(RealizedTile(record, s * 4 + p), screens.planes[p], screens.mode,
                 pdev->colorScreenSet->x[p] * static_cast<uint32_t>(screens.planes[p].width), layout.rowBytes[p],
                 layout.rows[p], layout.bitsPerPixel, v);
    }
  }
  // The entry is inserted only after every set has been translated and filled.
  if (pdev->brushCache) InsertBrushCacheEntry(key, pdev->brushCache, record, sizes);
  return true;
}

// The K tile of a monochrome job (or a colour job drawn as monochrome).
bool MakeMonoTile(PDEV* pdev, RealizedBrush* record, const BrushTileLayout& layout, uint32_t rgb) {
  const uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  // The weights sum to 256, so y stays in 0..255: white (0xFFFFFF) gives 255 and level 0, and grey
  // 0x808080 gives 128 and level 127.
  const uint32_t y = (77 * r + 151 * g + 28 * b) / 256;
  const PrivateDevmode& p = pdev->devmode.Private;
  uint8_t level = 0;
  // Toner save off with darkness and contrast at 128 skips the colour module and inverts the grey
  // directly; any other setting converts the grey through transform 1 and keeps its K.
  if (p.UDTonerSave == 0 && p.UDDarkness == 128 && p.UDContrast == 128) {
    level = static_cast<uint8_t>(255 - y);
  } else {
    if (!pdev->colorModule.TranslateColors) return false;
    const uint16_t grey = static_cast<uint16_t>(y * 257);
    const ColorWords in{{grey, grey, grey, 0}};
    ColorWords out{};
    if (!pdev->colorModule.TranslateColors(pdev->colorModule.transforms[1], &in, 1, COLOR_WORDS_RGB, &out,
                                           COLOR_WORDS_CMYK))
      return false;
    level = static_cast<uint8_t>(out.value[PLANE_INDEX_K]);
  }
  record->planeValues[PLANE_INDEX_K] = level;
  record->inkFlags = level ? kBrushInkK : 0;
  const HalftoneScreen& screen = pdev->screensMono.planes[PLANE_INDEX_K];
  if (layout.sizes[PLANE_INDEX_K])
    FillTile(RealizedTile(record, PLANE_INDEX_K), screen, pdev->screensMono.mode,
             pdev->monoScreenSet->x[PLANE_INDEX_K] * static_cast<uint32_t>(screen.width),
             layout.rowBytes[PLANE_INDEX_K], layout.rows[PLANE_INDEX_K], layout.bitsPerPixel, level);
  return true;
}

// ---- Brush surfaces ---------------------------------------------------------------------

SURFOBJ* NewBrushSurface(int64_t width, int64_t height, ULONG format, ULONG bits) {
  // Sizes are checked before any product is formed, so rowBytes x height and the header-plus-bits
  // total fit the limit and the LONG and ULONG fields.
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return nullptr;
  const uint64_t rowBytes = RowBytes32(static_cast<uint64_t>(width), bits);
  if (rowBytes > kMaxBrushBlockBytes || rowBytes * static_cast<uint64_t>(height) > kMaxBrushBlockBytes) return nullptr;
  const uint64_t bytes = rowBytes * static_cast<uint64_t>(height);
  if (sizeof(SURFOBJ) + bytes > kMaxBrushBlockBytes) return nullptr;
  // GPTR zero-fills the block, so padding bits in each row start clear; the bits begin right after
  // the header.
  auto* surface = static_cast<SURFOBJ*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(sizeof(SURFOBJ) + bytes)));
  if (!surface) return nullptr;
  BYTE* data = reinterpret_cast<BYTE*>(surface + 1);
  surface->sizlBitmap = {static_cast<LONG>(width), static_cast<LONG>(height)};
  surface->cjBits = static_cast<ULONG>(bytes);
  surface->pvBits = data;
  surface->pvScan0 = data;
  surface->lDelta = static_cast<LONG>(rowBytes);
  surface->iBitmapFormat = format;
  surface->iType = STYPE_BITMAP;
  surface->fjBitmap = BMF_TOPDOWN;
  return surface;
}

// The remainder is made non-negative: Mod(-3, 8) is 5 where -3 % 8 is -3.
int64_t Mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Scaled, turned and phased copy of `view` (the record's pattern or mask).
SURFOBJ* ScaleBrushSurface(PDEV* pdev, SURFOBJ* view, uint32_t colorWord, const POINTL* origin) {
  const ULONG bits = FormatBitsPerPixel(view->iBitmapFormat);
  if (!pdev || bits == 0 || !HasReadableBits(view, bits)) return nullptr;
  const PrivateDevmode& p = pdev->devmode.Private;
  int64_t d = 1;
  // Only non-hatch colour words are scaled: HbrMode (1 when not positive), times resolution / 300
  // unless device patterns are set. For example, 600 dpi with HbrMode 0 gives d = 2.
  if (colorWord >= kBrushHatchLimit) {
    d = p.HbrMode > 0 ? p.HbrMode : 1;
    if (!(p.DevicePatternFlags & kDevicePatternsSet) && pdev->resolution >= 300) d *= pdev->resolution / 300;
  }
  int64_t sx = d, sy = d;
  // 600 x 1200 doubles only the vertical scale; 300 dpi drawn doubled then doubles both, replacing
  // it.
  if (pdev->resolutionFlags & kResolution600x1200) sy = 2 * d;
  if (pdev->resolutionFlags & kResolutionDoubled300) sx = sy = 2 * d;

  const ULONG turn = SourceRotationType(pdev);
  SURFOBJ turned = *view;
  BYTE* turnedBits = nullptr;
  if (turn != kSourceTurnNone) {
    RECTL whole{0, 0, view->sizlBitmap.cx, view->sizlBitmap.cy};
    LONG rowBytes = 0;
    turnedBits = RotateSourceBitmap(pdev, view, &whole, &rowBytes);
    if (!turnedBits) return nullptr;
    // Quarter turns swap the pattern's width and height; the origin is swapped to match below.
    if (turn == kSourceTurnHalfAndQuarter || turn == kSourceTurnQuarter)
      turned.sizlBitmap = {view->sizlBitmap.cy, view->sizlBitmap.cx};
    turned.pvScan0 = turnedBits;
    turned.pvBits = turnedBits;
    turned.lDelta = rowBytes;
  }
  const int64_t w = turned.sizlBitmap.cx, h = turned.sizlBitmap.cy;
  int64_t x = origin ? origin->x : 0, y = origin ? origin->y : 0;
  if (turn == kSourceTurnHalfAndQuarter || turn == kSourceTurnQuarter) std::swap(x, y);
  const int64_t W = w * sx, H = h * sy;
  // The shift is taken from the origin: with h = 8, y = 3 and sy = 1, t = 5, and with sy = 2, t =
  // 10. An origin on a whole repeat gives 0.
  int64_t t = sy * ((h - y % h) % h);
  int64_t u = sx * ((w - x % w) % w);
  const int64_t cellW = pdev->cellWidth, cellH = pdev->cellHeight;
  // Each turn moves the phase by the PDEV's cell width or height; a half turn also mirrors it
  // within the repeat, and the final Mod keeps u in [0, W) and t in [0, H).
  switch (turn) {
    case kSourceTurnHalfAndQuarter:
      u = Mod(u + cellH, W);
      t = Mod(t, H);
      break;
    case kSourceTurnHalf:
      u = Mod(W - Mod(u + cellW, W), W);
      t = Mod(H - Mod(t + cellH, H), H);
      break;
    case kSourceTurnQuarter:
      u = Mod(u, W);
      t = Mod(H - Mod(t + cellW, H), H);
      break;
    default:
      u = Mod(u, W);
      t = Mod(t, H);
      break;
  }
  SURFOBJ* out = NewBrushSurface(W, H, turned.iBitmapFormat, bits);
  if (out) {
    out->dhpdev = reinterpret_cast<DHPDEV>(pdev);
    // Output pixel (X, r) reads turned pixel ((u + X) mod W) / sx of row ((t + r) mod H) / sy, so
    // each source pixel becomes sx by sy pixels starting u pixels and t rows into the repeat.
    for (int64_t r = 0; r < H; ++r) {
      const BYTE* in = SourceRow(&turned, ((t + r) % H) / sy);
      BYTE* row = static_cast<BYTE*>(out->pvScan0) + r * out->lDelta;
      for (int64_t X = 0; X < W; ++X) SetPixel(row, bits, X, ReadRowPixel(in, bits, ((u + X) % W) / sx));
    }
  }
  // The turned copy is released whether or not the output surface could be made.
  if (turnedBits) ReleaseTurnedBits(pdev, view, turnedBits);
  return out;
}

}  // namespace

BOOL GetBrushTileLayout(const PDEV* pdev, BrushTileLayout* layout) {
  if (!pdev || !layout) return FALSE;
  *layout = BrushTileLayout{};
  // The layout is zeroed first, so a plane skipped below keeps zero row bytes, rows and size.
  layout->colour = UsesColourScreens(pdev);
  const ScreenRepeatTable* repeats = layout->colour ? pdev->colorScreenSet : pdev->monoScreenSet;
  const HalftoneScreenSet& screens = ScreensInUse(pdev);
  if (!repeats || !HasScreenMatrices(screens)) return FALSE;
  layout->bitsPerPixel = (pdev->resolutionFlags & kResolutionTwoBit) ? 2 : 1;
  layout->sets = HasGraphicsBlackSet(pdev) ? 2 : 1;
  for (int p = 0; p < 4; ++p) {
    const HalftoneScreen& s = screens.planes[p];
    // A plane whose screen has no usable matrix gets no tile.
    if (s.width <= 0 || s.height <= 0 || !s.thresholds || s.stride < s.width) continue;
    const uint64_t pixels = static_cast<uint64_t>(repeats->x[p]) * static_cast<uint64_t>(s.width);
    const uint64_t rowBytes = PackedRowBytes(pixels, static_cast<uint64_t>(layout->bitsPerPixel));
    const uint64_t size = rowBytes * static_cast<uint64_t>(s.height);
    // Each tile is capped at a sixteenth of the limit, so the eight tiles together stay under half
    // of it.
    if (size > kMaxBrushBlockBytes / 16) return FALSE;
    layout->rowBytes[p] = static_cast<uint32_t>(rowBytes);
    layout->rows[p] = static_cast<uint32_t>(s.height);
    layout->sizes[p] = static_cast<uint32_t>(size);
  }
  return TRUE;
}

RealizedBrush* RealizeBrushRecord(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                                  ULONG colorWord) {
  PDEV* pdev = PdevOfTarget(target);
  BrushTileLayout layout{};
  if (!pdev || !GetBrushTileLayout(pdev, &layout)) return nullptr;
  RecordPlan plan;
  if (!PlanRecord(layout, pattern, mask, xlate, &plan)) return nullptr;

  RealizedBrush* record = nullptr;
  // With a brush object the record is the brush's realisation; without one it replaces the PDEV's
  // solid brush.
  if (pbo) {
    record = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(plan.size)));
  } else {
    // The previous solid record is freed before the new allocation, so after any later failure
    // solidBrush stays null.
    if (pdev->solidBrush) GlobalFree(pdev->solidBrush);
    pdev->solidBrush = nullptr;
    record = static_cast<RealizedBrush*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(plan.size)));
  }
  if (!record) return nullptr;

  record->brush = pbo;
  record->target = target;
  record->pattern = pattern;
  record->colorWord = colorWord;
  record->paletteCount = plan.paletteCount;
  record->paletteOffset = static_cast<uint32_t>(plan.paletteOffset);
  for (int t = 0; t < kBrushTilesPerEntry; ++t) record->planeOffsets[t] = static_cast<uint32_t>(plan.planeOffsets[t]);
  if (plan.paletteCount)
    std::memcpy(reinterpret_cast<BYTE*>(record) + plan.paletteOffset, XLATEOBJ_piVector(xlate),
                4ull * plan.paletteCount);
  if (mask) CopyMask(record, mask, plan);
  if (pattern) {
    record->patternRowBytes = static_cast<uint32_t>(plan.patternRowBytes);
    record->patternWidth = pattern->sizlBitmap.cx;
    record->patternHeight = pattern->sizlBitmap.cy;
    const ULONG format = pattern->iBitmapFormat;
    record->patternFormat = (format == BMF_16BPP || format == BMF_32BPP) ? BMF_24BPP : format;
    record->patternFlags = static_cast<uint32_t>(pattern->fjBitmap) | BMF_TOPDOWN;
    CopyPattern(record, pattern, xlate);
  }

  const ULONG* palette = reinterpret_cast<const ULONG*>(reinterpret_cast<BYTE*>(record) + plan.paletteOffset);
  // A two-entry palette keys on its first entry with the top bit set; otherwise the key is the
  // colour word's low 24 bits. The palette is read only in the first case.
  const uint32_t key = plan.paletteCount == 2 ? (palette[0] | 0x80000000u) : (colorWord & 0x00FFFFFFu);
  const bool made = layout.colour ? MakeColourTiles(pdev, record, layout, key)
                                  : MakeMonoTile(pdev, record, layout, key & 0x00FFFFFFu);
  // A failed tile step leaves no realisation: the brush's pointer is cleared, or the solid record
  // is freed.
  if (!made) {
    if (pbo) {
      pbo->pvRbrush = nullptr;  // the block stays the brush's; it is freed with it
    } else {
      GlobalFree(record);
    }
    return nullptr;
  }
  if (!pbo) pdev->solidBrush = record;
  return record;
}

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
  // A null brush object is refused here; RealizeBrushRecord would otherwise take the solid-brush
  // path and replace the PDEV's solidBrush.
  if (!pbo) return FALSE;
  return RealizeBrushRecord(pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch) ? TRUE : FALSE;
}

SURFOBJ* ScalePatternBrush(PDEV* pdev, const RealizedBrush* record, const POINTL* origin) {
  // The record's pattern pointer is only tested for presence; the bits come from the record's own
  // copy.
  if (!record || !record->pattern || record->patternWidth <= 0 || record->patternHeight <= 0) return nullptr;
  SURFOBJ view{};
  view.sizlBitmap = {record->patternWidth, record->patternHeight};
  // The stored format is 24-bit for 16- and 32-bit sources, matching the rows kept.
  view.iBitmapFormat = record->patternFormat;
  view.lDelta = static_cast<LONG>(record->patternRowBytes);
  view.pvScan0 = const_cast<BYTE*>(RealizedPatternBits(record));
  view.pvBits = view.pvScan0;
  view.cjBits = record->patternRowBytes * static_cast<uint32_t>(record->patternHeight);
  view.iType = STYPE_BITMAP;
  view.fjBitmap = BMF_TOPDOWN;
  return ScaleBrushSurface(pdev, &view, record->colorWord, origin);
}

SURFOBJ* ScaleBrushMask(PDEV* pdev, const RealizedBrush* record, const POINTL* origin) {
  if (!record || !record->maskCopy) return nullptr;
  // The header is copied into a local view, so ScaleBrushSurface gets a writable SURFOBJ while the
  // record stays unchanged.
  SURFOBJ view = *record->maskCopy;
  return ScaleBrushSurface(pdev, &view, record->colorWord, origin);
}

SURFOBJ* TilePatternSurface(const SURFOBJ* surface, const SIZEL* count) {
  // A missing count repeats once each way, which gives a plain copy.
  const int64_t across = count ? count->cx : 1, down = count ? count->cy : 1;
  if (!surface || across < 1 || down < 1) return nullptr;
  const ULONG bits = FormatBitsPerPixel(surface->iBitmapFormat);
  if (bits == 0 || !HasReadableBits(surface, bits)) return nullptr;
  const int64_t w = surface->sizlBitmap.cx, h = surface->sizlBitmap.cy;
  SURFOBJ* out = NewBrushSurface(across * w, down * h, surface->iBitmapFormat, bits);
  if (!out) return nullptr;
  out->dhpdev = surface->dhpdev;
  for (int64_t y = 0; y < down * h; ++y) {
    const BYTE* in = SourceRow(surface, y % h);
    BYTE* row = static_cast<BYTE*>(out->pvScan0) + y * out->lDelta;
    // Byte-wide formats copy whole source rows per repeat; narrower ones go pixel by pixel, since
    // a repeat need not start on a byte boundary.
    if (bits >= 8) {
      const size_t bytes = static_cast<size_t>(w) * (bits / 8);
      for (int64_t k = 0; k < across; ++k) std::memcpy(row + static_cast<size_t>(k) * bytes, in, bytes);
    } else {
      for (int64_t X = 0; X < across * w; ++X) SetPixel(row, bits, X, ReadRowPixel(in, bits, X % w));
    }
  }
  return out;
}

void FreeBrushSurface(SURFOBJ* surface) {
  // Header and bits are one global block, so one GlobalFree releases both.
  if (surface) GlobalFree(surface);
}
