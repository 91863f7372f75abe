// The compression module against jbigkit's own encoders, with the job's BIH
// options for all (two-line template, TPBON, 256-line stripes, MX 16):
//   - one A4 page at 600 dpi (4,960 x 7,016) made here: a text-like plane
//     (glyph strokes on white, wide margins) and a photo-like plane (a smooth
//     picture through a clustered-dot screen);
//   - the sample page's C, M, Y and K planes as a job makes them (the
//     picture at the printable size of A4, the job's screens, the colour
//     module), one by one and the four together.
// Run: bin/bench_jbig (the sample page is made in a temporary sandbox with
// the sample driver installed, removed once the planes are made).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
#include <jbig85.h>
}

#include "BenchSandbox.h"
#include "JbigCompressModule.h"
#include "SamplePagePlanes.h"
#include "platform/Control.h"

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
// A plane to encode: its size and MSB-first lines.
struct PlaneView {
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;
  const std::uint8_t* bits = nullptr;
};

// The sample page's planes, made once; the page's DC and its sandbox are
// gone once they are made.
struct SamplePlanes {
  ktrvtest::SamplePlanes planes;
  std::string error;
  SamplePlanes() {
    const benchsandbox::InstalledSandbox sandbox("ktrv-bench-jbig");
    error = sandbox.error;
    if (error.empty()) {
      auto page = std::make_unique<ktrvtest::SamplePage>();
      ktrvtest::JobScreens screens(*page);
      ktrvtest::ConvertSamplePage(*page, screens, planes, error);
    }
  }
};

const SamplePlanes& TheSamplePlanes() {
  static const SamplePlanes planes;
  return planes;
}

// 0: the text-like plane, 1: the photo-like plane, 2..5: the sample page's
// C, M, Y, K planes.
PlaneView PlaneFor(int which) {
  if (which < 2) {
    const Plane& p = which == 0 ? TextPlane() : PhotoPlane();
    return {kWidth, kHeight, kStride, p.bits.data()};
  }
  const ktrvtest::SamplePlanes& s = TheSamplePlanes().planes;
  if (s.plane[0].empty()) return {};
  return {static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height),
          static_cast<std::size_t>(s.bytesPerLine), s.plane[which - 2].data()};
}

// The planes of a benchmark: range(0) is a PlaneFor index, or 6 for the
// sample page's four planes together.
bool Planes(benchmark::State& state, std::vector<PlaneView>& planes) {
  const int set = static_cast<int>(state.range(0));
  for (int which : set == 6 ? std::vector<int>{2, 3, 4, 5} : std::vector<int>{set}) {
    planes.push_back(PlaneFor(which));
    if (!planes.back().bits) {
      const std::string error = "no sample page: " + TheSamplePlanes().error;
      state.SkipWithError(error.c_str());
      return false;
    }
  }
  return true;
}

void CountBytes(JbigOutputChunk*, DWORD total, void* context) { *static_cast<std::uint64_t*>(context) += total; }

void Report(benchmark::State& state, const std::vector<PlaneView>& planes, std::uint64_t bytes) {
  std::int64_t in = 0;
  for (const PlaneView& p : planes) in += static_cast<std::int64_t>(p.stride * p.height);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * in);
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// The module's entry points, fed block by block as the graphics DLL does.
void BM_Companion(benchmark::State& state) {
  std::vector<PlaneView> planes;
  if (!Planes(state, planes)) return;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const PlaneView& p : planes) {
      const std::vector<BYTE> bih = ktrvtest::JobPlaneBih(p.width, p.height);
      JbigEncoderHandle enc = JBIGlibInitEncode(bih.data(), 13, &CountBytes, &bytes, JBIGLIB_MODE);
      for (std::uint32_t y = 0; y < p.height; y += 256) {
        const DWORD n = p.height - y < 256 ? p.height - y : 256;
        JBIGlibDoEncode(enc, p.bits + y * p.stride, static_cast<DWORD>(p.stride), n, JBIGLIB_MODE);
      }
      JBIGlibEndEncode(enc, JBIGLIB_MODE);
    }
  }
  Report(state, planes, bytes);
}

// jbigkit's streaming T.85 encoder; range(1) is its MX (0: no AT moves; 16:
// with its adaptive-template search, as the BIH allows). BIHs not counted.
void BM_Jbigkit85(benchmark::State& state) {
  std::vector<PlaneView> planes;
  if (!Planes(state, planes)) return;
  std::vector<std::vector<std::uint8_t>> copies;  // it clears padding bits in place
  for (const PlaneView& p : planes) copies.emplace_back(p.bits, p.bits + p.stride * p.height);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t i = 0; i < planes.size(); ++i) {
      const PlaneView& p = planes[i];
      std::uint8_t* copy = copies[i].data();
      jbg85_enc_state s;
      jbg85_enc_init(&s, p.width, p.height,
                     [](unsigned char*, std::size_t n, void* f) { *static_cast<std::uint64_t*>(f) += n; }, &bytes);
      jbg85_enc_options(&s, 0x48, 256, static_cast<int>(state.range(1)));
      for (std::uint32_t y = 0; y < p.height; ++y)
        jbg85_enc_lineout(&s, copy + y * p.stride, y ? copy + (y - 1) * p.stride : nullptr,
                          y > 1 ? copy + (y - 2) * p.stride : nullptr);
      bytes -= 20;
    }
  }
  Report(state, planes, bytes);
}

// jbigkit's full T.82 encoder (MX 0) on whole planes.
void BM_JbigkitFull(benchmark::State& state) {
  std::vector<PlaneView> planes;
  if (!Planes(state, planes)) return;
  std::vector<std::vector<std::uint8_t>> copies;
  for (const PlaneView& p : planes) copies.emplace_back(p.bits, p.bits + p.stride * p.height);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (std::size_t i = 0; i < planes.size(); ++i) {
      unsigned char* bitmaps[1] = {copies[i].data()};
      jbg_enc_state s;
      jbg_enc_init(&s, planes[i].width, planes[i].height, 1, bitmaps,
                   [](unsigned char*, std::size_t n, void* f) { *static_cast<std::uint64_t*>(f) += n; }, &bytes);
      jbg_enc_layers(&s, 0);
      jbg_enc_options(&s, 0, 0x48, 256, 0, 0);
      jbg_enc_out(&s);
      jbg_enc_free(&s);
      bytes -= 20;
    }
  }
  Report(state, planes, bytes);
}

BENCHMARK(BM_Companion)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbigkit85)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JbigkitFull)->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  platform::ShutdownProcess();
  return 0;
}
