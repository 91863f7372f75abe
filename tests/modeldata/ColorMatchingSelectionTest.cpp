// The colour-matching selection: the profile-word scanner, the inverted
// custom-then-default rule of the record numbers, and the sample models'
// selections through the driver index file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ColorMatchingSelection.h"
#include "ModelDataTestSupport.h"

namespace {

constexpr int kUntouched = 99;

struct ScanCase {
  const char* title;
  const char16_t* text;
  int record;  // kUntouched: no match
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.title; }

class ProfileScan : public ::testing::TestWithParam<ScanCase> {};

// Without files every word has its built-in number.
TEST_P(ProfileScan, BuiltInNumbers) {
  const ScanCase& c = GetParam();
  int record = kUntouched;
  MapColorMatchingProfile(c.text, &record, u"", u"");
  EXPECT_EQ(record, c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProfileScan,
    ::testing::Values(ScanCase{"lower", u"vivid", 1}, ScanCase{"capitalised", u"Vivid", 1},
                      ScanCase{"upper", u"VIVID", 1}, ScanCase{"natural", u"Natural", 0},
                      ScanCase{"light", u"light", 2}, ScanCase{"camera", u"dIGITALcAMERA", 3},
                      ScanCase{"srgb", u"SRGB", 4}, ScanCase{"leading_blanks", u"   sRGB", 4},
                      ScanCase{"skipped_character", u"xNatural", 0}, ScanCase{"word_then_more", u"Lighter", 2},
                      ScanCase{"word_then_semicolon", u"Vivid;Light", 1},
                      ScanCase{"initial_then_other_word", u"Normal", kUntouched},
                      ScanCase{"no_second_chance", u"Sv Vivid", kUntouched},
                      ScanCase{"cut_short", u"DigitalCam", kUntouched}, ScanCase{"initial_only", u"L", kUntouched},
                      ScanCase{"semicolon_first", u";Vivid", kUntouched},
                      ScanCase{"semicolon_after_skips", u"abc;Vivid", kUntouched},
                      ScanCase{"no_initial", u"x-y z", kUntouched}, ScanCase{"empty", u"", kUntouched}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(ProfileScanNull, NullTextOrOutput) {
  int record = kUntouched;
  MapColorMatchingProfile(nullptr, &record, u"", u"");
  EXPECT_EQ(record, kUntouched);
  MapColorMatchingProfile(u"Vivid", nullptr, u"", u"");
}

TEST(ColorMatchingModes, Names) {
  const char16_t* names[] = {u"StdMonitor", u"Vivid", u"HighBrightness", u"DigitalCamera", u"sRGB", u"Auto"};
  for (int mode = 0; mode < kColorMatchingModeCount; ++mode)
    EXPECT_EQ(std::u16string(ColorMatchingModeName(mode)), names[mode]);
  EXPECT_EQ(ColorMatchingModeName(-1), nullptr);
  EXPECT_EQ(ColorMatchingModeName(6), nullptr);
}

class ColorMatching : public InstalledModelData {
 protected:
  static constexpr const char16_t* kCustom = u"C:\\Temp\\custom.ini";
  static constexpr const char16_t* kDefault = u"C:\\Temp\\default.ini";
  int Map(const char16_t* text) {
    int record = kUntouched;
    MapColorMatchingProfile(text, &record, kDefault, kCustom);
    return record;
  }
  struct Pair {
    int primary, secondary;
    bool operator==(const Pair&) const = default;
  };
  static Pair Select(LPCWSTR model, int mode) {
    Pair p{kUntouched, kUntouched};
    GetColorMatchingSetting(model, mode, &p.primary, &p.secondary);
    return p;
  }
};

// The record numbers follow the custom file; the default file counts only
// where the custom file says -1 (the reverse of every other model key).
TEST_F(ColorMatching, InvertedCustomThenDefaultRule) {
  struct Case {
    const char* title;
    const char* custom;
    const char* defaults;
    int light;
  };
  const Case cases[] = {
      {"custom_minus_one_defers", "Light=-1", "Light=7", 7},
      {"custom_without_key_is_built_in", "Vivid=5", "Light=7", 2},
      {"custom_value_wins", "Light=9", "Light=7", 9},
      {"deferred_to_nothing_is_built_in", "Light=-1", "", 2},
      {"both_minus_one", "Light=-1", "Light=-1", -1},
      {"custom_zero", "Light=0", "Light=7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    KTRV_WRITE_INI(kCustom, std::string("[COLORMATCHING_FILE]\n") + c.custom + "\n");
    KTRV_WRITE_INI(kDefault, std::string("[COLORMATCHING_FILE]\n") + c.defaults + "\n");
    EXPECT_EQ(Map(u"Light"), c.light);
  }
  // Missing files count as files without the key.
  int record = kUntouched;
  MapColorMatchingProfile(u"Light", &record, u"C:\\Temp\\none1.ini", u"C:\\Temp\\none2.ini");
  EXPECT_EQ(record, 2);
}

TEST_F(ColorMatching, SampleModels) {
  struct Case {
    const char16_t* model;
    int mode;
    Pair expected;
  };
  const Case cases[] = {
      // C2610: the site file changes DigitalCamera_NV and hands Light to the
      // shipped file (5); the shipped sRGB=6 never counts.
      {kModel, 0, {0, 0}},
      {kModel, 1, {1, 1}},
      {kModel, 2, {5, 1}},
      {kModel, 3, {3, 1}},
      {kModel, 4, {4, 4}},
      {kModel, 5, {kUntouched, kUntouched}},
      // C3620: shipped words only, built-in numbers.
      {kA3Model, 0, {0, 1}},
      {kA3Model, 2, {2, 2}},
      {kA3Model, 4, {4, 0}},
      {kA3Model, 5, {0, 1}},
      // No colour-matching keys, unknown or no model.
      {kMonoModel, 1, {kUntouched, kUntouched}},
      {u"Unlisted Model", 1, {kUntouched, kUntouched}},
      {u"", 1, {kUntouched, kUntouched}},
      {nullptr, 1, {kUntouched, kUntouched}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.model ? platform::Utf16ToUtf8(c.model) : "null") << " mode " << c.mode);
    Pair got = Select(c.model, c.mode);
    EXPECT_EQ(got.primary, c.expected.primary);
    EXPECT_EQ(got.secondary, c.expected.secondary);
  }
}

TEST_F(ColorMatching, ModesOutsideTheTableLeaveBothOutputs) {
  for (int mode : {-1, 6, 100}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Select(kModel, mode), (Pair{kUntouched, kUntouched}));
  }
}

TEST_F(ColorMatching, AnEmptySiteTextFallsBackToTheShippedText) {
  KTRV_WRITE_INI(DriverFile(u"KTRVC26C.INI"),
                 "[COLORMATCHING]\nVivid_NT=\nVivid_NV=Light\n[COLORMATCHING_FILE]\nLight=-1\n");
  // NT from the shipped file (Vivid, 1); NV the site's Light, deferred to
  // the shipped number 5.
  EXPECT_EQ(Select(kModel, 1), (Pair{1, 5}));
}

}  // namespace
