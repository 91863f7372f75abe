// The calibration module stand-in, loaded from the installed driver folder:
// the densities and flags it answers from the printer's data, and its text
// turned into tone curves by the colour engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CalibrationModuleContract.h"
#include "ColourEngine.h"
#include "InstalledDriverTest.h"
#include "platform/WinModule.h"
#include "platform/WinReg.h"
#include "platform/WinSpool.h"

namespace {

class CalibrationModule : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_module = LoadLibraryW(DriverFile(u"KTRVLDCS.DLL").c_str());
    ASSERT_NE(m_module, nullptr);
    m_sensor = reinterpret_cast<DCS_GetSensorDensityWFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_module, "DCS_GetSensorDensityW")));
    ASSERT_NE(m_sensor, nullptr);
  }
  void TearDown() override {
    if (m_module != nullptr) FreeLibrary(m_module);
    InstalledDriverTest::TearDown();
  }
  void Script(const char16_t* value, const std::u16string& text) {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, nullptr));
    std::u16string copy = text;
    EXPECT_EQ(SetPrinterDataW(printer, value, REG_SZ, reinterpret_cast<LPBYTE>(copy.data()),
                              DWORD((copy.size() + 1) * sizeof(char16_t))),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(printer);
  }
  DWORD Ask(std::string* text) {
    std::vector<char> buffer(DCS_DENSITY_TEXT_BYTES + 8, '#');
    const DWORD flags = m_sensor(kPrinter, buffer.data(), 7);
    // Nothing past the 512 bytes the caller has.
    for (size_t i = DCS_DENSITY_TEXT_BYTES; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
    *text = std::string(buffer.data());
    return flags;
  }

  HMODULE m_module = nullptr;
  DCS_GetSensorDensityWFn m_sensor = nullptr;
};

TEST_F(CalibrationModule, AnswersNominalDensitiesWithoutAScript) {
  std::string text;
  EXPECT_EQ(Ask(&text), DCS_SENSOR_USABLE);
  EXPECT_EQ(text.rfind("0.08,0.24,0.40,", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 8), ",0,0,0,0");
  EXPECT_EQ(m_sensor(nullptr, nullptr, 0), 0u);
}

TEST_F(CalibrationModule, FollowsItsScript) {
  Script(u"DCSSensorDensity", u"0.1,0.3,0.5,0.8,1.1,1.4,1.7,1,1,1,1,1,1,1,2,2,2,2,2,2,2,3,3,3,3,3,3,3,4,5,6,7");
  Script(u"DCSSensorFlags", u"0x2, 0x12,1");
  const DWORD want[] = {0x2, 0x12, 0x1, 0x1};
  for (DWORD flags : want) {
    std::string text;
    EXPECT_EQ(Ask(&text), flags);
    EXPECT_EQ(text.rfind("0.1,0.3,", 0), 0u);
  }
  // A text longer than the caller's buffer is cut to fit.
  Script(u"DCSSensorDensity", std::u16string(700, u'9'));
  std::string text;
  Ask(&text);
  EXPECT_EQ(text.size(), size_t(DCS_DENSITY_TEXT_BYTES - 1));
}

TEST_F(CalibrationModule, ItsDensitiesBecomeToneCurves) {
  // A printer printing darker than nominal: the engine's curves take ink
  // away in the mid-tones; with no text the curves are the identity.
  Script(u"DCSSensorDensity",
         u"0.08,0.30,0.52,0.85,1.13,1.36,1.55,0.08,0.30,0.52,0.85,1.13,1.36,1.55,"
         u"0.02,0.27,0.50,0.83,1.11,1.34,1.55,0.08,0.31,0.54,0.89,1.18,1.40,1.60,0,0,0,0");
  std::string text;
  ASSERT_EQ(Ask(&text) & DCS_SENSOR_USABLE, DCS_SENSOR_USABLE);
  HMODULE engine = LoadLibraryW(DriverFile(u"KTRVCMSC.DLL").c_str());
  ASSERT_NE(engine, nullptr);
  auto curves = reinterpret_cast<DCS_GetGammaResource2Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(engine, "DCS_GetGammaResource2")));
  DcsGammaParams params{};
  params.XDpi = params.YDpi = 600;
  params.CalibrationKind = 1;
  params.CurveSet = 1;
  unsigned char out[GAMMA_RESOURCE_BYTES];
  EXPECT_EQ(curves(&params, text.c_str(), out), DCS_RESULT_OK);
  for (int c = 0; c < 4; ++c) {
    EXPECT_LT(out[256 * c + 128], 128) << c;
    EXPECT_EQ(out[256 * c], 0);
    for (int j = 1; j < 256; ++j) EXPECT_GE(out[256 * c + j], out[256 * c + j - 1]) << c << " " << j;
  }
  EXPECT_EQ(curves(&params, nullptr, out), DCS_RESULT_NO_INPUT);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(out[j], j);
  FreeLibrary(engine);
}

}  // namespace
