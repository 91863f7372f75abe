// The printer lookup table: cell search and interpolation on non-uniform
// axes, exact for multilinear functions; the print profiles on the
// generated tables, against the printer model they were made from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ModelTestSupport.h"
#include "PrinterLut.h"
#include "PrinterModel.h"
#include "TableImage.h"

namespace {

using namespace ktrv::colourengine;
namespace model = ktrv::colourdata::model;

// Non-uniform integer axes, so that a multilinear function with integer
// coefficients has byte values at every node.
const float kAxisX[4] = {0, 1, 2, 4}, kAxisY[3] = {0, 1, 3}, kAxisZ[3] = {0, 2, 3};

// Each output is multilinear in x, y and z (no squared terms), so trilinear interpolation inside a
// cell should give it exactly. At the integer nodes every value fits a byte: the largest value of
// output 0 is 78 at (4, 3, 3), and the smallest of output 1 is 136 there.
double Function(int output, double x, double y, double z) {
  switch (output) {
    case 0: return 1 + 2 * x + 3 * y + z + x * y + y * z + x * y * z;
    case 1: return 200 - 10 * x - 5 * y - 3 * z;  // affine
    case 2: return 5 + 3 * x * z;
    default: return 7 + 2 * x * y;
  }
}

// Builds a 4 x 3 x 3 grid with four outputs on the non-uniform axes above, for either
// interpolation kind. The node bytes are held in m_nodes for the lifetime of this object.
class SyntheticTable {
 public:
  explicit SyntheticTable(CMS_CCM_LUT_OPT_ItpDBL& lut) : m_lut(lut) {
    const uint32_t sizes[3] = {4, 3, 3};
    // AllocateLut returns 0 on success and 1 on a refused shape, as RefusedShapes shows.
    EXPECT_EQ(lut.AllocateLut(3, 4, sizes), 0);
    // With the output index innermost, the byte offset of node (i, j, k), output o is ((i x 3 + j)
    // x 3 + k) x 4 + o, which is the layout behind the strides 36, 12 and 4 checked below.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int o = 0; o < 4; ++o)
            m_nodes.push_back(uint8_t(Function(o, kAxisX[i], kAxisY[j], kAxisZ[k])));
    // BindData and SetAxis return false when they accept and true when they refuse.
    EXPECT_FALSE(lut.BindData(m_nodes.data(), 3, 4, sizes));
    EXPECT_FALSE(lut.SetAxis(kAxisX, 0));
    EXPECT_FALSE(lut.SetAxis(kAxisY, 1));
    EXPECT_FALSE(lut.SetAxis(kAxisZ, 2));
  }

