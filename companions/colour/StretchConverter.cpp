// Geometry: the source rectangle is put in order and cut to the bitmap, and
// what remains is stretched onto the whole destination rectangle (nearest
// neighbour: destination pixel i of a run of w takes source pixel
// (2i + 1) x sw / (2w), the one under its centre, as the display-driver
// engine's COLORONCOLOR does). Edges in reverse order on one axis of either
// rectangle mirror that axis. Pixels are written in the intersection of the
// ordered destination, the ordered clip rectangle and the plane set, and
// nowhere else; inside it every pixel is written, ink or not.
#include "StretchConverter.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "ColourConversion.h"
#include "Halftone.h"
#include "SourceBitmap.h"
#include "platform/WinBase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ktrv::colour {

namespace {

constexpr DWORD kInkBits[4] = {INK_BIT_C, INK_BIT_M, INK_BIT_Y, INK_BIT_K};

// One axis of the mapping, in 64-bit arithmetic so that no RECTL overflows.
struct Axis {
  int64_t srcLo = 0, srcExtent = 0;  // source, in order and cut to the bitmap
  int64_t dstLo = 0, dstExtent = 0;  // destination, in order
  bool mirror = false;
  int64_t clipLo = 0;                // the clip's first pixel: the phase origin
  int64_t writeLo = 0, writeHi = 0;  // pixels written: [writeLo, writeHi)

  int64_t SourceOf(int64_t d) const {
    uint64_t i = static_cast<uint64_t>(d - dstLo);
    uint64_t k = mirror ? static_cast<uint64_t>(dstExtent) - 1 - i : i;
    // (2k + 1) < 2^33 and srcExtent < 2^31: the product stays below 2^64.
    return srcLo + static_cast<int64_t>(((2 * k + 1) * static_cast<uint64_t>(srcExtent)) /
                                        (2 * static_cast<uint64_t>(dstExtent)));
  }
};

// False when nothing of the axis is written.
bool MakeAxis(LONG srcA, LONG srcB, int32_t bitmapSize, LONG dstA, LONG dstB, LONG clipA, LONG clipB, int32_t planeSize,
              Axis& axis) {
  int64_t srcLo = std::max<int64_t>(std::min(srcA, srcB), 0);
  int64_t srcHi = std::min<int64_t>(std::max(srcA, srcB), bitmapSize);
  axis.srcLo = srcLo;
  axis.srcExtent = srcHi - srcLo;
  axis.dstLo = std::min(dstA, dstB);
  axis.dstExtent = static_cast<int64_t>(std::max(dstA, dstB)) - axis.dstLo;
  axis.mirror = (srcB < srcA) != (dstB < dstA);
  axis.clipLo = std::min(clipA, clipB);
  axis.writeLo = std::max({axis.dstLo, axis.clipLo, int64_t{0}});
  axis.writeHi = std::min(
      {axis.dstLo + axis.dstExtent, static_cast<int64_t>(std::max(clipA, clipB)), static_cast<int64_t>(planeSize)});
  return axis.srcExtent > 0 && axis.dstExtent > 0 && axis.writeLo < axis.writeHi;
}

bool PlaneSetUsable(const PlaneSetDesc& set, InkModel model) {
  if (set.bitsPerPixel != 1 && set.bitsPerPixel != 2) return false;
  if (set.pixelsPerLine <= 0 || set.lines <= 0) return false;
  if (static_cast<int64_t>(set.bytesPerLine) * 8 < static_cast<int64_t>(set.pixelsPerLine) * set.bitsPerPixel)
    return false;
  return model == InkModel::Colour ? set.planeCount == 4 : (set.planeCount == 1 || set.planeCount == 4);
}

// C, M, Y, K bytes of `count` pixels into the four planes' values, sixteen
// pixels at a time with SSE2; returns how many pixels it did (the rest are
// left to the caller).
std::size_t SplitInks(const uint8_t* inks, std::size_t count, std::vector<uint8_t> (&values)[4]) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(inks + 4 * i);
    const __m128i v0 = _mm_loadu_si128(in), v1 = _mm_loadu_si128(in + 1);
    const __m128i v2 = _mm_loadu_si128(in + 2), v3 = _mm_loadu_si128(in + 3);
    // Three rounds of byte interleaving sort each ink's sixteen bytes together.
    const __m128i t0 = _mm_unpacklo_epi8(v0, v1), t1 = _mm_unpackhi_epi8(v0, v1);
    const __m128i t2 = _mm_unpacklo_epi8(v2, v3), t3 = _mm_unpackhi_epi8(v2, v3);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
    const __m128i w0 = _mm_unpacklo_epi8(u0, u1), w1 = _mm_unpackhi_epi8(u0, u1);
    const __m128i w2 = _mm_unpacklo_epi8(u2, u3), w3 = _mm_unpackhi_epi8(u2, u3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values[0].data() + i), _mm_unpacklo_epi64(w0, w2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values[1].data() + i), _mm_unpackhi_epi64(w0, w2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values[2].data() + i), _mm_unpacklo_epi64(w1, w3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values[3].data() + i), _mm_unpackhi_epi64(w1, w3));
  }
