// Hue leaves, on a made-up cone gamut whose leaf at hue 0 is known exactly:
// white (0, 100), (8, 90), (16, 80), (24, 70), (32, 60), cusp (40, 50),
// (32, 40), (24, 30), (16, 20), (8, 10), black (0, 0) as (C, L); and on the
// generated gamuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "HueLeaf.h"
#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;

class ConeLeaf : public testing::Test {
 protected:
  void SetUp() override {
    m_leaf.Attach(&m_gamut);
    ASSERT_FALSE(m_leaf.BuildLeaf(0.0f));
    ASSERT_EQ(m_leaf.PointCount(), 11);
  }
  ccmtest::ConeGamut m_gamut;
  CMS_CCM_HueGamut m_leaf;
};

TEST_F(ConeLeaf, PolygonFromWhiteToBlack) {
  const float c[11] = {0, 8, 16, 24, 32, 40, 32, 24, 16, 8, 0};
  for (int r = 1; r <= 11; ++r) {
    EXPECT_NEAR(m_leaf.Record(r).L, 110.0f - 10.0f * r, 1e-4) << r;
    EXPECT_NEAR(m_leaf.Record(r).C, c[r - 1], 1e-4) << r;
  }
  // The plane b = 0 through the axis.
  EXPECT_EQ(m_leaf.Plane()[2], 1.0f);
  EXPECT_EQ(m_leaf.Plane()[3], 0.0f);
  // Between vertices the crossing is on the ring's chord, on the hue's side.
  ASSERT_FALSE(m_leaf.BuildLeaf(1.0f / 30.0f));
  EXPECT_GT(m_leaf.Record(6).C, 39.0f);
  EXPECT_LT(m_leaf.Record(6).C, 40.0f);
  EXPECT_NEAR(Hue(m_leaf.Record(6).a, m_leaf.Record(6).b), 1.0f / 30.0f, 1e-5);
  // No hue, no leaf.
  EXPECT_TRUE(m_leaf.BuildLeaf(-1.0f));
  EXPECT_TRUE(m_leaf.BuildLeaf(2.5f));
  CMS_CCM_HueGamut unattached;
  EXPECT_TRUE(unattached.BuildLeaf(0.5f));
}

TEST_F(ConeLeaf, RingList) {
  // Only the rings listed are cut: white, their crossings, black.
  const int rings[2] = {3, 5};
  ASSERT_FALSE(m_leaf.BuildLeaf(0.0f, rings, 2));
  ASSERT_EQ(m_leaf.PointCount(), 4);
  EXPECT_NEAR(m_leaf.Record(2).C, 24, 1e-4);
  EXPECT_NEAR(m_leaf.Record(3).C, 40, 1e-4);
  EXPECT_EQ(m_leaf.Record(4).L, 0.0f);
  EXPECT_TRUE(m_leaf.BuildLeaf(0.0f, rings, 0));
  const int outside[1] = {14};
  EXPECT_TRUE(m_leaf.BuildLeaf(0.0f, outside, 1));
}

