// The invented printer behind the shipped colour tables. Nothing here was
// measured: four toners (cyan, magenta, yellow, black) on white paper whose
// solids and overprints have made-up CIELAB values, mixed by a
// Yule-Nielsen-modified Neugebauer model (n = 2) with mechanical dot gain per
// toner, plus the rules that turn a virtual CMY colour into toner amounts
// (black generation, under-colour removal, total ink limit). The same
// single-toner model with the same dot gain gives the calibration densities.
// colour/data/README.md documents every number.
#pragma once

#include <array>

namespace ktrv::colourdata::model {

using Xyz = std::array<double, 3>;
using Lab = std::array<double, 3>;
using Cmy = std::array<double, 3>;   // virtual colour, 0..1 each
using Inks = std::array<double, 4>;  // C, M, Y, K amounts, 0..1 each (1 = solid)

// The paper: D50, the printer white of the tables.
inline constexpr Xyz kPaperWhite = {0.96422, 1.0, 0.82521};
inline constexpr double kYuleNielsenN = 2.0;

// CIELAB with the colour engine's own constants, so that the tables and the
// engine agree on every node.
Lab XyzToLab(const Xyz& xyz, const Xyz& white);
Xyz LabToXyz(const Lab& lab, const Xyz& white);

// Screening conditions, one per lookup-table pair: 0 = resolution class 0 and
// every request without a table of its own (the finest screen, most gain),
// 1 = resolution class 1 with one-bit screens, 2 = resolution class 1 with
// two-bit screens (least gain).
inline constexpr int kConditions = 3;
// Dot gain at 50 % per toner (C, M, Y, K) for a condition.
std::array<double, 4> ConditionDotGain(int condition);

// Effective coverage of a nominal coverage a: a + 4 g a (1 - a).
double EffectiveCoverage(double a, double gain);

class InkModel {
 public:
  explicit InkModel(const std::array<double, 4>& dotGain);
  // XYZ of a toner mix on paper (paper white = kPaperWhite).
  Xyz Forward(const Inks& inks) const;
  Lab ForwardLab(const Inks& inks) const;
  // CIELAB of the 16 solids and overprints (index bits: 1 C, 2 M, 4 Y, 8 K).
  static Lab PrimaryLab(int index);

 private:
  std::array<double, 4> m_gain;
  double m_root[16][3];  // primary reflectance per XYZ channel, to the power 1/n
};

// Shapes of the black-generation curve over x = 0..1; both are flat at x = 1,
// so that colours next to the darkest black keep their hue order.
enum class BlackShape {
  kSmoothStep,  // 3 x^2 - 2 x^3: slow start, slow finish
  kEaseOut,     // 1 - (1 - x)^2: fast start, slow finish
};

// How a virtual CMY colour becomes toner amounts: g = min(c, m, y);
// K = blackMax x shape((g - blackStart) / (1 - blackStart)) above blackStart,
// else 0; C, M, Y = c, m, y - underColourRemoval x K (never below 0). Then a
// total T = C + M + Y + K above the knee is compressed linearly,
// T' = knee + (T - knee) (limit - knee) / (3 - knee), by scaling C, M and Y
// together: the darkest corner of the cube (T = 3 at most for every rule with
// underColourRemoval >= 1/3) lands on the limit, and distinct colours stay
// distinct (a plain cut at the limit would print a whole region alike).
struct SeparationRule {
  bool blackGeneration = false;
  double blackStart = 0;
  double blackMax = 0;
  BlackShape blackShape = BlackShape::kSmoothStep;
  double underColourRemoval = 0;
  double inkLimitKnee = 4;   // in full toners
  double totalInkLimit = 4;  // in full toners; 4 means no limit
};

Inks Separate(const SeparationRule& rule, const Cmy& colour);

// The total ink limit of the limited tables: 250 % (638 on the scale where
// 255 is one toner) less two levels, so that four toners rounded to bytes
// never exceed 638.
inline constexpr int kInkLimitBytes = 638;
inline constexpr double kInkLimit = (kInkLimitBytes - 2) / 255.0;

// The rule of each lookup table: set 0 (three inks) or 1 (four inks), variant
// 0 or 1 (the second table of a pair).
SeparationRule LutSeparation(int set, int variant);

}  // namespace ktrv::colourdata::model
