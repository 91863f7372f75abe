// The page output on one A4 page at 600 dpi (4,960 x 7,016), four planes
// made by thresholding a synthetic page with the built-in 600 dpi colour
// screens: a text-like page (black text, a few coloured headings) and a
// photo-like page (a smooth picture over the whole page).
//   DriverPath/<page>      plane headers, WritePlaneBlock per 256 lines
//                          through the compression module and the spool
//                          buffer to a job file, the page end (the block
//                          copy into the block buffers included);
//   Jbigkit/<page>/<mx>    jbigkit's jbg_enc_out on the same four planes,
//                          the same options (one layer, TPBON, LRLTWO,
//                          L0 256), MX 0 or 16;
//   PureBlack/<page>       the one-bit pure-black rule over the four planes.
// Run: bin/bench_output (installs the sample driver into a temporary
// sandbox, removed at exit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "BenchSandbox.h"
#include "Installer.h"
#include "ModuleBinding.h"
#include "PageStream.h"
#include "PlanePage.h"
#include "PrinterData.h"
#include "ScreenSelection.h"
#include "SpoolBuffer.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr uint32_t kWidth = 4960, kHeight = 7016, kStride = kWidth / 8;
constexpr std::size_t kPlaneBytes = std::size_t(kStride) * kHeight;

struct Page {
  std::vector<BYTE> planes[4];
};

// Ink levels 0..255 of C, M, Y, K at a pixel, thresholded with the screen
// of each plane (ink where the level is above the threshold).
template <typename Levels>
Page MakePage(const HalftoneScreenSet& screens, Levels levels) {
  Page page;
  for (auto& p : page.planes) p.assign(kPlaneBytes, 0);
  int v[4];
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      levels(x, y, v);
      for (int i = 0; i < 4; ++i) {
        const HalftoneScreen& s = screens.planes[i];
        if (!v[i] || !s.thresholds || s.width <= 0 || s.height <= 0) continue;
        const int t = s.thresholds[std::size_t(y % s.height) * s.stride + x % s.width];
        if (v[i] > t) page.planes[i][std::size_t(y) * kStride + x / 8] |= BYTE(0x80 >> (x % 8));
      }
    }
  return page;
}

// Text: lines of glyph-like strokes in black on white with wide margins;
// every eighth line a heading in solid dark blue (C + M + a little K).
Page MakeTextPage(const HalftoneScreenSet& screens) {
  std::vector<BYTE> ink(std::size_t(kWidth) * kHeight, 0);
  std::vector<BYTE> heading(kHeight, 0);
  std::mt19937 rng(7);
  int row = 0;
  for (uint32_t top = 300; top + 44 < kHeight - 300; top += 70, ++row) {
    if (row % 8 == 0)
      for (uint32_t y = top; y < top + 44; ++y) heading[y] = 1;
    for (uint32_t left = 300; left + 30 < kWidth - 300; left += 34) {
      if (rng() % 6 == 0) continue;
      const int strokes = 2 + static_cast<int>(rng() % 3);
      for (int s = 0; s < strokes; ++s) {
        const bool vertical = rng() % 2;
        const uint32_t x0 = left + rng() % 24, y0 = top + rng() % 36;
        const uint32_t len = vertical ? 10 + rng() % 34 : 8 + rng() % 22;
        for (uint32_t i = 0; i < len; ++i)
          for (uint32_t t = 0; t < 5; ++t) {
            const uint32_t x = vertical ? x0 + t : x0 + i, y = vertical ? y0 + i : y0 + t;
            if (x < left + 30 && y < top + 44) ink[std::size_t(y) * kWidth + x] = 1;
          }
      }
    }
  }
  return MakePage(screens, [&](uint32_t x, uint32_t y, int* v) {
    const bool on = ink[std::size_t(y) * kWidth + x] != 0;
    const bool blue = on && heading[y];
    v[0] = blue ? 255 : 0;
    v[1] = blue ? 200 : 0;
    v[2] = 0;
    v[3] = on ? (blue ? 60 : 255) : 0;
  });
}

