// LoadModelData of the sample colour model, in a sandbox with the sample
// package installed:
//   Warm        the record is loaded and current (every later call);
//   FromCaches  a fresh table filled from the two cache files (a new process);
//   FromCachesAskingJapanese  the same with the question whether the system
//               is Japanese (USER.EXE's version resource) asked beside it, as
//               a load once did: the yardstick of FromCaches, which asks
//               nothing of USER.EXE (the report gives their ratio, well
//               below 1, and whether the run opened USER.EXE at all);
//   Cold        a fresh table built from the INI files, caches rewritten;
//   ColdPadded  the cold path with N filler lines in the model's default
//               file, to show that time grows linearly with file size.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "BenchSandbox.h"
#include "DriverModule.h"
#include "Installer.h"
#include "ModelDataReaders.h"
#include "ModelTable.h"
#include "SettingsIni.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kModel = u"ZEV STRATAFAX C2610";
constexpr const char16_t* kCacheFolder = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";
constexpr const char16_t* kUserExe = u"C:\\Windows\\System32\\USER.EXE";

// Installs the package once and points the settings model at it.
void SetUpSandbox() {
  static std::once_flag once;
  std::call_once(once, [] {
    benchsandbox::InstallForProcess("ktrv-bench-modeldata-");
    InitializeCriticalSection(&DriverLock);
    SetDriverModule(benchsandbox::LoadInterfaceDll());
    BuildSettingsIniPath();
    SHCreateDirectoryExW(nullptr, kCacheFolder, nullptr);
    // The system's USER.EXE, as every system has one.
    SHCreateDirectoryExW(nullptr, u"C:\\Windows\\System32", nullptr);
    std::filesystem::copy_file(KTRV_BUILD_DIR "/system/USER.EXE", platform::MapPath(kUserExe),
                               std::filesystem::copy_options::overwrite_existing);
  });
}

// Whether USER.EXE was opened since the last call (the system merges
// repeated events, so they are not counted).
bool UserExeOpened() {
  static const int watch = [] {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) inotify_add_watch(fd, platform::MapPath(kUserExe).c_str(), IN_OPEN);
    return fd;
  }();
  bool opened = false;
  alignas(inotify_event) char events[4096];
  while (::read(watch, events, sizeof events) > 0) opened = true;
  return opened;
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

// A fresh table filled from the caches; `ask` asks the Japanese-system
// question beside each load.
void CacheServedLoads(benchmark::State& state, bool ask) {
  SetUpSandbox();
  LoadModelData(kModel, nullptr, FALSE);  // writes the caches
  UserExeOpened();
  for (auto _ : state) {
    FreeModelTable();
    benchmark::DoNotOptimize(LoadModelData(kModel, nullptr, FALSE));
    if (ask) benchmark::DoNotOptimize(IsJapaneseSystem());
  }
  state.counters["opened_user_exe"] = UserExeOpened() ? 1 : 0;
}

void FromCaches(benchmark::State& state) { CacheServedLoads(state, false); }
BENCHMARK(FromCaches)->Unit(benchmark::kMicrosecond);

void FromCachesAskingJapanese(benchmark::State& state) { CacheServedLoads(state, true); }
BENCHMARK(FromCachesAskingJapanese)->Unit(benchmark::kMicrosecond);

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

// The cache-served load against the same load asking the question: the
// ratio of their CPU times (a single run's, or the medians).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        m_cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto served = m_cpu.find("FromCaches"), asking = m_cpu.find("FromCachesAskingJapanese");
    if (served != m_cpu.end() && asking != m_cpu.end() && asking->second > 0)
      std::printf("FromCaches / FromCachesAskingJapanese  %.2f\n", served->second / asking->second);
  }

 private:
  std::map<std::string, double> m_cpu;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
