// Conversion parameters: the merge by mode, the lookup table's adjustments
// with their limits, and crafted hostile caller's blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ConversionParams.h"

namespace {

using namespace ktrv::colourengine;

// Blocks whose every byte of a part tells where it came from.
CcmParamBlock Filled(unsigned char byte, float mode) {
  // Fills every byte with the tag first, so any part the merge copies byte for byte, such as byte
  // 68, still shows its source. The marker is then set, since a caller's block without it is not
  // taken. The float fields are rewritten as the tag's float value (1.0f or 2.0f), because Parts
  // compares them with 2.0f, which the raw 0x02 byte pattern would never equal.
  CcmParamBlock b;
  std::memset(&b, byte, sizeof b);
  b.mergeMode = mode;
  b.marker = CCM_PARAM_MARKER;
  // Floats the model reads must be finite for a caller's block to count.
  for (auto& c : b.gammaScale) c[0] = c[1] = byte;
  for (auto& p : b.primaryXy) p[0] = p[1] = byte;
  b.whiteXy[0] = b.whiteXy[1] = byte;
  b.viewingWhiteXy[0] = b.viewingWhiteXy[1] = byte;
  for (float& w : b.whiteShiftWeight) w = byte;
  return b;
}

// Reads one raw byte of the block. Parts uses it for byte 68, and the no-defaults case uses it to
// check that the output was not written.
unsigned char At(const CcmParamBlock& b, size_t offset) { return reinterpret_cast<const unsigned char*>(&b)[offset]; }

// Where parts A (its first gamma), B (byte 68) and C (the viewing white) came
// from: 'U' the caller's block (2), 'D' the defaults (1).
std::string Parts(const CcmParamBlock& merged) {
  // Gives one letter per part, in the order A, B, C. For example, mode 5 takes A and C from the
  // caller, which gives "UDU".
  std::string out;
  out += merged.gammaScale[0][0] == 2.0f ? 'U' : 'D';
  out += At(merged, 68) == 2 ? 'U' : 'D';
  out += merged.viewingWhiteXy[0] == 2.0f ? 'U' : 'D';
  return out;
}

// Modes 1 to 3 each take one part and modes 4 to 6 take pairs, so modes are not bit masks.
// Fractions are truncated: 7.9 acts as 7 and 3.5 as 3. Modes of 8 and above, and negative modes,
// take only the defaults.
TEST(MergeParams, ModesPickParts) {
  const CcmParamBlock defaults = Filled(1, 0.0f);
  struct Case {
    float mode;
    const char* parts;
  } cases[] = {{0.0f, "DDD"}, {1.0f, "UDD"}, {2.0f, "DUD"}, {3.0f, "DDU"}, {4.0f, "UUD"}, {5.0f, "UDU"},
               {6.0f, "DUU"}, {7.0f, "UUU"}, {7.9f, "UUU"}, {3.5f, "DDU"}, {8.0f, "DDD"}, {-1.0f, "DDD"},
               {-0.5f, "DDD"}, {1e30f, "DDD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const CcmParamBlock caller = Filled(2, c.mode);
    // Zero-filled so that a word0 still at 0 afterwards proves the merge left bytes 0-3 alone.
    CcmParamBlock merged{};
    ASSERT_EQ(MergeParams(merged, &defaults, &caller), 0);
    EXPECT_EQ(Parts(merged), c.parts);
    EXPECT_EQ(merged.mergeMode, c.mode);  // the caller's mode is kept
    EXPECT_EQ(merged.word0, 0u);          // bytes 0-3 are not written
  }
}

TEST(MergeParams, AbsentOrUnusableCallerTakesTheDefaults) {
  const CcmParamBlock defaults = Filled(1, 0.0f);
  CcmParamBlock integerMode = Filled(2, 0.0f);
  // Copying the integer 1's bits into the float gives a tiny denormal, not 1.0f.
  const uint32_t one = 1;  // the integer 1, a tiny float
  std::memcpy(&integerMode.mergeMode, &one, 4);
  CcmParamBlock noMarker = Filled(2, 7.0f);
  noMarker.marker = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    CcmParamBlock caller;
  } cases[] = {
      {"integer 1 as mode", integerMode}, {"no marker", noMarker},
      {"NaN mode", Filled(2, nan)},        {"infinite mode", Filled(2, inf)},
  };
  // Non-finite floats the model reads, one at a time.
  const size_t floatOffsets[] = {8, 12, 36, 60, 192, 196, 216, 224};
  // Starts from the named cases and then appends one block for each float offset and each of NaN,
  // +inf and -inf, which is 24 more cases.
  std::vector<Case> hostile(std::begin(cases), std::end(cases));
  for (size_t offset : floatOffsets) {
    for (float bad : {nan, inf, -inf}) {
      // Mode 7 would otherwise take every part, so a "DDD" result can only come from the caller's
      // block being rejected as a whole.
      CcmParamBlock b = Filled(2, 7.0f);
      std::memcpy(reinterpret_cast<unsigned char*>(&b) + offset, &bad, 4);
      hostile.push_back({"non-finite float", b});
    }
  }
  for (const Case& c : hostile) {
    SCOPED_TRACE(c.name);
    CcmParamBlock merged{};
    ASSERT_EQ(MergeParams(merged, &defaults, &c.caller), 0);
    // A single non-finite float drops every part of the caller's block, not just the part that
    // holds it.
    EXPECT_EQ(Parts(merged), "DDD");
    for (float f : {merged.gammaScale[0][0], merged.primaryXy[1][1], merged.viewingWhiteXy[1]}) {
      EXPECT_TRUE(std::isfinite(f));
    }
  }
  CcmParamBlock merged{};
  // A null caller is not an error: the merge returns 0 and copies only the defaults.
  EXPECT_EQ(MergeParams(merged, &defaults, nullptr), 0);
  EXPECT_EQ(Parts(merged), "DDD");
  // Without defaults nothing is written.
  CcmParamBlock untouched = Filled(9, 0.0f);
  // Without defaults the merge returns 1, and byte 68 still holds 9, so nothing was copied.
  EXPECT_EQ(MergeParams(untouched, nullptr, &defaults), 1);
  EXPECT_EQ(At(untouched, 68), 9);
}

// The sRGB primaries with the D65 white, and D50 as the viewing white. All gammas are 2.2 with
// scale 1, and every integer adjustment is 0.
CcmParamBlock Neutral() {
  CcmParamBlock b{};
  b.marker = CCM_PARAM_MARKER;
  for (auto& c : b.gammaScale) c[0] = 2.2f, c[1] = 1.0f;
  const float primaries[3][2] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
  std::memcpy(b.primaryXy, primaries, sizeof primaries);
  b.whiteXy[0] = 0.3127f, b.whiteXy[1] = 0.329f;
  b.viewingWhiteXy[0] = 0.3457f, b.viewingWhiteXy[1] = 0.3585f;
  return b;
}

// Each field is the merged value plus the table's value, then limited by its kind. Gamma is kept
// within 1/3..3 and scale at most 1. A chromaticity may move at most 0.2 from its starting value:
// red y is 0.33 + 0.4 = 0.73, clamped to 0.33 + 0.2 = 0.53. The integer shifts are kept within
// ±100, focalL within 0..200 and focalWeight within 0..255.
TEST(AdjustParams, LimitsOfEveryKind) {
  CcmParamBlock m = Neutral();
  CcmParamBlock t{};
  t.marker = CCM_PARAM_MARKER;
  m.gammaScale[0][0] = 2.9f, t.gammaScale[0][0] = 0.5f;   // 3.4 -> 3
  m.gammaScale[1][0] = 0.4f, t.gammaScale[1][0] = -0.2f;  // 0.2 -> 1/3
  m.gammaScale[2][0] = 2.2f, t.gammaScale[2][0] = 0.1f;   // 2.3 stays
  m.gammaScale[0][1] = 0.5f, t.gammaScale[0][1] = 7.0f;   // scale -> 1
  t.primaryXy[0][1] = 0.4f;                               // red (0.64, 0.73): 0.4 off -> (0.64, 0.53)
  t.primaryXy[1][0] = 0.1f;                               // green 0.1 off: kept
  t.viewingWhiteXy[0] = 0.3f;                             // 0.3 off D50 -> 0.2 off
  m.gammaAdjust = 90, t.gammaAdjust = 30;                 // -> 100
  m.hueShift[0] = 101, t.hueShift[0] = -50;               // 101 kept
  m.hueShift[1] = 90, t.hueShift[1] = 30;                 // -> 100
  m.hueShift[2] = -90, t.hueShift[2] = -30;               // -> -100
  m.sourceKneeShift[3] = -100, t.sourceKneeShift[3] = -1; // -> -100
  m.focalL[0] = 190, t.focalL[0] = 30;                    // 0..200 -> 200
  m.focalL[1] = 10, t.focalL[1] = -30;                    // -> 0
  m.focalWeight[0] = 250, t.focalWeight[0] = 30;          // 0..255 -> 255
  m.focalWeight[1] = 200, t.focalWeight[1] = 30;          // -> 230
  m.chromaThresholdWhite = 5, t.chromaThresholdWhite = -10;  // -> 0
  m.greyOffsetB[3] = 60, t.greyOffsetB[3] = 60;           // -> 100
  m.whiteShiftWeight[0] = 3.0f, t.whiteShiftWeight[0] = 5.0f;  // not adjusted
  // Returns 0 only when both blocks carry the marker and every table float is finite.
  ASSERT_EQ(AdjustParams(m, &t), 0);
  EXPECT_EQ(m.gammaScale[0][0], 3.0f);
  EXPECT_FLOAT_EQ(m.gammaScale[1][0], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(m.gammaScale[2][0], 2.3f);
  // Each of the three scales ends at 1.0: the untouched ones are 1 + 0, and 0.5 + 7 is capped.
  for (auto& c : m.gammaScale) EXPECT_EQ(c[1], 1.0f);
  EXPECT_NEAR(m.primaryXy[0][0], 0.64f, 1e-6);
  EXPECT_NEAR(m.primaryXy[0][1], 0.53f, 1e-6);
  EXPECT_NEAR(m.primaryXy[1][0], 0.40f, 1e-6);
  EXPECT_NEAR(m.viewingWhiteXy[0], 0.5457f, 1e-6);
  EXPECT_EQ(m.gammaAdjust, 100);
  EXPECT_EQ(m.hueShift[0], 101);
  EXPECT_EQ(m.hueShift[1], 100);
  EXPECT_EQ(m.hueShift[2], -100);
  EXPECT_EQ(m.sourceKneeShift[3], -100);
  EXPECT_EQ(m.focalL[0], 200);
  EXPECT_EQ(m.focalL[1], 0);
  EXPECT_EQ(m.focalWeight[0], 255);
  EXPECT_EQ(m.focalWeight[1], 230);
  EXPECT_EQ(m.chromaThresholdWhite, 0);
  EXPECT_EQ(m.greyOffsetB[3], 100);
  EXPECT_EQ(m.whiteShiftWeight[0], 3.0f);
}

// Return codes: -1 means the table gives no adjustment and the merged block is left unchanged; 1
// means the merged block itself has no marker.
TEST(AdjustParams, WithoutMarkers) {
  CcmParamBlock m = Neutral();
  CcmParamBlock t{};
  t.gammaScale[0][0] = 1.0f;
  // A lookup table without the marker (or with a NaN) adjusts nothing.
  EXPECT_EQ(AdjustParams(m, &t), -1);
  EXPECT_EQ(AdjustParams(m, nullptr), -1);
  t.marker = CCM_PARAM_MARKER;
  t.gammaScale[0][0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(AdjustParams(m, &t), -1);
  EXPECT_EQ(m.gammaScale[0][0], 2.2f);
  // A merged block without the marker is a failure.
  t.gammaScale[0][0] = 0.0f;
  m.marker = 0;
  EXPECT_EQ(AdjustParams(m, &t), 1);
}

// A huge starting value still ends within 0.2 of its reference. Blue x becomes 0.15 + 0.2 = 0.35,
// and viewing white y becomes 0.3585 - 0.2 = 0.1585. A gamma sum of 3e38 + 3e38, which overflows
// to infinity in float, still comes back as 3.0.
TEST(AdjustParams, HugeFloatsStayFinite) {
  CcmParamBlock m = Neutral();
  CcmParamBlock t{};
  t.marker = CCM_PARAM_MARKER;
  m.primaryXy[2][0] = 3e38f;
  m.viewingWhiteXy[1] = -3e38f;
  m.gammaScale[0][0] = 3e38f, t.gammaScale[0][0] = 3e38f;
  ASSERT_EQ(AdjustParams(m, &t), 0);
  EXPECT_TRUE(std::isfinite(m.primaryXy[2][0]));
  EXPECT_NEAR(m.primaryXy[2][0], 0.35f, 1e-6);
  EXPECT_NEAR(m.viewingWhiteXy[1], 0.1585f, 1e-6);
  EXPECT_EQ(m.gammaScale[0][0], 3.0f);
}

// BuildParams returns true on failure. It fails with no lookup table, and also when neither the
// defaults nor the table supply the marker.
TEST(BuildParams, FailsWithoutLookupTableOrMarker) {
  const CcmParamBlock defaults = Neutral();
  CcmParamBlock lut{};
  lut.marker = CCM_PARAM_MARKER;
  CMS_CCM_CCMParam params;
  EXPECT_TRUE(BuildParams(params, &defaults, nullptr, nullptr));
  EXPECT_FALSE(BuildParams(params, &defaults, &lut, nullptr));
  // The table's adjustments are all zero, so the default gamma of 2.2 passes through unchanged.
  EXPECT_FLOAT_EQ(params.Block().gammaScale[0][0], 2.2f);
  // No defaults and no lookup-table marker leave a block without the marker.
  CMS_CCM_CCMParam empty;
  CcmParamBlock unmarked{};
  EXPECT_TRUE(BuildParams(empty, nullptr, &unmarked, nullptr));
}

// A positive adjustment a gives 1 + 0.002a: for example 50 gives 1.1 and 100 gives 1.2. A negative
// one gives the reciprocal 1 / (1 + 0.002|a|), so -100 gives 1/1.2 = 0.83333. Both are capped at
// ±100. The reverse caps factors at 1.2 and 0.83333, and a NaN factor maps to 0.
TEST(AdjustmentFactors, BothWays) {
  CMS_CCM_CCMParam p;
  struct Case {
    int adjustment;
    float factor;
  } toFactor[] = {{0, 1.0f}, {50, 1.1f}, {-50, 1.0f / 1.1f}, {100, 1.2f}, {127, 1.2f}, {-100, 0.83333f}, {-128, 0.83333f}};
  for (const Case& c : toFactor) EXPECT_FLOAT_EQ(p.AdjustmentToFactor(c.adjustment), c.factor) << c.adjustment;
  struct Back {
    float factor;
    int adjustment;
  } toAdjustment[] = {{1.1f, 50},         {1.0f / 1.1f, -50}, {1.0f, 0},      {1.2f, 100},
                      {5.0f, 100},        {0.83333f, -100},   {0.1f, -100},   {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Back& c : toAdjustment) EXPECT_EQ(p.FactorToAdjustment(c.factor), c.adjustment) << c.factor;
}

}  // namespace
