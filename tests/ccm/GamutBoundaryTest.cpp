// Gamut boundary descriptors: the ring order shared with the colour data,
// the source and printer gamuts built from it, HuePoint and the line crossing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "GamutBoundary.h"
#include "LutBuilder.h"
#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;
namespace model = ktrv::colourdata::model;

// Sample i of the source pattern must equal 1 - CMY of colour-data sample CCMLUT_GREY_SAMPLES + i,
// because the printer samples follow the grey samples in the colour data.
TEST(GamutRings, ThePrinterSamplesFollowTheSourceOrder) {
  // The colour data's gamut samples are the source pattern with CMY = 1 - RGB;
  // any other order would cut the printer leaves wrongly.
  float pattern[kGamutRingSamples][3];
  GamutRingPattern(pattern);
  for (int i = 0; i < kGamutRingSamples; ++i) {
    const model::Cmy cmy = model::GamutSampleColour(CCMLUT_GREY_SAMPLES + i);
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(pattern[i][c], 1.0 - cmy[c], 1e-6) << i;
  }
  // The ring sizes must add up to the total, or ring offsets into the shared sample list would
  // drift.
  int total = 0;
  for (int r = 0; r < kGamutRings; ++r) total += kGamutRingSizes[r];
  EXPECT_EQ(total, kGamutTotalPoints);
}

class BuiltGamuts : public testing::Test {
 protected:
  // Each test gets a freshly built default model. It can be null, hence ASSERT_TRUE in every test.
  void SetUp() override { m_model = ccmtest::MakeModel(); }
  std::unique_ptr<CcmModel> m_model;
};

