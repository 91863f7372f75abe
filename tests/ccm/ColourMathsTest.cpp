// Colour maths against published formulas: CIELAB (LittleCMS as oracle, on
// both sides of the 0.008856 break), the IEC 61966-2-1 sRGB matrix, IPT with
// its matrices and exponent, hue angles, and the tone curves.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ColorTransformBlock.h"
#include "ColourMaths.h"
#include "ToneAdjustment.h"

namespace {

using namespace ktrv::colourengine;

// The D50 white with Y = 1. It serves both as the white point and as the scale for the test
// colours.
constexpr float kD50[3] = {0.96422f, 1.0f, 0.82521f};

TEST(LabConversion, AgreesWithLittleCmsAcrossTheBreak) {
  // Each channel just below, at and above 0.008856 of its white, and ordinary colours.
  const float ratios[] = {0.0f, 0.001f, 0.0088f, 0.00885f, 0.008857f, 0.0089f, 0.02f, 0.18f, 0.5f, 1.0f, 1.2f};
  const cmsCIEXYZ white = {kD50[0], kD50[1], kD50[2]};
  // 11 × 11 × 3 = 363 combinations. Every X/Y ratio is paired with a Z ratio on either side of the
  // break, plus one ordinary Z ratio.
  for (float rx : ratios) {
    for (float ry : ratios) {
      for (float rz : {0.0088f, 0.0089f, 0.3f}) {
        SCOPED_TRACE(testing::Message() << rx << " " << ry << " " << rz);
        const float xyz[3] = {rx * kD50[0], ry * kD50[1], rz * kD50[2]};
        float lab[3];
        XyzToLab(xyz, kD50, lab);
        const cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]};
        cmsCIELab oracle;
        cmsXYZ2Lab(&white, &oracle, &in);
        // The engine's 903.29 and 7.787 differ from the exact ratios by 1e-5 relative.
        EXPECT_NEAR(lab[0], oracle.L, 2e-3);
        EXPECT_NEAR(lab[1], oracle.a, 2e-3);
        EXPECT_NEAR(lab[2], oracle.b, 2e-3);
        float back[3];
        // LabToXyz returns 0 on success. The round trip allows 2e-5 absolute plus 1e-5 relative
        // error.
        EXPECT_EQ(LabToXyz(lab, kD50, back), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], xyz[i], 2e-5 + 1e-5 * xyz[i]);
      }
    }
  }
}

TEST(LabConversion, WhiteAndBlack) {
  float lab[3];
  XyzToLab(kD50, kD50, lab);
  EXPECT_FLOAT_EQ(lab[0], 100.0f);
  EXPECT_NEAR(lab[1], 0.0f, 1e-5);
  EXPECT_NEAR(lab[2], 0.0f, 1e-5);
  const float black[3] = {0, 0, 0};
  XyzToLab(black, kD50, lab);
  // Black must give L exactly 0, not a small residue from the linear branch.
  EXPECT_EQ(lab[0], 0.0f);
  EXPECT_NEAR(lab[1], 0.0f, 1e-5);
  EXPECT_NEAR(lab[2], 0.0f, 1e-5);
  // In place.
  float inPlace[3] = {kD50[0], kD50[1], kD50[2]};
  // Input and output may be the same array.
  XyzToLab(inPlace, kD50, inPlace);
  EXPECT_FLOAT_EQ(inPlace[0], 100.0f);
}

