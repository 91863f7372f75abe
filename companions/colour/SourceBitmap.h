// A source DIB as the converters receive it: a BITMAPINFOHEADER with its
// colour table or masks behind it, and the caller's rows. Every size is
// checked when the bitmap is opened; reading afterwards needs no checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ColourModuleContract.h"

namespace ktrv::colour {

struct Rgb {
  uint8_t r, g, b;
};

class SourceBitmap {
 public:
  // Accepts biSize 40..124, biPlanes 1, 1/4/8/16/24/32 bits per pixel,
  // biCompression BI_RGB, BI_DEVICE_RGB, or BI_BITFIELDS at 16 and 32 bits
  // (contiguous masks; three zero masks mean the BI_RGB layout), a width
  // above 0, a height other than 0, rows of at most 2^31 bytes in all, and
  // rows that fit in biSizeImage when the caller gives it. False otherwise.
  bool Open(const void* bits, const BITMAPINFOHEADER* info);

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

  // Decodes `count` pixels of row y (0 = top row, whatever the storage
  // order) starting at column x into out. The range must lie in the bitmap.
  void ReadRow(int32_t y, int32_t x, int32_t count, Rgb* out) const;

 private:
  struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
  };
  bool SetFields(const uint32_t masks[3]);
  Rgb FromFields(uint32_t value) const;

  const uint8_t* m_bits = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_bottomUp = false;
  int m_bitCount = 0;
  bool m_deviceOrder = false;  // 24 bits: R, G, B bytes
  std::size_t m_stride = 0;
  Field m_fields[3];  // red, green, blue (16 and 32 bits)
  Rgb m_palette[256] = {};
};

}  // namespace ktrv::colour
