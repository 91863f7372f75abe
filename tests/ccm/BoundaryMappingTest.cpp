// Boundary mapping with knees: its curves, parameters and hue rotation, its
// special-colour codes, and the guards on the knee arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "BoundaryMapping.h"
#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;

using Bmm = CMS_CCM_GamutMapping_Bmm;

// Sets `count` bytes of a block from `offset` on.
void Fill(CcmParamBlock& block, size_t offset, size_t count, int value) {
  // memset stores value converted to unsigned char into every byte of the range, so a negative
  // value such as -100 reaches each byte-sized field unchanged in its bit pattern. The caller must
  // keep offset + count within sizeof(CcmParamBlock).
  std::memset(reinterpret_cast<unsigned char*>(&block) + offset, value, count);
}

TEST(BmmCurves, Curve3) {
  struct Case {
    const char* name;
    // Input x, the two knee positions, the curve values at those knees, then the expected output.
    float x, k1, k2, y1, y2, y;
  } cases[] = {
      {"knees on their values", 0.37f, 0.25f, 0.75f, 0.25f, 0.75f, 0.37f},
      {"first piece", 0.1f, 0.2f, 0.6f, 0.4f, 0.7f, 0.2f},
      {"middle piece", 0.4f, 0.2f, 0.6f, 0.4f, 0.7f, 0.55f},
      {"last piece", 0.8f, 0.2f, 0.6f, 0.4f, 0.7f, 0.85f},
      {"all zero: the identity", 0.3f, 0, 0, 0, 0, 0.3f},
      {"zero stays zero", 0.0f, 0, 0, 0, 0, 0.0f},
      // A piece shorter than 0.0001: its two end values added, times x / 2.
      {"piece without length", 1.2f, 0.5f, 1.0f, 0.5f, 0.9f, (0.9f + 1.0f) * 1.2f / 2.0f},
      {"near 1 becomes 1", 0.99995f, 0.25f, 0.75f, 0.25f, 0.75f, 1.0f},
      {"below 0.0001 becomes 0", 0.00005f, 0.25f, 0.75f, 0.25f, 0.75f, 0.0f},
      {"negative becomes 0", -0.2f, 0.25f, 0.75f, 0.25f, 0.75f, 0.0f},
  };
  for (const Case& c : cases) {
    // The 1e-6 tolerance makes the snapping cases exact: 0.99995 must give 1 and 0.00005 must give
    // 0.
    EXPECT_NEAR(Bmm::Curve3(c.x, c.k1, c.k2, c.y1, c.y2), c.y, 1e-6) << c.name;
  }
}

// Builds a whole model from the shipped tables through ccmtest::MakeModel. A test can pass its own
// parameter block to override the shipped one.
class ShippedBmm : public testing::Test {
 protected:
  // Each call replaces m_model, so B() and P() always read the model from the latest call.
  void Make(int parameterSet, const CcmParamBlock* caller = nullptr) {
    ktrvccm::TableRequest request;
    request.parameterSet = parameterSet;
    m_model = ccmtest::MakeModel(request, caller);
    ASSERT_TRUE(m_model);
  }
  // These references point into m_model and stop being valid when Make builds a new model.
  Bmm& B() { return m_model->Bmm; }
  const CMS_CCM_GmtMapBmmParam& P() { return *m_model->BmmParam; }
  std::unique_ptr<CcmModel> m_model;
};

TEST_F(ShippedBmm, NeutralParameters) {
  Make(0);
  // Identity lightness curve, knees at the cusps, exponents 1.
  B().MapInLeaf(std::array<float, 3>{50, 0, 0}.data());
  // The lightness checks run after a MapInLeaf call on mid-grey (50, 0, 0).
  for (float l : {0.0f, 12.5f, 37.0f, 80.0f, 100.0f}) EXPECT_NEAR(B().LCurve(l), l, 1e-4);
  EXPECT_NEAR(B().LCurveInverse(63.0f), 63.0f, 1e-4);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(P().SegmentFlag[i], kSegmentNoShift);
    EXPECT_NEAR(P().TargetHue[i], P().SourceHue[i], 1e-6);
    EXPECT_EQ(P().Segment[i].SourceKneeShift, 0.0f);
    EXPECT_FLOAT_EQ(P().Segment[i].FocalL, 50.0f);
  }
  float sourceWidth = 0, targetWidth = 0;
  // Hues are measured in units of pi, so widths that sum to 2 cover the whole circle with no gap
  // or overlap.
  for (int i = 0; i < 6; ++i) sourceWidth += P().SourceWidth[i], targetWidth += P().TargetWidth[i];
  EXPECT_NEAR(sourceWidth, 2.0f, 1e-5);
  EXPECT_NEAR(targetWidth, 2.0f, 1e-5);
  // The grey curve lies on the printer's axis from white to black.
  const CMS_CCM_GamutGryDef& grey = *B().GreyReference;
  // The grey reference is the parameter object itself, viewed through its CMS_CCM_GamutGryDef
  // base.
  EXPECT_EQ(&grey, static_cast<const CMS_CCM_GamutGryDef*>(m_model->BmmParam));
  EXPECT_NEAR(grey.GreySamples[0].L, m_model->PrintGamut.White[0], 1e-4);
  EXPECT_NEAR(grey.GreySamples[5].L, m_model->PrintGamut.Black[0], 1e-4);
  // Six samples with strictly falling lightness, from the printer's white (sample 0) to its black
  // (sample 5).
  for (int i = 1; i < 6; ++i) EXPECT_LT(grey.GreySamples[i].L, grey.GreySamples[i - 1].L);
}

