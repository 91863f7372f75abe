// Pictures of GDI surfaces as PNG files, for people to look at.
#include <png.h>

#include <cstdio>
#include <vector>

#include "Gdi.h"
#include "platform/UiHost.h"

namespace platform {

namespace {

// Encodes the surface as 8-bit RGB with no alpha, one row at a time through a single reused row
// buffer. It returns false for an empty surface, a file that cannot be opened, or any libpng
// error. Once fopen succeeds, every path closes the file.
bool WriteSurface(const gdi::Surface& s, const std::string& path) {
  if (s.width <= 0 || s.height <= 0) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  std::vector<png_byte> row(static_cast<std::size_t>(s.width) * 3);
  // libpng reports errors by longjmp back to this setjmp with a nonzero value. That skips the rest
  // of the block, so ok stays false and control falls through to the shared cleanup.
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        std::uint32_t v = s.Get(x, y);
        // A 1-bpp value of 0 is black and any nonzero value is white; every other value is read as
        // 0xRRGGBB, so 0x336699 is written as the bytes 0x33, 0x66, 0x99.
        if (s.bpp == 1) v = v ? 0xFFFFFF : 0;
        row[3 * x] = static_cast<png_byte>(v >> 16);
        row[3 * x + 1] = static_cast<png_byte>(v >> 8);
        row[3 * x + 2] = static_cast<png_byte>(v);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  // Null pointers are passed for the structs that were never created, so cleanup is the same after
  // partial setup.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // The result is false when fclose fails, even if every row was written.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool WriteBitmapPng(HBITMAP bitmap, const std::string& path) {
  std::shared_ptr<gdi::Surface> copy;
  {
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    auto* b = gdi::FindAs<gdi::BitmapObject>(bitmap, gdi::Kind::Bitmap);
    if (!b) return false;
    // The surface is copied under the GDI lock so that encoding runs without the lock and drawing
    // cannot change the picture halfway through.
    copy = std::make_shared<gdi::Surface>(*b->surface);
  }
  return WriteSurface(*copy, path);
}

bool WriteDcPng(HDC dc, const std::string& path) {
  std::shared_ptr<gdi::Surface> copy;
  {
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    gdi::DcObject* d = gdi::FindDc(dc);
    // A DC with no target surface has nothing to write, so it returns false.
    if (!d || !d->target) return false;
    copy = std::make_shared<gdi::Surface>(*d->target);
  }
  return WriteSurface(*copy, path);
}

std::size_t GdiObjectCount() { return gdi::LiveObjectCount(); }

}  // namespace platform
