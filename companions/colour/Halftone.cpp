/*
 * Screens runs of 8-bit plane values into packed rows of one or two bits a pixel. For one bit,
 * PreparedScreen::Prepare turns the matrix into per-cell levels once per call, then ScreenRow
 * tiles a matrix row under the run and PackThresholdRow compares and packs it. Partial first and
 * last bytes are merged under a mask, so bits outside the run keep their values. The per-pixel
 * forms compute the same bits directly: the one-bit reference from raw thresholds, the two-bit
 * form from a level table indexed by value and cell ordinal.
 */
#include "Halftone.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ktrv::colour {

bool HalftoneScreenUsable(const HalftoneScreen& screen, int bitsPerPixel) {
  if (screen.width <= 0 || screen.height <= 0 || !screen.thresholds || screen.stride < screen.width) return false;
  // One-bit screens need no level table.
  if (bitsPerPixel != 2) return true;
  if (!screen.levels || screen.levelCount <= 0) return false;
  for (int32_t y = 0; y < screen.height; ++y) {
    const uint8_t* row = screen.thresholds + static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.stride);
    for (int32_t x = 0; x < screen.width; ++x)
      if (row[x] >= screen.levelCount) return false;
  }
  return true;
}

namespace {

// The level a value must exceed, per mode: the threshold itself in mode 1;
// else the threshold t stands for 256 - k with ink when t != 0 and
// v + t >= 256, that is v > 255 - t; t = 0 never inks (255 is never exceeded).
void PrepareThresholdMode(const uint8_t* thresholds, std::size_t count, uint8_t* out) {
  std::memcpy(out, thresholds, count);
}

void PrepareComplementMode(const uint8_t* thresholds, std::size_t count, uint8_t* out) {
  // Example: t = 200 gives 55, so value 56 inks, just as the reference's v + t >= 256 does (56 +
  // 200 = 256).
  for (std::size_t i = 0; i < count; ++i) out[i] = thresholds[i] == 0 ? 255 : static_cast<uint8_t>(255 - thresholds[i]);
}

// Bits of a byte in reverse order: pixel 0 goes to the most significant bit.
struct ReversedBits {
  uint8_t table[256];
  ReversedBits() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      table[i] = static_cast<uint8_t>(r);
    }
  }
};
// Used by the SSE2 path, whose mask puts pixel 0 in bit 0 rather than the top bit.
const ReversedBits kReversed;

// Eight pixels into one byte, most significant bit first.
inline uint8_t PackEight(const uint8_t* v, const uint8_t* e) {
  unsigned bits = 0;
  // Strict comparison: a value equal to its level gets no ink.
  for (int i = 0; i < 8; ++i) bits |= static_cast<unsigned>(v[i] > e[i]) << (7 - i);
  return static_cast<uint8_t>(bits);
}

}  // namespace

bool PackThresholdRow(const uint8_t* values, const uint8_t* levels, std::size_t count, uint8_t* row, int64_t x) {
  std::size_t i = 0;
  uint8_t any = 0;
  // Up to the first whole byte, bit by bit.
  if ((x & 7) != 0) {
    uint8_t* byte = row + (x >> 3);
    uint8_t bits = 0, mask = 0;
    for (int bit = static_cast<int>(x & 7); bit < 8 && i < count; ++bit, ++i) {
      const uint8_t b = static_cast<uint8_t>(0x80u >> bit);
      mask |= b;
      if (values[i] > levels[i]) bits |= b;
    }
    *byte = static_cast<uint8_t>((*byte & ~mask) | bits);
    any |= bits;
    // From here x is a multiple of 8, unless count ran out first, in which case i == count and the
    // loops below do nothing.
    x += static_cast<int64_t>(i);
  }
  uint8_t* out = row + (x >> 3);
#if defined(__SSE2__)
  // SSE2 compares bytes as signed only; flipping the top bit maps 0..255 onto -128..127 in the
  // same order, so the signed compare gives unsigned value > level.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 16 <= count; i += 16, out += 2) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), bias);
    const __m128i e = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)), bias);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, e)));
    // The low 8 mask bits are the first eight pixels; reversing puts pixel 0 in the most
    // significant bit.
    out[0] = kReversed.table[mask & 0xFF];
    out[1] = kReversed.table[mask >> 8];
    any |= static_cast<uint8_t>(out[0] | out[1]);
  }
