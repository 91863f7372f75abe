// Pixel rows of engine bitmaps (internal). A pixel value is the pixel's bits
// as a number: 1-bpp pixels most significant bit first, 4-bpp high nibble
// first, 16- and 32-bpp little-endian words, 24-bpp b0 | b1 << 8 | b2 << 16.
// Every routine works on a whole run of a row, so the format is chosen once
// per run and never per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinDdi.h"

namespace platform::engine {

// Bits per pixel of a bitmap format; 0 for formats the engine does not draw
// (RLE, JPEG, PNG, unknown).
int FormatBits(ULONG format);
ULONG FormatOfBits(int bpp);
// All bits of one pixel.
inline std::uint32_t PixelMask(int bpp) { return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1u; }
// Bytes a row of `width` pixels needs.
inline std::int64_t PackedRowBytes(std::int64_t width, int bpp) { return (width * bpp + 7) / 8; }

// A view of the bits of a bitmap surface, taken from its SURFOBJ fields.
struct Bitmap {
  std::uint8_t* scan0 = nullptr;
  std::ptrdiff_t delta = 0;
  LONG width = 0;
  LONG height = 0;
  int bpp = 0;
  ULONG format = 0;

  std::uint8_t* Row(LONG y) const { return scan0 + static_cast<std::ptrdiff_t>(y) * delta; }
  RECTL Bounds() const { return {0, 0, width, height}; }
};

// False for a device-managed surface, one without bits, an unsupported
// format, or a stride too small for the width.
bool BitmapOf(const SURFOBJ* pso, Bitmap& out);

// Reads `count` pixel values from (x, y); the run must lie in the bitmap.
void ReadPixels(const Bitmap& bitmap, LONG x, LONG y, std::size_t count, std::uint32_t* out);
// Packs values (each cut to bpp bits) into `out`, the first one starting
// `bitOffset` bits into out[0] (non-zero only below 8 bpp). Bits of out[0]
// before the offset and bits after the last pixel are written as zero; no
// pixels write nothing.
void PackPixels(const std::uint32_t* values, std::size_t count, int bpp, int bitOffset, std::uint8_t* out);
// The same with one value repeated.
void FillPixels(std::uint32_t value, std::size_t count, int bpp, int bitOffset, std::uint8_t* out);

// The reference packer: one pixel at a time, bit by bit.
void PackPixelsReference(const std::uint32_t* values, std::size_t count, int bpp, int bitOffset, std::uint8_t* out);

}  // namespace platform::engine
