// The colour conversion model per colour: the whole path a printer transform
// samples (adaptation, working space, gamut mapping, printer side, lookup
// table) over the 4,913 colours of a 17-point RGB grid, and its parts; with
// LittleCMS's cmsCreateTransform from sRGB to a CMYK lut16 printer profile
// as the yardstick, measured in the same run (the ratio is printed last).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include "ColourTableFile.h"
#include "ConversionModel.h"
#include "LcmsYardstick.h"

namespace {

using namespace ktrv::colourengine;

constexpr int kGrid = 17;
constexpr int kColours = kGrid * kGrid * kGrid;  // 4,913

struct Bench {
  Bench() {
    std::string error;
    if (!file.Load(ktrvccm::DefaultTableImagePath(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    model.reset(new (std::nothrow) CcmModel());
    if (model == nullptr || model->SetUp(ktrvccm::SelectTables(*file.Image(), {}), nullptr, 4) != 0) std::abort();
    // The grid the generated printer profile samples: 0, 16, ..., 240, 255.
    for (int r = 0; r < kGrid; ++r)
      for (int g = 0; g < kGrid; ++g)
        for (int b = 0; b < kGrid; ++b) {
          auto level = [](int k) { return uint8_t(k * 16 > 255 ? 255 : k * 16); };
          rgb.push_back({level(r), level(g), level(b)});
        }
    stages.resize(kColours);
    for (int i = 0; i < kColours; ++i) {
      uint8_t inks[4];
      model->Convert(rgb[size_t(i)].data(), inks, &stages[size_t(i)]);
    }
  }
  ktrvccm::ColourTableFile file;
  std::unique_ptr<CcmModel> model;
  std::vector<std::array<uint8_t, 3>> rgb;
  std::vector<CcmStages> stages;
};

Bench& B() {
  static Bench bench;
  return bench;
}

// Items are colours; "per_colour" is the time of one (s, with an SI prefix).
void PerColour(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kColours);
  state.counters["per_colour"] =
      benchmark::Counter(kColours, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One transform's worth: every colour of the grid through the whole model.
void BM_WholeModel(benchmark::State& state) {
  Bench& b = B();
  for (auto _ : state) {
    for (const auto& rgb : b.rgb) {
      uint8_t inks[4];
      b.model->Convert(rgb.data(), inks);
      benchmark::DoNotOptimize(inks);
    }
  }
  PerColour(state);
}

// Monitor RGB to the source working space: RGB to XYZ, adaptation, IPT.
void BM_Part1_AdaptationAndWorkingSpace(benchmark::State& state) {
  Bench& b = B();
  CcmModel& m = *b.model;
  for (auto _ : state) {
    for (const CcmStages& s : b.stages) {
      float xyz[3];
      m.RgbDef.RgbToXyz(s.rgb, xyz);
      m.RgbDef.AdaptToWhite(xyz, m.SourceSpace);
      m.SourceSpace.FromXyz(xyz, true);
      benchmark::DoNotOptimize(xyz);
    }
  }
  PerColour(state);
}

// The boundary mapping with knees, with its hue leaves.
void BM_Part2_GamutMapping(benchmark::State& state) {
  Bench& b = B();
  for (auto _ : state) {
    for (const CcmStages& s : b.stages) {
      float colour[3] = {s.working[0], s.working[1], s.working[2]};
      benchmark::DoNotOptimize(b.model->ActiveMapping->Map(colour, 1));
    }
  }
  PerColour(state);
}

// Back from the printer working space to CIELAB relative to the paper.
void BM_Part3_PrinterSide(benchmark::State& state) {
  Bench& b = B();
  CcmModel& m = *b.model;
  for (auto _ : state) {
    for (const CcmStages& s : b.stages) {
      float xyz[3] = {s.mapped[0], s.mapped[1], s.mapped[2]}, lab[3];
      m.PrinterSpace.ToXyz(xyz, true);
      m.PrinterSpace.AdaptToWhite(xyz, m.View);
      m.View.ScaleToWhite(xyz, *m.ActiveProfile);
      m.ActiveProfile->XyzToLab(xyz, lab);
      benchmark::DoNotOptimize(lab);
    }
  }
  PerColour(state);
}

// The printer lookup table (24 x 24 x 24, trilinear on non-uniform axes).
void BM_Part4_PrinterLookup(benchmark::State& state) {
  Bench& b = B();
  for (auto _ : state) {
    for (const CcmStages& s : b.stages) {
      float inks[4];
      b.model->ActiveProfile->LabToInks(s.lab, inks);
      benchmark::DoNotOptimize(inks);
    }
  }
  PerColour(state);
}

// Setting the model up once per transform: merge, spaces, both gamuts, mapping.
void BM_SetUp(benchmark::State& state) {
  Bench& b = B();
  const CcmModelTables tables = ktrvccm::SelectTables(*b.file.Image(), {});
  for (auto _ : state) benchmark::DoNotOptimize(b.model->SetUp(tables, nullptr, 4));
}

// The yardstick: LittleCMS builds an optimised sRGB -> CMYK transform (its
// own sampling of the chain) for a v2 printer profile with lut16 tables.
void BM_LittleCmsCreateTransform(benchmark::State& state) { benchyardstick::LittleCmsCreateTransform(state); }

BENCHMARK(BM_WholeModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part1_AdaptationAndWorkingSpace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part2_GamutMapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part3_PrinterSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part4_PrinterLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LittleCmsCreateTransform)->Unit(benchmark::kMillisecond);

// Prints the ratio of one transform's worth of the model to LittleCMS's
// transform creation, from this run's (median or single) times. No colours,
// so that the output reads well in a file.
class RatioReporter : public benchyardstick::RatioReporter {
 public:
  void Take(const std::string& name, const Run& run) override {
    Times* times = name.rfind("BM_WholeModel", 0) == 0                 ? &m_model
                   : name.rfind("BM_LittleCmsCreateTransform", 0) == 0 ? &m_lcms
                                                                       : nullptr;
    if (times != nullptr) *times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_model.real > 0 && m_lcms.real > 0) {
      std::printf("One transform's worth of the model (%d colours) / LittleCMS cmsCreateTransform: %.2f (time), "
                  "%.2f (CPU)\n",
                  kColours, m_model.real / m_lcms.real, m_model.cpu / m_lcms.cpu);
    }
  }

 private:
  struct Times {
    double real = 0, cpu = 0;
  };
  Times m_model, m_lcms;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  benchyardstick::RunBenchmarks(argc, argv, reporter);
  return 0;
}
