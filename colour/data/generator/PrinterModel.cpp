#include "PrinterModel.h"

#include <algorithm>
#include <cmath>

namespace ktrv::colourdata::model {

namespace {

constexpr double kEpsilon = 0.008856;
constexpr double kKappa = 903.29;
constexpr double kSlope = 7.787;
constexpr double kOffset = 0.13793103;

double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : kSlope * t + kOffset; }

double LabFInverse(double f) {
  double cube = f * f * f;
  return cube > kEpsilon ? cube : (f - kOffset) / kSlope;
}

// Invented solids and overprints, CIELAB relative to the paper. Index bits:
// 1 cyan, 2 magenta, 4 yellow, 8 black. Each added toner darkens every XYZ
// channel, so more toner never gives a lighter colour.
constexpr Lab kPrimaries[16] = {
    {100.0, 0.0, 0.0},     // paper
    {55.0, -37.0, -48.0},  // C
    {48.0, 74.0, -3.0},    // M
    {25.0, 20.0, -40.0},   // CM (blue)
    {89.0, -5.0, 90.0},    // Y
    {50.0, -62.0, 24.0},   // CY (green)
    {47.0, 68.0, 46.0},    // MY (red)
    {22.0, 1.0, 4.0},      // CMY
    {18.0, 0.0, 1.0},      // K
    {15.0, -6.0, -3.0},    // CK
    {14.0, 8.0, -2.0},     // MK
    {11.0, 3.0, -7.0},     // CMK
    {17.0, -1.0, 8.0},     // YK
    {13.0, -7.0, 3.0},     // CYK
    {13.0, 7.0, 4.0},      // MYK
    {9.0, 0.0, 0.0},       // CMYK
};

// Dot gain at 50 % of the nominal condition (resolution class 1, one-bit
// screen); with it the density model meets the default calibration patch
// densities within 0.04. Gains stay below 0.25 everywhere, so that the
// effective coverage keeps rising.
constexpr std::array<double, 4> kNominalGain = {0.12, 0.12, 0.14, 0.12};
// Finer screens gain more, two-bit screens less.
constexpr double kConditionGainFactor[kConditions] = {1.25, 1.0, 0.75};

}  // namespace

Lab XyzToLab(const Xyz& xyz, const Xyz& white) {
  double x = xyz[0] / white[0], y = xyz[1] / white[1], z = xyz[2] / white[2];
  double fy = LabF(y);
  double l = y > kEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kKappa * y;
  return {l, 500.0 * (LabF(x) - fy), 200.0 * (fy - LabF(z))};
}

Xyz LabToXyz(const Lab& lab, const Xyz& white) {
  double t = std::pow((lab[0] + 16.0) / 116.0, 3.0);
  double y, fy;
  if (t > kEpsilon) {
    y = t;
    fy = std::cbrt(t);
  } else {
    y = lab[0] / kKappa;
    fy = kSlope * y + kOffset;
  }
  double x = LabFInverse(lab[1] / 500.0 + fy);
  double z = LabFInverse(fy - lab[2] / 200.0);
  return {x * white[0], y * white[1], z * white[2]};
}

std::array<double, 4> ConditionDotGain(int condition) {
  double factor = kConditionGainFactor[std::clamp(condition, 0, kConditions - 1)];
  std::array<double, 4> gain;
  for (int i = 0; i < 4; ++i) gain[i] = kNominalGain[i] * factor;
  return gain;
}

double EffectiveCoverage(double a, double gain) {
  a = std::clamp(a, 0.0, 1.0);
  return a + 4.0 * gain * a * (1.0 - a);
}

InkModel::InkModel(const std::array<double, 4>& dotGain) : m_gain(dotGain) {
  const Xyz unit = {1.0, 1.0, 1.0};
  for (int i = 0; i < 16; ++i) {
    Xyz r = LabToXyz(kPrimaries[i], unit);
    for (int ch = 0; ch < 3; ++ch) m_root[i][ch] = std::pow(r[ch], 1.0 / kYuleNielsenN);
  }
}

Lab InkModel::PrimaryLab(int index) { return kPrimaries[index & 15]; }

