// The engine's raster core: the ROP kernel against its bit-by-bit reference,
// and the services a banding page spends its time in (erasing, copying and
// translating, stretching, brush fills) on a 24-bpp band of an A4 page at
// 600 dpi (4,960 pixels by 512 lines).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "EngineRop.h"
#include "platform/EngineHost.h"
#include "platform/WinDdi.h"

namespace {

using platform::engine::BrushObject;
using platform::engine::PathObject;
using platform::engine::XlateObject;

// One band of an A4 page at 600 dpi; at 24 bpp a row is 14,880 bytes.
constexpr LONG kBandWidth = 4960;
constexpr LONG kBandHeight = 512;

class Bitmap {
 public:
  // The engine allocates the bits (null pointer) for a top-down surface. The surface is locked to
  // reach them and filled from a generator seeded with 1, so every run sees the same content.
  Bitmap(ULONG format, LONG w, LONG h) {
    m_handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, 0, format, BMF_TOPDOWN, nullptr));
    m_so = EngLockSurface(m_handle);
    std::mt19937 rng(1);
    auto* bits = static_cast<std::uint8_t*>(m_so->pvBits);
    for (ULONG i = 0; i < m_so->cjBits; ++i) bits[i] = static_cast<std::uint8_t>(rng());
  }
  // The surface is unlocked before it is deleted, the reverse of the constructor's order.
  ~Bitmap() {
    EngUnlockSurface(m_so);
    EngDeleteSurface(m_handle);
  }
  SURFOBJ* so() const { return m_so; }

 private:
  HSURF m_handle;
  SURFOBJ* m_so;
};

// Bytes filled from a generator with a fixed seed, so a given seed always yields the same bytes.
std::vector<std::uint8_t> Bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

void BM_Rop3Kernel(benchmark::State& state) {
  // One band row at 24 bpp: 4,960 × 3 = 14,880 bytes.
  const std::size_t n = kBandWidth * 3;
  // Seeds 1, 2 and 3 give distinct source, pattern and destination rows. The destination is
  // overwritten each iteration, so later iterations work on the previous result.
  auto s = Bytes(n, 1), p = Bytes(n, 2), d = Bytes(n, 3);
  for (auto _ : state) {
    platform::engine::Rop3Row(d.data(), s.data(), p.data(), n, static_cast<std::uint8_t>(state.range(0)));
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
// 0xCC is the plain source copy; the other two codes are run against the reference below.
BENCHMARK(BM_Rop3Kernel)->Arg(0xCC)->Arg(0xB8)->Arg(0x6C);

void BM_Rop3Reference(benchmark::State& state) {
  const std::size_t n = kBandWidth * 3;
  auto s = Bytes(n, 1), p = Bytes(n, 2), d = Bytes(n, 3);
  for (auto _ : state) {
    platform::engine::Rop3RowReference(d.data(), s.data(), p.data(), n, static_cast<std::uint8_t>(state.range(0)));
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Rop3Reference)->Arg(0xB8)->Arg(0x6C);

void BM_EraseBand(benchmark::State& state) {
  Bitmap band(BMF_24BPP, kBandWidth, kBandHeight);
  RECTL all{0, 0, kBandWidth, kBandHeight};
  // Fills the whole band with white: 4,960 × 512 × 3 = 7,618,560 bytes per iteration.
  for (auto _ : state) EngEraseSurface(band.so(), &all, 0xFFFFFF);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBandWidth * kBandHeight * 3);
}
BENCHMARK(BM_EraseBand);

void BM_CopyBgrToDeviceBand(benchmark::State& state) {
  Bitmap band(BMF_24BPP, kBandWidth, kBandHeight), image(BMF_24BPP, kBandWidth, kBandHeight);
  // The translation maps the image's BGR palette to the band's RGB one. Both palettes outlive the
  // loop and are deleted only after it.
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0), rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  XlateObject xlate(bgr, rgb);
  RECTL all{0, 0, kBandWidth, kBandHeight};
  POINTL origin{0, 0};
  for (auto _ : state) EngCopyBits(band.so(), image.so(), nullptr, xlate.Get(), &all, &origin);
  // Items are pixels: 4,960 × 512 = 2,539,520 per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBandWidth * kBandHeight);
  EngDeletePalette(bgr);
  EngDeletePalette(rgb);
}
BENCHMARK(BM_CopyBgrToDeviceBand);

void BM_CopySameFormat(benchmark::State& state) {
  Bitmap band(BMF_24BPP, kBandWidth, kBandHeight), image(BMF_24BPP, kBandWidth, kBandHeight);
  RECTL all{0, 0, kBandWidth, kBandHeight};
  POINTL origin{0, 0};
  // With no translation object the copy is between surfaces of the same format.
  for (auto _ : state) EngCopyBits(band.so(), image.so(), nullptr, nullptr, &all, &origin);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBandWidth * kBandHeight * 3);
}
BENCHMARK(BM_CopySameFormat);

