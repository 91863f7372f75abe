// One A4 colour page at 600 dpi from a photo-like image (the sample page
// drawn at the page's size) through the GDI host and the installed graphics
// DLL in banding mode: the band walk, the colour module's conversion and
// screening, JBIG compression and the stream written to the job file.
// The two companions are also timed alone on the same page in the same run,
// so the driver's own stages are the whole page minus those two.
// Run: bin/bench_page
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Installer.h"
#include "JbigCompressModule.h"
#include "SamplePagePlanes.h"
#include "SandboxTest.h"
#include "platform/Control.h"

namespace {

// The sample page in a sandbox of its own with the sample driver installed.
struct Page {
  std::string sandbox;
  std::string error;
  std::unique_ptr<ktrvtest::SamplePage> sample;
  ktrvhost::ImagePtr image;

  Page() {
    sandbox = ktrvtest::MakeTempDir("ktrv-bench-page");
    platform::SetSandboxRoot(sandbox);
    ktrvtools::InstallOptions options;
    options.sandboxRoot = sandbox;
    if (!ktrvtools::InstallSampleDriver(options, error)) return;
    sample = std::make_unique<ktrvtest::SamplePage>();
    error = sample->error;
    if (!error.empty()) return;
    image = ktrvhost::Image::FromRgb(sample->width, sample->height, sample->rgb.rgb.data(), sample->rgb.Stride());
    if (!image) error = "no image";
  }
  ~Page() {
    image.reset();
    sample.reset();
    ktrvtest::RemoveTree(sandbox);
  }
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

// The whole page as an application prints it: a job of one page.
void BM_WholePage(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  ktrvhost::GdiHost& host = *page.sample->host;
  for (auto _ : state) {
    std::string error;
    bool ok = host.StartDoc(u"bench", u"C:\\bench.prn") && ktrvprint::SendJobSetupEscapes(host, error) &&
              host.StartPage() && ktrvprint::PrintImagePage(host, page.image, error) && host.EndPage() &&
              host.EndDoc();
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

// The colour module's converter over the same page, 256 lines at a time as
// the band pipeline hands it the blocks, with the job's own screens; leaves
// the planes for the encoder.
const ktrvtest::SamplePlanes& ConvertedPlanes(benchmark::State* state = nullptr) {
  static ktrvtest::SamplePlanes planes;
  Page& page = ThePage();
  static ktrvtest::JobScreens screens(*page.sample);
  std::string error;
  if (!state) {
    if (planes.plane[0].empty()) ktrvtest::ConvertSamplePage(*page.sample, screens, planes, error);
    return planes;
  }
  for (auto _ : *state) {
    if (!ktrvtest::ConvertSamplePage(*page.sample, screens, planes, error)) {
      state->SkipWithError(error.c_str());
      break;
    }
    benchmark::ClobberMemory();
  }
  return planes;
}

void BM_ColourConverterPage(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  ConvertedPlanes(&state);
  state.SetItemsProcessed(state.iterations());
}

void CountBytes(JbigOutputChunk*, DWORD total, void* context) { *static_cast<std::uint64_t*>(context) += total; }

// The compression module on the four converted planes, block by block.
void BM_CompressorPage(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.error.empty()) return state.SkipWithError(page.error.c_str());
  const ktrvtest::SamplePlanes& planes = ConvertedPlanes();
  if (planes.plane[0].empty()) return state.SkipWithError("no planes");
  const std::vector<BYTE> bih =
      ktrvtest::JobPlaneBih(static_cast<uint32_t>(planes.width), static_cast<uint32_t>(planes.height));
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& plane : planes.plane) {
      JbigEncoderHandle enc = JBIGlibInitEncode(bih.data(), 13, &CountBytes, &bytes, JBIGLIB_MODE);
      for (int y = 0; y < planes.height; y += 256) {
        const DWORD n = static_cast<DWORD>(std::min(256, planes.height - y));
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
BENCHMARK(BM_ColourConverterPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CompressorPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PageHolder().reset();
  platform::ShutdownProcess();
  return 0;
}
