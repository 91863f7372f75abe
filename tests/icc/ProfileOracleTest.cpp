// Whole profiles evaluated through ICC_Profile for every intent, against the
// oracle that matches each kernel:
//  - matrix/TRC and grey profiles: a LittleCMS transform (relative
//    colorimetric, unoptimised) to XYZ; absolute intent is that result scaled
//    by media white / PCS white (what ICC.1 and LittleCMS do);
//  - table profiles: the tag's LittleCMS pipeline (cmsReadTag), with the PCS
//    encodings of ICC.1 written here, trilinear CLUTs for Lab inputs, and an
//    independent double-precision simplex for 4-input CLUTs (LittleCMS
//    interpolates those differently).
// Inputs: a 9-point grid per channel plus 200 random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ClutTestSupport.h"
#include "LcmsInternals.h"
#include "Profile.h"

namespace {

using icctest::Bytes;

// The PCS white, used as the media white when a profile has none and as the denominator of the
// white scaling.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// A 9-point grid per channel plus 200 random points, in the ranges given.
std::vector<float> Inputs(int channels, const float* low, const float* high, uint64_t seed) {
  std::vector<float> pixels;
  const int nodes = int(std::pow(9, channels));
  for (int node = 0; node < nodes; ++node) {
    float pixel[4] = {};
    int rest = node;
    // Decodes node as base-9 digits, with the last channel varying fastest. With 3 channels, node
    // 10 gives steps (0, 1, 1), that is low plus 1/8 of the range in channels 1 and 2. Every pixel
    // takes 4 floats, and unused channels stay 0.
    for (int c = channels - 1; c >= 0; --c, rest /= 9) pixel[c] = low[c] + (high[c] - low[c]) * float(rest % 9) / 8.0f;
    pixels.insert(pixels.end(), pixel, pixel + 4);
  }
  icctest::Random random(seed);
  for (int p = 0; p < 200; ++p) {
    // The 200 extra points come from fixed seeds, so every run sees the same inputs.
    for (int c = 0; c < 4; ++c) pixels.push_back(c < channels ? low[c] + (high[c] - low[c]) * float(random.Next()) : 0.0f);
  }
  return pixels;
}

std::vector<float> DeviceInputs(int channels) {
  const float low[4] = {0, 0, 0, 0}, high[4] = {1, 1, 1, 1};
  return Inputs(channels, low, high, 7);
}

std::vector<float> PcsInputs(uint32_t pcs) {
  const float labLow[3] = {0, -128, -128}, labHigh[3] = {100, 127, 127};
  // Lab covers L 0..100 and a, b -128..127. XYZ stays just under the D50 white.
  const float xyzLow[3] = {0, 0, 0}, xyzHigh[3] = {0.96f, 1.0f, 0.82f};
  return pcs == kIccSigLab ? Inputs(3, labLow, labHigh, 11) : Inputs(3, xyzLow, xyzHigh, 13);
}

// The PCS values <-> the 0..1 units of a tag's pipeline, as ICC.1 encodes them.
enum class Form { kLut16, kLut8, kVersion4 };

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

void EncodePcs(uint32_t pcs, Form form, const float* in, double* out) {
  if (pcs == kIccSigXYZ) {
    // For XYZ, 1.0 maps to 32768/65535 (≈0.5) in 16-bit forms and to 128/255 in the 8-bit form.
    // Results outside 0..1 are clamped.
    for (int c = 0; c < 3; ++c) out[c] = Clamp01(form == Form::kLut8 ? in[c] * 128.0 / 255 : in[c] * 32768.0 / 65535);
    return;
  }
  switch (form) {
    case Form::kLut16:
      // The 16-bit legacy Lab form puts L = 100 at 65280/65535 and a = 0 at 32768/65535.
      out[0] = Clamp01(in[0] * 652.8 / 65535);
      for (int c = 1; c < 3; ++c) out[c] = Clamp01((in[c] + 128.0) * 256 / 65535);
      break;
    case Form::kLut8:
      out[0] = Clamp01(in[0] / 100.0);
      for (int c = 1; c < 3; ++c) out[c] = Clamp01((in[c] + 128.0) / 255);
      break;
    case Form::kVersion4:
      out[0] = Clamp01(in[0] / 100.0);
      // 257/65535 equals 1/255, so the v4 form matches the 8-bit one numerically: a = 0 gives
      // 128/255.
      for (int c = 1; c < 3; ++c) out[c] = Clamp01((in[c] + 128.0) * 257 / 65535);
      break;
  }
}

void DecodePcs(uint32_t pcs, Form form, const double* in, double* out) {
  if (pcs == kIccSigXYZ) {
    // The inverse of EncodePcs; only XYZ is clamped to 0..1 before scaling. For Lab in the 16-bit
    // form, an input of 65280/65535 decodes to L = 100.
    for (int c = 0; c < 3; ++c) out[c] = Clamp01(in[c]) * (form == Form::kLut8 ? 255.0 / 128 : 65535.0 / 32768);
    return;
  }
  switch (form) {
    case Form::kLut16:
      out[0] = in[0] * 65535 * 100 / 65280;
      for (int c = 1; c < 3; ++c) out[c] = in[c] * 65535 / 256 - 128;
      break;
    case Form::kLut8:
      out[0] = in[0] * 100;
      for (int c = 1; c < 3; ++c) out[c] = in[c] * 255 - 128;
      break;
    case Form::kVersion4:
      out[0] = in[0] * 100;
      for (int c = 1; c < 3; ++c) out[c] = in[c] * 65535 / 257 - 128;
      break;
  }
}

// One table tag evaluated stage by stage: LittleCMS's own stages, except
// 4-input CLUTs (double-precision simplex) and CLUTs of Lab inputs (trilinear).
class TagReference {
 public:
  TagReference(cmsHPROFILE profile, uint32_t signature, bool labInput) {
    // The pipeline returned by cmsReadTag belongs to the profile and is not freed here. A missing
    // or unreadable tag leaves the reference invalid.
    const cmsPipeline* lut = static_cast<cmsPipeline*>(cmsReadTag(profile, cmsTagSignature(signature)));
    if (lut == nullptr) return;
    m_outputs = int(cmsPipelineOutputChannels(lut));
    for (cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut); stage != nullptr; stage = cmsStageNext(stage)) {
      Step step;
      step.inputs = int(cmsStageInputChannels(stage));
      step.outputs = int(cmsStageOutputChannels(stage));
      if (cmsStageType(stage) == cmsSigCLutElemType) {
        const _cmsStageCLutData* data = static_cast<_cmsStageCLutData*>(cmsStageData(stage));
        // 4-input CLUTs are copied out as grid sizes and samples and evaluated by the
        // double-precision simplex. Lab-input CLUTs are only marked, to be switched to trilinear
        // interpolation.
        if (step.inputs == 4) {
          step.shape = {std::vector<int>(data->Params->nSamples, data->Params->nSamples + 4), step.outputs, 2};
          std::reverse(step.shape.grid.begin(), step.shape.grid.end());  // LittleCMS keeps them last input first
          step.samples.assign(data->Tab.T, data->Tab.T + data->nEntries);
        } else if (labInput) {
          step.trilinear = true;
        }
      }
      // Every stage without copied samples is duplicated into its own one-stage pipeline, so that
      // it can be evaluated alone.
      if (step.samples.empty()) {
        step.single = cmsPipelineAlloc(nullptr, cmsUInt32Number(step.inputs), cmsUInt32Number(step.outputs));
        cmsPipelineInsertStage(step.single, cmsAT_END, cmsStageDup(stage));
        if (step.trilinear) icctest::UseTrilinear(step.single);
      }
      m_steps.push_back(std::move(step));
    }
    m_valid = true;
  }
  ~TagReference() {
    for (Step& s : m_steps) {
      if (s.single != nullptr) cmsPipelineFree(s.single);
    }
  }
  // Copying would free the same one-stage pipelines twice.
  TagReference(const TagReference&) = delete;

