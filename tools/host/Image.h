// Source images of the host's drawing calls: a DIB (or plain RGB rows)
// copied into an engine bitmap with the palette its pixel values read
// through, as GDI holds a DIB section or a bitmap selected for a blit.
#pragma once

#include <memory>
#include <string>

#include "platform/WinDdi.h"
#include "platform/WinGdi.h"

namespace ktrvhost {

class Image {
 public:
  // A DIB as an application hands it to GDI: the BITMAPINFO (header, the
  // three masks of BI_BITFIELDS when the header is 40 bytes, the colour
  // table) of `infoBytes` bytes, and the rows of `bitsBytes` bytes, DWORD
  // aligned, bottom-up for a positive biHeight. 1, 4, 8, 16, 24 and 32 bits
  // per pixel, BI_RGB or (16 and 32 bits) BI_BITFIELDS. Every size and count
  // is checked against the bytes given before anything is read; null with
  // `error` set otherwise.
  static std::shared_ptr<Image> FromDib(const BITMAPINFO* info, std::size_t infoBytes, const void* bits,
                                        std::size_t bitsBytes, std::string& error);
  // Top-down rows of 3 bytes per pixel in the order R, G, B, `stride` bytes
  // apart. Null for an empty or oversized image or a short stride.
  static std::shared_ptr<Image> FromRgb(LONG width, LONG height, const BYTE* rgb, std::size_t stride);
  // An image of 3 bytes per pixel in the order R, G, B, top-down, whose
  // rows its maker fills (Row, Stride) before handing it to the host; its
  // pixels start out black. Null for an empty or oversized size.
  static std::shared_ptr<Image> CreateRgb(LONG width, LONG height);

  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  SURFOBJ* Surface() const { return m_so; }
  HPALETTE Palette() const { return m_palette; }
  LONG Width() const { return m_so->sizlBitmap.cx; }
  LONG Height() const { return m_so->sizlBitmap.cy; }
  // Row y of the pixels, and the distance in bytes between rows.
  BYTE* Row(LONG y) const { return static_cast<BYTE*>(m_so->pvScan0) + static_cast<std::ptrdiff_t>(y) * m_so->lDelta; }
  LONG Stride() const { return m_so->lDelta; }

 private:
  Image() = default;

  HSURF m_surface = nullptr;
  SURFOBJ* m_so = nullptr;
  HPALETTE m_palette = nullptr;
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace ktrvhost
