// Building a printer transform: CreateColorTransformCCMCache on a cache miss
// for each regular kind of a job (the colour-matching engine sampled on the
// 17-point grid, the two generated profiles, the block with its stages, the
// file written), on a hit (316 bytes compared, the block read and checked),
// and LittleCMS's cmsCreateTransform from sRGB to a CMYK lut16 printer
// profile as the yardstick, in the same run. The engine module is loaded
// from an installed sandbox. Run: bin/bench_transform
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ColourEngine.h"
#include "BenchSandbox.h"
#include "LcmsYardstick.h"
#include "platform/Control.h"
#include "platform/WinFile.h"
#include "platform/WinModule.h"

namespace {

constexpr const char16_t* kEngine = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRVCMSC.DLL";
constexpr const char* kCacheFile = "C:\\Users\\User\\AppData\\Local\\KTRVCMS0.BIN";

struct Engine {
  benchsandbox::InstalledSandbox sandbox{"ktrv-bench-transform"};
  std::string error;
  HMODULE module = nullptr;
  CreateColorTransformCCMCacheFn create = nullptr;
  DeleteColorTransformFn remove = nullptr;
  Engine() {
    error = sandbox.error;
    if (!error.empty()) return;
    SHCreateDirectoryExW(nullptr, u"C:\\Users\\User\\AppData\\Local", nullptr);
    module = LoadLibraryW(kEngine);
    create = benchsandbox::Export<CreateColorTransformCCMCacheFn>(module, "CreateColorTransformCCMCache");
    remove = benchsandbox::Export<DeleteColorTransformFn>(module, "DeleteColorTransform");
    if (create == nullptr || remove == nullptr) error = "the colour engine cannot be bound";
  }
  ~Engine() {
    if (module != nullptr) FreeLibrary(module);
  }
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// The request of a job's regular kind 0, 1 or 2 (parameter set, variant),
// three inks at 600 x 600 dpi, as the job set-up fills it.
CcmTransformParams Request(int kind) {
  CcmTransformParams p{};
  p.enable = 1;
  p.xResolution = p.yResolution = 600;
  p.lutKind = 1;
  p.inkSet = 3;
  p.paramSet = kind == 0 ? 0 : 1;
  p.variantFlag = kind == 1 ? 1 : 0;
  return p;
}

void BM_TransformOnCacheMiss(benchmark::State& state) {
  Engine& e = TheEngine();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    DeleteFileW(u"C:\\Users\\User\\AppData\\Local\\KTRVCMS0.BIN");
    CcmTransformParams request = Request(int(state.range(0)));
    state.ResumeTiming();
    HGLOBAL t = e.create(&request, nullptr, 3, 1, kCacheFile);
    if (t == nullptr) return state.SkipWithError("no transform");
    e.remove(t);
  }
}

void BM_TransformOnCacheHit(benchmark::State& state) {
  Engine& e = TheEngine();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  CcmTransformParams first = Request(0);
  e.remove(e.create(&first, nullptr, 3, 1, kCacheFile));
  for (auto _ : state) {
    CcmTransformParams request = Request(0);
    HGLOBAL t = e.create(&request, nullptr, 3, 1, kCacheFile);
    if (t == nullptr) return state.SkipWithError("no transform");
    e.remove(t);
  }
}

void BM_LittleCmsCreateTransform(benchmark::State& state) { benchyardstick::LittleCmsCreateTransform(state); }

BENCHMARK(BM_TransformOnCacheMiss)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformOnCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LittleCmsCreateTransform)->Unit(benchmark::kMillisecond);

// Prints each kind's build over LittleCMS's transform creation (CPU).
class RatioReporter : public benchyardstick::RatioReporter {
 public:
  void Take(const std::string& name, const Run& run) override {
    if (name.rfind("BM_TransformOnCacheMiss", 0) == 0) m_builds.push_back({name, run.GetAdjustedCPUTime()});
    if (name.rfind("BM_LittleCmsCreateTransform", 0) == 0) m_lcms = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, cpu] : m_builds) {
      if (m_lcms > 0) std::printf("%s / LittleCMS cmsCreateTransform: %.2f (CPU)\n", name.c_str(), cpu / m_lcms);
    }
  }

 private:
  std::vector<std::pair<std::string, double>> m_builds;
  double m_lcms = 0;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  benchyardstick::RunBenchmarks(argc, argv, reporter);
  platform::ShutdownProcess();
  return 0;
}
