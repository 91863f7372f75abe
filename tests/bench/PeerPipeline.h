// The peer pipeline that bench_print and bench_textpage time the driver
// against: Ghostscript draws a page to 1-bit CMYK at 600 dpi, and each page's
// four planes are split out and encoded with jbigkit (one layer, 256-line
// stripes, typical prediction, two-line template).
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

namespace peer {

// A4 at 600 dpi as Ghostscript sizes it (595 x 842 points, rounded).
constexpr int kWidth = (595 * 600 + 36) / 72, kHeight = (842 * 600 + 36) / 72;

// The bytes of one Ghostscript page of 4-bit CMYK pixels.
inline std::size_t PageBytes(int width, int height) {
  return (static_cast<std::size_t>(width) * 4 + 7) / 8 * static_cast<std::size_t>(height);
}

// Ghostscript's command line for `input` to 1-bit CMYK A4 pages at 600 dpi
// in `output`; `options` go after the safety options.
inline std::vector<std::string> GhostscriptArgs(const std::string& input, const std::string& output,
                                                const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-sDEVICE=bitcmyk", "-r600", "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-sOutputFile=" + output,
                           input});
  return args;
}

// The calling thread's CPU seconds.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Splits the 4-bit CMYK pixels into four planes and encodes each with
// jbigkit; the encoded bytes.
inline uint64_t SplitAndEncode(const std::vector<unsigned char>& raw, int width, int height,
                               std::vector<unsigned char> (&planes)[4]) {
  const std::size_t rawStride = (static_cast<std::size_t>(width) * 4 + 7) / 8;
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  for (auto& plane : planes) plane.assign(stride * static_cast<std::size_t>(height), 0);
  // Per input byte (two pixels), each plane's two bits.
  static const auto kPairs = [] {
    std::array<std::array<unsigned char, 4>, 256> pairs{};
    for (int b = 0; b < 256; ++b)
      for (int p = 0; p < 4; ++p)
        pairs[b][p] = static_cast<unsigned char>((((b >> (7 - p)) & 1) << 1) | ((b >> (3 - p)) & 1));
    return pairs;
  }();
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = raw.data() + rawStride * static_cast<std::size_t>(y);
    const std::size_t row = stride * static_cast<std::size_t>(y);
    // Four input bytes make one byte of each plane; white stretches are skipped.
    for (std::size_t o = 0; o < stride; ++o) {
      const std::size_t i = o * 4;
      unsigned char b[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < 4 && i + k < rawStride; ++k) b[k] = in[i + k];
      if ((b[0] | b[1] | b[2] | b[3]) == 0) continue;
      for (int p = 0; p < 4; ++p)
        planes[p][row + o] = static_cast<unsigned char>(kPairs[b[0]][p] << 6 | kPairs[b[1]][p] << 4 |
                                                        kPairs[b[2]][p] << 2 | kPairs[b[3]][p]);
    }
  }
  uint64_t bytes = 0;
  for (auto& plane : planes) {
    unsigned char* bitmaps[1] = {plane.data()};
    jbg_enc_state s;
    jbg_enc_init(&s, static_cast<unsigned long>(width), static_cast<unsigned long>(height), 1, bitmaps,
                 [](unsigned char*, std::size_t n, void* f) { *static_cast<uint64_t*>(f) += n; }, &bytes);
    jbg_enc_layers(&s, 0);
    jbg_enc_options(&s, 0, JBG_TPBON | JBG_LRLTWO, 256, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
  }
  return bytes;
}

}  // namespace peer