void BM_StretchIndexedImage(benchmark::State& state) {
  // A 1,240 × 128 8-bpp image stretched four times in each direction onto the 4,960 × 512 band.
  Bitmap band(BMF_24BPP, kBandWidth, kBandHeight), image(BMF_8BPP, 1240, 128);
  std::vector<ULONG> colors(256);
  // Entry i is i × 0x010203, so entry 2, for example, is 0x020406.
  for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<ULONG>(i * 0x010203);
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 256, colors.data(), 0, 0, 0);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  XlateObject xlate(indexed, rgb);
  RECTL dest{0, 0, kBandWidth, kBandHeight}, src{0, 0, 1240, 128};
  for (auto _ : state)
    EngStretchBlt(band.so(), image.so(), nullptr, nullptr, xlate.Get(), nullptr, nullptr, &dest, &src, nullptr,
                  COLORONCOLOR);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBandWidth * kBandHeight);
  EngDeletePalette(indexed);
  EngDeletePalette(rgb);
}
BENCHMARK(BM_StretchIndexedImage);

void BM_PatternFillRop(benchmark::State& state) {
  Bitmap band(BMF_24BPP, kBandWidth, kBandHeight);
  BrushObject hatch = BrushObject::Hatch(HS_DIAGCROSS, 0x0000FF, 0xFFFFFF);
  RECTL all{0, 0, kBandWidth, kBandHeight};
  for (auto _ : state)
    EngBitBlt(band.so(), nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, hatch.Get(), nullptr, 0x5A5A);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBandWidth * kBandHeight);
}
BENCHMARK(BM_PatternFillRop);

void BM_FillEllipsePath(benchmark::State& state) {
  Bitmap band(BMF_24BPP, kBandWidth, kBandHeight);
  BrushObject brush = BrushObject::Solid(0x336699);
  PathObject path;
  // An ellipse of four Béziers filling the band.
  const FIX cx = LTOFX(kBandWidth / 2), cy = LTOFX(kBandHeight / 2), rx = LTOFX(kBandWidth / 2 - 10),
            ry = LTOFX(kBandHeight / 2 - 10);
  // The usual factor, close to 4(√2−1)/3, for approximating a quarter ellipse with one cubic
  // Bézier.
  const double k = 0.5523;
  FIX kx = static_cast<FIX>(rx * k), ky = static_cast<FIX>(ry * k);
  // The path starts at the rightmost point, and four quarter arcs bring it back there before the
  // figure is closed.
  path.MoveTo({cx + rx, cy});
  path.BezierTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  path.BezierTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  path.BezierTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  path.BezierTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  path.CloseFigure();
  // Mix 0x0D0D is R2_COPYPEN for both foreground and background, so the solid brush simply paints
  // the ellipse.
  for (auto _ : state) EngFillPath(band.so(), path.Get(), nullptr, brush.Get(), nullptr, 0x0D0D, FP_ALTERNATEMODE);
}
BENCHMARK(BM_FillEllipsePath);

}  // namespace

BENCHMARK_MAIN();
