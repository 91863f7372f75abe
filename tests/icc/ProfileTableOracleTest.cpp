// Tables of real and generated profiles evaluated through this library's
// pieces (curves, CLUT, curves) against LittleCMS on the same tag bytes,
// with the oracle chosen per kernel: LittleCMS's tetrahedral for 3-input
// simplex, its trilinear for Lab-input n-linear tables, and an independent
// double-precision simplex for 4-input tables (LittleCMS interpolates those
// differently). Tolerance: 3/65535 of full scale per output.
#include <gtest/gtest.h>

#include <cmath>

#include "ClutTestSupport.h"
#include "ColorConversion.h"
#include "LcmsInternals.h"
#include "LookupTable.h"

namespace {

using icctest::Bytes;

uint32_t SigOf(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint8_t(t[3]);
}

// An 'mft1'/'mft2' tag assembled from the library's table classes.
struct LutTag {
  int inputs = 0, outputs = 0, grid = 0, precision = 0;
  float matrix[9] = {};
  ICC_subOneDimTable input, output;
  ICC_subLookupTable clut;

  bool Read(const ICC_SourceSpan& tag) {
    const uint32_t type = PeekBigEndian32(tag);
    uint8_t counts[3];
    if (!tag.Read(8, counts, 3)) return false;
    inputs = counts[0], outputs = counts[1], grid = counts[2];
    for (int i = 0; i < 9; ++i) ReadS15Fixed16FromFile(tag, 12 + 4 * uint64_t(i), &matrix[i]);
    uint16_t n = 256, q = 256;
    uint64_t at = 48;
    if (type == SigOf("mft2")) {
      precision = 2;
      tag.ReadU16(48, &n);
      tag.ReadU16(50, &q);
      at = 52;
    } else if (type == SigOf("mft1")) {
      precision = 1;
    } else {
      return false;
    }
    const uint32_t a = input.Read(tag.From(at), n, precision, inputs);
    const uint32_t b = a ? clut.ReadUniformGrid(tag.From(at + a), inputs, outputs, grid, precision) : 0;
    const uint32_t c = b ? output.Read(tag.From(at + a + b), q, precision, outputs) : 0;
    return c != 0;
  }
  bool MatrixIsIdentity() const {
    for (int i = 0; i < 9; ++i)
      if (matrix[i] != (i % 4 == 0 ? 1.0f : 0.0f)) return false;
    return true;
  }
  // Values in 0..1 in and out.
  void Evaluate(uint32_t inputSpace, float* pixels, int count) const {
    const float top = precision == 1 ? 255.0f : 65535.0f;
    for (int p = 0; p < count * 4; ++p) pixels[p] *= top;
    input.Evaluate(pixels, count);
    clut.Evaluate(inputSpace, pixels, count);
    output.Evaluate(pixels, count);
    for (int p = 0; p < count * 4; ++p) pixels[p] /= top;
  }
};

// Inputs: a 9-point grid per input plus 200 random points, in 0..1.
std::vector<float> UnitInputs(int inputs) {
  std::vector<float> pixels;
  const int nodes = int(std::pow(9, inputs));
  for (int node = 0; node < nodes; ++node) {
    int rest = node;
    float pixel[4] = {0, 0, 0, 0};
    for (int i = inputs - 1; i >= 0; --i, rest /= 9) pixel[i] = float(rest % 9) / 8.0f;
    pixels.insert(pixels.end(), pixel, pixel + 4);
  }
  icctest::Random random(99);
  for (int p = 0; p < 200; ++p)
    for (int c = 0; c < 4; ++c) pixels.push_back(c < inputs ? float(random.Next()) : 0.0f);
  return pixels;
}

struct OracleCase {
  const char* file;
  bool system;
  const char* tag;
  uint32_t inputSpace;
  bool variableGrid;  // 'mAB ': the CLUT element alone
};

class ProfileTableOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(ProfileTableOracle, AgreesWithLittleCms) {
  const OracleCase& c = GetParam();
  const Bytes bytes =
      icctest::ReadFileBytes(c.system ? icctest::SystemProfile(c.file) : icctest::FixtureProfile(c.file));
  const icctest::Image image(bytes);
  const ICC_SourceSpan tag = image.Tag(SigOf(c.tag));
  ASSERT_TRUE(tag.IsValid());

  LutTag lut;
  ICC_subLookupTable variable;
  int inputs = 0;
  if (c.variableGrid) {
    uint32_t clutOffset = 0;
    ASSERT_TRUE(tag.ReadU32(24, &clutOffset));
    uint8_t counts[2];
    ASSERT_TRUE(tag.Read(8, counts, 2));
    inputs = counts[0];
    ASSERT_NE(variable.ReadVariableGrid(tag.From(clutOffset), counts[0], counts[1]), 0u);
  } else {
    ASSERT_TRUE(lut.Read(tag));
    ASSERT_TRUE(lut.MatrixIsIdentity());
    inputs = lut.inputs;
  }