 private:
  CMS_CCM_LUT_OPT_ItpDBL& m_lut;
  std::vector<uint8_t> m_nodes;
};

TEST(PrinterLookupTable, TrilinearReproducesMultilinearFunctionsOnNonUniformAxes) {
  CMS_CCM_LUT_3D_OPT_Cube lut;
  SyntheticTable table(lut);
  // Strides count bytes per step along an axis: one x step skips 3 x 3 nodes of 4 outputs (36),
  // one y step 3 x 4 (12), one z step the 4 outputs.
  EXPECT_EQ(lut.Stride(0), 36);
  EXPECT_EQ(lut.Stride(1), 12);
  EXPECT_EQ(lut.Stride(2), 4);
  // All 4 x 3 x 3 nodes x 4 outputs = 144 bytes are bound.
  EXPECT_EQ(lut.BoundEntries(), 144);
  // A fixed seed makes the samples, and so any failure, repeat from run to run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> ux(0.0f, 4.0f), uy(0.0f, 3.0f), uz(0.0f, 3.0f);
  for (int n = 0; n < 2000; ++n) {
    // Inside, and below the first node (the first cell extrapolates exactly).
    const float v[3] = {n % 5 == 0 ? -0.4f : ux(random), uy(random), uz(random)};
    float out[4];
    lut.EvaluateFloats(v, out);
    for (int o = 0; o < 4; ++o) ASSERT_NEAR(out[o], Function(o, v[0], v[1], v[2]), 2e-4) << v[0] << " " << v[1];
  }
  // Above the last node: the last node's value.
  const float above[3] = {9.0f, 1.0f, 2.0f};
  float out[4];
  lut.EvaluateFloats(above, out);
  // x = 9 is clamped to the last x node, so the result is Function(0, 4, 1, 2) = 1 + 8 + 3 + 2 + 4
  // + 2 + 8 = 28.
  EXPECT_NEAR(out[0], Function(0, 4, 1, 2), 1e-4);
}

TEST(PrinterLookupTable, TetrahedralAgreesOnNodesAndDiagonals) {
  CMS_CCM_LUT_3D_OPT_Cube cube;
  CMS_CCM_LUT_3D_OPT_Tetra tetra;
  // Each table object fills its own node bytes for the lut it is given.
  SyntheticTable a(cube), b(tetra);
  for (float x : kAxisX)
    for (float y : kAxisY)
      for (float z : kAxisZ) {
        const float v[3] = {x, y, z};
        float c[4], t[4];
        cube.EvaluateFloats(v, c);
        tetra.EvaluateFloats(v, t);
        for (int o = 0; o < 4; ++o) EXPECT_NEAR(c[o], t[o], 1e-4);
      }
  // Along a cell's diagonal both are exact for the affine output.
  for (float t = 0; t <= 1.0f; t += 0.125f) {
    // The points run from node (2, 1, 2) to node (4, 3, 3), the main diagonal of the last x cell.
    // At t = 0.5 the point is (3, 2, 2.5) and output 1 is 200 - 30 - 10 - 7.5 = 152.5. Only the
    // affine output is compared, since the nonlinear outputs may differ between the two schemes
    // inside a cell.
    const float v[3] = {2 + 2 * t, 1 + 2 * t, 2 + t};
    float c[4], r[4];
    cube.EvaluateFloats(v, c);
    tetra.EvaluateFloats(v, r);
    EXPECT_NEAR(c[1], r[1], 1e-4);
    EXPECT_NEAR(r[1], Function(1, v[0], v[1], v[2]), 1e-4);
  }
}

TEST(PrinterLookupTable, RoundingNanAndFlatAxes) {
  CMS_CCM_LUT_3D_OPT_Cube lut;
  const uint32_t sizes[3] = {2, 2, 3};
  ASSERT_EQ(lut.AllocateLut(3, 4, sizes), 0);
  // Nodes 254 at x = 0 and 255 at x = 1; the z axis has two nodes at one place.
  std::vector<uint8_t> nodes(2 * 2 * 3 * 4);
  // The first 24 bytes (x node 0) are 254 and the next 24 (x node 1) are 255, so the value depends
  // on x alone.
  for (int i = 0; i < 2; ++i)
    for (int r = 0; r < 2 * 3 * 4; ++r) nodes[size_t(i * 24 + r)] = uint8_t(254 + i);
  ASSERT_FALSE(lut.BindData(nodes.data(), 3, 4, sizes));
  // The z axis has two nodes at 0, so its first cell has zero width.
  const float x[2] = {0, 1}, z[3] = {0, 0, 1};
  ASSERT_FALSE(lut.SetAxis(x, 0));
  ASSERT_FALSE(lut.SetAxis(x, 1));
  ASSERT_FALSE(lut.SetAxis(z, 2));
  struct Case {
    float v[3];
    uint8_t byte;
  } cases[] = {{{0.5f, 0.3f, 0.5f}, 255}, {{0.49f, 0.3f, 0.5f}, 254}, {{0.0f, 0.0f, -3.0f}, 254}};
  for (const Case& c : cases) {
    uint8_t out[4];
    lut.EvaluateBytes(c.v, out);
    EXPECT_EQ(out[0], c.byte) << c.v[0];
  }
  // NaN gives finite inks.
  const float nan[3] = {NAN, NAN, NAN};
  float f[4];
  uint8_t bytes[4];
  // Only the float outputs are range-checked; the byte call is made for NaN input as well.
  lut.EvaluateFloats(nan, f);
  lut.EvaluateBytes(nan, bytes);
  for (float v : f) EXPECT_TRUE(v >= 0.0f && v <= 255.0f);
}

TEST(PrinterLookupTable, RefusedShapes) {
  CMS_CCM_LUT_3D_OPT_Cube lut;
  const uint8_t data[16] = {};
  const uint32_t two[3] = {2, 2, 2}, one[3] = {2, 1, 2}, big[3] = {2, 3, 2};
  // Binding before any allocation is refused.
  EXPECT_TRUE(lut.BindData(data, 3, 4, two));  // nothing allocated
  // Zero dimensions and an axis of one node are both refused with 1.
  EXPECT_EQ(lut.AllocateLut(0, 4, two), 1);
  EXPECT_EQ(lut.AllocateLut(3, 4, one), 1);
  ASSERT_EQ(lut.AllocateLut(3, 4, two), 0);
  // Total entries are 2 x 2 x 2 nodes x 4 outputs = 32.
  EXPECT_EQ(lut.TotalEntries(), 32);
  // Each bind below mismatches the allocation in one respect: dimension count, output count, a
  // larger axis, a smaller axis, or null data.
  EXPECT_TRUE(lut.BindData(data, 4, 4, two));
  EXPECT_TRUE(lut.BindData(data, 3, 5, two));
  EXPECT_TRUE(lut.BindData(data, 3, 4, big));
  EXPECT_TRUE(lut.BindData(data, 3, 4, one));
  EXPECT_TRUE(lut.BindData(nullptr, 3, 4, two));
  const float axis[2] = {0, 1};
  // Every bind above was refused, so no axis can be set.
  EXPECT_TRUE(lut.SetAxis(axis, 0));  // nothing bound
  lut.FreeLut();
  // After FreeLut the entry count is reported as -1.
  EXPECT_EQ(lut.TotalEntries(), -1);
}

TEST(PrintProfiles, TablesStoreTheirAxisEndsTwice) {
  // The three-ink profile builds its axes from the ends of the stored axis
  // arrays; the same ends are stored again at the end of each table.
  const auto& image = ccmtest::Tables();
  // Both ink sets and every table in each set are checked.
  for (const auto& set : image.ccmLut) {
    for (const CcmLutTable& t : set) {
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(t.axis[axis][0], t.axisLower[axis]);
        EXPECT_EQ(t.axis[axis][CCMLUT_GRID - 1], t.axisUpper[axis]);
        // Axis nodes must rise strictly, or the cell search would be ambiguous.
        for (int j = 1; j < CCMLUT_GRID; ++j) EXPECT_GT(t.axis[axis][j], t.axis[axis][j - 1]);
      }
    }
  }
}

