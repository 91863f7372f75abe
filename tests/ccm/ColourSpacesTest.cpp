// Chromatic adaptation (von Kries in the colour data's cone space), the
// monitor RGB definition and the working space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ColourMaths.h"
#include "ColourSpaces.h"
#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;

class Adaptation : public testing::Test {
 protected:
  // Loads the colour data's cone matrix and its inverse before each test, so every test starts
  // from the same matrices.
  void SetUp() override {
    const OtherTable& other = ccmtest::Tables().other;
    SetConeMatrices(&other.coneMatrix[0][0], &other.coneMatrixInverse[0][0]);
  }
};

TEST_F(Adaptation, WhiteGoesToWhiteAndEqualWhitesChangeNothing) {
  // Hunt-Pointer-Estevez, as the colour data gives it.
  EXPECT_FLOAT_EQ(ConeMatrix()[0], 0.38971f);
  EXPECT_FLOAT_EQ(ConeMatrix()[4], 1.18340f);
  // D65, D50, illuminant A and one more white, each adapted to every other.
  const float whites[][2] = {{0.3127f, 0.329f}, {0.3457f, 0.3585f}, {0.4476f, 0.4074f}, {0.28f, 0.29f}};
  for (const auto& from : whites) {
    for (const auto& to : whites) {
      CMS_CCM_AdaptParam source, target;
      ASSERT_EQ(source.SetWhiteFromXy(from[0], from[1]), 0);
      ASSERT_EQ(target.SetWhiteFromXy(to[0], to[1]), 0);
      float white[3] = {source.WhiteXyz[0], source.WhiteXyz[1], source.WhiteXyz[2]};
      source.AdaptToWhite(white, target);
      // Adapting the source white must land exactly on the target white.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(white[i], target.WhiteXyz[i], 2e-6);
      const float colour[3] = {0.31f, 0.22f, 0.07f};
      float same[3] = {colour[0], colour[1], colour[2]};
      // Adapting a colour to its own white must leave it unchanged.
      source.AdaptToWhite(same, source);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(same[i], colour[i], 1e-7);
      // Scaling moves each component by the ratio of the whites.
      float scaled[3] = {colour[0], colour[1], colour[2]};
      source.ScaleToWhite(scaled, target);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(scaled[i], colour[i] * target.WhiteXyz[i] / source.WhiteXyz[i], 1e-6);
    }
  }
}

TEST_F(Adaptation, ReferenceWhiteIsD65AtY100) {
  CMS_CCM_AdaptParam p;
  ASSERT_EQ(p.SetWhiteFromXy(0.3127f, 0.329f), 0);
  float white[3] = {p.WhiteXyz[0], p.WhiteXyz[1], p.WhiteXyz[2]};
  // Adapting to p.Reference gives D65 scaled to Y = 100, the white the working space uses.
  p.AdaptToWhite(white, p.Reference);
  EXPECT_NEAR(white[0], 95.03164559f, 1e-4);
  EXPECT_NEAR(white[1], 100.0f, 1e-4);
  EXPECT_NEAR(white[2], 108.8809902f, 1e-4);
}

TEST_F(Adaptation, UnusableWhitesAreRefused) {
  CMS_CCM_AdaptParam p;
  ASSERT_EQ(p.SetWhiteFromXy(0.3457f, 0.3585f), 0);
  EXPECT_NEAR(p.WhiteXyz[0], 0.9643f, 1e-4);
  for (const auto& xy : {std::pair{0.3f, 0.0f}, std::pair{0.3f, -0.2f}, std::pair{NAN, 0.3f}, std::pair{0.3f, INFINITY}}) {
    // A y of 0 or below, a NaN or an infinity returns 1 and keeps the previous white.
    EXPECT_EQ(p.SetWhiteFromXy(xy.first, xy.second), 1);
    EXPECT_NEAR(p.WhiteXyz[0], 0.9643f, 1e-4);  // kept
  }
  EXPECT_TRUE(p.HasUsableWhite());
  CMS_CCM_AdaptParam fresh;
  // A default-built parameter has no usable white until SetWhiteFromXy succeeds.
  EXPECT_FALSE(fresh.HasUsableWhite());
}

CMS_CCM_CCMParam SrgbParams() {
  CMS_CCM_CCMParam params;
  // Block 0 of the shipped tables describes sRGB primaries with a D65 white and a gamma of 2.2.
  params.Block() = ccmtest::Tables().ccmParam[0].block;
  return params;
}