TEST_F(ConeLeaf, InsideTest) {
  struct Case {
    float c, l;
    int inside;  // 1 outside, 0 inside or on the boundary
  } cases[] = {
      {10, 50, 0}, {39, 50, 0}, {45, 50, 1}, {30, 95, 1}, {20, 5, 1}, {40, 50, 0},
      // An end at the point's chroma counts as on the boundary at any
      // lightness: on the axis (C = 0) every point, also above white, and
      // (8, 95) above the vertex (8, 90).
      {0, 120, 0}, {0, -10, 0}, {8, 95, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(m_leaf.InsideTest(c.c, c.l), c.inside) << c.c << ", " << c.l;
  // Those on the boundary are not moved.
  float chroma = 0, lightness = 120;
  EXPECT_EQ(m_leaf.NearestBoundaryPoint(&chroma, &lightness), 0);
  EXPECT_EQ(lightness, 120.0f);
}

TEST_F(ConeLeaf, NearestBoundaryPoint) {
  float c = 45, l = 50;
  EXPECT_EQ(m_leaf.NearestBoundaryPoint(&c, &l), 1);
  EXPECT_NEAR(c, 40, 1e-4);
  EXPECT_NEAR(l, 50, 1e-4);
  c = 30, l = 80;  // the foot on the edge (16, 80)-(24, 70)
  EXPECT_EQ(m_leaf.NearestBoundaryPoint(&c, &l), 1);
  EXPECT_NEAR(c, 16 + 8 * 112.0f / 164, 1e-4);
  EXPECT_NEAR(l, 80 - 10 * 112.0f / 164, 1e-4);
  // Every outside point lands on the boundary, no farther than any boundary point.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> uc(0.5f, 60.0f), ul(-10.0f, 110.0f);
  for (int n = 0; n < 300; ++n) {
    float pc = uc(random), pl = ul(random);
    if (m_leaf.InsideTest(pc, pl) != 1) continue;
    const float oc = pc, ol = pl;
    ASSERT_EQ(m_leaf.NearestBoundaryPoint(&pc, &pl), 1);
    EXPECT_EQ(m_leaf.InsideTest(pc, pl + 1e-3f) == 1 && m_leaf.InsideTest(pc, pl - 1e-3f) == 1, false);
    const float moved = std::hypot(pc - oc, pl - ol);
    for (int r = 1; r < 11; ++r) {
      for (float t = 0; t <= 1.0f; t += 0.05f) {
        const float bc = m_leaf.Record(r).C + t * (m_leaf.Record(r + 1).C - m_leaf.Record(r).C);
        const float bl = m_leaf.Record(r).L + t * (m_leaf.Record(r + 1).L - m_leaf.Record(r).L);
        ASSERT_LE(moved, std::hypot(bc - oc, bl - ol) + 1e-3f);
      }
    }
  }
}

TEST_F(ConeLeaf, CrossingsStartAtTheirStartEdge) {
  const float from[2] = {100, 55}, to[2] = {-1, 55};
  float out[2];
  // Edge 4 joins (32, 60) and (40, 50): it crosses L 55 at C 36.
  EXPECT_EQ(m_leaf.CrossingForward(out, from, to, 0, 11), 4);
  EXPECT_NEAR(out[0], 36, 1e-4);
  EXPECT_NEAR(out[1], 55, 1e-4);
  EXPECT_EQ(m_leaf.CrossingForward(out, from, to, 4, 11), 4);  // the start edge itself counts
  EXPECT_EQ(m_leaf.CrossingForward(out, from, to, 5, 11), -1);
  EXPECT_EQ(m_leaf.CrossingBackward(out, from, to, 9, 11), 4);
  EXPECT_EQ(m_leaf.CrossingBackward(out, from, to, 3, 11), -1);
  for (int start : {-1, 10, 40}) {
    EXPECT_EQ(m_leaf.CrossingForward(out, from, to, start, 11), -1);
    EXPECT_EQ(m_leaf.CrossingBackward(out, from, to, start, 11), -1);
  }
  // Continuing after each crossing finds both sides of a line through the cusp.
  const float a[2] = {-10, 45}, b[2] = {60, 45};
  int found = 0;
  for (int start = 0; (start = m_leaf.CrossingForward(out, a, b, start, 11)) >= 0; ++start) ++found;
  EXPECT_EQ(found, 1);  // only the lower edge 5 holds L 45
  EXPECT_NEAR(m_leaf.MaxChromaAt(0, 45), 36, 1e-4);
  EXPECT_NEAR(m_leaf.MaxChromaAt(0, 55), 36, 1e-4);
  EXPECT_NEAR(m_leaf.MaxChromaAt(50, 55), 50, 1e-4);  // never below the start
  EXPECT_EQ(m_leaf.MaxChromaAt(-5, 200), 0.0f);
}

TEST_F(ConeLeaf, RelativeChroma) {
  struct Case {
    float l, a, b, relative;
  } cases[] = {
      {50, 20, 0, 0.5f}, {50, 40, 0, 1.0f}, {55, 18, 0, 0.5f}, {100, 0, 0, 1.0f},  // white: measured on edge 0
      {100.01f, 1, 0, -1.0f}, {0, 1, 0, -1.0f}, {-3, 1, 0, -1.0f},
  };
  for (const Case& c : cases) {
    const float colour[3] = {c.l, c.a, c.b};
    EXPECT_NEAR(m_leaf.RelativeChroma(colour), c.relative, 1e-5) << c.l;
  }
}

TEST_F(ConeLeaf, ClipTowardFocus) {
  // Focal L: the cusp record's L (50), within 20..80 of the range.
  float c = 60, l = 50;
  EXPECT_NEAR(m_leaf.ClipTowardFocus(&c, &l), 40.0f / 60.0f, 1e-5);
  EXPECT_NEAR(c, 40, 1e-4);
  c = 10, l = 50;  // inside
  EXPECT_EQ(m_leaf.ClipTowardFocus(&c, &l), -1.0f);
  EXPECT_EQ(c, 10.0f);
  c = 0.00001f, l = 130;
  EXPECT_EQ(m_leaf.ClipTowardFocus(&c, &l), -2.0f);
  EXPECT_EQ(l, 100.0f);
  float colour[3] = {90, 30, 40};  // chroma 50 at L 90: outside
  float chroma = 50;
  const float ratio = m_leaf.ClipTowardFocusScaled(&chroma, colour);
  ASSERT_GT(ratio, 0.0f);
  EXPECT_NEAR(colour[1], 30 * ratio, 1e-4);
  EXPECT_NEAR(colour[2], 40 * ratio, 1e-4);
  EXPECT_EQ(m_leaf.InsideTest(chroma, colour[0]), 0);
}

TEST_F(ConeLeaf, LengthsAlongTheBoundary) {
  const float edge = std::sqrt(164.0f);
  float cusp, total;
  m_leaf.BoundaryLength(&cusp, &total);
  EXPECT_NEAR(total, 10 * edge, 1e-3);
  EXPECT_NEAR(cusp, 5 * edge, 1e-3);
  struct Case {
    float length, c, l;
  } cases[] = {
      {0, 0, 100}, {0.5f * edge, 4, 95}, {edge, 8, 90}, {5 * edge, 40, 50}, {7.25f * edge, 22, 27.5f},
      {10 * edge, 0, 0}, {11 * edge, -8, -10},  // past the end: the last edge goes on
  };
  for (const Case& c : cases) {
    float out[2];
    m_leaf.PointAtLength(c.length, out);
    EXPECT_NEAR(out[0], c.c, 1e-3) << c.length;
    EXPECT_NEAR(out[1], c.l, 1e-3) << c.length;
  }
}

TEST_F(ConeLeaf, MapToLeafKeepsTheHue) {
  CMS_CCM_HueGamut leaf;
  leaf.Attach(&m_gamut);
  float a, b;
  HueToAb(0.3f, 70.0f, &a, &b);
  float colour[3] = {50, a, b};
  ASSERT_FALSE(leaf.MapToLeaf(colour, false));
  EXPECT_NEAR(Hue(colour[1], colour[2]), 0.3f, 1e-5);
  EXPECT_LT(Chroma(colour[1], colour[2]), 40.0f);
  EXPECT_EQ(leaf.InsideTest(Chroma(colour[1], colour[2]), colour[0]), 0);
  float inside[3] = {50, 3, 4};
  ASSERT_FALSE(leaf.MapToLeaf(inside, false));
  EXPECT_NEAR(inside[1], 3, 1e-5);
  float grey[3] = {50, 0, 0};
  EXPECT_TRUE(leaf.MapToLeaf(grey, true));  // no hue
}

TEST(GeneratedLeaves, EveryHueGivesAFullLeafInsideTheRingPoints) {
  auto model = ccmtest::MakeModel();
  ASSERT_TRUE(model);
  for (const CMS_CCM_GamutDef* g : {static_cast<const CMS_CCM_GamutDef*>(&model->RgbGamut),
                                    static_cast<const CMS_CCM_GamutDef*>(&model->PrintGamut)}) {
    CMS_CCM_HueGamut leaf;
    leaf.Attach(g);
    for (float hue = 0.0f; hue < 2.0f; hue += 0.01f) {
      ASSERT_FALSE(leaf.BuildLeaf(hue)) << hue;
      ASSERT_EQ(leaf.PointCount(), 11) << hue;
      for (int r = 2; r < 11; ++r) {
        EXPECT_GT(leaf.Record(r).C, 0.0f);
        const float d = std::fabs(Hue(leaf.Record(r).a, leaf.Record(r).b) - hue);
        EXPECT_LT(std::min(d, 2.0f - d), 2e-3f) << hue << " " << r;
      }
      float cusp, total;
      leaf.BoundaryLength(&cusp, &total);
      EXPECT_GT(cusp, 0.0f);
      EXPECT_LT(cusp, total);
    }
  }
}

}  // namespace