TEST_F(ShippedBmm, AchromaticColoursMapInLightnessOnly) {
  Make(0);
  const float sourceBlack = m_model->RgbGamut.Black[0], sourceWhite = m_model->RgbGamut.White[0];
  const float black = m_model->PrintGamut.Black[0], white = m_model->PrintGamut.White[0];
  struct Case {
    float l;
    int code;
  } cases[] = {{sourceBlack, -1}, {sourceWhite, 1}, {25, 2}, {50, 2}, {90, 2}};
  for (const Case& c : cases) {
    // The source ends map to codes -1 (black) and 1 (white). Every other grey gets code 2.
    float colour[3] = {c.l, 0.0005f, 0};  // chroma at most 0.001 counts as none
    EXPECT_EQ(B().Map(colour, 1), c.code) << c.l;
    // A linear map from the source's black-to-white range onto the printer's range: sourceBlack
    // lands on black and sourceWhite lands on white.
    EXPECT_NEAR(colour[0], black + (c.l - sourceBlack) * (white - black) / (sourceWhite - sourceBlack), 1e-3);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.0f);
  }
}

TEST_F(ShippedBmm, PrinterHuesAsTargets) {
  // With set 1, each segment's flag and target hue come from the printer's corner hue of that
  // segment.
  Make(1);  // hue shifts 101: the printer's own primary and secondary hues
  for (int i = 0; i < 6; ++i) {
    // Every target is kept, also a printer hue on the other side of 0 from
    // its source (the printer's magenta lies just past 0).
    EXPECT_EQ(P().SegmentFlag[i], kSegmentPrinterHue) << i;
    EXPECT_NEAR(P().TargetHue[i], m_model->PrintGamut.CornerHue(i, 0), 1e-6) << i;
    float rotated;
    // At exactly a segment's source hue, RotateHue returns that segment's special code, offset
    // from kSpecialRed by the segment index.
    EXPECT_EQ(B().RotateHue(P().SourceHue[i], &rotated), kSpecialRed + i);
    EXPECT_NEAR(rotated, P().TargetHue[i], 1e-5);
  }
  // Just below red's source hue, from the magenta side: segment 5's far end.
  float rotated;
  // A hue 0.0001 below red's source hue still gets red's code, but 0.05 below gets 0. The match
  // window is therefore wider than the first offset and narrower than the second.
  EXPECT_EQ(B().RotateHue(P().SourceHue[0] - 0.0001f, &rotated), kSpecialRed);
  EXPECT_EQ(B().RotateHue(P().SourceHue[0] - 0.05f, &rotated), 0);
}

TEST_F(ShippedBmm, PureColoursAtTheCuspsKeepTheirCode) {
  struct Case {
    int parameterSet;
    uint8_t rgb[3];
    int code;
    uint8_t inks[4];
  } cases[] = {
      {1, {255, 0, 0}, 10, {0, 255, 255, 0}},   {1, {255, 255, 0}, 11, {0, 0, 255, 0}},
      {1, {0, 255, 0}, 12, {255, 0, 255, 0}},   {1, {0, 255, 255}, 13, {255, 0, 0, 0}},
      {1, {0, 0, 255}, 14, {255, 255, 0, 0}},   {1, {255, 0, 255}, 15, {0, 255, 0, 0}},
      {0, {255, 0, 0}, 0, {}},                  {0, {255, 255, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    // With set 1, each pure primary or secondary must come out as solid ink in exactly the listed
    // channels and 0 in the rest. With set 0 the same colours get code 0.
    SCOPED_TRACE(testing::Message() << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]) << " set "
                                    << c.parameterSet);
    Make(c.parameterSet);
    CcmStages stages;
    uint8_t inks[4];
    m_model->Convert(c.rgb, inks, &stages);
    EXPECT_EQ(stages.code, c.code);
    // Set 0 gives no special code, so only the code is checked.
    if (c.code == 0) continue;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(inks[i], c.inks[i]) << i;
    // At the cusps with all exponents 1.
    EXPECT_NEAR(B().W, 1.0f, 1e-4);
    // When everything sits at the cusps, the crossing fraction equals the source cusp and W is 1.
    EXPECT_NEAR(B().CrossingFraction, B().SourceCusp, 1e-4);
  }
}