  bool IsValid() const { return m_valid; }
  int Outputs() const { return m_outputs; }

  // 0..1 in and out.
  void Evaluate(const double* in, double* out) const {
    // A 16-float buffer carries each stage's output into the next stage as its input. Only the
    // first 4 input channels are taken in, and only m_outputs are handed out.
    float values[16] = {};
    for (int c = 0; c < 4; ++c) values[c] = float(in[c]);
    for (const Step& s : m_steps) {
      float next[16] = {};
      if (!s.samples.empty()) {
        float codes[4];
        // The simplex works on 0..65535 codes, so inputs are scaled up and results scaled back to
        // 0..1.
        for (int c = 0; c < 4; ++c) codes[c] = values[c] * 65535.0f;
        double result[4];
        icctest::DoubleReference(icctest::Kind::kSimplex, s.shape, s.samples, codes, result);
        for (int o = 0; o < s.outputs; ++o) next[o] = float(result[o] / 65535.0);
      } else {
        cmsPipelineEvalFloat(values, next, s.single);
      }
      std::copy(next, next + 16, values);
    }
    for (int o = 0; o < m_outputs; ++o) out[o] = values[o];
  }

 private:
  struct Step {
    int inputs = 0, outputs = 0;
    bool trilinear = false;
    cmsPipeline* single = nullptr;
    icctest::ClutShape shape{{}, 0, 2};
    std::vector<int> samples;
  };