TEST_F(Adaptation, RgbDefinitionFromParameters) {
  CMS_CCM_CCMParam params = SrgbParams();
  CMS_CCM_RGBGammaDefParam rgb;
  ASSERT_EQ(rgb.LoadFromParams(params), 0);
  EXPECT_NEAR(rgb.RgbMatrix[0], 0.4124f, 1e-4);
  EXPECT_NEAR(rgb.RgbMatrix[4], 0.7152f, 1e-4);
  EXPECT_NEAR(rgb.WhiteXyz[0], 0.95046f, 1e-5);
  EXPECT_NEAR(rgb.WhiteXyz[2], 1.08906f, 1e-5);
  EXPECT_FLOAT_EQ(rgb.Gamma[1], 2.2f);
  const float ones[3] = {1, 1, 1}, zeros[3] = {0, 0, 0}, half[3] = {0.5f, 0.5f, 0.5f};
  float xyz[3];
  rgb.RgbToXyz(ones, xyz);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], rgb.WhiteXyz[i], 1e-6);
  rgb.RgbToXyz(zeros, xyz);
  for (float v : xyz) EXPECT_EQ(v, 0.0f);
  rgb.RgbToXyz(half, xyz);
  // Half grey has Y = 0.5^2.2, so the transfer is a pure power law with no offset.
  EXPECT_NEAR(xyz[1], std::pow(0.5, 2.2), 1e-6);

  // The gamma adjustment byte: -100 gives 0.83333 of every gamma.
  params.Block().gammaAdjust = -100;
  ASSERT_EQ(rgb.LoadFromParams(params), 0);
  EXPECT_FLOAT_EQ(rgb.Gamma[0], 2.2f * 0.83333f);
  params.Block().gammaAdjust = 0;

  // White shift toward red: x moves by 0.3 w (Rx - Wx).
  params.Block().whiteShiftWeight[0] = 0.5f;
  ASSERT_EQ(rgb.LoadFromParams(params), 0);
  // A weight of 0.5 gives 0.3 · 0.5 = 0.15, so the white moves 15% of the way toward red's
  // chromaticity.
  const double x = 0.3127 + 0.15 * (0.64 - 0.3127), y = 0.329 + 0.15 * (0.33 - 0.329);
  // X / Y equals x / y, so this ratio tests the shifted chromaticity without needing Y.
  EXPECT_NEAR(rgb.WhiteXyz[0] / rgb.WhiteXyz[1], x / y, 1e-5);
}

TEST_F(Adaptation, ExportedPrimaries) {
  CMS_CCM_RGBGammaDefParam rgb;
  ASSERT_EQ(rgb.LoadFromParams(SrgbParams()), 0);
  float rows[9], gamma[3], scale[3], white[3];
  rgb.ExportMatrix(rows, gamma, scale, white, nullptr);
  for (int primary = 0; primary < 3; ++primary) {
    // Each exported row holds one primary's XYZ, so it is column primary of RgbMatrix.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rows[3 * primary + c], rgb.RgbMatrix[3 * c + primary]);
  }
  EXPECT_EQ(gamma[2], rgb.Gamma[2]);
  EXPECT_EQ(scale[0], 1.0f);
  EXPECT_EQ(white[1], rgb.WhiteXyz[1]);
  // Adapted to D50, the three primaries add up to D50.
  CMS_CCM_AdaptParam d50;
  ASSERT_EQ(d50.SetWhiteFromXy(0.3457f, 0.3585f), 0);
  rgb.ExportMatrix(rows, gamma, scale, white, &d50);
  // Passing an adaptation target makes ExportMatrix adapt the primaries to that white.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows[c] + rows[3 + c] + rows[6 + c], d50.WhiteXyz[c], 1e-5);
}

