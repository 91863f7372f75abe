// The engine linked in directly, with its error reports trapped: start-up and
// the data-module path, where a profile source fails, the density text, and
// the life of the engine's per-call singletons.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "CalibrationCurves.h"
#include "CcmEngine.h"
#include "CcmTransform.h"
#include "EngineState.h"
#include "EngineTestSupport.h"
#include "Profile.h"
#include "ProfileTransform.h"
#include "TransformBlock.h"
#include "TransformCache.h"
#include "platform/WinString.h"

namespace {

using namespace ktrv::colourengine;
using enginetest::ErrorTrap;

TEST(DataModulePath, ComposedWithinTheBound) {
  const std::string dir259 = "C:\\" + std::string(259 - 3 - 12 - 1, 'd') + "\\";  // + 12 = 259
  struct Case {
    const char* name;
    std::string modulePath;
    std::string fileName;
    bool fits;
    std::string want;
  } cases[] = {
      {"beside the module", "C:\\Drv\\KTRVCMSC.DLL", "KTRVCMDT.DLL", true, "C:\\Drv\\KTRVCMDT.DLL"},
      {"last backslash", "C:\\a\\b\\c.dll", "x.dll", true, "C:\\a\\b\\x.dll"},
      {"no folder", "KTRVCMSC.DLL", "KTRVCMDT.DLL", true, "KTRVCMDT.DLL"},
      {"259 characters", dir259 + "KTRVCMSC.DLL", "KTRVCMDT.DLL", true, dir259 + "KTRVCMDT.DLL"},
      {"260 characters", dir259 + "KTRVCMSC.DLL", "KTRVCMDT.DLL1", false, ""},
      {"long name, short folder", "C:\\KTRVCMSC.DLL", std::string(257, 'n'), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[kEnginePathChars];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(ComposeDataModulePath(c.modulePath.c_str(), c.fileName.data(), c.fileName.size(), out), c.fits);
    EXPECT_EQ(std::string(out), c.want);
  }
  // A module path without a terminator within the bound is refused.
  char unterminated[kEnginePathChars + 8];
  std::memset(unterminated, 'p', sizeof unterminated);
  unterminated[sizeof unterminated - 1] = '\0';
  char out[kEnginePathChars];
  EXPECT_FALSE(ComposeDataModulePath(unterminated, "x", 1, out));
}

TEST(EngineErrors, EveryCodeHasItsOwnText) {
  const EngineError all[] = {EngineError::kNone,           EngineError::kInvalidArgument,
                             EngineError::kOutOfMemory,    EngineError::kProfileUnreadable,
                             EngineError::kProfileInvalid, EngineError::kUnsupportedColorSpace,
                             EngineError::kDataModule,     EngineError::kBadTransformBlock,
                             EngineError::kDensityText};
  std::set<std::string> texts;
  for (EngineError e : all) {
    const std::string text = EngineErrorText(e);
    EXPECT_NE(text, "unknown error");
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(all));
  EXPECT_STREQ(EngineErrorText(EngineError(999)), "unknown error");
  ResetLastEngineError();
  SignalEngineError(EngineError::kDensityText, nullptr);  // no sink: only remembered
  EXPECT_EQ(LastEngineError(), EngineError::kDensityText);
}

TEST(DensityText, Table) {
  const std::string densities28 =
      "0.08,0.24,0.40,0.70,1.00,1.28,1.55,0.08,0.24,0.40,0.70,1.00,1.28,1.55,"
      "0.02,0.21,0.40,0.70,1.00,1.28,1.55,0.08,0.24,0.40,0.73,1.05,1.33,1.60";
  struct Case {
    const char* name;
    std::string text;
    bool parsed;
  } cases[] = {
      {"28 densities and 4 variants", densities28 + ",1,2,3,4", true},
      {"blanks and signs", " +0.08 ,\t0.24" + densities28.substr(9) + ", 1 ,2,3,+4", true},
      {"further fields ignored", densities28 + ",1,2,3,4,5,junk,,", true},
      {"three variants", densities28 + ",1,2,3", false},
      {"empty field", densities28 + ",1,,3,4", false},
      {"not a number", densities28 + ",1,2,3,x", false},
      {"trailing text in a field", densities28 + ",1,2,3,4abc", false},
      {"exponent", densities28 + ",1,2,3,1e2", false},
      {"not finite", "nan" + densities28.substr(4) + ",1,2,3,4", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SensorDensities out{};
    EXPECT_EQ(ParseSensorDensityText(c.text.c_str(), &out), c.parsed);
  }
  EXPECT_FALSE(ParseSensorDensityText(nullptr, nullptr));
}

TEST(DensityText, ClampsAndRounds) {
  std::string text = "3.0,-0.5,2.55,0.004";
  for (int i = 4; i < 28; ++i) text += ",1";
  text += ",30,24.6,-3,123456";
  SensorDensities out{};
  ASSERT_TRUE(ParseSensorDensityText(text.c_str(), &out));
  EXPECT_EQ(out.density[0][0], 2.55f);
  EXPECT_EQ(out.density[0][1], 0.0f);
  EXPECT_EQ(out.density[0][2], 2.55f);
  EXPECT_EQ(out.density[0][3], 0.004f);
  EXPECT_EQ(out.density[3][6], 1.0f);
  const int32_t variants[4] = {30, 25, 0, 99999};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out.variant[c], variants[c]) << c;
}

TEST(DensityText, IndependentOfTheLocale) {
  std::string text = "1.5";
  for (int i = 1; i < 32; ++i) text += ",0.25";
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  // A decimal comma, where the system has such a locale.
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  SensorDensities out{};
  const bool parsed = ParseSensorDensityText(text.c_str(), &out);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(parsed) << (switched ? "with a decimal comma locale" : "C locale");
  EXPECT_EQ(out.density[0][0], 1.5f);
  EXPECT_EQ(out.density[0][1], 0.25f);
}

// The installed driver with the engine's resources available to the linked-in
// engine, through the module loaded as a data file.
class LinkedEngine : public enginetest::LinkedEngineTest {};

TEST_F(LinkedEngine, StartUpKeepsTheModuleAndTheDataModulePath) {
  // A module whose own path cannot be had (a data-file handle has none) is
  // refused: the engine could never find its data module.
  EXPECT_FALSE(StartEngine(m_resources));
  EXPECT_STREQ(DataModulePath(), "");
  HMODULE code = StartFromCodeModule();
  EXPECT_EQ(EngineModule(), code);
  const std::string driverFolder = platform::Utf16ToUtf8(DriverFile(u""));
  EXPECT_EQ(std::string(DataModulePath()), driverFolder + "KTRVCMDT.DLL");
  // The data module itself has no such resource: refused.
  HMODULE data = LoadLibraryW(DriverFile(u"KTRVCMDT.DLL").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(StartEngine(data));
  EXPECT_STREQ(DataModulePath(), "");
  FreeLibrary(data);
  FreeLibrary(code);
}

TEST_F(LinkedEngine, SourceProfilesAndWhereTheyFail) {
  const std::vector<unsigned char> srgb = enginetest::ReadGeneratedSrgb();
  WriteWinFile(u"C:\\Profiles\\srgb.icc", std::string(srgb.begin(), srgb.end()));
  WriteWinFile(u"C:\\Profiles\\cut.icc", std::string(srgb.begin(), srgb.begin() + 600));
  auto space = [](LONG type, const char* file) {
    LOGCOLORSPACEA s{};
    s.lcsSignature = LCS_SIGNATURE;
    s.lcsVersion = 0x400;
    s.lcsSize = sizeof s;
    s.lcsCSType = type;
    std::strncpy(s.lcsFilename, file, sizeof s.lcsFilename - 1);
    return s;
  };
  const LOGCOLORSPACEA calibrated = enginetest::CalibratedRgbSpace(2.2);
  LOGCOLORSPACEA unterminated = space(LCS_CALIBRATED_RGB, "");
  std::memset(unterminated.lcsFilename, 'a', sizeof unterminated.lcsFilename);
  struct Case {
    const char* name;
    LOGCOLORSPACEA source;
    bool loads;
    EngineError error;
    const char* detail;
  } cases[] = {
      {"sRGB", space(LCS_sRGB, ""), true, EngineError::kNone, ""},
      {"Windows space", space(LCS_WINDOWS_COLOR_SPACE, "ignored"), true, EngineError::kNone, ""},
      {"file", space(LCS_CALIBRATED_RGB, "C:\\Profiles\\srgb.icc"), true, EngineError::kNone, ""},
      {"file with its tags cut off", space(LCS_CALIBRATED_RGB, "C:\\Profiles\\cut.icc"), false,
       EngineError::kProfileInvalid, "profile file"},
      {"missing file", space(LCS_CALIBRATED_RGB, "C:\\Profiles\\none.icc"), false, EngineError::kProfileUnreadable, ""},
      {"file name without terminator", unterminated, false, EngineError::kInvalidArgument, "file name"},
      {"calibrated RGB", calibrated, true, EngineError::kNone, ""},
      {"calibrated RGB without colorants", space(LCS_CALIBRATED_RGB, ""), false, EngineError::kProfileInvalid,
       "logical colour space"},
      {"CMYK", space(0x434D594B, ""), false, EngineError::kUnsupportedColorSpace, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorTrap trap;
    ICC_Profile profile;
    EXPECT_EQ(LoadSourceProfile(profile, c.source) == 0, c.loads);
    if (c.loads) {
      EXPECT_TRUE(trap.Reports().empty());
      EXPECT_EQ(profile.GetColorSpace(), 0x52474220u);  // 'RGB '
      EXPECT_EQ(profile.GetPCS(), 0x58595A20u);         // 'XYZ '
    } else {
      EXPECT_TRUE(trap.Has(c.error, c.detail));
    }
  }
  // Without its module the engine has no built-in profile.
  ResetEngineState();
  ErrorTrap trap;
  ICC_Profile profile;
  EXPECT_NE(LoadSourceProfile(profile, space(LCS_sRGB, "")), 0);
  EXPECT_TRUE(trap.Has(EngineError::kProfileUnreadable, "built-in"));
}

TEST_F(LinkedEngine, ProfileHandlesBoundTheirProfiles) {
  // A profile whose header claims all its bytes but whose block holds fewer:
  // the load is bounded by the block, never by the header.
  const std::vector<unsigned char> srgb = enginetest::ReadGeneratedSrgb();
  PROFILE whole{PROFILE_MEMBUFFER, const_cast<unsigned char*>(srgb.data()), DWORD(srgb.size())};
  HGLOBAL destination = OpenProfileHandle(&whole);
  for (DWORD size : {DWORD(131), DWORD(300), DWORD(srgb.size() - 1)}) {
    SCOPED_TRACE(size);
    PROFILE part{PROFILE_MEMBUFFER, const_cast<unsigned char*>(srgb.data()), size};
    HGLOBAL target = OpenProfileHandle(&part);
    ASSERT_NE(target, nullptr);
    LOGCOLORSPACEA source{};
    source.lcsCSType = LCS_sRGB;
    ErrorTrap trap;
    EXPECT_EQ(CreateProfileTransform(&source, destination, target, nullptr), nullptr);
    EXPECT_TRUE(trap.Has(EngineError::kProfileInvalid, "target"));
    EXPECT_TRUE(CloseProfileHandle(target));
  }
  EXPECT_TRUE(CloseProfileHandle(destination));
}

TEST_F(LinkedEngine, PrinterEngineLivesForOneRequest) {
  HMODULE code = StartFromCodeModule();
  CMS_CCM* engine = CMS_CCM::GetEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(CMS_CCM::GetEngine(), engine);
  CMS_CCM::DestroyEngine();
  EXPECT_FALSE(CMS_CCM::HasEngine());

  struct Case {
    const char* name;
    int inkSet, resolution;
  } cases[] = {
      {"four inks", 4, 600},
      {"three inks", 3, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorTrap trap;
    CcmTransformParams request = enginetest::BigEndianRequest();
    request.inkSet = c.inkSet;
    request.xResolution = request.yResolution = c.resolution;
    HGLOBAL handle = BuildCcmTransform(&request, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(trap.Reports().empty());
    EXPECT_FALSE(CMS_CCM::HasEngine());
    EXPECT_EQ(GetModuleHandleW(u"KTRVCMDT.DLL"), nullptr);
    EXPECT_TRUE(DeleteTransformBlock(handle));
  }
  // An identity request through a cache path is built and its file kept.
  {
    ErrorTrap trap;
    CcmTransformParams identity{};
    HGLOBAL handle = BuildCachedCcmTransform(&identity, nullptr, 0, "C:\\KTRVCMS0.BIN");
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(trap.Reports().empty());
    EXPECT_NE(GetFileAttributesW(u"C:\\KTRVCMS0.BIN"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteTransformBlock(handle));
  }
  // Without a data module the set-up fails for want of its tables.
  ResetEngineState();
  ErrorTrap trap;
  CcmTransformParams request = enginetest::BigEndianRequest();
  EXPECT_EQ(BuildCcmTransform(&request, nullptr, 0), nullptr);
  EXPECT_TRUE(trap.Has(EngineError::kDataModule));
  FreeLibrary(code);
}

TEST_F(LinkedEngine, CalibrationUnitReadsTheReferenceDensities) {
  HMODULE code = StartFromCodeModule();
  CMS_DCSCU* unit = CMS_DCSCU::GetUnit();
  ASSERT_NE(unit, nullptr);
  HMODULE data = GetModuleHandleW(u"KTRVCMDT.DLL");
  ASSERT_NE(data, nullptr);
  auto getinst = enginetest::Bind<getinstFn>(data, "getinst");
  auto delinst = enginetest::Bind<delinstFn>(data, "delinst");
  auto filter = enginetest::Bind<stGetFILTERCONFFn>(data, "stGetFILTERCONF");
  CMS_TableManager* instance = getinst();
  const FilterConfTable* table = filter(instance, 0);
  ASSERT_NE(table, nullptr);
  for (int c = 0; c < kDcsColourants; ++c) {
    for (int p = 0; p < kDcsPatches; ++p) EXPECT_EQ(unit->Densities().density[c][p], table->patchDensity[c][p]);
  }
  delinst(instance);
  CMS_DCSCU::DestroyUnit();
  EXPECT_FALSE(CMS_DCSCU::HasUnit());
  EXPECT_EQ(GetModuleHandleW(u"KTRVCMDT.DLL"), nullptr);

  // Each call makes and destroys its own unit.
  DcsGammaParams params{};
  params.CalibrationKind = 3;
  unsigned char curves[GAMMA_RESOURCE_BYTES];
  EXPECT_EQ(GetGammaResource(&params, "", curves), DCS_RESULT_OK);
  EXPECT_FALSE(CMS_DCSCU::HasUnit());
  // A unit that cannot be made gives identity curves and a failure.
  ResetEngineState();
  ErrorTrap trap;
  std::memset(curves, 0, sizeof curves);
  EXPECT_EQ(GetGammaResource(&params, "", curves), DCS_RESULT_FAILED);
  EXPECT_EQ(curves[255], 255);
  EXPECT_EQ(curves[256 + 17], 17);
  EXPECT_TRUE(trap.Has(EngineError::kDataModule));
  FreeLibrary(code);
}

}  // namespace
