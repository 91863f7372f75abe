// The gamut mapping family on made-up cone gamuts: chroma threshold, grey
// offset and alignment, constant-hue clipping, lightness scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "GamutMapping.h"
#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;

// A grey reference from white (L 100) to black (L 0) in steps of 20, with
// its middle records offset by (2, -1) and its ends on the axis.
class OffsetGrey : public CMS_CCM_GamutGryDef {
 public:
  OffsetGrey() {
    for (int i = 0; i < 6; ++i) {
      GreySamples[i] = GamutVertex{};
      GreySamples[i].L = 100.0f - 20.0f * i;
      const bool end = i == 0 || i == 5;
      GreySamples[i].a = end ? 0.0f : 2.0f;
      GreySamples[i].b = end ? 0.0f : -1.0f;
    }
  }
};

class Mapping : public testing::Test {
 protected:
  void SetUp() override { m_clip.BindGamuts(&m_source, &m_dest); }
  ccmtest::ConeGamut m_source{{10, 20, 30, 40, 60, 40, 30, 20, 10}};
  ccmtest::ConeGamut m_dest;  // cusp chroma 40 at L 50
  CMS_CCM_GamutMapping_ClippingConstHue m_clip;
};

TEST_F(Mapping, ChromaThreshold) {
  const float black = 0.5f, white = 2.0f;
  m_clip.SetGreyReference(nullptr, &black, &white);
  struct Case {
    float l, threshold;
  } cases[] = {{0, 0.5f}, {-3, 0.5f}, {100, 2.0f}, {101, 2.0f}, {50, 1.25f}};
  for (const Case& c : cases) {
    const float colour[3] = {c.l, 0, 0};
    EXPECT_FLOAT_EQ(m_clip.ChromaThreshold(colour), c.threshold) << c.l;
  }
  // Never below 0.001; the defaults are 0.001.
  const float zero = 0.0f;
  m_clip.SetGreyReference(nullptr, &zero, &zero);
  const float colour[3] = {40, 0, 0};
  EXPECT_FLOAT_EQ(m_clip.ChromaThreshold(colour), 0.001f);
  m_clip.SetGreyReference(nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(m_clip.BlackThreshold, 0.001f);
  EXPECT_FLOAT_EQ(m_clip.WhiteThreshold, 0.001f);
}

TEST_F(Mapping, GreyOffset) {
  OffsetGrey grey;
  m_clip.SetGreyReference(&grey, nullptr, nullptr);
  struct Case {
    float l;
    bool ok;
    float a, b;
  } cases[] = {
      {60, true, 2, -1}, {50, true, 2, -1}, {90, true, 1, -0.5f}, {10, true, 1, -0.5f},
      {100, true, 0, 0},  // the first segment at c = 1: white's own offset less the line's
      {0, true, 0, 0},   {100.5f, false, 0, 0}, {-1, false, 0, 0},
  };
  for (const Case& c : cases) {
    float offset[2] = {9, 9};
    EXPECT_EQ(m_clip.GreyOffset(c.l, offset), c.ok) << c.l;
    EXPECT_NEAR(offset[0], c.a, 1e-5) << c.l;
    EXPECT_NEAR(offset[1], c.b, 1e-5) << c.l;
  }
  m_clip.SetGreyReference(nullptr, nullptr, nullptr);
  float offset[2];
  EXPECT_FALSE(m_clip.GreyOffset(50, offset));
}

TEST_F(Mapping, AlignGreyFadesToTheBoundary) {
  OffsetGrey grey;
  m_clip.SetGreyReference(&grey, nullptr, nullptr);
  // A neutral colour takes the whole offset.
  float neutral[3] = {60, 0, 0};
  EXPECT_EQ(m_clip.Map(neutral, 1), 0);
  EXPECT_NEAR(neutral[1], 2, 1e-5);
  EXPECT_NEAR(neutral[2], -1, 1e-5);
  // A colour on the destination boundary (hue 0, C 40 at L 50) none.
  float edge[3] = {50, 40, 0};
  m_clip.Map(edge, 1);
  EXPECT_NEAR(edge[1], 40, 1e-4);
  EXPECT_NEAR(edge[2], 0, 1e-5);
  // Halfway, half.
  float half[3] = {50, 20, 0};
  m_clip.Map(half, 1);
  EXPECT_NEAR(half[1], 21, 1e-4);
  EXPECT_NEAR(half[2], -0.5f, 1e-4);
  // Without alignment nothing is added.
  float plain[3] = {60, 0, 0};
  m_clip.Map(plain, 0);
  EXPECT_EQ(plain[1], 0.0f);
}

TEST_F(Mapping, ClippingKeepsInsideColoursAndHues) {
  float inside[3] = {50, 10, 10};
  EXPECT_EQ(m_clip.Map(inside, 1), 0);
  EXPECT_NEAR(inside[0], 50, 1e-5);
  EXPECT_NEAR(inside[1], 10, 1e-5);
  EXPECT_NEAR(inside[2], 10, 1e-5);
  for (float hue = 0.05f; hue < 2.0f; hue += 0.1f) {
    float colour[3] = {45, 0, 0};
    HueToAb(hue, 80.0f, &colour[1], &colour[2]);
    m_clip.Map(colour, 1);
    EXPECT_NEAR(Hue(colour[1], colour[2]), hue, 1e-5);
    CMS_CCM_HueGamut leaf;
    leaf.Attach(&m_dest);
    ASSERT_FALSE(leaf.BuildLeaf(hue));
    EXPECT_TRUE(ccmtest::InsideOrOnLeaf(leaf, Chroma(colour[1], colour[2]), colour[0])) << hue;
    EXPECT_LE(Chroma(colour[1], colour[2]), 40.0f);
  }
  float grey[3] = {30, 0, 0};  // no hue: left as it is
  m_clip.Map(grey, 1);
  EXPECT_EQ(grey[0], 30.0f);
}

TEST_F(Mapping, LightnessScale) {
  ccmtest::ConeGamut printer;
  printer.Black[0] = 20.0f;
  printer.White[0] = 96.0f;
  CMS_CCM_GamutMapping_LLScale scale;
  scale.BindGamuts(&printer, &m_source);  // printer to monitor, as the model binds it
  scale.SetUpScale();
  EXPECT_FLOAT_EQ(scale.Ratio, 100.0f / 76.0f);
  float colour[3] = {58, 1, 2};
  EXPECT_EQ(scale.Map(colour, 1), 0);
  EXPECT_NEAR(colour[0], 50.0f, 1e-4);
  EXPECT_EQ(colour[1], 1.0f);
  float l = 20.0f;
  scale.ScaleLightness(&l);
  EXPECT_NEAR(l, 0.0f, 1e-5);
}

}  // namespace
