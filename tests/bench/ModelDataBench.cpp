// LoadModelData of the sample colour model, in a sandbox with the sample
// package installed:
//   Warm        the record is loaded and current (every later call);
//   FromCaches  a fresh table filled from the two cache files (a new process);
//   Cold        a fresh table built from the INI files, caches rewritten;
//   ColdPadded  the cold path with N filler lines in the model's default
//               file, to show that time grows linearly with file size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <mutex>
#include <string>

#include "BenchSandbox.h"
#include "DriverModule.h"
#include "Installer.h"
#include "ModelTable.h"
#include "SettingsIni.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kModel = u"ZEV STRATAFAX C2610";
constexpr const char16_t* kCacheFolder = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";

// Installs the package once and points the settings model at it.
void SetUpSandbox() {
  static std::once_flag once;
  std::call_once(once, [] {
    benchsandbox::InstallForProcess("ktrv-bench-modeldata-");
    InitializeCriticalSection(&DriverLock);
    SetDriverModule(benchsandbox::LoadInterfaceDll());
    BuildSettingsIniPath();
    SHCreateDirectoryExW(nullptr, kCacheFolder, nullptr);
  });
}

void DeleteCaches() {
  DeleteFileW((std::u16string(kCacheFolder) + u"\\KTRVDITH.cah").c_str());
  DeleteFileW((std::u16string(kCacheFolder) + u"\\KTRVC26D.cah").c_str());
}

void Warm(benchmark::State& state) {
  SetUpSandbox();
  LoadModelData(kModel, nullptr, FALSE);
  for (auto _ : state) benchmark::DoNotOptimize(LoadModelData(kModel, nullptr, FALSE));
}
BENCHMARK(Warm)->Unit(benchmark::kMicrosecond);

void FromCaches(benchmark::State& state) {
  SetUpSandbox();
  LoadModelData(kModel, nullptr, FALSE);  // writes the caches
  for (auto _ : state) {
    FreeModelTable();
    benchmark::DoNotOptimize(LoadModelData(kModel, nullptr, FALSE));
  }
}
BENCHMARK(FromCaches)->Unit(benchmark::kMicrosecond);

void Cold(benchmark::State& state) {
  SetUpSandbox();
  for (auto _ : state) {
    state.PauseTiming();
    FreeModelTable();
    DeleteCaches();
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);  // parse the INI files afresh
    state.ResumeTiming();
    benchmark::DoNotOptimize(LoadModelData(kModel, nullptr, FALSE));
  }
}
BENCHMARK(Cold)->Unit(benchmark::kMillisecond);

void ColdPadded(benchmark::State& state) {
  SetUpSandbox();
  std::string path = platform::MapPath(std::u16string(ktrvtools::kDriverFolder) + u"\\KTRVC26D.INI");
  std::string original;
  {
    std::ifstream in(path, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string padded = "[FILLER]\n";
  for (int64_t i = 0; i < state.range(0); ++i)
    padded += "Filler" + std::to_string(i) + "=TRAY.12345AMPD_ + STK.UD + FIN.UD + EJS23L23PS\n";
  std::ofstream(path, std::ios::binary) << padded << original;
  for (auto _ : state) {
    state.PauseTiming();
    FreeModelTable();
    DeleteCaches();
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(LoadModelData(kModel, nullptr, FALSE));
  }
  std::ofstream(path, std::ios::binary) << original;
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ColdPadded)->RangeMultiplier(4)->Range(1024, 65536)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
