// Turning and source conversion, fast kernels against their per-pixel
// references, on the sizes a landscape page meets: a 24-bpp band of an A4
// page at 600 dpi (4,960 pixels by 512 lines) turned a quarter, a 1-bit and a
// 2-bit temporary plane of the same size turned into device orientation, and
// an 8-bpp band read into 24-bit rows through a colour table.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "RotationKernels.h"
#include "SourceConversion.h"
#include "platform/EngineHost.h"

namespace {

using rotation::AxisMap;
using rotation::SourceView;
using rotation::TargetView;
using rotation::Turn;

// Every benchmark below uses the same band size, so the fast kernel and its reference always work
// on the same number of pixels.
constexpr int64_t kWidth = 4960;
constexpr int64_t kLines = 512;

// The fixed seed gives every run and every benchmark the same bytes, so timings compare on
// identical input; each byte keeps the low 8 bits of a 32-bit draw.
std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 rng(1);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

using MapFunction = bool (*)(int, Turn, const SourceView&, AxisMap, AxisMap, const TargetView&);

// A quarter turn (landscapeSwap alone) of a band of the depth.
void QuarterTurn(benchmark::State& state, int bits, MapFunction map) {
  // Rows are padded to whole 32-bit words: at 24 bpp, 4960 * 24 = 119040 bits gives 3720 words, so
  // 14880 bytes; at 1 bpp, 620 bytes; at 2 bpp, 1240 bytes.
  const int64_t inRow = (kWidth * bits + 31) / 32 * 4;
  const std::vector<uint8_t> source = RandomBytes(static_cast<size_t>(inRow * kLines));
  // After the quarter turn, a line holds kLines pixels and there are kWidth of them: at 24 bpp,
  // 512 * 24 bits gives 1536 bytes per row; at 1 bpp, 64 bytes.
  const int64_t outRow = (kLines * bits + 31) / 32 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(outRow * kWidth));
  const SourceView view{source.data(), static_cast<ptrdiff_t>(inRow), 0, 0, kWidth, kLines};
  const TargetView target{out.data(), static_cast<ptrdiff_t>(outRow), kWidth, kLines, outRow};
  for (auto _ : state) {
    map(bits, Turn::kTransposed, view, {0, 1}, {kWidth - 1, -1}, target);
    // Marks the written output as used, so the compiler cannot drop the mapping as dead work.
    benchmark::DoNotOptimize(out.data());
  }
  // Counting pixels rather than bytes gives a pixels-per-second rate that compares across the
  // three depths.
  state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

// Each pair runs the fast kernel and its per-pixel reference on the same band, so their times
// compare directly.
void BM_QuarterTurn24(benchmark::State& state) { QuarterTurn(state, 24, rotation::MapPixels); }
void BM_QuarterTurn24Reference(benchmark::State& state) { QuarterTurn(state, 24, rotation::MapPixelsReference); }
void BM_QuarterTurn1(benchmark::State& state) { QuarterTurn(state, 1, rotation::MapPixels); }
void BM_QuarterTurn1Reference(benchmark::State& state) { QuarterTurn(state, 1, rotation::MapPixelsReference); }
void BM_QuarterTurn2(benchmark::State& state) { QuarterTurn(state, 2, rotation::MapPixels); }
void BM_QuarterTurn2Reference(benchmark::State& state) { QuarterTurn(state, 2, rotation::MapPixelsReference); }

// A half turn of a 1-bit plane.
void HalfTurn1(benchmark::State& state, MapFunction map) {
  const int64_t row = (kWidth + 31) / 32 * 4;
  const std::vector<uint8_t> source = RandomBytes(static_cast<size_t>(row * kLines));
  // A half turn keeps the width and the line count, so the output is the same size as the source.
  std::vector<uint8_t> out(source.size());
  const SourceView view{source.data(), static_cast<ptrdiff_t>(row), 0, 0, kWidth, kLines};
  const TargetView target{out.data(), static_cast<ptrdiff_t>(row), kLines, kWidth, row};
  for (auto _ : state) {
    // Both maps start at the last index with step -1, so both axes are reversed; with the straight
    // turn, that makes the half turn.
    map(1, Turn::kStraight, view, {kLines - 1, -1}, {kWidth - 1, -1}, target);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

void BM_HalfTurn1(benchmark::State& state) { HalfTurn1(state, rotation::MapPixels); }
void BM_HalfTurn1Reference(benchmark::State& state) { HalfTurn1(state, rotation::MapPixelsReference); }

void ReadIndexedBand(benchmark::State& state, bool (*read)(const sourcerows::RowsRequest&)) {
  // At 8 bpp a pixel is one byte, and 4960 is already a multiple of 4, so rows need no padding.
  const std::vector<uint8_t> source = RandomBytes(static_cast<size_t>(kWidth * kLines));
  std::vector<ULONG> table(256);
  // Each index gets its own colour with three different bytes: for example, index 2 gives
  // 0x020406.
  for (ULONG i = 0; i < 256; ++i) table[i] = i * 0x010203u;
  platform::engine::XlateObject xlate = platform::engine::XlateObject::Table(table);
  const size_t stride = static_cast<size_t>(RgbRowBytes(kWidth));
  std::vector<uint8_t> out(stride * kLines);
  const sourcerows::RowsRequest request{source.data(), kWidth, 8,           0,          0,
                                        kWidth,        kLines, xlate.Get(), out.data(), stride};
  for (auto _ : state) {
    read(request);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kLines);
}

void BM_ReadRowsRGB8(benchmark::State& state) { ReadIndexedBand(state, sourcerows::ReadRows); }
void BM_ReadRowsRGB8Reference(benchmark::State& state) { ReadIndexedBand(state, sourcerows::ReadRowsReference); }

}  // namespace

BENCHMARK(BM_QuarterTurn24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn24Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn1Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurn2Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfTurn1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfTurn1Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRowsRGB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRowsRGB8Reference)->Unit(benchmark::kMillisecond);
// Supplies main, which parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
