// The document property sheet of the installed interface DLL, open on its
// Setup page in the platform's property-sheet host, as a user changes it:
//   PaperChange        a paper chosen in the list (two papers in turn): the
//                      page's handler, the summaries, the preview's feed and
//                      the repaint of everything that changed;
//   LayoutChange       one page and four pages per sheet in turn (the
//                      layout list), then the repaint;
//   PreviewPaint/<n>   the layout preview alone painted again, for the
//                      layout list's entry n: 0 one page per sheet, 2 a
//                      poster, 3 two pages, 4 four, 8 sixteen;
//   SourcePicturePaint the paper-source picture painted again.
// A change should be well under 16 ms, so that no one waits for the sheet,
// and a paper change under 1 ms; each time is printed over its goal last.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "GoalReporter.h"
#include "platform/ComPropSheet.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"

namespace {

constexpr const char16_t* kPrinter = u"Sample Colour Printer";
constexpr DWORD kDevmodeBytes = 1864;
constexpr int kPaperList = 112, kLayoutList = 121, kPreview = 30, kSourcePicture = 150;

using benchsandbox::Fail;

HANDLE g_printer = nullptr;
std::vector<BYTE> g_in(kDevmodeBytes), g_out(kDevmodeBytes);
DOCUMENTPROPERTYHEADER g_header{};
std::unique_ptr<platform::PropertySheetHost> g_host;

// The sheet is closed before main returns, while everything the platform
// and the driver keep for its windows still exists.
void CloseSheet() {
  if (g_host && g_host->IsOpen()) g_host->Cancel();
  g_host.reset();
}

void ReleasePrinter() {
  if (g_printer) ClosePrinter(g_printer);
}

HWND Setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    benchsandbox::InstallForProcess("ktrv-bench-sheet-", ReleasePrinter);
    platform::SetUserDefaultLCID(0x0409);
    auto entry = benchsandbox::Export<PFNPROPSHEETUI>(benchsandbox::LoadInterfaceDll(), "DrvDocumentPropertySheets");
    if (!entry) Fail("the interface DLL has no document property sheet");
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &g_printer, &access)) Fail("no sample printer");
    DOCUMENTPROPERTYHEADER query{sizeof(DOCUMENTPROPERTYHEADER), 0, g_printer, const_cast<LPWSTR>(kPrinter),
                                 nullptr, reinterpret_cast<DEVMODEW*>(g_in.data()), kDevmodeBytes, DM_OUT_BUFFER};
    if (entry(nullptr, reinterpret_cast<LPARAM>(&query)) != 1) Fail("the printer's settings cannot be had");
    g_out = g_in;
    g_header = DOCUMENTPROPERTYHEADER{sizeof(DOCUMENTPROPERTYHEADER), 0, g_printer, const_cast<LPWSTR>(kPrinter),
                                      reinterpret_cast<DEVMODEW*>(g_in.data()),
                                      reinterpret_cast<DEVMODEW*>(g_out.data()), kDevmodeBytes,
                                      DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER};
    g_host = std::make_unique<platform::PropertySheetHost>(entry);
    if (!g_host->Open(reinterpret_cast<LPARAM>(&g_header))) Fail("the sheet did not open");
    // Everything painted once, as the user first sees it.
    RedrawWindow(g_host->Sheet(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  });
  return g_host->Page(0);
}

void PaintPending() { RedrawWindow(g_host->Sheet(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void PaperChange(benchmark::State& state) {
  HWND list = GetDlgItem(Setup(), kPaperList);
  if (!list || SendMessageW(list, CB_GETCOUNT, 0, 0) < 2) return state.SkipWithError("no paper list");
  int item = 0;
  for (auto _ : state) {
    item ^= 1;
    platform::ChooseItem(list, item);
    PaintPending();
  }
}
BENCHMARK(PaperChange)->Unit(benchmark::kMillisecond);

// The layout list's position whose item data is `entry`.
int LayoutEntry(HWND list, int entry) {
  const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == entry) return static_cast<int>(i);
  return -1;
}

void LayoutChange(benchmark::State& state) {
  HWND list = GetDlgItem(Setup(), kLayoutList);
  const int entries[2] = {list ? LayoutEntry(list, 0) : -1, list ? LayoutEntry(list, 4) : -1};
  if (entries[0] < 0 || entries[1] < 0) return state.SkipWithError("no layout list");
  int item = 0;
  for (auto _ : state) {
    item ^= 1;
    platform::ChooseItem(list, entries[item]);
    PaintPending();
  }
  platform::ChooseItem(list, entries[0]);
  PaintPending();
}
BENCHMARK(LayoutChange)->Unit(benchmark::kMillisecond);

void PreviewPaint(benchmark::State& state) {
  HWND page = Setup();
  HWND list = GetDlgItem(page, kLayoutList), preview = GetDlgItem(page, kPreview);
  const int entry = list ? LayoutEntry(list, static_cast<int>(state.range(0))) : -1;
  if (!preview || entry < 0 || !platform::ChooseItem(list, entry)) return state.SkipWithError("no such layout");
  PaintPending();
  for (auto _ : state) {
    InvalidateRect(preview, nullptr, TRUE);
    UpdateWindow(preview);
  }
  platform::ChooseItem(list, LayoutEntry(list, 0));
  PaintPending();
}
BENCHMARK(PreviewPaint)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void SourcePicturePaint(benchmark::State& state) {
  HWND picture = GetDlgItem(Setup(), kSourcePicture);
  if (!picture) return state.SkipWithError("no paper-source picture");
  for (auto _ : state) {
    InvalidateRect(picture, nullptr, TRUE);
    UpdateWindow(picture);
  }
}
BENCHMARK(SourcePicturePaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A paper change within 1 ms; anything else within a frame (16 ms).
  benchgoal::GoalReporter reporter(
      [](const std::string& name) { return name.rfind("PaperChange", 0) == 0 ? 1000.0 : 16000.0; });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  CloseSheet();
  benchmark::Shutdown();
  return 0;
}
