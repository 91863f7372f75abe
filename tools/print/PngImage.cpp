#include "PngImage.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ktrvprint {

namespace {

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

std::string PngMessage(const png_image& image) {
  return image.message[0] ? std::string(image.message) : std::string("damaged or not a PNG file");
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Opens the file and reads its header into `image`; checks the size limits.
bool BeginRead(const std::string& path, File& file, png_image& image, std::string& error) {
  // libpng reports a missing file only as "file not found"; the system's
  // own reason is clearer (permission, a folder, ...).
  file.reset(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file.get())) {
    error = PngMessage(image);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
      static_cast<std::uint64_t>(image.width) * image.height > kMaxImagePixels) {
    error = "image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels is larger than the print command takes";
    return false;
  }
  // Without an alpha channel in the output format libpng composites any
  // transparency on the background given: white paper.
  image.format = PNG_FORMAT_RGB;
  return true;
}

// The pixels, `stride` bytes (8-bit components) from row to row.
bool FinishRead(png_image& image, png_bytep rows, std::size_t stride, std::string& error) {
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, rows, static_cast<png_int_32>(stride), nullptr)) {
    error = PngMessage(image);
    return false;
  }
  return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The resolution of a pHYs chunk ahead of the image data, in dots per inch;
// 0 when the file states none (or only an aspect ratio).
void ReadResolution(FILE* file, PngHeader& header) {
  if (std::fseek(file, 8, SEEK_SET) != 0) return;
  unsigned char head[8];
  for (int chunks = 0; chunks < 64 && std::fread(head, 1, sizeof head, file) == sizeof head; ++chunks) {
    const std::uint32_t length = BigEndian32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || length > 0x7FFFFFFF) return;
    if (std::memcmp(head + 4, "pHYs", 4) == 0 && length == 9) {
      unsigned char data[9];
      if (std::fread(data, 1, sizeof data, file) != sizeof data || data[8] != 1) return;  // unit 1: metres
      header.dpiX = BigEndian32(data) * 0.0254;
      header.dpiY = BigEndian32(data + 4) * 0.0254;
      return;
    }
    if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) return;  // data and CRC
  }
}

}  // namespace

bool LoadPng(const std::string& path, RgbImage& out, std::string& error) {
  File file(nullptr, &std::fclose);
  png_image image{};
  ImageGuard guard{&image};
  if (!BeginRead(path, file, image, error)) return false;
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(result.Stride() * image.height);
  if (!FinishRead(image, result.rgb.data(), result.Stride(), error)) return false;
  out = std::move(result);
  return true;
}

bool ReadPngHeader(const std::string& path, PngHeader& header, std::string& error) {
  File file(nullptr, &std::fclose);
  png_image image{};
  ImageGuard guard{&image};
  if (!BeginRead(path, file, image, error)) return false;
  header.width = static_cast<int>(image.width);
  header.height = static_cast<int>(image.height);
  ReadResolution(file.get(), header);
  return true;
}

bool DecodePngInto(const std::string& path, int width, int height, std::uint8_t* rows, std::size_t stride,
                   std::string& error) {
  if (!rows || width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) * 3) {
    error = "no room for the picture";
    return false;
  }
  File file(nullptr, &std::fclose);
  png_image image{};
  ImageGuard guard{&image};
  if (!BeginRead(path, file, image, error)) return false;
  if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
    error = "the file changed while the job was printing";
    return false;
  }
  return FinishRead(image, rows, stride, error);
}

bool SavePng(const std::string& path, const RgbImage& in, std::string& error) {
  if (in.width <= 0 || in.height <= 0 || in.rgb.size() < in.Stride() * static_cast<std::size_t>(in.height)) {
    error = "no image to write";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, in.rgb.data(), static_cast<png_int_32>(in.Stride()),
                               nullptr)) {
    error = PngMessage(image);
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace ktrvprint
