// The numerical routines behind DCS_GetGammaResource2: the density fit,
// which turns seven measured patch densities per colourant into a smooth
// 16-point density response (64-bit), and the curve builder DCS_Gamma, which
// inverts that response against a target gradation into a 256-entry tone
// curve per colourant (splines and tables in 32-bit).
//
// Levels are 0..255 and used as x = level / 255. The response has 16 points
// (levels 0, 13, 26, 38, 51, 77, 102, 128, 153, 178, 191, 204, 217, 229,
// 242, 255); the measured patches sit on points 0, 3, 5, 7, 9, 12 and 15.
// The gradation has 16 points at 17 k; its adjustment 5 points (0, 51, 128,
// 204, 255).
//
// Everything lives in fixed arrays; nothing here allocates.
#pragma once

#include <cstdint>

#include "ColourDataTables.h"

namespace ktrv::colourengine {

inline constexpr int kResponsePoints = 16;
inline constexpr int kMeasuredPatches = 7;
inline constexpr int kColourants = 4;
inline constexpr int kResponseLevels[kResponsePoints] = {0,   13,  26,  38,  51,  77,  102, 128,
                                                         153, 178, 191, 204, 217, 229, 242, 255};
inline constexpr int kMeasuredPoints[kMeasuredPatches] = {0, 3, 5, 7, 9, 12, 15};
inline constexpr int kAdjustLevels[5] = {0, 51, 128, 204, 255};

// A natural cubic spline in 32-bit floats (Numerical Recipes form) of up to
// kMaxPoints points. Setting a point marks it dirty; the next evaluation
// solves for the second derivatives again.
class DcsSpline {
 public:
  static constexpr int kMaxPoints = 256;

  explicit DcsSpline(int points = 0) { SetCount(points); }
  void SetCount(int points);
  int Count() const { return m_count; }
  // Indexes outside 0..count-1 are ignored.
  void SetX(int i, float x);
  void SetY(int i, float y);
  float X(int i) const { return m_x[i]; }
  float Y(int i) const { return m_y[i]; }
  // At or below the first x the first y, at or above the last x the last
  // y; inside, the spline (0 on an interval of zero width).
  float Evaluate(float x);

 private:
  void Solve();

  int m_count = 0;
  bool m_dirty = true;
  float m_x[kMaxPoints] = {};
  float m_y[kMaxPoints] = {};
  float m_y2[kMaxPoints] = {};
  float m_work[kMaxPoints] = {};
};

// Entries 1..254 in order raised to at least the one before and kept
// between the two ends.
void MakeMonotone(float table[256]);
// Resampling a spline at j / 255 into a table made monotone so.
void MonotoneTable(DcsSpline& spline, float table[256]);

// The printer's density response over the 16 response levels.
class DensityResponseCurve {
 public:
  DensityResponseCurve();
  void SetY(int i, float y);
  float FirstY() const { return m_spline.Y(0); }
  float LastY() const { return m_spline.Y(kResponsePoints - 1); }
  const float* Table();

 private:
  DcsSpline m_spline{kResponsePoints};
  float m_table[256] = {};
  bool m_dirty = true;
};

// The target gradation of a colourant over the 16 gradation levels, with
// its shape mode and the densities it is resampled between.
class TargetGradation {
 public:
  TargetGradation();
  // From the colourant's 20 TARGETDENSITY bytes; start and end densities
  // from `response`.
  void SetFromTable(const TargetDensityColourant& table, const DensityResponseCurve& response);
  void SetY(int i, float y);
  float Y(int i) const { return m_spline.Y(i); }
  float X(int i) const { return m_spline.X(i); }
  float FirstY() const { return m_spline.Y(0); }
  float LastY() const { return m_spline.Y(kResponsePoints - 1); }
  bool ClampFlag() const { return m_clamp != 0; }
  const float* Table();

 private:
  DcsSpline m_spline{kResponsePoints};
  int m_shape = 1;
  int m_lower = 51;
  int m_upper = 255;
  int m_clamp = 0;
  float m_start = 0.1f;
  float m_end = 1.5f;
  float m_table[256] = {};
  bool m_dirty = true;
};

// A small correction of a gradation at the levels 51, 128 and 204.
class GradationAdjust {
 public:
  GradationAdjust();
  // Steps of -3..3 (clamped), between the gradation's first and last y.
  void Set(const int32_t steps[3], float minimum, float maximum);
  float Evaluate(float x) { return m_spline.Evaluate(x); }

 private:
  DcsSpline m_spline{5};
  int32_t m_steps[3] = {};
  float m_minimum = 0.08f;
  float m_maximum = 1.5f;
};

// The density fit of one request: model data from DATARF_C, the correction
// table CONVERT, the measured patch densities; the result in fitted[][].
struct DensityFit {
  // Per colourant: bases [light/dark][function][point], targets,
  // regularisation weights, penalty gain and threshold.
  double basis[kColourants][2][3][kResponsePoints] = {};
  double target[kColourants][kResponsePoints] = {};
  double weight[kColourants][kResponsePoints] = {};
  double penaltyGain[kColourants] = {};
  double penaltyThreshold[kColourants] = {};
  const ConvertTable* convert = nullptr;
  // Working values, kept for inspection.
  double corrected[kColourants][kMeasuredPatches] = {};
  double interpolated[kColourants][kResponsePoints] = {};
  double penalty[kColourants] = {};
  double coefficients[kColourants][2][3] = {};
  int basesUsed[kColourants][2] = {};
  double fitted[kColourants][kResponsePoints] = {};

  // Variant numbers outside 0..24 use variant 0.
  void SetModel(const DatarfCTable& table, const int32_t variants[kColourants]);
  void Run(const float measured[kColourants][kMeasuredPatches]);
};

// Solves the n x n system (row-major, stride 3) by Gauss-Jordan elimination
// along the diagonal without row exchanges. A zero pivot (or one below 1e-12
// of the largest diagonal element, where rounding hides the zero) drops the last
// basis and solves the (n - 1) x (n - 1) system instead; coefficients past
// the ones solved are 0. Returns the bases used.
int SolveNormalEquations(const double matrix[9], const double rhs[3], int n, double out[3]);

// The curve builder: two sets of responses and gradations (1 nominal, 2
// measured), the adjustments, the top flag and the four output curves.
class DCS_Gamma {
 public:
  virtual ~DCS_Gamma() = default;

  void SetUp(const TargetDensityTable& target, const GradatDensityTable& nominal,
             const double fitted[kColourants][kResponsePoints]);
  // 0 selects the nominal set, anything else the measured one.
  void SelectSet(int curveSet);
  void SetTopFlag(bool top);
  // Four groups of three steps (clamped to -3..3).
  void SetAdjustments(const int32_t steps[kColourants][3]);
  // The four curves, 256 bytes each, C, M, Y, K.
  void Build(uint8_t out[kColourants][256]);

 private:
  void ApplyAdjustments();

  TargetGradation m_gradation[2][kColourants];
  DensityResponseCurve m_response[2][kColourants];
  GradationAdjust m_adjust[kColourants];
  int32_t m_steps[kColourants][3] = {};
  int m_set = 1;  // index of the selected set: 0 nominal, 1 measured
  bool m_top = false;
  bool m_setUp = false;
  TargetDensityTable m_target{};
  uint8_t m_curves[kColourants][256] = {};
  bool m_valid = false;
};

}  // namespace ktrv::colourengine
