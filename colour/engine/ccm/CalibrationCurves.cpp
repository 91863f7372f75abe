/*
 * Turns a request's parameters and a text of measured patch densities into four 256-byte tone
 * curves. GetGammaResource creates the process-wide CMS_DCSCU unit, which loads reference patch
 * densities when made, then runs Compute and destroys the unit again, so no unit outlives a call.
 * Compute writes identity ramps into the buffer before doing anything else. On success,
 * ParseSensorDensityText replaces the reference densities, and LoadAndBuild binds four colour data
 * tables and hands them to BuildToneCurves, which runs the density fit and then the curve builder.
 */
#include "CalibrationCurves.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "EngineErrors.h"
#include "TransformRequest.h"

namespace ktrv::colourengine {

namespace {

// The text carries 4 colourants times 7 patches, 28 densities, then one variant number per
// colourant.
constexpr int kDensityCount = kDcsColourants * kDcsPatches;
// A request of this calibration kind gets identity ramps and DCS_RESULT_OK without its text being
// parsed.
constexpr int kCalibrationKindNone = 3;

// GetUnit sets this before LoadReference runs, so DestroyUnit can delete a unit whose reference
// load failed.
CMS_DCSCU* g_unit = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One field [begin, end) as a finite decimal number.
bool ParseNumber(const char* begin, const char* end, double* value) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin < end && *begin == '+') ++begin;  // from_chars takes only '-'
  if (begin == end) return false;
  // The fixed format takes no exponent, so "1e-2" fails; out-of-range input fails through ec, and
  // isfinite rejects any infinity or NaN the call yields.
  const std::from_chars_result r = std::from_chars(begin, end, *value, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(*value);
}

}  // namespace

bool ParseSensorDensityText(const char* text, SensorDensities* out) {
  if (text == nullptr || out == nullptr) return false;
  // All 32 fields are parsed before `out` is touched, so a failed parse leaves the previous
  // densities in place.
  double values[kDensityCount + kDcsColourants];
  const char* field = text;
  for (double& value : values) {
    const char* end = field;
    while (*end != '\0' && *end != ',') ++end;
    if (!ParseNumber(field, end, &value)) return false;
    // A text that ends before the last value fails; after the 32nd value the loop stops, so a 33rd
    // field is never read.
    if (*end == '\0' && &value != &values[kDensityCount + kDcsColourants - 1]) return false;
    field = *end == ',' ? end + 1 : end;
  }
  for (int i = 0; i < kDensityCount; ++i) {
    // Value i belongs to colourant i / 7 and patch i % 7, so values 7..13 are the second
    // colourant.
    const double d = values[i] < 0.0 ? 0.0 : (values[i] > kMaxPatchDensity ? kMaxPatchDensity : values[i]);
    out->density[i / kDcsPatches][i % kDcsPatches] = float(d);
  }
  for (int c = 0; c < kDcsColourants; ++c) {
    double v = values[kDensityCount + c];
    v = v < 0.0 ? 0.0 : (v > kMaxVariantNumber ? kMaxVariantNumber : v);
    // Clamped before rounding half up: 3.6 gives 4, -2 gives 0, 2e5 gives 99999.
    out->variant[c] = int32_t(v + 0.5);
  }
  return true;
}

void WriteIdentityCurves(unsigned char* gammaResource) {
  // Index i & 0xFF repeats the 0..255 ramp in every 256-byte block of the buffer.
  for (unsigned i = 0; i < GAMMA_RESOURCE_BYTES; ++i) gammaResource[i] = static_cast<unsigned char>(i & 0xFF);
}

void BuildToneCurves(const DcsGammaParams& params, const SensorDensities& densities, const CalibrationTables& tables,
                     DensityFit& fit, DCS_Gamma& gamma, unsigned char* gammaResource) {
  // The model must be set before Run, which reads its bases, targets and weights.
  fit.SetModel(*tables.model, densities.variant);
  fit.convert = tables.convert;
  fit.Run(densities.density);
  // SetUp resets the curve set, top flag and steps, so the request's choices below must follow it.
  gamma.SetUp(*tables.target, *tables.nominal, fit.fitted);
  gamma.SelectSet(params.CurveSet);
  // Any TopFlag other than 0 or 1 keeps the false flag SetUp left.
  if (params.TopFlag == 0 || params.TopFlag == 1) gamma.SetTopFlag(params.TopFlag == 1);
  // Steps take effect only where they differ from the all-zero steps SetUp stored.
  gamma.SetAdjustments(params.Adjust);
  uint8_t curves[kColourants][256];
  gamma.Build(curves);
  std::memcpy(gammaResource, curves, GAMMA_RESOURCE_BYTES);
}

