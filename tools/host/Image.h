// Source images of the host's drawing calls: a DIB (or plain RGB rows)
// copied into an engine bitmap with the palette its pixel values read
// through, as GDI holds a DIB section or a bitmap selected for a blit.
#pragma once

#include <functional>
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
  // An image of 3 bytes per pixel in the order R, G, B, top-down, whose
  // pixels are made only when a drawing call that reads it is played:
  // `fill` writes all its rows (`stride` bytes apart) then. The host lets
  // them go once its band walk has passed the call, and a later play makes
  // them again. Null for an empty or oversized size.
  using Fill = std::function<bool(BYTE* rows, LONG stride)>;
  static std::shared_ptr<Image> CreateDeferredRgb(LONG width, LONG height, Fill fill);

  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // A deferred image has a surface only between Realize and Release.
  SURFOBJ* Surface() const { return m_so; }
  HPALETTE Palette() const { return m_palette; }
  LONG Width() const { return m_width; }
  LONG Height() const { return m_height; }
  // A deferred image's pixels made now if they are not there; false when
  // they cannot be. Always true for the others.
  bool Realize() const;
  // A deferred image's pixels let go; nothing for the others.
  void Release() const;
  // Row y of the pixels, and the distance in bytes between rows.
  BYTE* Row(LONG y) const { return static_cast<BYTE*>(m_so->pvScan0) + static_cast<std::ptrdiff_t>(y) * m_so->lDelta; }
  LONG Stride() const { return m_so->lDelta; }

 private:
  Image() = default;

  void FreeSurface() const;

  LONG m_width = 0, m_height = 0;
  // The surface and the pixels of a deferred image come and go with its plays.
  mutable HSURF m_surface = nullptr;
  mutable SURFOBJ* m_so = nullptr;
  HPALETTE m_palette = nullptr;
  Fill m_fill;
  mutable std::unique_ptr<BYTE[]> m_bits;
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace ktrvhost
