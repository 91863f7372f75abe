// Row readers and packers of the engine's bitmap formats.
#include "EnginePixels.h"

#include <cstring>

namespace platform::engine {

// Maps a BMF_ format to its bits per pixel. Any other format, the compressed ones included, gives
// 0, which BitmapOf takes as a format it cannot draw.
int FormatBits(ULONG format) {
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

// The inverse of FormatBits for the six drawable depths; any other bpp, such as 2 or 0, gives 0.
ULONG FormatOfBits(int bpp) {
  switch (bpp) {
    case 1:
      return BMF_1BPP;
    case 4:
      return BMF_4BPP;
    case 8:
      return BMF_8BPP;
    case 16:
      return BMF_16BPP;
    case 24:
      return BMF_24BPP;
    case 32:
      return BMF_32BPP;
    default:
      return 0;
  }
}

// Writes out only when every check passes, so on false out keeps whatever it held before.
bool BitmapOf(const SURFOBJ* pso, Bitmap& out) {
  if (pso == nullptr || pso->iType != STYPE_BITMAP || pso->pvScan0 == nullptr) return false;
  int bpp = FormatBits(pso->iBitmapFormat);
  if (bpp == 0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) return false;
  std::int64_t need = PackedRowBytes(pso->sizlBitmap.cx, bpp);
  // A negative lDelta steps backwards through memory from scan0, and the check needs only the row
  // length, so it uses the magnitude.
  std::int64_t stride = pso->lDelta < 0 ? -static_cast<std::int64_t>(pso->lDelta) : pso->lDelta;
  // A single-row bitmap never steps by delta, so only taller ones need the stride to hold a packed
  // row. For example, width 10 at 4 bpp needs (40 + 7) / 8 = 5 bytes.
  if (pso->sizlBitmap.cy > 1 && stride < need) return false;
  out.scan0 = static_cast<std::uint8_t*>(pso->pvScan0);
  out.delta = pso->lDelta;
  out.width = pso->sizlBitmap.cx;
  out.height = pso->sizlBitmap.cy;
  out.bpp = bpp;
  out.format = pso->iBitmapFormat;
  return true;
}

void ReadPixels(const Bitmap& bitmap, LONG x, LONG y, std::size_t count, std::uint32_t* out) {
  const std::uint8_t* row = bitmap.Row(y);
  switch (bitmap.bpp) {
    case 1: {
      std::size_t pos = static_cast<std::size_t>(x);
      // Pixel pos sits in byte pos >> 3 at bit 7 - (pos & 7), most significant first, so x = 10
      // reads byte 1 shifted right by 5.
      for (std::size_t i = 0; i < count; ++i, ++pos) out[i] = (row[pos >> 3] >> (7 - (pos & 7))) & 1u;
      break;
    }
    case 4: {
      std::size_t pos = static_cast<std::size_t>(x);
      for (std::size_t i = 0; i < count; ++i, ++pos)
        out[i] = (pos & 1) ? (row[pos >> 1] & 0x0Fu) : (row[pos >> 1] >> 4);
      break;
    }
    case 8: {
      const std::uint8_t* p = row + x;
      for (std::size_t i = 0; i < count; ++i) out[i] = p[i];
      break;
    }
    case 16: {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 2;
      for (std::size_t i = 0; i < count; ++i, p += 2) out[i] = p[0] | (p[1] << 8);
      break;
    }
    case 24: {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
      for (std::size_t i = 0; i < count; ++i, p += 3) out[i] = p[0] | (p[1] << 8) | (p[2] << 16);
      break;
    }
    case 32: {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      for (std::size_t i = 0; i < count; ++i, p += 4)
        out[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      break;
    }
    default:
      // Unsupported depths leave out untouched.
      break;
  }
}

void PackPixels(const std::uint32_t* values, std::size_t count, int bpp, int bitOffset, std::uint8_t* out) {
  if (count == 0) return;
  switch (bpp) {
    case 1: {
      // Gather eight pixels per output byte.
      std::size_t bytes = (static_cast<std::size_t>(bitOffset) + count + 7) / 8;
      std::memset(out, 0, bytes);
      std::size_t pos = static_cast<std::size_t>(bitOffset);
      for (std::size_t i = 0; i < count; ++i, ++pos)
        out[pos >> 3] |= static_cast<std::uint8_t>((values[i] & 1u) << (7 - (pos & 7)));
      break;
    }
    case 4: {
      // The offset is counted in pixels here, so an offset of 4 gives first = 1, an odd position
      // whose pixel goes into the low nibble of out[0]. Three pixels then span (1 + 3 + 1) / 2 = 2
      // bytes.
      std::size_t first = static_cast<std::size_t>(bitOffset) / 4;
      std::size_t bytes = (first + count + 1) / 2;
      std::memset(out, 0, bytes);
      std::size_t pos = first;
      for (std::size_t i = 0; i < count; ++i, ++pos)
        out[pos >> 1] |= static_cast<std::uint8_t>((values[i] & 0x0Fu) << ((pos & 1) ? 0 : 4));
      break;
    }
    // From 8 bpp on, bitOffset is ignored and the casts cut each value to its low bytes, written
    // little-endian.
    case 8:
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(values[i]);
      break;
    case 16:
      for (std::size_t i = 0; i < count; ++i, out += 2) {
        out[0] = static_cast<std::uint8_t>(values[i]);
        out[1] = static_cast<std::uint8_t>(values[i] >> 8);
      }
      break;
    case 24:
      for (std::size_t i = 0; i < count; ++i, out += 3) {
        out[0] = static_cast<std::uint8_t>(values[i]);
        out[1] = static_cast<std::uint8_t>(values[i] >> 8);
        out[2] = static_cast<std::uint8_t>(values[i] >> 16);
      }
      break;
    case 32:
      for (std::size_t i = 0; i < count; ++i, out += 4) {
        out[0] = static_cast<std::uint8_t>(values[i]);
        out[1] = static_cast<std::uint8_t>(values[i] >> 8);
        out[2] = static_cast<std::uint8_t>(values[i] >> 16);
        out[3] = static_cast<std::uint8_t>(values[i] >> 24);
      }
      break;
    default:
      break;
  }
}

void FillPixels(std::uint32_t value, std::size_t count, int bpp, int bitOffset, std::uint8_t* out) {
  if (count == 0) return;
  switch (bpp) {
    case 1:
    case 4: {
      // Build one byte of the repeated value, then cut the ends.
      std::uint8_t full = bpp == 1 ? ((value & 1u) ? 0xFF : 0x00) : static_cast<std::uint8_t>((value & 0x0Fu) * 0x11u);
      std::size_t startBit = static_cast<std::size_t>(bitOffset);
      std::size_t endBit = startBit + count * static_cast<std::size_t>(bpp);
      std::size_t bytes = (endBit + 7) / 8;
      std::memset(out, full, bytes);
      // Clears the bits before the offset, relying on bitOffset < 8; an offset of 3 keeps the mask
      // 0x1F.
      out[0] &= static_cast<std::uint8_t>(0xFFu >> startBit);
      // Clears the bits after the last pixel; endBit 10 gives 2 bytes and the mask 0xC0 on the
      // second. When endBit is a multiple of 8, the last byte is full and is left alone.
      if (endBit & 7) out[bytes - 1] &= static_cast<std::uint8_t>(0xFFu << (8 - (endBit & 7)));
      break;
    }
    case 8:
      std::memset(out, static_cast<int>(value & 0xFFu), count);
      break;
    case 16:
    case 24:
    case 32: {
      std::size_t unit = static_cast<std::size_t>(bpp) / 8;
      std::uint8_t pixel[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
      std::memcpy(out, pixel, unit);
      // Doubling copies: the filled prefix is copied onto what follows it.
      std::size_t filled = unit;
      std::size_t total = unit * count;
      while (filled < total) {
        // n never exceeds filled, so the memcpy ranges never overlap, and both stay multiples of
        // unit, which keeps 3-byte pixels aligned. At 24 bpp with 4 pixels, it copies 3 and then 6
        // bytes.
        std::size_t n = filled < total - filled ? filled : total - filled;
        std::memcpy(out + filled, out, n);
        filled += n;
      }
      break;
    }
    default:
      break;
  }
}

void PackPixelsReference(const std::uint32_t* values, std::size_t count, int bpp, int bitOffset, std::uint8_t* out) {
  if (count == 0) return;
  std::size_t bits = static_cast<std::size_t>(bitOffset) + count * static_cast<std::size_t>(bpp);
  // Zeroes every byte the run touches, the offset bits included, so the bit loop only has to OR.
  std::memset(out, 0, (bits + 7) / 8);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v = values[i] & PixelMask(bpp);
    // Whole-byte depths ignore bitOffset and write pixel i at byte i * (bpp / 8).
    if (bpp >= 8) {
      // Little-endian bytes of the pixel.
      for (int b = 0; b < bpp / 8; ++b) out[i * (bpp / 8) + b] = static_cast<std::uint8_t>(v >> (8 * b));
      continue;
    }
    for (int b = 0; b < bpp; ++b) {
      std::size_t pos = static_cast<std::size_t>(bitOffset) + i * bpp + b;  // bit position, MSB first
      // Bits are taken from the pixel's most significant end, so with bpp 4 and bitOffset 4 the
      // first pixel fills the low nibble of out[0], as PackPixels does.
      std::uint32_t bit = (v >> (bpp - 1 - b)) & 1u;
      out[pos / 8] |= static_cast<std::uint8_t>(bit << (7 - pos % 8));
    }
  }
}

}  // namespace platform::engine