TEST(PrintProfiles, BindTheGeneratedTables) {
  const auto& image = ccmtest::Tables();
  SetConeMatrices(&image.other.coneMatrix[0][0], &image.other.coneMatrixInverse[0][0]);
  CMS_CCM_PrintProfMg profiles;
  ASSERT_TRUE(profiles.IsReady());
  // Set 1 is the four-ink set and table 2 is pair 1, variant 0.
  const CcmLutTable& cmyk = image.ccmLut[1][2];
  ASSERT_EQ(profiles.Cmyk.BindTable(cmyk.params, cmyk, image.other), 0);
  // The four-ink profile takes the stored axis nodes as they are.
  for (int j = 0; j < CCMLUT_GRID; ++j) EXPECT_EQ(profiles.Cmyk.Lut->Axis(0)[j], cmyk.axis[0][j]);
  EXPECT_EQ(profiles.Cmyk.SpecialBlack, cmyk.specialBlack);
  EXPECT_FLOAT_EQ(profiles.Cmyk.WhiteXyz[2], 0.82521f);

  const CcmLutTable& cmy = image.ccmLut[0][2];
  ASSERT_EQ(profiles.Cmy.BindTable(cmy.params, cmy, image.other), 0);
  for (int axis = 0; axis < 3; ++axis) {
    const float first = cmy.axis[axis][0], last = cmy.axis[axis][CCMLUT_GRID - 1];
    for (int j = 0; j < CCMLUT_GRID; ++j) {
      // The three-ink profile spaces its nodes evenly between the stored ends; with the divisor
      // 23, node 23 falls on the last stored value.
      EXPECT_NEAR(profiles.Cmy.Lut->Axis(axis)[j], first + j * (last - first) / 23.0f, 1e-4);
    }
  }
  // Paper white is L 100 and needs no ink.
  float lab[3], inks[4];
  profiles.Cmy.XyzToLab(profiles.Cmy.WhiteXyz, lab);
  EXPECT_FLOAT_EQ(lab[0], 100.0f);
  profiles.Cmy.LabToInks(lab, inks);
  for (float v : inks) EXPECT_NEAR(v, 0.0f, 1.0f);
}

