// The model wired together: set-up from the colour tables, visible failure
// for parameters that give no colour space, and colours through every stage.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "ModelTestSupport.h"

namespace {

using namespace ktrv::colourengine;
using ccmtest::ErrorTrap;

TEST(ConversionModel, StagesOfOneColour) {
  auto model = ccmtest::MakeModel();
  ASSERT_TRUE(model);
  const uint8_t red[3] = {255, 0, 0};
  CcmStages s;
  uint8_t inks[4];
  model->Convert(red, inks, &s);
  // sRGB red, D65 monitor white = the working space's white.
  EXPECT_NEAR(s.sourceXyz[0], 0.4124f, 1e-4);
  EXPECT_NEAR(s.sourceXyz[1], 0.2126f, 1e-4);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.adaptedXyz[i], s.sourceXyz[i], 1e-6);
  // The printer side runs back to CIELAB relative to the paper.
  float lab[3];
  model->ActiveProfile->XyzToLab(s.paperXyz, lab);
  EXPECT_EQ(lab[0], s.lab[0]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inks[i], s.bytes[i]);
  EXPECT_GT(inks[1], 200);
  EXPECT_GT(inks[2], 200);
  EXPECT_LT(inks[0], 20);
  // White needs no ink; black is the table's special black.
  const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  model->Convert(white, inks, &s);
  EXPECT_EQ(s.code, kSpecialWhite);
  for (uint8_t v : inks) EXPECT_EQ(v, 0);
  model->Convert(black, inks, &s);
  EXPECT_EQ(s.code, kSpecialBlack);
  const CcmLutTable& lut = *ccmtest::TablesFor({}).lut;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inks[i], lut.specialBlack[i]);
}

TEST(ConversionModel, MissingTablesFail) {
  ErrorTrap trap;
  CcmModel model;
  CcmModelTables tables = ccmtest::TablesFor({});
  tables.lut = nullptr;
  EXPECT_EQ(model.SetUp(tables, nullptr, 4), 1);
  EXPECT_TRUE(trap.Has(EngineError::kDataModule));
  EXPECT_FALSE(model.IsSetUp());
  // A model that is not set up gives no ink and no NaN.
  const uint8_t rgb[3] = {10, 20, 30};
  uint8_t inks[4] = {9, 9, 9, 9};
  model.Convert(rgb, inks);
  for (uint8_t v : inks) EXPECT_EQ(v, 0);
  // A resolution code outside 0..3 selects no lookup table.
  ktrvccm::TableRequest request;
  request.resolutionCode = 7;
  EXPECT_EQ(ccmtest::TablesFor(request).lut, nullptr);
}

