// The tables that hold given values rather than model output: the
// miscellaneous table (printer white, cone matrices, ink-limit matrix), the
// two default parameter blocks and the four black tables.
#pragma once

#include <array>

#include "ColourDataTables.h"

namespace ktrv::colourdata::model {

// XYZ to cone response (Hunt-Pointer-Estevez), rows L, M, S.
inline constexpr float kConeMatrix[3][3] = {
    {0.38971f, 0.68898f, -0.07868f}, {-0.22981f, 1.18340f, 0.04641f}, {0.0f, 0.0f, 1.0f}};
// [BKTBL index][ink-limit class]; a positive entry replaces the limit curve,
// others are added to it.
inline constexpr INT kInkLimitMatrix[4][4] = {{0, -30, -60, 0}, {0, -30, -60, 0}, {0, -30, -60, 638}, {0, 0, 0, 0}};
inline constexpr DWORD kBlackTableFlags[4] = {0x6, 0x7, 0x0, 0x0};
// The viewing white of both parameter sets: D50.
inline constexpr float kViewingWhiteXy[2] = {0.3457f, 0.3585f};

// The black-generation curve of every shipped black table, in byte levels
// (times 257 in the table): 0 up to input 89, then rising to 170 at 255.
std::array<WORD, 256> DefaultBlackCurve();

void BuildOtherTable(OtherTable& out);
// set 0: the first parameter table (hue-preserving), 1: the second (the
// source primaries and secondaries are turned onto the printer's own).
void BuildCcmParamTable(int set, CcmParamTable& out);
void BuildBlackTable(int index, BlackTable& out);

}  // namespace ktrv::colourdata::model