CMS_DCSCU* CMS_DCSCU::GetUnit() {
  if (g_unit != nullptr) return g_unit;
  // With nothrow new, a failed allocation becomes a signalled error and a null result instead of
  // an exception.
  CMS_DCSCU* unit = new (std::nothrow) CMS_DCSCU();
  if (unit == nullptr) {
    SignalEngineError(EngineError::kOutOfMemory, "calibration unit");
    return nullptr;
  }
  g_unit = unit;
  if (!unit->LoadReference()) {
    DestroyUnit();
    return nullptr;
  }
  return unit;
}

void CMS_DCSCU::DestroyUnit() {
  // g_unit is cleared before the delete, so HasUnit is already false while the destructor runs.
  CMS_DCSCU* unit = g_unit;
  g_unit = nullptr;
  delete unit;
}

bool CMS_DCSCU::HasUnit() { return g_unit != nullptr; }

CMS_DCSCU::~CMS_DCSCU() {
  // Keeps g_unit from pointing at freed memory when a unit is deleted other than through
  // DestroyUnit.
  if (g_unit == this) g_unit = nullptr;
}

bool CMS_DCSCU::LoadReference() {
  const FilterConfTable* filter = m_data.GetTable<FilterConfTable>("stGetFILTERCONF", 0);
  if (filter == nullptr) return false;
  for (int c = 0; c < kDcsColourants; ++c) {
    // These reference densities stay in m_densities until a request's text is parsed over them.
    for (int p = 0; p < kDcsPatches; ++p) m_densities.density[c][p] = filter->patchDensity[c][p];
  }
  return true;
}

int CMS_DCSCU::Compute(const DcsGammaParams* params, const char* densityText, unsigned char* gammaResource) {
  // With no buffer nothing can be written, not even identity ramps.
  if (gammaResource == nullptr) return DCS_RESULT_NO_INPUT;
  WriteIdentityCurves(gammaResource);
  if (params == nullptr || densityText == nullptr) return DCS_RESULT_NO_INPUT;
  if (params->CalibrationKind == kCalibrationKindNone) return DCS_RESULT_OK;
  if (!ParseSensorDensityText(densityText, &m_densities)) {
    SignalEngineError(EngineError::kDensityText, "expected 28 densities and 4 variant numbers");
    return DCS_RESULT_FAILED;
  }
  if (!LoadAndBuild(*params, gammaResource)) {
    WriteIdentityCurves(gammaResource);
    return DCS_RESULT_FAILED;
  }
  return DCS_RESULT_OK;
}

bool CMS_DCSCU::LoadAndBuild(const DcsGammaParams& params, unsigned char* gammaResource) {
  // Out-of-range selectors fall back: MediaMode 7 becomes 0, CalibrationKind 5 becomes 1,
  // ScreenType 4 becomes 0; all four lookups use the same keys.
  const int mode = params.MediaMode >= 1 && params.MediaMode <= 3 ? params.MediaMode : 0;
  const int resolution = ResolutionCode(params.XDpi, params.YDpi);
  const int kind = params.CalibrationKind == 0 || params.CalibrationKind == 2 ? params.CalibrationKind : 1;
  const int type = params.ScreenType >= 1 && params.ScreenType <= 3 ? params.ScreenType : 0;
  const DatarfCTable* model = m_data.GetTable<DatarfCTable>("stGetDATARF_C", mode, resolution, kind, type);
  const GradatDensityTable* nominal =
      m_data.GetTable<GradatDensityTable>("stGetGRADATDENSITY", mode, resolution, kind, type);
  const TargetDensityTable* target =
      m_data.GetTable<TargetDensityTable>("stGetTARGETDENSITY", mode, resolution, kind, type);
  const ConvertTable* convert = m_data.GetTable<ConvertTable>("stGetCONVERT", mode, resolution, kind, type);
  // Any missing table fails the request before anything is built.
  if (model == nullptr || nominal == nullptr || target == nullptr || convert == nullptr) return false;
  BuildToneCurves(params, m_densities, CalibrationTables{model, nominal, target, convert}, m_fit, m_gamma,
                  gammaResource);
  return true;
}

int GetGammaResource(const DcsGammaParams* params, const char* densityText, unsigned char* gammaResource) {
  CMS_DCSCU* unit = CMS_DCSCU::GetUnit();
  if (unit == nullptr) {
    if (gammaResource != nullptr) WriteIdentityCurves(gammaResource);
    return DCS_RESULT_FAILED;
  }
  const int result = unit->Compute(params, densityText, gammaResource);
  // The unit is destroyed after every call, so the next call loads the reference densities afresh.
  CMS_DCSCU::DestroyUnit();
  return result;
}

}  // namespace ktrv::colourengine
