// The compression module against jbigkit's own encoders on one A4 page at
// 600 dpi (4,960 x 7,016), planes made here: a text-like page (glyph
// strokes on white, wide margins) and a photo-like page (a smooth picture
// through a clustered-dot screen). The same BIH options for all: two-line
// template, TPBON, 256-line stripes. Run: bin/bench_jbig
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <jbig.h>
#include <jbig85.h>
}

#include "JbigCompressModule.h"

namespace {

constexpr std::uint32_t kWidth = 4960, kHeight = 7016;
constexpr std::size_t kStride = kWidth / 8;

struct Plane {
  std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(kStride * kHeight, 0);
  void Set(std::uint32_t x, std::uint32_t y) { bits[y * kStride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
};

// Lines of 12-point-like glyphs: each glyph a few strokes in a 30 x 44 cell,
// words separated by gaps, 70-pixel line pitch, 300-pixel margins.
Plane MakeTextPlane() {
  Plane p;
  std::mt19937 rng(7);
  for (std::uint32_t top = 300; top + 44 < kHeight - 300; top += 70) {
    for (std::uint32_t left = 300; left + 30 < kWidth - 300; left += 34) {
      if (rng() % 6 == 0) continue;  // word gap
      int strokes = 2 + static_cast<int>(rng() % 3);
      for (int s = 0; s < strokes; ++s) {
        bool vertical = rng() % 2;
        std::uint32_t x0 = left + rng() % 24, y0 = top + rng() % 36;
        std::uint32_t len = vertical ? 10 + rng() % 34 : 8 + rng() % 22;
        for (std::uint32_t i = 0; i < len; ++i)
          for (std::uint32_t t = 0; t < 5; ++t) {
            std::uint32_t x = vertical ? x0 + t : x0 + i, y = vertical ? y0 + i : y0 + t;
            if (x < left + 30 && y < top + 44) p.Set(x, y);
          }
      }
    }
  }
  return p;
}

// A smooth picture of rings and gradients through a 45-degree clustered-dot
// screen of 12 pixels, as the colour module's screens give.
Plane MakePhotoPlane() {
  Plane p;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      double fx = x / double(kWidth), fy = y / double(kHeight);
      double v = 0.5 + 0.25 * std::sin(fx * 9.0 + fy * 4.0) + 0.2 * std::cos(std::hypot(fx - 0.4, fy - 0.6) * 30.0);
      double u = (x + y) * 0.0589, w = (x - y + 100000.0) * 0.0589;  // 12-pixel cells turned by 45 degrees
      double cell = 0.25 * (2.0 - std::cos(u * 2 * M_PI) - std::cos(w * 2 * M_PI));
      if (v > cell) p.Set(x, y);
    }
  return p;
}

const Plane& TextPlane() {
  static const Plane p = MakeTextPlane();
  return p;
}
const Plane& PhotoPlane() {
  static const Plane p = MakePhotoPlane();
  return p;
}
const Plane& PlaneFor(int which) { return which == 0 ? TextPlane() : PhotoPlane(); }

std::vector<std::uint8_t> Bih() {
  std::vector<std::uint8_t> b(20, 0);
  b[2] = 1;
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = static_cast<std::uint8_t>(kWidth >> (24 - 8 * i));
    b[8 + i] = static_cast<std::uint8_t>(kHeight >> (24 - 8 * i));
    b[12 + i] = static_cast<std::uint8_t>(256u >> (24 - 8 * i));
  }
  b[16] = 16;
  b[19] = 0x48;
  return b;
}

void CountBytes(JbigOutputChunk*, DWORD total, void* context) { *static_cast<std::uint64_t*>(context) += total; }

void Report(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kStride * kHeight);
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// The module's entry points, fed block by block as the graphics DLL does.
void BM_Companion(benchmark::State& state) {
  const Plane& p = PlaneFor(static_cast<int>(state.range(0)));
  const std::vector<std::uint8_t> bih = Bih();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    JbigEncoderHandle enc = JBIGlibInitEncode(bih.data(), 13, &CountBytes, &bytes, JBIGLIB_MODE);
    for (std::uint32_t y = 0; y < kHeight; y += 256) {
      DWORD n = kHeight - y < 256 ? kHeight - y : 256;
      JBIGlibDoEncode(enc, p.bits.data() + y * kStride, kStride, n, JBIGLIB_MODE);
    }
    JBIGlibEndEncode(enc, JBIGLIB_MODE);
  }
  Report(state, bytes);
}

// jbigkit's streaming T.85 encoder; range(1) is its MX (0: no AT moves,
// as ours; 16: with its adaptive-template search, as the BIH allows).
void BM_Jbigkit85(benchmark::State& state) {
  const Plane& p = PlaneFor(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> copy(p.bits);  // it clears padding bits in place
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    jbg85_enc_state s;
    jbg85_enc_init(&s, kWidth, kHeight,
                   [](unsigned char*, std::size_t n, void* f) { *static_cast<std::uint64_t*>(f) += n; }, &bytes);
    jbg85_enc_options(&s, 0x48, 256, static_cast<int>(state.range(1)));
    for (std::uint32_t y = 0; y < kHeight; ++y)
      jbg85_enc_lineout(&s, copy.data() + y * kStride, y ? copy.data() + (y - 1) * kStride : nullptr,
                        y > 1 ? copy.data() + (y - 2) * kStride : nullptr);
  }
  Report(state, bytes - 20);
}

// jbigkit's full T.82 encoder on the whole page.
void BM_JbigkitFull(benchmark::State& state) {
  const Plane& p = PlaneFor(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> copy(p.bits);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    unsigned char* planes[1] = {copy.data()};
    jbg_enc_state s;
    jbg_enc_init(&s, kWidth, kHeight, 1, planes,
                 [](unsigned char*, std::size_t n, void* f) { *static_cast<std::uint64_t*>(f) += n; }, &bytes);
    jbg_enc_layers(&s, 0);
    jbg_enc_options(&s, 0, 0x48, 256, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
  }
  Report(state, bytes - 20);
}

// range(0): 0 text-like page, 1 photo-like page.
BENCHMARK(BM_Companion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbigkit85)->Args({0, 0})->Args({1, 0})->Args({0, 16})->Args({1, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JbigkitFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
