// Invariants of the whole gamut mapping over dense grids of monitor colours,
// for both parameter sets and both ink sets: every mapped colour lies in the
// printer gamut; colours the printer has move less than those it has not;
// zero hue shifts keep hues; greys stay grey with rising lightness; the
// mapping has no jumps between neighbouring colours, across hue leaves too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;

struct Settings {
  int parameterSet;
  int inkSet;
};

class MappingInvariants : public testing::TestWithParam<Settings> {
 protected:
  void SetUp() override {
    ktrvccm::TableRequest request;
    request.parameterSet = GetParam().parameterSet;
    request.inkSet = GetParam().inkSet;
    m_model = ccmtest::MakeModel(request);
    ASSERT_TRUE(m_model);
    m_leaf.Attach(&m_model->PrintGamut);
  }

  // Every RGB colour with components 0, step, 2 step, ... and 255.
  void ConvertGrid(int step) {
    m_step = step;
    m_count = 255 / step + 2;
    m_stages.resize(size_t(m_count) * m_count * m_count);
    for (int r = 0; r < m_count; ++r)
      for (int g = 0; g < m_count; ++g)
        for (int b = 0; b < m_count; ++b) {
          const uint8_t rgb[3] = {Level(r), Level(g), Level(b)};
          uint8_t inks[4];
          m_model->Convert(rgb, inks, &At(r, g, b));
        }
  }
  uint8_t Level(int i) const { return uint8_t(std::min(255, i * m_step)); }
  CcmStages& At(int r, int g, int b) { return m_stages[(size_t(r) * m_count + g) * m_count + b]; }

  // Whether a working-space colour lies in the printer gamut (its leaf at the
  // colour's hue, or its grey axis), within `tolerance`.
  bool InPrinterGamut(const float colour[3], float tolerance) {
    const float chroma = Chroma(colour[1], colour[2]);
    if (chroma <= 0.001f) {
      return colour[0] >= m_model->PrintGamut.Black[0] - tolerance &&
             colour[0] <= m_model->PrintGamut.White[0] + tolerance;
    }
    if (m_leaf.BuildLeaf(Hue(colour[1], colour[2]))) return false;
    return ccmtest::InsideOrOnLeaf(m_leaf, chroma, colour[0], tolerance);
  }

  std::unique_ptr<CcmModel> m_model;
  CMS_CCM_HueGamut m_leaf;
  std::vector<CcmStages> m_stages;
  int m_step = 1, m_count = 0;
};

TEST_P(MappingInvariants, MappedColoursLieInThePrinterGamut) {
  ConvertGrid(15);
  for (const CcmStages& s : m_stages) {
    ASSERT_TRUE(InPrinterGamut(s.mapped, 1e-3f)) << s.rgb[0] << " " << s.rgb[1] << " " << s.rgb[2];
  }
}

TEST_P(MappingInvariants, ColoursInsideMoveLessThanThoseOutside) {
  ConvertGrid(15);
  double inside = 0, outside = 0;
  int insideCount = 0, outsideCount = 0;
  for (const CcmStages& s : m_stages) {
    const double moved = ccmtest::Distance(s.working, s.mapped);
    if (InPrinterGamut(s.working, 0.0f)) {
      inside += moved;
      ++insideCount;
    } else {
      outside += moved;
      ++outsideCount;
    }
  }
  ASSERT_GT(insideCount, 100);
  ASSERT_GT(outsideCount, 100);
  EXPECT_LT(inside / insideCount, 0.5 * outside / outsideCount);
}

// The first parameter set shifts no hue (the second turns them to the printer's).
class ZeroHueShift : public MappingInvariants {};

TEST_P(ZeroHueShift, KeepsHues) {
  ConvertGrid(15);
  for (const CcmStages& s : m_stages) {
    if (Chroma(s.working[1], s.working[2]) <= 0.01f) continue;
    const float d = std::fabs(Hue(s.working[1], s.working[2]) - Hue(s.mapped[1], s.mapped[2]));
    // Within 0.00111 of a segment end the hue snaps onto it: at most 0.0005 pi.
    ASSERT_LT(std::min(d, 2.0f - d), 5e-4f) << s.rgb[0] << " " << s.rgb[1] << " " << s.rgb[2];
  }
}

