// The colour module's converter on one band of an A4 page at 600 dpi: 4,960
// pixels by 256 lines of a photo-like 24-bit band in device RGB order, as the
// band pipeline hands it over, into four one-bit planes (screens of the
// colour 600 sizes), four two-bit planes (128-level tables) and the K plane
// of a monochrome job. Run: bin/bench_colourmodule
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "StretchConverter.h"

namespace {

constexpr int kWidth = 4960, kLines = 256;
// Source rows are padded to a multiple of four bytes; 4,960 × 3 = 14,880 is already one, so the
// stride stays 14,880.
constexpr int kSourceStride = (kWidth * 3 + 3) / 4 * 4;

struct Band {
  // 256 rows of 14,880 bytes, that is 3,809,280 bytes for the band.
  std::vector<uint8_t> bits = std::vector<uint8_t>(static_cast<std::size_t>(kSourceStride) * kLines);
  BITMAPINFOHEADER header{};
  Band() {
    // Smooth colour ramps with a little noise, like a scanned photograph.
    std::mt19937 rng(11);
    for (int y = 0; y < kLines; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Pixel x of row y, three bytes per pixel, rows at the padded stride.
        uint8_t* p = bits.data() + static_cast<std::size_t>(y) * kSourceStride + 3 * x;
        double u = static_cast<double>(x) / kWidth, v = static_cast<double>(y) / kLines;
        // 127 ± 120 plus noise of 0 to 7 stays within 7 to 254, so the cast never wraps.
        p[0] = static_cast<uint8_t>(127 + 120 * std::sin(6 * u + v) + rng() % 8);
        p[1] = static_cast<uint8_t>(127 + 120 * std::cos(4 * u - 2 * v) + rng() % 8);
        // The third channel ramps from 0 toward 255 across the width and fades to half of that
        // down the band.
        p[2] = static_cast<uint8_t>(255 * u * (1 - v / 2));
      }
    header.biSize = sizeof header;
    header.biWidth = kWidth;
    // A negative height marks the rows as top-down.
    header.biHeight = -kLines;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_DEVICE_RGB;
    header.biSizeImage = static_cast<DWORD>(bits.size());
  }
};

struct ScreenSet {
  HalftoneScreenSet set{};
  std::vector<uint8_t> matrices[4], tables[4];
  explicit ScreenSet(int bitsPerPixel) {
    // Matrix sizes per plane: 52, 52, 16, then 40 for one-bit or 20 for two-bit output.
    const int sizes[4] = {52, 52, 16, bitsPerPixel == 2 ? 20 : 40};
    std::mt19937 rng(5);
    set.mode = HALFTONE_MODE_THRESHOLD;
    for (int p = 0; p < 4; ++p) {
      int n = sizes[p];
      matrices[p].resize(static_cast<std::size_t>(n * n));
      // Two-bit matrices hold offsets 0 to 127, matching the 128 columns of the level table.
      // One-bit thresholds run 1 to 255 and are never 0.
      for (auto& t : matrices[p]) t = static_cast<uint8_t>(bitsPerPixel == 2 ? rng() % 128 : 1 + rng() % 255);
      HalftoneScreen& s = set.planes[p];
      s = HalftoneScreen{n, n, 0, 0, n, 0, matrices[p].data(), nullptr, 0, 0};
      if (bitsPerPixel == 2) {
        tables[p].resize(256 * 128);
        for (int v = 0; v < 256; ++v)
          for (int o = 0; o < 128; ++o)
            tables[p][static_cast<std::size_t>(v * 128 + o)] = static_cast<uint8_t>(std::min(3, (v * 4 + o) / 256));
        s.levels = tables[p].data();
        s.levelBits = 8;
        s.levelCount = 128;
      }
    }
  }
};

// Band, screens and planes are built before the loop, so only ConvertStretch is timed.
void Convert(benchmark::State& state, int bitsPerPixel, ktrv::colour::InkModel model) {
  Band band;
  ScreenSet screens(bitsPerPixel);
  // Bytes per output line: 620 for one bit per pixel, 1,240 for two.
  const int bytesPerLine = (kWidth * bitsPerPixel + 7) / 8;
  std::vector<uint8_t> planes[4];
  // A grey job converts into one plane and a colour job into four; all four buffers are still
  // allocated and zeroed.
  PlaneSetDesc set{kWidth, kLines, bytesPerLine, model == ktrv::colour::InkModel::Gray ? 1 : 4, bitsPerPixel, 0, {}};
  for (int p = 0; p < 4; ++p) {
    planes[p].assign(static_cast<std::size_t>(bytesPerLine) * kLines, 0);
    set.planes[p] = planes[p].data();
  }
  RECTL rect{0, 0, kWidth, kLines};
  ktrv::colour::StretchRequest request{band.bits.data(), &band.header, &rect, &rect, &set, &rect, &screens.set};
  for (auto _ : state) {
    DWORD result = ktrv::colour::ConvertStretch(model, request);
    if (result == 0) state.SkipWithError("conversion refused");
    benchmark::DoNotOptimize(result);
    // ClobberMemory keeps the writes into the planes from being optimised away.
    benchmark::ClobberMemory();
  }
  // Items are source pixels: 4,960 × 256 = 1,269,760 per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLines);
}

void BM_ColourBand1Bit(benchmark::State& state) { Convert(state, 1, ktrv::colour::InkModel::Colour); }
void BM_ColourBand2Bit(benchmark::State& state) { Convert(state, 2, ktrv::colour::InkModel::Colour); }
void BM_GrayBand1Bit(benchmark::State& state) { Convert(state, 1, ktrv::colour::InkModel::Gray); }

BENCHMARK(BM_ColourBand1Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourBand2Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayBand1Bit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
