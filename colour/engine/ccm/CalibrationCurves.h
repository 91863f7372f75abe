// DCS_GetGammaResource2: four tone curves from the densities the printer
// measured on its calibration patches.
//
// The calibration unit is made and destroyed with each call: it loads the
// colour data module, reads the reference patch densities, parses the text,
// binds the request's tables (each getinst paired with its delinst, so no
// directory outlives a call), runs the density fit and builds the curves
// (CalibrationFit.h).
#pragma once

#include <cstdint>

#include "CalibrationFit.h"
#include "ColourDataLibrary.h"
#include "DcsGammaParams.h"
#include "EngineObjects.h"

namespace ktrv::colourengine {

inline constexpr int kDcsColourants = 4;
inline constexpr int kDcsPatches = 7;
inline constexpr float kMaxPatchDensity = 2.55f;
inline constexpr double kMaxVariantNumber = 99999.0;

// What a density text holds: seven patch densities per colourant (C, M, Y,
// K), each clamped to 0..kMaxPatchDensity, and one model variant number per
// colourant (rounded, clamped to 0..kMaxVariantNumber).
struct SensorDensities {
  float density[kDcsColourants][kDcsPatches];
  int32_t variant[kDcsColourants];
};

// Parses a density text: comma-separated decimal numbers (blanks and line
// ends around them allowed), 28 densities then 4 variant numbers; anything after
// the 32nd number is ignored. Independent of the locale. False for a null
// text, fewer than 32 numbers, or a field that is not a finite decimal
// number.
bool ParseSensorDensityText(const char* text, SensorDensities* out);

// Four ramps (entry j = j).
void WriteIdentityCurves(unsigned char* gammaResource);

// The colour data tables one request is computed from.
struct CalibrationTables {
  const DatarfCTable* model;
  const GradatDensityTable* nominal;
  const TargetDensityTable* target;
  const ConvertTable* convert;
};

// The curves of a request from its tables and the parsed densities: the
// density fit, the curve builder's set-up, curve set, top flag and
// adjustments, then the four curves into `gammaResource`.
void BuildToneCurves(const DcsGammaParams& params, const SensorDensities& densities, const CalibrationTables& tables,
                     DensityFit& fit, DCS_Gamma& gamma, unsigned char* gammaResource);

// The calibration unit: a process-wide singleton while a call runs.
class CMS_DCSCU : public ICC_HeapObject {
 public:
  // The unit, made on first use with the reference patch densities of the
  // colour data; null when it cannot be made.
  static CMS_DCSCU* GetUnit();
  static void DestroyUnit();
  static bool HasUnit();

  virtual ~CMS_DCSCU();
  CMS_DCSCU(const CMS_DCSCU&) = delete;
  CMS_DCSCU& operator=(const CMS_DCSCU&) = delete;

  // The curves of one request into `gammaResource`; a DCS result.
  int Compute(const DcsGammaParams* params, const char* densityText, unsigned char* gammaResource);

  const SensorDensities& Densities() const { return m_densities; }

 private:
  CMS_DCSCU() = default;
  // Reads the reference patch densities; false when the data is missing.
  bool LoadReference();

  // Loads the request's tables and builds the curves; false when a table is
  // missing.
  bool LoadAndBuild(const DcsGammaParams& params, unsigned char* gammaResource);

  ColourDataLibrary m_data;
  SensorDensities m_densities{};
  DensityFit m_fit;
  DCS_Gamma m_gamma;
};

// The export's work.
int GetGammaResource(const DcsGammaParams* params, const char* densityText, unsigned char* gammaResource);

}  // namespace ktrv::colourengine
