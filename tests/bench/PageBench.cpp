// One A4 colour page at 600 dpi from a photo-like image (the sample page
// drawn at the page's size) through the GDI host and the installed graphics
// DLL, in banding mode (the band walk, the colour module's conversion and
// screening band by band) and in plane mode (the driver's renderers convert
// the image straight into the page planes), then JBIG compression and the
// stream written to the job file. The two companions are also timed alone
// on the same page in the same run, so the driver's own stages are the
// whole page minus those two (both modes make the same planes of it).
// A second page of many small fills and pattern brushes is timed in both
// modes, and in plane mode its drawing alone. The colour module's
// conversion through the job's transform block (its two stages and
// separation, screening left out) is timed against LittleCMS's cmsDoTransform
// RGB_8 to CMYK_8 from sRGB to a CMYK lut16 printer profile on the same
// image; the ratios are printed last.
// Run: bin/bench_page
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "BlockSeparation.h"
#include "GdiHost.h"
#include "JbigCompressModule.h"
#include "LcmsYardstick.h"
#include "PrintJob.h"
#include "SamplePagePlanes.h"
#include "StretchConverter.h"
#include "platform/Control.h"

namespace {

// The sandbox with the sample driver, and a device context on the sample
// colour printer in each mode; the picture at the banding page's size.
struct Page {
  benchsandbox::InstalledSandbox sandbox{"ktrv-bench-page"};
  std::string error;
  ktrvhost::ImagePtr image;
  std::unique_ptr<ktrvtest::SamplePage> modes[2];  // plane, banding; their DCs end first
  int width = 0, height = 0;

  Page() {
    error = sandbox.error;
    for (int mode = 0; mode < 2 && error.empty(); ++mode) {
      modes[mode] = std::make_unique<ktrvtest::SamplePage>(mode == 1, mode == 1);
      error = modes[mode]->error;
    }
    if (!error.empty()) return;
    width = modes[1]->width;
    height = modes[1]->height;
    image = ktrvhost::Image::FromRgb(width, height, Rgb().rgb.data(), Rgb().Stride());
    if (!image) error = "no image";
  }
  ktrvhost::GdiHost& Host(bool banding) { return *modes[banding ? 1 : 0]->host; }
  const ktrvprint::PreparedJob& Job(bool banding) const { return modes[banding ? 1 : 0]->job; }
  const ktrvprint::RgbImage& Rgb() const { return modes[1]->rgb; }
};

// Made on first use and ended before the process shuts the platform down
// (which unloads the driver a DC still open would call at its end).
std::unique_ptr<Page>& PageHolder() {
  static std::unique_ptr<Page> page;
  return page;
}

Page& ThePage() {
  if (!PageHolder()) PageHolder() = std::make_unique<Page>();
  return *PageHolder();
}

// The many-fills page, as forms and charts draw them: a grid of 2,400
// small rectangles (half a grid cell across and down, so a quarter of the
// page is filled) in 48 colours, every seventh filled with a hatch brush and
// every eleventh with a pattern brush.
bool DrawFillPage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& tile) {
  const LONG w = static_cast<LONG>(host.GdiInfo().ulHorzRes), h = static_cast<LONG>(host.GdiInfo().ulVertRes);
  constexpr LONG kColumns = 40, kRows = 60;
  bool ok = true;
  for (LONG row = 0; row < kRows && ok; ++row)
    for (LONG column = 0; column < kColumns && ok; ++column) {
      const LONG i = row * kColumns + column;
      const LONG cx = w / kColumns, cy = h / kRows;
      const RECTL cell{column * cx + cx / 4, row * cy + cy / 4, column * cx + 3 * cx / 4, row * cy + 3 * cy / 4};
      const COLORREF colour = RGB((i * 37) % 256, (i * 91) % 256, ((i % 48) * 53) % 256);
      ktrvhost::Brush brush = ktrvhost::Brush::Solid(colour);
      if (i % 11 == 0)
        brush = ktrvhost::Brush::Pattern(tile);
      else if (i % 7 == 0)
        brush = ktrvhost::Brush::Hatch(HS_DIAGCROSS, colour, RGB(255, 255, 255));
      ok = host.FillRect(cell, brush);
    }
  return ok;
}

