/*
 * Turns application bitmaps into engine surfaces that GDI drawing calls can read, each paired with
 * a palette that says how its pixel values map to colours. FromDib checks the header, masks,
 * colour table and row bytes against the sizes given before it creates anything, then copies the
 * rows top-down into a new engine bitmap. CreateRgb and FromRgb make 24-bit surfaces with an RGB
 * palette at once. A deferred image holds only its palette and fill function; Realize builds its
 * bits and surface, and Release drops them again. The destructor frees the surface first, then the
 * palette.
 */
#include "Image.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace ktrvhost {
namespace {

// The engine's own limits on a bitmap (extent and byte count).
constexpr std::int64_t kMaxExtent = 1 << 24;
constexpr std::int64_t kMaxBytes = 0x7FFFFFFF;

// Returns 0 for any depth the engine has no bitmap format for, which FromDib then rejects as
// unsupported.
ULONG FormatOf(int bpp) {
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

// Reads byte by byte, little-endian, so a mask at any offset in the caller's buffer can be read
// without an aligned load.
ULONG ReadU32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}

}  // namespace

Image::~Image() {
  FreeSurface();
  if (m_palette != nullptr) EngDeletePalette(m_palette);
}

// Unlocks before deleting, and clears both handles so a second call does nothing; it is const
// because the surface members are mutable.
void Image::FreeSurface() const {
  if (m_so != nullptr) EngUnlockSurface(m_so);
  if (m_surface != nullptr) EngDeleteSurface(m_surface);
  m_so = nullptr;
  m_surface = nullptr;
}

std::shared_ptr<Image> Image::FromDib(const BITMAPINFO* info, std::size_t infoBytes, const void* bits,
                                      std::size_t bitsBytes, std::string& error) {
  const auto* header = reinterpret_cast<const BYTE*>(info);
  if (info == nullptr || infoBytes < sizeof(BITMAPINFOHEADER) || bits == nullptr) {
    error = "no bitmap header or no bits";
    return nullptr;
  }
  BITMAPINFOHEADER h;
  // Copying the header out avoids reading the caller's buffer through a pointer that may be
  // misaligned.
  std::memcpy(&h, header, sizeof h);
  const int bpp = h.biBitCount;
  const ULONG format = FormatOf(bpp);
  // A header claiming more bytes than were given would make the mask and colour-table offsets
  // below point past the buffer.
  if (h.biSize < sizeof h || h.biSize > infoBytes) {
    error = "bitmap header size " + std::to_string(h.biSize) + " does not fit the " + std::to_string(infoBytes) +
            " bytes given";
    return nullptr;
  }
  if (h.biPlanes != 1 || format == 0) {
    error = "unsupported bitmap format (" + std::to_string(bpp) + " bits per pixel)";
    return nullptr;
  }
  const std::int64_t width = h.biWidth;
  // A negative biHeight marks top-down rows; only its magnitude is the row count, and the sign is
  // used again when rows are copied.
  const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent) {
    error = "bitmap size " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) + " is not usable";
    return nullptr;
  }
  const bool bitFields = h.biCompression == BI_BITFIELDS;
  if (!(h.biCompression == BI_RGB || (bitFields && (bpp == 16 || bpp == 32)))) {
    error = "unsupported bitmap compression " + std::to_string(h.biCompression);
    return nullptr;
  }

  // What follows the header: masks, then the colour table.
  std::size_t at = h.biSize;
  ULONG masks[3] = {0, 0, 0};
  if (bitFields) {
    // A 40-byte header is followed by the masks; larger headers hold them.
    std::size_t from = h.biSize == sizeof h ? at : sizeof h;
    if (infoBytes < from + 12) {
      error = "bitmap masks missing";
      return nullptr;
    }
    for (int i = 0; i < 3; ++i) masks[i] = ReadU32(header + from + 4 * i);
    if (h.biSize == sizeof h) at += 12;
  }
  std::vector<ULONG> colors;
  if (bpp <= 8) {
    // For 4 bits per pixel this allows at most 16 entries, 64 bytes; a biClrUsed of 0 means the
    // full table.
    const std::uint64_t maxColors = 1u << bpp;
    const std::uint64_t count = h.biClrUsed != 0 ? h.biClrUsed : maxColors;
    if (count > maxColors || infoBytes - at < count * sizeof(RGBQUAD)) {
      error = "bitmap colour table of " + std::to_string(count) + " entries does not fit";
      return nullptr;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const BYTE* q = header + at + i * sizeof(RGBQUAD);  // blue, green, red, reserved
      // An RGBQUAD stores blue, green, red, so this produces 0x00BBGGRR, with red in the low byte.
      colors.push_back(static_cast<ULONG>(q[2]) | static_cast<ULONG>(q[1]) << 8 | static_cast<ULONG>(q[0]) << 16);
    }
  }

  // Each row is padded to a DWORD: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes.
  const std::int64_t stride = (width * bpp + 31) / 32 * 4;
  if (stride * height > kMaxBytes) {
    error = "bitmap too large";
    return nullptr;
  }
  // The product is known to be at most kMaxBytes here, so comparing it as unsigned with the given
  // byte count is exact.
  if (static_cast<std::uint64_t>(stride * height) > bitsBytes) {
    error = "bitmap rows need " + std::to_string(stride * height) + " bytes, " + std::to_string(bitsBytes) + " given";
    return nullptr;
  }

  std::shared_ptr<Image> image(new Image);
  if (bpp <= 8)
    image->m_palette = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(colors.size()), colors.data(), 0, 0, 0);
  else if (bitFields)
    image->m_palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, masks[0], masks[1], masks[2]);  // red, green, blue
  else if (bpp == 16)
    image->m_palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  else
    image->m_palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);  // blue in the low byte
  if (image->m_palette == nullptr) {
    error = "unusable bitmap palette or masks";
    return nullptr;
  }
  SIZEL size{static_cast<LONG>(width), static_cast<LONG>(height)};
  image->m_width = size.cx;
  image->m_height = size.cy;
  image->m_surface =
      reinterpret_cast<HSURF>(EngCreateBitmap(size, static_cast<LONG>(stride), format, BMF_TOPDOWN, nullptr));
  // On any failure the shared_ptr is dropped, and the destructor frees whatever palette or surface
  // was already made.
  if (image->m_surface == nullptr || (image->m_so = EngLockSurface(image->m_surface)) == nullptr) {
    error = "cannot make an engine bitmap for the image";
    return nullptr;
  }
  const auto* rows = static_cast<const BYTE*>(bits);
  const bool bottomUp = h.biHeight > 0;
  for (std::int64_t y = 0; y < height; ++y) {
    // Bottom-up source rows are flipped: with 4 rows, output row 0 comes from source row 3.
    const BYTE* from = rows + (bottomUp ? height - 1 - y : y) * stride;
    // The destination step is the engine's lDelta rather than the source stride, because the
    // engine lays out its own bitmap.
    std::memcpy(static_cast<BYTE*>(image->m_so->pvScan0) + y * image->m_so->lDelta, from,
                static_cast<std::size_t>(stride));
  }
  return image;
}