  std::vector<Step> m_steps;
  int m_outputs = 0;
  bool m_valid = false;
};

Form FormOf(const Bytes& image, uint32_t signature) {
  uint32_t offset = 0, size = 0;
  iccfixtures::FindTag(image, signature, &offset, &size);
  const uint32_t type = ReadBigEndian32(&image[offset]);
  // 'mft2' is the 16-bit legacy form and 'mft1' the 8-bit one. Any other tag type is taken as the
  // v4 encoding.
  return type == IccSignature("mft2") ? Form::kLut16 : type == IccSignature("mft1") ? Form::kLut8 : Form::kVersion4;
}

bool HasTag(const Bytes& image, uint32_t signature) {
  uint32_t offset = 0, size = 0;
  return iccfixtures::FindTag(image, signature, &offset, &size);
}

// Relative <-> absolute colorimetry of the reference: XYZ times M / R.
void ScaleByWhite(uint32_t pcs, const double media[3], bool toAbsolute, double* values) {
  cmsCIEXYZ xyz = {values[0], values[1], values[2]};
  if (pcs == kIccSigLab) {
    const cmsCIELab lab = {values[0], values[1], values[2]};
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
  }
  double* v[3] = {&xyz.X, &xyz.Y, &xyz.Z};
  // Lab values pass through XYZ relative to D50. Each component is multiplied by media / D50
  // toward absolute, or by the inverse ratio back; with a media X of 0.9505, X is scaled by about
  // 0.9858.
  for (int c = 0; c < 3; ++c) *v[c] *= toAbsolute ? media[c] / kD50[c] : kD50[c] / media[c];
  if (pcs == kIccSigLab) {
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    values[0] = std::clamp(lab.L, 0.0, 100.0), values[1] = lab.a, values[2] = lab.b;  // the library keeps L in 0..100
  } else {
    values[0] = xyz.X, values[1] = xyz.Y, values[2] = xyz.Z;
  }
}

struct TableCase {
  const char* file;
  bool system;
  bool fromPcs;  // the profile has B2A tables
};

class TableProfileOracle : public testing::TestWithParam<TableCase> {};

