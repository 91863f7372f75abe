// libFuzzer target: a calibration request record and a measured-density
// text, as DCS_GetGammaResource2 receives them, through the text parser, the
// density fit and the curve builder on the colour data's own calibration
// tables (generated in process). The curves must come out whole and the fit
// finite; any read past a buffer is an AddressSanitizer report.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CalibrationCurves.h"
#include "CalibrationTables.h"

namespace {

using namespace ktrv::colourengine;

struct Tables {
  std::unique_ptr<DatarfCTable> model[4];
  GradatDensityTable nominal[4];
  TargetDensityTable target[4];
  ConvertTable convert;
  Tables() {
    namespace cm = ktrv::colourdata::model;
    for (int t = 0; t < 4; ++t) {
      model[t] = std::make_unique<DatarfCTable>();
      cm::BuildDatarfCTable(t, *model[t]);
      cm::BuildGradatDensityTable(t, nominal[t]);
      cm::BuildTargetDensityTable(t, target[t]);
    }
    cm::BuildConvertTable(convert);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tables tables;
  static auto fit = std::make_unique<DensityFit>();
  static auto gamma = std::make_unique<DCS_Gamma>();
  DcsGammaParams params{};
  const size_t recordBytes = size < sizeof params ? size : sizeof params;
  std::memcpy(&params, data, recordBytes);
  const std::string text(reinterpret_cast<const char*>(data) + recordBytes, size - recordBytes);
  SensorDensities densities{};
  if (!ParseSensorDensityText(text.c_str(), &densities)) return 0;
  // The table of the request's resolution, as the data module would pick it.
  const int t = int(params.XDpi % 4);
  // A target table of the input's own bytes now and then: shape modes and
  // levels the shipped tables never use.
  TargetDensityTable target = tables.target[t];
  if (size > recordBytes + sizeof target && (params.ScreenType & 0x100) != 0) {
    std::memcpy(&target, data + size - sizeof target, sizeof target);
  }
  const CalibrationTables request{tables.model[t].get(), &tables.nominal[t], &target, &tables.convert};
  unsigned char curves[GAMMA_RESOURCE_BYTES];
  BuildToneCurves(params, densities, request, *fit, *gamma, curves);
  for (int c = 0; c < 4; ++c) {
    for (int m = 0; m < 16; ++m) {
      if (!std::isfinite(fit->fitted[c][m])) std::abort();
    }
    if (curves[256 * c] != 0 || curves[256 * c + 1] != 0) std::abort();
  }
  return 0;
}