#else
  (void)inks, (void)count, (void)values;
#endif
  return i;
}

}  // namespace

DWORD ConvertStretch(InkModel model, const StretchRequest& rq) {
  if (!rq.srcRect || !rq.dstRect || !rq.planeSet || !rq.clipRect || !rq.screens) return 0;
  SourceBitmap source;
  if (!source.Open(rq.srcBits, rq.srcInfo)) return 0;
  const PlaneSetDesc& set = *rq.planeSet;
  if (!PlaneSetUsable(set, model)) return 0;

  // Planes whose screen has no size are not used; every used one must be
  // writable through its screen before anything is written.
  bool used[4] = {};
  const int firstPlane = model == InkModel::Colour ? PLANE_INDEX_C : PLANE_INDEX_K;
  for (int p = firstPlane; p < 4; ++p) {
    const HalftoneScreen& s = rq.screens->planes[p];
    if (s.width == 0 || s.height == 0) continue;
    if (!set.planes[p] || !HalftoneScreenUsable(s, set.bitsPerPixel)) return 0;
    used[p] = true;
  }

  Axis ax, ay;
  const RECTL& sr = *rq.srcRect;
  const RECTL& dr = *rq.dstRect;
  const RECTL& cr = *rq.clipRect;
  if (!MakeAxis(sr.left, sr.right, source.Width(), dr.left, dr.right, cr.left, cr.right, set.pixelsPerLine, ax) ||
      !MakeAxis(sr.top, sr.bottom, source.Height(), dr.top, dr.bottom, cr.top, cr.bottom, set.lines, ay))
    return CONVERT_RESULT_DONE;

  const std::size_t count = static_cast<std::size_t>(ax.writeHi - ax.writeLo);
  std::vector<int32_t> sourceColumn;
  std::vector<Rgb> rgb;
  std::vector<uint8_t> values[4], tile, inks;
  PreparedScreen prepared[4];
  BlockSeparation::Scratch* scratch = nullptr;
  std::optional<BlockSeparation::ScratchLease> lease;
  const bool oneBit = set.bitsPerPixel == 1;
  try {
    sourceColumn.resize(count);
    for (int p = 0; p < 4; ++p)
      if (used[p]) values[p].resize(count);
    if (oneBit) tile.resize(count);
    for (int p = firstPlane; p < 4; ++p) {
      if (used[p] && oneBit && !prepared[p].Prepare(rq.screens->planes[p], rq.screens->mode)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  for (std::size_t i = 0; i < count; ++i)
    sourceColumn[i] = static_cast<int32_t>(ax.SourceOf(ax.writeLo + static_cast<int64_t>(i)));
  const auto [minColumn, maxColumn] = std::minmax_element(sourceColumn.begin(), sourceColumn.end());
  const int32_t firstColumn = *minColumn;
  const int32_t columns = *maxColumn - firstColumn + 1;
  const BlockSeparation* separation = model == InkModel::Colour ? rq.separation : nullptr;
  // A monochrome model's block carries the job's darkness and contrast.
  const bool toned = model == InkModel::Gray && rq.separation != nullptr && rq.separation->GreyOutput();
  try {
    rgb.resize(static_cast<std::size_t>(columns));
    if (separation != nullptr) inks.resize(4 * static_cast<std::size_t>(columns));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }

  // Each written pixel has its own source column, in order.
  bool oneToOne = true;
  for (std::size_t i = 0; i < count && oneToOne; ++i)
    oneToOne = sourceColumn[i] == firstColumn + static_cast<int32_t>(i);
  const int32_t mode = rq.screens->mode;
  DWORD ink = 0;
  int64_t lastRow = -1;
  for (int64_t y = ay.writeLo; y < ay.writeHi; ++y) {
    int64_t sourceRow = ay.SourceOf(y);
    if (sourceRow != lastRow) {
      // Rows that repeat a source row keep its values; only the screen
      // row changes.
      source.ReadRow(static_cast<int32_t>(sourceRow), firstColumn, columns, rgb.data());
      // Through the block, each source pixel once, however often it is used.
      if (separation != nullptr) {
        try {
          if (scratch == nullptr) scratch = &lease.emplace().Get();
          separation->Convert(rgb.data(), static_cast<std::size_t>(columns), inks.data(), *scratch);
        } catch (const std::bad_alloc&) {
          SetLastError(ERROR_NOT_ENOUGH_MEMORY);
          return 0;
        }
      }
      std::size_t i = 0;
      if (separation != nullptr && oneToOne && used[0] && used[1] && used[2] && used[3]) {
        // Columns one for one: the inks split into the four planes' values.
        i = SplitInks(inks.data(), count, values);
      }
      for (; i < count; ++i) {
        const std::size_t column = static_cast<std::size_t>(sourceColumn[i] - firstColumn);
        Rgb c = rgb[column];
        if (separation != nullptr) {
          const uint8_t* k = &inks[4 * column];
          for (int p = 0; p < 4; ++p) {
            if (used[p]) values[p][i] = k[p];
          }
        } else if (model == InkModel::Gray) {
          values[PLANE_INDEX_K][i] = toned ? rq.separation->GreyInk(c) : RgbToGrayInk(c);
        } else {
          Cmyk k = RgbToCmyk(c);
          if (used[PLANE_INDEX_C]) values[PLANE_INDEX_C][i] = k.c;
          if (used[PLANE_INDEX_M]) values[PLANE_INDEX_M][i] = k.m;
          if (used[PLANE_INDEX_Y]) values[PLANE_INDEX_Y][i] = k.y;
          if (used[PLANE_INDEX_K]) values[PLANE_INDEX_K][i] = k.k;
        }
      }
      lastRow = sourceRow;
    }
    for (int p = firstPlane; p < 4; ++p) {
      if (!used[p]) continue;
      const HalftoneScreen& s = rq.screens->planes[p];
      const int32_t cellX = FloorMod(int64_t{s.phaseX} + ax.writeLo - ax.clipLo, s.width);
      const int32_t cellY = FloorMod(int64_t{s.phaseY} + y - ay.clipLo, s.height);
      uint8_t* row = set.planes[p] + static_cast<std::size_t>(y) * static_cast<std::size_t>(set.bytesPerLine);
      bool inked = oneBit ? prepared[p].ScreenRow(values[p].data(), count, row, ax.writeLo, cellX, cellY, tile.data())
                          : ScreenRun2Bit(ScreenRun{&s, mode, cellX, cellY}, values[p].data(), count, row, ax.writeLo);
      if (inked) ink |= kInkBits[p];
    }
  }
  return CONVERT_RESULT_DONE | ink;
}

}  // namespace ktrv::colour