  icctest::LcmsProfile lcms(bytes);
  cmsPipeline* theirs = static_cast<cmsPipeline*>(cmsReadTag(lcms.handle, cmsTagSignature(SigOf(c.tag))));
  ASSERT_NE(theirs, nullptr);
  if (c.inputSpace == kIccSigLab) icctest::UseTrilinear(theirs);  // as LittleCMS does for Lab-PCS output tables
  const int outputs = int(cmsPipelineOutputChannels(theirs));

  std::vector<float> pixels = UnitInputs(inputs);
  const std::vector<float> in = pixels;
  const int count = int(pixels.size() / 4);
  if (c.variableGrid) {
    for (float& v : pixels) v *= 65535.0f;
    variable.Evaluate(c.inputSpace, pixels.data(), count);
    for (float& v : pixels) v /= 65535.0f;
  } else {
    lut.Evaluate(c.inputSpace, pixels.data(), count);
  }
  double worst = 0;
  for (int p = 0; p < count; ++p) {
    float expected[4] = {};
    cmsPipelineEvalFloat(&in[size_t(4 * p)], expected, theirs);
    for (int o = 0; o < outputs; ++o) {
      worst = std::max(worst, std::fabs(double(pixels[size_t(4 * p + o)]) - expected[o]));
      ASSERT_NEAR(pixels[size_t(4 * p + o)], expected[o], 3.0 / 65535 + 1e-6) << "pixel " << p << " output " << o;
    }
  }
  RecordProperty("worst_difference_in_65535ths", std::to_string(worst * 65535));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ProfileTableOracle,
    testing::Values(OracleCase{"LCMSXYZI.ICM", true, "A2B0", kIccSigXYZ, false},
                    OracleCase{"LCMSXYZI.ICM", true, "B2A0", kIccSigXYZ, false},
                    OracleCase{"LCMSLABI.ICM", true, "A2B0", kIccSigLab, false},
                    OracleCase{"LCMSLABI.ICM", true, "B2A0", kIccSigLab, false},
                    OracleCase{"ITULab.icc", true, "B2A0", kIccSigLab, false},
                    OracleCase{"prtr_v2_cmyk.icc", false, "B2A0", kIccSigLab, false},
                    OracleCase{"scnr_rgb_lab.icc", false, "A2B0", kIccSigRGB, false},
                    OracleCase{"link_8bit.icc", false, "A2B0", kIccSigRGB, false},
                    OracleCase{"rgb_grid952.icc", false, "A2B0", kIccSigRGB, true}),
    [](const testing::TestParamInfo<OracleCase>& info) {
      std::string name = std::string(info.param.file) + "_" + info.param.tag;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Four inputs: LittleCMS blends tetrahedra along one input, so the oracle
// is a double-precision 4-D simplex over the tag's own samples.
TEST(ProfileTableOracle, FourInputSimplexAgreesWithDoublePrecision) {
  const Bytes bytes = icctest::ReadFileBytes(icctest::FixtureProfile("prtr_v2_cmyk.icc"));
  const icctest::Image image(bytes);
  LutTag lut;
  ASSERT_TRUE(lut.Read(image.Tag(SigOf("A2B0"))));
  ASSERT_EQ(lut.inputs, 4);
  const icctest::ClutShape shape{{lut.grid, lut.grid, lut.grid, lut.grid}, lut.outputs, lut.precision};
  std::vector<uint8_t> raw(size_t(lut.clut.GetEntryCount()) * 2);
  ASSERT_EQ(lut.clut.CopyOut(raw.data()), raw.size());
  std::vector<int> samples;
  for (size_t i = 0; i < raw.size(); i += 2) samples.push_back(raw[i] << 8 | raw[i + 1]);

  std::vector<float> pixels = UnitInputs(4);
  for (float& v : pixels) v *= 65535.0f;
  const std::vector<float> in = pixels;
  const int count = int(pixels.size() / 4);
  lut.clut.Evaluate(kIccSigCMYK, pixels.data(), count);
  for (int p = 0; p < count; ++p) {
    double expected[4];
    icctest::DoubleReference(icctest::Kind::kSimplex, shape, samples, &in[size_t(4 * p)], expected);
    for (int o = 0; o < lut.outputs; ++o) ASSERT_NEAR(pixels[size_t(4 * p + o)], expected[o], 0.05) << p;
  }
}

}  // namespace
