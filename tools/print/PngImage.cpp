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

}  // namespace

bool LoadPng(const std::string& path, RgbImage& out, std::string& error) {
  // libpng reports a missing file only as "file not found"; the system's
  // own reason is clearer (permission, a folder, ...).
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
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
  const png_color white{255, 255, 255};
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(result.Stride() * image.height);
  if (!png_image_finish_read(&image, &white, result.rgb.data(), static_cast<png_int_32>(result.Stride()),
                             nullptr)) {
    error = PngMessage(image);
    return false;
  }
  out = std::move(result);
  return true;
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