std::shared_ptr<Image> Image::CreateRgb(LONG width, LONG height) {
  if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent) return nullptr;
  const std::int64_t rowBytes = static_cast<std::int64_t>(width) * 3;
  // Rejects sizes whose padded 24-bit rows would exceed kMaxBytes, the same limit FromDib applies.
  if ((rowBytes + 3) / 4 * 4 * height > kMaxBytes) return nullptr;
  std::shared_ptr<Image> image(new Image);
  image->m_width = width;
  image->m_height = height;
  // R, G, B in memory is a value with red in the low byte: the device's own order.
  image->m_palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  // A stride of 0 leaves the row layout to the engine; Row and Stride read it back through lDelta.
  image->m_surface = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
  if (image->m_palette == nullptr || image->m_surface == nullptr ||
      (image->m_so = EngLockSurface(image->m_surface)) == nullptr)
    return nullptr;
  return image;
}

std::shared_ptr<Image> Image::CreateDeferredRgb(LONG width, LONG height, Fill fill) {
  // A deferred image without a fill function could never be realized, so it is refused.
  if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent || !fill) return nullptr;
  const std::int64_t rowBytes = static_cast<std::int64_t>(width) * 3;
  if ((rowBytes + 3) / 4 * 4 * height > kMaxBytes) return nullptr;
  std::shared_ptr<Image> image(new Image);
  image->m_width = width;
  image->m_height = height;
  image->m_fill = std::move(fill);
  image->m_palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  // No surface exists yet; Surface() stays null until Realize.
  if (image->m_palette == nullptr) return nullptr;
  return image;
}

bool Image::Realize() const {
  // Returns at once when the surface already exists or the image is not deferred, so for a
  // non-deferred image the result is simply whether it has a surface.
  if (m_so != nullptr || !m_fill) return m_so != nullptr;
  // Width 5 gives 15 bytes, padded to 16.
  const LONG stride = (m_width * 3 + 3) / 4 * 4;
  // Not zeroed: the fill writes every row.
  m_bits.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(stride) * static_cast<std::size_t>(m_height)]);
  if (!m_bits) return false;
  m_surface = reinterpret_cast<HSURF>(
      EngCreateBitmap(SIZEL{m_width, m_height}, stride, BMF_24BPP, BMF_TOPDOWN, m_bits.get()));
  // A fill that reports failure also tears down the surface and bits, so the next Realize starts
  // again from nothing.
  if (m_surface == nullptr || (m_so = EngLockSurface(m_surface)) == nullptr || !m_fill(m_bits.get(), stride)) {
    Release();
    return false;
  }
  return true;
}

void Image::Release() const {
  // Non-deferred images own their pixels for life and are left untouched.
  if (!m_fill) return;
  FreeSurface();
  m_bits.reset();
}

std::shared_ptr<Image> Image::FromRgb(LONG width, LONG height, const BYTE* rgb, std::size_t stride) {
  // width * 3 is computed in 64 bits, so a large width cannot wrap before it is compared with the
  // stride.
  if (rgb == nullptr || static_cast<std::int64_t>(stride) < static_cast<std::int64_t>(width) * 3) return nullptr;
  std::shared_ptr<Image> image = CreateRgb(width, height);
  if (!image) return nullptr;
  // Only width * 3 bytes per row are copied; any padding in the caller's rows is ignored.
  for (LONG y = 0; y < height; ++y)
    std::memcpy(image->Row(y), rgb + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 3);
  return image;
}

}  // namespace ktrvhost