TEST(HueAngles, UnitsOfPi) {
  struct Case {
    float a, b, hue;
  } cases[] = {
      {0, 0, -1},        {1, -1, 1.75f}, {1, 0, 0},         {-1, 0, 1},         {0, 2, 0.5f},
      {0, -2, 1.5f},     {1, 1, 0.25f},  {-1, 1, 0.75f},    {-1, -1, 1.25f},    {3, std::sqrt(3.0f), 1 / 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_NEAR(Hue(c.a, c.b), c.hue, 1e-6);
    // The hue -1 has no direction to turn back into, so the round trip is skipped.
    if (c.hue < 0) continue;
    float a, b;
    // Chroma gives the length, so HueToAb must rebuild a and b exactly.
    HueToAb(c.hue, Chroma(c.a, c.b), &a, &b);
    EXPECT_NEAR(a, c.a, 1e-5);
    EXPECT_NEAR(b, c.b, 1e-5);
  }
  // Every hue turns back into the same direction; 2 is 0; a hue never reaches 2.
  for (int i = 0; i < 400; ++i) {
    // 400 steps of 0.005 cover [0, 2) without reaching 2.
    const float hue = i / 200.0f;
    float a, b;
    HueToAb(hue, 10.0f, &a, &b);
    EXPECT_NEAR(Chroma(a, b), 10.0f, 1e-4);
    if (i > 0) {
      EXPECT_NEAR(Hue(a, b), hue, 2e-6) << hue;
    }
  }
  float a, b;
  HueToAb(2.0f, 5.0f, &a, &b);
  EXPECT_NEAR(a, 5.0f, 1e-6);
  EXPECT_NEAR(b, 0.0f, 1e-6);
  // A tiny negative b puts the angle a hair under 2, which rounds to 2.0f in float. The result
  // must still stay below 2.
  EXPECT_LT(Hue(1.0f, -1e-9f), 2.0f);
}

TEST(XyYConversion, ZeroYIsRefused) {
  float xyz[3] = {7, 7, 7};
  // The arguments are Y, x, y. When y = 0, the call returns -1 and leaves the output untouched
  // (still 7).
  EXPECT_EQ(XyYToXyz(1.0f, 0.3f, 0.0f, xyz), -1);
  EXPECT_EQ(xyz[0], 7.0f);
  EXPECT_EQ(XyYToXyz(1.0f, 0.3457f, 0.3585f, xyz), 0);
  // X = x / y · Y = 0.3457 / 0.3585 ≈ 0.9643. Z = (1 − x − y) / y = 0.2958 / 0.3585 ≈ 0.8251.
  EXPECT_NEAR(xyz[0], 0.9643, 1e-4);
  EXPECT_NEAR(xyz[2], 0.8251, 1e-4);
}

// IEC 61966-2-1 (sRGB), its published matrices to four decimals.
TEST(RgbMatrix, SrgbPrimariesGiveTheStandardMatrix) {
  // Row-major, so the rows give X, Y and Z.
  const float expected[9] = {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f};
  const float expectedInverse[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
  float m[9], inverse[9];
  // The arguments are the red, green and blue chromaticities as x, y pairs, then the white's x, y.
  ASSERT_EQ(RgbToXyzMatrix(0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f, m), 0);
  ASSERT_EQ(XyzToRgbMatrix(0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f, inverse), 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(m[i], expected[i], 1e-4) << i;
    EXPECT_NEAR(inverse[i], expectedInverse[i], 5e-4) << i;
  }
  // RGB (1, 1, 1) is the white with Y = 1.
  EXPECT_NEAR(m[3] + m[4] + m[5], 1.0f, 1e-6);
}

TEST(RgbMatrix, UnusableChromaticitiesFail) {
  struct Case {
    const char* name;
    float xy[8];
  } cases[] = {
      {"collinear primaries", {0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.3127f, 0.329f}},
      {"two primaries alike", {0.64f, 0.33f, 0.64f, 0.33f, 0.15f, 0.06f, 0.3127f, 0.329f}},
      {"white y 0", {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.0f}},
      {"white y below 0", {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, -0.1f}},
      {"NaN", {0.64f, NAN, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f}},
      {"infinite", {0.64f, 0.33f, INFINITY, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both calls must fail before writing, so the sentinel 5 is still in place after both.
    float m[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    const float* p = c.xy;
    EXPECT_EQ(RgbToXyzMatrix(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], m), -1);
    EXPECT_EQ(XyzToRgbMatrix(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], m), -1);
    EXPECT_EQ(m[0], 5.0f);
  }
}

TEST(IptSpace, MatricesAndWhite) {
  // The inverses agree with the published six-decimal ones and are exact.
  const double m3[9] = {1.0, 0.097569, 0.205226, 1.0, -0.113876, 0.133217, 1.0, 0.032615, -0.676887};
  const double m4[9] = {1.913892, -1.17746, 0.213919, 0.37945, 0.636121, -0.015534, 0, 0, 1.08885};
  for (int i = 0; i < 9; ++i) {
    // The computed inverses must agree with the published six-decimal matrices to within 2e-6.
    EXPECT_NEAR(IptToLmsMatrix()[i], m3[i], 2e-6) << i;
    EXPECT_NEAR(LmsToXyzMatrix()[i], m4[i], 2e-6) << i;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double p = 0, q = 0;
      for (int k = 0; k < 3; ++k) {
        // Row-major products of each inverse with its forward matrix. Agreement to 1e-12 means the
        // inverses are exact in double, not rounded copies.
        p += IptToLmsMatrix()[3 * r + k] * kLmsToIpt[3 * k + c];
        q += LmsToXyzMatrix()[3 * r + k] * kXyzToLms[3 * k + c];
      }
      EXPECT_NEAR(p, r == c ? 1.0 : 0.0, 1e-12);
      EXPECT_NEAR(q, r == c ? 1.0 : 0.0, 1e-12);
    }
  }
  // The own first row makes the reference D65 (Y = 100) equal in L, M and S,
  // so that it becomes (100, 0, 0).
  const float d65[3] = {95.03164559f, 100.0f, 108.8809902f};
  float ipt[3];
  XyzToIpt(d65, ipt);
  EXPECT_NEAR(ipt[0], 100.0f, 1e-4);
  EXPECT_NEAR(ipt[1], 0.0f, 1e-4);
  EXPECT_NEAR(ipt[2], 0.0f, 1e-4);
}

TEST(IptSpace, RoundTripsAndSigns) {
  // Colours in and far outside the real ones, some with negative components.
  for (float x : {-5.0f, 0.0f, 0.3f, 20.0f, 95.0f, 150.0f}) {
    for (float y : {0.0f, 1.0f, 50.0f, 100.0f}) {
      for (float z : {-2.0f, 0.0f, 10.0f, 108.0f}) {
        const float xyz[3] = {x, y, z};
        float ipt[3], back[3];
        // Negative X and Z must come back, so the exponent step has to handle negative LMS values.
        XyzToIpt(xyz, ipt);
        IptToXyz(ipt, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], xyz[i], 1e-4f * (1.0f + std::fabs(xyz[i])));
      }
    }
  }
  const float black[3] = {0, 0, 0};
  float ipt[3];
  XyzToIpt(black, ipt);
  EXPECT_EQ(ipt[0], 0.0f);
}

void Identity(uint8_t out[256]) {
  for (int i = 0; i < 256; ++i) out[i] = uint8_t(i);
}

// The contrast curve is the polyline through (0, 0), P1, (127.5, 127.5), P2
// and (255, 255), rounded; the curve's own segment rules keep it within one
// level of that (but for the centre entry).
double ContrastPolyline(int adjustment, double x) {
  // The knees move by s on both axes. At 50, s = 31.875, which gives P1 = (95.625, 31.875). At 100
  // both knees reach x = 127.5, so the curve becomes a step, and those two ends are skipped below.
  const double s = 0.6375 * adjustment;
  const double px[5] = {0, 63.75 + s, 127.5, 191.25 - s, 255}, py[5] = {0, 63.75 - s, 127.5, 191.25 + s, 255};
  for (int k = 0; k < 4; ++k) {
    if (x <= px[k + 1]) return py[k] + (x - px[k]) * (py[k + 1] - py[k]) / (px[k + 1] - px[k]);
  }
  // Reached only when x is above 255.
  return 255;
}

TEST(ToneCurves, Cases) {
  struct Case {
    const char* name;
    bool contrast;
    int adjustment;
    std::vector<std::pair<int, int>> entries;  // (index, value)
    bool identity;
  } cases[] = {
      {"brightness 0", false, 0, {}, true},
      {"contrast 0", true, 0, {}, true},
      {"brightness 100", false, 100, {{0, 255}, {1, 255}, {128, 255}, {255, 255}}, false},
      {"brightness above 100", false, 150, {{0, 255}, {255, 255}}, false},
      {"brightness -100", false, -100, {{0, 0}, {128, 0}, {255, 0}}, false},
      {"brightness 20", false, 20, {{0, 51}, {100, 131}, {255, 255}}, false},
      {"brightness -50", false, -50, {{1, 1}, {3, 2}, {255, 128}}, false},
      {"contrast 100", true, 100, {{0, 0}, {126, 0}, {127, 255}, {255, 255}}, false},
      {"contrast -100", true, -100, {{0, 127}, {127, 127}, {255, 127}}, false},
      {"contrast -130", true, -130, {{0, 127}, {255, 127}}, false},
      // P1 = (95.625, 31.875), P2 = (159.375, 223.125): slopes 1/3, 3, 3, 1/3.
      {"contrast 50", true, 50, {{0, 0}, {30, 10}, {95, 32}, {96, 33}, {127, 127}, {128, 129}, {159, 222},
                                 {160, 223}, {200, 237}, {255, 255}}, false},
  };
  uint8_t identity[256];
  Identity(identity);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t table[256];
    // Filling with 0xAA exposes any entry the curve functions fail to write.
    std::memset(table, 0xAA, sizeof table);
    if (c.contrast) {
      ContrastCurve(c.adjustment, table);
    } else {
      BrightnessCurve(c.adjustment, table);
    }
    if (c.identity) {
      EXPECT_EQ(std::memcmp(table, identity, 256), 0);
    }
    for (const auto& [index, value] : c.entries) EXPECT_EQ(table[index], value) << "entry " << index;
  }
}