TEST(PrintProfiles, NodesAreReproducedByTheirOwnValue) {
  // A value exactly on a node (in every axis) gives that node, wherever the
  // halving search puts it (node 1 lands in cell 1 at fraction 0, node 5 in
  // cell 4 at fraction 1).
  const auto& image = ccmtest::Tables();
  CMS_CCM_PrintProfMg profiles;
  const CcmLutTable& t = image.ccmLut[1][0];
  ASSERT_EQ(profiles.Cmyk.BindTable(t.params, t, image.other), 0);
  for (int k = 0; k < CCMLUT_GRID; ++k) {
    // i visits every node while the multipliers 7 and 13 scatter j and l, so the three axes rarely
    // share an index; k = 0 gives node (0, 0, 5).
    const int i = k, j = (k * 7) % CCMLUT_GRID, l = (k * 13 + 5) % CCMLUT_GRID;
    const float lab[3] = {t.axis[0][i], t.axis[1][j], t.axis[2][l]};
    float inks[4];
    profiles.Cmyk.LabToInks(lab, inks);
    for (int o = 0; o < 4; ++o) EXPECT_NEAR(inks[o], t.nodes[i][j][l][o], 1e-3) << k;
  }
  CMS_CCM_LUT_OPT& lut = *profiles.Cmyk.Lut;
  const float atNode1[3] = {t.axis[0][1], t.axis[1][1], t.axis[2][1]};
  // Cell and Fraction report the result of the most recent FindCells.
  lut.FindCells(atNode1);
  EXPECT_EQ(lut.Cell(0), 1u);
  EXPECT_EQ(lut.Fraction(0), 0.0);
  const float atNode5[3] = {t.axis[0][5], t.axis[1][5], t.axis[2][5]};
  lut.FindCells(atNode5);
  EXPECT_EQ(lut.Cell(0), 4u);
  EXPECT_EQ(lut.Fraction(0), 1.0);
  // Below the first L node the fraction is negative.
  const float below[3] = {-5.0f, 0.0f, 0.0f};
  lut.FindCells(below);
  EXPECT_EQ(lut.Cell(0), 0u);
  EXPECT_LT(lut.Fraction(0), 0.0);
}

