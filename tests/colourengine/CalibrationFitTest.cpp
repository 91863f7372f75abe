// The calibration numerics: the natural spline and the density fit against
// values numpy computed from the same formulas (calibration_oracle.py), the
// guards of the fit, and the curves against the target they invert.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "CalibrationFit.h"
#include "CalibrationTables.h"

namespace {

using namespace ktrv::colourengine;

// calibration_oracle.py
constexpr double kSplineY[] = {0.08, 0.240824669395, 0.361164581972, 0.455791752678, 0.542611279982, 0.676076434491,
                               0.778548638224, 0.895170645444, 1.03817148455, 1.20506872324, 1.29248787197,
                               1.3744508563, 1.44738924982, 1.50504742603, 1.55715653355, 1.60060592426};
constexpr int kSplineAt[] = {0, 5, 20, 77, 100, 128, 200, 250, 255};
constexpr double kSplineValues[] = {0.08,           0.145062827164, 0.309689774115, 0.676076434491, 0.770433484206,
                                    0.895170645444, 1.35005179338,  1.58445731328,  1.60060592426};
constexpr double kLightCoefficients[] = {1.52583276324, 0.00789192118704, -0.75368748873};
constexpr double kDarkCoefficients[] = {1.5168801903, -0.0244965983459, -0.270246360337};
constexpr double kFitted[] = {0.0841835593491, 0.152472910765, 0.21064983296,  0.263665460985,
                              0.32204797469,   0.444673695812, 0.572198149639, 0.716323458337,
                              0.877235866421,  1.03303988019,  1.11710329347,  1.20348135228,
                              1.29235646949,   1.37677227153,  1.47097523752,  1.56822760147};
constexpr float kMeasured[7] = {0.09f, 0.26f, 0.43f, 0.72f, 1.03f, 1.30f, 1.56f};

double X(int point) { return kResponseLevels[point] / 255.0; }

TEST(DcsSpline, NaturalSplineAgreesWithNumpy) {
  DcsSpline spline(kResponsePoints);
  for (int i = 0; i < kResponsePoints; ++i) {
    spline.SetX(i, float(X(i)));
    spline.SetY(i, float(kSplineY[i]));
  }
  for (size_t i = 0; i < std::size(kSplineAt); ++i) {
    EXPECT_NEAR(spline.Evaluate(kSplineAt[i] / 255.0f), kSplineValues[i], 2e-6) << kSplineAt[i];
  }
  // Outside its points the end values; indexes outside are ignored.
  EXPECT_FLOAT_EQ(spline.Evaluate(-1.0f), float(kSplineY[0]));
  EXPECT_FLOAT_EQ(spline.Evaluate(2.0f), float(kSplineY[15]));
  spline.SetY(99, 7.0f);
  spline.SetY(-1, 7.0f);
  EXPECT_NEAR(spline.Evaluate(128 / 255.0f), kSplineValues[5], 2e-6);
  // Points on top of each other evaluate without dividing by zero.
  DcsSpline flat(3);
  for (int i = 0; i < 3; ++i) flat.SetX(i, 0.5f), flat.SetY(i, float(i));
  EXPECT_TRUE(std::isfinite(flat.Evaluate(0.5f)));
}

// A fit model whose every colourant has the oracle's bases: light
// 0.05 + x^0.9, 1, x(1 - x); dark 0.05 + x^1.1, 1, x^2(1 - x); targets 0,
// weights 1, no penalty.
std::unique_ptr<DatarfCTable> OracleModel() {
  auto table = std::make_unique<DatarfCTable>();
  std::memset(table.get(), 0, sizeof *table);
  for (int c = 0; c < 4; ++c) {
    for (int v = 0; v < DATARF_C_VARIANTS; ++v) {
      for (int m = 0; m < 16; ++m) {
        const double x = X(m);
        table->basis[0][c][v][0][m] = 0.05 + std::pow(x, 0.9);
        table->basis[0][c][v][1][m] = 1.0;
        table->basis[0][c][v][2][m] = x * (1 - x);
        table->basis[1][c][v][0][m] = 0.05 + std::pow(x, 1.1);
        table->basis[1][c][v][1][m] = 1.0;
        table->basis[1][c][v][2][m] = x * x * (1 - x);
      }
    }
    for (int m = 0; m < 16; ++m) table->record[c].weight[m] = 1.0;
    table->record[c].penaltyThreshold = 0.1;
  }
  return table;
}

TEST(DensityFit, WeightedLeastSquaresAgreeWithNumpy) {
  std::unique_ptr<DatarfCTable> model = OracleModel();
  auto fit = std::make_unique<DensityFit>();
  const int32_t variants[4] = {0, 3, 30, -1};  // 30 and -1 use variant 0
  fit->SetModel(*model, variants);
  float measured[4][7];
  for (auto& row : measured) std::copy(std::begin(kMeasured), std::end(kMeasured), row);
  fit->Run(measured);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(fit->basesUsed[c][0], 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(fit->coefficients[c][0][i], kLightCoefficients[i], 1e-6);
      EXPECT_NEAR(fit->coefficients[c][1][i], kDarkCoefficients[i], 1e-6);
    }
    for (int m = 0; m < 16; ++m) EXPECT_NEAR(fit->fitted[c][m], kFitted[m], 1e-6) << m;
  }
}