TEST_P(TableProfileOracle, EveryIntentAgreesWithItsOracle) {
  const TableCase& c = GetParam();
  const Bytes bytes =
      icctest::ReadFileBytes(c.system ? icctest::SystemProfile(c.file) : icctest::FixtureProfile(c.file));
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(bytes.data(), bytes.size()), 0);
  icctest::LcmsProfile lcms(bytes);
  ASSERT_NE(lcms.handle, nullptr);
  const uint32_t space = profile.GetColorSpace();
  const uint32_t pcs = profile.GetPCS();
  const int deviceChannels = GetColorSpaceChannels(space);
  const bool link = profile.GetDeviceClass() == IccSignature("link");
  // D50 stands in as the media white when the tag is absent, which makes the absolute scaling a
  // no-op.
  double media[3] = {kD50[0], kD50[1], kD50[2]};
  if (const cmsCIEXYZ* w = static_cast<cmsCIEXYZ*>(cmsReadTag(lcms.handle, cmsSigMediaWhitePointTag))) {
    media[0] = w->X, media[1] = w->Y, media[2] = w->Z;
  }
  // 3/65535 of each output's range, plus what the white scaling's two
  // conversions between XYZ and Lab add.
  auto tolerance = [](uint32_t outSpace, int channel, bool scaled) {
    if (outSpace == kIccSigLab) return (channel == 0 ? 0.005 : 0.012) + (scaled ? 1e-3 : 0.0);
    if (outSpace == kIccSigXYZ) return 1e-4 + (scaled ? 1e-5 : 0.0);
    return 3.0 / 65535 + 1e-6 + (scaled ? 1e-5 : 0.0);
  };

  for (int intent = 0; intent < 4; ++intent) {
    SCOPED_TRACE("intent " + std::to_string(intent));
    profile.SetRenderingIntent(intent);
    // Absolute colorimetric (intent 3) uses the relative colorimetric tables, which the white
    // scaling then turns absolute.
    static constexpr uint32_t kToPcs[4] = {IccSignature("A2B0"), IccSignature("A2B1"), IccSignature("A2B2"),
                                           IccSignature("A2B1")};
    static constexpr uint32_t kFromPcs[4] = {IccSignature("B2A0"), IccSignature("B2A1"), IccSignature("B2A2"),
                                             IccSignature("B2A1")};
    // Link profiles use A2B0 for every intent and get no white scaling. A profile without the
    // intent's own table falls back to A2B0 (or B2A0).
    const bool absolute = intent == 3 && !link;

    // Device -> PCS.
    uint32_t tag = kToPcs[link ? 0 : intent];
    if (!HasTag(bytes, tag)) tag = IccSignature("A2B0");
    const TagReference toPcs(lcms.handle, tag, space == kIccSigLab);
    ASSERT_TRUE(toPcs.IsValid());
    const Form toForm = FormOf(bytes, tag);
    // Lab and XYZ "devices" (abstract-like display profiles) take PCS values.
    const bool pcsLikeDevice = space == kIccSigLab || space == kIccSigXYZ;
    // Lab and XYZ device spaces are fed PCS-range values that are encoded for the table. Other
    // device values already lie in 0..1 and go in unchanged.
    std::vector<float> pixels = pcsLikeDevice ? PcsInputs(space) : DeviceInputs(deviceChannels);
    const std::vector<float> in = pixels;
    const int count = int(pixels.size() / 4);
    // ConvertToPCS overwrites pixels in place, which is why the inputs are kept in `in`.
    ASSERT_EQ(profile.ConvertToPCS(space, pixels.data(), count, pcs), 0);
    double worst = 0;
    for (int p = 0; p < count; ++p) {
      const float* x = &in[size_t(4 * p)];
      double encoded[4] = {}, table[4] = {}, expected[4] = {};
      if (pcsLikeDevice) {
        EncodePcs(space, toForm, x, encoded);
      } else {
        for (int ch = 0; ch < 4; ++ch) encoded[ch] = x[ch];
      }
      toPcs.Evaluate(encoded, table);
      // The PCS output of a link profile is a device space, so the table result is compared
      // without decoding.
      if (pcs == kIccSigLab || pcs == kIccSigXYZ) {
        DecodePcs(pcs, toForm, table, expected);
      } else {
        std::copy(table, table + 4, expected);
      }
      if (absolute) ScaleByWhite(pcs, media, true, expected);
      for (int o = 0; o < toPcs.Outputs(); ++o) {
        const double d = std::fabs(double(pixels[size_t(4 * p + o)]) - expected[o]);
        worst = std::max(worst, d);
        ASSERT_LE(d, tolerance(pcs, o, absolute)) << "device to PCS, pixel " << p << " output " << o;
      }
    }
    // Stores the largest deviation seen as a property in the test report.
    RecordProperty("to_pcs_worst_intent_" + std::to_string(intent), std::to_string(worst));
    // Profiles without B2A tables stop after the device-to-PCS check.
    if (!c.fromPcs) continue;

    // PCS -> device.
    tag = kFromPcs[intent];
    if (!HasTag(bytes, tag)) tag = IccSignature("B2A0");
    const TagReference fromPcs(lcms.handle, tag, pcs == kIccSigLab);
    ASSERT_TRUE(fromPcs.IsValid());
    pixels = PcsInputs(pcs);
    const std::vector<float> pcsIn = pixels;
    const int pcsCount = int(pixels.size() / 4);
    ASSERT_EQ(profile.ConvertFromPCS(pcs, pixels.data(), pcsCount, space), 0);
    for (int p = 0; p < pcsCount; ++p) {
      double values[3] = {pcsIn[size_t(4 * p)], pcsIn[size_t(4 * p + 1)], pcsIn[size_t(4 * p + 2)]};
      // In the reverse direction the absolute input is first scaled back to relative colorimetry,
      // before the table is applied.
      if (absolute) ScaleByWhite(pcs, media, false, values);
      const float scaled[3] = {float(values[0]), float(values[1]), float(values[2])};
      double encoded[4] = {}, expected[4] = {};
      const Form form = FormOf(bytes, tag);
      EncodePcs(pcs, form, scaled, encoded);
      double table[4] = {};
      fromPcs.Evaluate(encoded, table);
      if (pcsLikeDevice) {
        DecodePcs(space, form, table, expected);
      } else {
        std::copy(table, table + 4, expected);
      }
      for (int o = 0; o < fromPcs.Outputs(); ++o) {
        ASSERT_NEAR(pixels[size_t(4 * p + o)], expected[o], tolerance(space, o, absolute))
            << "PCS to device, pixel " << p << " output " << o;
      }
    }
  }
}

