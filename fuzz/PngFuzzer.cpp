// libFuzzer target: the print command's page images. The input is a PNG
// file read as the command reads each page: its header first
// (ReadPngHeader), then its pixels row by row into rows of the size the
// header said (DecodePngInto); read whole (LoadPng); and, for files whose
// rows are drawn as stored, by the row reader strip by strip up the page
// and down again (PngRowReader). A decoded image must be as large as its
// size says and within the command's limits, and the ways must agree (the
// row reader may take a file libpng refuses: it does not check the
// stream's Adler-32 or the chunks after the image data).
//
// NOTE: the reader is fuzzed through its file entry points so that a change
// of how it decodes keeps this target valid; point it at the new entry when
// the entry itself changes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PngImage.h"

namespace {

std::string g_path;

void RemoveFile() { ::unlink(g_path.c_str()); }

uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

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
  // Only a digest of the whole read is kept, so that one picture is held at
  // a time.
  const bool whole = image.height > 0;
  const uint64_t wholeDigest = Digest(image.rgb);
  image = ktrvprint::RgbImage();

  // As the print command reads a page.
  ktrvprint::PngHeader header;
  std::string headerError;
  if (!ktrvprint::ReadPngHeader(g_path, header, headerError)) return 0;
  if (header.width <= 0 || header.height <= 0 || header.width > ktrvprint::kMaxImageSide ||
      header.height > ktrvprint::kMaxImageSide) {
    std::fprintf(stderr, "png fuzz: a header outside the command's limits\n");
    std::abort();
  }
  const std::size_t stride = static_cast<std::size_t>(header.width) * 3;
  std::vector<uint8_t> rows(stride * static_cast<std::size_t>(header.height));
  std::string rowError;
  const bool decoded = ktrvprint::DecodePngInto(g_path, header.width, header.height, rows.data(), stride, rowError);
  if (decoded != whole || (decoded && Digest(rows) != wholeDigest)) {
    std::fprintf(stderr, "png fuzz: read by rows and read whole differ\n");
    std::abort();
  }

  ktrvprint::PngRowReader reader;
  std::string readerError;
  if (!reader.Open(g_path, readerError) || !reader.Streams()) return 0;
  if (reader.Width() != header.width || reader.Height() != header.height) {
    std::fprintf(stderr, "png fuzz: the row reader's size is not the header's\n");
    std::abort();
  }
  constexpr int kStrip = 16;
  reader.KeepPlacesEvery(0, kStrip);
  bool read = true;
  for (int pass = 0; pass < 2 && read; ++pass) {
    std::fill(rows.begin(), rows.end(), 0);
    const int strips = (header.height + kStrip - 1) / kStrip;
    for (int i = 0; i < strips && read; ++i) {
      const int top = (pass == 0 ? strips - 1 - i : i) * kStrip;
      read = reader.ReadRows(top, std::min(kStrip, header.height - top), rows.data() + top * stride, stride,
                             readerError);
      if (!read && readerError.empty()) {
        std::fprintf(stderr, "png fuzz: the row reader failed without a reason\n");
        std::abort();
      }
    }
    if (whole && (!read || Digest(rows) != wholeDigest)) {
      std::fprintf(stderr, "png fuzz: the row reader and the whole read differ\n");
      std::abort();
    }
  }
  return 0;
}