TEST(DensityFit, SingularBasisDropsToTheOthers) {
  // A third basis function equal to the first makes the normal matrix
  // singular: the fit goes on with the first two.
  std::unique_ptr<DatarfCTable> model = OracleModel();
  std::unique_ptr<DatarfCTable> twoBases = OracleModel();
  for (int c = 0; c < 4; ++c) {
    for (int bank = 0; bank < 2; ++bank) {
      for (int m = 0; m < 16; ++m) {
        model->basis[bank][c][0][2][m] = model->basis[bank][c][0][0][m];
        twoBases->basis[bank][c][0][2][m] = 0.0;
      }
    }
  }
  const int32_t variants[4] = {};
  float measured[4][7];
  for (auto& row : measured) std::copy(std::begin(kMeasured), std::end(kMeasured), row);
  auto fit = std::make_unique<DensityFit>();
  fit->SetModel(*model, variants);
  fit->Run(measured);
  auto reference = std::make_unique<DensityFit>();
  reference->SetModel(*twoBases, variants);
  reference->Run(measured);
  EXPECT_EQ(fit->basesUsed[0][0], 2);
  EXPECT_EQ(reference->basesUsed[0][0], 2);
  for (int m = 0; m < 16; ++m) {
    ASSERT_TRUE(std::isfinite(fit->fitted[0][m]));
    EXPECT_NEAR(fit->fitted[0][m], reference->fitted[0][m], 1e-9) << m;
  }
  // A system that is wholly singular gives zero coefficients.
  const double zero[9] = {}, rhs[3] = {1, 2, 3};
  double out[3] = {9, 9, 9};
  EXPECT_EQ(SolveNormalEquations(zero, rhs, 3, out), 0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[2], 0.0);
}

TEST(DensityFit, GuardsAgainstDegenerateData) {
  struct Case {
    const char* name;
    float measured[7];
    double target, gain;
  } cases[] = {
      // Zero targets with a penalty gain: no division by a zero target.
      {"zero targets", {0.09f, 0.26f, 0.43f, 0.72f, 1.03f, 1.30f, 1.56f}, 0.0, 5.0},
      // Seven equal densities: the correction has no range to place them in.
      {"equal densities", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1.0, 5.0},
      {"all zero", {}, 0.0, 0.0},
  };
  auto convert = std::make_unique<ConvertTable>();
  ktrv::colourdata::model::BuildConvertTable(*convert);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DatarfCTable> model = OracleModel();
    for (auto& record : model->record) {
      for (double& t : record.target) t = c.target;
      record.penaltyGain = c.gain;
    }
    auto fit = std::make_unique<DensityFit>();
    const int32_t variants[4] = {};
    fit->SetModel(*model, variants);
    fit->convert = convert.get();
    float measured[4][7];
    for (auto& row : measured) std::copy(std::begin(c.measured), std::end(c.measured), row);
    fit->Run(measured);
    for (int m = 0; m < 16; ++m) {
      ASSERT_TRUE(std::isfinite(fit->fitted[0][m])) << m;
      ASSERT_GE(fit->fitted[0][m], 0.0) << m;
    }
    EXPECT_TRUE(std::isfinite(fit->penalty[0]));
  }
}