// The scanner, the grid and the link profile are checked only from device to PCS.
INSTANTIATE_TEST_SUITE_P(Profiles, TableProfileOracle,
                         testing::Values(TableCase{"LCMSLABI.ICM", true, true}, TableCase{"LCMSXYZI.ICM", true, true},
                                         TableCase{"prtr_v2_cmyk.icc", false, true},
                                         TableCase{"prtr_v4_cmyk.icc", false, true},
                                         TableCase{"mntr_v4_xyz_table.icc", false, true},
                                         TableCase{"scnr_rgb_lab.icc", false, false},
                                         TableCase{"rgb_grid952.icc", false, false},
                                         TableCase{"link_8bit.icc", false, false}),
                         icctest::FileCaseName());

struct MatrixCase {
  const char* file;
  bool system;
  bool invertible;  // no flat stretches in the curves
};

class MatrixProfileOracle : public testing::TestWithParam<MatrixCase> {};

// Matrix/TRC and grey profiles to XYZ against LittleCMS (1e-4 XYZ), and
// back: forward(inverse(y)) = y.
TEST_P(MatrixProfileOracle, EveryIntentAgreesWithLittleCms) {
  const MatrixCase& c = GetParam();
  const Bytes bytes =
      icctest::ReadFileBytes(c.system ? icctest::SystemProfile(c.file) : icctest::FixtureProfile(c.file));
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(bytes.data(), bytes.size()), 0);
  const bool grey = profile.GetColorSpace() == kIccSigGray;
  const int channels = grey ? 1 : 3;
  icctest::LcmsProfile lcms(bytes);
  // The transform ends in an XYZ profile and is built without optimisation or caching, so each
  // pixel passes through the full relative-colorimetric pipeline. Closing the XYZ profile right
  // after building the transform is allowed by LittleCMS.
  cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(lcms.handle, grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL, xyzProfile, TYPE_XYZ_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  cmsCloseProfile(xyzProfile);
  ASSERT_NE(transform, nullptr);
  double media[3] = {kD50[0], kD50[1], kD50[2]};
  if (const cmsCIEXYZ* w = static_cast<cmsCIEXYZ*>(cmsReadTag(lcms.handle, cmsSigMediaWhitePointTag))) {
    media[0] = w->X, media[1] = w->Y, media[2] = w->Z;
  }

  const std::vector<float> in = DeviceInputs(channels);
  const int count = int(in.size() / 4);
  std::vector<double> expected(size_t(3 * count));
  for (int p = 0; p < count; ++p) {
    const double device[3] = {in[size_t(4 * p)], in[size_t(4 * p + 1)], in[size_t(4 * p + 2)]};
    // The reference is computed once, from 3 doubles per pixel; the grey format reads only the
    // first of them.
    cmsDoTransform(transform, device, &expected[size_t(3 * p)], 1);
  }
  cmsDeleteTransform(transform);

  for (int intent = 0; intent < 4; ++intent) {
    SCOPED_TRACE("intent " + std::to_string(intent));
    profile.SetRenderingIntent(intent);
    std::vector<float> pixels = in;
    ASSERT_EQ(profile.ConvertToPCS(profile.GetColorSpace(), pixels.data(), count, kIccSigXYZ), 0);
    for (int p = 0; p < count; ++p) {
      double want[3] = {expected[size_t(3 * p)], expected[size_t(3 * p + 1)], expected[size_t(3 * p + 2)]};
      // Intents 0 to 2 are expected to equal the relative result. Intent 3 is that result scaled
      // by media white / D50.
      if (intent == 3) ScaleByWhite(kIccSigXYZ, media, true, want);
      // Grey profiles with an XYZ PCS are limited to the white (intents 0-2).
      if (grey && intent != 3 && profile.GetPCS() == kIccSigXYZ) {
        for (int ch = 0; ch < 3; ++ch) want[ch] = std::min(want[ch], kD50[ch]);
      }
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_NEAR(pixels[size_t(4 * p + ch)], want[ch], 1e-4) << "pixel " << p << " channel " << ch;
      }
    }
    // Back to device values and forward again. (Curves with flat stretches
    // have no unique inverse: their rule is pinned by the curve tests.)
    if (!c.invertible) continue;
    std::vector<float> back = pixels;
    ASSERT_EQ(profile.ConvertFromPCS(kIccSigXYZ, back.data(), count, profile.GetColorSpace()), 0);
    // The round trip starts from this profile's own XYZ output, so a curve that inverts exactly
    // reproduces it within 1e-4.
    ASSERT_EQ(profile.ConvertToPCS(profile.GetColorSpace(), back.data(), count, kIccSigXYZ), 0);
    for (int p = 0; p < count; ++p) {
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_NEAR(back[size_t(4 * p + ch)], pixels[size_t(4 * p + ch)], 1e-4) << "pixel " << p;
      }
    }
  }
}

// The Cineon curves have flat stretches, so they skip the round trip.
INSTANTIATE_TEST_SUITE_P(Profiles, MatrixProfileOracle,
                         testing::Values(MatrixCase{"sRGB.icc", true, true},
                                         MatrixCase{"compatibleWithAdobeRGB1998.icc", true, true},
                                         MatrixCase{"LStar-RGB.icc", true, true},
                                         MatrixCase{"CineonLog_M.icc", true, false},
                                         MatrixCase{"CineonLog_M_Knee_60.icc", true, false},
                                         MatrixCase{"Gray.icc", true, true}, MatrixCase{"Gray-CIE_L.icc", true, true},
                                         MatrixCase{"srgb_v4.icc", false, true}),
                         icctest::FileCaseName());

}  // namespace
