// The one image that holds every table of the module: the generator writes it
// as a file, the module carries that file in its read-only data and points
// into it. Kinds follow each other in a fixed order with no padding, so the
// file is exactly this record.
#pragma once

#include "ColourDataTables.h"

namespace ktrv::colourdata {

// Lookup-table sets: set A serves ink set 3 (three inks), set B every other.
inline constexpr int kLutSetThreeInks = 0;
inline constexpr int kLutSetFourInks = 1;
inline constexpr int kLutPairs = 3;
inline constexpr int kCalibrationTables = 4;

struct TableImage {
  OtherTable other;
  CcmParamTable ccmParam[2];
  BlackTable black[4];
  CcmLutTable ccmLut[2][2 * kLutPairs];  // [set][2 x pair + (variant flag != 0)]
  FilterConfTable filterConf;
  DatarfCTable datarfC[kCalibrationTables];
  ConvertTable convert[kCalibrationTables];
  GradatDensityTable gradatDensity[kCalibrationTables];
  TargetDensityTable targetDensity[kCalibrationTables];
};
static_assert(sizeof(TableImage) ==
                  392256 + 2 * 240 + 4 * 1040 + 12 * 57728 + 800 + 4 * 77888 + 4 * 14512 + 4 * 64 + 4 * 80,
              "no padding between tables");
static_assert(sizeof(TableImage) == 1460608);

}  // namespace ktrv::colourdata