TEST(DensityFit, ADipIsSmoothedToTheNearerNeighbour) {
  // One basis function with a dip at point 5: the fit reproduces it, and the
  // smoothing gives point 5 its nearer neighbour's value.
  std::unique_ptr<DatarfCTable> model = OracleModel();
  for (int bank = 0; bank < 2; ++bank) {
    for (int m = 0; m < 16; ++m) {
      model->basis[bank][0][0][0][m] = 0.1 + X(m) * (m == 5 ? 0.5 : 1.5);
      model->basis[bank][0][0][1][m] = 0.0;
      model->basis[bank][0][0][2][m] = 0.0;
    }
  }
  const int32_t variants[4] = {};
  auto fit = std::make_unique<DensityFit>();
  fit->SetModel(*model, variants);
  float measured[4][7];
  for (auto& row : measured) std::copy(std::begin(kMeasured), std::end(kMeasured), row);
  fit->Run(measured);
  EXPECT_EQ(fit->basesUsed[0][0], 1);
  const double* f = fit->fitted[0];
  EXPECT_TRUE(f[5] == f[4] || f[5] == f[6]);
  for (int m = 1; m < 16; ++m) EXPECT_GE(f[m], f[m - 1] - 1e-12) << m;
}

TEST(GradationAdjust, StepsAtTheirLevels) {
  GradationAdjust adjust;
  const int32_t steps[3] = {0, 3, 0};
  adjust.Set(steps, 0.08f, 1.5f);
  // (128 / 255)^(2/3) x 0.025 x 1.5 x 3
  EXPECT_NEAR(adjust.Evaluate(128 / 255.0f), 0.0711, 5e-5);
  EXPECT_NEAR(adjust.Evaluate(0.0f), 0.0, 1e-9);
  EXPECT_NEAR(adjust.Evaluate(1.0f), 0.0, 1e-9);
  const int32_t beyond[3] = {9, -9, 0};  // clamped to 3, -3
  adjust.Set(beyond, 0.08f, 1.5f);
  EXPECT_NEAR(adjust.Evaluate(51 / 255.0f), std::pow(51 / 255.0, 2.0 / 3.0) * 0.025 * 1.5 * 3, 1e-6);
  EXPECT_NEAR(adjust.Evaluate(128 / 255.0f), -0.0711, 5e-5);
}

TEST(TargetGradation, AboveThePrintersMaximumTheUpperLevelIs204) {
  // A target whose last density exceeds the printer's maximum, upper level
  // 255: the re-spline stops at 204 and ends on the printer's maximum.
  TargetDensityColourant table{};
  for (int i = 0; i < 16; ++i) table.density[i] = uint8_t(10 + 12 * i);  // up to 1.90
  table.shapeMode = 1;
  table.lowerLevel = 51;
  table.upperLevel = 255;
  DensityResponseCurve response;  // 0.1 .. 1.5
  TargetGradation gradation;
  gradation.SetFromTable(table, response);
  const float* t = gradation.Table();
  EXPECT_NEAR(t[255], 1.5f, 1e-6);
  EXPECT_NEAR(t[0], 0.1f, 1e-6);
  EXPECT_NEAR(t[150], 0.10 + 0.12 * 150 / 17.0, 1e-3);  // the gradation itself between the levels
  for (int j = 1; j < 256; ++j) EXPECT_GE(t[j], t[j - 1]);
}

// The curve builder fed from the colour data's own calibration tables, with
// the densities of a printer that prints darker than nominal.
struct ModelCurves {
  TargetDensityTable target{};
  GradatDensityTable nominal{};
  std::unique_ptr<DatarfCTable> model = std::make_unique<DatarfCTable>();
  std::unique_ptr<ConvertTable> convert = std::make_unique<ConvertTable>();
  std::unique_ptr<DensityFit> fit = std::make_unique<DensityFit>();