// A 13 x 7 tile of colours for the pattern brushes.
ktrvhost::ImagePtr FillTile() {
  std::vector<BYTE> rgb(13 * 7 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<BYTE>(i * 29);
  return ktrvhost::Image::FromRgb(13, 7, rgb.data(), 13 * 3);
}

// The whole page as an application prints it: a job of one page.
void WholePage(benchmark::State& state, bool banding, bool fills) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  ktrvhost::GdiHost& host = page.Host(banding);
  const ktrvhost::ImagePtr tile = FillTile();
  for (auto _ : state) {
    std::string error;
    bool ok = host.StartDoc(u"bench", u"C:\\bench.prn") && host.StartPage() &&
              (fills ? DrawFillPage(host, tile) : ktrvprint::PrintImagePage(host, page.image, error)) &&
              host.EndPage() && host.EndDoc();
    if (!ok) {
      if (host.InDocument()) host.AbortDoc();
      error = "page failed: " + host.LastError() + " " + error;
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_WholePage(benchmark::State& state) { WholePage(state, true, false); }
void BM_WholePagePlane(benchmark::State& state) { WholePage(state, false, false); }
void BM_FillPage(benchmark::State& state) { WholePage(state, true, true); }
void BM_FillPagePlane(benchmark::State& state) { WholePage(state, false, true); }

// One stage of a page in plane mode: the drawing calls alone (drawn at once
// into the page planes) or the page end alone (overlay, pure-black rule,
// compression and the page's records); the rest of the page and the job
// around it are not timed.
enum class Stage { kDrawing, kPageEnd };
void PlaneStage(benchmark::State& state, bool fills, Stage stage) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  ktrvhost::GdiHost& host = page.Host(false);
  const ktrvhost::ImagePtr tile = FillTile();
  std::string error;
  if (!host.StartDoc(u"bench", u"C:\\bench.prn")) return state.SkipWithError("no job");
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = host.StartPage();
    if (stage == Stage::kDrawing) state.ResumeTiming();
    ok = ok && (fills ? DrawFillPage(host, tile) : ktrvprint::PrintImagePage(host, page.image, error));
    if (stage == Stage::kDrawing)
      state.PauseTiming();
    else
      state.ResumeTiming();
    ok = host.EndPage() && ok;
    if (stage == Stage::kDrawing) state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("page failed");
      break;
    }
  }
  if (host.InDocument()) host.EndDoc();
}

void BM_WholePagePlaneDrawing(benchmark::State& state) { PlaneStage(state, false, Stage::kDrawing); }
void BM_WholePagePlanePageEnd(benchmark::State& state) { PlaneStage(state, false, Stage::kPageEnd); }
void BM_FillPagePlaneDrawing(benchmark::State& state) { PlaneStage(state, true, Stage::kDrawing); }
void BM_FillPagePlanePageEnd(benchmark::State& state) { PlaneStage(state, true, Stage::kPageEnd); }

// The job's own colour screens and first regular transform block, copied
// out of the graphics DLL's PDEV once (as a banding page starts), so the
// converter alone screens as the pipeline does and the encoder gets the
// same planes.
ktrvtest::JobScreens& TheJobScreens() {
  // Asked for only once the page is ready.
  static ktrvtest::JobScreens screens(ThePage().Host(true), ThePage().Job(true));
  return screens;
}

// The colour module's converter over the same page, 256 lines at a time as
// the band pipeline hands it the blocks; leaves the planes for the encoder.
ktrvtest::SamplePlanes& ConvertedPlanes(bool run, benchmark::State* state = nullptr) {
  static ktrvtest::SamplePlanes planes;
  Page& page = ThePage();
  ktrvtest::JobScreens& screens = TheJobScreens();
  if (!screens.error.empty()) {
    if (state) state->SkipWithError(screens.error.c_str());
    return planes;
  }
  ktrvtest::SizeSamplePlanes(planes, page.width, page.height);
  std::string error;
  auto convert = [&] {
    if (!ktrvtest::ConvertPicture(page.Rgb(), screens, planes, error) && state) state->SkipWithError(error.c_str());
  };
  if (!run) {
    convert();
    return planes;
  }
  for (auto _ : *state) {
    convert();
    benchmark::ClobberMemory();
  }
  return planes;
}