// Photo: smooth rings and gradients in all four inks, with deep shadows
// where all four reach full ink (the pure-black rule's work).
Page MakePhotoPage(const HalftoneScreenSet& screens) {
  return MakePage(screens, [](uint32_t x, uint32_t y, int* v) {
    const double fx = x / double(kWidth), fy = y / double(kHeight);
    const double a = 0.5 + 0.25 * std::sin(fx * 9.0 + fy * 4.0) + 0.2 * std::cos(std::hypot(fx - 0.4, fy - 0.6) * 30.0);
    const double b = 0.5 + 0.4 * std::sin(fx * 5.0 - fy * 7.0);
    const double shadow = std::max(0.0, 1.0 - 4.0 * std::hypot(fx - 0.7, fy - 0.3));
    auto level = [](double d) { return static_cast<int>(std::clamp(d, 0.0, 1.0) * 255.0); };
    v[0] = level(a + shadow);
    v[1] = level(b + shadow);
    v[2] = level(1.0 - a + shadow);
    v[3] = level(a * b - 0.2 + 2 * shadow);
  });
}

using benchsandbox::Fail;

struct Job {
  HANDLE printer = nullptr;
  PDEV* pdev = nullptr;
  Page pages[2];
};
Job g_job;

void EndJob() {
  if (g_job.pdev) {
    UnloadCompressionModule(g_job.pdev);
    UnbindColorModules(g_job.pdev);
    FreeSpoolBuffer(g_job.pdev);
    for (PlaneBlockBuffer& b : g_job.pdev->blocks)
      if (b.base) GlobalFree(b.base);
    delete g_job.pdev;
  }
  if (g_job.printer) {
    EndDocPrinter(g_job.printer);
    ClosePrinter(g_job.printer);
  }
}

Job& SetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    benchsandbox::InstallForProcess("ktrv-bench-output-", EndJob);
    if (!SetDriverPath((std::u16string(ktrvtools::kDriverFolder) + u"\\KTRV_UM.DLL").c_str()))
      Fail("cannot set the driver path");
    std::u16string name(u"Sample Colour Printer"), document(u"Output bench"), file(u"C:\\Jobs\\bench.prn");
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    if (!OpenPrinterW(name.data(), &g_job.printer, nullptr)) Fail("cannot open the printer");
    DOC_INFO_1W info{document.data(), file.data(), nullptr};
    if (!StartDocPrinterW(g_job.printer, 1, reinterpret_cast<LPBYTE>(&info))) Fail("cannot start the job");

    PDEV* pdev = g_job.pdev = new PDEV{};
    pdev->signature = pdev->signature2 = kPdevSignature;
    pdev->printerHandle = g_job.printer;
    pdev->resolution = 600;
    pdev->devmode.Public.dmFields = DM_DUPLEX | DM_PAPERSIZE;
    pdev->devmode.Public.dmDuplex = DMDUP_SIMPLEX;
    pdev->devmode.Public.dmPaperSize = DMPAPER_A4;
    pdev->devmode.Private.ColorFlag = 1;
    pdev->devmode.Private.BlackFinishFlags = kBlackFinishBanding;
    pdev->devmode.Private.NupColumns = pdev->devmode.Private.NupRows = pdev->devmode.Private.PagesPerSheet = 1;
    pdev->planeWidth = pdev->pageWidth = pdev->planeBitsPerLine = kWidth;
    pdev->planeHeight = pdev->pageHeight = kHeight;
    pdev->planeBytesPerLine = kStride;
    pdev->planeLines = (kHeight + 255) / 256 * 256;
    pdev->blockLines = 256;
    pdev->compress = 1;
    pdev->pagesSent = 1;
    platform::CopyText(pdev->colorModuleName, 64, u"KTRVCMSU.DLL");
    platform::CopyText(pdev->compressModuleName, 32, u"KTRVSQMU.DLL");
    if (!AllocateSpoolBuffer(pdev) || !BindJobModules(pdev)) Fail("cannot bind the modules");
    for (PlaneBlockBuffer& b : pdev->blocks) {
      b.base = b.cursor = static_cast<BYTE*>(GlobalAlloc(GPTR, std::size_t(257) * kStride));
      if (!b.base) Fail("no memory");
    }
    const HalftoneScreenSet& screens = *SelectColorScreenSet(pdev);
    g_job.pages[0] = MakeTextPage(screens);
    g_job.pages[1] = MakePhotoPage(screens);
  });
  return g_job;
}

