#include "CalibrationTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PrinterModel.h"

namespace ktrv::colourdata::model {

namespace {

double NominalGain(int table, int colourant) { return ConditionDotGain(CalibrationCondition(table))[colourant]; }

BYTE DensityByte(double density) { return static_cast<BYTE>(std::lround(std::clamp(density * 100.0, 0.0, 255.0))); }

}  // namespace

double ModelDensity(int colourant, double level, double gain) {
  double coverage = EffectiveCoverage(level / 255.0, gain);
  // Solid reflectance relative to the paper, to the power 1/n.
  double solidRoot = std::pow(10.0, -(kSolidDensity[colourant] - kPaperDensity[colourant]) / kYuleNielsenN);
  double root = (1.0 - coverage) + coverage * solidRoot;
  return kPaperDensity[colourant] - kYuleNielsenN * std::log10(root);
}

int CalibrationCondition(int table) { return table == 3 ? 0 : std::clamp(table, 0, kConditions - 1); }

double VariantGainOffset(int variant) {
  if (variant <= 0 || variant >= DATARF_C_VARIANTS) return 0.0;
  return variant <= 12 ? -0.005 * (13 - variant) : 0.005 * (variant - 12);
}

void BuildFilterConfTable(FilterConfTable& out) {
  std::memset(&out, 0, sizeof out);
  // The reference patches of the nominal printer (resolution class 1, one bit).
  const std::array<double, 4> gain = ConditionDotGain(1);
  for (int c = 0; c < 4; ++c)
    for (int p = 0; p < 7; ++p) out.patchDensity[c][p] = static_cast<float>(ModelDensity(c, kPatchLevels[p], gain[c]));
}

void BuildDatarfCTable(int table, DatarfCTable& out) {
  std::memset(&out, 0, sizeof out);
  // Basis of both fits: the variant's density response (scale), a constant
  // (paper shift) and a mid-tone bump x (1 - x) (gain change). The first is
  // never zero, as the fit compares the second against it.
  for (int bank = 0; bank < 2; ++bank) {
    for (int c = 0; c < 4; ++c) {
      for (int v = 0; v < DATARF_C_VARIANTS; ++v) {
        double gain = NominalGain(table, c) + VariantGainOffset(v);
        for (int m = 0; m < 16; ++m) {
          double x = kResponseLevels[m] / 255.0;
          out.basis[bank][c][v][0][m] = ModelDensity(c, kResponseLevels[m], gain);
          out.basis[bank][c][v][1][m] = 1.0;
          out.basis[bank][c][v][2][m] = x * (1.0 - x);
        }
      }
    }
  }
  // Targets are the nominal response; with penalty gain 0 the fit follows the
  // measurements alone.
  for (int c = 0; c < 4; ++c) {
    DatarfCRecord& record = out.record[c];
    for (int m = 0; m < 16; ++m) {
      record.target[m] = ModelDensity(c, kResponseLevels[m], NominalGain(table, c));
      record.weight[m] = 1.0;
    }
    record.penaltyGain = 0.0;
    record.penaltyThreshold = 0.1;
  }
}

void BuildConvertTable(ConvertTable& out) {
  std::memset(&out, 0, sizeof out);
  // Identity: both position tables map each index to itself, full weight on
  // the second set, no gain and no clamp, patches 1..5 for the scale.
  for (int set = 0; set < 2; ++set)
    for (int c = 0; c < 4; ++c)
      for (int p = 0; p < 7; ++p)
        for (int i = 0; i < 256; ++i) out.set[set][c][p][i] = static_cast<BYTE>(i);
  for (int c = 0; c < 4; ++c) {
    for (int p = 0; p < 7; ++p) out.blendWeight[c][p] = 1.0f;
    out.colourant[c] = {1.0f, 5.0f, 0.0f, 0.0f};
  }
}

void BuildGradatDensityTable(int table, GradatDensityTable& out) {
  for (int c = 0; c < 4; ++c)
    for (int m = 0; m < 16; ++m)
      out.density[c][m] = DensityByte(ModelDensity(c, kResponseLevels[m], NominalGain(table, c)));
}

void BuildTargetDensityTable(int table, TargetDensityTable& out) {
  for (int c = 0; c < 4; ++c) {
    TargetDensityColourant& target = out.colourant[c];
    for (int i = 0; i < 16; ++i) target.density[i] = DensityByte(ModelDensity(c, 17 * i, NominalGain(table, c)));
    target.shapeMode = 1;
    target.lowerLevel = 51;
    target.upperLevel = 255;
    target.clampFlag = 0;
  }
}

}  // namespace ktrv::colourdata::model