TEST_F(ShippedBmm, ArcCurveMapsKneeToKnee) {
  Make(0);
  float c[3] = {50, 0, 0};
  // Chroma 30 at hue 0.3 (units of pi) and lightness 50. Mapping it sets the knees that ArcCurve
  // uses.
  HueToAb(0.3f, 30.0f, &c[1], &c[2]);
  B().Map(c, 1);
  // Exponents 1: two straight pieces through (ks, kd).
  EXPECT_NEAR(B().ArcCurve(0.0f), 0.0f, 1e-6);
  EXPECT_NEAR(B().ArcCurve(B().SourceKnee), B().DestKnee, 1e-5);
  EXPECT_NEAR(B().ArcCurve(1.0f), 1.0f, 1e-6);
  float previous = -1;
  // Samples step by 0.01 using float accumulation, so the last sample may fall just short of 1.
  for (float f = 0; f <= 1.0f; f += 0.01f) {
    const float v = B().ArcCurve(f);
    EXPECT_GE(v, previous);
    previous = v;
  }
  // A knee shift of -100 puts the knee at the black end (ks = 1): a fraction
  // there gives the destination knee, not 0 / 0.
  B().SourceKnee = 1.0f;
  EXPECT_TRUE(std::isfinite(B().ArcCurve(1.0f)));
  EXPECT_NEAR(B().ArcCurve(1.0f), B().DestKnee, 1e-6);
  // With the knee at 1, the first piece runs from (0, 0) to (1, kd), so 0.5 maps to half of
  // DestKnee.
  EXPECT_NEAR(B().ArcCurve(0.5f), B().DestKnee * 0.5f, 1e-5);
}

TEST_F(ShippedBmm, ExtremeParametersGiveFiniteColours) {
  struct Case {
    const char* name;
    void (*edit)(CcmParamBlock&);
  } cases[] = {
      {"knee shifts -100", [](CcmParamBlock& b) { Fill(b, 88, 12, -100); }},
      {"knee shifts 100", [](CcmParamBlock& b) { Fill(b, 88, 12, 100); }},
      {"exponents -100", [](CcmParamBlock& b) { Fill(b, 100, 24, -100); }},
      {"exponents 100", [](CcmParamBlock& b) { Fill(b, 100, 24, 100); }},
      {"hue shifts crossing", [](CcmParamBlock& b) { b.hueShift[1] = 100, b.hueShift[2] = -100, b.hueShift[4] = 100; }},
      {"hue exponents", [](CcmParamBlock& b) { Fill(b, 80, 6, -100); }},
      {"flat curves", [](CcmParamBlock& b) { Fill(b, 136, 4, 0), Fill(b, 140, 24, 0); }},
      {"steep curves", [](CcmParamBlock& b) { Fill(b, 136, 4, 200), Fill(b, 140, 12, 200); }},
      {"focus and blends", [](CcmParamBlock& b) { Fill(b, 124, 12, 255), Fill(b, 164, 12, 200); }},
      {"grey offsets", [](CcmParamBlock& b) { Fill(b, 180, 4, 250), Fill(b, 184, 8, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh copy of shipped block 0, so edits do not carry over from one case to
    // the next.
    CcmParamBlock caller = ccmtest::Tables().ccmParam[0].block;
    // Set before the edit, so every case runs with the same merge mode.
    caller.mergeMode = 7.0f;
    c.edit(caller);
    Make(0, &caller);
    // A step of 17 gives 0, 17, …, 255. That is 16 levels per channel and 4096 colours per case,
    // ends included.
    for (int r = 0; r < 256; r += 17) {
      for (int g = 0; g < 256; g += 17) {
        for (int b = 0; b < 256; b += 17) {
          const uint8_t rgb[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
          CcmStages s;
          uint8_t inks[4];
          m_model->Convert(rgb, inks, &s);
          // ASSERT ends the case at the first non-finite mapped value and reports which RGB caused
          // it.
          for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::isfinite(s.mapped[i])) << r << " " << g << " " << b;
          for (int i = 0; i < 4; ++i) ASSERT_TRUE(std::isfinite(s.lutInks[i]));
        }
      }
    }
  }
}

TEST(BmmParameters, OneInstanceLivesWithItsModel) {
  // No parameter instance exists before any model is built.
  EXPECT_EQ(CMS_CCM_GmtMapBmmParam::Existing(), nullptr);
  {
    CcmModel model;
    ASSERT_NE(model.BmmParam, nullptr);
    // Building a model creates the instance. Existing() and Instance() then both return the
    // model's pointer.
    EXPECT_EQ(CMS_CCM_GmtMapBmmParam::Existing(), model.BmmParam);
    EXPECT_EQ(CMS_CCM_GmtMapBmmParam::Instance(), model.BmmParam);
  }
  // Destroying the model also clears the instance.
  EXPECT_EQ(CMS_CCM_GmtMapBmmParam::Existing(), nullptr);
  // Instance() creates an instance when none exists. DestroyInstance() clears it, so later tests
  // start with none.
  CMS_CCM_GmtMapBmmParam* p = CMS_CCM_GmtMapBmmParam::Instance();
  ASSERT_NE(p, nullptr);
  CMS_CCM_GmtMapBmmParam::DestroyInstance();
  EXPECT_EQ(CMS_CCM_GmtMapBmmParam::Existing(), nullptr);
}

}  // namespace