TEST(ToneCurves, EveryAdjustmentIsMonotoneAndOnItsPolyline) {
  for (int a = -100; a <= 100; ++a) {
    SCOPED_TRACE(a);
    uint8_t brightness[256], contrast[256];
    BrightnessCurve(a, brightness);
    ContrastCurve(a, contrast);
    for (int i = 1; i < 256; ++i) {
      ASSERT_GE(brightness[i], brightness[i - 1]);
      ASSERT_GE(contrast[i], contrast[i - 1]);
    }
    // At ±100 the contrast curve is a step or a flat line at 127, so its ends and polyline do not
    // apply.
    if (a == -100 || a == 100) continue;
    EXPECT_EQ(contrast[0], 0);
    EXPECT_EQ(contrast[255], 255);
    // Entry 127 is 127 by rule, wherever the steep middle passes, unless the
    // first knee rounds to 127 and its own rule takes the entry.
    for (int i = 0; i < 256; ++i) {
      if (i == 127 && contrast[i] == 127) continue;
      // Entry 200 at 50: 223.125 + (200 − 159.375) / 3 ≈ 236.67, which rounds to 237.
      ASSERT_NEAR(contrast[i], ContrastPolyline(a, i), 1.0) << i;
    }
  }
}

TEST(ToneCurves, AppliedToABlock) {
  // A zeroed buffer the size of the block. The header is read back with memcpy, not through a cast
  // pointer.
  std::vector<unsigned char> block(sizeof(ColorTransformBlock), 0);
  // Returns 0 after storing both adjustments and writing both 256-entry tables into the block.
  EXPECT_EQ(ApplyToneAdjustment(block.data(), 20, -50), 0);
  ColorTransformBlock header;
  std::memcpy(&header, block.data(), sizeof header);
  EXPECT_EQ(header.brightness, 20);
  EXPECT_EQ(header.contrast, -50);
  uint8_t brightness[256], contrast[256];
  BrightnessCurve(20, brightness);
  ContrastCurve(-50, contrast);
  EXPECT_EQ(std::memcmp(header.brightnessTable, brightness, 256), 0);
  EXPECT_EQ(std::memcmp(header.contrastTable, contrast, 256), 0);
}

}  // namespace