#endif
  for (; i + 8 <= count; i += 8, ++out) {
    *out = PackEight(values + i, levels + i);
    any |= *out;
  }
  // The last partial byte starts at bit 0; its unused low bits are kept through the mask.
  if (i < count) {
    uint8_t bits = 0, mask = 0;
    for (int bit = 0; i < count; ++bit, ++i) {
      const uint8_t b = static_cast<uint8_t>(0x80u >> bit);
      mask |= b;
      if (values[i] > levels[i]) bits |= b;
    }
    *out = static_cast<uint8_t>((*out & ~mask) | bits);
    any |= bits;
  }
  return any != 0;
}

bool PreparedScreen::Prepare(const HalftoneScreen& screen, int32_t mode) {
  m_width = screen.width;
  m_height = screen.height;
  try {
    // Levels are packed width bytes a row, whatever the screen's stride.
    m_levels.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // One kernel per mode, once per call.
  void (*const prepare)(const uint8_t*, std::size_t, uint8_t*) =
      mode == HALFTONE_MODE_THRESHOLD ? &PrepareThresholdMode : &PrepareComplementMode;
  for (int32_t y = 0; y < m_height; ++y) {
    prepare(screen.thresholds + static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.stride),
            static_cast<std::size_t>(m_width), m_levels.data() + static_cast<std::size_t>(y) * m_width);
  }
  return true;
}

bool PreparedScreen::ScreenRow(const uint8_t* values, std::size_t count, uint8_t* row, int64_t x, int32_t cellX,
                               int32_t cellY, uint8_t* tile) const {
  // The matrix row tiled under the run.
  const uint8_t* source = m_levels.data() + static_cast<std::size_t>(cellY) * static_cast<std::size_t>(m_width);
  std::size_t filled = 0;
  std::size_t from = static_cast<std::size_t>(cellX);
  // Example: width 8, cellX 6, count 10 copies columns 6 and 7, then eight bytes from column 0.
  while (filled < count) {
    const std::size_t n = std::min(count - filled, static_cast<std::size_t>(m_width) - from);
    std::memcpy(tile + filled, source + from, n);
    filled += n;
    from = 0;
  }
  return PackThresholdRow(values, tile, count, row, x);
}

bool ScreenRun1BitReference(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x) {
  const HalftoneScreen& s = *run.screen;
  const uint8_t* thresholds = s.thresholds + static_cast<std::size_t>(run.cellY) * static_cast<std::size_t>(s.stride);
  const bool plainThreshold = run.mode == HALFTONE_MODE_THRESHOLD;
  int32_t cx = run.cellX;
  bool ink = false;
  std::size_t i = 0;
  while (i < count) {
    uint8_t* byte = row + (x >> 3);
    uint8_t bits = 0, mask = 0;
    for (int bit = static_cast<int>(x & 7); bit < 8 && i < count; ++bit, ++i, ++x) {
      unsigned v = values[i], t = thresholds[cx];
      // The same test the prepared levels encode, evaluated pixel by pixel.
      bool on = plainThreshold ? v > t : (t != 0 && v + t >= 256);
      uint8_t b = static_cast<uint8_t>(0x80u >> bit);
      mask |= b;
      if (on) bits |= b;
      if (++cx == s.width) cx = 0;
    }
    *byte = static_cast<uint8_t>((*byte & ~mask) | bits);
    ink |= bits != 0;
  }
  return ink;
}

bool ScreenRun2Bit(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x) {
  const HalftoneScreen& s = *run.screen;
  const uint8_t* ordinals = s.thresholds + static_cast<std::size_t>(run.cellY) * static_cast<std::size_t>(s.stride);
  const std::size_t levelCount = static_cast<std::size_t>(s.levelCount);
  int32_t cx = run.cellX;
  bool ink = false;
  std::size_t i = 0;
  while (i < count) {
    // Four pixels a byte, the first in bits 6 and 7.
    uint8_t* byte = row + (x >> 2);
    uint8_t bits = 0, mask = 0;
    for (int slot = static_cast<int>(x & 3); slot < 4 && i < count; ++slot, ++i, ++x) {
      // Only the low two bits of a table entry are used.
      unsigned level = s.levels[values[i] * levelCount + ordinals[cx]] & 3u;
      int shift = 6 - 2 * slot;
      mask |= static_cast<uint8_t>(3u << shift);
      bits |= static_cast<uint8_t>(level << shift);
      if (++cx == s.width) cx = 0;
    }
    *byte = static_cast<uint8_t>((*byte & ~mask) | bits);
    ink |= bits != 0;
  }
  return ink;
}

}  // namespace ktrv::colour
