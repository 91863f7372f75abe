/*
 * Reads a caller's device-independent bitmap in place and decodes its pixels to 8-bit RGB. Open
 * checks the header, works out the row stride and builds either a 256-entry palette (1, 4 and 8
 * bits) or three colour fields (16 and 32 bits). ReadRow then uses that state to decode rows
 * without further checks, so Open must succeed before any ReadRow.
 */
#include "SourceBitmap.h"

#include <bit>
#include <climits>
#include <cstring>

namespace ktrv::colour {

namespace {

constexpr DWORD kMinHeaderBytes = 40;
constexpr DWORD kMaxHeaderBytes = 124;  // BITMAPV5HEADER
// Upper bound on stride times height, so that every row offset fits comfortably in the size_t
// arithmetic of ReadRow.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFu;

// A field of `width` bits scaled to 0..255, rounded as the display-driver
// engine rounds, so that both read a 16-bit source alike.
uint8_t FieldTo8(uint32_t value, int width) {
  // Width 5 gives max 31: value 31 maps to (7905 + 15) / 31 = 255, and value 16 maps to 4095 / 31
  // = 132.
  uint64_t max = width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);
  return static_cast<uint8_t>((value * 255ull + max / 2) / max);
}

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool SourceBitmap::SetFields(const uint32_t masks[3]) {
  for (int i = 0; i < 3; ++i) {
    uint32_t mask = masks[i];
    if (mask == 0) return false;
    // Shifting the mask down to bit 0 leaves its run of ones; adding 1 to a contiguous run carries
    // into a single clear bit, so the AND is zero. For 0x7C00 the run is 0x1F; for 0x5 the run 5 &
    // 6 is 4, which is refused.
    int shift = std::countr_zero(mask);
    uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) return false;  // not one run of bits
    m_fields[i] = Field{mask, shift, std::popcount(run)};
  }
  return true;
}

bool SourceBitmap::Open(const void* bits, const BITMAPINFOHEADER* info) {
  if (!bits || !info) return false;
  if (info->biSize < kMinHeaderBytes || info->biSize > kMaxHeaderBytes || info->biPlanes != 1) return false;
  int bitCount = info->biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;
  DWORD compression = info->biCompression;
  if (compression != BI_RGB && compression != BI_DEVICE_RGB &&
      !(compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)))
    return false;
  if (info->biWidth <= 0 || info->biHeight == 0 || info->biHeight == INT_MIN) return false;

  // INT_MIN is already refused, so the negation in 64 bits is exact.
  uint64_t height = static_cast<uint64_t>(info->biHeight < 0 ? -static_cast<int64_t>(info->biHeight) : info->biHeight);
  // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12 bytes.
  uint64_t stride = (static_cast<uint64_t>(info->biWidth) * static_cast<uint64_t>(bitCount) + 31) / 32 * 4;
  // Dividing the limit by the height instead of multiplying avoids overflowing the product.
  if (stride > kMaxImageBytes / height) return false;
  uint64_t imageBytes = stride * height;
  if (info->biSizeImage != 0 && imageBytes > info->biSizeImage) return false;

  m_bits = static_cast<const uint8_t*>(bits);
  m_width = info->biWidth;
  m_height = static_cast<int32_t>(height);
  m_bottomUp = info->biHeight > 0;
  m_bitCount = bitCount;
  m_deviceOrder = compression == BI_DEVICE_RGB;
  m_stride = static_cast<std::size_t>(stride);

  const uint8_t* tail = reinterpret_cast<const uint8_t*>(info) + info->biSize;
  if (bitCount <= 8) {
    DWORD capacity = 1u << bitCount;
    // A zero biClrUsed means the table is full size for the bit depth.
    DWORD used = info->biClrUsed != 0 ? info->biClrUsed : capacity;
    if (used > capacity) return false;
    // Indexes past the entries given read as black.
    std::memset(m_palette, 0, sizeof m_palette);
    for (DWORD i = 0; i < used; ++i) {
      const uint8_t* e = tail + 4 * i;
      m_palette[i] = m_deviceOrder ? Rgb{e[0], e[1], e[2]} : Rgb{e[2], e[1], e[0]};
    }
  } else if (bitCount == 16 || bitCount == 32) {
    uint32_t masks[3];
    bool zero = true;
    if (compression == BI_BITFIELDS) {
      // The masks follow a 40-byte header and sit at the same offset inside
      // the larger headers.
      const uint8_t* m = reinterpret_cast<const uint8_t*>(info) + kMinHeaderBytes;
      for (int i = 0; i < 3; ++i) {
        masks[i] = ReadLe32(m + 4 * i);
        if (masks[i] != 0) zero = false;
      }
      // A 16-bit pixel has no bits above 15, so a mask reaching them is refused.
      if (bitCount == 16 && ((masks[0] | masks[1] | masks[2]) >> 16) != 0) return false;
    }
    if (zero) {
      // The BI_RGB layouts: 5-5-5 and 8-8-8, red and blue exchanged for the
      // device order.
      uint32_t red = bitCount == 16 ? 0x7C00u : 0xFF0000u;
      uint32_t green = bitCount == 16 ? 0x03E0u : 0x00FF00u;
      uint32_t blue = bitCount == 16 ? 0x001Fu : 0x0000FFu;
      masks[0] = m_deviceOrder ? blue : red;
      masks[1] = green;
      masks[2] = m_deviceOrder ? red : blue;
    }
    if (!SetFields(masks)) return false;
  }
  return true;
}

