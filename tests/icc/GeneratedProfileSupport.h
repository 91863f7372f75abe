// Header records and tag sets for the generated-profile tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "Profile.h"

namespace icctest {

// InitProfileHeader's record with the class and spaces set.
inline ICC_ProfileHeader Record(uint32_t deviceClass, uint32_t space, uint32_t pcs) {
  ICC_ProfileHeader record;
  EXPECT_EQ(InitProfileHeader(&record), &record);
  record.deviceClass = deviceClass;
  record.colorSpace = space;
  record.pcs = pcs;
  return record;
}

// A complete matrix/TRC tag set: sRGB-like primaries (red X as given),
// D50 white, 1,024-entry gamma 2.2 curves; the adaptation only constructed.
inline void FillMatrixSet(MatrixProfileTagSet& set, float redX = 0.4361f) {
  ASSERT_EQ(set.description.SetDescription("ccm test profile", "", "", 0, 0), 0);
  const float red[3] = {redX, 0.2225f, 0.0139f}, green[3] = {0.3851f, 0.7169f, 0.0971f},
              blue[3] = {0.1431f, 0.0606f, 0.7141f}, white[3] = {0.9642f, 1.0f, 0.8249f};
  ASSERT_EQ(set.redColorant.SetValues(1, red), 0);
  ASSERT_EQ(set.greenColorant.SetValues(1, green), 0);
  ASSERT_EQ(set.blueColorant.SetValues(1, blue), 0);
  ASSERT_EQ(set.mediaWhite.SetValues(1, white), 0);
  ASSERT_EQ(set.copyright.SetText("No copyright"), 0);
  ICC_UINT16Vector curve;
  ASSERT_EQ(curve.Resize(1024), 0);
  for (int i = 0; i < 1024; ++i) curve.SetAt(i, int32_t(std::pow(i / 1023.0, 2.2) * 65535 + 0.5));
  for (ICC_supCurve* c : {&set.redTrc, &set.greenTrc, &set.blueTrc}) ASSERT_EQ(c->SetCurveData(curve), 0);
}

// A complete output tag set of the engine's shape: 16-bit A2B0 (4 -> 3) and
// gamt (3 -> 1) of `grid` points, 8-bit B2A0 (3 -> 4, 17 points) with node
// (16, 0, 8) set to inks (255, 128, 64, 0).
inline void FillOutputSet(OutputProfileTagSet& set, int grid = 1, int gamutOutputs = 1) {
  ASSERT_EQ(set.description.SetDescription("Resident Color Profile", "", "", 0, 0), 0);
  ASSERT_EQ(set.aToB0.CreateLut(2, 4, 3, grid), 0);
  ASSERT_EQ(set.bToA0.CreateLut(1, 3, 4, 17), 0);
  ASSERT_EQ(set.gamut.CreateLut(2, 3, gamutOutputs, grid), 0);
  const float white[3] = {0.9642f, 1.0f, 0.8249f};
  ASSERT_EQ(set.mediaWhite.SetValues(1, white), 0);
  ASSERT_EQ(set.copyright.SetText("No copyright"), 0);
  const int32_t node[3] = {16, 0, 8};
  const int32_t inks[4] = {255, 128, 64, 0};
  ASSERT_EQ(set.bToA0.SetGridNode(node, inks), 0);
}

}  // namespace icctest
