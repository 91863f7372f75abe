// libFuzzer target: the print command's page images. The input is a PNG
// file read through the print command's own reader (LoadPng), the entry
// point the command calls for each page; a decoded image must be as large as
// its size says and within the command's limits.
//
// NOTE: the reader is fuzzed through its file entry point so that a change
// of how it decodes (whole image or row by row) keeps this target valid;
// point it at the new entry when the entry itself changes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PngImage.h"

namespace {

std::string g_path;

void RemoveFile() { ::unlink(g_path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = [] {
    char pattern[] = "/tmp/ktrv-png-fuzz-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    g_path = pattern;
    std::atexit(RemoveFile);
    return true;
  }();
  (void)ready;
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  ktrvprint::RgbImage image;
  std::string error;
  if (ktrvprint::LoadPng(g_path, image, error)) {
    if (image.width <= 0 || image.height <= 0 || image.width > ktrvprint::kMaxImageSide ||
        image.height > ktrvprint::kMaxImageSide ||
        image.rgb.size() != image.Stride() * static_cast<std::size_t>(image.height)) {
      std::fprintf(stderr, "png fuzz: a decoded image breaks its own size\n");
      std::abort();
    }
  } else if (error.empty()) {
    std::fprintf(stderr, "png fuzz: a refused file without a reason\n");
    std::abort();
  }
  return 0;
}
