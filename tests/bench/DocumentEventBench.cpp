// The document events of the installed interface DLL:
//   PageEvent/<event>  one DrvDocumentEvent at STARTPAGE (6) or ENDPAGE (7)
//                      of a document whose set-up has run, on a DC that
//                      only records the escapes: what each page costs the
//                      interface DLL (each event reads the printer's
//                      information and the model data);
//   FirstPage/<cache>  StartDoc and StartPage of a colour job through the
//                      GDI host, the interface DLL's events and the graphics
//                      DLL: the time to the first page, with the transform
//                      cache files removed before each job (0, cold) or
//                      kept from the job before (1, warm).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GdiHost.h"
#include "Installer.h"
#include "PrintJob.h"
#include "platform/Control.h"
#include "platform/DocumentEvent.h"
#include "platform/PrinterDcHost.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kPrinter = u"Sample Colour Printer";

std::string g_root;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s (error %u)\n", what.c_str(), static_cast<unsigned>(GetLastError()));
  std::exit(1);
}

void RemoveSandbox() {
  platform::ShutdownProcess();
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void SetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_root = std::filesystem::temp_directory_path().string() + "/ktrv-bench-events-" + std::to_string(getpid());
    ktrvtools::InstallOptions options;
    options.sandboxRoot = g_root;
    std::string error;
    if (!ktrvtools::InstallSampleDriver(options, error)) Fail(error);
    std::atexit(RemoveSandbox);
    platform::SetUserDefaultLCID(0x0409);
  });
}

// A DC that answers the escapes as a graphics DLL of this process would
// (ESC_GETJOBID with the job) and records nothing.
class QuietDc : public platform::PrinterDcOwner {
 public:
  QuietDc() : m_hdc(platform::RegisterPrinterDc(this)) {}
  ~QuietDc() { platform::UnregisterPrinterDc(m_hdc); }
  HDC Hdc() const { return m_hdc; }
  int ExtEscape(int code, int, const void*, int outBytes, void* out) override {
    if (code == 11023 && outBytes >= 4) {
      const DWORD job = 1;
      std::memcpy(out, &job, sizeof job);
    }
    return 1;
  }
  bool ResetDC(const DEVMODEW*) override { return true; }
  bool AbortDoc() override { return true; }

 private:
  HDC m_hdc;
};

void BM_PageEvent(benchmark::State& state) {
  SetUp();
  const int event = static_cast<int>(state.range(0));
  std::u16string driverFile = std::u16string(ktrvtools::kDriverFolder) + u"\\KTRV_UI.DLL";
  HMODULE ui = LoadLibraryW(driverFile.c_str());
  auto documentEvent =
      reinterpret_cast<PFN_DrvDocumentEvent>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentEvent")));
  if (!documentEvent) return state.SkipWithError("no DrvDocumentEvent");
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return state.SkipWithError("no printer");
  QuietDc dc;
  DOCEVENT_CREATEDCPRE pre{};
  DEVMODEW* handed = nullptr;
  documentEvent(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handed, &handed);
  documentEvent(printer, dc.Hdc(), DOCUMENTEVENT_CREATEDCPOST, sizeof handed, &handed, 0, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
  DOCINFOW* application = &info;
  documentEvent(printer, dc.Hdc(), DOCUMENTEVENT_STARTDOCPRE, sizeof application, &application, 0, nullptr);
  DWORD job = 1;
  documentEvent(printer, dc.Hdc(), DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr);
  documentEvent(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(documentEvent(printer, dc.Hdc(), event, 0, nullptr, 0, nullptr));
  documentEvent(printer, dc.Hdc(), DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr);
  documentEvent(printer, dc.Hdc(), DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  ClosePrinter(printer);
  FreeLibrary(ui);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageEvent)->Arg(DOCUMENTEVENT_STARTPAGE)->Arg(DOCUMENTEVENT_ENDPAGE)->Unit(benchmark::kMicrosecond);

void RemoveCacheFiles() {
  const std::string folder = platform::MapPath(u"C:\\Users\\" + platform::UserName() + u"\\AppData\\Local\\Pelmark\\Drv\\KTRV");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".BIN") std::filesystem::remove(entry.path(), ec);
}

void BM_FirstPage(benchmark::State& state) {
  SetUp();
  const bool warm = state.range(0) != 0;
  ktrvprint::PrintRequest request;
  request.settings.paper = "A4";
  request.settings.color = DMCOLOR_COLOR;
  request.settings.banding = 1;
  ktrvprint::PreparedJob job;
  std::string error;
  if (!ktrvprint::PrepareJob(request, job, error))
    return state.SkipWithError(error.c_str());
  ktrvhost::GdiHost host;
  if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data())))
    return state.SkipWithError(host.LastError().c_str());
  // A first job leaves the cache files a warm start finds.
  if (host.StartDoc(u"first", u"C:\\first.prn") && host.StartPage()) host.AbortDoc();
  for (auto _ : state) {
    state.PauseTiming();
    if (!warm) RemoveCacheFiles();
    state.ResumeTiming();
    const bool ok = host.StartDoc(u"bench", u"C:\\bench.prn") && host.StartPage();
    state.PauseTiming();
    if (!ok) {
      state.SkipWithError(host.LastError().c_str());
      break;
    }
    host.AbortDoc();
    state.ResumeTiming();
  }
  host.DeleteDC();
}
BENCHMARK(BM_FirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
