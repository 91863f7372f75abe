// Interpolation kernels: every specialised kernel against the loop-based
// reference (bit for bit), the reference against an independent double
// computation, LittleCMS's own kernels where they match ours (3-input
// tetrahedral and trilinear, 1 input), and the edge rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ClutTestSupport.h"
#include "InterpolationKernels.h"
#include "LcmsInternals.h"

namespace {

using icctest::ClutShape;
using icctest::Kind;
using icctest::TestClut;

// Inputs in sample units: random points, every node, and hostile values.
std::vector<float> Inputs(const ClutShape& shape, int randomCount, uint64_t seed) {
  // Each pixel takes four floats whatever the input count, with unused channels at zero. The
  // vector holds randomCount random points, then one pixel per grid node, then the eight hostile
  // pixels last, which ThreeInputKernelsAgreeWithLittleCms relies on when it drops the final
  // eight.
  std::vector<float> pixels;
  icctest::Random random(seed);
  const float top = float(shape.MaxValue());
  for (int p = 0; p < randomCount; ++p)
    for (int c = 0; c < 4; ++c) pixels.push_back(c < shape.Inputs() ? float(random.Next()) * top : 0.0f);
  for (int64_t node = 0; node < shape.Nodes(); ++node) {
    int64_t rest = node;
    float pixel[4] = {0, 0, 0, 0};
    // Decodes the node index with the last input varying fastest. For grid {3, 7} and node 10: i =
    // 1 gives 10 % 7 = 3 and rest 1, then i = 0 gives 1, so the pixel is (top/2, 3*top/6 = top/2).
    for (int i = shape.Inputs() - 1; i >= 0; --i) {
      const int g = shape.grid[size_t(i)];
      // A one-point axis has no spacing, and g - 1 would divide by zero, so its coordinate is
      // pinned at 0.
      pixel[i] = g > 1 ? float(rest % g) * top / float(g - 1) : 0.0f;
      rest /= g;
    }
    pixels.insert(pixels.end(), pixel, pixel + 4);
  }
  // Below zero, far beyond the top, NaN and both infinities, plus the exact top as a boundary;
  // eight values, matching the 8 subtracted at the LittleCMS comparison.
  const float hostile[] = {-1.0f, -1e30f, top + 1.0f, 1e30f, NAN, INFINITY, -INFINITY, top};
  for (float h : hostile)
    for (int c = 0; c < 4; ++c) pixels.push_back(c < shape.Inputs() ? h : 0.0f);
  return pixels;
}

// kSpaceOf[int(kind)] must name a space that picks that kind: Lab selects n-linear and RGB selects
// simplex, as EdgesAndSelection checks.
const uint32_t kSpaceOf[2] = {kIccSigLab, kIccSigRGB};  // indexed by Kind

std::vector<ClutShape> AllShapes() {
  // Ten grids of one to four inputs, times four output counts and two precisions, give 80 shapes;
  // {1, 3, 2} brings in a one-point axis.
  const std::vector<std::vector<int>> grids = {{2}, {5}, {2, 2}, {3, 7}, {2, 2, 2}, {9, 5, 2}, {5, 5, 5},
                                               {3, 3, 3, 3}, {2, 4, 3, 5}, {1, 3, 2}};
  std::vector<ClutShape> shapes;
  for (const auto& grid : grids)
    for (int outputs = 1; outputs <= 4; ++outputs)
      for (int precision = 1; precision <= 2; ++precision) shapes.push_back({grid, outputs, precision});
  return shapes;
}

std::string Describe(const ClutShape& s) {
  std::string text;
  for (int g : s.grid) text += std::to_string(g) + "x";
  // For example {3, 7} with 2 outputs at precision 2 reads "3x7x->2 16-bit".
  return text + "->" + std::to_string(s.outputs) + (s.precision == 1 ? " 8-bit" : " 16-bit");
}

// memcmp compares bit patterns, so NaN outputs from the hostile inputs must match too, and a -0
// against +0 counts as a difference, which == would miss in both cases.
TEST(Interpolation, KernelsMatchTheReferenceBitForBit) {
  uint64_t seed = 1;
  for (const ClutShape& shape : AllShapes()) {
    SCOPED_TRACE(Describe(shape));
    // seed++ gives each shape its own samples; the inputs below reuse the already advanced seed.
    TestClut clut(shape, icctest::SmoothSamples(shape, seed++));
    // A zero consumed count means the table was refused, and every evaluation after it would test
    // nothing.
    ASSERT_NE(clut.consumed, 0u);
    for (uint32_t space : kSpaceOf) {
      std::vector<float> fast = Inputs(shape, 500, seed);
      // Evaluate overwrites its pixels in place, so both paths need their own copy of the same
      // inputs.
      std::vector<float> plain = fast;
      const int count = int(fast.size() / 4);
      clut.table.Evaluate(space, fast.data(), count);
      clut.table.EvaluateReference(space, plain.data(), count);
      ASSERT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(float))) << space;
    }
  }
}