TEST_F(Adaptation, RgbDefinitionThatCannotBeFormedFailsAndKeepsItsMatrix) {
  CMS_CCM_CCMParam params = SrgbParams();
  CMS_CCM_RGBGammaDefParam rgb;
  ASSERT_EQ(rgb.LoadFromParams(params), 0);
  const float before = rgb.RgbMatrix[0];
  struct Case {
    const char* name;
    void (*edit)(CcmParamBlock&);
  } cases[] = {
      // White-shift weights are never limited: these push the white's y to or below 0.
      {"white pushed below y 0", [](CcmParamBlock& b) { b.whiteShiftWeight[2] = 20.0f; }},
      {"collinear primaries", [](CcmParamBlock& b) { b.primaryXy[1][0] = 0.395f, b.primaryXy[1][1] = 0.195f; }},
      {"gamma 0", [](CcmParamBlock& b) { b.gammaScale[0][0] = 0.0f; }},
      {"negative gamma", [](CcmParamBlock& b) { b.gammaScale[1][0] = -1.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMS_CCM_CCMParam bad = SrgbParams();
    c.edit(bad.Block());
    // A failed load returns 1 and keeps the earlier matrix and white.
    EXPECT_EQ(rgb.LoadFromParams(bad), 1);
    EXPECT_EQ(rgb.RgbMatrix[0], before);
    EXPECT_TRUE(rgb.HasUsableWhite());
  }
  // A fresh definition that fails has nothing usable: set-up must stop.
  CMS_CCM_RGBGammaDefParam fresh;
  CMS_CCM_CCMParam bad = SrgbParams();
  bad.Block().whiteShiftWeight[2] = 20.0f;
  // A fresh definition whose first load fails has no usable white.
  EXPECT_EQ(fresh.LoadFromParams(bad), 1);
  EXPECT_FALSE(fresh.HasUsableWhite());
}

TEST_F(Adaptation, WorkingSpace) {
  CMS_CCM_GamutMappingColSpace space;
  ASSERT_EQ(space.SetWhiteFromXy(0.3127f, 0.329f), 0);
  // Its white is I = 100.
  float white[3] = {space.WhiteXyz[0], space.WhiteXyz[1], space.WhiteXyz[2]};
  // The white lands exactly on (100, 0, 0), not merely close to it.
  space.FromXyz(white, true);
  EXPECT_EQ(white[0], 100.0f);
  EXPECT_EQ(white[1], 0.0f);
  EXPECT_EQ(white[2], 0.0f);
  // Round trips.
  for (const auto& c : {std::array<float, 3>{0.41f, 0.21f, 0.02f}, std::array<float, 3>{0.18f, 0.19f, 0.2f},
                        std::array<float, 3>{0.05f, 0.03f, 0.4f}}) {
    float v[3] = {c[0], c[1], c[2]};
    space.FromXyz(v, false);
    space.ToXyz(v, false);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c[i], 2e-5);
  }
  // Tidy: snapping at the ends and near the axis.
  float p[3] = {100.00005f, 0.00005f, -0.00005f};
  // Lightness within 0.0001 of 100 snaps to 100, and a and b within 0.0001 of the axis snap to 0.
  space.Tidy(p, false);
  EXPECT_EQ(p[0], 100.0f);
  EXPECT_EQ(p[1], 0.0f);
  EXPECT_EQ(p[2], 0.0f);
  float dark[3] = {0.00005f, 3.0f, -2.0f};
  space.Tidy(dark, false);
  EXPECT_EQ(dark[0], 0.0f);
  // Only the lightness near 0 snaps. The chroma values 3 and -2 are far from the axis and stay.
  EXPECT_EQ(dark[1], 3.0f);
  // Far outside the real colours: no negative XYZ.
  float wild[3] = {50.0f, -300.0f, 200.0f};
  space.ToXyz(wild, false);
  // A point far outside real colours must still give non-negative X, Y and Z.
  for (float v : wild) EXPECT_GE(v, 0.0f);
}

TEST_F(Adaptation, GreyLineNeutralises) {
  CMS_CCM_GamutMappingColSpace space;
  ASSERT_EQ(space.SetWhiteFromXy(0.3127f, 0.329f), 0);
  // Nothing is neutralised before a grey line is set.
  float p[3] = {50.0f, 2.0f, -1.0f};
  // Before SetGreyLine, Neutralise leaves the point as it is.
  space.Neutralise(p);
  EXPECT_EQ(p[1], 2.0f);
  const float white[3] = {96.0f, 1.0f, 2.0f}, black[3] = {10.0f, -3.0f, 4.0f};
  float outWhite[3], outBlack[3];
  space.SetGreyLine(white, black, outWhite, outBlack);
  EXPECT_TRUE(space.Active);
  // The ends come back with their lightness kept and a and b set to 0.
  EXPECT_EQ(outWhite[0], 96.0f);
  EXPECT_EQ(outWhite[1], 0.0f);
  EXPECT_EQ(outWhite[2], 0.0f);
  EXPECT_EQ(outBlack[1], 0.0f);
  EXPECT_EQ(outBlack[2], 0.0f);
  // Halfway the line is at (-1, 3).
  float mid[3] = {53.0f, -1.0f, 3.0f};
  // At L = 53, halfway between 96 and 10, the line is at ((1 − 3) / 2, (2 + 4) / 2) = (−1, 3).
  // Subtracting that offset gives (0, 0).
  space.Neutralise(mid);
  EXPECT_EQ(mid[1], 0.0f);
  EXPECT_EQ(mid[2], 0.0f);
  float q[3] = {53.0f, 4.0f, 5.0f};
  space.Neutralise(q);
  // (4, 5) minus the offset (−1, 3) is (5, 2). Unneutralise adds the offset back.
  EXPECT_NEAR(q[1], 5.0f, 1e-5);
  space.Unneutralise(q);
  EXPECT_NEAR(q[1], 4.0f, 1e-5);
  EXPECT_NEAR(q[2], 5.0f, 1e-5);
  // A grey line without length gives no NaN.
  space.SetGreyLine(white, white, outWhite, outBlack);
  float r[3] = {40.0f, 1.0f, 1.0f};
  space.Neutralise(r);
  // When white and black are the same point, the interpolation must still give finite values.
  EXPECT_TRUE(std::isfinite(r[1]) && std::isfinite(r[2]));
}

}  // namespace