TEST_P(MappingInvariants, GreysStayGreyWithRisingLightness) {
  float previous = -1.0f;
  for (int v = 0; v < 256; ++v) {
    const uint8_t rgb[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    CcmStages s;
    uint8_t inks[4];
    m_model->Convert(rgb, inks, &s);
    EXPECT_EQ(s.mapped[1], 0.0f) << v;
    EXPECT_EQ(s.mapped[2], 0.0f) << v;
    EXPECT_GE(s.mapped[0], previous) << v;
    EXPECT_EQ(s.code, v == 0 ? -1 : v == 255 ? 1 : 2) << v;
    previous = s.mapped[0];
  }
  EXPECT_NEAR(previous, m_model->PrintGamut.White[0], 1e-4);
}

TEST_P(MappingInvariants, NoJumpsBetweenNeighbouringColours) {
  ConvertGrid(8);
  float worst = 0;
  for (int r = 0; r < m_count; ++r)
    for (int g = 0; g < m_count; ++g)
      for (int b = 0; b < m_count; ++b) {
        const CcmStages& s = At(r, g, b);
        if (r + 1 < m_count) worst = std::max(worst, ccmtest::Distance(s.mapped, At(r + 1, g, b).mapped));
        if (g + 1 < m_count) worst = std::max(worst, ccmtest::Distance(s.mapped, At(r, g + 1, b).mapped));
        if (b + 1 < m_count) worst = std::max(worst, ccmtest::Distance(s.mapped, At(r, g, b + 1).mapped));
      }
  // Eight levels apart, the largest step is about 7.6 (in the steep darks).
  EXPECT_LT(worst, 10.0f);
}

TEST_P(MappingInvariants, NoJumpsAcrossHueLeaves) {
  // Round the hue circle in steps of 0.001 pi at several lightnesses and
  // chromas, straight into the mapping.
  for (float lightness : {15.0f, 30.0f, 50.0f, 70.0f, 90.0f}) {
    for (float chroma : {5.0f, 20.0f, 40.0f, 70.0f}) {
      float previous[3] = {};
      float worst = 0;
      for (int i = 0; i <= 2000; ++i) {
        float colour[3] = {lightness, 0, 0};
        HueToAb(float(i % 2000) / 1000.0f, chroma, &colour[1], &colour[2]);
        m_model->ActiveMapping->Map(colour, 1);
        ASSERT_TRUE(std::isfinite(colour[0]) && std::isfinite(colour[1]) && std::isfinite(colour[2]));
        if (i > 0) worst = std::max(worst, ccmtest::Distance(colour, previous));
        std::copy(colour, colour + 3, previous);
      }
      // The largest step (1.9) is where a dark ring's hues fold back near blue.
      EXPECT_LT(worst, 2.5f) << "L " << lightness << " C " << chroma;
    }
  }
}

class ThreeInks : public MappingInvariants {};

TEST_P(ThreeInks, PrintWithoutBlack) {
  ConvertGrid(17);
  for (const CcmStages& s : m_stages) ASSERT_EQ(s.bytes[3], 0);
}

std::string Name(const testing::TestParamInfo<Settings>& info) {
  return std::string(info.param.parameterSet == 0 ? "ParameterSet0" : "ParameterSet1") +
         (info.param.inkSet == 3 ? "ThreeInks" : "FourInks");
}

INSTANTIATE_TEST_SUITE_P(Settings, MappingInvariants,
                         testing::Values(Settings{0, 4}, Settings{1, 4}, Settings{0, 3}, Settings{1, 3}), Name);
INSTANTIATE_TEST_SUITE_P(Settings, ZeroHueShift, testing::Values(Settings{0, 4}, Settings{0, 3}), Name);
INSTANTIATE_TEST_SUITE_P(Settings, ThreeInks, testing::Values(Settings{0, 3}, Settings{1, 3}), Name);

}  // namespace
