// DrvDeviceCapabilities of the installed interface DLL with warm caches (the
// model data loaded, the caches written, the language module found before):
//   OneCall/<index>   one question, with a buffer where the index fills one;
//   PrintDialog       the 20 questions an application asks to fill a print
//                     dialog, counts first and then the lists;
//   PrintDialogWithDevmode  the same with the application's own DEVMODE.
// Each runs on every sample printer (argument: 0 colour, 1 A3, 2 mono). Each
// time is printed last over its goal: 0.1 ms a question, 1 ms a dialog.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "BenchSandbox.h"
#include "GoalReporter.h"
#include "platform/Control.h"
#include "platform/DeviceCapabilities.h"
#include "platform/Win32.h"

namespace {

using benchsandbox::Fail;
constexpr const auto& kPrinters = benchsandbox::kSamplePrinters;
constexpr DWORD kDriverDefault = 4;
using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);

PFN_DrvDeviceCapabilities g_capabilities = nullptr;
ConvertFn g_convert = nullptr;
HANDLE g_printers[3] = {};

void ClosePrinters() {
  for (HANDLE h : g_printers)
    if (h) ClosePrinter(h);
}

void SetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    benchsandbox::InstallForProcess("ktrv-bench-caps-", ClosePrinters);
    platform::SetUserDefaultLCID(0x0409);
    // Two papers of the user's own, as a print dialog usually lists some.
    const char16_t* ini = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI";
    SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
    WritePrivateProfileStringW(u"UserDefPaper", u"Paper277", u"A5 Wide,1480,2100,1,0", ini);
    WritePrivateProfileStringW(u"UserDefPaper", u"Paper278", u"Index Card,1270,2032,0,1", ini);
    WritePrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"277,278,", ini);
    WritePrivateProfileStringW(u"UserDefPaper", u"numDefine", u"2", ini);
    WritePrivateProfileStringW(u"UserDefPaper", u"UpdateNo", u"1", ini);
    HMODULE ui = benchsandbox::LoadInterfaceDll();
    g_capabilities = benchsandbox::Export<PFN_DrvDeviceCapabilities>(ui, "DrvDeviceCapabilities");
    g_convert = benchsandbox::Export<ConvertFn>(ui, "DrvConvertDevMode");
    if (!g_capabilities || !g_convert) Fail("the interface DLL lacks its exports");
    for (int i = 0; i < 3; ++i) {
      if (!OpenPrinterW(kPrinters[i], &g_printers[i], nullptr)) Fail("cannot open a sample printer");
      // Warm: model data and caches, user papers, language module.
      g_capabilities(g_printers[i], const_cast<LPWSTR>(kPrinters[i]), DC_PAPERS, nullptr, nullptr);
    }
  });
}

DWORD Ask(int printer, WORD index, void* out, DEVMODEW* dm) {
  return g_capabilities(g_printers[printer], const_cast<LPWSTR>(kPrinters[printer]), index, out, dm);
}

void OneCall(benchmark::State& state) {
  SetUp();
  const int printer = static_cast<int>(state.range(0));
  const auto index = static_cast<WORD>(state.range(1));
  const bool fill = state.range(2) != 0;
  std::vector<BYTE> out(64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(Ask(printer, index, fill ? out.data() : nullptr, nullptr));
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[printer]));
}
BENCHMARK(OneCall)
    ->ArgNames({"printer", "index", "fill"})
    ->Args({0, DC_COPIES, 0})
    ->Args({0, DC_PAPERS, 0})
    ->Args({0, DC_PAPERNAMES, 1})
    ->Args({1, DC_PAPERNAMES, 1})
    ->Args({1, DC_BINNAMES, 1})
    ->Args({2, DC_ENUMRESOLUTIONS, 1})
    ->Unit(benchmark::kMicrosecond);

// The questions of a print dialog: the lists sized first, then filled.
void Dialog(int printer, DEVMODEW* dm, std::vector<BYTE>& out) {
  struct Question {
    WORD index;
    bool fill;
  };
  static constexpr Question kQuestions[] = {
      {DC_PAPERS, false},      {DC_PAPERS, true},       {DC_PAPERNAMES, true}, {DC_PAPERSIZE, true},
      {DC_BINS, false},        {DC_BINS, true},         {DC_BINNAMES, true},   {DC_ENUMRESOLUTIONS, false},
      {DC_DUPLEX, false},      {DC_COLLATE, false},     {DC_COLORDEVICE, false}, {DC_COPIES, false},
      {DC_ORIENTATION, false}, {DC_MINEXTENT, false},   {DC_MAXEXTENT, false}, {DC_STAPLE, false},
      {DC_NUP, false},         {DC_MEDIAREADY, false},  {DC_MEDIAREADY, true}, {DC_TRUETYPE, false},
  };
  static_assert(std::size(kQuestions) == 20);
  for (const Question& q : kQuestions) benchmark::DoNotOptimize(Ask(printer, q.index, q.fill ? out.data() : nullptr, dm));
}

void PrintDialog(benchmark::State& state) {
  SetUp();
  const int printer = static_cast<int>(state.range(0));
  std::vector<BYTE> out(64 * 1024);
  for (auto _ : state) Dialog(printer, nullptr, out);
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[printer]));
}
BENCHMARK(PrintDialog)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void PrintDialogWithDevmode(benchmark::State& state) {
  SetUp();
  const int printer = static_cast<int>(state.range(0));
  LONG size = 1864;
  std::vector<BYTE> dm(static_cast<std::size_t>(size));
  if (!g_convert(const_cast<LPWSTR>(kPrinters[printer]), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size,
                 kDriverDefault))
    Fail("no driver default");
  std::vector<BYTE> out(64 * 1024);
  for (auto _ : state) Dialog(printer, reinterpret_cast<DEVMODEW*>(dm.data()), out);
  state.SetLabel(platform::Utf16ToUtf8(kPrinters[printer]));
}
BENCHMARK(PrintDialogWithDevmode)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // One question within 0.1 ms, a whole dialog's twenty within 1 ms.
  benchgoal::GoalReporter reporter(
      [](const std::string& name) { return name.rfind("OneCall", 0) == 0 ? 100.0 : 1000.0; });
  benchgoal::RunWithGoals(argc, argv, reporter);
  return 0;
}