TEST_F(BuiltGamuts, SourceRingFiveHoldsThePrimaries) {
  ASSERT_TRUE(m_model);
  const CMS_CCM_RGBGamutDef& g = m_model->RgbGamut;
  const float corners[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
  // The six corners go red, yellow, green, cyan, blue, magenta. Corner j sits at vertex 5j of ring
  // 5, so there are five steps between corners and 30 vertices in the ring.
  for (int j = 0; j < 6; ++j) {
    float point[3];
    g.Convert(corners[j], true, point);
    const GamutVertex& v = g.Rings[5][5 * j];
    EXPECT_NEAR(v.L, point[0], 1e-4);
    EXPECT_NEAR(v.a, point[1], 1e-4);
    EXPECT_NEAR(v.hue, Hue(point[1], point[2]), 1e-6);
    EXPECT_NEAR(g.CornerHue(j, 0), v.hue, 1e-6);
  }
  EXPECT_EQ(g.CornerHue(2, 0), g.Rings[5][10].hue);  // green
  EXPECT_EQ(g.CornerHue(6, 1), -1.0f);              // past the ring
  EXPECT_EQ(g.CornerHue(-1, 0), -1.0f);
  // Hues go once round the circle on the middle ring.
  int wraps = 0;
  // Hues lie in [0, 2). Counting descending steps across vertices 0 to 30, including the closing
  // copy, must find exactly one wrap back past 0.
  for (int v = 0; v < 30; ++v) wraps += g.Rings[5][v + 1].hue < g.Rings[5][v].hue;
  EXPECT_EQ(wraps, 1);
}

TEST_F(BuiltGamuts, RingsCloseAndCarryTheirSteps) {
  ASSERT_TRUE(m_model);
  for (const CMS_CCM_GamutDef* g : {static_cast<const CMS_CCM_GamutDef*>(&m_model->RgbGamut),
                                    static_cast<const CMS_CCM_GamutDef*>(&m_model->PrintGamut)}) {
    // Rings 1 to 9 hold a closing copy at index size, equal to vertex 0. Each vertex stores dL and
    // db as the step to the next one, so the last real vertex steps back onto the start.
    for (int r = 1; r < 10; ++r) {
      const GamutVertex* ring = g->Rings[r];
      const int size = g->RingSizes[r];
      EXPECT_EQ(std::memcmp(&ring[size], &ring[0], sizeof(GamutVertex)), 0);
      for (int v = 0; v < size; ++v) {
        EXPECT_NEAR(ring[v].L + ring[v].dL, ring[v + 1].L, 1e-4);
        EXPECT_NEAR(ring[v].b + ring[v].db, ring[v + 1].b, 1e-4);
        if (r == 5) {
          EXPECT_NEAR(ring[v].chroma, Chroma(ring[v].a, ring[v].b), 1e-4);
        }
      }
    }
    // The white and black ends lie on the neutral axis with a = b = 0, and they are also the
    // single points of rings 0 and 10.
    EXPECT_EQ(g->White[1], 0.0f);
    EXPECT_EQ(g->White[2], 0.0f);
    EXPECT_EQ(g->Black[1], 0.0f);
    EXPECT_EQ(g->Black[2], 0.0f);
    EXPECT_EQ(g->Rings[0][0].L, g->White[0]);
    EXPECT_EQ(g->Rings[10][0].L, g->Black[0]);
    // LRange is the lightness span divided by 100: a white at L 96 and a black at L 20 give 0.76.
    EXPECT_NEAR(g->LRange, (g->White[0] - g->Black[0]) / 100.0f, 1e-6);
  }
}

TEST_F(BuiltGamuts, GreyAxesRunInOppositeDirections) {
  ASSERT_TRUE(m_model);
  const CMS_CCM_GamutGryDef& source = m_model->RgbGamut;
  const CMS_CCM_GamutGryDef& printer = m_model->PrintGamut;
  ASSERT_EQ(source.GreyCount, 6);
  ASSERT_EQ(printer.GreyCount, 6);
  // Both grey axes have six samples. The source axis runs from black up to white, while the
  // printer axis runs from white down to black.
  for (int i = 1; i < 6; ++i) {
    EXPECT_GT(source.GreySamples[i].L, source.GreySamples[i - 1].L);   // black to white
    EXPECT_LT(printer.GreySamples[i].L, printer.GreySamples[i - 1].L);  // white to black
  }
  EXPECT_NEAR(source.GreySamples[0].L, m_model->RgbGamut.Black[0], 1e-4);
  EXPECT_NEAR(printer.GreySamples[0].L, m_model->PrintGamut.White[0], 1e-4);
  EXPECT_NEAR(printer.GreySamples[5].L, m_model->PrintGamut.Black[0], 1e-4);
}

TEST_F(BuiltGamuts, HuePointLiesOnTheMiddleRing) {
  ASSERT_TRUE(m_model);
  const CMS_CCM_GamutDef& g = m_model->PrintGamut;
  // Exactly on a vertex: the edge that starts there, and the vertex itself.
  for (int v : {0, 7, 15, 29}) {
    float out[3];
    const GamutVertex& vertex = g.Rings[5][v];
    // A hue equal to a vertex's hue returns that vertex's index as the edge, with the vertex's own
    // L, a and b.
    EXPECT_EQ(g.HuePoint(vertex.hue, out), v);
    EXPECT_NEAR(out[0], vertex.L, 1e-3);
    EXPECT_NEAR(out[1], vertex.a, 1e-3);
    EXPECT_NEAR(out[2], vertex.b, 1e-3);
  }
  // Anywhere: the point has the hue asked for and lies on its edge.
  for (float hue = 0.0f; hue < 2.0f; hue += 0.0371f) {
    float out[3] = {0, 0, 0};
    const int e = g.HuePoint(hue, out);
    ASSERT_GE(e, 0);
    EXPECT_NEAR(Hue(out[1], out[2]), hue, 1e-4);
    const GamutVertex& s = g.Rings[5][e];
    // t is the fraction along the returned edge, found from the distance to its start. A
    // zero-length edge is taken as t = 0 to avoid dividing by zero.
    const float t = s.edgeLength > 0 ? Chroma(out[1] - s.a, out[2] - s.b) / s.edgeLength : 0.0f;
    EXPECT_GE(t, -1e-4f);
    EXPECT_LE(t, 1.0001f);
    EXPECT_NEAR(out[1], s.a + t * s.da, 1e-3);
  }
  float untouched[3] = {7, 7, 7};
  // Hues outside [0, 2) return -1 and leave out unchanged.
  EXPECT_EQ(g.HuePoint(2.5f, untouched), -1);
  EXPECT_EQ(g.HuePoint(-0.1f, untouched), -1);
  EXPECT_EQ(g.HuePoint(-1.0f, untouched), -1);
  EXPECT_EQ(untouched[0], 7.0f);
}

TEST_F(BuiltGamuts, BuildPrintNeedsItsTable) {
  ASSERT_TRUE(m_model);
  // Building the printer gamut without its table returns 1, and so does building an RGB gamut that
  // was never bound.
  EXPECT_EQ(m_model->PrintGamut.BuildPrint(nullptr), 1);
  CMS_CCM_RGBGamutDef unbound;
  EXPECT_EQ(unbound.BuildRgb(), 1);
}

// Worked case "two slopes": y = x meets y = 2 - x/2 at x = 4/3. Parallel lines, and a first
// segment that is a single point, still return 0 with out set to (0, 0). Only a horizontal line
// against a single point returns 1 and leaves out untouched at (9, 9).
TEST(LineIntersection, Cases) {
  struct Case {
    const char* name;
    float p1[2], p2[2], q1[2], q2[2];
    int result;
    float out[2];
  } cases[] = {
      {"y = 0 and x = 3", {0, 0}, {1, 0}, {3, 0}, {3, 1}, 0, {3, 0}},
      {"two slopes", {0, 0}, {1, 1}, {0, 2}, {1, 1.5f}, 0, {4.0f / 3.0f, 4.0f / 3.0f}},
      {"slope and vertical", {0, 1}, {2, 3}, {5, 0}, {5, 1}, 0, {5, 6}},
      {"slope and horizontal", {0, 1}, {2, 3}, {0, 4}, {1, 4}, 0, {3, 4}},
      {"vertical and slope", {2, 0}, {2, 5}, {0, 0}, {1, 2}, 0, {2, 4}},
      {"vertical and horizontal", {2, 0}, {2, 5}, {0, 3}, {1, 3}, 0, {2, 3}},
      {"two verticals", {2, 0}, {2, 5}, {3, 0}, {3, 1}, 0, {0, 0}},
      {"horizontal and slope", {0, 2}, {1, 2}, {0, 0}, {1, 1}, 0, {2, 2}},
      {"two horizontals", {0, 2}, {1, 2}, {0, 3}, {1, 3}, 0, {0, 0}},
      {"parallel slopes", {0, 0}, {1, 1}, {0, 1}, {1, 2}, 0, {0, 0}},
      {"first a point", {1, 1}, {1, 1}, {0, 0}, {1, 2}, 0, {0, 0}},
      {"horizontal and a point", {0, 2}, {1, 2}, {5, 5}, {5, 5}, 1, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float out[2] = {9, 9};
    EXPECT_EQ(LineIntersection(c.p1, c.p2, c.q1, c.q2, out), c.result);
    EXPECT_NEAR(out[0], c.out[0], 1e-5);
    EXPECT_NEAR(out[1], c.out[1], 1e-5);
  }
}

}  // namespace
