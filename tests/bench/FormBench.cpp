// A form over a page, in both modes: the A4 colour sample page at 600 dpi as
// an application prints it (a job of one page, through the GDI host and the
// installed graphics DLL), without a form (the yardstick) and with the
// printer's overlay file naming a frame form that covers the whole printable
// page (a one-bit bitmap of 4,760 x 6,814 pixels, black frame 48 pixels
// wide). The form costs the difference; the ratio of the two pages' times,
// from this run's CPU times, is printed last for each mode, with its goal.
// Run: bin/bench_form
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "GdiHost.h"
#include "PrintJob.h"
#include "RatioReporter.h"
#include "SamplePagePlanes.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kFormPath = u"C:\\Forms\\frame.bmp";
constexpr LONG kFormWidth = 4760, kFormHeight = 6814, kFrame = 48;

// A one-bit bitmap file, black (entry 0) on the frame, white inside.
std::string FrameFile() {
  const std::size_t rowBytes = (kFormWidth + 31) / 32 * 4, headers = 14 + 40 + 8;
  std::string out(headers + rowBytes * kFormHeight, '\0');
  auto put = [&](std::size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put(2, static_cast<uint32_t>(out.size()), 4), put(10, headers, 4);
  put(14, 40, 4), put(18, kFormWidth, 4), put(22, kFormHeight, 4), put(26, 1, 2), put(28, 1, 2);
  put(58, 0xFFFFFF, 4);
  for (LONG y = kFrame; y < kFormHeight - kFrame; ++y)
    for (LONG x = kFrame; x < kFormWidth - kFrame; ++x) {
      char& byte = out[headers + rowBytes * static_cast<std::size_t>(y) + x / 8];
      byte = static_cast<char>(byte | (0x80 >> (x % 8)));
    }
  return out;
}

// The printer's overlay file setting: the frame form, or none.
bool SetForm(bool on) {
  std::u16string printer(benchsandbox::kSamplePrinters[0]), path(kFormPath);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(printer.data(), &handle, nullptr)) return false;
  const DWORD result =
      on ? SetPrinterDataW(handle, u"OverlayFile", REG_SZ, reinterpret_cast<LPBYTE>(path.data()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)))
         : DeletePrinterDataW(handle, u"OverlayFile");
  ClosePrinter(handle);
  return result == ERROR_SUCCESS || (!on && result == ERROR_FILE_NOT_FOUND);
}

// The sandbox, the form file and a DC on the sample colour printer in each
// mode, made on first use and ended before the platform shuts down.
struct Pages {
  benchsandbox::InstalledSandbox sandbox{"ktrv-bench-form"};
  std::unique_ptr<ktrvtest::SamplePage> modes[2];  // plane, banding
  ktrvhost::ImagePtr image;
  std::string error;

  Pages() {
    error = sandbox.error;
    if (!error.empty()) return;
    SHCreateDirectoryExW(nullptr, u"C:\\Forms", nullptr);
    std::ofstream(platform::MapPath(kFormPath), std::ios::binary) << FrameFile();
    for (int mode = 0; mode < 2 && error.empty(); ++mode) {
      modes[mode] = std::make_unique<ktrvtest::SamplePage>(mode == 1, mode == 1);
      error = modes[mode]->error;
    }
    if (!error.empty()) return;
    const ktrvprint::RgbImage& rgb = modes[1]->rgb;
    image = ktrvhost::Image::FromRgb(modes[1]->width, modes[1]->height, rgb.rgb.data(), rgb.Stride());
    if (!image) error = "no image";
  }
};

std::unique_ptr<Pages>& PagesHolder() {
  static std::unique_ptr<Pages> pages;
  return pages;
}

Pages& ThePages() {
  if (!PagesHolder()) PagesHolder() = std::make_unique<Pages>();
  return *PagesHolder();
}

void SamplePage(benchmark::State& state, bool banding, bool form) {
  Pages& pages = ThePages();
  if (!pages.error.empty()) return state.SkipWithError(pages.error.c_str());
  if (!SetForm(form)) return state.SkipWithError("the overlay file setting cannot be made");
  ktrvhost::GdiHost& host = *pages.modes[banding ? 1 : 0]->host;
  for (auto _ : state) {
    std::string error;
    const bool ok = host.StartDoc(u"bench", u"C:\\bench.prn") && host.StartPage() &&
                    ktrvprint::PrintImagePage(host, pages.image, error) && host.EndPage() && host.EndDoc();
    if (!ok) {
      if (host.InDocument()) host.AbortDoc();
      error = "page failed: " + host.LastError() + " " + error;
      state.SkipWithError(error.c_str());
      break;
    }
  }
  SetForm(false);
  state.SetItemsProcessed(state.iterations());
}
void BM_Page(benchmark::State& state) { SamplePage(state, state.range(0) != 0, false); }
void BM_PageWithForm(benchmark::State& state) { SamplePage(state, state.range(0) != 0, true); }

BENCHMARK(BM_Page)->Arg(1)->Arg(0)->ArgName("banding")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PageWithForm)->Arg(1)->Arg(0)->ArgName("banding")->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The page with the form over the page without it, per mode. The form adds
// its merge (one conversion of its area through the colour module) and the
// compression of the ink it puts on the page; the goal, at most the page's
// own time again, holds the merge to one conversion a page (converting the
// whole form for each band's chunk of lines cost many times the page).
class RatioReporter : public benchyardstick::RatioReporter {
  void Take(const std::string& name, const Run& run) override {
    const bool banding = name.find("banding:1") != std::string::npos;
    if (name.rfind("BM_PageWithForm", 0) == 0)
      m_with[banding] = run.GetAdjustedCPUTime();
    else if (name.rfind("BM_Page", 0) == 0)
      m_without[banding] = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (int banding = 1; banding >= 0; --banding)
      if (m_with[banding] > 0 && m_without[banding] > 0)
        std::printf("page with the frame form / page without (CPU), %s mode: %.2f (goal 2.00)\n",
                    banding ? "banding" : "plane", m_with[banding] / m_without[banding]);
  }

 private:
  double m_with[2] = {}, m_without[2] = {};
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  benchyardstick::RunBenchmarks(argc, argv, reporter);
  PagesHolder().reset();
  platform::ShutdownProcess();
  return 0;
}
