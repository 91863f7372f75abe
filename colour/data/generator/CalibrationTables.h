// The calibration tables, from a density model of the same printer: each
// toner alone on paper, Yule-Nielsen (n = 2) between the paper density and the
// solid density, with the dot gain of the colour model. Calibration brings the
// printer back to this nominal behaviour, so the targets are the model's own
// densities and the correction of measured densities is the identity.
#pragma once

#include <array>

#include "ColourDataTables.h"

namespace ktrv::colourdata::model {

// The 16 response levels and the 7 patch levels of the calibration.
inline constexpr std::array<int, 16> kResponseLevels = {0,   13,  26,  38,  51,  77,  102, 128,
                                                        153, 178, 191, 204, 217, 229, 242, 255};
inline constexpr std::array<int, 7> kPatchLevels = {0, 38, 77, 128, 178, 217, 255};

// Paper and solid density per colourant (C, M, Y, K).
inline constexpr double kPaperDensity[4] = {0.08, 0.08, 0.02, 0.08};
inline constexpr double kSolidDensity[4] = {1.55, 1.55, 1.55, 1.60};

// Density of colourant c at level 0..255 with the given dot gain at 50 %.
double ModelDensity(int colourant, double level, double gain);

// The screening condition (lookup-table pair) whose printer a calibration
// table describes: table 3 serves the requests that use pair 0.
int CalibrationCondition(int table);

// Dot-gain offset of density-fit variant v: 0 for variant 0 (also the one
// used for unknown variants), -0.06 .. -0.005 for 1..12, +0.005 .. +0.06 for 13..24.
double VariantGainOffset(int variant);

void BuildFilterConfTable(FilterConfTable& out);
void BuildDatarfCTable(int table, DatarfCTable& out);
void BuildConvertTable(ConvertTable& out);
void BuildGradatDensityTable(int table, GradatDensityTable& out);
void BuildTargetDensityTable(int table, TargetDensityTable& out);

}  // namespace ktrv::colourdata::model