Rgb SourceBitmap::FromFields(uint32_t value) const {
  uint8_t c[3];
  for (int i = 0; i < 3; ++i) {
    const Field& f = m_fields[i];
    uint32_t raw = (value & f.mask) >> f.shift;
    // An 8-bit field already spans 0..255 and is taken as it is.
    c[i] = f.width == 8 ? static_cast<uint8_t>(raw) : FieldTo8(raw, f.width);
  }
  return Rgb{c[0], c[1], c[2]};
}

void SourceBitmap::ReadRow(int32_t y, int32_t x, int32_t count, Rgb* out) const {
  // Bottom-up bitmaps store the top row last, so row y is read from stored row height − 1 − y.
  std::size_t storedRow = static_cast<std::size_t>(m_bottomUp ? m_height - 1 - y : y);
  const uint8_t* row = m_bits + storedRow * m_stride;
  switch (m_bitCount) {
    case 1:
      for (int32_t i = 0; i < count; ++i) {
        int32_t px = x + i;
        // The most significant bit comes first: pixel 10 is bit 5 of byte 1.
        out[i] = m_palette[(row[px >> 3] >> (7 - (px & 7))) & 1];
      }
      break;
    case 4:
      for (int32_t i = 0; i < count; ++i) {
        int32_t px = x + i;
        // An even pixel is in the high nibble and an odd pixel in the low nibble.
        out[i] = m_palette[(row[px >> 1] >> ((px & 1) ? 0 : 4)) & 0xF];
      }
      break;
    case 8:
      for (int32_t i = 0; i < count; ++i) out[i] = m_palette[row[x + i]];
      break;
    case 16:
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + 2 * static_cast<std::size_t>(x + i);
        // The two bytes are assembled little-endian before the masks are applied.
        out[i] = FromFields(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8);
      }
      break;
    case 24:
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + 3 * static_cast<std::size_t>(x + i);
        out[i] = m_deviceOrder ? Rgb{p[0], p[1], p[2]} : Rgb{p[2], p[1], p[0]};
      }
      break;
    default:
      // Only 32 bits reaches here, because Open accepts no other depth.
      for (int32_t i = 0; i < count; ++i) out[i] = FromFields(ReadLe32(row + 4 * static_cast<std::size_t>(x + i)));
      break;
  }
}

}  // namespace ktrv::colour