TEST(PrintProfiles, InvertThePrinterModel) {
  // Colours the printer makes, through the table, print as themselves again.
  const auto& image = ccmtest::Tables();
  SetConeMatrices(&image.other.coneMatrix[0][0], &image.other.coneMatrixInverse[0][0]);
  for (int set = 0; set < 2; ++set) {
    SCOPED_TRACE(set == 0 ? "three inks" : "four inks");
    const CcmLutTable& t = image.ccmLut[set][2];  // pair 1: condition 1
    // The printer model uses the dot gain of condition 1, the condition of the table chosen above.
    const model::InkModel printer(model::ConditionDotGain(1));
    const model::SeparationRule rule = model::LutSeparation(set, 0);
    CMS_CCM_PrintProfMg profiles;
    // Set 0 binds the three-ink profile and set 1 the four-ink one.
    CMS_CCM_PrintProf& profile = set == 0 ? static_cast<CMS_CCM_PrintProf&>(profiles.Cmy) : profiles.Cmyk;
    ASSERT_EQ(profile.BindTable(t.params, t, image.other), 0);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    double worst = 0, sum = 0;
    const int count = 400;
    for (int n = 0; n < count; ++n) {
      // Random ink amounts between 0.05 and 0.95 are separated and printed through the model, so
      // every target is a colour the printer can make.
      const model::Lab target = printer.ForwardLab(model::Separate(rule, {u(random), u(random), u(random)}));
      const float lab[3] = {float(target[0]), float(target[1]), float(target[2])};
      float inks[4];
      profile.LabToInks(lab, inks);
      // The profile's inks are in 0..255; the model takes fractions.
      const model::Lab printed = printer.ForwardLab({inks[0] / 255.0, inks[1] / 255.0, inks[2] / 255.0, inks[3] / 255.0});
      // The error is the straight-line distance between the two Lab colours.
      const double e = std::hypot(printed[0] - target[0], printed[1] - target[1], printed[2] - target[2]);
      worst = std::max(worst, e);
      sum += e;
    }
    EXPECT_LT(sum / count, 1.0);
    EXPECT_LT(worst, 4.0);
  }
}

TEST(PrintProfiles, SpecialColours) {
  const auto& image = ccmtest::Tables();
  CMS_CCM_PrintProfMg profiles;
  const CcmLutTable& t = image.ccmLut[1][0];
  ASSERT_EQ(profiles.Cmyk.BindTable(t.params, t, image.other), 0);
  const uint8_t* black = t.specialBlack;
  struct Case {
    int code, greyFlag;
    float cmy[3], cmyk[4];
  } cases[] = {
      {0, 0, {10, 20, 30}, {10, 20, 30, 40}},          {20, 0, {10, 20, 30}, {10, 20, 30, 40}},
      {1, 0, {0, 0, 0}, {0, 0, 0, 0}},                 {-1, 0, {255, 255, 255}, {float(black[0]), float(black[1]), float(black[2]), float(black[3])}},
      {2, 0, {10, 20, 30}, {10, 20, 30, 40}},          {2, 1, {20, 20, 20}, {0, 0, 0, 40}},
      {10, 0, {0, 255, 255}, {0, 255, 255, 0}},        {11, 0, {0, 0, 255}, {0, 0, 255, 0}},
      {12, 0, {255, 0, 255}, {255, 0, 255, 0}},        {13, 0, {255, 0, 0}, {255, 0, 0, 0}},
      {14, 0, {255, 255, 0}, {255, 255, 0, 0}},        {15, 0, {0, 255, 0}, {0, 255, 0, 0}},
      {21, 0, {0, 0, 30}, {0, 0, 30, 0}},              {23, 0, {10, 0, 0}, {10, 0, 0, 0}},
      {25, 0, {0, 20, 0}, {0, 20, 0, 0}},              {99, 0, {0, 0, 0}, {0, 0, 0, 0}},
  };
  // Both profiles start from inks 10, 20, 30, 40. Codes 0 and 20 keep them; codes 1 and 99 clear
  // them; code -1 gives full cyan, magenta and yellow, or the table's special black with four
  // inks. Code 2 keeps them unless the grey flag is set, and then it gives a grey of 20 or black
  // alone. Codes 10 to 15 give full-strength primaries without black, and codes 21, 23 and 25 keep
  // one channel only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    float cmy[4] = {10, 20, 30, 40}, cmyk[4] = {10, 20, 30, 40};
    profiles.Cmy.ApplySpecialColour(cmy, c.code, c.greyFlag);
    profiles.Cmyk.ApplySpecialColour(cmyk, c.code, c.greyFlag);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cmy[i], c.cmy[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cmyk[i], c.cmyk[i]) << i;
  }
}

}  // namespace