TEST(ConversionModel, ParametersWithoutAColourSpaceFailVisibly) {
  // With the lookup table's marker taken away nothing limits the caller's
  // chromaticities; these give zero matrices or a zero white, which made
  // every colour NaN.
  static CcmLutTable lut;
  lut = *ccmtest::TablesFor({}).lut;
  lut.params.marker = 0;
  CcmModelTables tables = ccmtest::TablesFor({});
  tables.lut = &lut;
  struct Case {
    const char* name;
    void (*edit)(CcmParamBlock&);
    const char* detail;
  } cases[] = {
      {"white pushed to y below 0", [](CcmParamBlock& b) { b.whiteShiftWeight[2] = 20.0f; }, "RGB matrix"},
      {"collinear primaries",
       [](CcmParamBlock& b) { b.primaryXy[0][0] = 0.2f, b.primaryXy[0][1] = 0.2f, b.primaryXy[1][0] = 0.3f,
                              b.primaryXy[1][1] = 0.3f, b.primaryXy[2][0] = 0.4f, b.primaryXy[2][1] = 0.4f; },
       "RGB matrix"},
      {"source white y 0", [](CcmParamBlock& b) { b.whiteXy[1] = 0.0f; }, "RGB matrix"},
      {"gamma 0", [](CcmParamBlock& b) { b.gammaScale[2][0] = 0.0f; }, "RGB matrix"},
      {"viewing white y 0", [](CcmParamBlock& b) { b.viewingWhiteXy[1] = 0.0f; }, "viewing white"},
      {"viewing white below 0", [](CcmParamBlock& b) { b.viewingWhiteXy[1] = -0.3f; }, "viewing white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CcmParamBlock caller = ccmtest::Tables().ccmParam[0].block;
    caller.mergeMode = 7.0f;
    c.edit(caller);
    ErrorTrap trap;
    CcmModel model;
    EXPECT_EQ(model.SetUp(tables, &caller, 4), 1);
    EXPECT_TRUE(trap.Has(EngineError::kInvalidArgument, c.detail));
  }
  // With the lookup table's marker the same white is pulled back in range and works.
  CcmParamBlock caller = ccmtest::Tables().ccmParam[0].block;
  caller.mergeMode = 7.0f;
  caller.viewingWhiteXy[1] = 0.0f;
  CcmModel model;
  EXPECT_EQ(model.SetUp(ccmtest::TablesFor({}), &caller, 4), 0);
}

TEST(ConversionModel, HostileCallersBlocksAreIgnored) {
  struct Case {
    const char* name;
    void (*edit)(CcmParamBlock&);
  } cases[] = {
      {"NaN gamma", [](CcmParamBlock& b) { b.gammaScale[0][0] = std::numeric_limits<float>::quiet_NaN(); }},
      {"infinite primary", [](CcmParamBlock& b) { b.primaryXy[1][1] = std::numeric_limits<float>::infinity(); }},
      {"NaN viewing white", [](CcmParamBlock& b) { b.viewingWhiteXy[0] = std::numeric_limits<float>::quiet_NaN(); }},
      {"NaN white shift", [](CcmParamBlock& b) { b.whiteShiftWeight[1] = std::numeric_limits<float>::quiet_NaN(); }},
      {"NaN merge mode", [](CcmParamBlock& b) { b.mergeMode = std::numeric_limits<float>::quiet_NaN(); }},
  };
  auto reference = ccmtest::MakeModel();
  ASSERT_TRUE(reference);
  std::vector<std::array<uint8_t, 4>> expected;
  for (int v = 0; v < 256; v += 51) {
    const uint8_t rgb[3] = {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
    std::array<uint8_t, 4> inks;
    reference->Convert(rgb, inks.data());
    expected.push_back(inks);
  }
  reference.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CcmParamBlock caller = ccmtest::Tables().ccmParam[0].block;
    caller.mergeMode = 7.0f;
    caller.gammaScale[1][0] = 1.0f;  // a change that would show if the block were taken
    c.edit(caller);
    auto model = ccmtest::MakeModel({}, &caller);
    ASSERT_TRUE(model);
    for (int v = 0, i = 0; v < 256; v += 51, ++i) {
      const uint8_t rgb[3] = {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
      std::array<uint8_t, 4> inks;
      model->Convert(rgb, inks.data());
      EXPECT_EQ(inks, expected[size_t(i)]);
    }
  }
}

TEST(ConversionModel, CallersBlockChangesTheConversion) {
  // Merge mode 7 takes the caller's gamma; the monitor's mid grey darkens.
  CcmParamBlock caller = ccmtest::Tables().ccmParam[0].block;
  caller.mergeMode = 7.0f;
  for (auto& c : caller.gammaScale) c[0] = 2.8f;
  auto model = ccmtest::MakeModel({}, &caller);
  ASSERT_TRUE(model);
  const uint8_t grey[3] = {128, 128, 128};
  CcmStages darker, plain;
  uint8_t inks[4];
  model->Convert(grey, inks, &darker);
  model.reset();
  model = ccmtest::MakeModel();
  model->Convert(grey, inks, &plain);
  EXPECT_LT(darker.working[0], plain.working[0] - 5.0f);
}

TEST(ConversionModel, SetUpTwiceOnOneModel) {
  auto model = ccmtest::MakeModel();
  ASSERT_TRUE(model);
  const uint8_t rgb[3] = {40, 160, 220};
  uint8_t first[4], again[4], threeInks[4];
  model->Convert(rgb, first);
  ktrvccm::TableRequest cmy;
  cmy.inkSet = 3;
  ASSERT_EQ(model->SetUp(ccmtest::TablesFor(cmy), nullptr, 3), 0);
  model->Convert(rgb, threeInks);
  EXPECT_EQ(threeInks[3], 0);
  ASSERT_EQ(model->SetUp(ccmtest::TablesFor({}), nullptr, 4), 0);
  model->Convert(rgb, again);
  EXPECT_EQ(std::memcmp(first, again, 4), 0);
}

}  // namespace