void Report(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * int64_t(kPlaneBytes));
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// The driver's page output as the band pipeline drives it.
void BM_DriverPath(benchmark::State& state) {
  Job& job = SetUp();
  PDEV* pdev = job.pdev;
  const Page& page = job.pages[state.range(0)];
  uint64_t bytes = 0;
  for (auto _ : state) {
    const uint64_t before = std::filesystem::file_size(platform::MapPath(u"C:\\Jobs\\bench.prn"));
    for (uint32_t plane = 0; plane < 4; ++plane)
      if (!WritePlaneHeader(pdev, 0x04008011u | (plane << 16), 13)) Fail("plane header");
    for (uint32_t top = 0; top < kHeight; top += 256) {
      const uint32_t lines = std::min<uint32_t>(256, kHeight - top);
      for (uint32_t plane = 0; plane < 4; ++plane) {
        PlaneBlockBuffer& b = pdev->blocks[plane];
        std::memcpy(b.base, page.planes[plane].data() + std::size_t(top) * kStride, std::size_t(lines) * kStride);
        b.filled = lines * kStride;
      }
      pdev->blockLineCount = lines;
      for (uint32_t plane = 0; plane < 4; ++plane)
        if (!WritePlaneBlock(pdev, plane << 24, &pdev->blocks[plane])) Fail("plane block");
    }
    pdev->blockLineCount = 0;
    if (!WritePageEnd(pdev) || !FlushSpoolBuffer(pdev)) Fail("page end");
    bytes = std::filesystem::file_size(platform::MapPath(u"C:\\Jobs\\bench.prn")) - before;
  }
  Report(state, bytes);
}

// jbigkit's full encoder on the same planes and options.
void BM_Jbigkit(benchmark::State& state) {
  Job& job = SetUp();
  const Page& page = job.pages[state.range(0)];
  std::vector<BYTE> copies[4];
  for (int i = 0; i < 4; ++i) copies[i] = page.planes[i];
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (auto& copy : copies) {
      unsigned char* planes[1] = {copy.data()};
      jbg_enc_state s;
      jbg_enc_init(&s, kWidth, kHeight, 1, planes,
                   [](unsigned char*, std::size_t n, void* f) { *static_cast<uint64_t*>(f) += n; }, &bytes);
      jbg_enc_layers(&s, 0);
      jbg_enc_options(&s, 0, JBG_TPBON | JBG_LRLTWO, 256, static_cast<int>(state.range(1)), 0);
      jbg_enc_out(&s);
      jbg_enc_free(&s);
      bytes -= 20;  // its BIH, which the driver's stream carries in the plane header
    }
  }
  Report(state, bytes);
}

// The pure-black rule over the four planes of the page.
void BM_PureBlack(benchmark::State& state) {
  Job& job = SetUp();
  const Page& page = job.pages[state.range(0)];
  std::vector<BYTE> work[4];
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 4; ++i) work[i] = page.planes[i];
    state.ResumeTiming();
    ApplyPureBlack1Bit(job.pdev, work[0].data(), work[1].data(), work[2].data(), work[3].data(), kPlaneBytes);
    benchmark::DoNotOptimize(work[0].data());
  }
  Report(state, 0);
}

// range(0): 0 text-like page, 1 photo-like page; range(1): jbigkit's MX.
BENCHMARK(BM_DriverPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbigkit)->Args({0, 0})->Args({1, 0})->Args({0, 16})->Args({1, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PureBlack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
