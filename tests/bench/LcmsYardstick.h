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
#include "RatioReporter.h"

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

}  // namespace benchyardstick