Xyz InkModel::Forward(const Inks& inks) const {
  double e[4];
  for (int i = 0; i < 4; ++i) e[i] = EffectiveCoverage(inks[i], m_gain[i]);
  // Demichel weights: the fraction of the area covered by exactly the toners of each index.
  double wCm[4] = {(1 - e[0]) * (1 - e[1]), e[0] * (1 - e[1]), (1 - e[0]) * e[1], e[0] * e[1]};
  double wYk[4] = {(1 - e[2]) * (1 - e[3]), e[2] * (1 - e[3]), (1 - e[2]) * e[3], e[2] * e[3]};
  double sum[3] = {0, 0, 0};
  for (int yk = 0; yk < 4; ++yk) {
    for (int cm = 0; cm < 4; ++cm) {
      double w = wCm[cm] * wYk[yk];
      const double* root = m_root[yk * 4 + cm];
      sum[0] += w * root[0];
      sum[1] += w * root[1];
      sum[2] += w * root[2];
    }
  }
  Xyz out;
  for (int ch = 0; ch < 3; ++ch) {
    double r = kYuleNielsenN == 2.0 ? sum[ch] * sum[ch] : std::pow(sum[ch], kYuleNielsenN);
    out[ch] = r * kPaperWhite[ch];
  }
  return out;
}

Lab InkModel::ForwardLab(const Inks& inks) const { return XyzToLab(Forward(inks), kPaperWhite); }

Inks Separate(const SeparationRule& rule, const Cmy& colour) {
  double c = std::clamp(colour[0], 0.0, 1.0);
  double m = std::clamp(colour[1], 0.0, 1.0);
  double y = std::clamp(colour[2], 0.0, 1.0);
  double k = 0;
  if (rule.blackGeneration) {
    double g = std::min({c, m, y});
    if (g > rule.blackStart) {
      double x = (g - rule.blackStart) / (1.0 - rule.blackStart);
      double shape = rule.blackShape == BlackShape::kSmoothStep ? x * x * (3.0 - 2.0 * x) : 1.0 - (1.0 - x) * (1.0 - x);
      k = rule.blackMax * shape;
      // The shipped rules remove at most g, so the clamp only guards rounding.
      c = std::max(0.0, c - rule.underColourRemoval * k);
      m = std::max(0.0, m - rule.underColourRemoval * k);
      y = std::max(0.0, y - rule.underColourRemoval * k);
    }
  }
  double colourTotal = c + m + y;
  double total = colourTotal + k;
  if (total > rule.inkLimitKnee && colourTotal > 0) {
    double knee = rule.inkLimitKnee;
    double compressed = knee + (total - knee) * (rule.totalInkLimit - knee) / (3.0 - knee);
    double scale = std::max(0.0, std::min(compressed, rule.totalInkLimit) - k) / colourTotal;
    c *= scale;
    m *= scale;
    y *= scale;
  }
  return {c, m, y, k};
}

SeparationRule LutSeparation(int set, int variant) {
  SeparationRule rule;
  if (set == 0) {
    // Three inks: the CMY values go out as they are; the consumer adds black
    // and limits the total with the black tables. The second table already
    // keeps to the limit, for consumers that do not, compressing totals above
    // 200 %.
    if (variant != 0) {
      rule.inkLimitKnee = 2.0;
      rule.totalInkLimit = kInkLimit;
    }
    return rule;
  }
  // Four inks: both rules stay below the limit on their own (at most 244 %
  // and 220 %); the knee just below the limit only guards it.
  rule.blackGeneration = true;
  rule.inkLimitKnee = (kInkLimitBytes - 12) / 255.0;
  rule.totalInkLimit = kInkLimit;
  if (variant == 0) {
    // Medium grey-component replacement: black from 30 % grey on, about half
    // of it taken out of C, M and Y.
    rule.blackStart = 0.3;
    rule.blackMax = 1.0;
    rule.blackShape = BlackShape::kSmoothStep;
    rule.underColourRemoval = 0.52;
  } else {
    // Heavy replacement: black from 10 % grey on, rising fast, 60 % of it
    // taken out of C, M and Y.
    rule.blackStart = 0.1;
    rule.blackMax = 1.0;
    rule.blackShape = BlackShape::kEaseOut;
    rule.underColourRemoval = 0.6;
  }
  return rule;
}

}  // namespace ktrv::colourdata::model
