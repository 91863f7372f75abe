// The engine's built-in sRGB profile: what the module carries is what the
// generator makes, every time; the engine's ICC library loads it as a
// matrix/TRC display profile; and it evaluates as LittleCMS's own sRGB does,
// through our library and through LittleCMS reading our bytes, within 1e-4 in
// XYZ (the matrix/TRC tolerance of the library's oracle tests: s15Fixed16
// colorants and a 1,024-point 16-bit curve against LittleCMS's exact
// parametric curve).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "ColourEngineResources.h"
#include "EngineTestSupport.h"
#include "Profile.h"
#include "SrgbProfile.h"

namespace {

using ktrv::colourengine::BuildSrgbProfileImage;

constexpr double kXyzTolerance = 1e-4;

// A 9-point grid per channel and 200 pseudo-random points, four floats each.
std::vector<float> RgbInputs() {
  std::vector<float> pixels;
  for (int r = 0; r < 9; ++r) {
    for (int g = 0; g < 9; ++g) {
      for (int b = 0; b < 9; ++b) pixels.insert(pixels.end(), {r / 8.0f, g / 8.0f, b / 8.0f, 0.0f});
    }
  }
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return float((state >> 40) & 0xFFFFFF) / float(0xFFFFFF);
  };
  for (int i = 0; i < 200; ++i) pixels.insert(pixels.end(), {next(), next(), next(), 0.0f});
  return pixels;
}

// RGB -> XYZ (D50, white Y = 1) through a LittleCMS profile, relative
// colorimetric, unoptimised.
std::vector<double> LcmsToXyz(cmsHPROFILE rgb, const std::vector<float>& pixels) {
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  EXPECT_NE(t, nullptr);
  std::vector<double> out;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const double in[3] = {pixels[i], pixels[i + 1], pixels[i + 2]};
    double result[3] = {};
    if (t != nullptr) cmsDoTransform(t, in, result, 1);
    out.insert(out.end(), result, result + 3);
  }
  if (t != nullptr) cmsDeleteTransform(t);
  cmsCloseProfile(xyz);
  return out;
}

void ExpectClose(const std::vector<double>& want, const std::vector<float>& got, const std::vector<float>& inputs) {
  ASSERT_EQ(want.size() / 3, got.size() / 4);
  double worst = 0;
  for (std::size_t p = 0; p < want.size() / 3; ++p) {
    for (int c = 0; c < 3; ++c) {
      const double d = std::fabs(want[3 * p + c] - got[4 * p + std::size_t(c)]);
      worst = std::max(worst, d);
      ASSERT_LE(d, kXyzTolerance) << "RGB " << inputs[4 * p] << ", " << inputs[4 * p + 1] << ", " << inputs[4 * p + 2]
                                  << " channel " << c;
    }
  }
  testing::Test::RecordProperty("worst", std::to_string(worst));
}

class BuiltInSrgb : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    HMODULE module = LoadLibraryExW(DriverFile(u"KTRVCMSC.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(IDR_SRGB_PROFILE), RT_RCDATA);
    ASSERT_NE(resource, nullptr);
    const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
    m_image.assign(bytes, bytes + SizeofResource(module, resource));
    FreeLibrary(module);
  }

  std::vector<unsigned char> m_image;
};

TEST_F(BuiltInSrgb, ModuleCarriesWhatTheGeneratorMakes) {
  EXPECT_EQ(m_image, enginetest::ReadGeneratedSrgb());
  std::vector<uint8_t> fresh;
  ASSERT_TRUE(BuildSrgbProfileImage(fresh));
  EXPECT_EQ(std::vector<unsigned char>(fresh.begin(), fresh.end()), m_image);
}

TEST_F(BuiltInSrgb, LoadsAsAMatrixDisplayProfile) {
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(m_image.data(), m_image.size()), 0);
  EXPECT_EQ(profile.GetKind(), kProfileDisplayMatrix);
  EXPECT_EQ(profile.GetDeviceClass(), 0x6D6E7472u);  // 'mntr'
  EXPECT_EQ(profile.GetColorSpace(), 0x52474220u);   // 'RGB '
  EXPECT_EQ(profile.GetPCS(), 0x58595A20u);          // 'XYZ '
  EXPECT_EQ(profile.GetRenderingIntent(), 0);
  EXPECT_EQ(m_image[8], 2);  // version 2.1
  EXPECT_EQ(m_image[9], 0x10);
  float illuminant[3];
  profile.GetHeaderIlluminant(illuminant);
  EXPECT_NEAR(illuminant[0], 0.9642, 1e-4);
  EXPECT_NEAR(illuminant[1], 1.0, 1e-4);
  EXPECT_NEAR(illuminant[2], 0.8249, 1e-4);
}

TEST_F(BuiltInSrgb, ColorantsAddUpToTheConnectionWhite) {
  double colorants[3][3];
  ktrv::colourengine::SrgbColorantsD50(colorants);
  const double d50[3] = {0.9642, 1.0, 0.8249};
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(colorants[0][r] + colorants[1][r] + colorants[2][r], d50[r], 1e-9);
  // The transfer function's two pieces meet.
  EXPECT_NEAR(ktrv::colourengine::SrgbToLinear(0.04045), std::pow((0.04045 + 0.055) / 1.055, 2.4), 1e-6);
  EXPECT_DOUBLE_EQ(ktrv::colourengine::SrgbToLinear(1.0), 1.0);
}

TEST_F(BuiltInSrgb, EvaluatesAsLittleCmsSrgb) {
  const std::vector<float> inputs = RgbInputs();
  cmsHPROFILE reference = cmsCreate_sRGBProfile();
  const std::vector<double> want = LcmsToXyz(reference, inputs);
  cmsCloseProfile(reference);

  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(m_image.data(), m_image.size()), 0);
  std::vector<float> ours = inputs;
  ASSERT_EQ(profile.ConvertToPCS(0x52474220, ours.data(), int(ours.size() / 4), 0x58595A20), 0);
  ExpectClose(want, ours, inputs);
}

TEST_F(BuiltInSrgb, LittleCmsReadsOurProfileAsItsOwnSrgb) {
  const std::vector<float> inputs = RgbInputs();
  cmsHPROFILE reference = cmsCreate_sRGBProfile();
  const std::vector<double> want = LcmsToXyz(reference, inputs);
  cmsCloseProfile(reference);

  cmsHPROFILE ours = cmsOpenProfileFromMem(m_image.data(), cmsUInt32Number(m_image.size()));
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(cmsGetColorSpace(ours), cmsSigRgbData);
  EXPECT_EQ(cmsGetDeviceClass(ours), cmsSigDisplayClass);
  const std::vector<double> read = LcmsToXyz(ours, inputs);
  cmsCloseProfile(ours);
  std::vector<float> asFloats;
  for (std::size_t i = 0; i < read.size(); i += 3)
    asFloats.insert(asFloats.end(), {float(read[i]), float(read[i + 1]), float(read[i + 2]), 0.0f});
  ExpectClose(want, asFloats, inputs);
}

}  // namespace
