// The yardstick of the colour benchmarks: LittleCMS with sRGB and the CMYK
// printer profile of the ICC fixtures (v2, lut16 tables), RGB_8 to CMYK_8,
// perceptual, optimised as applications use it.
#pragma once

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FixtureGenerator.h"

namespace benchyardstick {

class LcmsPrinterPair {
 public:
  LcmsPrinterPair()
      : m_printer(iccfixtures::MakeFixtures()[0].bytes),  // prtr_v2_cmyk.icc
        m_srgb(cmsCreate_sRGBProfile()),
        m_cmyk(cmsOpenProfileFromMem(m_printer.data(), cmsUInt32Number(m_printer.size()))) {}
  ~LcmsPrinterPair() {
    cmsCloseProfile(m_srgb);
    cmsCloseProfile(m_cmyk);
  }
  LcmsPrinterPair(const LcmsPrinterPair&) = delete;
  LcmsPrinterPair& operator=(const LcmsPrinterPair&) = delete;

  // Null when LittleCMS refuses; the caller deletes it.
  cmsHTRANSFORM Create() const {
    return cmsCreateTransform(m_srgb, TYPE_RGB_8, m_cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  }

 private:
  std::vector<uint8_t> m_printer;
  cmsHPROFILE m_srgb, m_cmyk;
};

// The creation of that transform, for the benchmarks that compare with it.
inline void LittleCmsCreateTransform(benchmark::State& state) {
  LcmsPrinterPair pair;
  for (auto _ : state) {
    cmsHTRANSFORM t = pair.Create();
    if (t == nullptr) state.SkipWithError("LittleCMS refused the transform");
    cmsDeleteTransform(t);
  }
}

// The console report with the comparison printed after it: each
// benchmark's result (a single run's, or the median of repetitions, which a
// machine shared with other work disturbs least) goes to Take, and Finalize
// prints the ratios made of them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") Take(run.benchmark_name(), run);
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  virtual void Take(const std::string& name, const Run& run) = 0;
};

// Runs the benchmarks the command line names through `reporter`.
inline void RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace benchyardstick