// The photo whose colours defeat a small colour cache: the sample picture
// with noise of up to 12 levels either way in each channel (fixed seed),
// 968,121 colours on the page, about 111,000 in each band of 256 lines.
const ktrvprint::RgbImage& NoisyPicture() {
  static const ktrvprint::RgbImage noisy = [] {
    ktrvprint::RgbImage image = ThePage().Rgb();
    std::mt19937 rng(2024);
    for (uint8_t& v : image.rgb) {
      const int n = int(rng() % 25) - 12;
      v = static_cast<uint8_t>(std::clamp(int(v) + n, 0, 255));
    }
    return image;
  }();
  return noisy;
}

const ktrvprint::RgbImage& Picture(bool noisy) { return noisy ? NoisyPicture() : ThePage().Rgb(); }

// Rows of 3 bytes with no padding are DWORD aligned only for widths that are
// multiples of 4; the A4 printable widths at 600 dpi are.
void ColourConverterPage(benchmark::State& state, bool noisy) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  if (page.Rgb().Stride() % 4 != 0) return state.SkipWithError("page rows are not DWORD aligned");
  if (!noisy) {
    ConvertedPlanes(true, &state);
  } else {
    ktrvtest::JobScreens& screens = TheJobScreens();
    if (!screens.error.empty()) return state.SkipWithError(screens.error.c_str());
    ktrvtest::SamplePlanes planes;
    ktrvtest::SizeSamplePlanes(planes, page.width, page.height);
    std::string error;
    const ktrvprint::RgbImage& picture = NoisyPicture();
    for (auto _ : state) {
      if (!ktrvtest::ConvertPicture(picture, screens, planes, error)) state.SkipWithError(error.c_str());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_ColourConverterPage(benchmark::State& state) { ColourConverterPage(state, false); }
void BM_ColourConverterNoisyPage(benchmark::State& state) { ColourConverterPage(state, true); }

// The conversion alone: every pixel of the page through the job's block
// (stages, black and ink limit), row by row, without screening; a fresh
// converter call (and colour cache) every 256 lines, as the band pipeline
// calls it.
void BlockConversionPage(benchmark::State& state, bool noisy) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  ktrvtest::JobScreens& screens = TheJobScreens();
  if (!screens.separation) return state.SkipWithError("the job has no transform block to convert through");
  const ktrvprint::RgbImage& picture = Picture(noisy);
  std::vector<uint8_t> inks(4 * static_cast<std::size_t>(page.width));
  // Kept from call to call, as the converter keeps it.
  ktrv::colour::BlockSeparation::Scratch scratch;
  for (auto _ : state) {
    for (int y = 0; y < page.height; ++y) {
      if (y % 256 == 0) scratch.Forget();
      const auto* row = reinterpret_cast<const ktrv::colour::Rgb*>(picture.rgb.data() + static_cast<std::size_t>(y) *
                                                                                         picture.Stride());
      screens.separation->Convert(row, static_cast<std::size_t>(page.width), inks.data(), scratch);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{page.width} * page.height);
}
void BM_BlockConversionPage(benchmark::State& state) { BlockConversionPage(state, false); }
void BM_BlockConversionNoisyPage(benchmark::State& state) { BlockConversionPage(state, true); }

// The same without the colour cache: every pixel through the two stages
// (the run short-cut alone skips repeats of the pixel before).
void StageConversionPage(benchmark::State& state, bool noisy) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  ktrvtest::JobScreens& screens = TheJobScreens();
  if (!screens.separation) return state.SkipWithError("the job has no transform block to convert through");
  const ktrvprint::RgbImage& picture = Picture(noisy);
  std::vector<uint8_t> inks(4 * static_cast<std::size_t>(page.width));
  ktrv::colour::BlockSeparation::Scratch scratch;
  for (auto _ : state) {
    for (int y = 0; y < page.height; ++y) {
      const auto* row = reinterpret_cast<const ktrv::colour::Rgb*>(picture.rgb.data() + static_cast<std::size_t>(y) *
                                                                                         picture.Stride());
      screens.separation->ConvertRun(row, static_cast<std::size_t>(page.width), inks.data(), scratch);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{page.width} * page.height);
}
void BM_StageConversionPage(benchmark::State& state) { StageConversionPage(state, false); }
void BM_StageConversionNoisyPage(benchmark::State& state) { StageConversionPage(state, true); }

// The yardstick: LittleCMS's transform from sRGB to a CMYK printer profile
// with lut16 tables (optimised, as applications use it) over the same image.
void LittleCmsPage(benchmark::State& state, bool noisy) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  const ktrvprint::RgbImage& picture = Picture(noisy);
  const benchyardstick::LcmsPrinterPair pair;
  cmsHTRANSFORM t = pair.Create();
  if (t == nullptr) return state.SkipWithError("LittleCMS refused the transform");
  std::vector<uint8_t> inks(4 * static_cast<std::size_t>(page.width));
  for (auto _ : state) {
    for (int y = 0; y < page.height; ++y) {
      cmsDoTransform(t, picture.rgb.data() + static_cast<std::size_t>(y) * picture.Stride(), inks.data(),
                     cmsUInt32Number(page.width));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{page.width} * page.height);
  cmsDeleteTransform(t);
}
void BM_LittleCmsPage(benchmark::State& state) { LittleCmsPage(state, false); }
void BM_LittleCmsNoisyPage(benchmark::State& state) { LittleCmsPage(state, true); }

void CountBytes(JbigOutputChunk*, DWORD total, void* context) { *static_cast<std::uint64_t*>(context) += total; }

// The compression module on the four converted planes, block by block.
void BM_CompressorPage(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  if (page.Rgb().Stride() % 4 != 0) return state.SkipWithError("page rows are not DWORD aligned");
  const ktrvtest::SamplePlanes& planes = ConvertedPlanes(false);
  std::vector<BYTE> bih =
      ktrvtest::JobPlaneBih(static_cast<std::uint32_t>(page.width), static_cast<std::uint32_t>(page.height));
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& plane : planes.plane) {
      JbigEncoderHandle enc = JBIGlibInitEncode(bih.data(), 13, &CountBytes, &bytes, JBIGLIB_MODE);
      for (int y = 0; y < page.height; y += 256) {
        const DWORD n = static_cast<DWORD>(std::min(256, page.height - y));
        JBIGlibDoEncode(enc, plane.data() + static_cast<std::size_t>(y) * planes.bytesPerLine,
                        static_cast<DWORD>(planes.bytesPerLine), n, JBIGLIB_MODE);
      }
      JBIGlibEndEncode(enc, JBIGLIB_MODE);
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_WholePage)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WholePagePlane)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FillPage)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FillPagePlane)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WholePagePlaneDrawing)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WholePagePlanePageEnd)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FillPagePlaneDrawing)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FillPagePlanePageEnd)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ColourConverterPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CompressorPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BlockConversionPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StageConversionPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LittleCmsPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ColourConverterNoisyPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BlockConversionNoisyPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StageConversionNoisyPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LittleCmsNoisyPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints LittleCMS's time over the colour module's, for the conversion alone,
// every pixel through the stages and with screening, on the sample picture
// and on the noisy one, from this run's (median of repetitions, else mean,
// else single) CPU times; the goal on the noisy picture is 2.
class RatioReporter : public benchyardstick::RatioReporter {
 public:
  void Take(const std::string& name, const Run& run) override {
    static const char* const kNames[kCount] = {"BM_BlockConversionPage",      "BM_StageConversionPage",
                                               "BM_ColourConverterPage",      "BM_LittleCmsPage",
                                               "BM_BlockConversionNoisyPage", "BM_StageConversionNoisyPage",
                                               "BM_ColourConverterNoisyPage", "BM_LittleCmsNoisyPage"};
    for (int i = 0; i < kCount; ++i) {
      const std::string n = kNames[i];
      if (name.rfind(n, 0) == 0 && (name.size() == n.size() || name[n.size()] == '/' || name[n.size()] == '_'))
        m_time[i] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int picture = 0; picture < 2; ++picture) {
      const double* t = m_time + 4 * picture;
      if (t[3] <= 0) continue;
      auto ratio = [&](int i) { return t[i] > 0 ? t[3] / t[i] : 0.0; };
      std::printf("LittleCMS cmsDoTransform / colour module (CPU), %s: conversion alone %.2f, every pixel through "
                  "the stages %.2f, with screening %.2f%s\n",
                  picture == 0 ? "sample picture" : "noisy picture", ratio(0), ratio(1), ratio(2),
                  picture == 1 ? " (goal 2.00)" : "");
    }
  }

 private:
  static constexpr int kCount = 8;
  double m_time[kCount] = {};
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  benchyardstick::RunBenchmarks(argc, argv, reporter);
  PageHolder().reset();
  platform::ShutdownProcess();
  return 0;
}