  explicit ModelCurves(double gainOffset) {
    namespace cm = ktrv::colourdata::model;
    cm::BuildTargetDensityTable(1, target);
    cm::BuildGradatDensityTable(1, nominal);
    cm::BuildDatarfCTable(1, *model);
    cm::BuildConvertTable(*convert);
    const int32_t variants[4] = {};
    fit->SetModel(*model, variants);
    fit->convert = convert.get();
    float measured[4][7];
    const int levels[7] = {0, 38, 77, 128, 178, 217, 255};
    for (int c = 0; c < 4; ++c) {
      for (int p = 0; p < 7; ++p) {
        measured[c][p] = float(cm::ModelDensity(c, levels[p], 0.12 + gainOffset));
      }
    }
    fit->Run(measured);
  }
};

TEST(DcsGamma, CurvesBringTheFittedResponseOntoTheTarget) {
  ModelCurves data(0.05);
  auto gamma = std::make_unique<DCS_Gamma>();
  gamma->SetUp(data.target, data.nominal, data.fit->fitted);
  gamma->SelectSet(1);
  uint8_t curves[4][256];
  gamma->Build(curves);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    DensityResponseCurve response;
    for (int i = 0; i < 16; ++i) response.SetY(i, float(data.fit->fitted[c][i]));
    TargetGradation gradation;
    gradation.SetFromTable(data.target.colourant[c], response);
    const float* r = response.Table();
    const float* t = gradation.Table();
    EXPECT_EQ(curves[c][0], 0);
    EXPECT_EQ(curves[c][1], 0);
    for (int j = 2; j < 256; ++j) {
      // The level at which the printed density meets the target.
      if (t[j] <= r[0] || t[j] >= r[255]) continue;
      int k = 0;
      while (k < 254 && r[k + 1] < t[j]) ++k;
      const double level = r[k + 1] > r[k] ? k + (t[j] - r[k]) / (r[k + 1] - r[k]) : k;
      ASSERT_NEAR(curves[c][j], level, 1.0) << j;
    }
    // Darker than nominal: less ink for the same target in the mid-tones.
    EXPECT_LT(curves[c][128], 128);
  }
}

TEST(DcsGamma, SetsFlagsAndAdjustments) {
  ModelCurves data(0.0);
  auto gamma = std::make_unique<DCS_Gamma>();
  gamma->SetUp(data.target, data.nominal, data.fit->fitted);
  uint8_t plain[4][256], top[4][256], adjusted[4][256], nominal[4][256];
  gamma->Build(plain);
  gamma->SetTopFlag(true);
  gamma->Build(top);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(top[c][255], 255);
  gamma->SetTopFlag(false);
  const int32_t steps[4][3] = {{0, 3, 0}, {0, 0, 0}, {0, -3, 0}, {0, 0, 0}};
  gamma->SetAdjustments(steps);
  gamma->Build(adjusted);
  EXPECT_GT(adjusted[0][128], plain[0][128]);  // more density asked for, more ink
  EXPECT_LT(adjusted[2][128], plain[2][128]);
  EXPECT_EQ(std::memcmp(adjusted[1], plain[1], 256), 0);
  gamma->SelectSet(0);
  gamma->Build(nominal);
  // The nominal response against its own target: close to the identity.
  for (int j = 2; j < 256; ++j) EXPECT_NEAR(nominal[1][j], j, 3) << j;

  // With the clamp flag, no entry goes past the level at which the printer
  // reaches the target's last density.
  TargetDensityTable clamped = data.target;
  for (auto& colourant : clamped.colourant) {
    colourant.clampFlag = 1;
    colourant.density[15] = uint8_t(colourant.density[15] * 0.8);
  }
  gamma->SetUp(clamped, data.nominal, data.fit->fitted);
  gamma->SelectSet(0);
  uint8_t limited[4][256];
  gamma->Build(limited);
  for (int c = 0; c < 4; ++c) {
    DensityResponseCurve response;
    for (int i = 0; i < 16; ++i) response.SetY(i, data.nominal.density[c][i] * 0.01f);
    const float* r = response.Table();
    const float last = clamped.colourant[c].density[15] * 0.01f;
    int limit = 0;
    for (int k = 1; k < 256; ++k) {
      if (std::fabs(r[k] - last) <= std::fabs(r[limit] - last)) limit = k;
    }
    for (int j = 0; j < 256; ++j) ASSERT_LE(limited[c][j], limit) << c << " " << j;
    EXPECT_EQ(limited[c][255], limit);
  }
}

}  // namespace