TEST(Interpolation, ReferenceAgreesWithDoublePrecision) {
  uint64_t seed = 100;
  for (const ClutShape& shape : AllShapes()) {
    SCOPED_TRACE(Describe(shape));
    const std::vector<int> samples = icctest::SmoothSamples(shape, seed++);
    TestClut clut(shape, samples);
    for (Kind kind : {Kind::kNLinear, Kind::kSimplex}) {
      std::vector<float> pixels = Inputs(shape, 300, seed);
      // Kept aside because Evaluate replaces the pixels with outputs.
      const std::vector<float> inputs = pixels;
      const int count = int(pixels.size() / 4);
      clut.table.Evaluate(kSpaceOf[int(kind)], pixels.data(), count);
      // f32 arithmetic on 16-bit samples: a few units in the last place of 65535.
      const double tolerance = shape.precision == 1 ? 2e-4 : 0.05;
      for (int p = 0; p < count; ++p) {
        double expected[4] = {0, 0, 0, 0};
        // The hostile pixels are compared too, so the double computation is expected to treat them
        // as the table does.
        icctest::DoubleReference(kind, shape, samples, &inputs[size_t(4 * p)], expected);
        // All four slots are checked. expected starts at zero, so slots past the shape's outputs
        // must come out zero unless the reference writes them.
        for (int o = 0; o < 4; ++o) {
          ASSERT_NEAR(pixels[size_t(4 * p + o)], expected[o], tolerance)
              << "pixel " << p << " output " << o << (kind == Kind::kNLinear ? " n-linear" : " simplex");
        }
      }
    }
  }
}

