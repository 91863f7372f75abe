// Test helpers for the engine: bitmaps with their own, independent pixel
// access (so the references do not share the engine's row code), random
// fills and sentinel checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/EngineHost.h"
#include "platform/WinDdi.h"

namespace enginetest {

// Maps a BMF_ format to its bits per pixel; any format not listed gives 0.
inline int Bits(ULONG format) {
  switch (format) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    case BMF_24BPP:
      return 24;
    case BMF_32BPP:
      return 32;
    default:
      return 0;
  }
}

// Mask of the low bpp bits, e.g. 4 gives 0xF; 32 is handled apart because shifting a 32-bit 1u by
// 32 is undefined.
inline std::uint32_t AllOnes(int bpp) { return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

// A locked engine bitmap, deleted at the end of the test.
class TestBitmap {
 public:
  // bits and stride go straight to EngCreateBitmap, so a test can supply its own memory; the
  // surface is locked only if creation succeeded, so on failure m_so stays null and every accessor
  // that reads it must be avoided.
  TestBitmap(ULONG format, LONG width, LONG height, bool topDown = true, void* bits = nullptr, LONG stride = 0)
      : m_bpp(Bits(format)) {
    m_handle =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, stride, format, topDown ? BMF_TOPDOWN : 0, bits));
    if (m_handle != nullptr) m_so = EngLockSurface(m_handle);
  }
  // Undoes construction in reverse order: unlock, then delete.
  ~TestBitmap() {
    if (m_so != nullptr) EngUnlockSurface(m_so);
    if (m_handle != nullptr) EngDeleteSurface(m_handle);
  }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;

  SURFOBJ* so() const { return m_so; }
  HSURF handle() const { return m_handle; }
  LONG width() const { return m_so->sizlBitmap.cx; }
  LONG height() const { return m_so->sizlBitmap.cy; }
  int bpp() const { return m_bpp; }

  // Row start is pvScan0 plus y times lDelta; lDelta is negative for bottom-up bitmaps, so y
  // always counts from the visual top.
  std::uint8_t* Row(LONG y) const { return static_cast<std::uint8_t*>(m_so->pvScan0) + y * m_so->lDelta; }
  // Bytes of real pixel data in a row, rounded up: width 10 at 4 bpp gives (40 + 7) / 8 = 5.
  std::size_t RowBytes() const { return static_cast<std::size_t>((width() * m_bpp + 7) / 8); }

  // 1 bpp is most significant bit first, so x 0 is bit 7; 4 bpp keeps even x in the high nibble;
  // wider pixels are assembled little-endian from bpp/8 bytes.
  std::uint32_t Get(LONG x, LONG y) const {
    const std::uint8_t* r = Row(y);
    switch (m_bpp) {
      case 1:
        return (r[x / 8] >> (7 - x % 8)) & 1;
      case 4:
        return (x % 2) ? (r[x / 2] & 15) : (r[x / 2] >> 4);
      case 8:
        return r[x];
      default: {
        std::uint32_t v = 0;
        for (int b = 0; b < m_bpp / 8; ++b) v |= static_cast<std::uint32_t>(r[x * (m_bpp / 8) + b]) << (8 * b);
        return v;
      }
    }
  }
  void Set(LONG x, LONG y, std::uint32_t v) {
    std::uint8_t* r = Row(y);
    // Masking first keeps high bits of v from spilling into neighbouring pixels in the packed
    // formats.
    v &= AllOnes(m_bpp);
    switch (m_bpp) {
      case 1:
        // Clears just this pixel's bit and ORs in v, e.g. x 3 clears mask 0x10 and ORs v << 4.
        r[x / 8] = static_cast<std::uint8_t>((r[x / 8] & ~(0x80 >> (x % 8))) | (v << (7 - x % 8)));
        break;
      case 4:
        r[x / 2] = (x % 2) ? static_cast<std::uint8_t>((r[x / 2] & 0xF0) | v)
                           : static_cast<std::uint8_t>((r[x / 2] & 0x0F) | (v << 4));
        break;
      case 8:
        r[x] = static_cast<std::uint8_t>(v);
        break;
      default:
        for (int b = 0; b < m_bpp / 8; ++b) r[x * (m_bpp / 8) + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
  // Every byte of every row, padding included.
  void FillBytes(std::uint8_t value) {
    for (LONG y = 0; y < height(); ++y) std::memset(Row(y), value, RowStride());
  }
  // Each byte, padding included, takes the low byte of one rng draw, so a given seed always gives
  // the same contents.
  void Randomize(std::mt19937& rng) {
    for (LONG y = 0; y < height(); ++y)
      for (std::size_t i = 0; i < RowStride(); ++i) Row(y)[i] = static_cast<std::uint8_t>(rng());
  }
  // Absolute lDelta: the byte distance between rows whichever way the bitmap runs.
  std::size_t RowStride() const { return static_cast<std::size_t>(m_so->lDelta < 0 ? -m_so->lDelta : m_so->lDelta); }
  // Row-major from y 0, width times height values, so two bitmaps compare as one vector.
  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> out;
    for (LONG y = 0; y < height(); ++y)
      for (LONG x = 0; x < width(); ++x) out.push_back(Get(x, y));
    return out;
  }

 private:
  int m_bpp;
  HSURF m_handle = nullptr;
  SURFOBJ* m_so = nullptr;
};

// Half-open: right and bottom are excluded.
inline bool Inside(const RECTL& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The ROP3 applied bit by bit to whole pixel values, from the truth table.
inline std::uint32_t ApplyRop3(std::uint8_t rop, std::uint32_t p, std::uint32_t s, std::uint32_t d, int bpp) {
  // For each bit plane the P, S and D bits form index P*4 + S*2 + D, which selects one bit of rop;
  // e.g. rop 0xCC has bits 2, 3, 6 and 7 set, exactly the indices where S is 1, so it returns s.
  std::uint32_t out = 0;
  for (int b = 0; b < bpp; ++b) {
    int index = static_cast<int>(((p >> b) & 1) << 2 | ((s >> b) & 1) << 1 | ((d >> b) & 1));
    out |= static_cast<std::uint32_t>((rop >> index) & 1) << b;
  }
  return out;
}

// The six formats whose bpp Bits knows.
constexpr ULONG kFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};

}  // namespace enginetest