// Inputs are ordered by fraction, largest first, with ties kept in index order. For {0.5, 0.25,
// 0.75} that gives 2 (0.75), 0, 1; for {0.1, 0.4, 0.4, 0.9} it gives 3, then 1 before 2, then 0.
TEST(Interpolation, SimplexOrderIsStableDescending) {
  struct Case {
    std::vector<float> f;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{0.5f, 0.25f, 0.75f}, {2, 0, 1}}, {{0.5f, 0.25f, 0.5f}, {0, 2, 1}}, {{0.3f, 0.3f}, {0, 1}},
      {{0.1f, 0.9f}, {1, 0}},           {{0.2f, 0.2f, 0.2f, 0.2f}, {0, 1, 2, 3}},
      {{0.1f, 0.4f, 0.4f, 0.9f}, {3, 1, 2, 0}}, {{1.0f, 0.0f, 1.0f, 0.0f}, {0, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    // A slot left unwritten stays -1 and fails the comparison.
    int order[4] = {-1, -1, -1, -1};
    // The dimension is a template argument, so each size is dispatched separately.
    if (c.f.size() == 2) ICC_SimplexOrder<2>(c.f.data(), order);
    if (c.f.size() == 3) ICC_SimplexOrder<3>(c.f.data(), order);
    if (c.f.size() == 4) ICC_SimplexOrder<4>(c.f.data(), order);
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(order[i], c.order[i]) << c.f[0] << " position " << i;
  }
}

// Fractions 0.5, 0.25, 0.75 take the vertices 0, 4, 5, 7 of the cell.
TEST(Interpolation, SimplexVerticesOfTheDocumentedCell) {
  const ClutShape shape{{2, 2, 2}, 1, 1};
  // Powers of two make each corner's share of the sum distinguishable.
  const std::vector<int> samples = {1, 2, 4, 8, 16, 32, 64, 128};  // ICC order: corner bits reversed
  TestClut clut(shape, samples);
  // Over 8-bit sample units of 255, these are fractions 0.5, 0.25 and 0.75. Largest first, the
  // path sets input 2, then 0, then 1, visiting corners 0, 4, 5, 7.
  float pixel[4] = {127.5f, 63.75f, 191.25f, 0.0f};
  int32_t k[3];
  float f[3];
  for (int i = 0; i < 3; ++i) ICC_LocateCell(pixel[i], clut.table.GetLayout().scales[i], 2, &k[i], &f[i]);
  clut.table.Evaluate(kIccSigRGB, pixel, 1);
  // Corner c has input i upper when bit i of c is set; its ICC index reverses the bits.
  auto value = [&](int corner) { return float(samples[size_t(((corner & 1) << 2) | (corner & 2) | (corner >> 2))]); };
  // Compared with EXPECT_EQ, so the kernel is expected to round exactly as this sum does: 1*0.75 +
  // 1 + 30*0.5 + 96*0.25 = 40.75.
  const float expected = (value(4) - value(0)) * f[2] + value(0) + (value(5) - value(4)) * f[0] +
                         (value(7) - value(5)) * f[1];
  EXPECT_EQ(pixel[0], expected);
  EXPECT_NEAR(pixel[0], 1 + 1 * 0.75 + 30 * 0.5 + 96 * 0.25, 0.01);
}

TEST(Interpolation, EdgesAndSelection) {
  const ClutShape shape{{5, 4, 3}, 2, 2};
  const std::vector<int> samples = icctest::SmoothSamples(shape, 77);
  TestClut clut(shape, samples);
  for (uint32_t space : {kIccSigLab, kIccSigLuv, kIccSigXYZ, kIccSigRGB, kIccSigCMYK}) {
    // The top node exactly, the first node at 0, outputs 2..3 zero.
    float pixels[8] = {65535.0f, 65535.0f, 65535.0f, 5.0f, 0.0f, 0.0f, 0.0f, 5.0f};
    clut.table.Evaluate(space, pixels, 2);
    // The top node is the last node, and with the last input fastest its two outputs are the final
    // two samples.
    EXPECT_EQ(pixels[0], float(samples[samples.size() - 2]));
    EXPECT_EQ(pixels[1], float(samples[samples.size() - 1]));
    EXPECT_EQ(pixels[2], 0.0f);
    EXPECT_EQ(pixels[3], 0.0f);
    EXPECT_EQ(pixels[4], float(samples[0]));
    EXPECT_EQ(pixels[7], 0.0f);
  }
  // 'Lab ' and 'Luv ' interpolate n-linearly, everything else by simplex.
  auto evaluate = [&](uint32_t space) {
    float pixel[4] = {10000.0f, 40000.0f, 20000.0f, 0.0f};
    clut.table.Evaluate(space, pixel, 1);
    return pixel[0];
  };
  float plain[4] = {10000.0f, 40000.0f, 20000.0f, 0.0f};
  ICC_ReferenceClutRun(ICC_InterpolationKind::kNLinear, clut.table.GetLayout(), plain, 1);
  EXPECT_EQ(evaluate(kIccSigLab), plain[0]);
  EXPECT_EQ(evaluate(kIccSigLuv), plain[0]);
  ICC_ReferenceClutRun(ICC_InterpolationKind::kSimplex, clut.table.GetLayout(), plain, 1);
  // Reference runs work in place, so the inputs are restored before the simplex run compared
  // below.
  plain[0] = 10000.0f, plain[1] = 40000.0f, plain[2] = 20000.0f;
  ICC_ReferenceClutRun(ICC_InterpolationKind::kSimplex, clut.table.GetLayout(), plain, 1);
  EXPECT_EQ(evaluate(kIccSigXYZ), plain[0]);
  EXPECT_EQ(evaluate(kIccSigCMYK), plain[0]);
  // For these samples the two kinds give different values here, so the selection by space is
  // observable.
  EXPECT_NE(evaluate(kIccSigLab), evaluate(kIccSigRGB));
}

// LittleCMS's kernels on the same samples (as floats): tetrahedral and
// trilinear for three inputs, linear for one.
TEST(Interpolation, ThreeInputKernelsAgreeWithLittleCms) {
  struct Case {
    int grid, inputs, outputs, precision;
  };
  // Uniform grids only, because LittleCMS takes one grid count for all inputs. The last case
  // covers one input, and the grid-9 case 8-bit samples.
  const Case cases[] = {{2, 3, 3, 2}, {5, 3, 4, 2}, {17, 3, 3, 2}, {33, 3, 1, 2}, {9, 3, 3, 1}, {17, 1, 3, 2}};
  for (const Case& c : cases) {
    const ClutShape shape{std::vector<int>(size_t(c.inputs), c.grid), c.outputs, c.precision};
    SCOPED_TRACE(Describe(shape));
    // The seed is derived from grid and outputs, giving each case its own samples.
    const std::vector<int> samples = icctest::SmoothSamples(shape, uint64_t(c.grid * 10 + c.outputs));
    TestClut clut(shape, samples);
    // LittleCMS gets the raw sample values as floats, so its outputs come back in the same sample
    // units as ours.
    std::vector<float> table(samples.begin(), samples.end());
    for (Kind kind : {Kind::kSimplex, Kind::kNLinear}) {
      // The float flag selects LittleCMS's float kernels; adding the trilinear flag replaces
      // tetrahedral with trilinear for three inputs.
      const cmsUInt32Number flags = CMS_LERP_FLAGS_FLOAT | (kind == Kind::kNLinear ? CMS_LERP_FLAGS_TRILINEAR : 0);
      cmsInterpParams* params = _cmsComputeInterpParams(nullptr, cmsUInt32Number(c.grid), cmsUInt32Number(c.inputs),
                                                        cmsUInt32Number(c.outputs), table.data(), flags);
      ASSERT_NE(params, nullptr);
      std::vector<float> pixels = Inputs(shape, 2000, 5);
      const std::vector<float> inputs = pixels;
      // The last eight pixels are the hostile ones appended by Inputs.
      const int count = int(pixels.size() / 4) - 8;  // LittleCMS does not take the hostile values
      clut.table.Evaluate(kSpaceOf[int(kind)], pixels.data(), count);
      const double tolerance = c.precision == 1 ? 2e-4 : 0.05;
      for (int p = 0; p < count; ++p) {
        float in[4], out[4] = {};
        // The LittleCMS float kernels take inputs on 0..1, so sample units are divided by the
        // table's top value.
        for (int i = 0; i < 4; ++i) in[i] = inputs[size_t(4 * p + i)] / float(shape.MaxValue());
        params->Interpolation.LerpFloat(in, out, params);
        // Only the table's real outputs are compared; out holds nothing past c.outputs.
        for (int o = 0; o < c.outputs; ++o) ASSERT_NEAR(pixels[size_t(4 * p + o)], out[o], tolerance) << p << " " << o;
      }
      // Each kind builds its own parameters, so each is freed before the next.
      _cmsFreeInterpParams(params);
    }
  }
}

// Values outside the table and one-point grids clamp to the table's nodes.
TEST(Interpolation, OutOfRangeInputsClampToTheTable) {
  // The middle axis has a single point, so any value on it clamps to node 0.
  const ClutShape shape{{3, 1, 4}, 3, 2};
  const std::vector<int> samples = icctest::SmoothSamples(shape, 3);
  TestClut clut(shape, samples);
  ASSERT_NE(clut.consumed, 0u);
  struct Case {
    float in[3], clamped[3];
  };
  // Each row pairs hostile inputs with the values they should clamp to. -5 gives 0, 70000 gives
  // 65535, and 500 on the one-point axis gives 0. NaN and both infinities give 0 (+inf because its
  // axis has one point), and 1e30 gives the top.
  const Case cases[] = {{{-5.0f, 500.0f, 70000.0f}, {0.0f, 0.0f, 65535.0f}},
                        {{NAN, INFINITY, -INFINITY}, {0.0f, 0.0f, 0.0f}},
                        {{1e30f, 12345.0f, 30000.0f}, {65535.0f, 0.0f, 30000.0f}}};
  for (const Case& c : cases) {
    for (uint32_t space : kSpaceOf) {
      float hostile[4] = {c.in[0], c.in[1], c.in[2], 0.0f};
      float tame[4] = {c.clamped[0], c.clamped[1], c.clamped[2], 0.0f};
      clut.table.Evaluate(space, hostile, 1);
      clut.table.Evaluate(space, tame, 1);
      // All four slots must match exactly, so the clamp has to happen before any interpolation
      // arithmetic.
      for (int o = 0; o < 4; ++o) EXPECT_EQ(hostile[o], tame[o]) << c.in[0] << " " << o;
    }
  }
}

}  // namespace
